#pragma once

#include <harness_singleton.h>
#include <printing_test_environment.h>

#include <services/job_journal/job_journal.h>

#include <QObject>
#include <QTemporaryDir>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <memory>

// What the QML tests control from outside the dialog: jobs through the executor and what the printer got.
class RecentJobsFixture : public QObject {
    Q_OBJECT
public:
    // A fresh journal and printing side; every dialog of the previous test must be gone.
    Q_INVOKABLE void reset();
    // An order job of "27,64,…" bytes; with `refused` the printer never answers and the job fails.
    Q_INVOKABLE void order(const QString& bytes, const QString& clientRef, bool refused);
    Q_INVOKABLE int sentCount() const;
    Q_INVOKABLE QVariantList sent(int index) const;
    Q_INVOKABLE QString newestType();
    Q_INVOKABLE QString newestOutcome();
    // Another connection holds the journal file's exclusive lock until unlockJournal, which also writes
    // what waited.
    Q_INVOKABLE void lockJournal();
    Q_INVOKABLE void unlockJournal();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Before the environment, whose executor records to it until it goes.
    std::unique_ptr<JobJournal> m_journal;
    std::unique_ptr<PrintingTestEnvironment> m_env;
    bool m_locked = false;
};

// QML's "RecentJobsFixture": the harness's fixture.
struct RecentJobsFixtureSingleton {
    Q_GADGET
    QML_FOREIGN(RecentJobsFixture)
    QML_NAMED_ELEMENT(RecentJobsFixture)
    QML_SINGLETON
public:
    static RecentJobsFixture* create(QQmlEngine*, QJSEngine*) {
        return HarnessSingleton<RecentJobsFixture>::get();
    }
};
