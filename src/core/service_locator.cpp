/*
 * Resolves a type to its registered instance, creating a lazy one through its factory and keeping
 * the pointer for later lookups.
 */
#include "service_locator.h"

#include <cxxabi.h>

ServiceLocator& ServiceLocator::instance() {
    static ServiceLocator locator;
    return locator;
}

void* ServiceLocator::lookup(std::type_index type, const char* typeName) {
    const auto it = m_entries.find(type);
    if (it == m_entries.end()) {
        int status = 0;
        // The demangled name is malloc'ed, hence the free deleter; when demangling fails, the raw
        // name goes into the message.
        std::unique_ptr<char, decltype(&std::free)> readable(
            abi::__cxa_demangle(typeName, nullptr, nullptr, &status), &std::free);
        throw ServiceNotRegisteredError(std::string("Service ") + (status == 0 ? readable.get() : typeName) +
                                        " is not registered");
    }
    Entry& entry = it->second;
    if (!entry.instance && entry.factory)
        entry.instance = entry.factory();
    return entry.instance;
}
