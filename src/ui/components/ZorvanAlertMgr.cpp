#include "components/ZorvanAlertMgr.h"

#include "components/ZorvanAlert.h"

#include <QCoreApplication>
#include <QPointer>

namespace mirelo {

ZorvanAlert *ZorvanAlertMgr::alertPopUp() {
    // Created once; if the window that held it went away with it, the next use makes it again.
    static QPointer<ZorvanAlert> _alertPopUp;
    if (!_alertPopUp)
        _alertPopUp = new ZorvanAlert();
    return _alertPopUp;
}

void ZorvanAlertMgr::open(const QString &message, QWidget *parent, bool modal) {
    ZorvanAlert *alert = alertPopUp();
    alert->setErrorText(message);
    alert->open(parent, modal);
}

void ZorvanAlertMgr::ask(const QString &message, const QString &confirmText, QWidget *parent,
                         std::function<void(bool)> answered) {
    alertPopUp()->ask(message, confirmText, parent, std::move(answered));
}

} // namespace mirelo
