#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

// What MainScreen is drawn from: the loading screen until the print service is initialised, then the
// printer selection screen. Creating it installs the tray menu.
class MainScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool initialized READ initialized NOTIFY initializedChanged)
public:
    explicit MainScreenState(QObject* parent = nullptr);

    bool initialized() const { return m_initialized; }
    // Follows the registry's print service: true once its initService has finished.
    void setInitialized(bool initialized);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void initializedChanged();

private:
    bool m_initialized = false;
};
