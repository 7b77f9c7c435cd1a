#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Pressing and dragging here moves the window, as a system title bar would.
class WindowMoveArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit WindowMoveArea(QQuickItem* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
};
