// The cloud tab records of the "CloudTabs" zone and the value objects around them: one
// "CloudTabDevice" record per device that syncs its open tabs, one "CloudTab" record per open
// tab, and one "CloudTabCloseRequest" record per request to another device to close a tab.
// Each value object wraps one record and reads every property from it (a tab also caches its
// position). Strings the user typed or visited are archived among the encrypted values; flags
// are written only when true; times are seconds since 2001.
//
// Devices and tabs know whether they live in the end-to-end (Morwen) container: only there do
// they carry the device type identifier and the tab's last viewed date.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionRecords.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTPosition.h"

inline constexpr const char* KRTCloudTabDeviceRecordType = "CloudTabDevice";
inline constexpr const char* KRTCloudTabRecordType = "CloudTab";
inline constexpr const char* KRTCloudTabCloseRequestRecordType = "CloudTabCloseRequest";

// The log of the cloud tab engine.
const outside::log::Handle& lumora_cloudTabsLog();

bool lumora_isCloudTabDeviceRecord(const QSRecord& record);
bool lumora_isCloudTabRecord(const QSRecord& record);
bool lumora_isCloudTabCloseRequestRecord(const QSRecord& record);

struct CloudTabDeviceParameters {
    bool ephemeralDevice = false;
    bool hasDuplicateName = false;
    std::optional<std::string> deviceName;
    std::optional<std::string> deviceTypeIdentifier;
    std::string deviceUUIDString;
    std::optional<outside::Date> lastModified;
};

struct CloudTabParameters {
    CloudTabParameters(std::string tabUUIDString, std::string owningDeviceUUIDString, std::optional<std::string> owningSceneID, std::string urlString)
        : owningDeviceUUIDString(std::move(owningDeviceUUIDString)), owningSceneID(std::move(owningSceneID)), tabUUIDString(std::move(tabUUIDString)),
          urlString(std::move(urlString)) {}
    bool pinned = false;
    bool showingReader = false;
    double lastViewedTime = 0;
    std::string owningDeviceUUIDString;
    std::optional<std::string> owningSceneID;
    std::optional<KRTCRDTPosition> position;
    std::optional<std::int64_t> readerScrollPositionPageIndex;
    std::string tabUUIDString;
    std::optional<std::string> title;
    std::string urlString;
    std::optional<std::string> topicTitle;
};

class CloudTab : public CloudExtensionTrackedRecord {
public:
    static std::optional<CloudTab> cloudTabWithParameters(const CloudTabParameters& parameters, const std::optional<outside::Data>& encodedSystemFieldsData,
                                                          const QSRecordZoneID& zone, bool isMorwenContainer);
    // The same with every value given as an argument (they fill the parameters).
    static std::optional<CloudTab> cloudTabWithTabUUIDString(const std::string& tabUUIDString, const std::string& owningDeviceUUIDString,
                                                             const std::optional<std::string>& owningSceneID, const std::string& urlString,
                                                             const std::optional<std::string>& title, const std::optional<KRTCRDTPosition>& position,
                                                             bool isPinned, bool isShowingReader, std::optional<std::int64_t> readerScrollPositionPageIndex,
                                                             double lastViewedTime, const std::optional<std::string>& topicTitle,
                                                             const std::optional<outside::Data>& encodedSystemFieldsData, const QSRecordZoneID& zone,
                                                             bool isMorwenContainer);
    // Nothing without a non-empty "UUID" and "URL".
    static std::optional<CloudTab> cloudTabWithKRTCloudTabDictionaryRepresentation(const outside::Value::Dictionary& dictionary, const std::string& owningDeviceUUIDString,
                                                                        const std::optional<KRTCRDTPosition>& position, const QSRecordZoneID& zone,
                                                                        bool isMorwenContainer);
    static std::optional<CloudTab> cloudTabWithQSRecord(const QSRecord& record, bool isMorwenContainer);

    std::string tabUUIDString() const { return record_.recordID().recordName; }
    // The reference to the device record that owns the tab (none on a record without one).
    std::optional<QSReference> owningDevice() const;
    std::string owningDeviceUUIDString() const;
    std::optional<std::string> owningSceneID() const;
    std::optional<std::string> title() const { return encryptedString("Title"); }
    std::optional<std::string> urlString() const { return encryptedString("URL"); }
    const std::optional<KRTCRDTPosition>& position() const { return position_; }
    bool isPinned() const;
    bool isShowingReader() const;
    std::optional<std::int64_t> readerScrollPositionPageIndex() const;
    std::optional<outside::Value::Dictionary> readerScrollPositionDictionary() const;
    // The last viewed date where the record holds one, else the record's modification time.
    double lastViewedTime() const;
    // "" while tab clustering sync is off.
    std::optional<std::string> topicTitle() const;
    bool isMorwenContainer() const { return isMorwenContainer_; }

