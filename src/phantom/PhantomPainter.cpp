/*
 * Paints phantom pictures by layering filled shapes from back to front, so a later shape covers
 * what lies under it, then adds seeded noise to the pixels. draw() sends a Picture to the knee, CT
 * or CR routine, while drawHounsfield() serves the CT anatomies alone. Both CT outputs go through
 * paintCt(), once with display greys and once with tissue labels that a table turns into
 * Hounsfield values, so they share one geometry. Shapes are placed on a fixed canvas that the
 * painter scales to the picture size.
 */
#include "PhantomPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace mirelo {

namespace {

// Equal red, green and blue keep the number unchanged in an 8-bit grey image, which
// drawCtHounsfield() needs to read its labels back.
QColor gray(int v) {
    v = std::clamp(v, 0, 255);
    return QColor(v, v, v);
}

// Position of a slice in its stack, -1 at the first slice to 1 at the last.
double stackPosition(int slice, int count) {
    // Raising the count to 1 avoids a division by zero and puts a lone slice at 0. With 24 slices,
    // slice 0 gives -11.5 / 12 = -0.96 and slice 23 gives 0.96. A slice outside the stack is not
    // clamped here.
    count = std::max(1, count);
    return (slice - (count - 1) / 2.0) / (count / 2.0);
}

// --- Knee MR -------------------------------------------------------------------------------------

enum class Plane { Axial, Sagittal, Coronal };

// contrastFor() fills these by position, so reordering the fields would swap tissues.
struct Contrast {
    int fat, muscle, bone, marrow, cartilage, fluid, background;
};

// Intensities of the tissues for proton-density, fat-suppressed and T2 weightings.
Contrast contrastFor(int series) {
    switch (series) {
    case 0: // PD fat-suppressed axial
        return {70, 95, 25, 60, 150, 215, 6};
    case 1: // PD sagittal
        return {210, 100, 30, 190, 140, 120, 4};
    case 2: // PD fat-suppressed sagittal
        return {65, 90, 25, 55, 150, 220, 5};
    case 3: // PD coronal
        return {205, 105, 35, 185, 145, 125, 4};
    default: // T2 fat-suppressed coronal
        return {55, 75, 20, 45, 120, 235, 5};
    }
}

// The split must match the planes named in contrastFor(), since drawKneeMr() passes the same
// series to both.
Plane planeFor(int series) {
    return series == 0 ? Plane::Axial : (series <= 2 ? Plane::Sagittal : Plane::Coronal);
}

QImage drawKneeMr(int series, int slice, int sliceCount, int size) {
    const Contrast c = contrastFor(series);
    const double t = stackPosition(slice, sliceCount);
    QImage img(size, size, QImage::Format_Grayscale8);
    img.fill(c.background);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 512.0, size / 512.0);
    p.setPen(Qt::NoPen);
    // Sections narrow towards both ends of the stack: about 1 in the middle, sqrt(1 - 0.92 * 0.8)
    // = 0.51 at t = 0.96. The 0.05 floor keeps the root real for a slice outside its stack.
    const double shrink = std::sqrt(std::max(0.05, 1.0 - t * t * 0.8));

