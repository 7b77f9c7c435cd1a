#pragma once

#include <QHash>
#include <QList>

#include <utility>

// A map that keeps its keys in the order of first insertion. Replacing the value of a known key keeps
// the key's place. Lists built from it follow that order.
template <class Key, class Value> class OrderedMap {
public:
    void insert(const Key& key, Value value) {
        auto it = m_values.find(key);
        if (it == m_values.end()) {
            m_keys.append(key);
            m_values.insert(key, std::move(value));
        } else {
            *it = std::move(value);
        }
    }

    bool contains(const Key& key) const { return m_values.contains(key); }
    // The value under `key`, or a default-constructed value when there is none.
    Value value(const Key& key) const { return m_values.value(key); }

    const QList<Key>& keys() const { return m_keys; }
    QList<Value> values() const {
        QList<Value> result;
        result.reserve(m_keys.size());
        for (const Key& key : m_keys)
            result.append(m_values.value(key));
        return result;
    }

    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }

private:
    QList<Key> m_keys;
    QHash<Key, Value> m_values;
};
