#pragma once

#include "printer_selection_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

// What MainScreen is drawn from: the loading screen until the print service is initialised, then the
// printer selection screen. It owns the screen's view model while the screen is shown; creating it starts
// the model and installs the tray menu.
class MainScreenState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool initialized READ initialized NOTIFY initializedChanged)
    Q_PROPERTY(PrinterSelectionModel* model READ model NOTIFY modelChanged)
public:
    explicit MainScreenState(QObject* parent = nullptr);
    ~MainScreenState() override;

    bool initialized() const { return m_initialized; }
    // Follows the registry's print service: true once its initService has finished.
    void setInitialized(bool initialized);
    // None when the services could not be found; the screen then keeps loading.
    PrinterSelectionModel* model() const { return m_model; }

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void initializedChanged();
    void modelChanged();

private:
    void _createModel();

    bool m_initialized = false;
    QPointer<PrinterSelectionModel> m_model;
};
