// The mirelo executable: a plain main window until the application shell takes over.
#include "utils/LocalizedStrings.h"
#include "valueObjects/AppSettings.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QNetworkAccessManager>

using namespace Qt::StringLiterals;

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Mirelo"_s);
    QApplication::setOrganizationName(u"Mirelo"_s);
    QApplication::setApplicationVersion(QStringLiteral(MIRELO_VERSION));
    mirelo::LocalizedStrings::setLanguageIndex(mirelo::AppSettings::iLanguageIndex());

    QMainWindow window;
    window.setObjectName(u"APP_Mirelo"_s);
    window.setWindowTitle(u"Mirelo"_s);
    auto *label = new QLabel(mirelo::LocalizedStrings::text("TITLE_SEARCH"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(480, 800);
    window.show();
    return app.exec();
}
