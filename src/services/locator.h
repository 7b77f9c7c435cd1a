#pragma once

#include <QCoroTask>

#include <memory>

class Hub;
class NetworkScannerInterface;

// Builds the hub's services (the root, Hub) and registers them, in their order of dependence. Tests that
// start the services as start-up does may give a network scanner in place of the real one.
QCoro::Task<void> initLocator(std::shared_ptr<NetworkScannerInterface> networkScanner = nullptr);

// Puts the root's services in the registry, where start-up and the screens look them up.
void registerServices(Hub& hub);
