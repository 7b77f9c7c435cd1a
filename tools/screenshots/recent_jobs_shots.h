#pragma once

#include <QDir>

class QuickWindowAdapter;

namespace RecentJobsShots {

// The recent jobs dialog with printed, failed, duplicate and interrupted jobs, and the preview of a receipt
// with a logo, text and a QR code.
bool dialog(QuickWindowAdapter& window, const QDir& folder);

} // namespace RecentJobsShots
