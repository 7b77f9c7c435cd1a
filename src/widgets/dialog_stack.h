#pragma once

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

// The window's open dialogs, top-most last. Each dialog's opener gets a promise of its result: the value
// passed to closeTop(), or null when the dialog closed in any other way (tap outside, Escape).
class DialogStack : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    // One stack per engine, and so per window.
    static DialogStack* of(QQmlEngine* engine);
    static DialogStack* create(QQmlEngine* engine, QJSEngine*);

    // Opens the popup of `qmlFile` over the window of `context`, with `properties` set on creation.
    QJSValue open(QQuickItem* context, const QUrl& qmlFile, const QVariantMap& properties = {});

    int count() const;
    // The top-most open dialog, or none.
    Q_INVOKABLE QObject* top() const;
    // Closes the top-most open dialog; its promise gets `result` (null when none is given).
    Q_INVOKABLE void closeTop(const QJSValue& result = QJSValue(QJSValue::NullValue));

Q_SIGNALS:
    void countChanged();

private Q_SLOTS:
    void _popupAboutToHide();
    void _popupClosed();

private:
    explicit DialogStack(QQmlEngine* engine);

    struct Entry {
        QObject* key = nullptr; // identity only: the popup may already be gone
        QPointer<QObject> popup;
        QJSValue resolve;
        QJSValue result;
        bool closing = false;
    };

    qsizetype _indexOf(const QObject* popup) const;
    qsizetype _topIndex() const;
    void _finish(const QObject* popup);

    QQmlEngine* m_engine;
    QList<Entry> m_entries;
};