    if (planeFor(series) == Plane::Axial) {
        // Thigh-knee cross-section: fat ring, muscle, femoral condyles, patella.
        p.setBrush(gray(c.fat));
        p.drawEllipse(QPointF(256, 262), 205 * shrink + 20, 185 * shrink + 20);
        p.setBrush(gray(c.muscle));
        p.drawEllipse(QPointF(256, 270), 175 * shrink + 10, 150 * shrink + 10);
        // The condyle radius is 80 in mid-stack and about 63 at t = 0.96. Cartilage, bone and
        // marrow nest at r + 7, r + 3 and r - 4, largest first, or the inner ones would be hidden.
        const double r = 62 + 18 * std::cos(t * 1.6);
        for (int side : {-1, 1}) {
            p.setBrush(gray(c.cartilage));
            p.drawEllipse(QPointF(256 + side * 55, 275), r + 7, r * 0.9 + 7);
            p.setBrush(gray(c.bone));
            p.drawEllipse(QPointF(256 + side * 55, 275), r + 3, r * 0.9 + 3);
            p.setBrush(gray(c.marrow));
            p.drawEllipse(QPointF(256 + side * 55, 275), r - 4, r * 0.9 - 4);
        }
        p.setBrush(gray(c.fluid));
        p.drawEllipse(QPointF(256, 150 + 20 * t), 40, 10);
        p.setBrush(gray(c.bone));
        p.drawEllipse(QPointF(256, 125 + 20 * t), 45 * shrink, 22 * shrink);
        p.setBrush(gray(c.marrow));
        p.drawEllipse(QPointF(256, 125 + 20 * t), 38 * shrink, 16 * shrink);
    } else {
        const bool sagittal = planeFor(series) == Plane::Sagittal;
        // Half-width from which the tissue column, bones, fluid and menisci are sized, so they
        // shrink together: in mid-stack about 150 for sagittal slices and 200 for coronal ones.
        const double w = (sagittal ? 120 : 170) * shrink + 30;
        // Soft tissue column around the joint.
        p.setBrush(gray(c.fat));
        p.drawRoundedRect(QRectF(256 - w - 60, -20, 2 * (w + 60), 560), 90, 90);
        p.setBrush(gray(c.muscle));
        p.drawRoundedRect(QRectF(256 - w - 30, -20, 2 * (w + 30), 560), 70, 70);
        // Femur from the top, ending in condyles; tibia from the bottom.
        QPainterPath femur;
        femur.addRoundedRect(QRectF(256 - w * 0.45, -40, w * 0.9, 250), 30, 30);
        if (sagittal)
            femur.addEllipse(QPointF(256, 215), w * 0.75, 70);
        else
            for (int side : {-1, 1})
                femur.addEllipse(QPointF(256 + side * w * 0.42, 222), w * 0.42, 55);
        QPainterPath tibia;
        tibia.addRoundedRect(QRectF(256 - w * 0.8, 300, w * 1.6, 48), 14, 14);
        tibia.addRoundedRect(QRectF(256 - w * 0.42, 320, w * 0.84, 240), 24, 24);
        // The fluid goes in before the bones, so the sagittal condyles, which reach down to y =
        // 285, cover the top of this band, which starts at 282.
        p.setBrush(gray(c.fluid));
        p.drawRect(QRectF(256 - w * 0.7, 282, w * 1.4, 14));
        for (const QPainterPath *bone : {&femur, &tibia}) {
            p.setBrush(gray(c.cartilage));
            p.drawPath(bone->simplified().translated(0, 0));
            // Scaling about the joint centre (256, 270) shrinks the outline and leaves the
            // previous layer showing as a rim. The second scale multiplies the first, so the
            // marrow ends at 0.97 * 0.94 = 0.91 of full size. Without the restore, the tibia and
            // later shapes would be shrunk too.
            p.save();
            p.translate(256, 270);
            p.scale(0.97, 0.97);
            p.translate(-256, -270);
            p.setBrush(gray(c.bone));
            p.drawPath(bone->simplified());
            p.translate(256, 270);
            p.scale(0.94, 0.94);
            p.translate(-256, -270);
            p.setBrush(gray(c.marrow));
            p.drawPath(bone->simplified());
            p.restore();
        }
        if (sagittal) {
            // Patella in front and the menisci as dark wedges.
            p.setBrush(gray(c.bone));
            p.drawEllipse(QPointF(256 - w - 5, 190), 22 * shrink + 6, 48 * shrink + 8);
            p.setBrush(gray(c.marrow));
            p.drawEllipse(QPointF(256 - w - 5, 190), 16 * shrink + 4, 40 * shrink + 6);
        }
        // Menisci, drawn in both planes: 18 units high at the outer edge, narrowing to a point
        // towards the centre, at half the bone value.
        p.setBrush(gray(c.bone / 2));
        for (int side : {-1, 1}) {
            QPolygonF wedge;
            wedge << QPointF(256 + side * w * 0.72, 280) << QPointF(256 + side * w * 0.35, 289)
                  << QPointF(256 + side * w * 0.72, 298);
            p.drawPolygon(wedge);
        }
    }
    // The painter must finish before the loops below write to the pixels directly.
    p.end();

