/*
 * Keeps callbacks under rising ids and calls them in the order they were added, then emits
 * changed(). After dispose() both adding and notifying do nothing.
 */
#include "change_notifier.h"

#include <vector>

ChangeNotifier::ListenerId ChangeNotifier::addListener(std::function<void()> listener) {
    // An id is given out even after disposal; removing it later has no effect.
    const ListenerId id = m_nextId++;
    if (!m_disposed)
        m_listeners.emplace(id, std::move(listener));
    return id;
}

void ChangeNotifier::removeListener(ListenerId id) {
    m_listeners.erase(id);
}

void ChangeNotifier::notifyListeners() {
    if (m_disposed)
        return;
    // A listener may add or remove listeners while being told: walk a snapshot of the ids.
    std::vector<ListenerId> ids;
    ids.reserve(m_listeners.size());
    for (const auto& [id, _] : m_listeners)
        ids.push_back(id);
    for (ListenerId id : ids) {
        const auto it = m_listeners.find(id);
        // Skips a listener that an earlier one removed during this round.
        if (it != m_listeners.end()) {
            // Copied because a listener may remove itself, which would destroy the function while
            // it runs.
            auto listener = it->second;
            listener();
        }
    }
    Q_EMIT changed();
}

void ChangeNotifier::dispose() {
    m_listeners.clear();
    m_disposed = true;
}
