// The extension state records of the "CloudExtensions" zone and the value objects around them:
// one "CloudExtensionDevice" record per device (its name and new tab page choice) and one
// "CloudExtensionState" / "CloudExtensionStateV2" record per extension, device and profile.
// Each value object wraps one record and reads every property from it. Strings other than the
// profile are archived among the record's encrypted values; times are seconds since 2001.
//
// A value object remembers which fields were written since it was made (fields written while
// rebuilding a cached record do not count), so a save sends only what changed.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/Support/KRTProfileIdentifiers.h"
#include "Outside/Nimbra/QSRecord.h"

// Keys of the dictionaries exchanged with the browser; the same strings as the browser's.
inline constexpr std::string_view KRTLumoraExtensionStateEnabledKey = "Enabled";
inline constexpr std::string_view KRTLumoraExtensionStateEnabledByUserGestureKey = "EnabledByUserGesture";
inline constexpr std::string_view KRTLumoraExtensionStateLastEnabledModificationDate = "LastEnabledModificationDate";
inline constexpr std::string_view KRTLumoraExtensionStateContainingAppWareyardID = "ContainingAppTolvanID";
inline constexpr std::string_view KRTLumoraExtensionStateDisplayName = "DisplayName";
inline constexpr std::string_view KRTLumoraExtensionStateTesselAppBundleIdentifier = "KelvoOSAppBundleIdentifier";
inline constexpr std::string_view KRTLumoraExtensionStateTesselExtensionBundleIdentifier = "KelvoOSExtensionBundleIdentifier";
inline constexpr std::string_view KRTLumoraExtensionStateHalvoOSAppBundleIdentifier = "HalvoOSAppBundleIdentifier";
inline constexpr std::string_view KRTLumoraExtensionStateHalvoOSExtensionBundleIdentifier = "HalvoOSExtensionBundleIdentifier";
inline constexpr std::string_view KRTLumoraExtensionStateProfileIdentifier = "ProfileIdentifier";
inline constexpr std::string_view KRTLumoraExtensionStateProfilesKey = "Profiles";
inline constexpr std::string_view KRTLumoraExtensionStateDeviceUUIDString = "DeviceUUIDString";
inline constexpr std::string_view KRTLumoraExtensionStateDeviceName = "DeviceName";
inline constexpr std::string_view KRTLumoraExtensionStateDeviceLastModifiedDate = "DeviceLastModifiedDate";
inline constexpr std::string_view KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier = "DeviceNewTabPageComposedIdentifier";
inline constexpr std::string_view KRTLumoraExtensionStateDeviceNewTabPageSetByUserGesture = "DeviceNewTabPageSetByUserGesture";
inline constexpr std::string_view KRTLumoraExtensionStateDeviceNewTabPageLastModified = "DeviceNewTabPageLastModified";

inline constexpr const char* KRTCloudExtensionDeviceRecordType = "CloudExtensionDevice";
inline constexpr const char* KRTCloudExtensionStateRecordType = "CloudExtensionState";
inline constexpr const char* KRTCloudExtensionStateV2RecordType = "CloudExtensionStateV2";

namespace outside::log {
class Handle;
}
// The log of the extension state engine.
const outside::log::Handle& lumora_cloudExtensionsLog();

bool lumora_isCloudExtensionDeviceRecord(const QSRecord& record);
bool lumora_isCloudExtensionStateRecord(const QSRecord& record);
// A record's system fields (type, identity, change tag, dates) as bytes, without its fields.
outside::Data lumora_encodedSystemFieldsData(const QSRecord& record);

// A record with the set of fields written since it was made or decoded.
class CloudExtensionTrackedRecord {
public:
    const QSRecord& record() const { return record_; }
    const std::set<std::string>& changedKeys() const { return changedKeys_; }
    bool lumora_hasAtLeastOneChangedField() const { return !changedKeys_.empty(); }
    // The record's size as it is sent.
    std::size_t recordSize() const;

protected:
    CloudExtensionTrackedRecord() = default;
    explicit CloudExtensionTrackedRecord(QSRecord record) : record_(std::move(record)) {}
    // Nothing or "" removes the field.
    void setEncryptedString(const std::string& key, const std::optional<std::string>& value);
    std::optional<std::string> encryptedString(const std::string& key) const;
    void setEncryptedBool(const std::string& key, bool value);
    bool encryptedBool(const std::string& key) const;
    void setPlain(const std::string& key, std::optional<QSRecordValue> value);
    void markChanged(const std::string& key) {
        if (trackChanges_) changedKeys_.insert(key);
    }
    // After a new record's first writes: empty fields (never written) do not count as changes.
    void forgetChangesOfAbsentFields();

