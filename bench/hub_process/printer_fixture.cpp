/*
 * Writes the same generated printers in two forms inside one temporary folder: the preferences
 * file a hub starts from and the JSON lists a reference server answers with. Both come from
 * printerJson(), so the entries match byte for byte and only the order of the order printers
 * differs. A failure to create the folder or to write the preferences throws.
 */
#include "printer_fixture.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

#include <stdexcept>

namespace {

// The printer JSON as the hub writes it, keys in their fixed order.
QString printerJson(int number, const QString& role) {
    const QString mac = QStringLiteral("00:1b:a9:0c:0d:%1").arg(number, 2, 10, QLatin1Char('0'));
    return QStringLiteral(R"({"deviceID":"%1","deviceName":"TM-m30 %2","address":"192.168.1.%3",)"
                          R"("macAddress":"%1","port":9100,"vendorId":null,"productId":null,)"
                          R"("typePrinter":"network","isBle":false,"paperSize":%4,"role":"%5",)"
                          R"("zoneIDs":["zone-%2"],"name":"Kitchen %2"})")
        .arg(mac)
        .arg(number)
        .arg(20 + number)
        .arg(number % 2 == 0 ? 58 : 80)
        .arg(role);
}

} // namespace

PrinterFixture::PrinterFixture(int count) {
    if (!m_folder.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    QStringList stored;
    QStringList storedInvoices;
    QStringList orders;
    QStringList invoices;
    QStringList bothFirst;
    for (int number = 1; number <= count; ++number) {
        const bool takesInvoices = number >= 4;
        const QString role = takesInvoices ? QStringLiteral("both") : QStringLiteral("orders");
        stored.append(printerJson(number, role));
        if (takesInvoices) {
            storedInvoices.append(printerJson(number, role));
            invoices.append(printerJson(number, role));
            bothFirst.append(printerJson(number, role));
        }
    }
    // The hub restores the invoice list first: printers in both lists come first in its registry.
    for (int number = 1; number <= count; ++number) {
        // With five printers the stored order is 1, 2, 3, 4, 5, and this one becomes 4, 5, 1, 2,
        // 3.
        if (number < 4)
            bothFirst.append(printerJson(number, QStringLiteral("orders")));
    }
    orders = bothFirst;

    QSettings preferences(m_folder.filePath(QStringLiteral("Tesmor/Tesmor Printers.conf")),
                          QSettings::IniFormat);
    preferences.setValue(QStringLiteral("orderPrinters"), stored);
    preferences.setValue(QStringLiteral("invoicePrinters"), storedInvoices);
    // QSettings delays its writes; syncing puts the file on disk now and lets status() report a
    // failed write.
    preferences.sync();
    if (preferences.status() != QSettings::NoError)
        throw std::runtime_error("cannot write the preferences file");

    QFile lists(listsFile());
    if (!lists.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the lists file");
    // The entries are already JSON text, so joining them with commas forms the arrays; fewer than
    // four printers leave invoicePrinters empty.
    lists.write(
        QStringLiteral(R"({"version":"%1","orderPrinters":[%2],"invoicePrinters":[%3]})")
            .arg(QStringLiteral(HUB_VERSION), orders.join(QLatin1Char(',')), invoices.join(QLatin1Char(',')))
            .toUtf8());
}
