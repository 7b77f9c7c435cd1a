#pragma once

#include <QObject>

#include <functional>
#include <map>

// Base of the observable services and view models: listener callbacks, told on every change.
// QML binds to changed(); C++ screens and services register callbacks.
class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    using ListenerId = quint64;

    explicit ChangeNotifier(QObject* parent = nullptr) : QObject(parent) {}

    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);
    bool hasListeners() const { return !m_listeners.empty(); }
    void notifyListeners();
    // Drops every listener; later notifications reach nobody.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    std::map<ListenerId, std::function<void()>> m_listeners;
    ListenerId m_nextId = 1;
    bool m_disposed = false;
};
