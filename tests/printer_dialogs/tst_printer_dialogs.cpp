// The configured printers lists and the two printer dialogs, driven through QML (qml/tst_*.qml) against
// the real print service, printers controller and local connection service.
#include "printer_dialogs_fixture.h"

#include <styles/app_fonts.h>
#include <widgets/qml_module.h>

#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT

    std::unique_ptr<PrintingTestEnvironment> m_environment;
    std::unique_ptr<SelectionModelStandIn> m_model;
    std::unique_ptr<PrinterDialogsFixture> m_fixture;

public Q_SLOTS:
    // Runs when the application exists but no QML engine does. The style has to be chosen before
    // any Controls are loaded, and both singletons provided before QML first asks for them. The
    // environment and the fixture share one scanner, so opening its gate ends the service's own
    // run.
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        AppFonts::registerAll();
        auto scanner = std::make_shared<GatedNetworkScanner>();
        m_environment = std::make_unique<PrintingTestEnvironment>(true, nullptr, nullptr, scanner);
        m_model = std::make_unique<SelectionModelStandIn>(*m_environment);
        m_fixture = std::make_unique<PrinterDialogsFixture>(*m_environment, *m_model, scanner);
        HarnessSingleton<SelectionModelStandIn>::provide(m_model.get());
        HarnessSingleton<PrinterDialogsFixture>::provide(m_fixture.get());
    }

    void qmlEngineAvailable(QQmlEngine* engine) { QmlModule::prepare(*engine); }

    // In reverse order of creation: the fixture refers to the model and the environment, and the
    // model to the environment.
    void cleanupTestCase() {
        m_fixture.reset();
        m_model.reset();
        m_environment.reset();
    }
};

QUICK_TEST_MAIN_WITH_SETUP(printer_dialogs, Setup)

#include "tst_printer_dialogs.moc"
