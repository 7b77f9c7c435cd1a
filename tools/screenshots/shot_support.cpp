/*
 * Lets callers wait in a local event loop, so that timers and drawing go on meanwhile, and saves
 * window grabs, reporting each path on stdout or, after a failure, stderr.
 */
#include "shot_support.h"

#include <quick_window_adapter.h>

#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <cstdio>

void settle(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QuickWindowAdapter& window, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    const bool saved = window.view().grabWindow().save(path);
    std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}
