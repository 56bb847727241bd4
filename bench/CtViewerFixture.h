#pragma once
// What the viewer repaint benchmarks draw: a phantom thorax slice decoded as a DICOM object, laid on
// a one-image series viewer pushed on a shown navigator, its picture served over loopback.

#include "BenchFixtures.h"

#include "DicomFixture.h"
#include "PhantomPainter.h"
#include "components/ZoomableImage.h"
#include "dicom/DicomDecoder.h"
#include "dicom/DicomSlice.h"
#include "shell/ViewNavigator.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "views/SerieContainerView.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace bench {

inline std::shared_ptr<const DicomSlice> ctSlice() {
    PhantomPainter::Picture picture;
    picture.anatomy = PhantomPainter::Anatomy::ThoraxCt;
    picture.slice = 12;
    mirelo::test::DicomFixture f;
    f.width = picture.width;
    f.height = picture.height;
    for (qint16 v : PhantomPainter::drawHounsfield(picture))
        f.values << std::clamp(v + 1024, 0, 4095);
    Result<DicomSlice> slice = DicomDecoder::decode(f.write());
    if (!slice)
        return {};
    return std::make_shared<const DicomSlice>(std::move(slice).value());
}

// A navigator of the given size over a board screen, shown and active.
inline std::unique_ptr<ViewNavigator> shownNavigator(const QSize &size) {
    auto *first = new View;
    first->setObjectName(QStringLiteral("VIEW_Board"));
    auto nav = std::make_unique<ViewNavigator>(first);
    nav->resize(size);
    nav->setActive(true);
    nav->show();
    return nav;
}

// Pushes a one-image series viewer whose picture comes from server, and lays slice on it once the
// picture is shown. Null, having said why, when the picture does not come.
inline SerieContainerView *openCtViewer(ViewNavigator &nav, const ImageServer &server,
                                        const std::shared_ptr<const DicomSlice> &slice) {
    auto *viewer = new SerieContainerView;
    auto context = CustomContext::create(0, true, server.baseUrl());
    context->set__nbPopsToGetBackToBoard(1);
    nav.pushView(viewer, QVariant::fromValue<RecordPtr>(CustomDataForView::create(seriesExam(1), context)));
    if (!spinUntil([viewer] { return viewer->state().nbImagesRemaining == 0 && viewer->state().positionOK; },
                   30000)) {
        std::fprintf(stderr, "the viewer did not show its picture\n");
        return nullptr;
    }
    viewer->image()->picture()->setSlice(slice);
    return viewer;
}

} // namespace bench
