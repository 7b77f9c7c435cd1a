#include "end_of_turn_call.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTimer>

// One for the application: one connection to the dispatcher and one zero timer, however many calls
// wait. A child of the application, so it goes with it, after the dispatcher has been let go.
class EndOfTurnQueue final : public QObject {
public:
    explicit EndOfTurnQueue(QCoreApplication* application) : QObject(application) {
        m_zeroTimer.setSingleShot(true);
        m_zeroTimer.setInterval(0);
        connect(&m_zeroTimer, &QTimer::timeout, this, &EndOfTurnQueue::runPending);
        connect(QAbstractEventDispatcher::instance(application->thread()),
                &QAbstractEventDispatcher::aboutToBlock, this, &EndOfTurnQueue::runPending);
    }

    // Null once the application has gone, and before it exists.
    static EndOfTurnQueue* instance(bool create) {
        static QPointer<EndOfTurnQueue> queue;
        if (!queue && create && QCoreApplication::instance())
            queue = new EndOfTurnQueue(QCoreApplication::instance());
        return queue;
    }

    void add(EndOfTurnCall* call) {
        m_pending.append(call);
        // Qt runs due timers after a turn's sockets, so a call scheduled from a socket runs in the same turn.
        // One scheduled from a timer runs when the loop is about to wait, or in the next turn of a loop that
        // never waits.
        if (!m_zeroTimer.isActive())
            m_zeroTimer.start();
    }

    void remove(EndOfTurnCall* call) { m_pending.removeOne(call); }

private:
    void runPending() {
        m_zeroTimer.stop();
        // Only what was waiting now: a call that schedules itself again runs in the next turn, so a
        // call that always does cannot keep the loop from waiting on its sockets.
        for (qsizetype due = m_pending.size(); due > 0 && !m_pending.isEmpty(); --due) {
            EndOfTurnCall* call = m_pending.takeFirst();
            call->m_scheduled = false;
            // A copy: the call may end its own object.
            const std::function<void()> run = call->m_call;
            run();
        }
        if (!m_pending.isEmpty())
            m_zeroTimer.start();
    }

    QList<EndOfTurnCall*> m_pending;
    QTimer m_zeroTimer;
};

EndOfTurnCall::EndOfTurnCall(std::function<void()> call, QObject* parent)
    : QObject(parent), m_call(std::move(call)) {}

EndOfTurnCall::~EndOfTurnCall() {
    cancel();
}

void EndOfTurnCall::schedule() {
    if (m_scheduled)
        return;
    EndOfTurnQueue* queue = EndOfTurnQueue::instance(true);
    Q_ASSERT_X(queue && thread() == queue->thread(), "EndOfTurnCall::schedule",
               "only objects of the application's thread, once it exists");
    if (!queue)
        return;
    m_scheduled = true;
    queue->add(this);
}

void EndOfTurnCall::cancel() {
    if (!m_scheduled)
        return;
    m_scheduled = false;
    if (EndOfTurnQueue* queue = EndOfTurnQueue::instance(false))
        queue->remove(this);
}
