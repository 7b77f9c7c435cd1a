#pragma once

#include <services/local_connection_service/printer_status_reader.h>

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class LocalConnectionService;
class LocalPrinter;
class PrintersController;
class Translations;

// Keeps each network and USB printer's status: asks on the printing link after a job's bytes and, every 30
// seconds, through a check that the print queue runs between jobs. A USB printer that leaves the requests
// unanswered is judged by its port status for ten minutes; a printer that answers neither way is left alone
// for ten minutes, so a printer without status costs the queue nothing. Every change of status is written
// to the event log; paper out, cover open and error are also announced for the tray.
class PrinterStatusMonitor : public QObject {
    Q_OBJECT
public:
    // How long the printer has to answer; answering printers take a few milliseconds.
    static constexpr std::chrono::milliseconds answerWait{300};
    static constexpr std::chrono::minutes silenceBackOff{10};
    static constexpr std::chrono::milliseconds checkInterval{30'000};

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Runs one printer's check in its turn on the print queue.
    using Check = std::function<QCoro::Task<void>(std::shared_ptr<LocalPrinter>)>;

    // Watches the printers of `printers`, logging in `translations`.
    PrinterStatusMonitor(const PrintersController& printers, const Translations& translations, Check check,
                         QObject* parent = nullptr);

    // Network and USB printers that are not mock and have not gone silent within the back-off.
    bool shouldAsk(const LocalPrinter& printer) const;
    // Asks on the link held to the printer and takes the answer in. Never fails.
    QCoro::Task<void> ask(std::shared_ptr<LocalPrinter> printer, LocalConnectionService& connection);
    // Asks every configured, online printer that shouldAsk, one after another; a check still running
    // makes this do nothing.
    QCoro::Task<void> checkAll();

    // Starts the checks every checkInterval.
    void startChecks();
    void stopChecks();
    const QTimer& checkTimer() const { return m_checkTimer; }

    // Tests: a clock of their own for the back-off.
    void setClockForTesting(Clock clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void statusChanged(const QString& deviceID);
    // A printer needs someone to see to it; `message` is the log line.
    void attentionNeeded(const QString& message);

private:
    void _take(LocalPrinter& printer, const PrinterStatusReader::Reading& reading);
    void _takePortStatus(const std::shared_ptr<LocalPrinter>& printer, LocalConnectionService& connection);
    void _setStatus(LocalPrinter& printer, PrinterStatus status);

    const PrintersController& m_printers;
    const Translations& m_translations;
    Check m_check;
    Clock m_clock = [] { return std::chrono::steady_clock::now(); };
    QTimer m_checkTimer;
    bool m_checking = false;
    // When each printer last failed to answer (printers live for the whole run).
    QHash<const LocalPrinter*, std::chrono::steady_clock::time_point> m_silentSince;
    // When each USB printer last left the requests unanswered while its port told its status.
    QHash<const LocalPrinter*, std::chrono::steady_clock::time_point> m_portOnlySince;
    // The bad answers already logged per printer: one line per printer and kind.
    QHash<const LocalPrinter*, QSet<int>> m_loggedProblems;
};
