#pragma once

#include <harness_singleton.h>

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

// Lets the QML tests fill the event log; events are a millisecond apart so none replaces another.
class LogFixture : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void add(int count, const QString& prefix = QStringLiteral("event "));
    Q_INVOKABLE void clear();
    Q_INVOKABLE int count() const;

    void useSteppedClock();

private:
    int m_next = 0;
    qint64 m_clock = 1'700'000'000'000'000;
};

// QML's "LogFixture": the harness's fixture.
struct LogFixtureSingleton {
    Q_GADGET
    QML_FOREIGN(LogFixture)
    QML_NAMED_ELEMENT(LogFixture)
    QML_SINGLETON
public:
    static LogFixture* create(QQmlEngine*, QJSEngine*) { return HarnessSingleton<LogFixture>::get(); }
};
