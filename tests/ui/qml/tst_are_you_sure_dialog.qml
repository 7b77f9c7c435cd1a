import QtQuick
import QtTest
import Tesmor.App

TestCase {
    id: testCase
    name: "AreYouSureDialog"
    when: windowShown
    visible: true
    width: 800
    height: 650

    // Opens the dialog and gives a record that fills in when the dialog's promise settles.
    function open(onAccept) {
        var outcome = { settled: false, result: undefined };
        AreYouSureDialog.openDialog(testCase, "Remove printer", "Remove Kitchen?", onAccept).then(function (result) {
            outcome.result = result;
            outcome.settled = true;
        });
        var dialog = DialogStack.top();
        verify(dialog !== null);
        tryCompare(dialog, "opened", true);
        outcome.dialog = dialog;
        return outcome;
    }

    // Closes every dialog and waits until each is off the screen, so none catches the next test's taps.
    function cleanup() {
        while (DialogStack.count > 0) {
            var dialog = DialogStack.top();
            DialogStack.closeTop();
            tryVerify(function () { return !dialog || !dialog.visible; });
        }
    }

    function test_shows_texts() {
        var outcome = open(function () {});
        compare(findChild(outcome.dialog.contentItem, "title").text, "Remove printer");
        compare(findChild(outcome.dialog.contentItem, "message").text, "Remove Kitchen?");
        compare(findChild(outcome.dialog.contentItem, "cancelButton").text, "Cancel");
        compare(findChild(outcome.dialog.contentItem, "acceptButton").text, "Accept");
        DialogStack.closeTop();
        tryVerify(function () { return outcome.settled; });
    }

    function test_results_data() {
        return [
            { tag: "accept", control: "acceptButton", result: true, accepted: 1 },
            { tag: "cancel", control: "cancelButton", result: null, accepted: 0 },
            { tag: "close button", control: "closeButton", result: null, accepted: 0 },
            { tag: "tap outside", control: "", result: null, accepted: 0 }
        ];
    }

    function test_results(data) {
        var accepted = 0;
        var outcome = open(function () { accepted++; });
        if (data.control === "")
            mouseClick(testCase, 10, 10);
        else
            mouseClick(findChild(outcome.dialog.contentItem, data.control));
        tryVerify(function () { return outcome.settled; });
        compare(outcome.result, data.result);
        compare(accepted, data.accepted);
        compare(DialogStack.count, 0);
    }

    // Accepting runs onAccept, then closes the top-most dialog. When onAccept closed one itself, the
    // top-most is the next one down: one acceptance closes two dialogs.
    function test_acceptAfterOnAcceptClosedADialogClosesTheOneBelow() {
        var below = open(function () {});
        var acceptedAbove = 0;
        var above = open(function () {
            acceptedAbove++;
            DialogStack.closeTop();
        });
        compare(DialogStack.count, 2);
        mouseClick(findChild(above.dialog.contentItem, "acceptButton"));
        tryVerify(function () { return above.settled && below.settled; });
        compare(acceptedAbove, 1);
        compare(above.result, null);
        compare(below.result, true);
        compare(DialogStack.count, 0);
    }
}
