#include "usb_scanner.h"

QCoro::Task<void> UsbScanner::discover() {
    co_return;
}
