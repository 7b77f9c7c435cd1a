/*
 * Registers qrc:/ as an engine's import path and builds URLs for files under its Tesmor/App
 * folder.
 */
#include "qml_module.h"

#include <QQmlEngine>

void QmlModule::prepare(QQmlEngine& engine) {
    const QString path = QStringLiteral("qrc:/");
    if (!engine.importPathList().contains(path))
        engine.addImportPath(path);
}

QUrl QmlModule::url(const QString& fileName) {
    return QUrl(QStringLiteral("qrc:/Tesmor/App/") + fileName);
}
