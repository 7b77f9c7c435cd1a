#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

// The application's QML module "Tesmor.App", compiled into App's resources.
class QmlModule {
public:
    static constexpr const char* uri = "Tesmor.App";

    // Lets `engine` find the module among the resources.
    static void prepare(QQmlEngine& engine);
    // A file of the module, e.g. url("ZorvaneApp.qml").
    static QUrl url(const QString& fileName);
};