    outside::Value::Dictionary krtCloudTabDictionaryRepresentation() const;
    // Writes only the fields that differ.
    void updateFromCloudTab(const CloudTab& other, const std::optional<KRTCRDTPosition>& previousTabPosition);
    void positionTabAfterPosition(const std::optional<KRTCRDTPosition>& previousPosition);
    // A new tab around the same record, with no changes counted.
    CloudTab copy() const { return CloudTab(record_, isMorwenContainer_); }
    std::string description() const;

private:
    CloudTab(QSRecord record, bool isMorwenContainer);
    void setPosition(const std::optional<KRTCRDTPosition>& position);
    void setFlag(const std::string& key, bool value);
    void removeMorwenSpecificFieldsIfNeeded();

    bool isMorwenContainer_ = false;
    std::optional<KRTCRDTPosition> position_;
};

class CloudTabDevice : public CloudExtensionTrackedRecord {
public:
    static std::optional<CloudTabDevice> cloudTabDeviceWithParameters(const CloudTabDeviceParameters& parameters,
                                                                      const std::optional<outside::Data>& encodedSystemFieldsData, const QSRecordZoneID& zone,
                                                                      bool isMorwenContainer);
    // The same with every value given as an argument (they fill the parameters).
    static std::optional<CloudTabDevice> cloudTabDeviceWithDeviceUUIDString(const std::string& deviceUUIDString, const std::optional<std::string>& deviceName,
                                                                            const std::optional<std::string>& deviceTypeIdentifier, bool hasDuplicateName,
                                                                            bool isEphemeralDevice, const std::optional<outside::Date>& lastModified,
                                                                            const std::optional<outside::Data>& encodedSystemFieldsData,
                                                                            const QSRecordZoneID& zone, bool isMorwenContainer);
    // Nothing only without a device UUID string; tab entries that give no tab are skipped.
    static std::optional<CloudTabDevice> cloudTabDeviceWithDictionaryRepresentation(const outside::Value::Dictionary& dictionary,
                                                                                    const std::string& deviceUUIDString, const QSRecordZoneID& zone,
                                                                                    bool isMorwenContainer);
    static std::optional<CloudTabDevice> cloudTabDeviceWithQSRecord(const QSRecord& record, bool isMorwenContainer);

    std::string deviceUUIDString() const { return record_.recordID().recordName; }
    std::optional<std::string> deviceName() const { return encryptedString("DeviceName"); }
    std::optional<std::string> deviceTypeIdentifier() const;
    bool hasDuplicateName() const;
    bool isEphemeralDevice() const;
    std::optional<outside::Date> lastModified() const;
    bool isMorwenContainer() const { return isMorwenContainer_; }

    // None until set.
    const std::optional<std::vector<CloudTab>>& tabs() const { return tabs_; }
    std::optional<std::vector<CloudTab>>& tabs() { return tabs_; }
    void setTabs(std::vector<CloudTab> tabs) { tabs_ = std::move(tabs); }

    outside::Value::Dictionary krtCloudTabDeviceDictionary() const;
    // Answers the UUID strings of the tabs this device had and `other` no longer has.
    std::vector<std::string> updateFromCloudTabDevice(const CloudTabDevice& other);
    std::string description() const;

private:
    CloudTabDevice(QSRecord record, bool isMorwenContainer);
    void setFlag(const std::string& key, bool value);
    void removeMorwenSpecificFieldsIfNeeded();

    bool isMorwenContainer_ = false;
    std::optional<std::vector<CloudTab>> tabs_;
};

class CloudTabCloseRequest : public CloudExtensionTrackedRecord {
public:
    // Rebuilt from system fields only when they name this request in `zone`.
    static std::optional<CloudTabCloseRequest> cloudTabCloseRequestWithTabUUIDString(const std::string& tabUUIDString, const std::string& tabURLString,
                                                                    const std::string& destinationDeviceUUIDString, const std::string& closeRequestUUIDString,
                                                                    const std::optional<outside::Data>& encodedSystemFieldsData, const QSRecordZoneID& zone);
    // Nothing without a non-empty "TabUUID", "TabURL" and "DestinationDeviceUUID".
    static std::optional<CloudTabCloseRequest> cloudTabCloseRequestWithKRTCloudTabCloseRequestDictionaryRepresentation(const outside::Value::Dictionary& dictionary,
                                                                                                const std::string& closeRequestUUIDString,
                                                                                                const QSRecordZoneID& zone);
    static std::optional<CloudTabCloseRequest> cloudTabCloseRequestWithQSRecord(const QSRecord& record);

    std::string requestUUIDString() const { return record_.recordID().recordName; }
    std::optional<std::string> tabUUIDString() const;
    // The reference to the device record that must close the tab.
    std::optional<QSReference> destinationDevice() const;
    std::string destinationDeviceUUIDString() const;
    std::optional<std::string> tabURLString() const { return encryptedString("TabURL"); }

    outside::Value::Dictionary krtCloudTabCloseRequestDictionaryRepresentation() const;
    CloudTabCloseRequest copy() const { return CloudTabCloseRequest(record_); }
    std::string description() const;

private:
    explicit CloudTabCloseRequest(QSRecord record) : CloudExtensionTrackedRecord(std::move(record)) {}
};
