/*
 * Reads and raises the process's soft RLIMIT_NOFILE and derives from it how many client
 * connections fit.
 */
#include "descriptor_budget.h"

#include "log_service.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/resource.h>

qint64 DescriptorBudget::raiseLimit() {
    rlimit limits{};
    if (::getrlimit(RLIMIT_NOFILE, &limits) != 0)
        return limit();
    if (limits.rlim_cur == limits.rlim_max)
        return limit();
    const rlim_t previous = limits.rlim_cur;
    limits.rlim_cur = limits.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limits) != 0)
        LogService::log(QStringLiteral("Cannot raise the open file limit from %1 to %2: %3")
                            .arg(previous)
                            .arg(limits.rlim_max)
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Read again, so after a failed raise the caller gets the limit still in force.
    return limit();
}

qint64 DescriptorBudget::limit() {
    rlimit limits{};
    // An unreadable or infinite limit becomes the largest qint64, in effect no bound.
    if (::getrlimit(RLIMIT_NOFILE, &limits) != 0 || limits.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<qint64>::max();
    return qint64(limits.rlim_cur);
}

// A limit of 1024 less the reserve of 128 gives 896; for 100 the half is smaller, giving 50; a
// negative limit gives 0.
qint64 DescriptorBudget::clientConnectionLimit(qint64 descriptorLimit) {
    // A very low limit is shared half and half rather than left to the reserve alone.
    return std::max<qint64>(descriptorLimit - std::min(reserve, descriptorLimit / 2), 0);
}
