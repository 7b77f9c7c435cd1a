#pragma once

class PackageInfo;
class PreferencesStore;
class TrayComponent;
class UsbPrinterDirectory;
class UsbPrinterPort;
class WindowComponent;

// The native halves of the platform components. The host owns one, fills it in and hands it to the
// application when it starts (appMain); start-up registers it for the screens.
class Platform {
public:
    WindowComponent* window() const { return m_window; }
    PackageInfo* packageInfo() const { return m_packageInfo; }
    PreferencesStore* preferencesStore() const { return m_preferencesStore; }
    TrayComponent* tray() const { return m_tray; }
    // None on a platform that cannot list USB printers.
    UsbPrinterDirectory* usbPrinters() const { return m_usbPrinters; }
    // How the printers of usbPrinters() are opened; none on a platform that cannot print on them.
    UsbPrinterPort* usbPort() const { return m_usbPort; }

    void registerWindow(WindowComponent* window) { m_window = window; }
    void registerPackageInfo(PackageInfo* packageInfo) { m_packageInfo = packageInfo; }
    void registerPreferencesStore(PreferencesStore* store) { m_preferencesStore = store; }
    void registerTray(TrayComponent* tray) { m_tray = tray; }
    void registerUsbPrinters(UsbPrinterDirectory* usbPrinters) { m_usbPrinters = usbPrinters; }
    void registerUsbPort(UsbPrinterPort* usbPort) { m_usbPort = usbPort; }

private:
    WindowComponent* m_window = nullptr;
    PackageInfo* m_packageInfo = nullptr;
    PreferencesStore* m_preferencesStore = nullptr;
    TrayComponent* m_tray = nullptr;
    UsbPrinterDirectory* m_usbPrinters = nullptr;
    UsbPrinterPort* m_usbPort = nullptr;
};
