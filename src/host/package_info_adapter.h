#pragma once

#include <platform/package_info.h>

// The version of this build, from the CMake project version.
class PackageInfoAdapter : public PackageInfo {
public:
    QCoro::Task<QString> version() override;
};
