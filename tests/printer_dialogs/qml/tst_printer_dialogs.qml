import QtQuick
import QtTest
import Tesmor.App
import Tesmor.Tests.PrinterDialogs

// The add printers dialog and the printer configuration dialog, opened as the lists open them.
TestCase {
    id: testCase
    name: "PrinterDialogs"
    when: windowShown
    visible: true
    width: 650
    height: 650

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

    function topDialog() {
        var dialog = DialogStack.top();
        verify(dialog !== null);
        tryCompare(dialog, "opened", true);
        return dialog;
    }

    property var saved: []

    function openAdd(role) {
        saved = [];
        AddPrinters.openDialog(testCase, role, function (printer) { saved.push(printer); });
        return topDialog();
    }

    function listOf(dialog) {
        return findChild(dialog.contentItem, "content").item;
    }

    function openUpdate(printer, role) {
        var calls = { updates: [], removals: [] };
        UpdatePrinters.openDialog(testCase, function (p, r) {
            calls.removals.push([p, r]);
            SelectionModel.removePrinter(p, r);
        }, function (p, name, paperSize) {
            calls.updates.push([p, name, paperSize]);
            SelectionModel.updatePrinterData(p, name, paperSize);
        }, printer, role);
        var dialog = topDialog();
        return { dialog: dialog, calls: calls, state: dialog.dialogState };
    }

    function test_no_printers_found() {
        Fixture.addUsb("USB-40", "Usb", false);
        Fixture.addNetwork("127.0.0.40", "aa:00:00:00:00:40", "Off", false);
        var held = Fixture.addNetwork("127.0.0.41", "aa:00:00:00:00:41", "Held", true);
        Fixture.assign(held, "orders");
        var dialog = openAdd("orders");
        var list = listOf(dialog);
        compare(list.printers.count, 0);
        verify(findChild(list, "noPrinters").visible);
        compare(findChild(list, "noPrinters").text, "No se encontraron impresoras");
    }

    // A USB printer plugged in while the dialog is open is offered at once, beside the network ones, and
    // one pulled out goes.
    function test_usb_printer_offered_when_plugged_in() {
        Fixture.addNetwork("127.0.0.146", "aa:00:00:00:01:46", "Bar", true);
        var dialog = openAdd("orders");
        var list = listOf(dialog);
        compare(list.printers.count, 1);
        var printer = Fixture.plugUsb("514", "SN-46", "Acme", "RP-80", "/dev/usb/lp0");
        // The dialog repaints on the plug event: its list is made again.
        tryVerify(function () {
            var row = findChild(listOf(dialog), "row1");
            return row !== null && findChild(row, "displayName") !== null;
        });
        list = listOf(dialog);
        compare(list.printers.count, 2);
        var network = findChild(list, "row0");
        var usb = findChild(list, "row1");
        compare(findChild(network, "interfaceGlyph").text, "wifi");
        compare(findChild(usb, "interfaceGlyph").text, "usb");
        compare(findChild(usb, "displayName").text, "Acme RP-80");
        verify(list.printers.get(1) === printer);

        Fixture.unplugUsb(printer);
        tryCompare(listOf(dialog).printers, "count", 1);
        compare(findChild(findChild(listOf(dialog), "row0"), "displayName").text, "Bar");
    }

    // Every USB row says USB; two printers of one model are told apart by serial number, or by port when
    // they have none. The tab over the rows does not claim they are network printers.
    function test_usb_rows_tell_printers_of_one_model_apart() {
        Fixture.addNetwork("127.0.0.147", "aa:00:00:00:01:47", "Bar", true);
        var dialog = openAdd("orders");
        var first = Fixture.plugUsb("520", "SN-1", "Acme", "RP-80", "/dev/usb/lp0", "1-1");
        var second = Fixture.plugUsb("520", "SN-2", "Acme", "RP-80", "/dev/usb/lp1", "1-2");
        var third = Fixture.plugUsb("520", "", "Acme", "RP-80", "/dev/usb/lp2", "1-1.4");
        verify(first !== second && second !== third && first !== third);
        compare(first.deviceID, "1208-520");
        compare(second.deviceID, "1208-520-2");
        compare(third.deviceID, "1208-520-3");
        tryVerify(function () {
            var row = findChild(listOf(dialog), "row3");
            return row !== null && findChild(row, "usbLabel") !== null;
        });
        var list = listOf(dialog);
        compare(list.printers.count, 4);
        verify(!findChild(findChild(list, "row0"), "usbLabel").visible);
        var labels = [];
        for (var i = 1; i <= 3; ++i) {
            var row = findChild(list, "row" + i);
            compare(findChild(row, "displayName").text, "Acme RP-80");
            verify(findChild(row, "usbLabel").visible);
            labels.push(findChild(row, "usbLabel").text);
        }
        compare(labels, ["USB · serial number SN-1", "USB · serial number SN-2", "USB · port 1-1.4"]);
        compare(findChild(dialog.contentItem, "tabs").itemAt(0).text, "Printers found");
    }

    function test_preselected_paper_size_data() {
        return [{ tag: "58mm", code: 1, selected: 1, shown: "58mm" },
                { tag: "80mm", code: 3, selected: 3, shown: "80mm" },
                { tag: "other code", code: 2, selected: 3, shown: "80mm" }];
    }

    function test_preselected_paper_size(data) {
        Fixture.addNetwork("127.0.0.42", "bb:00:00:00:00:0" + data.code, "P", true, data.code);
        var list = listOf(openAdd("orders"));
        compare(list.printers.count, 1);
        var row = findChild(list, "row0");
        mouseClick(row, 40, row.height / 2);
        tryCompare(findChild(row, "editing"), "x", 0);
        compare(list.listState.selectedPaperSize, data.selected);
        compare(findChild(row, "paperSizeSelector").displayText, data.shown);
    }

    function test_back_leaves_typed_name_and_clearing_removes_it() {
        var printer = Fixture.addNetwork("127.0.0.43", "aa:00:00:00:00:43", "Old", true);
        var list = listOf(openAdd("invoices"));
        var row = findChild(list, "row0");
        mouseClick(row, 40, row.height / 2);
        tryCompare(findChild(row, "editing"), "x", 0);
        var field = findChild(row, "nameField");
        compare(field.text, "Old");
        mouseClick(field);
        keyClick(Qt.Key_X);
        compare(Fixture.nameOf(printer), "Oldx");
        mouseClick(findChild(row, "backButton"));
        verify(list.listState.selectedPrinter === null);
        compare(Fixture.nameOf(printer), "Oldx");
        compare(Fixture.roleOf(printer), "na");

        mouseClick(row, 40, row.height / 2);
        tryCompare(findChild(row, "editing"), "x", 0);
        field = findChild(row, "nameField");
        field.selectAll();
        mouseClick(field);
        field.selectAll();
        keyClick(Qt.Key_Backspace);
        compare(Fixture.nameOf(printer), null);
    }

    function test_test_button_prints_without_selecting() {
        Fixture.addNetwork("127.0.0.44", "aa:00:00:00:00:44", "T", true);
        var list = listOf(openAdd("orders"));
        var sent = Fixture.testPrintsSent();
        mouseClick(findChild(findChild(list, "row0"), "testButton"));
        verify(list.listState.selectedPrinter === null);
        tryVerify(function () { return Fixture.testPrintsSent() === sent + 1; }, 5000);
    }

    function test_discovery_resets_editing_row() {
        Fixture.addNetwork("127.0.0.45", "aa:00:00:00:00:45", "D", true, 1);
        var dialog = openAdd("orders");
        var list = listOf(dialog);
        var row = findChild(list, "row0");
        mouseClick(row, 40, row.height / 2);
        tryCompare(findChild(row, "editing"), "x", 0);
        list.listState.choosePaperSize("3");
        verify(findChild(dialog.contentItem, "rescanButton").visible);

        Fixture.startDiscovery();
        tryVerify(function () { return Fixture.discovering(); });
        verify(findChild(dialog.contentItem, "searching").visible);
        verify(!findChild(dialog.contentItem, "rescanButton").visible);
        list = listOf(dialog);
        verify(list.listState.selectedPrinter === null);
        compare(list.listState.selectedPaperSize, 3);

        row = findChild(list, "row0");
        mouseClick(row, 40, row.height / 2);
        tryCompare(findChild(row, "editing"), "x", 0);
        compare(list.listState.selectedPaperSize, 1);
        Fixture.endDiscovery();
        tryVerify(function () { return !Fixture.discovering(); });
        list = listOf(dialog);
        verify(list.listState.selectedPrinter === null);
        verify(findChild(dialog.contentItem, "rescanButton").visible);
    }

    Component {
        id: addPrintersState
        AddPrintersState {
            role: "orders"
        }
    }

    function test_closing_stops_listening() {
        var open = createTemporaryObject(addPrintersState, testCase);
        var closed = createTemporaryObject(addPrintersState, testCase);
        closed.close();
        var openBefore = open.generation;
        var closedBefore = closed.generation;
        Fixture.startDiscovery();
        Fixture.endDiscovery();
        tryVerify(function () { return !Fixture.discovering(); });
        compare(open.generation, openBefore + 2);
        compare(closed.generation, closedBefore);
    }

    function test_confirm_stores_name_and_paper_size() {
        var printer = Fixture.addNetwork("127.0.0.46", "aa:00:00:00:00:46", null, true, 3);
        var sent = Fixture.printerListsSent();
        var dialog = openAdd("orders");
        var list = listOf(dialog);
        var row = findChild(list, "row0");
        mouseClick(row, 40, row.height / 2);
        tryCompare(findChild(row, "editing"), "x", 0);
        mouseClick(findChild(row, "nameField"));
        keyClick(Qt.Key_K);
        var selector = findChild(row, "paperSizeSelector");
        selector.currentIndex = 0;
        selector.activated(0);
        mouseClick(findChild(row, "confirmButton"));
        tryCompare(DialogStack, "count", 0);
        compare(saved.length, 1);
        compare(saved[0], printer);
        // The stand-in was not called here: onSave is the opener's; assign as the list would.
        SelectionModel.assignPrinter(saved[0], "orders");
        compare(Fixture.roleOf(printer), "orders");
        compare(Fixture.nameOf(printer), "k");
        compare(Fixture.paperSizeOf(printer), 1);
        verify(Fixture.printerListsSent() > sent);
    }

    function test_update_saves_pending_values() {
        var printer = Fixture.addNetwork("127.0.0.47", "aa:00:00:00:00:47", "Caja", true, 1);
        Fixture.assign(printer, "invoices");
        var opened = openUpdate(printer, "invoices");
        var field = findChild(opened.dialog.contentItem, "nameField");
        compare(field.text, "Caja");
        field.selectAll();
        mouseClick(field);
        field.selectAll();
        keyClick(Qt.Key_Backspace);
        keyClick(Qt.Key_N);
        compare(Fixture.nameOf(printer), "Caja");
        opened.state.updatePaperSize("3");
        compare(findChild(opened.dialog.contentItem, "paperSizeSelector").displayText, "80mm");
        compare(Fixture.paperSizeOf(printer), 1);
        mouseClick(findChild(opened.dialog.contentItem, "saveButton"));
        tryCompare(DialogStack, "count", 0);
        compare(opened.calls.updates.length, 1);
        compare(Fixture.nameOf(printer), "n");
        compare(Fixture.paperSizeOf(printer), 3);
        verify(Fixture.stored("invoicePrinters").join("").indexOf("\"name\":\"n\"") >= 0);
    }

    function test_name_is_limited_to_25_characters() {
        var printer = Fixture.addNetwork("127.0.0.48", "aa:00:00:00:00:48", null, true);
        Fixture.assign(printer, "orders");
        var opened = openUpdate(printer, "orders");
        var field = findChild(opened.dialog.contentItem, "nameField");
        mouseClick(field);
        for (var i = 0; i < 26; ++i)
            keyClick(Qt.Key_A);
        compare(field.text.length, 25);
        compare(opened.state.name.length, 25);
    }

    function test_selector_shows_the_stored_paper_size_data() {
        return [
            { tag: "58 mm", code: 1, shown: "58mm" },
            { tag: "80 mm as stored", code: 2, shown: "80mm" },
            { tag: "80 mm as chosen", code: 3, shown: "80mm" }
        ];
    }

    function test_selector_shows_the_stored_paper_size(data) {
        var printer = Fixture.addNetwork("127.0.0.6" + data.code, "bb:00:00:00:00:6" + data.code, "S", true, data.code);
        Fixture.assign(printer, "orders");
        var opened = openUpdate(printer, "orders");
        compare(findChild(opened.dialog.contentItem, "paperSizeSelector").displayText, data.shown);
        compare(opened.state.paperSize, data.code);
        mouseClick(findChild(opened.dialog.contentItem, "cancelButton"));
        tryCompare(DialogStack, "count", 0);
    }

    function test_cancel_leaves_paper_size() {
        var printer = Fixture.addNetwork("127.0.0.49", "aa:00:00:00:00:49", "P", true, 1);
        Fixture.assign(printer, "orders");
        var sent = Fixture.printerListsSent();
        var opened = openUpdate(printer, "orders");
        var selector = findChild(opened.dialog.contentItem, "paperSizeSelector");
        selector.currentIndex = 1;
        selector.activated(1);
        compare(opened.state.paperSize, 3);
        mouseClick(findChild(opened.dialog.contentItem, "cancelButton"));
        tryCompare(DialogStack, "count", 0);
        compare(opened.calls.updates.length, 0);
        compare(Fixture.paperSizeOf(printer), 1);
        compare(Fixture.printerListsSent(), sent);
    }

    function infoRows(dialog) {
        var rows = dialog.dialogState.infoRows;
        var shown = {};
        for (var i = 0; i < rows.length; ++i)
            shown[rows[i].caption] = rows[i];
        return { list: rows, byCaption: shown };
    }

    // The colour that the dialog shows the value of the row with this caption in.
    function shownColor(dialog, caption) {
        var shownRows = findChild(dialog.contentItem, "infoRows");
        for (var i = 0; i < shownRows.count; ++i) {
            var item = shownRows.itemAt(i);
            if (item && item.caption === caption)
                return item.valueColor;
        }
        return undefined;
    }

    function showsColor(dialog, caption, expected) {
        tryVerify(function () { return Qt.colorEqual(shownColor(dialog, caption), expected); }, 5000,
                  caption + " in " + shownColor(dialog, caption) + ", not " + expected);
    }

    function test_information_rows_data() {
        return [
            { tag: "network online", usb: false, connected: true,
              captions: ["Connection", "IP address", "MAC address", "Status", "Printer status"],
              values: ["Network", "127.0.0.50", "AB:CD:EF:00:00:50", "Online", "Not asked yet"],
              statusColor: "#4CAF50" },
            { tag: "usb offline", usb: true, connected: false,
              captions: ["Connection", "Device", "Vendor", "Product", "Serial number", "Device node", "Status"],
              values: ["USB", "USB-50", "1208 (04b8)", "513 (0201)", "-", "-", "Offline"],
              statusColor: "#F44336" },
            { tag: "usb plugged in", usb: true, plugged: true, connected: true,
              captions: ["Connection", "Device", "Vendor", "Product", "Serial number", "Device node", "Status"],
              values: ["USB", "usb:1208-515:serial:SN 50", "1208 (04b8)", "515 (0203)", "SN 50", "/dev/usb/lp3",
                       "Online"],
              statusColor: "#4CAF50" }
        ];
    }

    function test_information_rows(data) {
        var printer = data.plugged ? Fixture.plugUsb("515", "SN 50", "Acme", "RP-58", "/dev/usb/lp3")
                    : data.usb ? Fixture.addUsb("USB-50", null, data.connected, "513")
                    : Fixture.addNetwork("127.0.0.50", "ab:cd:ef:00:00:50", null, data.connected);
        Fixture.assign(printer, "orders");
        var opened = openUpdate(printer, "orders");
        var rows = opened.state.infoRows;
        compare(rows.map(function (r) { return r.caption; }), data.captions);
        compare(rows.map(function (r) { return r.value; }), data.values);
        showsColor(opened.dialog, "Status", data.statusColor);
        showsColor(opened.dialog, "Connection", "#0B051D"); // plain values in ink
        var shownRows = findChild(opened.dialog.contentItem, "infoRows");
        compare(shownRows.count, data.captions.length);
        compare(shownRows.itemAt(1).value, data.values[1]);
    }

    // The status row follows the printer while the dialog is open.
    function test_status_row_follows_the_printer() {
        var printer = Fixture.addNetwork("127.0.0.53", "ab:cd:ef:00:00:53", null, true);
        Fixture.assign(printer, "orders");
        var opened = openUpdate(printer, "orders");
        compare(infoRows(opened.dialog).byCaption["Printer status"].value, "Not asked yet");
        showsColor(opened.dialog, "Printer status", "#0B051D");
        Fixture.setStatus(printer, "paperOut");
        compare(infoRows(opened.dialog).byCaption["Printer status"].value, "Out of paper");
        showsColor(opened.dialog, "Printer status", "#F44336");
        Fixture.setStatus(printer, "paperLow");
        compare(infoRows(opened.dialog).byCaption["Printer status"].value, "Paper running low");
        showsColor(opened.dialog, "Printer status", "#FF9800");
        var shownRows = findChild(opened.dialog.contentItem, "infoRows");
        tryCompare(shownRows.itemAt(4), "value", "Paper running low");
        Fixture.setStatus(printer, "unknown");
    }

    function test_removal_cancelled_keeps_dialog() {
        var printer = Fixture.addNetwork("127.0.0.51", "aa:00:00:00:00:51", "R", true);
        Fixture.assign(printer, "orders");
        var opened = openUpdate(printer, "orders");
        mouseClick(findChild(opened.dialog.contentItem, "forgetButton"));
        var confirmation = topDialog();
        verify(confirmation !== opened.dialog);
        compare(DialogStack.count, 2);
        mouseClick(findChild(confirmation.contentItem, "cancelButton"));
        tryCompare(DialogStack, "count", 1);
        compare(DialogStack.top(), opened.dialog);
        compare(opened.calls.removals.length, 0);
        compare(Fixture.roleOf(printer), "orders");
    }

    function test_removal_accepted_closes_both_dialogs() {
        var printer = Fixture.addNetwork("127.0.0.52", "aa:00:00:00:00:52", "R2", true);
        Fixture.assign(printer, "orders");
        Fixture.assign(printer, "invoices");
        var opened = openUpdate(printer, "invoices");
        mouseClick(findChild(opened.dialog.contentItem, "forgetButton"));
        var confirmation = topDialog();
        verify(findChild(confirmation.contentItem, "message").text.indexOf("invoices") >= 0);
        mouseClick(findChild(confirmation.contentItem, "acceptButton"));
        tryCompare(DialogStack, "count", 0);
        compare(opened.calls.removals.length, 1);
        compare(opened.calls.removals[0][1], "invoices");
        compare(Fixture.roleOf(printer), "orders");
    }
}