    // Coil shading and acquisition noise.
    QRandomGenerator rng(quint32(series * 1000 + slice));
    // The generator advances twice per pixel in row order, so changing the loop order would change
    // the picture that a series and slice reproduce.
    for (int y = 0; y < size; ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < size; ++x) {
            const double dx = (x - size / 2.0) / size, dy = (y - size / 2.0) / size;
            // Brightness falls with the squared distance from the centre, from 1 to 1 - 0.45 * 0.5
            // = 0.775 at a corner. The two random numbers give noise between -9 and 9 that favours
            // small values; the clamp keeps dark pixels from wrapping round to white.
            const double shade = 1.0 - 0.45 * (dx * dx + dy * dy);
            const double noise = (rng.generateDouble() + rng.generateDouble() - 1.0) * 9.0;
            line[x] = uchar(std::clamp(line[x] * shade + noise, 0.0, 255.0));
        }
    }
    return img;
}

// --- Shared finishing for CT and CR ---------------------------------------------------------------

// A cheap deterministic noise source: large CR pictures hold five million pixels.
struct XorShift {
    // Must not be 0: shifting and xoring zero yields zero, and the noise would freeze at -16.
    quint32 state;
    int next() { // -16..15, roughly triangular when two are summed
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return int(state >> 27) - 16;
    }
};

// Changes the image in place and expects one byte per pixel. The multiplication gives neighbouring
// seeds distant starting states, and the + 1 gives seed 0 the usable state 1.
void addNoise(QImage &img, quint32 seed, int amplitude, double verticalFalloff) {
    XorShift rng{seed * 2654435761u + 1u};
    const int h = img.height(), w = img.width();
    for (int y = 0; y < h; ++y) {
        uchar *line = img.scanLine(y);
        // Fixed-point factor where 256 stands for 1.0. A falloff of 0.18 leaves 209 in the last of
        // 2500 rows, so a value of 200 becomes 200 * 209 >> 8 = 163 there, before noise.
        const int gain = int(256 * (1.0 - verticalFalloff * double(y) / h));
        for (int x = 0; x < w; ++x) {
            const int n = ((rng.next() + rng.next()) * amplitude) / 32;
            line[x] = uchar(std::clamp((line[x] * gain >> 8) + n, 0, 255));
        }
    }
}

// --- CT ------------------------------------------------------------------------------------------

void drawVertebra(QPainter &p, QPointF centre, double scale, int bone, int canal) {
    // Expects the pen to be off. The canal comes last, or the arch would cover it, and its value
    // stays in the brush, so the caller must set a brush before painting more.
    p.setBrush(gray(bone));
    p.drawEllipse(centre, 26 * scale, 22 * scale);
    QPainterPath arch;
    arch.addEllipse(centre + QPointF(0, 34 * scale), 22 * scale, 16 * scale);
    arch.addRect(QRectF(centre.x() - 4 * scale, centre.y() + 40 * scale, 8 * scale, 26 * scale));
    p.drawPath(arch.simplified());
    p.setBrush(gray(canal));
    p.drawEllipse(centre + QPointF(0, 32 * scale), 10 * scale, 8 * scale);
}

// The value painted for each tissue of the CT phantoms: grey levels of a window, or labels.
struct CtTissues {
    // The order is binding: ctGreys() and kCtLabels fill the fields by position, and kCtHounsfield
    // lists the same tissues after its entry for unpainted pixels. A new tissue needs the same
    // place in all of them, and a higher index limit in drawCtHounsfield().
    int air, fat, soft, lung, blood, contrastVessel, bone, csf, greyMatter, whiteMatter, orbit, table,
        abdomen, liver, spleen, kidney, bowelGas;
};

