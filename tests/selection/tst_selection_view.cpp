// The printer selection screen driven through QML (qml/tst_*.qml) against the real services.
#include "selection_fixture.h"

#include <fake_clock.h>
#include <services/log_service.h>
#include <styles/app_fonts.h>
#include <widgets/qml_module.h>

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT

    SelectionFixture m_fixture;

public Q_SLOTS:
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        AppFonts::registerAll();
        // Events a test records are stamped apart from every earlier one, so none takes another's place.
        LogService::instance().setClock([] { return FakeClock::instance().stampUs(); });
        m_fixture.reset();
        HarnessSingleton<SelectionFixture>::provide(&m_fixture);
    }

    void qmlEngineAvailable(QQmlEngine* engine) { QmlModule::prepare(*engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(selection_view, Setup)

#include "tst_selection_view.moc"
