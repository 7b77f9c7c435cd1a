/*
 * Opens the recent jobs panel on the dialog stack of the QML engine, which also owns this
 * singleton as its parent.
 */
#include "recent_jobs_dialog.h"

#include "dialog_stack.h"
#include "qml_module.h"

#include <QQmlEngine>

RecentJobsDialog::RecentJobsDialog(QQmlEngine* engine) : QObject(engine), m_engine(engine) {}

RecentJobsDialog* RecentJobsDialog::create(QQmlEngine* engine, QJSEngine*) {
    return new RecentJobsDialog(engine);
}

void RecentJobsDialog::openDialog(QQuickItem* context) {
    DialogStack::of(m_engine)->open(context, QmlModule::url(QStringLiteral("RecentJobsPanel.qml")));
}
