#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

// The event log dialog, opened from the connection status badge.
class LogDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static LogDialog* create(QQmlEngine* engine, QJSEngine*);

    // Opens the dialog over the window of `context`; it closes through its close control or a tap outside.
    Q_INVOKABLE void openDialog(QQuickItem* context);

private:
    explicit LogDialog(QQmlEngine* engine);
    QQmlEngine* m_engine;
};
