#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

// The confirmation dialog: a title, a message, "cancel" and "accept".
class AreYouSureDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static AreYouSureDialog* create(QQmlEngine* engine, QJSEngine*);

    // Opens the dialog over the window of `context`. The promise gives true when the user accepted and
    // null when the dialog closed in any other way.
    Q_INVOKABLE QJSValue openDialog(QQuickItem* context, const QString& title, const QString& message,
                                    const QJSValue& onAccept);
    // "accept": runs `onAccept` without waiting for it, then closes the top-most dialog with true. When
    // `onAccept` has closed a dialog itself, the top-most one is then the next one down.
    Q_INVOKABLE void accept(const QJSValue& onAccept);

private:
    explicit AreYouSureDialog(QQmlEngine* engine);
    QQmlEngine* m_engine;
};
