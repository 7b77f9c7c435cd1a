#pragma once

#include <services/log_service.h>

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The event log as rows "time | text", oldest first. It changes only when told to refresh; rows that
// stay keep their place, so a view scrolled into the middle is not moved.
class LogEventListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { LineRole = Qt::UserRole + 1, TimeRole, TextRole };

    explicit LogEventListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Reads LogService's events again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void countChanged();

private:
    struct Row {
        qint64 timestampUs = 0;
        QString time;
        QString text;
    };

    Row _row(const LogEvent& event) const;
    void _reset(const QList<LogEvent>& events);

    QList<Row> m_rows;
};
