#pragma once

#include "printer_role_filter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class LocalConnectionService;
class PrintService;

// One open add printers dialog: the printers it offers and the discovery state. It repaints when the print
// service has started, when a discovery run starts or ends and when a USB printer is plugged in or pulled
// out, from creation until close(). Meanwhile printers advertised through DNS-SD are looked for: those
// with a raw port join the offered printers, those with IPP or LPD only become hints to try port 9100.
class AddPrintersState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString role READ role WRITE setRole NOTIFY roleChanged)
    Q_PROPERTY(PrinterRoleFilter* printers READ printers CONSTANT)
    Q_PROPERTY(bool discovering READ discovering NOTIFY discoveringChanged)
    Q_PROPERTY(int generation READ generation NOTIFY generationChanged)
    Q_PROPERTY(QVariantList rawPortHints READ rawPortHints NOTIFY rawPortHintsChanged)
    Q_PROPERTY(QString rawPortMessage READ rawPortMessage NOTIFY rawPortMessageChanged)
public:
    explicit AddPrintersState(QObject* parent = nullptr);
    ~AddPrintersState() override;

    QString role() const { return m_role; }
    void setRole(const QString& role);
    // Connected network and USB printers that cannot print for the role yet.
    PrinterRoleFilter* printers() const { return m_printers; }
    bool discovering() const;
    // Counts the repaints; the list is rebuilt (ending an editing row) on each.
    int generation() const { return m_generation; }

    // The printers advertised for IPP or LPD only: maps of "name", "address" and "text", the line that
    // says they may take raw jobs, and "action", the label of the button that tries port 9100.
    QVariantList rawPortHints() const;
    // What the last try of port 9100 found, when nothing answered; empty otherwise.
    QString rawPortMessage() const { return m_rawPortMessage; }

    // Starts a discovery run, not awaited.
    Q_INVOKABLE void discover();
    // Tries port 9100 at a hinted printer's address, not awaited; the printer is offered when it answers.
    Q_INVOKABLE void tryRawPort(const QString& address, const QString& name);
    // The dialog is closing: stop listening.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void roleChanged();
    void discoveringChanged();
    void generationChanged();
    void rawPortHintsChanged();
    void rawPortMessageChanged();

private:
    void _repaint();
    void _setRawPortMessage(const QString& message);

    QPointer<PrintService> m_printService;
    QPointer<LocalConnectionService> m_connectionService;
    PrinterRoleFilter* m_printers;
    QString m_role;
    QString m_rawPortMessage;
    int m_generation = 0;
    bool m_listening = false;
};
