#include "printer_status_monitor.h"

#include "printers_controller.h"

#include <core/detached_task.h>
#include <core/translations.h>
#include <models/local_printer.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/local_connection_service/printer_by_address.h>
#include <services/log_service.h>

PrinterStatusMonitor::PrinterStatusMonitor(const PrintersController& printers,
                                           const Translations& translations, Check check, QObject* parent)
    : QObject(parent), m_printers(printers), m_translations(translations), m_check(std::move(check)) {
    m_checkTimer.setInterval(checkInterval);
    QObject::connect(&m_checkTimer, &QTimer::timeout, this, [this] { startDetached(checkAll()); });
}

bool PrinterStatusMonitor::shouldAsk(const LocalPrinter& printer) const {
    if (printer.typePrinter == PrinterType::bluetooth || printer.isMock)
        return false;
    const auto silent = m_silentSince.constFind(&printer);
    return silent == m_silentSince.constEnd() || m_clock() - *silent >= silenceBackOff;
}

QCoro::Task<void> PrinterStatusMonitor::ask(std::shared_ptr<LocalPrinter> printer,
                                            LocalConnectionService& connection) {
    const bool usb = printer->typePrinter == PrinterType::usb;
    // A USB printer that left the requests unanswered is judged by its port alone for a while.
    const auto portOnly = m_portOnlySince.constFind(printer.get());
    if (usb && portOnly != m_portOnlySince.constEnd() && m_clock() - *portOnly < silenceBackOff) {
        _takePortStatus(printer, connection);
        co_return;
    }
    m_portOnlySince.remove(printer.get());

    QCoro::Task<QByteArray> first = connection.queryStatus(
        printer, PrinterStatusReader::firstRequests(), PrinterStatusReader::firstAnswerLength, answerWait);
    QByteArray answers = co_await std::move(first);
    PrinterStatusReader::Reading reading = PrinterStatusReader::read(answers);
    if (reading.needsErrorCause) {
        QCoro::Task<QByteArray> second =
            connection.queryStatus(printer, PrinterStatusReader::errorCauseRequest(), 1, answerWait);
        const QByteArray cause = co_await std::move(second);
        const PrinterStatusReader::Reading withCause = PrinterStatusReader::read(answers + cause);
        // The error stands even when its cause does not come or is no answer.
        if (!withCause.status)
            _take(*printer, withCause);
        reading.needsErrorCause = false;
    }
    if (usb && reading.problem == PrinterStatusReader::Problem::noAnswer) {
        m_portOnlySince.insert(printer.get(), m_clock());
        _takePortStatus(printer, connection);
        co_return;
    }
    _take(*printer, reading);
}

void PrinterStatusMonitor::_takePortStatus(const std::shared_ptr<LocalPrinter>& printer,
                                           LocalConnectionService& connection) {
    const std::optional<UsbPortStatus> port = connection.portStatus(printer);
    PrinterStatusReader::Reading reading;
    if (port)
        reading.status = PrinterStatusReader::fromPort(*port);
    else
        reading.problem = PrinterStatusReader::Problem::noAnswer; // answers neither way: left alone
    _take(*printer, reading);
}

QCoro::Task<void> PrinterStatusMonitor::checkAll() {
    if (m_checking)
        co_return;
    m_checking = true;
    const LocalPrinterList printers = m_printers.printers();
    for (const std::shared_ptr<LocalPrinter>& printer : printers) {
        // A printer added by address is checked also while offline, and while silent: the check's
        // connection is what tells whether it is online.
        const bool byAddress = PrinterByAddress::onlineFromConnecting(*printer);
        if (printer->role == PrinterRole::na ||
            (!byAddress && (!printer->isConnected || !shouldAsk(*printer))))
            continue;
        try {
            QCoro::Task<void> check = m_check(printer);
            co_await std::move(check);
        } catch (...) {
            // A check never stops the others; the link reports its own failures.
        }
    }
    m_checking = false;
}

void PrinterStatusMonitor::startChecks() {
    m_checkTimer.start();
}

void PrinterStatusMonitor::stopChecks() {
    m_checkTimer.stop();
}

void PrinterStatusMonitor::_take(LocalPrinter& printer, const PrinterStatusReader::Reading& reading) {
    if (reading.status) {
        m_silentSince.remove(&printer);
        _setStatus(printer, *reading.status);
        return;
    }
    // Whatever went wrong, the printer is left alone for a while: it costs the queue a wait each time.
    m_silentSince.insert(&printer, m_clock());
    if (reading.problem == PrinterStatusReader::Problem::noAnswer) {
        _setStatus(printer, PrinterStatus::notAnswering);
        return;
    }
    QSet<int>& logged = m_loggedProblems[&printer];
    if (logged.contains(int(reading.problem)))
        return;
    logged.insert(int(reading.problem));
    LogService::log(QStringLiteral("Ignored a status answer from ") + printer.displayName() +
                    QStringLiteral(": ") + PrinterStatusReader::problemName(reading.problem));
}

void PrinterStatusMonitor::_setStatus(LocalPrinter& printer, PrinterStatus status) {
    const PrinterStatus previous = printer.status;
    if (previous == status)
        return;
    printer.status = status;
    // "Ready again" only after a problem: a first answer or a printer that speaks again is no news.
    const bool told = status != PrinterStatus::ready || previous == PrinterStatus::paperLow ||
                      PrinterStatusExtension::needsAttention(previous);
    const QString line =
        told ? PrinterStatusExtension::changeLine(status, printer.displayName(), *m_translations.table())
             : QString();
    if (!line.isEmpty())
        LogService::log(line);
    Q_EMIT statusChanged(printer.deviceID());
    if (PrinterStatusExtension::needsAttention(status))
        Q_EMIT attentionNeeded(line);
}
