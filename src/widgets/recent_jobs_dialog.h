#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

// The recent jobs dialog, opened from the main screen.
class RecentJobsDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static RecentJobsDialog* create(QQmlEngine* engine, QJSEngine*);

    // Opens the dialog over the window of `context`; it closes through its close control or a tap outside.
    Q_INVOKABLE void openDialog(QQuickItem* context);

private:
    explicit RecentJobsDialog(QQmlEngine* engine);
    QQmlEngine* m_engine;
};
