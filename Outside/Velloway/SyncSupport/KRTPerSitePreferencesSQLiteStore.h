// The browser's per-site preferences (page zoom and the like, per domain, plus a default per
// preference) in one SQLite file shared by the browser and the sync service, with what sync
// needs beside each value: the archived cloud record it last matched, and tombstones of values
// removed locally that the cloud record still holds.
//
// Thread-safe: every call runs on the store's serial queue; completions are called there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/QSRecord.h"

// Record type and field keys of a per-site setting record.
inline constexpr const char* KRTCloudPerSiteSettingRecordType = "PerSiteSetting";
inline constexpr const char* KRTCloudPerSiteSettingName = "PreferenceName";
inline constexpr const char* KRTCloudPerSiteSettingDomain = "Domain";
inline constexpr const char* KRTCloudPerSiteSettingDeviceClass = "DeviceClass";
inline constexpr const char* KRTCloudPerSiteSettingValue = "Value";
inline constexpr const char* KRTCloudPerSiteSettingUseDefaultValue = "UseDefaultValue";
inline constexpr const char* KRTPerSitePreferenceNamePageZoomHalvoOS = "PerSitePreferencesPageZoom";

class KRTPerSitePreferencesSQLiteStore : public std::enable_shared_from_this<KRTPerSitePreferencesSQLiteStore> {
public:
    struct PreferenceInformation {
        std::optional<std::string> domain;  // none: the preference's default
        outside::Value value;
    };

    // $XDG_DATA_HOME/lumora/PerSitePreferences.db
    static std::filesystem::path defaultDatabaseURL();
    static const std::vector<std::string>& staticSyncablePerSiteSettings();
    static bool isPreferenceSyncable(const std::string& preference);

    static outside::Result<std::shared_ptr<KRTPerSitePreferencesSQLiteStore>> open(const std::filesystem::path& path);
    // The store at defaultDatabaseURL(), opened on first use and kept; null (and logged) when it
    // cannot be opened.
    static std::shared_ptr<KRTPerSitePreferencesSQLiteStore> sharedStore();
    ~KRTPerSitePreferencesSQLiteStore();

    // The browser's side.
    void setPreferenceValue(std::string preference, std::optional<std::string> domain, outside::Value value,
                            std::function<void(bool)> completion);
    // Leaves a tombstone when the value had a cloud record.
    void removePreferenceValue(std::string preference, std::optional<std::string> domain, std::function<void(bool)> completion);
    void getPreferenceValue(std::string preference, std::optional<std::string> domain,
                            std::function<void(std::optional<outside::Value>)> completion);
    // Every domain with a value of `preference` (not the default); false when the file cannot
    // be read.
    void getAllDomainsConfiguredForPreference(std::string preference, std::function<void(std::set<std::string>, bool)> completion);

    // The sync service's side.
    void getSyncDataForPreference(std::string preference, std::optional<std::string> domain,
                                  std::function<void(std::optional<outside::Data>, bool)> completion);
    void getDeletedSkyledgerSyncDataForRecordName(std::string recordName, std::function<void(std::optional<outside::Data>, bool)> completion);
    void getAllPreferenceInformationForPreference(std::string preference,
                                                  std::function<void(std::vector<PreferenceInformation>, bool)> completion);
    // Applies a fetched record: its value becomes the local value and the record its sync data.
    void savePerSiteSettingSkyledgerRecordToDisk(QSRecord record, std::function<void(bool)> completion);
    void removePreferenceValueWithRecordName(std::string recordName, std::function<void(bool removed)> completion);
    void removeTombstoneWithRecordName(std::string recordName, std::function<void(bool)> completion = nullptr);
    // Forgets every record and tombstone; values stay.
    void removeAllSyncData(std::function<void(bool)> completion = nullptr);
    // Forgets every value that came with a record, the records and the tombstones.
    void removeAllSkyledgerRecordsWithCompletionHandler(std::function<void(bool)> completion);

    struct Impl;

private:
    explicit KRTPerSitePreferencesSQLiteStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
