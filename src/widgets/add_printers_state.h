#pragma once

#include "printer_role_filter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class LocalConnectionService;
class PrintService;

// One open add printers dialog: the printers it offers and the discovery state. It repaints when the print
// service has started, when a discovery run starts or ends and when a USB printer is plugged in or pulled
// out, from creation until close().
class AddPrintersState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString role READ role WRITE setRole NOTIFY roleChanged)
    Q_PROPERTY(PrinterRoleFilter* printers READ printers CONSTANT)
    Q_PROPERTY(bool discovering READ discovering NOTIFY discoveringChanged)
    Q_PROPERTY(int generation READ generation NOTIFY generationChanged)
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

    // Starts a discovery run, not awaited.
    Q_INVOKABLE void discover();
    // The dialog is closing: stop listening.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void roleChanged();
    void discoveringChanged();
    void generationChanged();

private:
    void _repaint();

    QPointer<PrintService> m_printService;
    QPointer<LocalConnectionService> m_connectionService;
    PrinterRoleFilter* m_printers;
    QString m_role;
    int m_generation = 0;
    bool m_listening = false;
};
