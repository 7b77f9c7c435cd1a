#pragma once

#include <QtGlobal>

// Bounds on what one client connection may have written to it and not yet taken, so that a client that
// sends requests and never reads their answers, or that lets broadcasts pile up, cannot use up the
// process's memory. Sizes in bytes, times in milliseconds.
struct ClientOutputLimits {
    // Above this much unsent output the connection is not read from (its requests wait in the kernel and
    // TCP holds the sender back)...
    qint64 highWater = 1024 * 1024;
    // ...until it is down to this.
    qint64 lowWater = 256 * 1024;
    // A connection whose unsent output stays above this for `stallTimeout` is closed.
    qint64 hardLimit = 4 * 1024 * 1024;
    int stallTimeout = 5000;
    // How often every connection's output is looked at, besides each read and each write to the kernel.
    int checkInterval = 1000;
};
