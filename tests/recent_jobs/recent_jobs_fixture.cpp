/*
 * Gives tests a temporary journal and a printing environment with one orders printer, and lets
 * them send jobs, look at the results and block the journal's database. The reset method must run
 * first, because the other operations use the objects it creates.
 */
#include "recent_jobs_fixture.h"

#include <core/service_locator.h>
#include <models/network_printer.h>

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace std::chrono_literals;

// Order matters: the lock is released while the old journal still exists, and the environment goes
// before the journal its executor records to.
void RecentJobsFixture::reset() {
    unlockJournal();
    m_env.reset();
    m_journal.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    m_journal = std::make_unique<JobJournal>(m_dir->path());
    m_journal->open();
    m_env = std::make_unique<PrintingTestEnvironment>(true, nullptr, m_journal.get());
    m_env->executor().setRetryDelayForTesting(1ms);
    m_env->add(std::make_shared<NetworkPrinter>(QStringLiteral("10.0.0.7"), std::nullopt,
                                                QStringLiteral("aa:07"), QStringLiteral("Cocina")),
               PrinterRole::orders);
    ServiceLocator::instance().registerSingleton<JobJournal>(*m_journal);
}

void RecentJobsFixture::order(const QString& bytes, const QString& clientRef, bool refused) {
    if (refused)
        m_env->connector().refusing.insert(QStringLiteral("10.0.0.7"));
    // The refusal is lifted only after the job has finished, so it covers this job and not the
    // next.
    finish(m_env->executor().execute(
        PrintingJobType::order,
        QJsonArray{bytes, QStringLiteral("aa:07"), QJsonValue::Null, false, clientRef, QJsonValue::Null}));
    m_env->connector().refusing.clear();
    m_journal->flush();
}

int RecentJobsFixture::sentCount() const {
    return int(m_env->connector().sent.size());
}

QVariantList RecentJobsFixture::sent(int index) const {
    QVariantList bytes;
    for (const int byte : m_env->connector().sent.value(index))
        bytes.append(byte);
    return bytes;
}

QString RecentJobsFixture::newestType() {
    // With an empty journal, value(0) yields a default entry instead of failing.
    return m_journal->recentJobs(1).value(0).type;
}

QString RecentJobsFixture::newestOutcome() {
    return m_journal->recentJobs(1).value(0).outcome;
}

namespace {
const QString holderConnection = QStringLiteral("fixture-lock");
}

void RecentJobsFixture::lockJournal() {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holderConnection);
    db.setDatabaseName(m_journal->filePath());
    m_locked = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
}

void RecentJobsFixture::unlockJournal() {
    if (!QSqlDatabase::contains(holderConnection))
        return;
    {
        // The handle and query must be gone before removeDatabase, which otherwise warns that the
        // connection is still in use; hence the inner block.
        QSqlDatabase db = QSqlDatabase::database(holderConnection, false);
        QSqlQuery(QStringLiteral("ROLLBACK"), db);
        db.close();
    }
    QSqlDatabase::removeDatabase(holderConnection);
    if (m_locked && m_journal)
        m_journal->flush();
    m_locked = false;
}
