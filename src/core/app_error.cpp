/*
 * Turns the dynamic type of an exception into a readable name, keeping the raw one when demangling
 * fails.
 */
#include "app_error.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

QString errorTypeName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    // The demangler allocates its result with malloc, so it has to be released with free.
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 ? readable.get() : mangled);
}
