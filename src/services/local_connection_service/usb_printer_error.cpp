#include "usb_printer_error.h"

#include <cerrno>
#include <cstring>

namespace {

QString systemText(int systemError) {
    return QString::fromLocal8Bit(std::strerror(systemError));
}

// "; 120 of 4000 bytes reached the printer", or nothing for a failure before writing.
QString progress(const UsbPrinterError::Details& details) {
    if (!details.bytesWritten)
        return QString();
    QString text = QStringLiteral(": %1 of %2 bytes reached the printer")
                       .arg(*details.bytesWritten)
                       .arg(details.bytesTotal);
    if (*details.bytesWritten > 0)
        text += QStringLiteral(", so the job is not sent again by itself");
    return text;
}

// What to do about a refused open, from what the system tells of the session's access.
QString permissionAdvice(const UsbPrinterAccess& access) {
    using Rule = UsbPrinterAccess::Rule;
    using Session = UsbPrinterAccess::Session;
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
    return QStringLiteral("install the package's udev rule (it gives the user at the seat access; plug "
                          "the printer in again afterwards), or add the user to group lp and log in again");
}

} // namespace

UsbPrinterError::UsbPrinterError(Details details)
    : PrinterConnectorError(describe(details, QStringLiteral("USB printer ") + details.deviceName)),
      m_details(std::move(details)) {}

QString UsbPrinterError::describe(const Details& details, const QString& printerName) {
    const QString& path = details.devicePath;
    switch (details.kind) {
    case Kind::notPresent:
        if (path.isEmpty())
            return printerName + QStringLiteral(" is not plugged in (no device node for ") +
                   details.deviceName + QStringLiteral(")");
        return printerName + QStringLiteral(" is not plugged in (") + path + QStringLiteral(" is gone)");
    case Kind::noPermission:
        return QStringLiteral("No permission to print on ") + printerName + QStringLiteral(" at ") + path +
               QStringLiteral(": ") + permissionAdvice(details.access);
    case Kind::busy:
        return printerName + QStringLiteral(" at ") + path +
               QStringLiteral(" is busy: another program has it open, such as a print spooler queue that "
                              "uses the same printer; remove that queue or stop the program");
    case Kind::gone:
        return printerName + QStringLiteral(" was unplugged during the job at ") + path + progress(details);
    case Kind::stalled:
        return printerName + QStringLiteral(" at ") + path + QStringLiteral(" took no bytes for ") +
               QString::number(double(details.stallBound.count()) / 1000.0) +
               QStringLiteral(" s (out of paper or cover open?)") + progress(details);
    case Kind::failed:
        break;
    }
    return printerName + QStringLiteral(" at ") + path + QStringLiteral(" failed: ") +
           systemText(details.systemError) + progress(details);
}

UsbPrinterError::Kind UsbPrinterError::openFailure(int systemError) {
    switch (systemError) {
    case EACCES:
    case EPERM:
        return Kind::noPermission;
    case EBUSY:
        return Kind::busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return Kind::notPresent;
    default:
        return Kind::failed;
    }
}

UsbPrinterError::Kind UsbPrinterError::writeFailure(int systemError) {
    switch (systemError) {
    case ENODEV:
    case ENXIO:
    case EIO:
    case EPIPE:
    case ESHUTDOWN:
        return Kind::gone;
    default:
        return Kind::failed;
    }
}
