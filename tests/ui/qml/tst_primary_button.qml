import QtQuick
import QtTest
import Tesmor.App

TestCase {
    id: testCase
    name: "PrimaryButton"
    when: windowShown
    visible: true
    width: 400
    height: 200

    Component {
        id: buttonComponent
        PrimaryButton {
            width: 240
            text: "Save"
        }
    }

    function labelOf(button) {
        return findChild(button, "label");
    }
    function spinnerOf(button) {
        return findChild(button, "spinner");
    }

    function test_pressWhileBusyIsIgnored_data() {
        return [{ tag: "action resolves", rejects: false }, { tag: "action rejects", rejects: true }];
    }

    function test_pressWhileBusyIsIgnored(data) {
        var runs = 0;
        var settle = null;
        var button = createTemporaryObject(buttonComponent, testCase, {
            action: function () {
                runs++;
                return new Promise(function (resolve, reject) {
                    settle = data.rejects ? reject : resolve;
                });
            }
        });
        compare(button.busy, false);
        verify(labelOf(button).visible);

        mouseClick(button);
        compare(runs, 1);
        verify(button.busy);
        // While the action runs: only the spinner, no text.
        verify(spinnerOf(button).visible);
        verify(!labelOf(button).visible);

        mouseClick(button);
        mouseClick(button);
        compare(runs, 1);

        settle("done");
        tryCompare(button, "busy", false);
        verify(labelOf(button).visible);
        verify(!spinnerOf(button).visible);
        compare(labelOf(button).text, "Save");

        mouseClick(button);
        compare(runs, 2);
        settle();
        tryCompare(button, "busy", false);
    }

    function test_actionWithoutPromiseCompletesAtOnce() {
        var runs = 0;
        var button = createTemporaryObject(buttonComponent, testCase, {
            action: function () { runs++; }
        });
        mouseClick(button);
        compare(button.busy, false);
        mouseClick(button);
        compare(runs, 2);
    }
}
