#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

class PrinterItem;

// The rows of a printer list model that one list of the screens shows, in the same order: the printers
// that print for `role` ("orders" or "invoices"), or with `offered` the connected network and USB printers
// that could be given that role.
class PrinterRoleFilter : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString role READ role WRITE setRole NOTIFY roleChanged)
    Q_PROPERTY(bool offered READ offered WRITE setOffered NOTIFY offeredChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit PrinterRoleFilter(QObject* parent = nullptr);

    QString role() const { return m_role; }
    void setRole(const QString& role);
    bool offered() const { return m_offered; }
    void setOffered(bool offered);
    int count() const { return rowCount(); }

    // The printer of `row`, or null.
    Q_INVOKABLE PrinterItem* get(int row) const;

Q_SIGNALS:
    void roleChanged();
    void offeredChanged();
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_role;
    bool m_offered = false;
};
