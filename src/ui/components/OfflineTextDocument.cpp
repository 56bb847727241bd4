/*
 * Answers each resource request with nothing and takes the place of Qt's image handler, so an
 * image is only an empty area in the text. Handlers belong to the layout, not to the document, so
 * the constructor registers this one and does so again whenever the layout is replaced.
 */
#include "components/OfflineTextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QLoggingCategory>
#include <QTextImageFormat>
#include <QUrl>

Q_LOGGING_CATEGORY(lcOfflineText, "mirelo.ui.report")

namespace mirelo {

OfflineTextDocument::OfflineTextDocument(QObject *parent)
    : QTextDocument(parent) {
    // A resource that loadResource leaves empty would otherwise go to the application's default
    // provider, if anyone set one.
    setResourceProvider([](const QUrl &) { return QVariant(); });
    takeOverImages();
    connect(this, &QTextDocument::documentLayoutChanged, this, &OfflineTextDocument::takeOverImages);
}

void OfflineTextDocument::takeOverImages() {
    documentLayout()->registerHandler(QTextFormat::ImageObject, this);
}

QSizeF OfflineTextDocument::intrinsicSize(QTextDocument *, int, const QTextFormat &format) {
    const QTextImageFormat image = format.toImageFormat();
    // An image without a size takes no room; a width of 5000 is cut to 4096 and one of -20 raised
    // to 0.
    return QSizeF(qBound(0.0, image.width(), 4096.0), qBound(0.0, image.height(), 4096.0));
}

void OfflineTextDocument::drawObject(QPainter *, const QRectF &, QTextDocument *, int, const QTextFormat &) {}

QVariant OfflineTextDocument::loadResource(int type, const QUrl &name) {
    // Counts requests, not distinct names: the same resource asked for twice adds 2.
    ++m_refused;
    qCDebug(lcOfflineText) << "resource refused, type" << type << "scheme" << name.scheme();
    return QVariant();
}

} // namespace mirelo
