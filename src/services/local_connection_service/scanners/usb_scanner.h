#pragma once

#include <QCoroTask>

// USB printers are not enumerated on this platform: they come from the stored configuration and from
// developer mode only.
class UsbScanner {
public:
    // Completes at once and finds nothing.
    QCoro::Task<void> discover();
};
