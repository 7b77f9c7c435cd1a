#pragma once

#include <QCoroTask>
#include <QString>

// The application's own version text (without build number), answered by the host.
class PackageInfo {
public:
    virtual ~PackageInfo() = default;
    virtual QCoro::Task<QString> version() = 0;
};
