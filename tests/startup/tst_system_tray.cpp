/*
 * Tests the system tray service through a FakeTray that stores the settings, event handler and
 * menu it is given and records the requests made of it. The tests play the user's part by calling
 * the stored handler or a menu entry's onClicked() and then reading `calls`. Translations are
 * written to a temporary folder and registered once for the whole run, while the fake tray is
 * replaced before each test.
 */
#include <core/app_error.h>
#include <core/i18n.h>
#include <core/service_locator.h>
#include <core/translations.h>
#include <platform/tray_component.h>
#include <services/print_service/print_service.h>
#include <services/tesmor_system_tray.h>

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A tray component that records what the tray asks of it.
class FakeTray : public TrayComponent {
public:
    // Stays empty until initSystemTray() is called, which lets a test tell "never initialised"
    // from "initialised with default settings".
    std::optional<TrayItemSettings> settings;
    std::function<void(const QString&)> handler;
    QList<TrayMenuItem> menu;
    QStringList calls;
    QStringList notifications;

    // The fake's coroutines finish without suspending, so their effects are in place as soon as
    // the call returns.
    QCoro::Task<void> initSystemTray(const TrayItemSettings& s) override {
        settings = s;
        co_return;
    }
    void setEventHandler(std::function<void(const QString&)> h) override { handler = std::move(h); }
    QCoro::Task<void> setContextMenu(const QList<TrayMenuItem>& items) override {
        menu = items;
        co_return;
    }
    QCoro::Task<void> popUpContextMenu() override {
        calls.append(QStringLiteral("popUpContextMenu"));
        co_return;
    }
    void showNotification(const QString& title, const QString& message) override {
        notifications.append(title + QStringLiteral(": ") + message);
    }
    void showAppWindow() override { calls.append(QStringLiteral("showAppWindow")); }
    void closeAppWindow() override { calls.append(QStringLiteral("closeAppWindow")); }
};

// Runs `task` to its end; the text of its AppError, if any, is returned rather than thrown.
QCoro::Task<QString> failureOf(QCoro::Task<void> task) {
    // Only AppError is turned into text; other exceptions pass on to the caller. An empty result
    // means that the task ended without an AppError.
    try {
        co_await std::move(task);
    } catch (const AppError& error) {
        co_return error.text();
    }
    co_return QString();
}

class TestSystemTray : public QObject {
    Q_OBJECT

    QTemporaryDir m_translations;
    // The root's texts as the menu reaches them, through the registry.
    Translations m_texts;
    // Shared by address with the service objects the tests create, so init() resets it in place.
    // That also drops a handler left over from the previous test, whose service object is already
    // gone.
    FakeTray m_tray;
    QObject m_context;

private Q_SLOTS:
    void initTestCase() {
        QFile file(m_translations.filePath(QStringLiteral("es.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // "Salir" is written here and expected in the menu test, which shows that the label comes
        // from the loaded translation.
        file.write(R"({"exit": "Salir"})");
        file.close();
        // The asset root has to be set before load(), which looks for es.json there.
        I18n::setAssetRoot(m_translations.path());
        m_texts.load(QLocale(QLocale::Spanish));
        ServiceLocator::instance().registerSingleton<Translations>(m_texts);
    }

    void init() { m_tray = FakeTray(); }

    // Without a tray component, initialising fails with an AppError, whereas showNotification()
    // quietly does nothing.
    void withoutTrayComponentInitFails() {
        TesmorSystemTray withoutTray(nullptr);
        const QString failure = QCoro::waitFor(failureOf(withoutTray.initSystemTray()));
        QCOMPARE(failure, QStringLiteral("No tray component is registered"));
    }

    void notificationGoesThroughTheIcon() {
        TesmorSystemTray(&m_tray).showNotification(QStringLiteral("Cocina is out of paper"));
        QCOMPARE(m_tray.notifications,
                 QStringList{QStringLiteral("Tesmor Printers: Cocina is out of paper")});
        TesmorSystemTray(nullptr).showNotification(QStringLiteral("nobody hears this")); // no tray: nothing
    }

    void initShowsTheTemplateIcon() {
        TesmorSystemTray tray(&m_tray);
        QCoro::waitFor(tray.initSystemTray());
        // A failed QVERIFY leaves the test function, so the settings are not read below unless
        // they are there.
        QVERIFY(m_tray.settings.has_value());
        QCOMPARE(m_tray.settings->title, QStringLiteral("Tesmor Printers"));
        QVERIFY(m_tray.settings->isTemplate);
        QVERIFY(m_tray.settings->toolTip.isEmpty());
        QCOMPARE(m_tray.settings->iconPath, QStringLiteral(":/assets/images/mac_trayTemplate.png"));
        // The ":/" path points into the Qt resources built into the test program, so this fails if
        // the icon is missing from them.
        QVERIFY2(QFile::exists(m_tray.settings->iconPath), "the icon is not among the resources");
    }

    void events_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("left click opens the menu")
            << QStringLiteral("click") << QStringList{QStringLiteral("popUpContextMenu")};
        QTest::newRow("right click shows the window")
            << QStringLiteral("right-click") << QStringList{QStringLiteral("showAppWindow")};
        QTest::newRow("double click does nothing") << QStringLiteral("double-click") << QStringList{};
    }

    void events() {
        QFETCH(QString, event);
        QFETCH(QStringList, calls);
        TesmorSystemTray tray(&m_tray);
        QCoro::waitFor(tray.initSystemTray());
        // Calling an empty std::function throws, so the handler is checked first.
        QVERIFY(m_tray.handler);
        m_tray.handler(event);
        QCOMPARE(m_tray.calls, calls);
    }

    void menuHasOneTranslatedExitEntry() {
        TesmorSystemTray tray(&m_tray);
        // Works without a prior initSystemTray(), so the menu can be tested on its own.
        QCoro::waitFor(tray.initSystemTrayMenu(&m_context));
        QCOMPARE(m_tray.menu.size(), 1);
        QCOMPARE(m_tray.menu.first().label, QStringLiteral("Salir"));
        QVERIFY(m_tray.menu.first().enabled);
        // Acts as the user's click; the exit entry is expected to ask the tray component to close
        // the window before the call returns.
        m_tray.menu.first().onClicked();
        QCOMPARE(m_tray.calls, QStringList{QStringLiteral("closeAppWindow")});
    }
};

QTEST_GUILESS_MAIN(TestSystemTray)
#include "tst_system_tray.moc"
