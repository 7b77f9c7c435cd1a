#pragma once

#include "log_event_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

class QPropertyAnimation;
class QQuickItem;

// The open event log dialog: its list of events and the scrolling of `view` (a ListView or Flickable).
// It follows the end of the list when the user is already looking at the end.
class LogDialogState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(LogEventListModel* model READ model CONSTANT)
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(bool scrolling READ scrolling NOTIFY scrollingChanged)
public:
    // Closer to the end than this, in logical pixels, the list follows new events.
    static constexpr double followDistance = 80;
    static constexpr int scrollDurationMs = 250;

    explicit LogDialogState(QObject* parent = nullptr);
    ~LogDialogState() override;

    LogEventListModel* model() const { return m_model; }
    QQuickItem* view() const { return m_view; }
    void setView(QQuickItem* view);
    bool scrolling() const;

    void classBegin() override {}
    void componentComplete() override;

public Q_SLOTS:
    // Shows the current events; when the list was within followDistance of its end, scrolls to the new end.
    // Called when the print service has started, when a discovery run starts or ends and when a USB
    // printer is plugged in or pulled out.
    void refresh();
    // "CLEAR": empties the event log and the list at once.
    void clear();
    // Animates the list to its end.
    void scrollToBottom();
    // The clipboard gets the selected text, or the whole line when nothing is selected.
    void copy(const QString& selection, const QString& line);
    // The clipboard gets every line of the list.
    void copyAll();

Q_SIGNALS:
    void viewChanged();
    void scrollingChanged();

private:
    double _scrollBottom() const;
    double _distanceToEnd() const;
    void _scrollToBottomAfterFirstFrame();

    LogEventListModel* m_model;
    QPointer<QQuickItem> m_view;
    QPropertyAnimation* _scrollController;
};
