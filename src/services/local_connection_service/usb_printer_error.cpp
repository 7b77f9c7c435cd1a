/*
 * Turns the details of a failed attempt into one sentence for the user. describe picks the wording
 * by kind and adds, where they apply, the reason, the advice on access and how far the job got.
 * The same function serves the exception's own message, built with the device name, and line(),
 * which passes the printer's name.
 */
#include "usb_printer_error.h"

namespace {

// ": at most 120 bytes reached the printer (of 4000), …", or nothing for a failure before writing. The
// driver takes bytes before the printer has them: taken is not printed.
QString progress(const UsbPrinterError::Details& details) {
    // Unset and zero differ: unset means writing had not begun and adds nothing, while zero means
    // it had begun and no byte was taken.
    if (!details.bytesWritten)
        return QString();
    if (*details.bytesWritten == 0)
        return QStringLiteral(": none of its %1 bytes reached the printer").arg(details.bytesTotal);
    // Once a byte may have been printed, a repeat could print part of the job twice, so the text
    // says that it is not sent again.
    return QStringLiteral(
               ": at most %1 bytes reached the printer (of %2), so the job is not sent again by itself")
        .arg(*details.bytesWritten)
        .arg(details.bytesTotal);
}

QString because(const QString& reason) {
    return reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QStringLiteral(")");
}

// What to do about a refused open, from what the system tells of the session's access.
QString permissionAdvice(const UsbPrinterAccess& access) {
    using Rule = UsbPrinterAccess::Rule;
    using Session = UsbPrinterAccess::Session;
    // Asked first, because the session makes no difference while the rule is missing.
    if (access.rule == Rule::missing)
        return QStringLiteral(
            "the package's udev rule is not installed; install the package (its rule is "
            "/usr/lib/udev/rules.d/70-tesmor-printers.rules; a build run by hand can copy "
            "packaging/70-tesmor-printers.rules to /etc/udev/rules.d) and plug the printer in again, or add "
            "the user to group lp and log in again");
    if (access.rule == Rule::installed && access.session == Session::elsewhere)
        return QStringLiteral(
            "the udev rule is installed, but it serves only the active session at this machine's own seat, "
            "and this session is not it (a remote desktop, or another user switched in); add the user to "
            "group lp (sudo adduser <user> lp) and log in again");
    if (access.rule == Rule::installed && access.session == Session::activeLocal)
        return QStringLiteral(
            "the udev rule is installed and this is the active session at the seat, but the rule has not "
            "reached this printer yet; plug the printer in again (or run sudo udevadm trigger), or add the "
            "user to group lp and log in again");
    // Reached when the state of the rule is not known, or when it is installed but the session is
    // neither of the two above; the advice then covers both ways to get access.
    return QStringLiteral("install the package's udev rule (it gives the user at the seat access; plug "
                          "the printer in again afterwards), or add the user to group lp and log in again");
}

} // namespace

// The base class is initialised before m_details, so describe reads the details before they are
// moved from.
UsbPrinterError::UsbPrinterError(Details details)
    : PrinterConnectorError(describe(details, QStringLiteral("USB printer ") + details.deviceName)),
      m_details(std::move(details)) {}

QString UsbPrinterError::describe(const Details& details, const QString& printerName) {
    const QString& path = details.devicePath;
    switch (details.kind) {
    case Kind::notPresent:
        // Without a path there is no node to name, so the device name stands in; with one, the
        // node was known and has since gone.
        if (path.isEmpty())
            return printerName + QStringLiteral(" is not plugged in (no device node for ") +
                   details.deviceName + QStringLiteral(")");
        return printerName + QStringLiteral(" is not plugged in (") + path + QStringLiteral(" is gone)");
    // This kind and busy come from a refused open, before any byte is written, so they add no
    // progress.
    case Kind::noPermission:
        return QStringLiteral("No permission to print on ") + printerName + QStringLiteral(" at ") + path +
               QStringLiteral(": ") + permissionAdvice(details.access);
    case Kind::busy:
        return printerName + QStringLiteral(" at ") + path +
               QStringLiteral(" is busy: another program has it open, such as a print spooler queue that "
                              "uses the same printer; remove that queue or stop the program");
    case Kind::gone:
        return printerName + QStringLiteral(" at ") + path +
               QStringLiteral(" was gone during the job (unplugged or switched off)") + progress(details);
    case Kind::stalled:
        // Divided as a double to keep fractions: 1500 ms reads "1.5 s" and 30000 ms reads "30 s".
        return printerName + QStringLiteral(" at ") + path + QStringLiteral(" took no bytes for ") +
               QString::number(double(details.stallBound.count()) / 1000.0) +
               QStringLiteral(" s (out of paper or cover open?)") + progress(details);
    case Kind::transferFailed:
        return printerName + QStringLiteral(" at ") + path + QStringLiteral(" reported a failed transfer") +
               because(details.reason) + progress(details);
    case Kind::paperOut:
        return printerName + QStringLiteral(" at ") + path + QStringLiteral(" reports paper out") +
               progress(details);
    case Kind::coverOpen:
        return printerName + QStringLiteral(" at ") + path + QStringLiteral(" reports its cover open") +
               progress(details);
    // Leaves the switch for the general sentence below, which also serves a value outside the
    // enum.
    case Kind::failed:
        break;
    }
    return printerName + QStringLiteral(" at ") + path + QStringLiteral(" failed") + because(details.reason) +
           progress(details);
}

// Maps only failures to open; kinds such as gone or stalled arise later, while the job is being
// written.
UsbPrinterError::Kind UsbPrinterError::openFailure(UsbPrinterPort::OpenFailure failure) {
    switch (failure) {
    case UsbPrinterPort::OpenFailure::noPermission:
        return Kind::noPermission;
    case UsbPrinterPort::OpenFailure::busy:
        return Kind::busy;
    case UsbPrinterPort::OpenFailure::notPresent:
        return Kind::notPresent;
    // A port that gave no channel and no cause still has to yield an error, so none ends as failed
    // too.
    case UsbPrinterPort::OpenFailure::none:
    case UsbPrinterPort::OpenFailure::other:
        break;
    }
    return Kind::failed;
}
