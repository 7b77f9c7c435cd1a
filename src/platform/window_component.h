#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QUrl>

#include <functional>

class QQmlEngine;

// The one application window, frameless and hidden until the application shows it. The host owns it.
class WindowComponent {
public:
    virtual ~WindowComponent() = default;

    // The engine that builds the window's content.
    virtual QQmlEngine* engine() = 0;
    // Replaces the window's whole content by the root item of `qmlFile`; throws AppError when it does not
    // load.
    virtual void setContent(const QUrl& qmlFile) = 0;

    // Runs `callback` once, after the first frame of the content has been drawn; from then on the window
    // may be shown.
    virtual void onWindowReady(std::function<void()> callback) = 0;

    virtual void setMinimumSize(QSize size) = 0;
    virtual void setMaximumSize(QSize size) = 0;
    virtual void setSize(QSize size) = 0;
    virtual void centerOnScreen() = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Closing the window ends the application, also when the window is hidden.
    virtual void close() = 0;

    // Height of the strip the application draws in place of the system title bar.
    virtual double titleBarHeight() const = 0;
    // Drag-to-move from the application's title strip; positions are global, in logical pixels.
    virtual void beginMove(QPoint pressPosition) = 0;
    virtual void moveTo(QPoint pointerPosition) = 0;
    virtual void endMove() = 0;
};
