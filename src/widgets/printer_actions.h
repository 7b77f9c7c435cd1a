#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class PrinterItem;
class QJSEngine;
class QQmlEngine;
class QQuickItem;

// What the printer lists and dialogs ask of the services: test prints and the texts of a role.
class PrinterActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static PrinterActions* create(QQmlEngine* engine, QJSEngine*);

    // Prints a test page stamped with the current local time; not awaited, failures are the executor's to
    // log.
    Q_INVOKABLE void testPrint(QQuickItem* context, PrinterItem* printer);
    // The localised label of a role given by its name ("invoices", "orders").
    Q_INVOKABLE QString roleLabel(QQuickItem* context, const QString& role) const;
};
