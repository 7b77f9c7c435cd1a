#pragma once

#include "text_style.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The one text style function of the screens, and the shared style of form texts.
class TesmorTextStyles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(TextStyle formTextStyle READ formTextStyle CONSTANT)
public:
    using QObject::QObject;

    // "black" 900, "extra-bold" 800, "bold" 700, "semi-bold" 600, "medium" 500, anything else 400.
    static int fontWeight(const QString& weight);
    // "Plus Jakarta Sans" at `size` logical pixels in the named weight, undecorated.
    Q_INVOKABLE static TextStyle style(const QString& weight, const QColor& color, double size);
    static TextStyle formTextStyle();
};
