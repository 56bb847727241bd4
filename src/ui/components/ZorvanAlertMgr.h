// ZorvanAlertMgr: the one alert of the application. Every call reuses the same ZorvanAlert,
// created at the first use; opening it while it is open only replaces its text.
//
//   ZorvanAlertMgr::open(u"ServiceMedecin: Request Time out"_s, this, true);
//
// open returns at once; the user closes the alert with its button.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace mirelo {

class ZorvanAlert;

class ZorvanAlertMgr {
public:
    // Sets the message, opens the alert over parent (a screen or the top-level container; the
    // active window when nullptr), modal when asked, centred on the parent.
    static void open(const QString &message, QWidget *parent, bool modal);
    // The same alert as a question with Cancel as its default (ZorvanAlert::ask).
    static void ask(const QString &message, const QString &confirmText, QWidget *parent,
                    std::function<void(bool)> answered);
    // _alertPopUp, the shared alert.
    static ZorvanAlert *alertPopUp();
};

} // namespace mirelo
