// The printer selection screen driven through QML (qml/tst_*.qml) against the real services.
#include "selection_environment.h"

#include <fake_clock.h>
#include <main/qml_module.h>
#include <services/log_service.h>
#include <styles/app_fonts.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

// What the QML tests control from outside the screen: the services' state and the host's answers.
class SelectionFixture : public QObject {
    Q_OBJECT
public:
    // Fresh services for every test, so developer mode and the version start unknown again. Every model
    // of the previous test must be gone.
    Q_INVOKABLE void reset() {
        m_env.reset();
        m_env = std::make_unique<SelectionEnvironment>();
    }
    Q_INVOKABLE void setClientConnected(bool connected) { m_env->webSocket().setConnected(connected); }
    Q_INVOKABLE void answerVersion(const QString& version) { m_env->packageInfo().answer(version); }
    Q_INVOKABLE void recordEvent(const QString& text) { LogService::instance().registerEvent(text); }
    // "print" or "connection": that service tells its listeners, as on a change of its own.
    Q_INVOKABLE void notify(const QString& service) {
        if (service == QLatin1String("print"))
            m_env->printService().notifyListeners();
        else
            m_env->connection().notifyListeners();
    }
    Q_INVOKABLE bool isDevMode() const { return m_env->printService().printersController.isDevMode(); }

private:
    std::unique_ptr<SelectionEnvironment> m_env;
};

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
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        QmlModule::prepare(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("SelectionFixture"), &m_fixture);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(selection_view, Setup)

#include "tst_selection_view.moc"
