#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>

// The numbered start-up steps, each written to the boot log; a failure leaves the boot log showing.
class StartupSequence {
public:
    struct Steps {
        std::function<QCoro::Task<void>()> initLocator;
        std::chrono::milliseconds initLocatorTimeout{10000};
    };

    explicit StartupSequence(Steps steps);
    QCoro::Task<void> run();

    static Steps defaultSteps();

private:
    Steps m_steps;
};

// The application library's entry: schedules the start-up sequence on a later turn of the event loop.
void appMain();
