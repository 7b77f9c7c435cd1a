/*
 * Opens the add printers panel on the engine's dialog stack, handing it the role and the save
 * callback as properties.
 */
#include "add_printers.h"

#include "dialog_stack.h"
#include "qml_module.h"

#include <QQmlEngine>

// The engine is also the parent, so m_engine stays valid.
AddPrinters::AddPrinters(QQmlEngine* engine) : QObject(engine), m_engine(engine) {}

AddPrinters* AddPrinters::create(QQmlEngine* engine, QJSEngine*) {
    return new AddPrinters(engine);
}

QJSValue AddPrinters::openDialog(QQuickItem* context, const QString& role, const QJSValue& onSave) {
    return DialogStack::of(m_engine)->open(
        context, QmlModule::url(QStringLiteral("AddPrintersPanel.qml")),
        {{QStringLiteral("role"), role}, {QStringLiteral("saveCallback"), QVariant::fromValue(onSave)}});
}
