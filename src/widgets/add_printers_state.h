#pragma once

#include "printer_role_filter.h"

#include <QCoroTask>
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
    // Adding a printer by its address: under way, and the line that says how the last attempt ended.
    Q_PROPERTY(bool addingByAddress READ addingByAddress NOTIFY addressAttemptChanged)
    Q_PROPERTY(QString addressMessage READ addressMessage NOTIFY addressAttemptChanged)
    Q_PROPERTY(bool addressFailed READ addressFailed NOTIFY addressAttemptChanged)
    // The last failure is about the port field, not the address field.
    Q_PROPERTY(bool addressPortProblem READ addressPortProblem NOTIFY addressAttemptChanged)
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

    bool addingByAddress() const { return m_addingByAddress; }
    const QString& addressMessage() const { return m_addressMessage; }
    bool addressFailed() const { return m_addressFailed; }
    bool addressPortProblem() const { return m_addressPortProblem; }

    // Tries the typed address and port (empty: 9100); a printer that answers joins the offered ones.
    // Ignored while an attempt is under way.
    Q_INVOKABLE void addByAddress(const QString& address, const QString& port);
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
    void addressAttemptChanged();
    void rawPortHintsChanged();
    void rawPortMessageChanged();

private:
    void _repaint();
    void _setRawPortMessage(const QString& message);
    static QCoro::Task<void> _addByAddress(QPointer<AddPrintersState> state, QString address, QString port);

    QPointer<PrintService> m_printService;
    QPointer<LocalConnectionService> m_connectionService;
    PrinterRoleFilter* m_printers;
    QString m_role;
    QString m_rawPortMessage;
    int m_generation = 0;
    bool m_listening = false;
    bool m_addingByAddress = false;
    QString m_addressMessage;
    bool m_addressFailed = false;
    bool m_addressPortProblem = false;
};
