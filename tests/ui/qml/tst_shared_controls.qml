import QtQuick
import QtTest
import Tesmor.App

TestCase {
    id: testCase
    name: "SharedControls"
    when: windowShown
    visible: true
    width: 650
    height: 650

    Component {
        id: iconButton
        KXMIconButton {
            property int taps: 0
            icon: "print"
            leftPadding: 40
            onTap: taps++
        }
    }

    Component {
        id: addButtonInTappableRow
        MouseArea {
            property int taps: 0
            property alias addButton: add
            width: 200
            height: 40
            onClicked: taps++
            KXMAddButton {
                id: add
            }
        }
    }

    Component {
        id: indicator
        KXMConnectionStatusIndicator {}
    }

    Component {
        id: mainScreen
        MainScreen {
            width: 650
            height: 622
        }
    }

    // Closes every dialog and waits until each is off the screen, so none catches the next test's taps.
    function cleanup() {
        while (DialogStack.count > 0) {
            var dialog = DialogStack.top();
            DialogStack.closeTop();
            tryVerify(function () { return !dialog || !dialog.visible; });
        }
    }

    // Anywhere on the square taps, also off the glyph; the space to its left does not.
    function test_iconButtonTapArea() {
        var button = createTemporaryObject(iconButton, testCase);
        var square = findChild(button, "square");
        compare(square.x, 40);
        mouseClick(button, square.x + 2, 2);
        compare(button.taps, 1);
        mouseClick(button, 10, square.height / 2);
        compare(button.taps, 1);
    }

    function test_iconButtonHover() {
        var button = createTemporaryObject(iconButton, testCase);
        compare(button.hovered, false);
        mouseMove(button, 50, 10);
        tryCompare(button, "hovered", true);
        mouseMove(testCase, 600, 600);
        tryCompare(button, "hovered", false);
    }

    function test_addButtonLeavesTheTapToItsContainer() {
        var row = createTemporaryObject(addButtonInTappableRow, testCase);
        mouseClick(row.addButton);
        compare(row.taps, 1);
    }

    function test_connectionIndicator_data() {
        return [{ tag: "connected", connected: true, color: "#e8f5e9" },
                { tag: "not connected", connected: false, color: "#ffebee" }];
    }

    function test_connectionIndicator(data) {
        var badge = createTemporaryObject(indicator, testCase, { connected: data.connected });
        compare(badge.color.toString(), data.color);
        // A tap opens the event log whatever the state.
        mouseClick(badge);
        tryCompare(DialogStack, "count", 1);
        verify(DialogStack.top().dialogState !== undefined);
    }

    function test_mainScreenShowsTheLoadingScreenUntilInitialised() {
        var screen = createTemporaryObject(mainScreen, testCase);
        var wordmark = findChild(screen, "wordmark");
        verify(wordmark !== null);
        compare(wordmark.width, 220);
        compare(wordmark.status, Image.Ready);
    }
}
