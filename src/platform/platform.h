#pragma once

class PackageInfo;
class PreferencesStore;

// The native halves of the platform components, registered by the host before the application starts.
class Platform {
public:
    static Platform& instance();

    PackageInfo* packageInfo() const { return m_packageInfo; }
    PreferencesStore* preferencesStore() const { return m_preferencesStore; }

    void registerPackageInfo(PackageInfo* packageInfo) { m_packageInfo = packageInfo; }
    void registerPreferencesStore(PreferencesStore* store) { m_preferencesStore = store; }

private:
    PackageInfo* m_packageInfo = nullptr;
    PreferencesStore* m_preferencesStore = nullptr;
};
