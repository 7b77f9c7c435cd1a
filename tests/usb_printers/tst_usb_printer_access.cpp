// Why this session may not open a USB printer's node, and what the event log tells the shop to do about it:
// the package's udev rule missing, or installed while the session is not the active one at the seat.
#include <fake_usb_printer_directory.h>
#include <logind_usb_printer_access.h>
#include <pty_usb_printer.h>
#include <services/local_connection_service/printer_connector.h>
#include <services/local_connection_service/usb_printer_error.h>

#include <QCoroTask>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

// Tests how a refused opening of a USB printer's node turns into a line of advice for the shop.
// One table fixes the whole line for pairs of udev rule and session facts. A connector over a fake
// directory and a refusing port then has to throw an error that gives the same line, with lineFor
// supplying the expected text in both places. The remaining slots check where the facts come from:
// the text of a session record, and a temporary folder tree laid out like the system's.
Q_DECLARE_METATYPE(UsbPrinterAccess::Rule)
Q_DECLARE_METATYPE(UsbPrinterAccess::Session)

namespace {

// Holds the same printer name and node path that lineFor puts into its error, so the two change
// together.
const QString start = QStringLiteral("No permission to print on Caja at /dev/usb/lp0: ");

// Builds the error by hand, without a connector or port, so that the access facts are the only
// thing that varies between two lines.
QString lineFor(UsbPrinterAccess access) {
    UsbPrinterError::Details details;
    details.kind = UsbPrinterError::Kind::noPermission;
    details.deviceName = QStringLiteral("usb:1208-514:serial:ABC123");
    details.devicePath = QStringLiteral("/dev/usb/lp0");
    // The expected lines hold no trace of this text: message() compares the whole line, and for a
    // refused permission the advice follows the path directly.
    details.reason = QStringLiteral("Permission denied");
    details.access = access;
    return UsbPrinterError(details).line(QStringLiteral("Caja"));
}

// What the connector threw when it could not open the printer; nothing when it opened it.
QCoro::Task<std::optional<UsbPrinterError>> refusal(PrinterConnector& connector) {
    // A failure inside connect() is rethrown at the co_await, so the try has to enclose it.
    // Exceptions of other types pass on to whoever waits for the task.
    try {
        co_await connector.connect(UsbPrinterInput{QStringLiteral("SN-Caja")}, PrinterType::usb);
    } catch (const UsbPrinterError& e) {
        // Returns a copy, which outlives the handler and lets the caller look at the error after
        // the coroutine has ended.
        co_return e;
    }
    co_return std::nullopt;
}

// Opening with WriteOnly empties an existing file, so a second call replaces a session record
// instead of adding to it. A failed write returns -1, which never equals the size. The file is
// closed on return, before the caller reads it.
bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs message and sessionRecord once for each row of the slot with the same name and
// _data at its end; the other two slots run once.
class TestUsbPrinterAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void message_data() {
        QTest::addColumn<UsbPrinterAccess::Rule>("rule");
        QTest::addColumn<UsbPrinterAccess::Session>("session");
        QTest::addColumn<QString>("advice");

        using Rule = UsbPrinterAccess::Rule;
        using Session = UsbPrinterAccess::Session;
        // The advice texts are compared character by character, rule paths included, so a change
        // of wording in the error class has to be repeated here.
        const QString installRule =
            QStringLiteral("the package's udev rule is not installed; install the package (its rule is "
                           "/usr/lib/udev/rules.d/70-tesmor-printers.rules; a build run by hand can copy "
                           "packaging/70-tesmor-printers.rules to /etc/udev/rules.d) and plug the printer in "
                           "again, or add the "
                           "user to group lp and log in again");
        const QString joinGroup = QStringLiteral("the udev rule is installed, but it serves only the active "
                                                 "session at this machine's own seat, and "
                                                 "this session is not it (a remote desktop, or another user "
                                                 "switched in); add the user to group lp "
                                                 "(sudo adduser <user> lp) and log in again");
        const QString replug = QStringLiteral(
            "the udev rule is installed and this is the active session at the seat, but the rule has not "
            "reached this printer yet; plug the printer in again (or run sudo udevadm trigger), or add the "
            "user to group lp and log in again");
        // With the session or the rule unknown there is no telling which remedy applies, so this
        // text offers both.
        const QString either = QStringLiteral("install the package's udev rule (it gives the user at the "
                                              "seat access; plug the printer in again "
                                              "afterwards), or add the user to group lp and log in again");