// Organs are offsets from soft tissue, so their mutual contrast is the same in both windows: liver
// is 115 + 12 = 127 in one and 55 + 12 = 67 in the bone window.
CtTissues ctGreys(bool boneWindow) {
    // Soft-tissue window compresses bone to white; the bone window greys out soft tissue.
    const int air = 0, soft = boneWindow ? 55 : 115;
    return {air,
            boneWindow ? 40 : 70,
            soft,
            boneWindow ? 5 : 14,
            boneWindow ? 60 : 135,
            boneWindow ? 75 : 185,
            boneWindow ? 230 : 245,
            boneWindow ? 45 : 60,
            boneWindow ? 60 : 92,
            boneWindow ? 64 : 104,
            boneWindow ? 58 : 100,
            boneWindow ? 50 : 80,
            soft - 10,
            soft + 12,
            soft + 6,
            soft + 25,
            air + 10};
}

// Each tissue its own label (1..17), in the order of CtTissues, and its Hounsfield value.
constexpr CtTissues kCtLabels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
constexpr int kCtHounsfield[18] = {
    -1000, // (unpainted)
    -1000, // air
    -100,  // fat
    40,    // soft tissue
    -850,  // lung
    45,    // blood
    180,   // contrast-filled vessel
    900,   // bone
    8,     // cerebrospinal fluid
    38,    // grey matter
    28,    // white matter
    20,    // orbit contents
    -200,  // patient table
    30,    // abdominal content
    60,    // liver
    50,    // spleen
    35,    // kidney
    -950,  // bowel gas
};

// The values in c may be greys or labels, so antialiasing is left to the caller and must not be
// switched on here. Width and height scale separately, so a picture that is not square stretches
// the anatomy.
void paintCt(QPainter &p, const PhantomPainter::Picture &picture, const CtTissues &c) {
    const double t = stackPosition(picture.slice, picture.sliceCount);
    p.scale(picture.width / 512.0, picture.height / 512.0);
    p.setPen(Qt::NoPen);
    // Patient table below the body.
    p.setBrush(gray(c.table));
    p.drawRect(QRectF(60, 452, 392, 10));

    switch (picture.anatomy) {
    case PhantomPainter::Anatomy::HeadCt: {
        // The radius is about 150 in mid-stack and 90 at t = 0.96. Ellipses at r + 12, r + 4 and r
        // - 6 leave a scalp 8 units thick and a skull of 10.
        const double r = 150 * std::sqrt(std::max(0.1, 1.0 - t * t * 0.7));
        p.setBrush(gray(c.soft));
        p.drawEllipse(QPointF(256, 250), r * 0.86 + 12, r + 12);
        p.setBrush(gray(c.bone));
        p.drawEllipse(QPointF(256, 250), r * 0.86 + 4, r + 4);
        p.setBrush(gray(c.greyMatter));
        p.drawEllipse(QPointF(256, 250), r * 0.86 - 6, r - 6);
        p.setBrush(gray(c.whiteMatter));
        p.drawEllipse(QPointF(256, 250), r * 0.6, r * 0.72);
        // In a stack of 24 this holds for slices 7 to 17, and the orbit test below for slices 0 to
        // 5.
        if (t > -0.4 && t < 0.5) { // lateral ventricles
            p.setBrush(gray(c.csf));
            for (int side : {-1, 1}) {
                QPainterPath v;
                v.moveTo(256 + side * 6, 200);
                v.cubicTo(256 + side * 40, 190, 256 + side * 30, 280, 256 + side * 8, 300);
                v.closeSubpath();
                p.drawPath(v);
            }
        }
        if (t < -0.5) { // orbits at the lowest slices
            for (int side : {-1, 1}) {
                p.setBrush(gray(c.bone));
                p.drawEllipse(QPointF(256 + side * 55, 130), 32, 30);
                p.setBrush(gray(c.orbit));
                p.drawEllipse(QPointF(256 + side * 55, 130), 26, 24);
            }
        }
        break;
    }
    case PhantomPainter::Anatomy::ThoraxCt: {
        const double lungScale = std::max(0.3, 1.0 - std::abs(t) * 0.6);
        p.setBrush(gray(c.fat));
        p.drawEllipse(QPointF(256, 270), 215, 160);
        p.setBrush(gray(c.soft));
        p.drawEllipse(QPointF(256, 270), 200, 146);
        // Ribs around the chest wall.
        p.setBrush(gray(c.bone));
        // Sixteen ribs from -54 to 234 degrees, 19.2 apart. The sine is subtracted because y grows
        // downwards, so the gap of 72 degrees lies at the bottom, where the vertebra goes.
        for (int k = 0; k < 16; ++k) {
            const double a = -0.3 * M_PI + k * (1.6 * M_PI / 15);
            p.drawEllipse(QPointF(256 + 192 * std::cos(a), 270 - 140 * std::sin(a)), 7, 5);
        }
        p.setBrush(gray(c.lung));
        for (int side : {-1, 1})
            p.drawEllipse(QPointF(256 + side * 95, 255), 80 * lungScale + 10, 115 * lungScale + 8);
        // Heart and great vessels, lower and larger at the lower slices.
        p.setBrush(gray(c.blood));
        p.drawEllipse(QPointF(240 + 20 * t, 250 + 20 * t), 60 + 25 * std::max(0.0, t),
                      55 + 20 * std::max(0.0, t));
        p.setBrush(gray(c.contrastVessel));
        p.drawEllipse(QPointF(275, 330), 18, 18); // descending aorta
        if (t < 0)
            p.drawEllipse(QPointF(230, 200), 20, 20); // ascending aorta
        drawVertebra(p, QPointF(256, 370), 1.0, c.bone, c.csf);
        p.setBrush(gray(c.bone));
        p.drawRoundedRect(QRectF(244, 118, 24, 14), 4, 4); // sternum
        break;
    }
    default: { // AbdomenCt
        p.setBrush(gray(c.fat));
        p.drawEllipse(QPointF(256, 265), 205 + 10 * t, 155);
        p.setBrush(gray(c.abdomen));
        p.drawEllipse(QPointF(256, 265), 180 + 10 * t, 132);
        p.setBrush(gray(c.liver)); // liver on the patient's right (image left)
        // The liver shrinks through the stack, from about 124 x 104 at t = -0.96 to 66 x 66 at
        // 0.96.
        p.drawEllipse(QPointF(170, 235), 95 - 30 * t, 85 - 20 * t);
        p.setBrush(gray(c.spleen));
        p.drawEllipse(QPointF(360, 230), 38 - 10 * t, 45);
        p.setBrush(gray(c.kidney));
        for (int side : {-1, 1})
            p.drawEllipse(QPointF(256 + side * 85, 330), 30, 42);
        p.setBrush(gray(c.bowelGas));
        for (int k = 0; k < 5; ++k)
            p.drawEllipse(QPointF(230 + 28 * k, 190 + 18 * std::sin(k * 1.7 + t * 3)), 11, 9);
        p.setBrush(gray(c.contrastVessel));
        p.drawEllipse(QPointF(272, 318), 13, 13); // aorta
        drawVertebra(p, QPointF(256, 360), 1.05, c.bone, c.csf);
        break;
    }
    }
}

