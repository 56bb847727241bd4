// mirelo-imagegen: draws the demo exam's sample pictures, plausible grayscale knee MR slices of
// a phantom (bone, marrow, cartilage, fluid, muscle, fat), and writes them under the names the
// demo exam uses. Run by the build; no image file is kept in the sources.
#include "valueObjects/DemoImageTable.h"
#include "valueObjects/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

enum class Plane { Axial, Sagittal, Coronal };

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

Plane planeFor(int series) {
    return series == 0 ? Plane::Axial : (series <= 2 ? Plane::Sagittal : Plane::Coronal);
}

QImage drawSlice(int series, int slice, int size) {
    const Contrast c = contrastFor(series);
    const double t = (slice - 11.5) / 12.0; // -1..1 through the stack
    QImage img(size, size, QImage::Format_Grayscale8);
    img.fill(c.background);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 512.0, size / 512.0);
    p.setPen(Qt::NoPen);
    const auto gray = [](int v) { return QColor(v, v, v); };
    const double shrink = std::sqrt(std::max(0.05, 1.0 - t * t * 0.8));

    if (planeFor(series) == Plane::Axial) {
        // Thigh-knee cross-section: fat ring, muscle, femoral condyles, patella.
        p.setBrush(gray(c.fat));
        p.drawEllipse(QPointF(256, 262), 205 * shrink + 20, 185 * shrink + 20);
        p.setBrush(gray(c.muscle));
        p.drawEllipse(QPointF(256, 270), 175 * shrink + 10, 150 * shrink + 10);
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
        p.setBrush(gray(c.fluid));
        p.drawRect(QRectF(256 - w * 0.7, 282, w * 1.4, 14));
        for (const QPainterPath *bone : {&femur, &tibia}) {
            p.setBrush(gray(c.cartilage));
            p.drawPath(bone->simplified().translated(0, 0));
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
        p.setBrush(gray(c.bone / 2));
        for (int side : {-1, 1}) {
            QPolygonF wedge;
            wedge << QPointF(256 + side * w * 0.72, 280) << QPointF(256 + side * w * 0.35, 289)
                  << QPointF(256 + side * w * 0.72, 298);
            p.drawPolygon(wedge);
        }
    }
    p.end();

    // Coil shading and acquisition noise.
    QRandomGenerator rng(quint32(series * 1000 + slice));
    for (int y = 0; y < size; ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < size; ++x) {
            const double dx = (x - size / 2.0) / size, dy = (y - size / 2.0) / size;
            const double shade = 1.0 - 0.45 * (dx * dx + dy * dy);
            const double noise = (rng.generateDouble() + rng.generateDouble() - 1.0) * 9.0;
            line[x] = uchar(std::clamp(line[x] * shade + noise, 0.0, 255.0));
        }
    }
    return img;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: mirelo-imagegen SAMPLES_DIR [SIZE]\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const int size = argc > 2 ? std::max(64, std::atoi(argv[2])) : 512;
    int written = 0;
    for (int s = 0; s < int(mirelo::demo::kSeries.size()); ++s) {
        for (int n = 1; n <= mirelo::demo::kImagesPerSeries; ++n) {
            const QString path = root + mirelo::Utils::demoImagePath(s, n);
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (!drawSlice(s, n - 1, size).save(path, "JPEG", 90)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            ++written;
        }
    }
    std::printf("%d sample images written\n", written);
    return 0;
}
