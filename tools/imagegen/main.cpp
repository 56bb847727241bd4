// mirelo-imagegen: draws the demo exam's sample pictures, plausible grayscale knee MR slices of
// a phantom (bone, marrow, cartilage, fluid, muscle, fat; see PhantomPainter), and writes them
// under the names the demo exam uses. Run by the build; no image file is kept in the sources.
#include "PhantomPainter.h"
#include "valueObjects/DemoImageTable.h"
#include "valueObjects/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <cstdio>

using namespace Qt::StringLiterals;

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
            mirelo::PhantomPainter::Picture picture;
            picture.weighting = s;
            picture.slice = n - 1;
            picture.sliceCount = mirelo::demo::kImagesPerSeries;
            picture.width = picture.height = size;
            if (!mirelo::PhantomPainter::draw(picture).save(path, "JPEG", 90)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            ++written;
        }
    }
    std::printf("%d sample images written\n", written);
    return 0;
}
