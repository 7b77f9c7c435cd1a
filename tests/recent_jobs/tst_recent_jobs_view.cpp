// The recent jobs dialog driven through QML (qml/tst_*.qml) against the real executor and journal, with a
// connector double in place of the printers.
#include "recent_jobs_fixture.h"

#include <styles/app_fonts.h>
#include <widgets/qml_module.h>

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT

    RecentJobsFixture m_fixture;

public Q_SLOTS:
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        AppFonts::registerAll();
        m_fixture.reset();
        HarnessSingleton<RecentJobsFixture>::provide(&m_fixture);
    }

    void qmlEngineAvailable(QQmlEngine* engine) { QmlModule::prepare(*engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(recent_jobs_view, Setup)

#include "tst_recent_jobs_view.moc"