        // A missing rule decides alone: all three sessions give the same advice. Only once the
        // rule is installed does the session choose between joining the group and plugging in
        // again.
        QTest::newRow("no rule, at the seat") << Rule::missing << Session::activeLocal << installRule;
        QTest::newRow("no rule, remote") << Rule::missing << Session::elsewhere << installRule;
        QTest::newRow("no rule, session unknown") << Rule::missing << Session::unknown << installRule;
        QTest::newRow("rule, remote or switched away") << Rule::installed << Session::elsewhere << joinGroup;
        QTest::newRow("rule, at the seat") << Rule::installed << Session::activeLocal << replug;
        QTest::newRow("rule, session unknown") << Rule::installed << Session::unknown << either;
        QTest::newRow("nothing known") << Rule::unknown << Session::unknown << either;
    }

    void message() {
        QFETCH(UsbPrinterAccess::Rule, rule);
        QFETCH(UsbPrinterAccess::Session, session);
        QFETCH(QString, advice);
        // For an installed rule and a session elsewhere, the line is the start with the path
        // /dev/usb/lp0, followed by joinGroup and nothing more.
        QCOMPARE(lineFor({rule, session}), start + advice);
    }

    // The connector asks the platform when opening is refused, and the line it throws gives that advice;
    // any other refusal is left as it is.
    void refusedOpenGivesTheAdviceThatApplies() {
        PtyUsbPrinter device;
        QVERIFY(device.isValid());
        FakeUsbPrinterDirectory directory;
        // The name plugged in here is the one refusal() asks for; the directory leads from it to
        // the pseudo-terminal's path.
        directory.plug(QStringLiteral("SN-Caja"), device.devicePath());
        directory.accessFacts = {UsbPrinterAccess::Rule::installed, UsbPrinterAccess::Session::elsewhere};
        // The connector gets plain pointers to the directory and the port, so both are declared
        // before it and destroyed after it. Keeping the port at hand also lets the test change its
        // failure between two attempts.
        auto port = std::make_unique<FailingUsbPrinterPort>();
        port->openError = UsbPrinterPort::OpenFailure::noPermission;
        PrinterConnector connector(&directory, port.get());

        // Runs an event loop until the coroutine has finished, so the test can go on in plain
        // sequential code.
        std::optional<UsbPrinterError> refused = QCoro::waitFor(refusal(connector));
        QVERIFY(refused);
        QCOMPARE(refused->kind(), UsbPrinterError::Kind::noPermission);
        const QString line = refused->line(QStringLiteral("Caja"));
        // The pseudo-terminal has a path of its own, so the fixed path in the expected line is
        // exchanged for it before comparing.
        QCOMPARE(line,
                 lineFor(directory.accessFacts).replace(QStringLiteral("/dev/usb/lp0"), device.devicePath()));
        // The comparison above takes both sides from the same line() code; this literal ties the
        // result to the advice for a session elsewhere.
        QVERIFY(line.contains(QStringLiteral("add the user to group lp (sudo adduser <user> lp)")));

        // The second attempt goes through the same connector, and only the port's answer differs.
        port->openError = UsbPrinterPort::OpenFailure::busy;
        refused = QCoro::waitFor(refusal(connector));
        QVERIFY(refused);
        QCOMPARE(refused->kind(), UsbPrinterError::Kind::busy);
        // The directory still holds installed and elsewhere, so default facts here show that the
        // connector adds them for a refused permission and not for a busy printer.
        QCOMPARE(refused->details().access, UsbPrinterAccess{});
    }

    // logind's session record as it stands for a session at the seat, one over a remote desktop, one that
    // another user has switched away from, one without a seat (a remote login), and records that say
    // nothing usable.
    void sessionRecord_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<UsbPrinterAccess::Session>("session");

