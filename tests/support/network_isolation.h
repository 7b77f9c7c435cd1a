#pragma once

// True when this process sees no network interface but loopback: tests that start servers or probe
// must only run inside such a private network namespace (scripts/test.sh runs ctest under unshare -n).
bool isNetworkIsolated();

// Skips the calling test function unless the process is network-isolated.
#define REQUIRE_NETWORK_ISOLATION()                                                                          \
    do {                                                                                                     \
        if (!isNetworkIsolated())                                                                            \
            QSKIP("needs a private network namespace: run through scripts/test.sh or under unshare -n");     \
    } while (false)
