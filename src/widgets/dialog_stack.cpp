/*
 * Opens QML popups over a window and gives each opener a JavaScript promise that is resolved once
 * its popup has gone. open() stores the promise's resolve function in an entry. closeTop(), or the
 * popup's own aboutToHide, marks that entry as closing, and _finish(), reached from closed or
 * destroyed, takes the entry out and resolves the promise. An entry that is closing stays in the
 * list to hold its result, but count(), top() and closeTop() already pass over it.
 */
#include "dialog_stack.h"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

const char* const stackProperty = "_tesmorDialogStack";

struct PendingPromise {
    QJSValue promise;
    QJSValue resolve;
};

// A Promise runs its executor at once, so `settle` is already set when the object is returned.
// This lets C++ keep the resolve function and call it much later.
PendingPromise newPromise(QQmlEngine* engine) {
    const QJSValue pair = engine->evaluate(QStringLiteral(
        "(function () { var settle; var promise = new Promise(function (resolve) { settle = resolve; });"
        " return { promise: promise, resolve: settle }; })()"));
    return {pair.property(QStringLiteral("promise")), pair.property(QStringLiteral("resolve"))};
}

} // namespace

DialogStack::DialogStack(QQmlEngine* engine) : QObject(engine), m_engine(engine) {}

DialogStack* DialogStack::of(QQmlEngine* engine) {
    if (!engine)
        return nullptr;
    auto* stack = engine->property(stackProperty).value<DialogStack*>();
    if (!stack) {
        stack = new DialogStack(engine);
        // The stack is a child of the engine and lives as long as it does; the property lets later
        // calls find the same one.
        engine->setProperty(stackProperty, QVariant::fromValue(stack));
    }
    return stack;
}

DialogStack* DialogStack::create(QQmlEngine* engine, QJSEngine*) {
    DialogStack* stack = of(engine);
    // The stack already belongs to its parent, the engine, so the QML side must not delete it as
    // well.
    QJSEngine::setObjectOwnership(stack, QJSEngine::CppOwnership);
    return stack;
}

QJSValue DialogStack::open(QQuickItem* context, const QUrl& qmlFile, const QVariantMap& properties) {
    PendingPromise pending = newPromise(m_engine);
    QQuickWindow* window = context ? context->window() : nullptr;
    if (!window) {
        qWarning() << "A dialog needs a window to open in:" << qmlFile;
        // Failure resolves with null instead of rejecting, so an opener handles it just like a
        // dismissed dialog.
        pending.resolve.call({QJSValue(QJSValue::NullValue)});
        return pending.promise;
    }

    QQmlComponent component(m_engine, qmlFile);
    QVariantMap initial = properties;
    // Inserted after the caller's properties, so it replaces any "parent" among them.
    initial.insert(QStringLiteral("parent"), QVariant::fromValue(window->contentItem()));
    // Created in the engine's own context: the dialog outlives whatever opened it.
    QObject* popup = component.createWithInitialProperties(initial, m_engine->rootContext());
    if (!popup) {
        qWarning().noquote() << "A dialog failed to open:" << component.errorString();
        pending.resolve.call({QJSValue(QJSValue::NullValue)});
        return pending.promise;
    }
    popup->setParent(window->contentItem());
    QQmlEngine::setObjectOwnership(popup, QQmlEngine::CppOwnership);

    // Added before the popup is told to open, so that signals it sends from then on find their
    // entry.
    m_entries.append(Entry{popup, popup, pending.resolve, QJSValue(QJSValue::NullValue), false});
    // Popups are not public C++ types: their signals are reached by name.
    connect(popup, SIGNAL(aboutToHide()), this, SLOT(_popupAboutToHide()));
    connect(popup, SIGNAL(closed()), this, SLOT(_popupClosed()));
    // Covers a popup deleted without closing first, for example along with its window. Its
    // QPointer is already null by then, which is why entries are matched by the raw key.
    connect(popup, &QObject::destroyed, this, [this, popup] { _finish(popup); });
    QMetaObject::invokeMethod(popup, "open");
    Q_EMIT countChanged();
    return pending.promise;
}

int DialogStack::count() const {
    int open = 0;
    for (const Entry& entry : m_entries)
        open += entry.closing ? 0 : 1;
    return open;
}

// Searches from the end past entries that are closing. With A below B, closeTop() marks B; a
// second call before B has finished closing then picks A.
qsizetype DialogStack::_topIndex() const {
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        if (!m_entries.at(i).closing)
            return i;
    }
    return -1;
}

QObject* DialogStack::top() const {
    const qsizetype index = _topIndex();
    return index < 0 ? nullptr : m_entries.at(index).popup.data();
}

void DialogStack::closeTop(const QJSValue& result) {
    const qsizetype index = _topIndex();
    if (index < 0)
        return;
    Entry& entry = m_entries[index];
    // Set before the popup is told to close, so _popupAboutToHide() sees the flag and does not
    // signal the count a second time.
    entry.closing = true;
    entry.result = result.isUndefined() ? QJSValue(QJSValue::NullValue) : result;
    Q_EMIT countChanged();
    if (entry.popup)
        QMetaObject::invokeMethod(entry.popup, "close");
}

qsizetype DialogStack::_indexOf(const QObject* popup) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).key == popup)
            return i;
    }
    return -1;
}

// A popup that closes by itself (tap outside, Escape) leaves the stack at once, with no result.
void DialogStack::_popupAboutToHide() {
    const qsizetype index = _indexOf(sender());
    if (index >= 0 && !m_entries.at(index).closing) {
        m_entries[index].closing = true;
        Q_EMIT countChanged();
    }
}

void DialogStack::_popupClosed() {
    _finish(sender());
}

// The popup is gone from the screen: its opener gets the result and the popup is freed.
void DialogStack::_finish(const QObject* popup) {
    const qsizetype index = _indexOf(popup);
    if (index < 0)
        return;
    // Taken out first, so a later closed or destroyed signal finds no entry and the promise is
    // resolved only once.
    const Entry entry = m_entries.takeAt(index);
    // Still unmarked only when the popup went without hiding first; otherwise the count was
    // signalled when the entry was marked.
    if (!entry.closing)
        Q_EMIT countChanged();
    if (entry.popup) {
        disconnect(entry.popup, nullptr, this, nullptr);
        // Deletion is deferred because this can run inside a signal of the popup itself.
        entry.popup->deleteLater();
    }
    QJSValue resolve = entry.resolve;
    resolve.call({entry.result});
}
