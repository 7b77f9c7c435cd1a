#pragma once

#include <avahi-common/watch.h>

// Avahi's event loop abstraction on the Qt event loop of the thread that makes it: each watched file
// descriptor gets socket notifiers, each time-out a single-shot timer. Avahi's client then needs no loop
// or thread of its own and no GLib. Avahi frees its watches and time-outs itself (avahi_client_free),
// which must happen before the poll goes.
class AvahiQtPoll {
public:
    AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* api() const { return &m_api; }

private:
    AvahiPoll m_api{};
};
