// SettingsViewInnerClass0: the icon row of the language spinner; shows its entry's `icon` and no
// text. It knows its screen through outerDocument.
#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

class QLabel;

namespace mirelo {

class SettingsView;

class SettingsViewInnerClass0 : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QVariant data READ data WRITE setData)
public:
    explicit SettingsViewInnerClass0(SettingsView *outerDocument, QWidget *parent = nullptr);

    SettingsView *outerDocument() const { return m_outerDocument; }
    QVariant data() const { return m_data; }
    // The entry: a map whose field "icon" holds a QIcon (or a QPixmap).
    void setData(const QVariant &data);
    QLabel *iconLabel() const { return m_icon; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    QPointer<SettingsView> m_outerDocument;
    QVariant m_data;
    QLabel *m_icon = nullptr;
};

} // namespace mirelo
