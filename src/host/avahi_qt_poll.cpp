#include "avahi_qt_poll.h"

#include <avahi-common/timeval.h>

#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>

struct AvahiWatch {
    int fd = -1;
    AvahiWatchEvent wanted{};
    // What the last dispatch found; Avahi asks for it from inside its callback.
    AvahiWatchEvent happened{};
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    QSocketNotifier* readable = nullptr;
    QSocketNotifier* writable = nullptr;
};

struct AvahiTimeout {
    QTimer* timer = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
};

namespace {

// A notifier says only that the descriptor is ready for its kind; poll() tells exactly what happened,
// hang-up and error included, as Avahi expects.
void dispatch(AvahiWatch* watch) {
    pollfd entry{watch->fd, short(watch->wanted), 0};
    if (::poll(&entry, 1, 0) <= 0)
        return;
    const int events = entry.revents & (watch->wanted | POLLERR | POLLHUP);
    if (events == 0)
        return;
    watch->happened = AvahiWatchEvent(events);
    // The callback may free the watch: nothing of it is touched afterwards.
    watch->callback(watch, watch->fd, watch->happened, watch->userdata);
}

void applyEvents(AvahiWatch* watch) {
    watch->readable->setEnabled(watch->wanted & (AVAHI_WATCH_IN | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP));
    watch->writable->setEnabled(watch->wanted & AVAHI_WATCH_OUT);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent event, AvahiWatchCallback callback,
                     void* userdata) {
    auto* watch = new AvahiWatch{fd, event, AvahiWatchEvent(0), callback, userdata, nullptr, nullptr};
    watch->readable = new QSocketNotifier(fd, QSocketNotifier::Read);
    watch->writable = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(watch->readable, &QSocketNotifier::activated, watch->readable,
                     [watch] { dispatch(watch); });
    QObject::connect(watch->writable, &QSocketNotifier::activated, watch->writable,
                     [watch] { dispatch(watch); });
    applyEvents(watch);
    return watch;
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent event) {
    watch->wanted = event;
    applyEvents(watch);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch) {
    return watch->happened;
}

// Avahi may free a watch from inside its own callback, which runs in a notifier's signal: the notifiers
// are switched off now and deleted once that signal has returned.
void watchFree(AvahiWatch* watch) {
    for (QSocketNotifier* notifier : {watch->readable, watch->writable}) {
        notifier->setEnabled(false);
        QObject::disconnect(notifier, nullptr, nullptr, nullptr);
        notifier->deleteLater();
    }
    delete watch;
}

void timeoutUpdate(AvahiTimeout* timeout, const timeval* when) {
    if (!when) {
        timeout->timer->stop();
        return;
    }
    // avahi_age is negative for a moment still to come; rounded up so that it has passed when we wake.
    const AvahiUsec wait = -avahi_age(when);
    timeout->timer->start(wait > 0 ? int((wait + 999) / 1000) : 0);
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const timeval* when, AvahiTimeoutCallback callback,
                         void* userdata) {
    auto* timeout = new AvahiTimeout{new QTimer, callback, userdata};
    timeout->timer->setSingleShot(true);
    timeout->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timeout->timer, &QTimer::timeout, timeout->timer,
                     [timeout] { timeout->callback(timeout, timeout->userdata); });
    timeoutUpdate(timeout, when);
    return timeout;
}

// As for watches: the timer may be the one whose signal is running.
void timeoutFree(AvahiTimeout* timeout) {
    timeout->timer->stop();
    QObject::disconnect(timeout->timer, nullptr, nullptr, nullptr);
    timeout->timer->deleteLater();
    delete timeout;
}

} // namespace

AvahiQtPoll::AvahiQtPoll() {
    m_api.userdata = this;
    m_api.watch_new = &watchNew;
    m_api.watch_update = &watchUpdate;
    m_api.watch_get_events = &watchGetEvents;
    m_api.watch_free = &watchFree;
    m_api.timeout_new = &timeoutNew;
    m_api.timeout_update = &timeoutUpdate;
    m_api.timeout_free = &timeoutFree;
}