// Weighting 1 gives the bone window, other values the soft-tissue one. It also enters the seed, so
// the two windows of a slice differ in noise.
QImage drawCt(const PhantomPainter::Picture &picture) {
    const CtTissues greys = ctGreys(picture.weighting == 1);
    QImage img(picture.width, picture.height, QImage::Format_Grayscale8);
    img.fill(greys.air);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paintCt(p, picture, greys);
    p.end();
    addNoise(img, quint32(int(picture.anatomy) * 7919 + picture.weighting * 1000 + picture.slice), 10, 0.0);
    return img;
}

// The same cross-section in Hounsfield units: tissues painted as labels (no antialiasing, so
// that no label is blended), turned into their values, softened over 3 x 3 pixels as a scanner's
// partial volume does, with quantum noise of a few units.
QVector<qint16> drawCtHounsfield(const PhantomPainter::Picture &picture) {
    // A blended label would name a wrong tissue: halfway between soft tissue (3) and bone (7) lies
    // 5, which is blood. The inner block ends the painter before the labels are read.
    QImage labels(picture.width, picture.height, QImage::Format_Grayscale8);
    labels.fill(kCtLabels.air);
    {
        QPainter p(&labels);
        paintCt(p, picture, kCtLabels);
    }
    const int w = picture.width, h = picture.height;
    QVector<int> hu(qsizetype(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar *line = labels.constScanLine(y);
        for (int x = 0; x < w; ++x)
            hu[qsizetype(y) * w + x] = kCtHounsfield[std::min<int>(line[x], 17)];
    }
    // A second buffer keeps already softened pixels out of their neighbours' averages. Weighting
    // affects neither values nor seed, so both windows share one result.
    QVector<qint16> out(qsizetype(w) * h);
    XorShift rng{quint32(int(picture.anatomy) * 7919 + picture.slice) * 2654435761u + 1u};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int yy = y + dy, xx = x + dx;
                    // Positions outside the picture are skipped and n counts the rest: 9 inside, 6
                    // on an edge, 4 in a corner. Three bone and six soft-tissue pixels average (3
                    // * 900 + 6 * 40) / 9 = 326.
                    if (yy >= 0 && yy < h && xx >= 0 && xx < w) {
                        sum += hu[qsizetype(yy) * w + xx];
                        ++n;
                    }
                }
            const int noise = (rng.next() + rng.next()) * 6 / 16; // about +-12 HU
            out[qsizetype(y) * w + x] = qint16(std::clamp(sum / n + noise, -1024, 3071));
        }
    }
    return out;
}

