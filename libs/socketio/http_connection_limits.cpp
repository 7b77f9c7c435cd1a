/*
 * Computes the default connection cap, using 1024 when no finite descriptor limit can be read.
 */
#include "http_connection_limits.h"

#include <sys/resource.h>

int HttpConnectionLimits::defaultMaxConnections() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1024;
    // A soft limit of 4096 gives 1024, while 40 gives 16 rather than 10.
    return int(qBound<rlim_t>(16, limit.rlim_cur / 4, 1 << 20));
}
