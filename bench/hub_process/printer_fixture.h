#pragma once

#include <QString>
#include <QTemporaryDir>

// Stored printers for a measured hub and the same lists for the reference: a temporary configuration
// folder holding the hub's preferences file, and a JSON file with the lists the hub answers with.
class PrinterFixture {
public:
    // `count` network printers: all of them take orders; from the fourth on they take invoices as well.
    explicit PrinterFixture(int count);

    // For XDG_CONFIG_HOME.
    QString configHome() const { return m_folder.path(); }
    // For the reference server: {"version":…,"orderPrinters":[…],"invoicePrinters":[…]}.
    QString listsFile() const { return m_folder.filePath(QStringLiteral("lists.json")); }

private:
    QTemporaryDir m_folder;
};
