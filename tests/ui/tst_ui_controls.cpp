// The shared controls and dialogs, driven through QML (qml/tst_*.qml).
#include "log_fixture.h"

#include <core/i18n.h>
#include <core/service_locator.h>
#include <core/translations.h>
#include <styles/app_fonts.h>
#include <widgets/qml_module.h>

#include <QFile>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQuickTest>

// Prepares the process for the QML tests: the Quick Test runner calls the slots by name, first the
// one for the application and then the one for each engine.
class Setup : public QObject {
    Q_OBJECT

    QTemporaryDir m_translations;
    // The root's texts as the screens reach them, through the registry.
    Translations m_texts;
    // Lent to the QML singleton by address, so it lives as long as this object.
    LogFixture m_log;

public Q_SLOTS:
    void applicationAvailable() {
        // The style must be chosen before any QML that imports the controls is loaded.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        AppFonts::registerAll();
        m_log.useSteppedClock();
        HarnessSingleton<LogFixture>::provide(&m_log);

        QFile file(m_translations.filePath(QStringLiteral("en.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"cancel": "Cancel", "accept": "Accept", "event_log": "Event log"})");
        // Closed before the load below, so that the texts are on disk when they are read.
        file.close();
        I18n::setAssetRoot(m_translations.path());
        m_texts.load(QLocale(QLocale::English));
        ServiceLocator::instance().registerSingleton<Translations>(m_texts);
    }

    void qmlEngineAvailable(QQmlEngine* engine) { QmlModule::prepare(*engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(ui_controls, Setup)

#include "tst_ui_controls.moc"
