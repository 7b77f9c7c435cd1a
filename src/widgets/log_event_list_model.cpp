/*
 * Holds a formatted copy of the log service's events and, on refresh(), turns the difference into
 * row removals, text changes and insertions. Rows and events are matched by their microsecond
 * timestamps. A full reset is kept for the case where the remaining rows do not line up with the
 * log, because a reset makes views start over.
 */
#include "log_event_list_model.h"

#include <core/i18n.h>

LogEventListModel::LogEventListModel(QObject* parent) : QAbstractListModel(parent) {
    for (const LogEvent& event : LogService::instance().events())
        m_rows.append(_row(event));
}

int LogEventListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant LogEventListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case LineRole:
        return row.time + QStringLiteral(" | ") + row.text;
    case TimeRole:
        return row.time;
    case TextRole:
        return row.text;
    default:
        return {};
    }
}

QHash<int, QByteArray> LogEventListModel::roleNames() const {
    return {{LineRole, "line"}, {TimeRole, "time"}, {TextRole, "text"}};
}

// The raw timestamp is kept beside the texts for refresh() to match on. The time is formatted
// once, here, and not again while the row stays.
LogEventListModel::Row LogEventListModel::_row(const LogEvent& event) const {
    return Row{event.timestampUs, i18nTimeAbb(this, event.localTime()), event.text};
}

void LogEventListModel::_reset(const QList<LogEvent>& events) {
    beginResetModel();
    m_rows.clear();
    for (const LogEvent& event : events)
        m_rows.append(_row(event));
    endResetModel();
}

void LogEventListModel::refresh() {
    const QList<LogEvent>& events = LogService::instance().events();
    const qsizetype before = m_rows.size();

    // The log only drops its oldest events and appends new ones (or is cleared): find where the current
    // first event sits among the rows, drop the rows before it, then append what is new.
    qsizetype dropped = events.isEmpty() ? m_rows.size() : -1;
    for (qsizetype i = 0; dropped < 0 && i < m_rows.size(); ++i) {
        if (m_rows.at(i).timestampUs == events.first().timestampUs)
            dropped = i;
    }
    if (dropped < 0)
        dropped = m_rows.size();
    // With rows stamped 10, 20, 30 and events 20, 30, 40, `dropped` is 1 and `kept` is 2: the
    // first row goes, two stay and one is added. When no row matches the first event, `kept` is 0
    // and the whole list is replaced through removal and insertion.
    const qsizetype kept = m_rows.size() - dropped;
    // More kept rows than events cannot line up; this check also keeps the loop below within the
    // events.
    bool sameOrder = kept <= events.size();
    for (qsizetype i = 0; sameOrder && i < kept; ++i)
        sameOrder = m_rows.at(dropped + i).timestampUs == events.at(i).timestampUs;
    if (!sameOrder) {
        _reset(events);
    } else {
        if (dropped > 0) {
            beginRemoveRows({}, 0, static_cast<int>(dropped - 1));
            m_rows.remove(0, dropped);
            endRemoveRows();
        }
        // With the dropped rows gone, row i now stands for event i.
        for (qsizetype i = 0; i < kept; ++i) {
            // An event recorded in the same microsecond as another replaces its text in place.
            if (m_rows.at(i).text != events.at(i).text) {
                m_rows[i].text = events.at(i).text;
                Q_EMIT dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
            }
        }
        if (events.size() > kept) {
            // Both row numbers are inclusive: with 2 kept and 5 events, rows 2 to 4 are announced.
            beginInsertRows({}, static_cast<int>(kept), static_cast<int>(events.size() - 1));
            for (qsizetype i = kept; i < events.size(); ++i)
                m_rows.append(_row(events.at(i)));
            endInsertRows();
        }
    }
    // Dropping as many rows as were added leaves the count as it was, and no signal is sent.
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}