// --- CR ------------------------------------------------------------------------------------------

QImage drawCr(const PhantomPainter::Picture &picture) {
    QImage img(picture.width, picture.height, QImage::Format_Grayscale8);
    img.fill(18);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 1000 x 1220 canvas; CR pictures keep the 2048 x 2500 aspect.
    p.scale(picture.width / 1000.0, picture.height / 1220.0);
    p.setPen(Qt::NoPen);
    // Odd slice numbers select the lateral view; weighting and sliceCount are not read.
    const bool lateral = picture.slice % 2 == 1;

    switch (picture.anatomy) {
    case PhantomPainter::Anatomy::ChestCr: {
        p.setBrush(gray(120)); // soft tissue of the trunk and shoulders
        p.drawRoundedRect(QRectF(lateral ? 250 : 90, 120, lateral ? 500 : 820, 1150), 180, 180);
        p.setBrush(gray(52)); // lungs
        if (lateral) {
            p.drawEllipse(QPointF(500, 560), 200, 340);
        } else {
            for (int side : {-1, 1}) {
                QPainterPath lungPath;
                lungPath.moveTo(500 + side * 60, 230);
                lungPath.cubicTo(500 + side * 330, 250, 500 + side * 360, 800, 500 + side * 330, 960);
                lungPath.lineTo(500 + side * 90, 900);
                lungPath.closeSubpath();
                p.drawPath(lungPath);
            }
        }
        p.setBrush(gray(165)); // heart shadow and mediastinum
        p.drawEllipse(QPointF(lateral ? 470 : 530, 760), lateral ? 150 : 170, 150);
        p.drawRect(QRectF(lateral ? 560 : 455, 150, 90, 650));
        // Ribs as soft arcs across the lungs.
        QPen rib(gray(150), 18, Qt::SolidLine, Qt::RoundCap);
        // The arcs are stroked without a brush, which would fill them. The pen has to be off again
        // before the spine, or that would get an outline.
        p.setPen(rib);
        p.setBrush(Qt::NoBrush);
        for (int k = 0; k < 10; ++k) {
            const double y = 260 + k * 68;
            // A lateral view shows the ribs of one side only.
            for (int side = lateral ? 1 : -1; side <= 1; side += 2) {
                QPainterPath arc;
                arc.moveTo(500 + side * 40, y);
                arc.cubicTo(500 + side * 250, y - 50, 500 + side * 340, y + 20, 500 + side * 300, y + 110);
                p.drawPath(arc);
            }
        }
        if (!lateral) {
            p.setPen(QPen(gray(185), 26, Qt::SolidLine, Qt::RoundCap)); // clavicles
            p.drawLine(QPointF(470, 250), QPointF(200, 200));
            p.drawLine(QPointF(530, 250), QPointF(800, 200));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(gray(175)); // spine
        p.drawRect(QRectF(lateral ? 650 : 478, 130, 44, 1100));
        break;
    }
    case PhantomPainter::Anatomy::HandCr: {
        // Rotates about the canvas point (500, 640). The turn stays in force below, so soft tissue
        // and bones tilt together.
        p.translate(500, 640);
        p.rotate(lateral ? 12 : -6);
        p.translate(-500, -640);
        p.setBrush(gray(85)); // soft tissue: palm and fingers
        p.drawRoundedRect(QRectF(300, 560, 400, 460), 120, 120);
        for (int k = 0; k < 4; ++k)
            p.drawRoundedRect(QRectF(315 + k * 95, 180 + std::abs(k - 1.5) * 40, 78, 420), 38, 38);
        p.drawRoundedRect(QRectF(170, 600, 90, 300), 40, 40); // thumb
        p.setBrush(gray(205));
        for (int k = 0; k < 4; ++k) { // metacarpals and phalanges
            // The last term adds 60, 20, 20, 60, so the middle fingers reach higher, as in the
            // soft tissue above. Phalanges 118, 106 and 94 long at a pitch of 140 leave joint
            // gaps; the lowest ends at 634, just above the metacarpals at 640.
            const double x = 337 + k * 95, top = 200 + std::abs(k - 1.5) * 40;
            p.drawRoundedRect(QRectF(x, 640, 34, 260), 14, 14);
            for (int j = 0; j < 3; ++j)
                p.drawRoundedRect(QRectF(x + 2, top + j * 140, 30, 118 - j * 12), 12, 12);
        }
        p.drawRoundedRect(QRectF(195, 640, 40, 220), 16, 16);
        p.drawRoundedRect(QRectF(330, 920, 340, 120), 40, 40);  // carpus
        p.drawRoundedRect(QRectF(360, 1040, 110, 200), 20, 20); // radius
        p.drawRoundedRect(QRectF(520, 1040, 80, 200), 20, 20);  // ulna
        break;
    }
    default: { // KneeCr
        p.setBrush(gray(95));
        p.drawRoundedRect(QRectF(300, -40, 400, 1300), 150, 150);
        p.setBrush(gray(200));
        p.drawRoundedRect(QRectF(415, -40, 170, 560), 60, 60);    // femur
        // In the lateral view both condyles fall on x = 500 and show as one.
        p.drawEllipse(QPointF(lateral ? 500 : 455, 540), 85, 70); // condyles
        p.drawEllipse(QPointF(lateral ? 500 : 545, 540), 85, 70);
        p.drawRoundedRect(QRectF(390, 640, 220, 90), 30, 30);  // tibial plateau
        p.drawRoundedRect(QRectF(430, 700, 140, 560), 40, 40); // tibia
        p.setBrush(gray(180));
        p.drawRoundedRect(QRectF(lateral ? 560 : 600, 700, 40, 540), 18, 18); // fibula
        p.setBrush(gray(lateral ? 210 : 150));
        p.drawEllipse(QPointF(lateral ? 330 : 500, 470), lateral ? 40 : 60, 70); // patella
        break;
    }
    }
    p.end();
    addNoise(img, quint32(int(picture.anatomy) * 104729 + picture.slice), 7, 0.18);
    return img;
}

} // namespace

QVector<qint16> PhantomPainter::drawHounsfield(const Picture &picture) {
    switch (picture.anatomy) {
    case Anatomy::HeadCt:
    case Anatomy::ThoraxCt:
    case Anatomy::AbdomenCt:
        return drawCtHounsfield(picture);
    default:
        return {};
    }
}

// Knee slices are square: asking for 640 x 480 gives 480 x 480, so take the size from the result.
// A value outside the enum gives a null image.
QImage PhantomPainter::draw(const Picture &picture) {
    switch (picture.anatomy) {
    case Anatomy::KneeMr:
        return drawKneeMr(picture.weighting, picture.slice, picture.sliceCount,
                          std::min(picture.width, picture.height));
    case Anatomy::HeadCt:
    case Anatomy::ThoraxCt:
    case Anatomy::AbdomenCt:
        return drawCt(picture);
    case Anatomy::ChestCr:
    case Anatomy::HandCr:
    case Anatomy::KneeCr:
        return drawCr(picture);
    }
    return QImage();
}

} // namespace mirelo
