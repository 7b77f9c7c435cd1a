/*
 * Keeps one record per device name with two marks that are never taken back: the port status once
 * differed from the first one read, and the printer once answered. The note methods create the
 * record; the questions only look it up, so asking about an unknown printer adds nothing.
 */
#include "usb_status_knowledge.h"

UsbStatusKnowledge::UsbStatusKnowledge(Clock clock) : m_clock(std::move(clock)) {}

bool UsbStatusKnowledge::notePortStatus(const QString& deviceName, const UsbPortStatus& status) {
    Printer& printer = m_printers[deviceName];
    if (!printer.firstPortStatus)
        printer.firstPortStatus = status;
    else if (*printer.firstPortStatus != status)
        printer.portStatusChanged = true;
    // The first reading stays the yardstick: readings A, A, B, A give false, false, true, true.
    return printer.portStatusChanged;
}

bool UsbStatusKnowledge::portStatusChanged(const QString& deviceName) const {
    const auto printer = m_printers.constFind(deviceName);
    return printer != m_printers.constEnd() && printer->portStatusChanged;
}

void UsbStatusKnowledge::noteAnswered(const QString& deviceName) {
    Printer& printer = m_printers[deviceName];
    printer.answered = true;
    printer.silentSince.reset();
}

void UsbStatusKnowledge::noteUnanswered(const QString& deviceName) {
    Printer& printer = m_printers[deviceName];
    if (!printer.answered)
        printer.silentSince = m_clock();
}

bool UsbStatusKnowledge::shouldAsk(const QString& deviceName) const {
    const auto printer = m_printers.constFind(deviceName);
    if (printer == m_printers.constEnd() || printer->answered || !printer->silentSince)
        return true;
    // Each further silence restarts the ten minutes.
    return m_clock() - *printer->silentSince >= silenceBackOff;
}
