#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

// The add printers dialog: offers the connected network and USB printers that lack `role` and hands the
// chosen one to `onSave`.
class AddPrinters : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static AddPrinters* create(QQmlEngine* engine, QJSEngine*);

    // Opens the dialog over the window of `context`; the promise gives true after a save, null otherwise.
    Q_INVOKABLE QJSValue openDialog(QQuickItem* context, const QString& role, const QJSValue& onSave);

private:
    explicit AddPrinters(QQmlEngine* engine);
    QQmlEngine* m_engine;
};
