import QtQuick
import QtTest
import Tesmor.App
import Tesmor.Tests.PrinterDialogs

// The two lists as the printer selection screen places them, over the real registry.
TestCase {
    id: testCase
    name: "ConfiguredPrintersList"
    when: windowShown
    visible: true
    width: 650
    height: 650

    Column {
        width: 600
        spacing: 16
        ConfiguredPrintersList {
            id: invoiceList
            width: parent.width
            title: "Invoice printer"
            role: "invoices"
            printers: SelectionModel.invoicePrinters
            model: SelectionModel
            discovering: SelectionModel.discovering
            showAddMore: false
            maxListHeight: 145
            scrollable: false
        }
        ConfiguredPrintersList {
            id: orderList
            width: parent.width
            title: "Order printers"
            role: "orders"
            printers: SelectionModel.orderPrinters
            model: SelectionModel
            discovering: SelectionModel.discovering
            showAddMore: true
            maxListHeight: 256
            scrollable: true
        }
    }

    function closeDialogs() {
        while (DialogStack.count > 0) {
            var dialog = DialogStack.top();
            DialogStack.closeTop();
            tryVerify(function () { return !dialog || !dialog.visible; });
        }
    }

    function init() {
        Fixture.retireAll();
    }

    function cleanup() {
        closeDialogs();
        if (Fixture.discovering())
            Fixture.endDiscovery();
        tryVerify(function () { return !Fixture.discovering(); });
    }

    function bubbleOf(list, index) {
        var bubble = null;
        tryVerify(function () {
            bubble = findChild(list, "bubbleRepeater").itemAt(index);
            return bubble !== null && bubble.width > 0;
        });
        waitForItemPolished(list);
        wait(0);
        return bubble;
    }

    function openDialog() {
        var dialog = DialogStack.top();
        verify(dialog !== null);
        tryCompare(dialog, "opened", true);
        return dialog;
    }

    function test_invoice_list_offers_add_only_while_empty() {
        verify(!findChild(invoiceList, "addMoreButton").visible);
        verify(findChild(invoiceList, "emptyBubble").visible);
        verify(findChild(orderList, "addMoreButton").visible);
        verify(findChild(orderList, "emptyBubble").visible);

        var printer = Fixture.addNetwork("127.0.0.21", "aa:00:00:00:00:21", "Caja", true);
        Fixture.assign(printer, "invoices");
        verify(!findChild(invoiceList, "emptyBubble").visible);
        verify(!findChild(invoiceList, "addMoreButton").visible);
        compare(findChild(bubbleOf(invoiceList, 0), "printerName").text, "Caja");

        Fixture.assign(printer, "orders");
        verify(!findChild(orderList, "emptyBubble").visible);
        verify(findChild(orderList, "addMoreButton").visible);
    }

    function test_assign_from_empty_list() {
        var printer = Fixture.addNetwork("127.0.0.22", "aa:00:00:00:00:22", null, true, 2);
        mouseClick(findChild(invoiceList, "emptyBubble"));
        var dialog = openDialog();
        var list = findChild(dialog.contentItem, "content").item;
        tryVerify(function () { return list.printers.count === 1; });
        var row = findChild(list, "row0");
        mouseClick(row, 40, row.height / 2);
        compare(list.listState.selectedPrinter, printer);
        compare(list.listState.selectedPaperSize, 3);
        tryCompare(findChild(row, "editing"), "x", 0);
        var field = findChild(row, "nameField");
        mouseClick(field);
        keyClick(Qt.Key_B);
        keyClick(Qt.Key_A);
        list.listState.choosePaperSize("1");
        mouseClick(findChild(row, "confirmButton"));
        tryCompare(DialogStack, "count", 0);
        // Off the screen before the next test taps.
        tryVerify(function () { return !dialog || !dialog.visible; });

        compare(Fixture.roleOf(printer), "invoices");
        compare(Fixture.nameOf(printer), "ba");
        compare(Fixture.paperSizeOf(printer), 1);
        compare(findChild(bubbleOf(invoiceList, 0), "printerName").text, "ba");
        compare(findChild(bubbleOf(invoiceList, 0), "paperSize").text, "58mm");
        verify(Fixture.stored("invoicePrinters").join("").indexOf("\"name\":\"ba\"") >= 0);
    }

    function test_printer_in_both_roles_removed_from_one_list() {
        var printer = Fixture.addNetwork("127.0.0.23", "aa:00:00:00:00:23", "Barra", true);
        Fixture.assign(printer, "invoices");
        Fixture.assign(printer, "orders");
        compare(Fixture.roleOf(printer), "both");
        mouseClick(findChild(bubbleOf(orderList, 0), "deleteButton"));
        var confirmation = openDialog();
        verify(findChild(confirmation.contentItem, "message").text.indexOf("orders") >= 0);
        mouseClick(findChild(confirmation.contentItem, "acceptButton"));
        tryCompare(DialogStack, "count", 0);
        tryVerify(function () { return !confirmation || !confirmation.visible; });
        compare(Fixture.roleOf(printer), "invoices");
        verify(findChild(orderList, "emptyBubble").visible);
        compare(findChild(bubbleOf(invoiceList, 0), "printerName").text, "Barra");
    }

    function test_cancelling_a_removal() {
        var printer = Fixture.addNetwork("127.0.0.24", "aa:00:00:00:00:24", "Cocina", true);
        Fixture.assign(printer, "orders");
        var sent = Fixture.printerListsSent();
        mouseClick(findChild(bubbleOf(orderList, 0), "deleteButton"));
        var confirmation = openDialog();
        mouseClick(findChild(confirmation.contentItem, "cancelButton"));
        tryCompare(DialogStack, "count", 0);
        tryVerify(function () { return !confirmation || !confirmation.visible; });
        compare(Fixture.roleOf(printer), "orders");
        compare(Fixture.printerListsSent(), sent);
        verify(bubbleOf(orderList, 0) !== null);
    }

    function test_bubble_status_follows_discovery() {
        var online = Fixture.addNetwork("127.0.0.25", "aa:00:00:00:00:25", "Online", true, 3);
        var offline = Fixture.addUsb("USB-25", "Offline", false);
        Fixture.assign(online, "orders");
        Fixture.assign(offline, "orders");
        var on = bubbleOf(orderList, 0);
        var off = bubbleOf(orderList, 1);
        compare(on.opacity, 1.0);
        compare(off.opacity, 0.3);
        compare(findChild(on, "statusDot").color, "#4caf50");
        compare(findChild(off, "statusDot").color, "#f44336");
        compare(findChild(off, "interfaceGlyph").text, "usb");
        verify(!findChild(off, "address").visible);
        compare(findChild(on, "address").text, "127.0.0.25");
        // Only a connected printer's dot blinks, so only its animation runs.
        verify(findChild(on, "dotBlink").running);
        verify(!findChild(off, "dotBlink").running);

        Fixture.startDiscovery();
        tryVerify(function () { return Fixture.discovering(); });
        off = bubbleOf(orderList, 1);
        compare(findChild(off, "statusDot").color, "#eeeeee");
        verify(findChild(off, "dotSpinner").visible);
        verify(!findChild(bubbleOf(orderList, 0), "dotSpinner").visible);

        Fixture.endDiscovery();
        tryVerify(function () { return !Fixture.discovering(); });
        off = bubbleOf(orderList, 1);
        compare(findChild(off, "statusDot").color, "#f44336");
        verify(!findChild(off, "dotSpinner").visible);
    }

    function test_bubble_shows_what_the_printer_said_data() {
        return [
            { tag: "ready", status: "ready", label: "", dot: "#4caf50" },
            { tag: "not answering", status: "notAnswering", label: "", dot: "#4caf50" },
            { tag: "paper low", status: "paperLow", label: "Paper low", dot: "#ff9800" },
            { tag: "paper out", status: "paperOut", label: "No paper", dot: "#f44336" },
            { tag: "cover open", status: "coverOpen", label: "Cover open", dot: "#f44336" },
            { tag: "error", status: "error", label: "Error", dot: "#f44336" }
        ];
    }

    function test_bubble_shows_what_the_printer_said(data) {
        var printer = Fixture.addNetwork("127.0.0.27", "aa:00:00:00:00:27", "Estado", true);
        Fixture.assign(printer, "orders");
        Fixture.setStatus(printer, data.status);
        var bubble = bubbleOf(orderList, 0);
        var badge = findChild(bubble, "statusBadge");
        compare(badge.visible, data.label !== "");
        if (data.label !== "") {
            compare(findChild(bubble, "statusLabel").text, data.label);
            compare(findChild(bubble, "statusLabel").color, data.dot);
        }
        compare(findChild(bubble, "statusDot").color, data.dot);
        Fixture.setStatus(printer, "unknown");
    }

    function test_tap_on_card_edits_and_print_icon_prints() {
        var printer = Fixture.addNetwork("127.0.0.26", "aa:00:00:00:00:26", "Tap", true);
        Fixture.assign(printer, "orders");
        var sent = Fixture.testPrintsSent();
        var pb = findChild(bubbleOf(orderList, 0), "printButton");
        mouseClick(pb);
        compare(DialogStack.count, 0);
        tryVerify(function () { return Fixture.testPrintsSent() === sent + 1; }, 5000);

        var bubble = bubbleOf(orderList, 0);
        mouseClick(bubble, 5, bubble.height / 2);
        var dialog = openDialog();
        compare(dialog.printer, printer);
        compare(dialog.role, "orders");
    }
}
