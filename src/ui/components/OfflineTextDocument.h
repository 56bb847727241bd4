// OfflineTextDocument: a text document that never loads a resource. The report comes from the
// server, so its HTML must not make the viewer read local files or reach other hosts: images,
// style sheets and every other resource it names resolve to nothing.
#pragma once

#include <QTextDocument>
#include <QTextObjectInterface>

namespace mirelo {

// Also the document's handler of image objects: Qt's own handler would read a picture straight
// from a file path when the resource lookup gives nothing. An image takes the room its width and
// height attributes ask for and draws nothing.
class OfflineTextDocument : public QTextDocument, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit OfflineTextDocument(QObject *parent = nullptr);

    // How many resources the text asked for and did not get (for the tests and the log).
    int refusedResources() const { return m_refused; }

    QSizeF intrinsicSize(QTextDocument *doc, int posInDocument, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *doc, int posInDocument,
                    const QTextFormat &format) override;

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void takeOverImages();

    int m_refused = 0;
};

} // namespace mirelo
