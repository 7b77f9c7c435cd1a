#pragma once

#include <models/paper_code.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class PrintService;
class PrinterItem;

// The add printers dialog's list: which row is being edited and the paper size chosen in it.
class PrintersListState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PrinterItem* selectedPrinter READ selectedPrinter NOTIFY selectedPrinterChanged)
    Q_PROPERTY(int selectedPaperSize READ selectedPaperSize NOTIFY selectedPaperSizeChanged)
public:
    explicit PrintersListState(QObject* parent = nullptr);

    PrinterItem* selectedPrinter() const { return m_selectedPrinter; }
    int selectedPaperSize() const { return m_selectedPaperSize; }

    // Puts the printer's row into editing mode with its paper size preselected (58 mm stays 58 mm,
    // anything else is offered as 80 mm).
    Q_INVOKABLE void select(PrinterItem* printer);
    // Back to viewing mode; what was typed stays on the printer.
    Q_INVOKABLE void back();
    // A choice of the paper size selector ("1" or "3").
    Q_INVOKABLE void choosePaperSize(const QString& value);
    // Names the registry's printer at once, for this run only; an empty text leaves it without a name.
    Q_INVOKABLE void setName(PrinterItem* printer, const QString& text);
    // Writes the chosen paper size onto the selected printer, for this run only, and gives that printer,
    // or none.
    Q_INVOKABLE PrinterItem* applyPaperSize();

Q_SIGNALS:
    void selectedPrinterChanged();
    void selectedPaperSizeChanged();

private:
    void _edit(PrinterItem& printer, const std::optional<QString>& name, int paperSize);

    QPointer<PrintService> m_printService;
    QPointer<PrinterItem> m_selectedPrinter;
    int m_selectedPaperSize = PaperCode::wide;
};
