import QtQuick
import QtTest
import Tesmor.App
import Tesmor.Tests.Ui

TestCase {
    id: testCase
    name: "LogDialog"
    when: windowShown
    visible: true
    width: 650
    height: 650

    function openDialog() {
        LogDialog.openDialog(testCase);
        var dialog = DialogStack.top();
        verify(dialog !== null);
        tryCompare(dialog, "opened", true);
        // It opens scrolled to the newest events.
        tryVerify(function () { return dialog.list.atYEnd && !dialog.dialogState.scrolling; });
        return dialog;
    }

    function bottomOf(list) {
        return Math.max(list.originY, list.originY + list.contentHeight - list.height);
    }

    function init() {
        LogFixture.clear();
    }

    // Closes every dialog and waits until each is off the screen, so none catches the next test's taps.
    function cleanup() {
        while (DialogStack.count > 0) {
            var dialog = DialogStack.top();
            DialogStack.closeTop();
            tryVerify(function () { return !dialog || !dialog.visible; });
        }
    }

    function test_linesShowTimeAndText() {
        LogFixture.add(2);
        var dialog = openDialog();
        compare(dialog.list.count, 2);
        var first = dialog.list.itemAtIndex(0);
        verify(/^\d\d:\d\d:\d\d \| event 0$/.test(first.text), first.text);
        compare(dialog.list.itemAtIndex(1).text.split(" | ")[1], "event 1");
    }

    function test_clear_data() {
        return [{ tag: "some events", events: 30 }, { tag: "empty log", events: 0 }];
    }

    function test_clear(data) {
        LogFixture.add(data.events);
        var dialog = openDialog();
        compare(dialog.list.count, data.events);
        mouseClick(findChild(dialog.contentItem, "clearButton"));
        compare(dialog.list.count, 0);
        compare(LogFixture.count(), 0);
        // Events recorded afterwards start a new list.
        LogFixture.add(1, "after ");
        dialog.dialogState.refresh();
        compare(dialog.list.count, 1);
    }

    function test_newEventsWaitForARefresh() {
        LogFixture.add(3);
        var dialog = openDialog();
        LogFixture.add(2);
        compare(dialog.list.count, 3);
        dialog.dialogState.refresh();
        compare(dialog.list.count, 5);
    }

    // Within 80 logical pixels of the end the list follows new events; further up it stays put.
    function test_followScroll_data() {
        return [
            { tag: "at the end", above: 0, follows: true },
            { tag: "79 px above the end", above: 79, follows: true },
            { tag: "80 px above the end", above: 80, follows: false },
            { tag: "at the top", above: -1, follows: false }
        ];
    }

    function test_followScroll(data) {
        LogFixture.add(300);
        var dialog = openDialog();
        var list = dialog.list;
        verify(list.contentHeight > list.height + 200);

        list.contentY = data.above < 0 ? list.originY : bottomOf(list) - data.above;
        var before = list.contentY;
        LogFixture.add(20);
        dialog.dialogState.refresh();
        compare(list.count, 320);

        if (data.follows) {
            tryVerify(function () { return !dialog.dialogState.scrolling && list.atYEnd; });
            fuzzyCompare(list.contentY, bottomOf(list), 1);
        } else {
            verify(!dialog.dialogState.scrolling);
            compare(list.contentY, before);
            verify(!list.atYEnd);
        }
    }

    function test_closeButtonClosesTheDialog() {
        var dialog = openDialog();
        mouseClick(findChild(dialog.contentItem, "closeButton"));
        tryCompare(DialogStack, "count", 0);
    }

    // Mouse and touch both drag the list; neither selects text on the way. The drag goes twice as far as the
    // list must move, so that the drag threshold leaves a clear margin.
    function test_pointersDragTheList_data() {
        return [{ tag: "mouse", touch: false }, { tag: "touch", touch: true }];
    }

    function test_pointersDragTheList(data) {
        LogFixture.add(300);
        var dialog = openDialog();
        var list = dialog.list;
        var before = list.contentY;
        if (data.touch) {
            var touch = touchEvent(list);
            touch.press(0, list, 100, 100).commit();
            for (var i = 1; i <= 15; i++)
                touch.move(0, list, 100, 100 + i * 20).commit();
            touch.release(0, list, 100, 400).commit();
        } else {
            mousePress(list, 100, 100);
            for (var j = 1; j <= 15; j++)
                mouseMove(list, 100, 100 + j * 20);
            mouseRelease(list, 100, 400);
        }
        tryVerify(function () { return !list.moving; });
        verify(list.contentY < before - 100, "contentY " + before + " -> " + list.contentY);
    }

    function test_doubleTapSelectsALine() {
        LogFixture.add(3);
        var dialog = openDialog();
        var line = dialog.list.itemAtIndex(1);
        compare(line.selectedText, "");
        mouseDoubleClickSequence(line, 20, line.height / 2);
        compare(line.selectedText, line.text);
        // A tap elsewhere on the dialog takes the focus, and with it the selection, away.
        mouseClick(dialog.contentItem, dialog.contentItem.width / 2, 30);
        compare(line.selectedText, "");
    }

    function test_rightClickOffersToCopyTheLine() {
        LogFixture.add(3);
        var dialog = openDialog();
        var line = dialog.list.itemAtIndex(1);
        var menu = dialog.lineMenu;
        verify(!menu.opened);
        mouseClick(line, 20, line.height / 2, Qt.RightButton);
        tryCompare(menu, "opened", true);
        compare(menu.line, line.text);
        compare(menu.selection, "");
        menu.close();
        tryCompare(menu, "visible", false);
    }
}
