/*
 * Carries browser settings between the local defaults and sync records. On the way up, the listed
 * keys that have a value a record can hold are gathered into dictionaries; on the way down, a
 * setting record is written back under the key that is its record name. The same key list limits
 * both directions. Per-site records go to a separate store instead, and page zoom data is kept in
 * the defaults under keys with a prefix of their own.
 */
#include <algorithm>

#include "Outside/Velloway/SyncSupport/KRTCloudSettingKeys.h"
#include "Outside/Velloway/SyncSupport/KRTSettingsSyncEngineAccess.h"

using outside::Value;

KRTBrowserDefaultsSettingsSyncEngine::KRTBrowserDefaultsSettingsSyncEngine(std::shared_ptr<outside::Defaults> browserDefaults,
                                                                           std::vector<std::string> syncedKeys,
                                                                           std::shared_ptr<KRTPerSitePreferencesSQLiteStore> perSitePreferences)
    : defaults_(std::move(browserDefaults)), syncedKeys_(std::move(syncedKeys)), perSitePreferences_(std::move(perSitePreferences)) {}

// Booleans travel as integers: true is sent as 1 and arrives through valueFromRecordValue as the
// integer 1, not as a boolean. Types without a record form, such as arrays, give none.
std::optional<QSRecordValue> KRTBrowserDefaultsSettingsSyncEngine::recordValueFromValue(const Value& value) {
    if (const auto* text = value.asString()) return QSRecordValue(*text);
    if (auto flag = value.asBool()) return QSRecordValue(static_cast<std::int64_t>(*flag));
    if (auto number = value.asInt64()) return QSRecordValue(*number);
    if (value.type() == Value::Type::Real) return QSRecordValue(*value.asDouble());
    return std::nullopt;
}

std::optional<Value> KRTBrowserDefaultsSettingsSyncEngine::valueFromRecordValue(const QSRecordValue& value) {
    if (const auto* text = value.asString()) return Value(*text);
    if (auto number = value.asInt64()) return Value(*number);
    if (auto real = value.asDouble()) return Value(*real);
    return std::nullopt;
}

std::vector<Value::Dictionary> KRTBrowserDefaultsSettingsSyncEngine::syncSettingsUpDictionary() {
    std::vector<Value::Dictionary> out;
    for (const auto& key : syncedKeys_) {
        auto value = defaults_->objectForKey(key);
        // The conversion only tests whether the value can be sent; the dictionary gets the value
        // as it is stored.
        if (!value || !recordValueFromValue(*value)) continue;
        out.push_back({{KRTCloudSettingRecordName, Value(key)}, {KRTCloudSettingValue, *value}});
    }
    return out;
}

namespace {
// The prefix keeps record names apart from ordinary settings: "abc" is stored under
// "PageZoomSyncData.abc".
std::string pageZoomKey(const std::string& recordName) { return "PageZoomSyncData." + recordName; }
}  // namespace

std::optional<outside::Data> KRTBrowserDefaultsSettingsSyncEngine::pageZoomSyncDataForRecordName(const std::string& recordName) {
    return defaults_->dataForKey(pageZoomKey(recordName));
}

void KRTBrowserDefaultsSettingsSyncEngine::setPageZoomSyncData(const outside::Data& data, const std::string& recordName,
                                                               std::function<void(bool)> completion) {
    defaults_->setObject(Value(data), pageZoomKey(recordName));
    // Remembered so that clearAllPageZoomSyncData knows which keys to remove.
    pageZoomRecordNames_.push_back(recordName);
    // The completion runs before this method returns, so callers must be ready for it at once.
    if (completion) completion(true);
}

void KRTBrowserDefaultsSettingsSyncEngine::clearAllPageZoomSyncData() {
    for (const auto& name : pageZoomRecordNames_) defaults_->removeObject(pageZoomKey(name));
    pageZoomRecordNames_.clear();
}

void KRTBrowserDefaultsSettingsSyncEngine::didReceiveRemoteCloudSettingsUpdateWithRecord(const QSRecord& record) {
    if (record.recordType() == KRTCloudPerSiteSettingRecordType) {
        // Without a per-site store the record is dropped.
        if (perSitePreferences_) perSitePreferences_->savePerSiteSettingSkyledgerRecordToDisk(record, nullptr);
        return;
    }
    const auto& name = record.recordID().recordName;
    // A record's name becomes a defaults key, so this check keeps remote records from writing
    // settings outside the synced list.
    if (record.recordType() != KRTCloudSettingRecordType || std::find(syncedKeys_.begin(), syncedKeys_.end(), name) == syncedKeys_.end()) {
        return;
    }
    auto it = record.encryptedValues().find(KRTCloudSettingValue);
    if (it == record.encryptedValues().end()) return;
    // A record with no value, or one of an unsupported type, leaves the local setting as it was.
    if (auto value = valueFromRecordValue(it->second)) defaults_->setObject(*value, name);
}

void KRTBrowserDefaultsSettingsSyncEngine::didDeleteRemoteRecordWithID(const QSRecordID&) {
    // Settings are never deleted remotely; only the background image record is, and this engine
    // keeps no image.
}
