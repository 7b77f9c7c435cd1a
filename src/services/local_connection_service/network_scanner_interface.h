#pragma once

#include <QCoroTask>

// What a discovery run needs of the network scanner: one pass over the local subnets that brings the
// printers controller up to date. Failures it cannot handle itself are thrown.
class NetworkScannerInterface {
public:
    virtual ~NetworkScannerInterface() = default;
    virtual QCoro::Task<void> discover() = 0;
};