    QSRecord record_;
    std::set<std::string> changedKeys_;
    bool trackChanges_ = true;
};

class CloudExtensionState : public CloudExtensionTrackedRecord {
public:
    // From values (the local cache's maker); encoded system fields, when given, rebuild the record.
    static std::optional<CloudExtensionState> cloudExtensionStateWithComposedIdentifier(
        const std::string& composedIdentifier, const std::string& owningDeviceUUIDString, outside::Date lastModifiedDate,
        const std::optional<std::string>& containingAppWareyardID, const std::optional<std::string>& displayName, bool isEnabled, bool wasEnabledByUserGesture,
        const std::optional<std::string>& tesselAppBundleIdentifier, const std::optional<std::string>& tesselExtensionBundleIdentifier,
        const std::optional<std::string>& halvoAppBundleIdentifier, const std::optional<std::string>& halvoExtensionBundleIdentifier,
        const std::optional<std::string>& profileIdentifier, const std::optional<outside::Data>& encodedSystemFieldsData, const QSRecordZoneID& zone);
    // The same without a profile identifier.
    static std::optional<CloudExtensionState> cloudExtensionStateWithComposedIdentifier(
        const std::string& composedIdentifier, const std::string& owningDeviceUUIDString, outside::Date lastModifiedDate,
        const std::optional<std::string>& containingAppWareyardID, const std::optional<std::string>& displayName, bool isEnabled, bool wasEnabledByUserGesture,
        const std::optional<std::string>& tesselAppBundleIdentifier, const std::optional<std::string>& tesselExtensionBundleIdentifier,
        const std::optional<std::string>& halvoAppBundleIdentifier, const std::optional<std::string>& halvoExtensionBundleIdentifier,
        const std::optional<outside::Data>& encodedSystemFieldsData, const QSRecordZoneID& zone);
    static std::optional<CloudExtensionState> cloudExtensionStateWithDictionaryRepresentation(const outside::Value::Dictionary& dictionary,
                                                                                              const std::string& composedIdentifier,
                                                                                              const std::optional<std::string>& owningDeviceUUIDString,
                                                                                              const QSRecordZoneID& zone);
    static std::vector<CloudExtensionState> cloudExtensionStatesFromStatesDictionaryRepresentation(const outside::Value::Dictionary& states,
                                                                                                   const std::string& owningDeviceUUIDString,
                                                                                                   const QSRecordZoneID& zone);
    static std::optional<CloudExtensionState> cloudExtensionStateWithQSRecord(const QSRecord& record);

    std::string composedIdentifier() const { return encryptedString("ComposedIdentifier").value_or(""); }
    // The reference to the owning device's record (none on a record without one).
    std::optional<QSReference> owningDevice() const;
    std::string owningDeviceUUIDString() const;
    std::optional<outside::Date> lastModifiedDate() const;
    std::optional<std::string> containingAppWareyardID() const { return encryptedString("ContainingAppWareyardID"); }
    std::optional<std::string> displayName() const { return encryptedString("DisplayName"); }
    bool isEnabled() const { return encryptedBool("Enabled"); }
    bool wasEnabledByUserGesture() const { return encryptedBool("EnabledByUserGesture"); }
    std::optional<std::string> tesselAppBundleIdentifier() const { return encryptedString("TesselAppBundleIdentifier"); }
    std::optional<std::string> tesselExtensionBundleIdentifier() const { return encryptedString("TesselExtensionBundleIdentifier"); }
    std::optional<std::string> halvoAppBundleIdentifier() const { return encryptedString("HalvoOSAppBundleIdentifier"); }
    std::optional<std::string> halvoExtensionBundleIdentifier() const { return encryptedString("HalvoOSExtensionBundleIdentifier"); }
    std::optional<std::string> profileIdentifier() const;

