/*
 * Compares the names of PrinterStatus and JobOutcome with tables of literal texts, in both
 * directions. Each slot hands its table to checkNames, which does all the comparing, so another
 * enum needs only a table and a slot.
 */
#include <core/enum_names.h>
#include <models/printer_status.h>
#include <services/print_service/job_recorder.h>

#include <QtTest>

// The names that the screens, the event log and the job journal's file hold, value by value: a renamed value
// would silently change them. Each name also reads back to its value, and nothing else does.
class TestEnumNames : public QObject {
    Q_OBJECT

private:
    // A failed QCOMPARE returns from this helper only, so a statement placed after the call in a
    // slot would still run.
    template <typename Enum> static void checkNames(const QList<std::pair<Enum, QString>>& table) {
        // Catches a value added to the enum without a row here, which the loop alone would pass
        // over.
        QCOMPARE(metaEnum<Enum>().keyCount(), table.size());
        for (const auto& [value, name] : table) {
            QCOMPARE(enumName(value), name);
            QCOMPARE(enumFromName<Enum>(name), std::optional<Enum>(value));
            // Reading is case-sensitive: "paperLow" gives its value, "PAPERLOW" gives none. This
            // holds only for names with a lower-case letter, since upper-casing must change them.
            QCOMPARE(enumFromName<Enum>(name.toUpper()), std::nullopt);
        }
        QCOMPARE(enumFromName<Enum>(QString()), std::nullopt);
    }

private Q_SLOTS:
    void printerStatusNames() {
        checkNames<PrinterStatus>({{PrinterStatus::unknown, QStringLiteral("unknown")},
                                   {PrinterStatus::ready, QStringLiteral("ready")},
                                   {PrinterStatus::paperLow, QStringLiteral("paperLow")},
                                   {PrinterStatus::paperOut, QStringLiteral("paperOut")},
                                   {PrinterStatus::coverOpen, QStringLiteral("coverOpen")},
                                   {PrinterStatus::error, QStringLiteral("error")},
                                   {PrinterStatus::notAnswering, QStringLiteral("notAnswering")}});
    }

    // The order of the rows is free, as only their number and each pair are compared.
    void jobOutcomeNames() {
        checkNames<JobOutcome>({{JobOutcome::pending, QStringLiteral("pending")},
                                {JobOutcome::printed, QStringLiteral("printed")},
                                {JobOutcome::failed, QStringLiteral("failed")},
                                {JobOutcome::duplicate, QStringLiteral("duplicate")},
                                {JobOutcome::rejected, QStringLiteral("rejected")},
                                {JobOutcome::interrupted, QStringLiteral("interrupted")}});
    }
};

QTEST_GUILESS_MAIN(TestEnumNames)
#include "tst_enum_names.moc"
