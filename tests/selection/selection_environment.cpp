/*
 * Supplies a controllable version query and an application graph with an idle scanner and a client
 * link double. A query waits until answer or fail emits the signal, and the two counters show
 * whether any is still waiting.
 */
#include "selection_environment.h"

#include <core/app_error.h>
#include <core/i18n.h>
#include <core/service_locator.h>
#include <core/translations.h>
#include <platform/platform.h>

#include <QCoroSignal>
#include <QSettings>
#include <QTest>

QCoro::Task<QString> FakePackageInfo::version() {
    ++asked;
    // Once a result is set there is no wait, since the signal has already passed.
    if (!m_version && !m_failed)
        co_await qCoro(this, &FakePackageInfo::answered);
    ++delivered;
    if (m_failed)
        throw AppError(QStringLiteral("no bundle"));
    co_return *m_version;
}

void FakePackageInfo::answer(const QString& version) {
    m_version = version;
    Q_EMIT answered();
}

void FakePackageInfo::fail() {
    m_failed = true;
    Q_EMIT answered();
}

void FakePackageInfo::releaseWaiting() {
    if (delivered == asked)
        return;
    answer(QString());
    // A signal awaited by a coroutine reaches it on a later turn of the event loop, and only while this
    // object still exists.
    if (!QTest::qWaitFor([this] { return delivered == asked; }, 5000))
        qWarning("A version query was still waiting five seconds after its answer");
}

SelectionEnvironment::SelectionEnvironment() {
    I18n::setAssetRoot(QStringLiteral(SELECTION_I18N_DIR));

    // Redirects user settings to the temporary directory before the graph is built, so that
    // nothing created with it uses the real ones.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    m_platform.registerPackageInfo(&m_packageInfo);
    m_graph = std::make_unique<TestHub>(Hub::Options{
        .store = m_store,
        .clientLink = clientLinkDouble(m_webSocket),
        .scanner = std::make_shared<IdleNetworkScanner>(),
    });
    m_graph->translations().load(QLocale(QLocale::English));
    ServiceLocator::instance().registerSingleton<Platform>(m_platform);
}

// Waiting queries finish first, while the graph they may resume into still exists.
SelectionEnvironment::~SelectionEnvironment() {
    m_packageInfo.releaseWaiting();
    m_graph.reset();
}

bool waitUntil(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 10'000);
}
