/*
 * Opens the event log panel on the engine's shared dialog stack and drops the returned promise, as
 * no result is used.
 */
#include "log_dialog.h"

#include "dialog_stack.h"
#include "qml_module.h"

#include <QQmlEngine>

LogDialog::LogDialog(QQmlEngine* engine) : QObject(engine), m_engine(engine) {}

LogDialog* LogDialog::create(QQmlEngine* engine, QJSEngine*) {
    return new LogDialog(engine);
}

void LogDialog::openDialog(QQuickItem* context) {
    DialogStack::of(m_engine)->open(context, QmlModule::url(QStringLiteral("LogDialogPanel.qml")));
}
