#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The start-up log: printed on standard output and shown by the boot screen until the application root
// replaces it.
class BootLog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)
public:
    static BootLog& bootLogsNotifier();
    // The QML singleton is the process-wide log.
    static BootLog* create(QQmlEngine*, QJSEngine*);

    const QStringList& lines() const { return m_lines; }
    void add(const QString& line);

Q_SIGNALS:
    void linesChanged();

private:
    BootLog();
    QStringList m_lines;
};

void addBootLog(const QString& line);
