#pragma once

#include <models/paper_code.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class PrinterItem;

// One open printer configuration dialog: the pending name and paper size, taken from the printer when it
// opens and kept until "save", and the rows of its information box. For a USB printer these also tell its
// vendor and product, serial number and the device node it is reached through now (from the USB printer
// directory of the registered local connection service).
class UpdatePrintersState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PrinterItem* printer READ printer WRITE setPrinter NOTIFY printerChanged)
    Q_PROPERTY(QVariant name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString nameText READ nameText NOTIFY nameTextChanged)
    Q_PROPERTY(int paperSize READ paperSize NOTIFY paperSizeChanged)
    Q_PROPERTY(int paperChoiceIndex READ paperChoiceIndex NOTIFY paperChoiceIndexChanged)
    Q_PROPERTY(QVariantList infoRows READ infoRows NOTIFY infoRowsChanged)
public:
    static constexpr int maxNameLength = 25;

    using QObject::QObject;

    PrinterItem* printer() const { return m_printer; }
    void setPrinter(PrinterItem* printer);
    // The pending name, or null when none.
    QVariant name() const;
    // The text the name field shows at first: the printer's name when the printer was set; typing changes
    // the pending name, not this.
    QString nameText() const { return m_nameText; }
    int paperSize() const { return m_paperSize; }
    // The selector's choice for the pending code: 58 mm for code 1, 80 mm for every other code (stored
    // printers carry 2, the selector writes 3), so an 80 mm printer never shows an empty selector.
    int paperChoiceIndex() const { return choiceIndexOf(m_paperSize); }
    // Rows of the information box: {caption, value, status}; status names what the value says ("online",
    // "offline" or a printer status name) for the screen to colour, empty for a plain value.
    QVariantList infoRows() const;

    // A change of the name field; an empty text means no name.
    Q_INVOKABLE void setPendingName(const QString& text);
    // A choice of the paper size selector, or none: 1 stays 58 mm, anything else is 80 mm.
    Q_INVOKABLE void updatePaperSize(const QVariant& value);

Q_SIGNALS:
    void printerChanged();
    void nameChanged();
    void nameTextChanged();
    void paperSizeChanged();
    void paperChoiceIndexChanged();
    void infoRowsChanged();

private:
    static int choiceIndexOf(int paperSize) { return paperSize == PaperCode::narrow ? 0 : 1; }
    // Tells of the pending paper size's change from `previous`, and of the selector's choice with it.
    void _tellPaperSizeChange(int previous);

    QPointer<PrinterItem> m_printer;
    std::optional<QString> m_name;
    QString m_nameText;
    int m_paperSize = PaperCode::wide;
};
