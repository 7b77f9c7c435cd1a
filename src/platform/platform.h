#pragma once

class PackageInfo;
class PreferencesStore;
class TrayComponent;
class WindowComponent;

// The native halves of the platform components, registered by the host before the application starts.
class Platform {
public:
    static Platform& instance();

    WindowComponent* window() const { return m_window; }
    PackageInfo* packageInfo() const { return m_packageInfo; }
    PreferencesStore* preferencesStore() const { return m_preferencesStore; }
    TrayComponent* tray() const { return m_tray; }

    void registerWindow(WindowComponent* window) { m_window = window; }
    void registerPackageInfo(PackageInfo* packageInfo) { m_packageInfo = packageInfo; }
    void registerPreferencesStore(PreferencesStore* store) { m_preferencesStore = store; }
    void registerTray(TrayComponent* tray) { m_tray = tray; }

private:
    WindowComponent* m_window = nullptr;
    PackageInfo* m_packageInfo = nullptr;
    PreferencesStore* m_preferencesStore = nullptr;
    TrayComponent* m_tray = nullptr;
};
