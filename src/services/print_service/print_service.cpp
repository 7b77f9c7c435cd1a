/*
 * Wires the job executor and the status monitor to each other and runs the start that makes
 * printing possible. The start loads the capability profile, restores the stored printers, then
 * launches discovery and the periodic checks. createGenerator, which the executor receives as a
 * callback, throws until the profile is there.
 */
#include "print_service.h"

#include <capability_profile.h>
#include <core/app_error.h>
#include <core/detached_task.h>
#include <core/translations.h>
#include <escpos_generator.h>
#include <models/local_printer.h>
#include <models/paper_code.h>
#include <services/local_connection_service/local_connection_service.h>
#include <services/log_service.h>
#include <stack_trace.h>

// Both callbacks capture `this` and reach members that are built later: the monitor's uses
// printingExecutor, the generator's uses m_profile. Neither may therefore run while the members
// are still being constructed.
PrintService::PrintService(PrintersController& printers, LocalConnectionService& connection,
                           const Translations& translations, JobRecorder* recorder, QObject* parent)
    : QObject(parent), printersController(printers),
      printerStatus(
          printers, translations,
          [this](std::shared_ptr<LocalPrinter> printer) { return printingExecutor.checkStatus(printer); }),
      printingExecutor(
          printers, connection, translations,
          [this](const LocalPrinter& printer) { return createGenerator(printer); }, recorder, &printerStatus),
      m_connection(connection), m_translations(translations) {}

// Defined here because unique_ptr needs the complete CapabilityProfile to delete it, and the
// header only declares that class.
PrintService::~PrintService() = default;

QCoro::Task<void> PrintService::initService() {
    try {
        if (m_profile)
            throw AppError(QStringLiteral("The printer capability profile is already loaded"));
        const QString profileName = QStringLiteral("default");
        CapabilityProfile profile = co_await CapabilityProfile::load(profileName);
        // Tested again because another call may have stored its profile while this one was
        // suspended in the load.
        if (m_profile)
            throw AppError(QStringLiteral("The printer capability profile is already loaded"));
        m_profile = std::make_unique<CapabilityProfile>(std::move(profile));
        LogService::log(m_translations.get(QStringLiteral("log_init_print_service")));
        printersController.recoverSavedPrinters();
        startDetached(m_connection.discover());
        printerStatus.startChecks();
    } catch (const std::exception& e) {
        LogService::error(QStringLiteral("Error at PrintService.initService"), e, StackTrace::current());
        throw;
    }
    // Set before the signal, so that slots reading isInitialized() see true.
    m_isInitialized = true;
    Q_EMIT isInitializedChanged();
}

EscPosGenerator PrintService::createGenerator(const LocalPrinter& printer) const {
    if (!m_profile)
        throw AppError(QStringLiteral("The print service is not initialised: no printer capability profile"));
    EscPosGenerator generator(PaperCode::paperSize(printer.paperSize), *m_profile);
    generator.setGlobalCodeTable(QStringLiteral("ISO_8859-15"));
    return generator;
}
