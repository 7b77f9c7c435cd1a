// The shared controls and dialogs, driven through QML (qml/tst_*.qml).
#include <core/i18n.h>
#include <main/qml_module.h>
#include <services/log_service.h>
#include <styles/app_fonts.h>

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQuickTest>

// Lets the QML tests fill the event log; events are a millisecond apart so none replaces another.
class LogFixture : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void add(int count, const QString& prefix = QStringLiteral("event ")) {
        for (int i = 0; i < count; ++i)
            LogService::instance().registerEvent(prefix + QString::number(m_next++));
    }
    Q_INVOKABLE void clear() {
        LogService::instance().clear();
        m_next = 0;
    }
    Q_INVOKABLE int count() const { return static_cast<int>(LogService::instance().events().size()); }

    void useSteppedClock() {
        LogService::instance().setClock([this] { return m_clock += 1000; });
    }

private:
    int m_next = 0;
    qint64 m_clock = 1'700'000'000'000'000;
};

class Setup : public QObject {
    Q_OBJECT

    QTemporaryDir m_translations;
    LogFixture m_log;

public Q_SLOTS:
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        AppFonts::registerAll();
        m_log.useSteppedClock();

        QFile file(m_translations.filePath(QStringLiteral("en.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"cancel": "Cancel", "accept": "Accept", "event_log": "Event log"})");
        file.close();
        I18n::setAssetRoot(m_translations.path());
        I18nDelegate().load(QLocale(QLocale::English));
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        QmlModule::prepare(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("LogFixture"), &m_log);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(ui_controls, Setup)

#include "tst_ui_controls.moc"
