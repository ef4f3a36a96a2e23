// The browser's settings engine as the sync service reaches it: the local side of every synced
// setting and per-site setting. KRTBrowserDefaultsSettingsSyncEngine keeps synced settings in
// the browser's defaults domain and per-site settings in the per-site preferences store.
//
// Called on the sync service's main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/Value.h"
#include "Outside/Nimbra/QSRecord.h"
#include "Outside/Velloway/SyncSupport/KRTPerSitePreferencesSQLiteStore.h"

class KRTSettingsSyncEngineAccess {
public:
    virtual ~KRTSettingsSyncEngineAccess() = default;
    virtual bool backgroundImageExists() = 0;
    virtual bool backgroundImageAppearanceIsLight() = 0;
    // One dictionary per synced setting: {KRTCloudSettingRecordName: name, KRTCloudSettingValue: value}.
    virtual std::vector<outside::Value::Dictionary> syncSettingsUpDictionary() = 0;
    // Per-site dictionaries of the page zoom preference.
    virtual std::vector<outside::Value::Dictionary> halvoZoomPreferences() = 0;
    virtual std::optional<outside::Data> pageZoomSyncDataForRecordName(const std::string& recordName) = 0;
    virtual void setPageZoomSyncData(const outside::Data& data, const std::string& recordName, std::function<void(bool)> completion) = 0;
    virtual void clearAllPageZoomSyncData() = 0;
    virtual void didReceiveRemoteCloudSettingsUpdateWithRecord(const QSRecord& record) = 0;
    virtual void didDeleteRemoteRecordWithID(const QSRecordID& recordID) = 0;
    // Optional: the default does nothing.
    virtual void deleteBackgroundImageDirectory() {}
};

class KRTBrowserDefaultsSettingsSyncEngine : public KRTSettingsSyncEngineAccess {
public:
    // `syncedKeys` are the defaults keys that sync; values are texts, numbers or booleans.
    KRTBrowserDefaultsSettingsSyncEngine(std::shared_ptr<outside::Defaults> browserDefaults, std::vector<std::string> syncedKeys,
                                         std::shared_ptr<KRTPerSitePreferencesSQLiteStore> perSitePreferences);

    bool backgroundImageExists() override { return false; }
    bool backgroundImageAppearanceIsLight() override { return true; }
    std::vector<outside::Value::Dictionary> syncSettingsUpDictionary() override;
    std::vector<outside::Value::Dictionary> halvoZoomPreferences() override { return {}; }
    // Page zoom records are kept beside the settings, under "PageZoomSyncData.<record name>".
    std::optional<outside::Data> pageZoomSyncDataForRecordName(const std::string& recordName) override;
    void setPageZoomSyncData(const outside::Data& data, const std::string& recordName, std::function<void(bool)> completion) override;
    void clearAllPageZoomSyncData() override;
    // A setting record sets its key when the key is one that syncs; a per-site record goes to
    // the per-site preferences store. Anything else is ignored.
    void didReceiveRemoteCloudSettingsUpdateWithRecord(const QSRecord& record) override;
    void didDeleteRemoteRecordWithID(const QSRecordID& recordID) override;

    // The record value of a defaults value and back; nothing for types a setting cannot hold.
    static std::optional<QSRecordValue> recordValueFromValue(const outside::Value& value);
    static std::optional<outside::Value> valueFromRecordValue(const QSRecordValue& value);

private:
    std::shared_ptr<outside::Defaults> defaults_;
    std::vector<std::string> syncedKeys_;
    // Record names whose page zoom sync data this engine wrote (main queue only).
    std::vector<std::string> pageZoomRecordNames_;
    std::shared_ptr<KRTPerSitePreferencesSQLiteStore> perSitePreferences_;
};
