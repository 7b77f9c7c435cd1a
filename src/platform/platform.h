#pragma once

class DnsSdBrowser;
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
    // None on a platform without a DNS-SD responder to ask: discovery then sweeps alone.
    DnsSdBrowser* dnsSdBrowser() const { return m_dnsSdBrowser; }

    void registerWindow(WindowComponent* window) { m_window = window; }
    void registerPackageInfo(PackageInfo* packageInfo) { m_packageInfo = packageInfo; }
    void registerPreferencesStore(PreferencesStore* store) { m_preferencesStore = store; }
    void registerTray(TrayComponent* tray) { m_tray = tray; }
    void registerUsbPrinters(UsbPrinterDirectory* usbPrinters) { m_usbPrinters = usbPrinters; }
    void registerUsbPort(UsbPrinterPort* usbPort) { m_usbPort = usbPort; }
    void registerDnsSdBrowser(DnsSdBrowser* browser) { m_dnsSdBrowser = browser; }

private:
    WindowComponent* m_window = nullptr;
    PackageInfo* m_packageInfo = nullptr;
    PreferencesStore* m_preferencesStore = nullptr;
    TrayComponent* m_tray = nullptr;
    UsbPrinterDirectory* m_usbPrinters = nullptr;
    UsbPrinterPort* m_usbPort = nullptr;
    DnsSdBrowser* m_dnsSdBrowser = nullptr;
};
