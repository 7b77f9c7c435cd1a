#pragma once

#include <QObject>
#include <QStringList>

// The start-up log: printed on standard output and shown by the boot screen until the application root
// replaces it.
class BootLog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList lines READ lines NOTIFY linesChanged)
public:
    static BootLog& bootLogsNotifier();

    const QStringList& lines() const { return m_lines; }
    void add(const QString& line);

Q_SIGNALS:
    void linesChanged();

private:
    BootLog();
    QStringList m_lines;
};

void addBootLog(const QString& line);
