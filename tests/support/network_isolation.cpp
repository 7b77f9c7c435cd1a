/*
 * Answers false at the first interface that is up and not loopback; one that is down does not
 * count.
 */
#include "network_isolation.h"

#include <QNetworkInterface>

bool isNetworkIsolated() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        if (interface.flags().testFlag(QNetworkInterface::IsUp))
            return false;
    }
    return true;
}
