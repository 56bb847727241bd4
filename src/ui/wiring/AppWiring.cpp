/*
 * Ties names to C++ types in two registries: ViewRegistry gets the screen classes,
 * RecordTypeRegistry the aliases from recordTypeNames().
 */
#include "wiring/AppWiring.h"

#include "shell/ViewRegistry.h"
#include "utils/UiLogging.h"
#include "valueObjects/RecordTypeRegistry.h"
#include "views/DoctorView.h"
#include "views/RadiologistView.h"
#include "views/ReportView.h"
#include "views/SearchView.h"
#include "views/SerieContainerView.h"
#include "views/SettingsView.h"
#include "views/StudyBoardView.h"
#include "views/StudySearchView.h"
#include "views/StudyView.h"

namespace mirelo::AppWiring {

using namespace Qt::StringLiterals;

// Each name must equal the string given to pushView(), such as "VIEW_StudyBoard" in StudyView. The
// compiler cannot check this, so a renamed screen has to be changed in both places.
void registerScreens() {
    ViewRegistry::registerView<StudyView>(u"VIEW_Study"_s);
    ViewRegistry::registerView<DoctorView>(u"VIEW_Doctor"_s);
    ViewRegistry::registerView<RadiologistView>(u"VIEW_Radiologist"_s);
    ViewRegistry::registerView<SettingsView>(u"VIEW_Settings"_s);
    ViewRegistry::registerView<StudySearchView>(u"VIEW_StudySearch"_s);
    ViewRegistry::registerView<SearchView>(u"VIEW_Search"_s);
    ViewRegistry::registerView<StudyBoardView>(u"VIEW_StudyBoard"_s);
    ViewRegistry::registerView<SerieContainerView>(u"VIEW_SerieContainer"_s);
    ViewRegistry::registerView<ReportView>(u"VIEW_Report"_s);
}

QStringList recordTypeNames() {
    return {u"LoginCredentials"_s, u"AppSettings"_s,  u"Examen"_s,     u"ImageResu"_s,
            u"Patient"_s,          u"RetourExamen"_s, u"SerieImage"_s, u"Criteria"_s};
}

// A refused name is logged and the loop goes on, so one failure does not keep the later types from
// being registered.
void registerRecordTypes() {
    for (const QString &name : recordTypeNames()) {
        // AppSettings is a singleton, not a record kind: payloads never hold it, so the registry
        // has nothing to keep for it.
        if (!RecordTypeRegistry::registerClassAlias(name) && name != u"AppSettings"_s)
            qCWarning(lcShell) << "record type" << name << "cannot be registered";
    }
}

// Neither step depends on the other's result.
void install() {
    registerScreens();
    registerRecordTypes();
}

} // namespace mirelo::AppWiring
