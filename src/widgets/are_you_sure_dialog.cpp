/*
 * Shows a confirmation panel on the engine's dialog stack and completes it on acceptance.
 * openDialog() hands the callback to the panel, and accept() runs a callback before closing the
 * top dialog with true.
 */
#include "are_you_sure_dialog.h"

#include "dialog_stack.h"
#include "qml_module.h"

#include <QDebug>
#include <QQmlEngine>

AreYouSureDialog::AreYouSureDialog(QQmlEngine* engine) : QObject(engine), m_engine(engine) {}

AreYouSureDialog* AreYouSureDialog::create(QQmlEngine* engine, QJSEngine*) {
    return new AreYouSureDialog(engine);
}

QJSValue AreYouSureDialog::openDialog(QQuickItem* context, const QString& title, const QString& message,
                                      const QJSValue& onAccept) {
    return DialogStack::of(m_engine)->open(
        context, QmlModule::url(QStringLiteral("AreYouSureDialogPanel.qml")),
        {{QStringLiteral("title"), title},
         {QStringLiteral("message"), message},
         {QStringLiteral("acceptCallback"), QVariant::fromValue(onAccept)}});
}

void AreYouSureDialog::accept(const QJSValue& onAccept) {
    // A value that is not a function, such as undefined, is skipped and the dialog still closes.
    if (onAccept.isCallable()) {
        const QJSValue outcome = QJSValue(onAccept).call();
        // A script error is only logged; the dialog's result remains true.
        if (outcome.isError())
            qWarning().noquote() << "The accepted action failed:" << outcome.toString();
    }
    DialogStack::of(m_engine)->closeTop(QJSValue(true));
}
