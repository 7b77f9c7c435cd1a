#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// A font with its colour: what a text is drawn with.
struct TextStyle {
    Q_GADGET
    QML_VALUE_TYPE(textStyle)
    Q_PROPERTY(QFont font MEMBER font)
    Q_PROPERTY(QColor color MEMBER color)
public:
    QFont font;
    QColor color;

    // The same style in another colour or size, as callers override the shared form style.
    Q_INVOKABLE TextStyle withColor(const QColor& newColor) const;
    Q_INVOKABLE TextStyle withSize(double size) const;
    Q_INVOKABLE TextStyle withFamily(const QString& family) const;

    bool operator==(const TextStyle& other) const = default;
};
