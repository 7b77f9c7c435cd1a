#pragma once

#include <platform/usb_printer_access.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

// How a Linux system tells a USB printer's access: the package's udev rule among the rule files, and this
// session's record that logind keeps in /run/systemd/sessions/<id> (the record libsystemd's session calls
// read). Paths are handed in so that tests need no real seat.
class LogindUsbPrinterAccess {
public:
    struct Paths {
        // Any of them present means the rule is installed.
        QStringList ruleFiles;
        // The folder of logind's session records.
        QString sessionsDir;
        // This process's session (XDG_SESSION_ID); empty when it has none.
        QString sessionId;
    };

    explicit LogindUsbPrinterAccess(Paths paths) : m_paths(std::move(paths)) {}

    // The package's rule where udev reads rules, and this process's session.
    static Paths systemPaths();

    UsbPrinterAccess read() const;

    // A session record ("KEY=value" lines): active at a seat of this machine and not remote, or not.
    static UsbPrinterAccess::Session sessionOf(const QByteArray& record);

private:
    Paths m_paths;
};
