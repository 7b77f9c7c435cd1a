#pragma once

#include <QCoroTask>

#include <memory>

class Hub;
class NetworkScannerInterface;
class Platform;

// Builds the tray and the hub's services (the root, Hub) on the host's components and registers them, with
// `platform` itself, for start-up and the screens. Tests that start the services as start-up does may give a
// network scanner in place of the real one. `platform` must outlive the hub, which lives until the process
// ends.
QCoro::Task<void> initLocator(Platform& platform,
                              std::shared_ptr<NetworkScannerInterface> networkScanner = nullptr);

// Puts the root's services in the registry, where start-up and the screens look them up.
void registerServices(Hub& hub);
