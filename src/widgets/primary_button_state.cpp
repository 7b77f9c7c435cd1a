/*
 * Runs a button's action and holds the button in the waiting state until the action is done.
 * press() numbers each run and gives a returned promise one callback for both outcomes, which
 * brings that number back to _actionCompleted().
 */
#include "primary_button_state.h"

#include <QDebug>
#include <QJSEngine>

PrimaryButtonState::PrimaryButtonState(QObject* parent) : QObject(parent) {}

void PrimaryButtonState::_setState(ButtonState state) {
    if (m_state == state)
        return;
    const bool wasWaiting = waiting();
    m_state = state;
    Q_EMIT stateChanged();
    if (waiting() != wasWaiting)
        Q_EMIT waitingChanged();
}

void PrimaryButtonState::press(const QJSValue& action) {
    if (m_state != ButtonState::ready)
        return;
    // The state changes before the action is called, so a press made from within the action is
    // ignored.
    _setState(ButtonState::waiting);
    const int run = ++m_run;

    QJSValue outcome;
    if (action.isCallable())
        outcome = QJSValue(action).call();
    if (outcome.isError()) {
        qWarning().noquote() << "The button's action failed:" << outcome.toString();
        _actionCompleted(run);
        return;
    }
    QJSEngine* engine = qjsEngine(this);
    QJSValue then = outcome.isObject() ? outcome.property(QStringLiteral("then")) : QJSValue();
    if (!engine || !then.isCallable()) {
        _actionCompleted(run);
        return;
    }
    // Settled either way, the button is ready again.
    const QJSValue settle = engine
                                ->evaluate(QStringLiteral("(function (state, run) { return function () {"
                                                          " state._actionCompleted(run); }; })"))
                                .call({engine->toScriptValue(this), QJSValue(run)});
    then.callWithInstance(outcome, {settle, settle});
}

void PrimaryButtonState::_actionCompleted(int run) {
    // A callback from an earlier run changes nothing: if run 1 reports again during run 2, the
    // button stays waiting.
    if (run == m_run)
        _setState(ButtonState::ready);
}
