/*
 * Opens the printer configuration panel on the engine's dialog stack, passing the callbacks, the
 * printer and the role by name. Whatever the stack returns goes straight back to the QML caller.
 */
#include "update_printers.h"

#include "dialog_stack.h"
#include "printer_item.h"
#include "qml_module.h"

#include <QQmlEngine>

UpdatePrinters::UpdatePrinters(QQmlEngine* engine) : QObject(engine), m_engine(engine) {}

UpdatePrinters* UpdatePrinters::create(QQmlEngine* engine, QJSEngine*) {
    // The constructor makes the engine the parent, so the singleton is freed with it.
    return new UpdatePrinters(engine);
}

QJSValue UpdatePrinters::openDialog(QQuickItem* context, const QJSValue& onRemove, const QJSValue& onUpdate,
                                    PrinterItem* printer, const QString& role) {
    // The keys are the names under which the panel receives its values, so both sides have to
    // agree on them.
    return DialogStack::of(m_engine)->open(context, QmlModule::url(QStringLiteral("UpdatePrintersPanel.qml")),
                                           {{QStringLiteral("removeCallback"), QVariant::fromValue(onRemove)},
                                            {QStringLiteral("updateCallback"), QVariant::fromValue(onUpdate)},
                                            {QStringLiteral("printer"), QVariant::fromValue(printer)},
                                            {QStringLiteral("role"), role}});
}
