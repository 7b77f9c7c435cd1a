#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class PrinterItem;
class QJSEngine;
class QQmlEngine;
class QQuickItem;

// The printer configuration dialog of one configured printer.
class UpdatePrinters : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static UpdatePrinters* create(QQmlEngine* engine, QJSEngine*);

    // Opens the dialog over the window of `context`. `onUpdate(printer, name, paperSize)` stores the pending
    // values; `onRemove(printer, role)` takes the role of the list it was opened from away.
    Q_INVOKABLE QJSValue openDialog(QQuickItem* context, const QJSValue& onRemove, const QJSValue& onUpdate,
                                    PrinterItem* printer, const QString& role);

private:
    explicit UpdatePrinters(QQmlEngine* engine);
    QQmlEngine* m_engine;
};
