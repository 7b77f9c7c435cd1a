#pragma once

#include <QString>

// One probe result: whether the host accepted a TCP connection on the probed port.
struct NetworkAddress {
    QString ip;
    bool exists = false;

    bool operator==(const NetworkAddress&) const = default;
};
