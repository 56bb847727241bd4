// PhantomPainter: draws plausible grayscale pictures of simple anatomical phantoms (knee MR
// slices, CT cross-sections, CR projections), used by the sample generator and by the reference
// server's demo data set. Pure functions of their parameters: the same parameters give the
// same picture, and any thread may draw (each call paints its own QImage).
#pragma once

#include <QImage>
#include <QVector>

namespace mirelo {

class PhantomPainter {
public:
    enum class Anatomy {
        KneeMr,    // knee MR; weighting 0..4 picks contrast and plane, as the demo exam's series
        HeadCt,    // axial head CT
        ThoraxCt,  // axial chest CT (lungs, heart, spine)
        AbdomenCt, // axial abdomen CT (liver, kidneys, spine)
        ChestCr,   // chest radiograph, frontal
        HandCr,    // hand radiograph
        KneeCr,    // knee radiograph
    };

    struct Picture {
        Anatomy anatomy = Anatomy::KneeMr;
        int weighting = 0;   // KneeMr: the demo series index 0..4; CT: 0 soft-tissue window, 1 bone window
        int width = 512;     // in pixels
        int height = 512;    // in pixels
        int slice = 0;       // 0-based position in the stack (CR: view number)
        int sliceCount = 24; // slices in the stack
    };

    static QImage draw(const Picture &picture);
    // The CT cross-sections of draw() in Hounsfield units (air -1000, fat -100, soft tissue 40,
    // bone 900, ...), width * height values row by row; empty for the other anatomies.
    static QVector<qint16> drawHounsfield(const Picture &picture);

    // The default sizes of the two radiology families.
    static constexpr int kCtSize = 512;
    static constexpr int kCrWidth = 2048;
    static constexpr int kCrHeight = 2500;
};

} // namespace mirelo
