#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The screens' colours, named by what they are for. Colours used once stay where they are used.
class TesmorColors : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Headings and body text.
    Q_PROPERTY(QColor ink READ ink CONSTANT)
    // Descriptions, hints and other secondary text.
    Q_PROPERTY(QColor muted READ muted CONSTANT)
    // Borders, dividers and pressed backgrounds.
    Q_PROPERTY(QColor line READ line CONSTANT)
    // The brand colour: actions, focus and selection.
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    // Panels set off from the white page, and the hover tint of rows and buttons.
    Q_PROPERTY(QColor panel READ panel CONSTANT)
    Q_PROPERTY(QColor hover READ hover CONSTANT)
    Q_PROPERTY(QColor subtle READ subtle CONSTANT)
public:
    using QObject::QObject;

    static QColor ink();
    static QColor muted();
    static QColor line();
    static QColor accent();
    static QColor success();
    static QColor warning();
    static QColor danger();
    static QColor panel();
    static QColor hover();
    static QColor subtle();
};
