#pragma once

#include <QDir>
#include <QString>

#include <chrono>

class QuickWindowAdapter;

// Lets the window draw for a while (animations, first frames).
void settle(std::chrono::milliseconds time);
// Writes the window's current picture to `folder`/`name` and says so.
bool save(QuickWindowAdapter& window, const QDir& folder, const QString& name);
