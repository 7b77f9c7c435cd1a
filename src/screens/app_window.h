#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// What the screens need of the host's window: the height of the strip that replaces its title bar.
class AppWindow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double titleBarHeight READ titleBarHeight CONSTANT)
public:
    using QObject::QObject;
    double titleBarHeight() const;
};
