// The demo exam's series and image names, shared by the demo builder and the sample image
// generator so that the two can never disagree.
#pragma once

#include <array>

namespace mirelo::demo {

inline constexpr const char *kExamDate = "20021001";
inline constexpr const char *kExamNumber = "1989021";
inline constexpr const char *kPathPrefix = "/ImagesZorvan/20021001/1989021/s_";
inline constexpr const char *kSopUidPrefix = "1.2.840.113845.10.1061098736.300.";
inline constexpr int kImagesPerSeries = 24;
inline constexpr int kBookmarkImages = 12;

struct DemoSeries {
    const char *folder; // the number after "s_"
    const char *description;
    std::array<unsigned, kImagesPerSeries> sopNumbers; // nine-digit tails of the SOP instance UIDs, unordered
};

// The five series in board order; the bookmarks series reuses the first 12 images of the first.
inline constexpr std::array<DemoSeries, 5> kSeries = {{
    {"1000026", "LEFT PD TSE FS  AXIALS", {157030367, 157029534, 157027834, 157040613, 157027824, 157026101,
                                           157035246, 157039979, 157033324, 157022036, 157027481, 157026955,
                                           157025063, 157036001, 157035623, 157021144, 157037622, 157020008,
                                           157041247, 157028561, 157021610, 157031483, 157025557, 157022597}},
    {"1000027", "LEFT TSE PD SAG ARA", {157054312, 157043685, 157053822, 157062810, 157047121, 157054037,
                                        157050051, 157044041, 157048411, 157061543, 157046892, 157047592,
                                        157056588, 157061262, 157043135, 157059184, 157050555, 157047383,
                                        157043446, 157060181, 157061795, 157047602, 157051468, 157043399}},
    {"1000028",
     "LEFT TSE PD  FS SAG ARA",
     {157071121, 157075141, 157085055, 157086031, 157081746, 157073433, 157068796, 157083086,
      157088308, 157086473, 157075312, 157080687, 157088180, 157087053, 157081834, 157087071,
      157075447, 157079342, 157067823, 157076617, 157075113, 157082230, 157084783, 157074572}},
    {"1000030", "LEFT TSE PD COR ARA", {157093370, 157091805, 157093954, 157095276, 157106604, 157098838,
                                        157097385, 157092570, 157112227, 157104301, 157096733, 157104612,
                                        157100867, 157105505, 157099740, 157092854, 157097147, 157097942,
                                        157094841, 157102381, 157105911, 157102740, 157109795, 157108504}},
    {"1000031", "LEFT T2 CORONAL FS TSE", {157115360, 157117967, 157135512, 157129409, 157135307, 157119663,
                                           157126339, 157125006, 157135925, 157128958, 157124364, 157115096,
                                           157120335, 157115253, 157121805, 157114158, 157115338, 157134976,
                                           157131333, 157127932, 157128249, 157129769, 157115830, 157125570}},
}};

} // namespace mirelo::demo
