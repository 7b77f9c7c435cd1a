/*
 * Stands in for a real window and writes the requests made of it into `calls` as text, so a test
 * can compare their order in one go. Window moves are ignored and leave no entry.
 */
#pragma once

#include <platform/window_component.h>

#include <QStringList>

// A window that records what start-up asks of it. The ready callback fires on a later turn, as a drawn
// first frame would.
class FakeWindow : public WindowComponent {
public:
    QStringList calls;
    // Set this before the start runs: onWindowReady() then still logs its entry but throws before
    // it queues the callback.
    bool failOnWindowReady = false;
    bool readyCallbackFired = false;

    QQmlEngine* engine() override { return nullptr; }
    void setContent(const QUrl& qmlFile) override {
        calls.append(QStringLiteral("setContent ") + qmlFile.fileName());
    }
    void onWindowReady(std::function<void()> callback) override;

    void setMinimumSize(QSize size) override { record(QStringLiteral("setMinimumSize"), size); }
    void setMaximumSize(QSize size) override { record(QStringLiteral("setMaximumSize"), size); }
    void setSize(QSize size) override { record(QStringLiteral("setSize"), size); }
    void centerOnScreen() override { calls.append(QStringLiteral("centerOnScreen")); }
    void setTitle(const QString& title) override { calls.append(QStringLiteral("setTitle ") + title); }
    void show() override { calls.append(QStringLiteral("show")); }
    void hide() override { calls.append(QStringLiteral("hide")); }
    void close() override { calls.append(QStringLiteral("close")); }

    double titleBarHeight() const override { return 28; }
    void beginMove(QPoint) override {}
    void moveTo(QPoint) override {}
    void endMove() override {}

private:
    // A 650 by 650 setSize() becomes "setSize 650x650", and tests compare that text exactly.
    void record(const QString& name, QSize size) {
        calls.append(QStringLiteral("%1 %2x%3").arg(name).arg(size.width()).arg(size.height()));
    }
};
