#pragma once

#include <QObject>

#include <functional>

// Runs a function once the event loop has handled everything that was ready in its current turn, before it
// waits again. Work scheduled while one batch of input is handled is done once for the whole batch (the
// answers to requests read together leave in one write), and without the wake-up a posted event costs.
// Runs from a zero timer, which Qt fires after the turn's sockets, or when the loop is about to wait,
// whichever comes first. For objects of the application's thread.
class EndOfTurnCall final : public QObject {
public:
    explicit EndOfTurnCall(std::function<void()> call, QObject* parent = nullptr);
    ~EndOfTurnCall() override;
    EndOfTurnCall(const EndOfTurnCall&) = delete;
    EndOfTurnCall& operator=(const EndOfTurnCall&) = delete;

    // Calls made again before it has run are merged into one run.
    void schedule();
    void cancel();
    bool isScheduled() const { return m_scheduled; }

private:
    friend class EndOfTurnQueue;
    std::function<void()> m_call;
    bool m_scheduled = false;
};
