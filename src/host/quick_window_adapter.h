#pragma once

#include <platform/window_component.h>

#include <QObject>
#include <QQuickView>

#include <functional>
#include <memory>

// The application window: one frameless QQuickView, hidden until the application shows it. The view and its
// QML engine are made when first needed, so that start-up serves the client ports first.
class QuickWindowAdapter : public QObject, public WindowComponent {
    Q_OBJECT
public:
    explicit QuickWindowAdapter(QObject* parent = nullptr);

    QQuickView& view();

    QQmlEngine* engine() override;
    void setContent(const QUrl& qmlFile) override;
    void onWindowReady(std::function<void()> callback) override;

    void setMinimumSize(QSize size) override;
    void setMaximumSize(QSize size) override;
    void setSize(QSize size) override;
    void centerOnScreen() override;
    void setTitle(const QString& title) override;
    void show() override;
    void hide() override;
    void close() override;

    double titleBarHeight() const override;
    void beginMove(QPoint pressPosition) override;
    void moveTo(QPoint pointerPosition) override;
    void endMove() override;

private:
    std::unique_ptr<QQuickView> m_view;
    bool m_readyToShow = false;
    bool m_movingByHand = false;
    QPoint m_grabOffset;
};
