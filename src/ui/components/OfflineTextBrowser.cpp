/*
 * Puts an OfflineTextDocument behind a QTextBrowser, turns link opening off and answers each
 * resource request made to the browser with an invalid QVariant.
 */
#include "components/OfflineTextBrowser.h"

#include "components/OfflineTextDocument.h"

namespace mirelo {

OfflineTextBrowser::OfflineTextBrowser(QWidget *parent)
    : QTextBrowser(parent)
    , m_document(new OfflineTextDocument(this)) {
    setDocument(m_document);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setSearchPaths({});
}

QVariant OfflineTextBrowser::loadResource(int, const QUrl &) {
    return QVariant();
}

} // namespace mirelo
