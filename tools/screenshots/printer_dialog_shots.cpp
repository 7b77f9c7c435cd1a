/*
 * Stages printers in different states and saves pictures of the dialogs and lists that show them.
 * Dialog pictures go through the same steps: open, let the window settle, save, then close, so
 * that the next one starts without a dialog on top. dialogs() leaves its two network printers in
 * the controller and addPrintersUsb() builds on one of them, so the order of calls matters: the
 * empty dialog first, then dialogs(), then the USB picture. lists() works without the controller,
 * setting printers directly as properties of a QML stage. A failed save makes the result false,
 * but the remaining pictures are still taken.
 */
#include "printer_dialog_shots.h"

#include "shot_support.h"

#include <quick_window_adapter.h>

#include <models/network_printer.h>
#include <models/usb_printer.h>
#include <services/print_service/print_service.h>
#include <widgets/add_printers.h>
#include <widgets/dialog_stack.h>
#include <widgets/printer_item.h>
#include <widgets/printer_list_model.h>
#include <widgets/printer_role_filter.h>
#include <widgets/printers_list_state.h>
#include <widgets/update_printers.h>

#include <QJSValue>
#include <QQuickItem>
#include <QtMath>

#include <algorithm>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

QQuickItem* rootItem(QuickWindowAdapter& window) {
    return window.view().rootObject();
}

// Closes from the top until the stack is empty. No events run inside the loop, so it relies on
// closeTop() changing what top() returns at once. The wait afterwards keeps a closing dialog out
// of the next picture.
void closeDialogs(QuickWindowAdapter& window) {
    DialogStack* dialogs = DialogStack::of(window.engine());
    while (dialogs->top())
        dialogs->closeTop();
    settle(400ms);
}

// Builds a network printer that belongs to no registry until a caller adds it. A `name` of
// std::nullopt makes an unnamed printer, which addPrintersUsb() later uses to recognise the one it
// keeps.
std::shared_ptr<NetworkPrinter> networkPrinter(const QString& address, const QString& mac,
                                               std::optional<QString> name, bool connected,
                                               int paperSize = 2) {
    auto printer = std::make_shared<NetworkPrinter>(address, std::nullopt, mac, std::move(name), paperSize);
    printer->isConnected = connected;
    return printer;
}

// The device name and the ids are fixed, so two printers made here differ only in name and
// connection. Use foundUsbPrinter() where several devices must be told apart.
std::shared_ptr<UsbPrinter> usbPrinter(const QString& name, bool connected) {
    auto printer = std::make_shared<UsbPrinter>(QStringLiteral("USB-0416-5011"), name, QStringLiteral("5011"),
                                                PrinterRole::invoices, QStringLiteral("0416"), 1);
    printer->isConnected = connected;
    return printer;
}

// The printers as one list of the stage shows them: each given `role`, kept by `owner`.
QVariant roleList(QObject* owner, PrinterRole role,
                  std::initializer_list<std::shared_ptr<LocalPrinter>> printers) {
    // The role is written to the shared printer itself, not to a copy, so it replaces whatever
    // role the constructor gave. It is set before the model is built, so the filter for the same
    // role finds it in place.
    LocalPrinterList list;
    for (const auto& printer : printers) {
        printer->role = role;
        list.append(printer);
    }
    // Each call makes a new filter and a new model. The filter is handed to `owner` and the model
    // to the filter, so nothing here deletes them.
    auto* filter = new PrinterRoleFilter(owner);
    filter->setRole(PrinterRoleExtension::name(role));
    filter->setSourceModel(new PrinterListModel(list, filter));
    return QVariant::fromValue(filter);
}

// The list of the open add printers dialog.
QObject* printersListOf(QuickWindowAdapter& window) {
    // Goes from the top dialog to its child named "content" and from there to the object in that
    // child's `item` property. A missing step gives null instead of a crash, so callers must check
    // the result.
    QObject* dialog = DialogStack::of(window.engine())->top();
    QObject* content = dialog ? dialog->findChild<QObject*>(QStringLiteral("content")) : nullptr;
    return content ? content->property("item").value<QObject*>() : nullptr;
}

