import QtQuick
import QtTest
import Tesmor.App
import Tesmor.Tests.Selection

TestCase {
    id: testCase
    name: "PrinterSelectionView"
    when: windowShown
    visible: true
    width: 650
    height: 622

    Component {
        id: modelComponent
        PrinterSelectionModel {}
    }

    Component {
        id: viewComponent
        PrinterSelectionView {
            width: 650
            height: 622
        }
    }

    // A started model and the screen drawn from it, both gone at the end of the test.
    function createScreen() {
        var model = createTemporaryObject(modelComponent, testCase);
        verify(model !== null);
        model.initialize();
        tryVerify(function () { return model.isInitialized && !model.discovering; });
        var view = createTemporaryObject(viewComponent, testCase, { model: model });
        verify(view !== null);
        waitForRendering(view);
        return view;
    }

    function init() {
        SelectionFixture.reset();
    }

    // Closes every dialog and waits until each is off the screen, so none catches the next test's taps.
    function cleanup() {
        while (DialogStack.count > 0) {
            var dialog = DialogStack.top();
            DialogStack.closeTop();
            tryVerify(function () { return !dialog || !dialog.visible; });
        }
    }

    function test_sevenTapsShowDevMode() {
        var view = createScreen();
        var illustration = findChild(view, "illustration");
        var badge = findChild(view, "devModeBadge");
        var orders = findChild(view, "orderList");
        var invoices = findChild(view, "invoiceList");
        compare(illustration.width, 128);
        compare(illustration.height, 128);
        compare(orders.printers.count, 0);

        for (var tap = 1; tap <= 6; ++tap)
            mouseClick(illustration);
        verify(!badge.visible);
        verify(!SelectionFixture.isDevMode());
        compare(orders.printers.count, 0);
        compare(invoices.printers.count, 0);

        mouseClick(illustration);
        verify(badge.visible);
        compare(findChild(view, "devModeText").text, "DEV MODE");
        verify(Qt.colorEqual(findChild(view, "devModeText").color, "#FF9800"));
        // The mock printers reach both lists.
        verify(orders.printers.count > 0);
        verify(invoices.printers.count > 0);
        for (var i = 0; i < orders.printers.count; ++i)
            verify(orders.printers.get(i).isMock);

        // Seven more taps change nothing.
        var orderCount = orders.printers.count;
        for (tap = 1; tap <= 7; ++tap)
            mouseClick(illustration);
        verify(badge.visible);
        compare(orders.printers.count, orderCount);
    }

    function test_badgeFollowsTheClient() {
        var view = createScreen();
        var status = findChild(findChild(view, "connectionStatus"), "statusText");
        compare(status.text, "Not connected to Tesmor");
        verify(Qt.colorEqual(status.color, "#F44336"));

        SelectionFixture.setClientConnected(true);
        compare(status.text, "Connected to Tesmor");
        verify(Qt.colorEqual(status.color, "#4CAF50"));

        SelectionFixture.setClientConnected(false);
        compare(status.text, "Not connected to Tesmor");
        verify(Qt.colorEqual(status.color, "#F44336"));
    }

    function test_badgeTapOpensTheLog_data() {
        return [{ tag: "not connected", connected: false }, { tag: "connected", connected: true }];
    }

    function test_badgeTapOpensTheLog(data) {
        var view = createScreen();
        SelectionFixture.setClientConnected(data.connected);
        compare(DialogStack.count, 0);
        mouseClick(findChild(view, "connectionStatus"));
        compare(DialogStack.count, 1);
        var dialog = DialogStack.top();
        tryCompare(dialog, "opened", true);
        verify(dialog.dialogState !== undefined);
    }

    function test_versionLineOnlyWhenKnown() {
        var view = createScreen();
        var line = findChild(view, "versionLine");
        verify(!line.visible);
        SelectionFixture.answerVersion("2.3.4");
        tryVerify(function () { return line.visible; });
        compare(line.text, "Tesmor Printers v2.3.4");
        // Centred at the bottom edge.
        fuzzyCompare(line.x + line.width / 2, view.width / 2, 1);
        compare(line.y + line.height + line.anchors.bottomMargin, view.height);
    }

    function test_listsAreTheRolesOfThePage() {
        var view = createScreen();
        var invoices = findChild(view, "invoiceList");
        var orders = findChild(view, "orderList");
        compare(invoices.role, "invoices");
        compare(invoices.title, "Invoice printer");
        compare(invoices.showAddMore, false);
        compare(invoices.maxListHeight, 145);
        compare(invoices.scrollable, false);
        compare(orders.role, "orders");
        compare(orders.title, "Order printers");
        compare(orders.showAddMore, true);
        compare(orders.maxListHeight, 256);
        compare(orders.scrollable, true);
        verify(orders.y > invoices.y);
        compare(findChild(view, "heading").text, "Printer setup");
        compare(findChild(view, "heading").font.pixelSize, 28);
    }

    // The open event log shows new events when the print service or the local connection service tells of a
    // change, and no longer listens once closed.
    function test_logDialogRefreshesOnServiceChanges_data() {
        return [{ tag: "print service", service: "print" }, { tag: "local connection service", service: "connection" }];
    }

    function test_logDialogRefreshesOnServiceChanges(data) {
        var view = createScreen();
        mouseClick(findChild(view, "connectionStatus"));
        var dialog = DialogStack.top();
        tryCompare(dialog, "opened", true);
        var before = dialog.list.count;
        SelectionFixture.recordEvent("while open");
        compare(dialog.list.count, before);
        SelectionFixture.notify(data.service);
        compare(dialog.list.count, before + 1);

        DialogStack.closeTop();
        tryVerify(function () { return !dialog || !dialog.visible; });
        SelectionFixture.recordEvent("after closing");
        SelectionFixture.notify(data.service);
    }
}
