#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The screens' colours, named by what they are for: every colour of the screens is one of these.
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
    // Text of form fields.
    Q_PROPERTY(QColor formInk READ formInk CONSTANT)
    // The least important text, such as the version line.
    Q_PROPERTY(QColor faint READ faint CONSTANT)
    // Details beside a row's main text, such as a job's client reference.
    Q_PROPERTY(QColor detail READ detail CONSTANT)
    // The event log's lines, and the background of selected text in them.
    Q_PROPERTY(QColor logText READ logText CONSTANT)
    Q_PROPERTY(QColor textSelection READ textSelection CONSTANT)
    // The background of the selected row of a list.
    Q_PROPERTY(QColor selectedRow READ selectedRow CONSTANT)
    // Pale backgrounds behind success and danger text.
    Q_PROPERTY(QColor successTint READ successTint CONSTANT)
    Q_PROPERTY(QColor dangerTint READ dangerTint CONSTANT)
    // Actions that remove something, such as forgetting a printer.
    Q_PROPERTY(QColor removal READ removal CONSTANT)
    // Jobs still under way, and jobs that a stop of the hub cut short.
    Q_PROPERTY(QColor pending READ pending CONSTANT)
    Q_PROPERTY(QColor interrupted READ interrupted CONSTANT)
    // The boot log: its background and its lines.
    Q_PROPERTY(QColor console READ console CONSTANT)
    Q_PROPERTY(QColor consoleText READ consoleText CONSTANT)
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
    static QColor formInk();
    static QColor faint();
    static QColor detail();
    static QColor logText();
    static QColor textSelection();
    static QColor selectedRow();
    static QColor successTint();
    static QColor dangerTint();
    static QColor removal();
    static QColor pending();
    static QColor interrupted();
    static QColor console();
    static QColor consoleText();
};
