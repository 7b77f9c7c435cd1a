#pragma once

#include <QCoroTask>

// Starts work that runs on by itself and reports its own failures. Tasks start at once; the work is kept
// in a process-wide list until it ends. Work still waiting when the process ends (a command or a printer
// link under way when the hub is told to stop) stays reachable there, so that nothing it holds counts as
// lost memory.
void startDetached(QCoro::Task<void> task);
