#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

class ServiceNotRegisteredError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The process-wide registry: a type maps to a ready instance or to a factory run once, on first lookup.
// Instances are owned elsewhere (each service keeps its single instance in a static of its own).
class ServiceLocator {
public:
    static ServiceLocator& instance();

    template <class T> void registerSingleton(T& service) {
        m_entries[std::type_index(typeid(T))] = Entry{&service, {}};
    }

    template <class T> void registerLazySingleton(std::function<T&()> factory) {
        m_entries[std::type_index(typeid(T))] =
            Entry{nullptr, [factory] { return static_cast<void*>(&factory()); }};
    }

    template <class T> bool isRegistered() const { return m_entries.contains(std::type_index(typeid(T))); }

    // The registered instance, or none when `T` is not registered.
    template <class T> T* find() { return isRegistered<T>() ? &get<T>() : nullptr; }

    template <class T> T& get() {
        return *static_cast<T*>(lookup(std::type_index(typeid(T)), typeid(T).name()));
    }

    // Tests only: the running hub never unregisters anything.
    void resetForTesting() { m_entries.clear(); }

private:
    struct Entry {
        void* instance = nullptr;
        std::function<void*()> factory;
    };

    void* lookup(std::type_index type, const char* typeName);

    std::unordered_map<std::type_index, Entry> m_entries;
};

// Looks a registered service up by type; throws ServiceNotRegisteredError when it is not registered.
template <class T> T& sl() {
    return ServiceLocator::instance().get<T>();
}