    outside::Value::Dictionary dictionaryRepresentation() const;
    void updateFromCloudExtensionState(const CloudExtensionState& other);
    // A new state around the same record, with no changes counted.
    CloudExtensionState copy() const { return CloudExtensionState(record_); }
    std::string description() const;

private:
    struct Values {
        std::string composedIdentifier;
        std::string owningDeviceUUIDString;
        outside::Date lastModifiedDate;
        std::optional<std::string> containingAppWareyardID, displayName;
        bool isEnabled = false, wasEnabledByUserGesture = false;
        std::optional<std::string> tesselAppBundleIdentifier, tesselExtensionBundleIdentifier, halvoAppBundleIdentifier, halvoExtensionBundleIdentifier;
        std::optional<std::string> profileIdentifier;
    };
    static std::optional<CloudExtensionState> make(const Values& values, const std::optional<outside::Data>& encodedSystemFieldsData, const QSRecordZoneID& zone);
    explicit CloudExtensionState(QSRecord record) : CloudExtensionTrackedRecord(std::move(record)) {}
};

class CloudExtensionDevice : public CloudExtensionTrackedRecord {
public:
    // From values (the local cache's maker); encoded system fields, when given, rebuild the record.
    static std::optional<CloudExtensionDevice> cloudExtensionDeviceWithDeviceUUIDString(
        const std::string& deviceUUIDString, const std::optional<std::string>& deviceName, outside::Date lastModifiedDate,
        const std::optional<std::string>& newTabPageComposedIdentifier, bool newTabPageSetByUserGesture,
        const std::optional<outside::Date>& newTabPageLastModifiedDate, const std::optional<outside::Data>& encodedSystemFieldsData, const QSRecordZoneID& zone);
    // Nothing when the dictionary has no device UUID string.
    static std::optional<CloudExtensionDevice> cloudExtensionDeviceWithDictionaryRepresentation(const outside::Value::Dictionary& device,
                                                                                                const outside::Value::Dictionary& extensionSettings,
                                                                                                const QSRecordZoneID& zone);
    static std::optional<CloudExtensionDevice> cloudExtensionDeviceWithQSRecord(const QSRecord& record);

    std::string deviceUUIDString() const { return record_.recordID().recordName; }
    std::optional<std::string> deviceName() const { return encryptedString("DeviceName"); }
    std::optional<outside::Date> lastModifiedDate() const;
    std::optional<std::string> composedIdentifierForNewTabPage() const { return encryptedString("NewTabPageComposedIdentifier"); }
    bool wasNewTabPageSetByUserGesture() const;
    std::optional<outside::Date> lastModifiedDateForNewTabPage() const;

    const std::vector<CloudExtensionState>& cloudExtensionStates() const { return states_; }
    std::vector<CloudExtensionState>& cloudExtensionStates() { return states_; }
    void setCloudExtensionStates(std::vector<CloudExtensionState> states) { states_ = std::move(states); }

    outside::Value::Dictionary dictionaryRepresentation() const;
    void updateFromCloudExtensionDeviceWithoutUpdatingExtensionStates(const CloudExtensionDevice& other);
    // Answers the record names of the states that are gone.
    std::vector<std::string> updateFromCloudExtensionDevice(const CloudExtensionDevice& other);
    std::string description() const;

private:
    struct Values {
        std::string deviceUUIDString;
        std::optional<std::string> deviceName;
        outside::Date lastModifiedDate;
        std::optional<std::string> newTabPageComposedIdentifier;
        bool newTabPageSetByUserGesture = false;
        std::optional<outside::Date> newTabPageLastModifiedDate;
    };
    static std::optional<CloudExtensionDevice> make(const Values& values, const std::optional<outside::Data>& encodedSystemFieldsData, const QSRecordZoneID& zone);
    explicit CloudExtensionDevice(QSRecord record) : CloudExtensionTrackedRecord(std::move(record)) {}
    std::vector<CloudExtensionState> states_;
};
