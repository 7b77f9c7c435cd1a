/*
 * Makes the compiled-in QML module importable and builds its files' resource URLs.
 */
#include "qml_module.h"

#include <QQmlEngine>

void QmlModule::prepare(QQmlEngine& engine) {
    engine.addImportPath(QStringLiteral("qrc:/"));
}

QUrl QmlModule::url(const QString& fileName) {
    return QUrl(QStringLiteral("qrc:/Tesmor/App/") + fileName);
}
