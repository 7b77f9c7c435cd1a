#pragma once

#include <fake_usb_printer_directory.h>
#include <services/memory_preferences_store.h>
#include <test_hub.h>

#include <models/local_printer.h>
#include <models/printing_job_data.h>
#include <platform/preferences_store.h>
#include <services/client_link/web_socket_service.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/local_connection_service/printer_connector.h>
#include <services/print_service/print_service.h>

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <memory>

// A connector double: records every call with its time on the tests' fake clock, refuses the hosts it is told
// to, and serves every printer kind so that the bytes of USB and Bluetooth jobs can be seen.
class FakePrinterConnector : public PrinterConnector {
public:
    struct Call {
        QString text; // "connect <target>", "send", "disconnect"
        std::chrono::microseconds at{0};
    };

    QCoro::Task<bool> connect(PrinterInput input, PrinterType type) override;
    QCoro::Task<bool> send(PrinterType type, QByteArray bytes) override;
    QCoro::Task<QByteArray> query(PrinterType type, QByteArray request, qsizetype answerLength,
                                  std::chrono::milliseconds wait) override;
    QCoro::Task<bool> disconnect(PrinterType type) override;

    QStringList callTexts() const;
    qsizetype count(const QString& text) const;

    QList<Call> calls;
    QList<PrinterInput> inputs;
    QList<QByteArray> sent;
    // Status requests in order, and what each request is answered with (nothing by default).
    QList<QByteArray> queries;
    QHash<QByteArray, QByteArray> answers;
    QSet<QString> refusing;
    std::chrono::milliseconds sendDelay{0};
    bool failDisconnect = false;
};

// Stands in for the client link: records what the hub would tell the client.
class RecordingWebSocketService : public WebSocketService {
public:
    struct Notice {
        QString printer;
        QByteArray bytes;
        bool manual = false;
        std::optional<PrintingJobMetadata> metadata;
    };

    RecordingWebSocketService(PrintersController& printers, PrintingExecutor& executor,
                              const Translations& translations)
        : WebSocketService(printers, executor, translations, QStringLiteral("1.0.0")) {}
    void sendPrintersToClient() override { ++printerListsSent; }
    void notifyFailedPrintingJob(const LocalPrinter& printer, const PrintingJob& job) override {
        notices.append(Notice{printer.displayName(), job.bytes, job.isManualJob, job.metadata});
    }

    int printerListsSent = 0;
    QList<Notice> notices;
};

// The printing side wired as in the hub, with a connector double, a recording client link and USB printers
// plugged in by hand: registry, preferences in memory, local connection service, an initialised print
// service, English texts. The executor waits on the tests' fake clock.
class PrintingTestEnvironment {
public:
    // With `initialise` false the print service is registered but its initService has not run. USB printers
    // come from `usbPrinters` when given, else from usbPrinters(). Jobs are told to `recorder` when given.
    // The network scanner is `scanner` when given, else an idle one.
    explicit PrintingTestEnvironment(bool initialise = true, UsbPrinterDirectory* usbPrinters = nullptr,
                                     JobRecorder* recorder = nullptr,
                                     std::shared_ptr<NetworkScannerInterface> scanner = nullptr);
    ~PrintingTestEnvironment();

    PreferencesStore& store() { return m_store; }
    PrintService& printService() { return m_hub->printing(); }
    PrintersController& controller() { return printService().printersController; }
    PrintingExecutor& executor() { return printService().printingExecutor; }
    LocalConnectionService& connection() { return m_hub->connection(); }
    FakePrinterConnector& connector() { return *m_connector; }
    RecordingWebSocketService& webSocket() { return *m_webSocket; }
    FakeUsbPrinterDirectory& usbPrinters() { return m_usbPrinters; }

    // Registers a printer with a role, as a restored or assigned one would be.
    void add(const std::shared_ptr<LocalPrinter>& printer, PrinterRole role);

private:
    MemoryPreferencesStore m_store;
    FakeUsbPrinterDirectory m_usbPrinters;
    RecordingWebSocketService* m_webSocket = nullptr;
    std::unique_ptr<TestHub> m_hub;
    FakePrinterConnector* m_connector = nullptr;
};

// Runs the event loop until the task has finished, at most `limit`; false when it has not.
bool finish(QCoro::Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(20));
// Runs the task to its end and gives its failure's text, none when it succeeded.
std::optional<QString> failureOf(QCoro::Task<void> task,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20));
// Makes the executor wait on the tests' fake clock instead of real time.
void useFakeClock(PrintingExecutor& executor);
