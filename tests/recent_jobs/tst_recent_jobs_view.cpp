// The recent jobs dialog driven through QML (qml/tst_*.qml) against the real executor and journal, with a
// connector double in place of the printers.
#include <printing_test_environment.h>

#include <core/service_locator.h>
#include <main/qml_module.h>
#include <models/network_printer.h>
#include <services/job_journal/job_journal.h>
#include <styles/app_fonts.h>

#include <QJsonArray>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQuickTest>

using namespace std::chrono_literals;

// What the QML tests control from outside the dialog: jobs through the executor and what the printer got.
class RecentJobsFixture : public QObject {
    Q_OBJECT
public:
    // A fresh journal and printing side; every dialog of the previous test must be gone.
    Q_INVOKABLE void reset() {
        m_journal.reset();
        m_env.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        m_env = std::make_unique<PrintingTestEnvironment>();
        m_env->executor().setRetryDelayForTesting(1ms);
        m_env->add(std::make_shared<NetworkPrinter>(QStringLiteral("10.0.0.7"), std::nullopt,
                                                    QStringLiteral("aa:07"), QStringLiteral("Cocina")),
                   PrinterRole::orders);
        m_journal = std::make_unique<JobJournal>(m_dir->path());
        m_journal->open();
        ServiceLocator::instance().registerSingleton<JobJournal>(*m_journal);
        m_env->executor().setRecorder(m_journal.get());
    }
    // An order job of "27,64,…" bytes; with `refused` the printer never answers and the job fails.
    Q_INVOKABLE void order(const QString& bytes, const QString& clientRef, bool refused) {
        if (refused)
            m_env->connector().refusing.insert(QStringLiteral("10.0.0.7"));
        finish(m_env->executor().execute(PrintingJobType::order,
                                         QJsonArray{bytes, QStringLiteral("aa:07"), QJsonValue::Null, false,
                                                    clientRef, QJsonValue::Null}));
        m_env->connector().refusing.clear();
        m_journal->flush();
    }
    Q_INVOKABLE int sentCount() const { return int(m_env->connector().sent.size()); }
    Q_INVOKABLE QVariantList sent(int index) const {
        QVariantList bytes;
        for (const int byte : m_env->connector().sent.value(index))
            bytes.append(byte);
        return bytes;
    }
    Q_INVOKABLE QString newestType() { return m_journal->recentJobs(1).value(0).type; }
    Q_INVOKABLE QString newestOutcome() { return m_journal->recentJobs(1).value(0).outcome; }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PrintingTestEnvironment> m_env;
    std::unique_ptr<JobJournal> m_journal;
};

class Setup : public QObject {
    Q_OBJECT

    RecentJobsFixture m_fixture;

public Q_SLOTS:
    void applicationAvailable() {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        AppFonts::registerAll();
        m_fixture.reset();
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        QmlModule::prepare(*engine);
        engine->rootContext()->setContextProperty(QStringLiteral("RecentJobsFixture"), &m_fixture);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(recent_jobs_view, Setup)

#include "tst_recent_jobs_view.moc"
