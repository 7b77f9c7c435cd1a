#pragma once

#include <QCoroTask>

// Builds and registers the hub's services, in their order of dependence.
QCoro::Task<void> initLocator();
