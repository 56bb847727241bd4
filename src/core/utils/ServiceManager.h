// ServiceManager: the single owner of the two service proxies. Hands out the proxy of a base
// address (a new one whenever the address changes), and fans the faults of each service out to
// the callbacks registered for that service. UI thread only.
#pragma once

#include "services/serviceconnexion/ServiceConnexion.h"
#include "services/servicemedecin/ServiceMedecin.h"
#include "services/soap/Fault.h"
#include "utils/Result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <cstring>
#include <functional>

namespace mirelo {

class ServiceConnexion;
class ServiceMedecin;
class WebService;

// A fault callback, comparable so that a list holds it at most once. Two callbacks are the same
// when they have the same receiver and the same key: member() keys on the member function, so
// registering &Mirelo::onServiceConnexionFault of one object twice keeps one entry;
// function() takes an explicit key. A callback whose receiver was destroyed is skipped, equals
// no other one (a new receiver may be built at the address of the destroyed one), and is pruned
// from its list when a callback is added.
struct FaultCallback {
    const void *receiverId = nullptr;
    QPointer<QObject> receiver;
    QByteArray key;
    std::function<void(const FaultEvent &)> invoke;

    template<typename T> static FaultCallback member(T *object, void (T::*method)(const FaultEvent &)) {
        FaultCallback c;
        c.receiverId = object;
        c.receiver = object;
        c.key = QByteArray(reinterpret_cast<const char *>(&method), sizeof(method));
        c.invoke = [object, method](const FaultEvent &e) { (object->*method)(e); };
        return c;
    }
    // guard may be null: the callback then lives as long as the process.
    static FaultCallback function(QByteArray key, std::function<void(const FaultEvent &)> fn,
                                  QObject *guard = nullptr) {
        FaultCallback c;
        c.receiverId = guard;
        c.receiver = guard;
        c.key = std::move(key);
        c.invoke = std::move(fn);
        return c;
    }
    // True when the callback has a receiver and that receiver was destroyed.
    bool isDead() const { return receiverId && !receiver; }
    bool operator==(const FaultCallback &o) const {
        return !isDead() && !o.isDead() && receiverId == o.receiverId && key == o.key;
    }
};

class ServiceManager : public QObject {
    Q_OBJECT
public:
    ~ServiceManager() override;

    // The single manager, created at the first use of the class.
    static ServiceManager *instance();
    // Creates the manager; a second creation fails with "Instanciation de l'objet ServiceManager
    // interdite !".
    static Result<ServiceManager *> createInstance();

    // The proxy for the base address, whose WSDL address is the base address followed by
    // "/ServiceConnexion.svc?wsdl" ("/ServiceMedecin.svc?wsdl"). The same address returns the same
    // proxy; another address replaces it with a new one. A replaced proxy lives on until its
    // calls in flight have settled, and their faults still reach the callbacks.
    static ServiceConnexion *getServiceConnexion(const QString &baseAddress);
    static ServiceMedecin *getServiceMedecin(const QString &baseAddress);

    // Appends the callback to the service's list unless the same callback is already in it.
    static void addServiceConnexionFaultCallback(const FaultCallback &callback);
    static void addServiceMedecinFaultCallback(const FaultCallback &callback);

    // "https" when bSSLFirst is true, else "http", then "://" and sServerURL as stored, untrimmed.
    static QString baseAddress();

    ServiceConnexion *serviceConnexion() const { return m_serviceConnexion; }
    ServiceMedecin *serviceMedecin() const { return m_serviceMedecin; }

public slots:
    void serviceConnexionFaultHandler(const mirelo::FaultEvent &event);
    void serviceMedecinFaultHandler(const mirelo::FaultEvent &event);

private:
    ServiceManager();
    static void addIfNotExist(QList<FaultCallback> &list, const FaultCallback &callback);
    static void callAllFuncInArray(const QList<FaultCallback> &list, const FaultEvent &event);
    void retire(WebService *proxy);

    QPointer<ServiceConnexion> m_serviceConnexion;
    QPointer<ServiceMedecin> m_serviceMedecin;
    QList<FaultCallback> m_serviceConnexionFaultCallbacks;
    QList<FaultCallback> m_serviceMedecinFaultCallbacks;
};

} // namespace mirelo
