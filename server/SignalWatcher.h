// SignalWatcher: turns SIGHUP into a Qt signal on the main thread (through a pipe that the
// handler writes one byte into, the only thing a handler may safely do).
#pragma once

#include <QObject>

QT_BEGIN_NAMESPACE
class QSocketNotifier;
QT_END_NAMESPACE

namespace mirelo::server {

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    void hangUp();

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace mirelo::server
