// DemoBadge: the "DEMO" mark over a screen that shows the sample data, so that a demo exam or
// list is never taken for a patient's. It sits at the top right of its screen, just under the
// screen's action bar, above everything else, and lets touches through.
//
//   DemoBadge::setShown(this, DemoBadge::isDemoRoot(_sRootUrl));
#pragma once

#include <QLabel>

namespace mirelo {

class DemoBadge : public QLabel {
    Q_OBJECT
public:
    // The badge of view, made at the first call, shown or hidden.
    static void setShown(QWidget *view, bool shown);
    // The badge of view, or null when it has none.
    static DemoBadge *of(const QWidget *view);
    // Whether an exam's image root is that of the sample exam.
    static bool isDemoRoot(const QString &rootUrl);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DemoBadge(QWidget *view);
    void place();
    void retranslate();
};

} // namespace mirelo
