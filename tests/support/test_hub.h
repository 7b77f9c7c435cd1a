#pragma once

#include <core/service_locator.h>
#include <platform/preferences_store.h>
#include <services/hub.h>
#include <services/locator.h>

#include <QCoroTask>

#include <memory>

// The hub's root as start-up builds it, for a test: the store opened, the services registered for the
// screens; they leave the registry again when it goes.
class TestHub : public Hub {
public:
    explicit TestHub(Options options) : Hub(prepared(std::move(options))) { registerServices(*this); }
    ~TestHub() { ServiceLocator::instance().resetForTesting(); }

private:
    static Options prepared(Options options) {
        QCoro::waitFor(options.store.open());
        ServiceLocator::instance().resetForTesting();
        return options;
    }
};

// A client link double that the root makes; `made` points at it afterwards.
template <class Link> Hub::ClientLinkFactory clientLinkDouble(Link*& made) {
    return
        [&made](PrintersController& printers, PrintingExecutor& executor, const Translations& translations) {
            auto link = std::make_unique<Link>(printers, executor, translations);
            made = link.get();
            return link;
        };
}
