#pragma once

#include <exception>

class QString;
class StackTrace;

// How the code below the services (core types, models) reports a caught failure without knowing the event
// log: the event log installs itself as the handler when the application library is loaded.
namespace ErrorLog {

using Handler = void (*)(const QString& message, const std::exception& error, const StackTrace& trace);

void setHandler(Handler handler);
// Without a handler the message goes to standard error.
void report(const QString& message, const std::exception& error, const StackTrace& trace);

} // namespace ErrorLog
