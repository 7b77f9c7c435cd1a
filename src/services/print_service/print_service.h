#pragma once

#include "printer_status_monitor.h"
#include "printers_controller.h"
#include "printing_executor.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

class CapabilityProfile;
class EscPosGenerator;
class LocalConnectionService;
class LocalPrinter;
class Translations;

// The printing side's entry point: owns the job executor and the status monitor, holds the capability
// profile that every ESC/POS generator needs, and performs the printing side's start.
// isInitializedChanged() tells when the start has finished.
class PrintService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY isInitializedChanged)
public:
    // Prints on the printers of `printers` through `connection`, which also runs discovery, logging in
    // `translations`; every job is told to `recorder`, where there is one.
    PrintService(PrintersController& printers, LocalConnectionService& connection,
                 const Translations& translations, JobRecorder* recorder = nullptr,
                 QObject* parent = nullptr);
    ~PrintService() override;

    PrintersController& printersController;
    // Before the executor, which asks it after each job.
    PrinterStatusMonitor printerStatus;
    PrintingExecutor printingExecutor;

    bool isInitialized() const { return m_isInitialized; }

    // None until initService has loaded it.
    const CapabilityProfile* profile() const { return m_profile.get(); }

    // Loads the "default" capability profile (once: a second call fails), restores the stored printers,
    // starts a discovery run without waiting for it and emits isInitializedChanged(). A failure is reported
    // and passed on; the service then stays uninitialised.
    QCoro::Task<void> initService();
    // A new generator for the printer's paper width (code 1 is 58 mm, anything else 80 mm) that selects the
    // "ISO_8859-15" code table on every text line. Throws before initService has loaded the profile.
    EscPosGenerator createGenerator(const LocalPrinter& printer) const;

Q_SIGNALS:
    void isInitializedChanged();

private:
    LocalConnectionService& m_connection;
    const Translations& m_translations;
    std::unique_ptr<CapabilityProfile> m_profile;
    bool m_isInitialized = false;
};
