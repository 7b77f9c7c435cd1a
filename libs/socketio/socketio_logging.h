#pragma once

#include <QLoggingCategory>

// Protocol errors of clients (malformed packets, oversized bodies) are reported here; the hub decides
// where the lines go.
Q_DECLARE_LOGGING_CATEGORY(lcSocketIo)
