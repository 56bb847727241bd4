// OfflineTextBrowser: a read-only styled-text area over an OfflineTextDocument. Links are not
// followed and no resource is loaded, whatever the HTML it shows names.
#pragma once

#include <QTextBrowser>

namespace mirelo {

class OfflineTextDocument;

class OfflineTextBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit OfflineTextBrowser(QWidget *parent = nullptr);

    OfflineTextDocument *offlineDocument() const { return m_document; }

    QVariant loadResource(int type, const QUrl &name) override;

private:
    OfflineTextDocument *m_document = nullptr;
};

} // namespace mirelo
