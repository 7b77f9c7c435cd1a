#pragma once

#include <QCoroTask>

class PrintersController;

// What a discovery run needs of the network scanner: one pass over the local subnets that brings the
// given printers controller up to date. Failures it cannot handle itself are thrown.
class NetworkScannerInterface {
public:
    virtual ~NetworkScannerInterface() = default;
    virtual QCoro::Task<void> discover(PrintersController& printers) = 0;
};

// A scanner that finds nothing and never touches the network: for tools and tests that fill the printers
// controller themselves.
class IdleNetworkScanner : public NetworkScannerInterface {
public:
    QCoro::Task<void> discover(PrintersController&) override {
        ++runs;
        co_return;
    }
    int runs = 0;
};
