/*
 * Keeps one current proxy per service and passes the faults it signals to that service's callback
 * list. Asking for a proxy compares its WSDL address with the wanted one; on a mismatch the old
 * proxy is retired and a new one is created, connected and given the address. The static functions
 * work on the single instance, which is created on demand. Live callbacks hear a fault in the
 * order they were registered.
 */
#include "utils/ServiceManager.h"

#include "services/serviceconnexion/ServiceConnexion.h"
#include "services/servicemedecin/ServiceMedecin.h"
#include "valueObjects/AppSettings.h"

#include <QCoreApplication>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {
// Returns a reference to the pointer, so that creation and the destructor can both assign it.
ServiceManager *&theInstance() {
    static ServiceManager *instance = nullptr;
    return instance;
}
} // namespace

// The instance pointer is assigned only after this constructor returns, so nothing called from
// here may use instance(): it would start a second construction.
ServiceManager::ServiceManager() {
    m_serviceConnexion = new ServiceConnexion(this);
    connect(m_serviceConnexion, &WebService::faultOccurred, this,
            &ServiceManager::serviceConnexionFaultHandler);
    m_serviceMedecin = new ServiceMedecin(this);
    connect(m_serviceMedecin, &WebService::faultOccurred, this, &ServiceManager::serviceMedecinFaultHandler);
}

ServiceManager::~ServiceManager() {
    // The application may destroy the manager as its child. Clearing the pointer keeps instance()
    // from returning a dangling one.
    if (theInstance() == this)
        theInstance() = nullptr;
}

ServiceManager *ServiceManager::instance() {
    if (!theInstance())
        createInstance();
    return theInstance();
}

Result<ServiceManager *> ServiceManager::createInstance() {
    if (theInstance())
        return makeError(u"Instanciation de l'objet ServiceManager interdite !"_s);
    // Lives until the process ends; parented to the application when there is one.
    theInstance() = new ServiceManager;
    if (QCoreApplication::instance())
        theInstance()->setParent(QCoreApplication::instance());
    return theInstance();
}

void ServiceManager::retire(WebService *proxy) {
    if (!proxy)
        return;
    // Its listener stays attached so that faults of its calls in flight still fan out.
    proxy->releaseWhenIdle();
}

ServiceConnexion *ServiceManager::getServiceConnexion(const QString &baseAddress) {
    ServiceManager *m = instance();
    const QString wsdl = baseAddress + u"/ServiceConnexion.svc?wsdl"_s;
    // The member is a QPointer, so a proxy destroyed elsewhere reads as null and is replaced. The
    // comparison is on exact text: a base address with a trailing slash yields
    // "//ServiceConnexion.svc?wsdl" and thus a different proxy.
    if (!m->m_serviceConnexion || m->m_serviceConnexion->wsdl() != wsdl) {
        // Must come before the assignment below, which overwrites the manager's pointer to the old
        // proxy.
        m->retire(m->m_serviceConnexion);
        m->m_serviceConnexion = new ServiceConnexion(m);
        connect(m->m_serviceConnexion, &WebService::faultOccurred, m,
                &ServiceManager::serviceConnexionFaultHandler);
    }
    m->m_serviceConnexion->setWsdl(wsdl);
    return m->m_serviceConnexion;
}

ServiceMedecin *ServiceManager::getServiceMedecin(const QString &baseAddress) {
    ServiceManager *m = instance();
    const QString wsdl = baseAddress + u"/ServiceMedecin.svc?wsdl"_s;
    // Decided separately from the other service: after an address change, each proxy is replaced
    // only when its own getter is called.
    if (!m->m_serviceMedecin || m->m_serviceMedecin->wsdl() != wsdl) {
        m->retire(m->m_serviceMedecin);
        m->m_serviceMedecin = new ServiceMedecin(m);
        connect(m->m_serviceMedecin, &WebService::faultOccurred, m,
                &ServiceManager::serviceMedecinFaultHandler);
    }
    m->m_serviceMedecin->setWsdl(wsdl);
    return m->m_serviceMedecin;
}

void ServiceManager::addServiceConnexionFaultCallback(const FaultCallback &callback) {
    addIfNotExist(instance()->m_serviceConnexionFaultCallbacks, callback);
}

void ServiceManager::addServiceMedecinFaultCallback(const FaultCallback &callback) {
    addIfNotExist(instance()->m_serviceMedecinFaultCallbacks, callback);
}

// Read from the settings on each call; a changed setting affects a proxy only once the new address
// is passed to its getter.
QString ServiceManager::baseAddress() {
    return (AppSettings::bSSLFirst() ? u"https"_s : u"http"_s) + u"://"_s + AppSettings::sServerURL();
}

void ServiceManager::serviceConnexionFaultHandler(const FaultEvent &event) {
    callAllFuncInArray(m_serviceConnexionFaultCallbacks, event);
}

void ServiceManager::serviceMedecinFaultHandler(const FaultEvent &event) {
    callAllFuncInArray(m_serviceMedecinFaultCallbacks, event);
}

void ServiceManager::addIfNotExist(QList<FaultCallback> &list, const FaultCallback &callback) {
    list.removeIf([](const FaultCallback &c) { return c.isDead(); });
    if (!list.contains(callback))
        list.append(callback);
}

void ServiceManager::callAllFuncInArray(const QList<FaultCallback> &list, const FaultEvent &event) {
    // A copy: a callback may register another one while it runs.
    const QList<FaultCallback> callbacks = list;
    for (const FaultCallback &c : callbacks) {
        // Checked just before each call, because an earlier callback in this loop may have
        // destroyed the receiver, and member() callbacks invoke through a bare object pointer. A
        // callback added during the loop first hears the next fault.
        if (c.isDead())
            continue;
        c.invoke(event);
    }
}

} // namespace mirelo
