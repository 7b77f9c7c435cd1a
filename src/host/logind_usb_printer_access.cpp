/*
 * Gathers two facts about printer access: whether a udev rule file is in place, and whether this
 * process's session is active at a local seat. read() looks only at the paths it was given, so
 * systemPaths() is the one place that consults the environment. Where no session record can be
 * read, the session keeps the value that UsbPrinterAccess starts with.
 */
#include "logind_usb_printer_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

LogindUsbPrinterAccess::Paths LogindUsbPrinterAccess::systemPaths() {
    const QString rule = QStringLiteral("70-tesmor-printers.rules");
    return Paths{
        .ruleFiles = {QStringLiteral("/usr/lib/udev/rules.d/") + rule,
                      QStringLiteral("/lib/udev/rules.d/") + rule,
                      QStringLiteral("/etc/udev/rules.d/") + rule},
        .sessionsDir = QStringLiteral("/run/systemd/sessions"),
        .sessionId = qEnvironmentVariable("XDG_SESSION_ID"),
    };
}

UsbPrinterAccess LogindUsbPrinterAccess::read() const {
    UsbPrinterAccess access;
    access.rule = UsbPrinterAccess::Rule::missing;
    for (const QString& file : m_paths.ruleFiles) {
        if (QFileInfo::exists(file))
            access.rule = UsbPrinterAccess::Rule::installed;
    }
    // A session id is a name within the folder, never a path.
    const QString& id = m_paths.sessionId;
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.startsWith(QLatin1Char('.')))
        return access;
    QFile record(QDir(m_paths.sessionsDir).filePath(id));
    if (!record.open(QIODevice::ReadOnly))
        return access;
    // A record is a few hundred bytes; more is not one.
    access.session = sessionOf(record.read(64 * 1024));
    return access;
}

UsbPrinterAccess::Session LogindUsbPrinterAccess::sessionOf(const QByteArray& record) {
    QHash<QByteArray, QByteArray> fields;
    for (const QByteArray& line : record.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Something must stand before the "=", so blank lines are passed over. Only the first "="
        // splits, and a key that comes again replaces the earlier value.
        if (equals > 0)
            fields.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    // A record without ACTIVE tells nothing; a missing REMOTE, by contrast, counts as not remote,
    // and a missing SEAT as no seat.
    if (!fields.contains("ACTIVE"))
        return UsbPrinterAccess::Session::unknown;
    const bool active = fields.value("ACTIVE") == "1";
    const bool remote = fields.value("REMOTE") == "1";
    const bool atSeat = !fields.value("SEAT").isEmpty();
    // ACTIVE=1, REMOTE=0 and SEAT=seat0 give activeLocal; the same with REMOTE=1 gives elsewhere.
    return active && !remote && atSeat ? UsbPrinterAccess::Session::activeLocal
                                       : UsbPrinterAccess::Session::elsewhere;
}
