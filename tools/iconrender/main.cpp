// mirelo-iconrender: draws the application icon at the sizes of the icon theme.
//
//   mirelo-iconrender ICON.svg OUTDIR NAME SIZE...
// writes OUTDIR/SIZExSIZE/apps/NAME.png for every SIZE, the picture filling the square.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

using namespace Qt::StringLiterals;

// Exits with 2 for bad arguments and 1 for a failed read or write. Sizes are handled in order, so
// a bad one stops the run but leaves earlier icons on disk.
int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Five counts the program name, so at least one SIZE is required.
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: mirelo-iconrender ICON.svg OUTDIR NAME SIZE...\n");
        return 2;
    }
    QSvgRenderer svg(args.at(1));
    if (!svg.isValid()) {
        std::fprintf(stderr, "mirelo-iconrender: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    for (qsizetype i = 4; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size < 8 || size > 1024) {
            std::fprintf(stderr, "mirelo-iconrender: bad size %s\n", qPrintable(args.at(i)));
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has uninitialised pixels; without this, garbage would show wherever the
        // picture paints nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter, QRectF(0, 0, size, size));
        // Ends painting before the image is saved below.
        painter.end();
        // One arg() call replaces both %1 marks: size 48 gives OUTDIR/48x48/apps.
        const QString dir = args.at(2) + u"/%1x%1/apps"_s.arg(size);
        const QString file = dir + u'/' + args.at(3) + u".png"_s;
        if (!QDir().mkpath(dir) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "mirelo-iconrender: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
