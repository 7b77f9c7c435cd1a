// The view models tell each property's change by the property's own signal, and only when the value changes:
// a binding on one property is not evaluated again for another's change.
#include <printing_test_environment.h>

#include <models/network_printer.h>
#include <screens/tr.h>
#include <services/job_journal/job_journal.h>
#include <widgets/primary_button_state.h>
#include <widgets/printer_item.h>
#include <widgets/printers_list_state.h>
#include <widgets/recent_jobs_model.h>
#include <widgets/update_printers_state.h>

#include <QJSEngine>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// One action on a view model and the properties it changes, in the order the class declares them; a property
// that changes twice is named twice.
struct Step {
    // Names the step in the failure message.
    QString action;
    // Runs synchronously: signals that come after it returns would be counted for a later step.
    std::function<void()> run;
    // A property named twice stands twice in a row, as in "state", "state", "waiting", "waiting",
    // even if the signals alternate.
    QStringList changed;
};

// Runs the steps in order on `object`, each from where the one before left it, with a spy on the change
// signal of every property the object's own class declares. Describes the first property without a signal
// of its own (<property>Changed) or the first step that does not tell exactly its changes; none when all is
// right.
std::optional<QString> firstMismatch(QObject& object, const QList<Step>& steps) {
    // Kept in the order of declaration, which gives the told names their order whatever the order
    // of emission.
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
    const QMetaObject& meta = *object.metaObject();
    // The offset skips inherited properties, such as the objectName of QObject.
    for (int index = meta.propertyOffset(); index < meta.propertyCount(); ++index) {
        const QMetaProperty property = meta.property(index);
        const QString name = QString::fromLatin1(property.name());
        // A constant property has no change to tell, so it needs no signal.
        if (property.isConstant())
            continue;
        // A property without a notify signal gives an invalid method with an empty name, which the
        // message below shows as "nothing".
        const QString signal = QString::fromLatin1(property.notifySignal().name());
        // One signal shared by two properties fails here, since its name can fit one of them at
        // most. This is checked before any step runs.
        if (signal != name + QStringLiteral("Changed"))
            return QStringLiteral("%1 is told by %2")
                .arg(name, signal.isEmpty() ? QStringLiteral("nothing") : signal);
        spies.emplace_back(name, std::make_unique<QSignalSpy>(&object, property.notifySignal()));
    }
    const auto listed = [](const QStringList& names) {
        return names.isEmpty() ? QStringLiteral("nothing") : names.join(QStringLiteral(", "));
    };
    for (const Step& step : steps) {
        step.run();
        QStringList told;
        for (const auto& [name, spy] : spies) {
            // The name is added once for each emission, so a signal too many is a mismatch just
            // like a missing one.
            for (qsizetype count = 0; count < spy->size(); ++count)
                told.append(name);
            // The next step must count its own signals alone.
            spy->clear();
        }
        // Compares order and repetition too, so the expected lists must be written in the order of
        // declaration.
        if (told != step.changed)
            return QStringLiteral("%1: told %2 instead of %3")
                .arg(step.action, listed(told), listed(step.changed));
    }
    return std::nullopt;
}

std::shared_ptr<NetworkPrinter> networkPrinter(const QString& mac, std::optional<QString> name,
                                               int paperSize) {
    return std::make_shared<NetworkPrinter>(QStringLiteral("10.0.0.") + mac.right(1), std::nullopt, mac,
                                            std::move(name), paperSize);
}

} // namespace

class TestViewModelSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The second load finds the same locale and the same texts, so it must stay silent although it
    // runs in full or not at all.
    void translations() {
        Tr tr;
        const QList<Step> steps{
            {QStringLiteral("texts loaded"), [&] { tr.loadPreferredLocale(); }, {"loaded", "localeName"}},
            {QStringLiteral("loaded again"), [&] { tr.loadPreferredLocale(); }, {}},
        };
        const std::optional<QString> mismatch = firstMismatch(tr, steps);
        QVERIFY2(!mismatch, qPrintable(mismatch.value_or(QString())));
    }

    void primaryButton() {
        QJSEngine engine;
        PrimaryButtonState button;
        // The button lives on the stack. Without this the engine would take over an object that
        // has no parent and might delete it.
        QJSEngine::setObjectOwnership(&button, QJSEngine::CppOwnership);
        engine.globalObject().setProperty(QStringLiteral("button"), engine.newQObject(&button));
        // A script that throws fails the test with the error's text instead of passing for an
        // action that changed nothing.
        const auto run = [&engine](const char* script) {
            const QJSValue result = engine.evaluate(QString::fromLatin1(script));
            QVERIFY2(!result.isError(), qPrintable(result.toString()));
        };
        // A promise that settles when the script calls settle().
        const char* promised =
            "button.press(function () { return { then: function (done) { settle = done; } }; })";
        // An action done at once goes to waiting and back within one step, so both properties
        // signal twice. With a promise the two halves fall into separate steps, and the press in
        // between must be ignored.
        const QList<Step> steps{
            {QStringLiteral("an action done at once"),
             [&] { run("button.press(function () { return 1; })"); },
             {"state", "state", "waiting", "waiting"}},
            {QStringLiteral("an action that promises"), [&] { run(promised); }, {"state", "waiting"}},
            {QStringLiteral("a press while it waits"), [&] { run("button.press(function () {})"); }, {}},
            {QStringLiteral("the promise settled"), [&] { run("settle()"); }, {"state", "waiting"}},
        };
        const std::optional<QString> mismatch = firstMismatch(button, steps);
        QVERIFY2(!mismatch, qPrintable(mismatch.value_or(QString())));
        // Both ways of finishing must bring the button back to ready.
        QCOMPARE(button.state(), PrimaryButtonState::ButtonState::ready);
    }

    void printersList() {
        // Declared first and therefore destroyed last, after the items and the list.
        PrintingTestEnvironment environment;
        // Paper code 1 is 58 mm and code 3 is 80 mm, as the steps below name them.
        const auto narrow = networkPrinter(QStringLiteral("aa:01"), QStringLiteral("Barra"), 1);
        const auto wide = networkPrinter(QStringLiteral("aa:03"), std::nullopt, 3);
        environment.controller().addPrinter(narrow);
        environment.controller().addPrinter(wide);
        PrinterItem narrowItem(narrow);
        PrinterItem wideItem(wide);
        PrintersListState list;
        // The selected size goes from 1 to 3 when 80 mm is chosen and then stays 3: applying it
        // writes to the printer, the wide printer has 3 itself, going back keeps it, and the
        // narrow printer has 3 by then. So the later steps signal selectedPrinter alone.
        const QList<Step> steps{
            {QStringLiteral("a 58 mm printer selected"),
             [&] { list.select(&narrowItem); },
             {"selectedPrinter", "selectedPaperSize"}},
            {QStringLiteral("80 mm chosen"),
             [&] { list.choosePaperSize(QStringLiteral("3")); },
             {"selectedPaperSize"}},
            {QStringLiteral("80 mm chosen again"), [&] { list.choosePaperSize(QStringLiteral("3")); }, {}},
            {QStringLiteral("a name typed"),
             [&] { list.setName(&narrowItem, QStringLiteral("Terraza")); },
             {}},
            {QStringLiteral("the paper size applied"), [&] { list.applyPaperSize(); }, {}},
            {QStringLiteral("an 80 mm printer selected"),
             [&] { list.select(&wideItem); },
             {"selectedPrinter"}},
            {QStringLiteral("back"), [&] { list.back(); }, {"selectedPrinter"}},
            {QStringLiteral("back again"), [&] { list.back(); }, {}},
            // It took 80 mm when the paper size was applied.
            {QStringLiteral("the first printer selected again"),
             [&] { list.select(&narrowItem); },
             {"selectedPrinter"}},
        };
        const std::optional<QString> mismatch = firstMismatch(list, steps);
        QVERIFY2(!mismatch, qPrintable(mismatch.value_or(QString())));
        // The list gave no signal for the typed name or the applied size, so the printer itself is
        // checked for both.
        QCOMPARE(narrow->paperSize, 3);
        QCOMPARE(narrow->name, QStringLiteral("Terraza"));
    }

    void printerConfiguration() {
        PrintingTestEnvironment environment;
        const auto named = networkPrinter(QStringLiteral("aa:01"), QStringLiteral("Barra"), 1);
        const auto unnamed = networkPrinter(QStringLiteral("aa:02"), std::nullopt, 2);
        PrinterItem namedItem(named);
        PrinterItem unnamedItem(unnamed);
        // Switches between two statuses, so each call is a real change. The new value is set
        // before the item is told, so that whoever hears the signal reads the new status.
        const auto statusChange = [](const std::shared_ptr<NetworkPrinter>& printer, PrinterItem& item) {
            printer->status =
                printer->status == PrinterStatus::paperOut ? PrinterStatus::ready : PrinterStatus::paperOut;
            item.update(PrintersController::PrinterChange::status);
        };
        // A name of exactly the greatest length. With "b" or "bc" behind it, it must be cut to the
        // same pending name, so the first typing signals and the second does not.
        const QString longest(UpdatePrintersState::maxNameLength, QLatin1Char('a'));
        UpdatePrintersState dialog;
        // What is silent matters as much as what signals. The unnamed printer follows a cleared
        // name, so name stays empty and does not signal, while paperSize goes from 3 to 2 with the
        // same choice shown. Once it is set, the status of the first printer no longer concerns
        // the dialog. Taking the printer away leaves nameText as empty as the unnamed printer had
        // it.
        const QList<Step> steps{
            {QStringLiteral("a named 58 mm printer set"),
             [&] { dialog.setPrinter(&namedItem); },
             {"printer", "name", "nameText", "paperSize", "paperChoiceIndex", "infoRows"}},
            {QStringLiteral("the same printer set again"), [&] { dialog.setPrinter(&namedItem); }, {}},
            {QStringLiteral("a name typed"),
             [&] { dialog.setPendingName(longest + QLatin1Char('b')); },
             {"name"}},
            {QStringLiteral("typed past the longest name"),
             [&] { dialog.setPendingName(longest + QStringLiteral("bc")); },
             {}},
            // The pending values start again from the printer; the name field's first text stays.
            {QStringLiteral("the same printer set after typing"),
             [&] { dialog.setPrinter(&namedItem); },
             {"name"}},
            {QStringLiteral("the name cleared"), [&] { dialog.setPendingName(QString()); }, {"name"}},
            {QStringLiteral("80 mm chosen"),
             [&] { dialog.updatePaperSize(QStringLiteral("3")); },
             {"paperSize", "paperChoiceIndex"}},
            {QStringLiteral("no choice, which is 80 mm"), [&] { dialog.updatePaperSize(QVariant()); }, {}},
            {QStringLiteral("the printer's status changed"),
             [&] { statusChange(named, namedItem); },
             {"infoRows"}},
            // Stored code 2 is 80 mm too: the selector keeps its choice.
            {QStringLiteral("an unnamed printer of code 2 set"),
             [&] { dialog.setPrinter(&unnamedItem); },
             {"printer", "nameText", "paperSize", "infoRows"}},
            {QStringLiteral("the first printer's status changed"),
             [&] { statusChange(named, namedItem); },
             {}},
            {QStringLiteral("no printer set"),
             [&] { dialog.setPrinter(nullptr); },
             {"printer", "paperSize", "infoRows"}},
        };
        const std::optional<QString> mismatch = firstMismatch(dialog, steps);
        QVERIFY2(!mismatch, qPrintable(mismatch.value_or(QString())));
    }

    void recentJobs() {
        PrintingTestEnvironment environment;
        // Declared before the journal, so the folder is removed after the journal is gone.
        QTemporaryDir folder;
        JobJournal journal(folder.path());
        QVERIFY(journal.open());
        // Takes a job through its whole life, arrival and then outcome. The flush ends it, so the
        // job is written before the model or the next step looks at the journal.
        const auto record = [&journal](const QByteArray& bytes, JobOutcome outcome) {
            const qint64 id = journal.jobArrived(JobArrival{QStringLiteral("order"), QStringLiteral("aa:07"),
                                                            QStringLiteral("Cocina"), std::nullopt,
                                                            QByteArray(32, '\1'), bytes});
            journal.jobEnded(id, outcome, 1);
            journal.flush();
        };
        const QByteArray complete("\x1b@Hola\n");
        // A command without its argument: the preview stops there.
        const QByteArray cutShort("\x1b@Hola\n\x1b");
        // Recorded oldest first, so the complete job ends up in row 2, the one cut short in row 1
        // and the one without bytes in row 0.
        record(complete, JobOutcome::printed);
        record(cutShort, JobOutcome::printed);
        record(QByteArray(), JobOutcome::failed);
        // Made after the three jobs, so they belong to its first reading and cause no step to
        // signal.
        RecentJobsModel jobs(&journal, &environment.executor(), &environment.controller());
        // Newest first: the job without bytes, the one cut short, the complete one.
        const QList<Step> steps{
            {QStringLiteral("the complete job selected"),
             [&] { jobs.select(2); },
             {"selectedRow", "previewSource", "canReprint"}},
            {QStringLiteral("the same row again"), [&] { jobs.select(2); }, {}},
            {QStringLiteral("read again"), [&] { jobs.refresh(); }, {}},
            {QStringLiteral("a job arrived above it"),
             [&] { record(complete, JobOutcome::duplicate); },
             {"count", "selectedRow"}},
            {QStringLiteral("the job cut short selected"),
             [&] { jobs.select(2); },
             {"selectedRow", "previewSource", "previewCutShort"}},
            {QStringLiteral("the job without bytes selected"),
             [&] { jobs.select(1); },
             {"selectedRow", "previewSource", "previewCutShort", "canReprint"}},
            {QStringLiteral("filtered to the printed jobs"),
             [&] { jobs.setOutcomeFilter(QStringLiteral("printed")); },
             {"count", "outcomeFilter", "selectedRow"}},
            {QStringLiteral("a printed job selected"),
             [&] { jobs.select(0); },
             {"selectedRow", "previewSource", "previewCutShort", "canReprint"}},
            {QStringLiteral("selection cleared"),
             [&] { jobs.select(-1); },
             {"selectedRow", "previewSource", "previewCutShort", "canReprint"}},
            {QStringLiteral("cleared again"), [&] { jobs.select(-1); }, {}},
        };
        const std::optional<QString> mismatch = firstMismatch(jobs, steps);
        QVERIFY2(!mismatch, qPrintable(mismatch.value_or(QString())));
    }
};

QTEST_MAIN(TestViewModelSignals)
#include "tst_view_model_signals.moc"
