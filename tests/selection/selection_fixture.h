#pragma once

#include "selection_environment.h"

#include <harness_singleton.h>

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <memory>

// What the QML tests control from outside the screen: the services' state and the host's answers.
class SelectionFixture : public QObject {
    Q_OBJECT
public:
    // Fresh services for every test, so developer mode and the version start unknown again. Every model
    // of the previous test must be gone.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void setClientConnected(bool connected);
    Q_INVOKABLE void answerVersion(const QString& version);
    Q_INVOKABLE void recordEvent(const QString& text);
    // "print" or "connection": that service signals a change of its own, as when it has started or a
    // discovery run starts.
    Q_INVOKABLE void notify(const QString& service);
    Q_INVOKABLE bool isDevMode() const;

private:
    std::unique_ptr<SelectionEnvironment> m_env;
};

// QML's "SelectionFixture": the harness's fixture.
struct SelectionFixtureSingleton {
    Q_GADGET
    QML_FOREIGN(SelectionFixture)
    QML_NAMED_ELEMENT(SelectionFixture)
    QML_SINGLETON
public:
    static SelectionFixture* create(QQmlEngine*, QJSEngine*) {
        return HarnessSingleton<SelectionFixture>::get();
    }
};
