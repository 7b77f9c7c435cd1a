#pragma once

#include <QJSValue>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The busy state of a PrimaryButton: a press starts the action and further presses are ignored until
// the action has completed.
class PrimaryButtonState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ButtonState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
public:
    enum class ButtonState { ready, waiting };
    Q_ENUM(ButtonState)

    explicit PrimaryButtonState(QObject* parent = nullptr);

    ButtonState state() const { return m_state; }
    bool waiting() const { return m_state == ButtonState::waiting; }

    // onPressed: runs `action` unless one is running. An action that returns a promise (or any object
    // with a then method) counts as running until that settles; any other result completes it at once.
    Q_INVOKABLE void press(const QJSValue& action);
    // Called back by the action's promise.
    Q_INVOKABLE void _actionCompleted(int run);

Q_SIGNALS:
    void stateChanged();
    void waitingChanged();

private:
    void _setState(ButtonState state);

    ButtonState m_state = ButtonState::ready;
    int m_run = 0;
};