// A USB printer found and offered, without a role yet.
std::shared_ptr<UsbPrinter> foundUsbPrinter(const QString& deviceName, const QString& vendorId,
                                            const QString& productId, const QString& name) {
    auto printer = std::make_shared<UsbPrinter>(deviceName, name, productId, PrinterRole::na, vendorId);
    printer->isConnected = true;
    return printer;
}

} // namespace

namespace PrinterDialogShots {

// Adds and hides nothing itself: the picture is empty only while the registry holds no printer to
// offer. Run it before dialogs(), which adds two.
bool addPrintersEmpty(QuickWindowAdapter& window, const QDir& folder) {
    AddPrinters::create(window.engine(), nullptr)->openDialog(rootItem(window), QStringLiteral("orders"), {});
    settle(800ms);
    const bool ok = save(window, folder, QStringLiteral("add-printers-empty.png"));
    closeDialogs(window);
    return ok;
}

bool dialogs(QuickWindowAdapter& window, PrintService& printService, const QDir& folder) {
    bool ok = true;
    // Found on the network, connected and without a role: offered to either list.
    PrintersController& controller = printService.printersController;
    // The two printers differ on purpose. This one has a name and a paper size other than the
    // default, which the editing picture needs; the next has no name, which addPrintersUsb() looks
    // for.
    controller.addPrinter(networkPrinter(QStringLiteral("192.168.1.70"), QStringLiteral("00:11:62:0a:1b:70"),
                                         QStringLiteral("Terrace"), true, 1));
    controller.addPrinter(networkPrinter(QStringLiteral("192.168.1.71"), QStringLiteral("00:11:62:0a:1b:71"),
                                         std::nullopt, true));
    settle(300ms);

    AddPrinters::create(window.engine(), nullptr)->openDialog(rootItem(window), QStringLiteral("orders"), {});
    settle(800ms);
    ok &= save(window, folder, QStringLiteral("add-printers-found.png"));

    // The list exists only while the dialog is open, so it is looked up after the dialog has
    // settled and used before closeDialogs().
    QObject* list = printersListOf(window);
    auto* listState = list ? list->property("listState").value<PrintersListState*>() : nullptr;
    auto* printers = list ? list->property("printers").value<PrinterRoleFilter*>() : nullptr;
    // The count check keeps the row index valid: two printers give min(1, 1) = 1, one gives min(1,
    // 0) = 0, but none would give -1.
    if (listState && printers && printers->count() > 0) {
        // Terrace, the second row, prints on 58 mm paper: the row opens with that choice.
        listState->select(printers->get(std::min(1, printers->count() - 1)));
        settle(800ms);
        ok &= save(window, folder, QStringLiteral("add-printers-editing.png"));
    } else {
        // Without a row the picture is skipped and the result becomes false, yet the run goes on
        // to the configuration dialogs.
        std::fprintf(stderr, "no printer row to edit in the add printers dialog\n");
        ok = false;
    }
    closeDialogs(window);

    // One UpdatePrinters object serves the three configuration dialogs in turn. Their printers are
    // made for the picture and are not added to the controller here, so they do not turn up in the
    // add printers dialog through this code.
    UpdatePrinters* update = UpdatePrinters::create(window.engine(), nullptr);
    // The MAC address as the scanner stores it, in lower case; the dialog shows it in upper case.
    auto kitchen = networkPrinter(QStringLiteral("192.168.1.50"), QStringLiteral("00:11:62:0a:1b:50"),
                                  QStringLiteral("Kitchen"), true, 3);
    update->openDialog(rootItem(window), {}, {}, new PrinterItem(kitchen, update), QStringLiteral("orders"));
    settle(800ms);
    ok &= save(window, folder, QStringLiteral("configure-network.png"));
    closeDialogs(window);

    auto terrace = networkPrinter(QStringLiteral("192.168.1.61"), QStringLiteral("00:11:62:0a:1b:61"),
                                  QStringLiteral("Terrace"), true, 3);
    // The status is set before the dialog opens, so its first frame already has it.
    terrace->status = PrinterStatus::paperOut;
    update->openDialog(rootItem(window), {}, {}, new PrinterItem(terrace, update), QStringLiteral("orders"));
    settle(800ms);
    ok &= save(window, folder, QStringLiteral("configure-network-paper-out.png"));
    closeDialogs(window);

    // Offline, unlike the two network printers above, and opened for "invoices" to match the role
    // usbPrinter() gives.
    auto receipts = usbPrinter(QStringLiteral("Receipts"), false);
    update->openDialog(rootItem(window), {}, {}, new PrinterItem(receipts, update),
                       QStringLiteral("invoices"));
    settle(800ms);
    ok &= save(window, folder, QStringLiteral("configure-usb.png"));
    closeDialogs(window);
    return ok;
}

// The window cut to the stage's lists, so the picture holds no empty page below them.
void fitToLists(QuickWindowAdapter& window, QQuickItem* stage) {
    // Only the first child is measured, so the stage must keep its lists in that item. Without
    // children the window keeps its size.
    const QList<QQuickItem*> children = stage->childItems();
    if (children.isEmpty())
        return;
    QQuickItem* column = children.first();
    // The space above the column is repeated below it, and a fraction is rounded up so that no
    // edge is cut off. For example, y = 24 and a height of 300.5 give 348.5, so the window becomes
    // 349 high. The width stays.
    window.view().resize(window.view().width(), qCeil(column->y() * 2 + column->height()));
    settle(500ms);
}

bool lists(QuickWindowAdapter& window, const QDir& folder) {
    bool ok = true;
    // Remembered because fitToLists() changes the height for each picture; the size is put back at
    // the end.
    const QSize windowSize = window.view().size();
    window.setContent(QUrl(QStringLiteral("qrc:/screenshots/PrinterListsStage.qml")));
    // Fetched only after setContent(), because the root item belongs to the content loaded last.
    // It is null when the QML could not be loaded.
    QQuickItem* stage = rootItem(window);
    if (!stage) {
        std::fprintf(stderr, "the printer lists stage did not load\n");
        return false;
    }
    settle(800ms);
    fitToLists(window, stage);
    ok &= save(window, folder, QStringLiteral("lists-empty.png"));

    auto frontCounter = usbPrinter(QStringLiteral("Front counter"), true);
    auto office = networkPrinter(QStringLiteral("192.168.1.52"), QStringLiteral("00:11:62:0a:1b:52"),
                                 QStringLiteral("Office"), false);
    auto kitchen = networkPrinter(QStringLiteral("192.168.1.50"), QStringLiteral("00:11:62:0a:1b:50"),
                                  QStringLiteral("Kitchen"), true);
    auto bar = networkPrinter(QStringLiteral("192.168.1.51"), QStringLiteral("00:11:62:0a:1b:51"),
                              QStringLiteral("Bar"), false, 1);
    auto mock = networkPrinter(QStringLiteral("192.168.1.101"), QStringLiteral("00:00:00:00:00:01"),
                               QStringLiteral("Mock Network Order 1"), true);
    mock->isMock = true;
    // Invoices after a discovery run (online and offline); orders while one runs (Bar is being looked for).
    stage->setProperty("invoicePrinters", roleList(stage, PrinterRole::invoices, {frontCounter, office}));
    stage->setProperty("orderPrinters", roleList(stage, PrinterRole::orders, {kitchen, bar, mock}));
    stage->setProperty("orderDiscovering", true);
    settle(1s);
    // The window was cut to the empty lists, so it has to be measured again now that the rows have
    // made them taller.
    fitToLists(window, stage);
    ok &= save(window, folder, QStringLiteral("lists-states.png"));

    // What the printers said about themselves: paper low, paper out, cover open, an error, and ready.
    const auto withStatus = [](std::shared_ptr<NetworkPrinter> printer, PrinterStatus status) {
        // Changes the printer it was given and returns the same one, so a printer can be built and
        // given its status inside the braces of a list.
        printer->status = status;
        return printer;
    };
    // Setting the property again replaces the list of the previous picture; these printers are new
    // objects, even where a name or an address was used before.
    stage->setProperty(
        "invoicePrinters",
        roleList(
            stage, PrinterRole::invoices,
            {withStatus(networkPrinter(QStringLiteral("192.168.1.60"), QStringLiteral("00:11:62:0a:1b:60"),
                                       QStringLiteral("Front desk"), true),
                        PrinterStatus::paperLow),
             withStatus(networkPrinter(QStringLiteral("192.168.1.61"), QStringLiteral("00:11:62:0a:1b:61"),
                                       QStringLiteral("Terrace"), true),
                        PrinterStatus::paperOut)}));
    stage->setProperty(
        "orderPrinters",
        roleList(
            stage, PrinterRole::orders,
            {withStatus(networkPrinter(QStringLiteral("192.168.1.62"), QStringLiteral("00:11:62:0a:1b:62"),
                                       QStringLiteral("Grill"), true),
                        PrinterStatus::coverOpen),
             withStatus(networkPrinter(QStringLiteral("192.168.1.63"), QStringLiteral("00:11:62:0a:1b:63"),
                                       QStringLiteral("Pastry"), true),
                        PrinterStatus::error),
             withStatus(networkPrinter(QStringLiteral("192.168.1.64"), QStringLiteral("00:11:62:0a:1b:64"),
                                       QStringLiteral("Bar"), true),
                        PrinterStatus::ready)}));
    // Still true from the previous picture, so it has to be cleared for the statuses to be shown
    // without a discovery run.
    stage->setProperty("orderDiscovering", false);
    settle(1s);
    fitToLists(window, stage);
    ok &= save(window, folder, QStringLiteral("lists-printer-status.png"));
    window.view().resize(windowSize);
    return ok;
}

bool addPrintersUsb(QuickWindowAdapter& window, PrintService& printService, const QDir& folder) {
    PrintersController& controller = printService.printersController;
    // One network printer beside them; the others stay out of this picture.
    LocalPrinterList hidden;
    for (const auto& printer : controller.printers()) {
        const bool keep = printer->typePrinter == PrinterType::network && !printer->isMock && !printer->name;
        // Only printers that are connected now are switched off and remembered. One that was
        // already offline must not enter `hidden`, or the end of this function would bring it
        // online.
        if (printer->isConnected && !keep) {
            controller.setConnected(*printer, false);
            hidden.append(printer);
        }
    }
    // Two of one model, told apart by serial number, and one without a serial number, by its port.
    const LocalPrinterList usb{
        foundUsbPrinter(QStringLiteral("usb:1208-514:serial:J7K2M9"), QStringLiteral("1208"),
                        QStringLiteral("514"), QStringLiteral("Acme RP-80")),
        foundUsbPrinter(QStringLiteral("usb:1208-514:serial:J7K3X4"), QStringLiteral("1208"),
                        QStringLiteral("514"), QStringLiteral("Acme RP-80")),
        foundUsbPrinter(QStringLiteral("usb:3540-517:port:1-1.2"), QStringLiteral("3540"),
                        QStringLiteral("517"), QStringLiteral("Borealis TX 58")),
    };
    for (const auto& printer : usb)
        controller.addPrinter(printer);
    settle(300ms);

    AddPrinters::create(window.engine(), nullptr)->openDialog(rootItem(window), QStringLiteral("orders"), {});
    settle(800ms);
    const bool ok = save(window, folder, QStringLiteral("add-printers-usb.png"));
    closeDialogs(window);

    // The USB printers stay registered and only go offline, and the hidden ones come back online.
    // This also happens when the save failed, since `ok` is returned only afterwards.
    for (const auto& printer : usb)
        controller.setConnected(*printer, false);
    for (const auto& printer : hidden)
        controller.setConnected(*printer, true);
    settle(300ms);
    return ok;
}

} // namespace PrinterDialogShots
