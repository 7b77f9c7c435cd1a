#pragma once

#include <QtGlobal>

// The hub's share of open file descriptors. Client connections may take only what is left after a fixed
// reserve, which keeps printer links, discovery probes, system commands and files working however many
// clients connect or linger.
class DescriptorBudget {
public:
    DescriptorBudget() = delete;

    // Descriptors never given to client connections (half of a limit lower than twice this).
    static constexpr qint64 reserve = 128;

    // Raises the soft limit of open descriptors to the hard limit, once at start. Returns the soft limit in
    // force afterwards; a limit that cannot be raised is logged and kept.
    static qint64 raiseLimit();
    // The soft limit of open descriptors in force.
    static qint64 limit();
    // How many client connections, every server together, a descriptor limit leaves room for.
    static qint64 clientConnectionLimit(qint64 descriptorLimit);
    // The same for the limit in force.
    static qint64 clientConnectionLimit() { return clientConnectionLimit(limit()); }
};