        using Session = UsbPrinterAccess::Session;
        // Every record with fields starts with a comment line and fields that have no bearing on
        // the answer, which the parser has to pass over.
        const QByteArray head = "# This is private data. Do not parse.\nUID=1000\nUSER=ana\n";
        QTest::newRow("active at seat0")
            << head + "ACTIVE=1\nIS_DISPLAY=1\nSTATE=active\nREMOTE=0\nSEAT=seat0\n"
            << Session::activeLocal;
        // ACTIVE=1 is not enough: REMOTE=1 makes the session elsewhere even with a seat named.
        QTest::newRow("remote desktop") << head + "ACTIVE=1\nSTATE=active\nREMOTE=1\nSEAT=seat0\n"
                                        << Session::elsewhere;
        QTest::newRow("switched away") << head + "ACTIVE=0\nSTATE=online\nREMOTE=0\nSEAT=seat0\n"
                                       << Session::elsewhere;
        // A missing SEAT is an answer, elsewhere, while a missing ACTIVE in the next row leaves
        // the session unknown.
        QTest::newRow("no seat") << head + "ACTIVE=1\nSTATE=active\nREMOTE=0\n" << Session::elsewhere;
        QTest::newRow("no ACTIVE field") << head + "REMOTE=0\nSEAT=seat0\n" << Session::unknown;
        QTest::newRow("empty") << QByteArray() << Session::unknown;
        // The length is given because the first byte is zero: built from the bare literal, the
        // array would end there and repeat the empty row.
        QTest::newRow("binary") << QByteArray("\0\xff=\n=1\n", 7) << Session::unknown;
    }

    void sessionRecord() {
        QFETCH(QByteArray, record);
        QFETCH(UsbPrinterAccess::Session, session);
        QCOMPARE(LogindUsbPrinterAccess::sessionOf(record), session);
    }

    // The facts read from a folder standing in for the system: any of the rule files makes the rule
    // installed; the session's record is found by its id, and an id that is not a plain name is not followed.
    void readsRuleAndSession() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath("usr/lib/udev/rules.d"));
        QVERIFY(QDir(root.path()).mkpath("etc/udev/rules.d"));
        QVERIFY(QDir(root.path()).mkpath("run/systemd/sessions"));
        const QString usrRule = root.filePath("usr/lib/udev/rules.d/70-tesmor-printers.rules");
        const QString etcRule = root.filePath("etc/udev/rules.d/70-tesmor-printers.rules");
        // The same paths serve every read below; between reads only the files, and at the end the
        // session id, change.
        LogindUsbPrinterAccess::Paths paths{
            .ruleFiles = {usrRule, etcRule},
            .sessionsDir = root.filePath("run/systemd/sessions"),
            .sessionId = QStringLiteral("7"),
        };

        // The folders exist but hold no files yet. Rule files that are not there count as missing,
        // not as unknown, whereas a session without a record is unknown.
        QCOMPARE(LogindUsbPrinterAccess(paths).read(),
                 (UsbPrinterAccess{UsbPrinterAccess::Rule::missing, UsbPrinterAccess::Session::unknown}));

        // The rule under etc alone is enough; the one under usr does not exist at this point.
        QVERIFY(write(etcRule, "SUBSYSTEM==\"usbmisc\", KERNEL==\"lp[0-9]*\", TAG+=\"uaccess\"\n"));
        QVERIFY(write(root.filePath("run/systemd/sessions/7"), "ACTIVE=1\nREMOTE=1\nSEAT=seat0\n"));
        QCOMPARE(LogindUsbPrinterAccess(paths).read(),
                 (UsbPrinterAccess{UsbPrinterAccess::Rule::installed, UsbPrinterAccess::Session::elsewhere}));

        QVERIFY(QFile::remove(etcRule));
        QVERIFY(write(usrRule, "\n"));
        // Replaces the record of session 7. Only REMOTE changes, from 1 to 0, and that moves the
        // answer from elsewhere to activeLocal.
        QVERIFY(write(root.filePath("run/systemd/sessions/7"), "ACTIVE=1\nREMOTE=0\nSEAT=seat0\n"));
        QCOMPARE(LogindUsbPrinterAccess(paths).read().session, UsbPrinterAccess::Session::activeLocal);

        // The record of session 7 still says activeLocal, and "../sessions/7" would lead to it if
        // the id were simply joined to the folder. The answer unknown therefore shows that the id
        // was refused. "8" is a plain name, but has no record.
        for (const QString& id :
             {QString(), QStringLiteral("../sessions/7"), QStringLiteral(".."), QStringLiteral("8")}) {
            paths.sessionId = id;
            QCOMPARE(LogindUsbPrinterAccess(paths).read().session, UsbPrinterAccess::Session::unknown);
        }
    }
};

// Creates a QCoreApplication without a GUI, which the event loop behind QCoro::waitFor needs.
QTEST_GUILESS_MAIN(TestUsbPrinterAccess)
#include "tst_usb_printer_access.moc"
