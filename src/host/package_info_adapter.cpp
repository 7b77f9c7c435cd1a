/*
 * Answers at once with the version text compiled into the program.
 */
#include "package_info_adapter.h"

QCoro::Task<QString> PackageInfoAdapter::version() {
    co_return QStringLiteral(TESMOR_VERSION);
}
