// Exams, payloads and a tab stack for the tests of the exam screens. The pictures are the demo
// pictures generated into the build's samples folder, so the caches decode real files.
#pragma once

#include "LoopbackHttpServer.h"
#include "UiCleanup.h"

#include "components/ImageArea.h"
#include "shell/Transition.h"
#include "shell/View.h"
#include "shell/ViewNavigator.h"
#include "utils/AppPaths.h"
#include "utils/Toast.h"
#include "valueObjects/CustomContext.h"
#include "valueObjects/CustomDataForView.h"
#include "valueObjects/Examen.h"
#include "valueObjects/ImageResu.h"
#include "valueObjects/SerieImage.h"
#include "valueObjects/Utils.h"
#include "views/ReportView.h"
#include "views/SerieContainerView.h"
#include "views/StudyBoardView.h"
#include "wiring/AppWiring.h"

#include <QLabel>
#include <QtTest>

namespace fixtures {

using namespace mirelo;
using namespace Qt::StringLiterals;
using ::testing::LoopbackHttpServer;
using ::testing::waitToastGone;

inline void registerExamScreens() {
    AppWiring::registerScreens();
    Transition::setInstant(true);
    Toast::setClockScale(0.01);
}

// Series k holds `images` pictures of demo series k mod 5 (at most 24 exist per series).
inline ExamenPtr makeExam(int seriesCount, int images = 3, const std::optional<QString> &report = u"Report"_s,
                          bool firstBookmarked = false) {
    auto exam = Examen::create();
    exam->set_m_sNumeroExamen(u"1989021"_s);
    exam->set_m_sContenuCompteRendu(report);
    RecordSequence series;
    for (int k = 0; k < seriesCount; ++k) {
        auto serie = SerieImage::create();
        serie->set_m_sDescription(u"Series %1"_s.arg(k + 1));
        serie->set_m_bBookmarked(k == 0 && firstBookmarked);
        RecordSequence list;
        for (int n = 1; n <= images; ++n)
            list.append(ImageResu::newImageResu(false, Utils::demoImagePath(k % 5, (n - 1) % 24 + 1)));
        serie->set_m_ListeImages(list);
        series.append(serie);
    }
    exam->set_m_ListeSeries(series);
    return exam;
}

inline QVariant boardPayload(const ExamenPtr &exam, int index = 0, const QString &root = u"samples"_s) {
    return QVariant::fromValue<RecordPtr>(
        CustomDataForView::create(exam, CustomContext::create(index, true, root)));
}

// A tab stack whose first screen stands for the sign-in screen that opened the exam.
struct Stack {
    Stack() {
        first = new View;
        first->setObjectName(u"VIEW_Opener"_s);
        nav = new ViewNavigator(first);
        nav->resize(480, 760);
        nav->setActive(true);
    }
    ~Stack() { delete nav; }
    View *top() const { return nav->activeView(); }
    template<typename T> T *topAs() const { return qobject_cast<T *>(nav->activeView()); }
    StudyBoardView *openBoard(const ExamenPtr &exam, int index = 0, const QString &root = u"samples"_s) {
        return qobject_cast<StudyBoardView *>(
            nav->pushView(u"VIEW_StudyBoard"_s, boardPayload(exam, index, root)));
    }
    View *first;
    ViewNavigator *nav;
};

// Waits until no toast is shown, so the next test's toast is not dropped.
// Starts a server of the demo pictures by path that holds every answer until the test releases it.
inline bool holdSamples(LoopbackHttpServer &server) {
    server.serveFolder(AppPaths::samplesDir());
    server.setHolding(true);
    return server.start();
}

// The text of the topmost toast over a screen, or a null text.
inline QString toastText(QWidget *view) {
    const auto toasts = view->findChildren<Toast *>();
    for (auto it = toasts.crbegin(); it != toasts.crend(); ++it)
        if (!(*it)->isHiding())
            return (*it)->label() ? (*it)->label()->text() : QString();
    return QString();
}

} // namespace fixtures
