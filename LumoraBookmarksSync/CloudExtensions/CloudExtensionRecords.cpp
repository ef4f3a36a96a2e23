/*
 * Converts extension states, and the devices that own them, between plain dictionaries and cloud
 * records. Each object wraps one record: getters read straight from it, and setters write to it
 * and mark the key as changed, so the set of changed keys tells which fields differ from the
 * stored record. The factories that take separate values or dictionaries end in one of the two
 * make functions, which start from a new record or from archived system fields and switch change
 * tracking accordingly. Fetched records are wrapped as they are after a type check. Merging goes
 * through the update methods, which write just the differing fields so that equal ones stay
 * unmarked.
 */
#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionRecords.h"

#include <algorithm>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAttributeValueTransformer.h"
#include "Outside/Base/UUID.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/QSRecordArchive.h"

using outside::Value;
using outside::log::Priv;
using outside::log::Pub;

namespace {

// The transformer is built on the first call and then shared by all tracked records, for both
// writing and reading strings.
const CloudBookmarkEncryptedObjectValueTransformer& extensionStringTransformer() {
    static const CloudBookmarkEncryptedObjectValueTransformer transformer(CloudBookmarkObjectClass::String);
    return transformer;
}

// Gives null for a missing key as well as for a value that is not a string. Treat the pointer as
// borrowed from the dictionary and don't keep it longer than that.
const std::string* extensionDictionaryString(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asString();
}

// Missing, wrongly typed and empty strings all come out as nullopt, so callers have a single case
// for "no value".
std::optional<std::string> extensionNonEmptyString(const Value::Dictionary& d, std::string_view key) {
    const auto* s = extensionDictionaryString(d, key);
    return s && !s->empty() ? std::optional(*s) : std::nullopt;
}

// A missing key or a value that does not read as a bool counts as false. dictionaryRepresentation
// of a state relies on this when it leaves out false flags.
bool extensionDictionaryBool(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it != d.end() && it->second.asBool().value_or(false);
}

// Leaves the fallback to the caller, since the factories below replace a missing date with the
// current time.
std::optional<outside::Date> extensionDictionaryDate(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? std::nullopt : it->second.asDate();
}

// Rebuilds a cached record from its system fields, or makes a new one.
std::optional<QSRecord> extensionBaseRecord(const std::optional<outside::Data>& systemFields, const std::string& type, const std::string& name,
                                            const QSRecordZoneID& zone) {
    // With archived data the type, name and zone arguments are ignored and the archive's own
    // identity wins. Unarchiving may give nothing, so callers must test the result. Empty data is
    // treated like no data and leads to a new record.
    if (systemFields && !systemFields->empty()) return QSUnarchiveRecord(*systemFields);
    return QSRecord(type, QSRecordID(name, zone));
}

// Puts "absent" and "empty" on the same footing, so that comparing nullopt with "" finds no
// difference.
std::optional<std::string> extensionOptionalNonEmpty(const std::optional<std::string>& s) { return s && !s->empty() ? s : std::nullopt; }

}  // namespace

const outside::log::Handle& lumora_cloudExtensionsLog() {
    static const outside::log::Handle log("com.zantic.Lumora", "CloudExtensions");
    return log;
}

bool lumora_isCloudExtensionDeviceRecord(const QSRecord& record) { return record.recordType() == KRTCloudExtensionDeviceRecordType; }

bool lumora_isCloudExtensionStateRecord(const QSRecord& record) {
    // Two record types hold states: make picks the V2 type for a new state with a profile
    // identifier and the other one for a state without.
    return record.recordType() == KRTCloudExtensionStateRecordType || record.recordType() == KRTCloudExtensionStateV2RecordType;
}

outside::Data lumora_encodedSystemFieldsData(const QSRecord& record) {
    QSRecord systemFields = record;
    // Fields are cleared on a local copy. Plain and encrypted values live in separate maps, so
    // both have to be emptied before archiving. The result has the form that the make functions
    // take as systemFields.
    systemFields.values().clear();
    systemFields.encryptedValues().clear();
    return QSArchiveRecord(systemFields);
}

// Archives the whole record, fields included, on each call just to measure it, so avoid calling it
// repeatedly in a loop.
std::size_t CloudExtensionTrackedRecord::recordSize() const { return QSArchiveRecord(record_).size(); }

// Nullopt and "" both remove the field instead of storing an empty value. The key is marked even
// if there was nothing to remove, which is why make calls forgetChangesOfAbsentFields on new
// records.
void CloudExtensionTrackedRecord::setEncryptedString(const std::string& key, const std::optional<std::string>& value) {
    if (value && !value->empty()) {
        if (auto archived = extensionStringTransformer().transformedValue(Value(*value))) record_.encryptedValues().insert_or_assign(key, *archived);
    } else {
        record_.encryptedValues().erase(key);
    }
    markChanged(key);
}

// Nullopt covers two cases: the field is absent, or its stored value does not turn back into a
// string.
std::optional<std::string> CloudExtensionTrackedRecord::encryptedString(const std::string& key) const {
    auto it = record_.encryptedValues().find(key);
    if (it == record_.encryptedValues().end()) return std::nullopt;
    const Value value = extensionStringTransformer().reverseTransformedValue(it->second);
    const auto* s = value.asString();
    return s ? std::optional(*s) : std::nullopt;
}

// False is stored as an explicit 0 and not erased. The field is therefore present afterwards, and
// forgetChangesOfAbsentFields keeps its mark.
void CloudExtensionTrackedRecord::setEncryptedBool(const std::string& key, bool value) {
    record_.encryptedValues().insert_or_assign(key, QSRecordValue(std::int64_t{value ? 1 : 0}));
    markChanged(key);
}

bool CloudExtensionTrackedRecord::encryptedBool(const std::string& key) const {
    auto it = record_.encryptedValues().find(key);
    // Absent, non-integer and 0 read as false; other integers read as true.
    return it != record_.encryptedValues().end() && it->second.asInt64().value_or(0) != 0;
}

// Drops the marks of keys that have neither a plain nor an encrypted value. For example, a new
// state without a display name gets "DisplayName" marked by the clearing setter, and this removes
// the mark again. It suits new records only: on a record with a history it would also forget real
// removals.
void CloudExtensionTrackedRecord::forgetChangesOfAbsentFields() {
    std::erase_if(changedKeys_, [this](const std::string& key) { return !record_.objectForKey(key) && !record_.encryptedValues().count(key); });
}

// Marks the key whether a value is given or nullopt is passed to clear it.
void CloudExtensionTrackedRecord::setPlain(const std::string& key, std::optional<QSRecordValue> value) {
    record_.setObject(key, std::move(value));
    markChanged(key);
}

// MARK: - States

std::optional<CloudExtensionState> CloudExtensionState::make(const Values& v, const std::optional<outside::Data>& systemFields, const QSRecordZoneID& zone) {
    // An empty profile identifier counts as none, both for choosing the record type and for the
    // ProfileUUIDString field below.
    const bool hasProfile = v.profileIdentifier && !v.profileIdentifier->empty();
    // Type and random name matter only for a new record. Since the name says nothing about the
    // extension, states are matched by composed identifier and profile elsewhere, not by record
    // name.
    auto base = extensionBaseRecord(systemFields, hasProfile ? KRTCloudExtensionStateV2RecordType : KRTCloudExtensionStateRecordType,
                                    outside::UUID::random().uuidString(), zone);
    if (!base) return std::nullopt;
    const bool decoded = systemFields && !systemFields->empty();
    CloudExtensionState state(*base);
    // Has to be set before the first setter runs. Refilling a record from archived system fields
    // restores known values, and these must not show up as changes.
    state.trackChanges_ = !decoded;
    // Goes by the record's actual type and not by hasProfile, because an archived record brings
    // its own type. The value 1 is within what cloudExtensionStateWithQSRecord accepts.
    if (base->recordType() == KRTCloudExtensionStateV2RecordType) state.setPlain("MinimumSyncAPIVersion", QSRecordValue(std::int64_t{1}));
    // The reference uses the record's own zone, which for an archived record may differ from the
    // zone argument. Its name is the device UUID, the same name that CloudExtensionDevice::make
    // requires for the device record.
    state.setPlain("OwningDevice", QSRecordValue(QSReference{QSRecordID(v.owningDeviceUUIDString, base->recordID().zoneID), QSReferenceAction::DeleteSelf}));
    state.setPlain("LastModified", QSRecordValue(v.lastModifiedDate));
    state.setEncryptedString("ComposedIdentifier", v.composedIdentifier);
    state.setEncryptedString("ContainingAppWareyardID", v.containingAppWareyardID);
    state.setEncryptedString("DisplayName", v.displayName);
    state.setEncryptedString("TesselAppBundleIdentifier", v.tesselAppBundleIdentifier);
    state.setEncryptedString("TesselExtensionBundleIdentifier", v.tesselExtensionBundleIdentifier);
    state.setEncryptedString("HalvoOSAppBundleIdentifier", v.halvoAppBundleIdentifier);
    state.setEncryptedString("HalvoOSExtensionBundleIdentifier", v.halvoExtensionBundleIdentifier);
    state.setPlain("ProfileUUIDString", hasProfile ? std::optional(QSRecordValue(*v.profileIdentifier)) : std::nullopt);
    state.setEncryptedBool("Enabled", v.isEnabled);
    state.setEncryptedBool("EnabledByUserGesture", v.wasEnabledByUserGesture);
    // A new record counts every field it was given, a rebuilt one none.
    if (!decoded) state.forgetChangesOfAbsentFields();
    // Must stay the last step, after all fields are filled in. From here on setter calls count as
    // changes, for rebuilt records too.
    state.trackChanges_ = true;
    return state;
}

std::optional<CloudExtensionState> CloudExtensionState::cloudExtensionStateWithDictionaryRepresentation(const Value::Dictionary& d,
                                                                                                        const std::string& composedIdentifier,
                                                                                                        const std::optional<std::string>& owner,
                                                                                                        const QSRecordZoneID& zone) {
    // Each state refers to its device, so without an owner no state is built.
    if (!owner) return std::nullopt;
    Values v;
    v.composedIdentifier = composedIdentifier;
    v.owningDeviceUUIDString = *owner;
    // An entry without a modification date is treated as modified now.
    v.lastModifiedDate = extensionDictionaryDate(d, KRTLumoraExtensionStateLastEnabledModificationDate).value_or(outside::Date::now());
    v.containingAppWareyardID = extensionNonEmptyString(d, KRTLumoraExtensionStateContainingAppWareyardID);
    v.displayName = extensionNonEmptyString(d, KRTLumoraExtensionStateDisplayName);
    v.isEnabled = extensionDictionaryBool(d, KRTLumoraExtensionStateEnabledKey);
    v.wasEnabledByUserGesture = extensionDictionaryBool(d, KRTLumoraExtensionStateEnabledByUserGestureKey);
    v.tesselAppBundleIdentifier = extensionNonEmptyString(d, KRTLumoraExtensionStateTesselAppBundleIdentifier);
    v.tesselExtensionBundleIdentifier = extensionNonEmptyString(d, KRTLumoraExtensionStateTesselExtensionBundleIdentifier);
    v.halvoAppBundleIdentifier = extensionNonEmptyString(d, KRTLumoraExtensionStateHalvoOSAppBundleIdentifier);
    v.halvoExtensionBundleIdentifier = extensionNonEmptyString(d, KRTLumoraExtensionStateHalvoOSExtensionBundleIdentifier);
    v.profileIdentifier = extensionNonEmptyString(d, KRTLumoraExtensionStateProfileIdentifier);
    // No system fields are passed, so the result is a new record. Converting the same dictionary
    // twice gives two states with different record names.
    return make(v, std::nullopt, zone);
}

// Expects one entry per composed identifier, holding common fields plus a nested dictionary of
// profiles. Each profile yields its own state: an entry with the default profile and two others
// gives three states that share a composed identifier.
std::vector<CloudExtensionState> CloudExtensionState::cloudExtensionStatesFromStatesDictionaryRepresentation(const Value::Dictionary& states,
                                                                                                             const std::string& owner,
                                                                                                             const QSRecordZoneID& zone) {
    std::vector<CloudExtensionState> out;
    for (const auto& [composedIdentifier, stateValue] : states) {
        const auto* state = stateValue.asDictionary();
        // Entries that are not dictionaries are skipped without a log message.
        if (!state) continue;
        Value::Dictionary base = *state;
        // The nested profiles are removed from the copy so that they are not carried into every
        // merged dictionary. The lookup below uses the untouched original, so the profiles pointer
        // stays valid.
        base.erase(std::string(KRTLumoraExtensionStateProfilesKey));
        auto profilesIt = state->find(KRTLumoraExtensionStateProfilesKey);
        const auto* profiles = profilesIt == state->end() ? nullptr : profilesIt->second.asDictionary();
        // Common fields alone are not enough: without at least one profile the entry gives no
        // state at all.
        if (!profiles || profiles->empty()) {
            lumora_cloudExtensionsLog().error("Unable to create CloudExtensionState - no profiles found in dictionary: {}", {Priv(Value(*state).debugDescription())});
            continue;
        }
        for (const auto& [profile, profileValue] : *profiles) {
            Value::Dictionary merged = base;
            // A profile whose value is not a dictionary still gives a state, built from the common
            // fields only.
            if (const auto* entries = profileValue.asDictionary()) {
                // Profile values override common ones. With a common Enabled of false and a
                // profile's Enabled of true, that profile's state is enabled while its siblings
                // stay disabled.
                for (const auto& [key, value] : *entries) merged.insert_or_assign(key, value);
            }
            // Set after the merge, so the profile's key wins over an identifier found among the
            // fields. The default profile gets no identifier here, which normally leads to the
            // record type without a profile.
            if (profile != KRTDefaultProfileIdentifier) merged.insert_or_assign(std::string(KRTLumoraExtensionStateProfileIdentifier), Value(profile));
            if (auto made = cloudExtensionStateWithDictionaryRepresentation(merged, composedIdentifier, owner, zone)) {
                out.push_back(std::move(*made));
            } else {
                lumora_cloudExtensionsLog().error("Unable to create CloudExtensionState from dictionary: {}", {Priv(Value(*state).debugDescription())});
            }
        }
    }
    return out;
}

std::optional<CloudExtensionState> CloudExtensionState::cloudExtensionStateWithQSRecord(const QSRecord& record) {
    if (!lumora_isCloudExtensionStateRecord(record)) return std::nullopt;
    if (record.recordType() == KRTCloudExtensionStateV2RecordType) {
        const auto* minimum = record.objectForKey("MinimumSyncAPIVersion");
        // Read as unsigned, so that a negative number counts as a version far too new.
        const auto version = static_cast<std::uint64_t>(minimum ? minimum->asInt64().value_or(0) : 0);
        // A missing or non-integer field gives 0 and passes, as does the 1 written by make; 2 and
        // above are refused. A stored -1 becomes 18446744073709551615 and is refused as well.
        // Records of the older type skip this check.
        if (version >= 2) {
            lumora_cloudExtensionsLog().info("Unable to create CloudExtensionState from QSRecord - record's minimum API sync version ({}) is greater than expected ({})",
                                       {Pub(std::to_string(version)), Pub("1")});
            return std::nullopt;
        }
    }
    // Wraps the record without running any setter, so reading a fetched record marks no fields.
    return CloudExtensionState(record);
}

std::optional<QSReference> CloudExtensionState::owningDevice() const {
    const auto* owner = record_.objectForKey("OwningDevice");
    const auto* reference = owner ? owner->asReference() : nullptr;
    // Nullopt when the field is missing or holds something other than a reference.
    return reference ? std::optional<QSReference>(*reference) : std::nullopt;
}

// Without an owner reference the result is an empty string, so callers that need an owner must
// test for that.
std::string CloudExtensionState::owningDeviceUUIDString() const {
    auto reference = owningDevice();
    return reference ? reference->recordID.recordName : std::string();
}

std::optional<outside::Date> CloudExtensionState::lastModifiedDate() const {
    const auto* v = record_.objectForKey("LastModified");
    return v ? v->asDate() : std::nullopt;
}

std::optional<std::string> CloudExtensionState::profileIdentifier() const {
    const auto* v = record_.objectForKey("ProfileUUIDString");
    const auto* s = v ? v->asString() : nullptr;
    // An empty stored identifier reads as none, in line with make, which does not store empty
    // ones. State matching depends on this.
    return s && !s->empty() ? std::optional(*s) : std::nullopt;
}

// The composed identifier is not part of the result, so the caller has to keep it, for instance as
// the key under which the dictionary is stored. Device UUID and date are written in every case,
// whereas empty strings and false flags are left out and read back as nullopt and false.
Value::Dictionary CloudExtensionState::dictionaryRepresentation() const {
    Value::Dictionary d;
    d.emplace(KRTLumoraExtensionStateDeviceUUIDString, Value(owningDeviceUUIDString()));
    // A missing date is written as a default Date. Read back, it counts as a present date, so the
    // fallback to the current time does not apply.
    d.emplace(KRTLumoraExtensionStateLastEnabledModificationDate, Value(lastModifiedDate().value_or(outside::Date{})));
    auto put = [&d](std::string_view key, const std::optional<std::string>& s) {
        if (s && !s->empty()) d.emplace(key, Value(*s));
    };
    put(KRTLumoraExtensionStateContainingAppWareyardID, containingAppWareyardID());
    put(KRTLumoraExtensionStateDisplayName, displayName());
    if (isEnabled()) d.emplace(KRTLumoraExtensionStateEnabledKey, Value(true));
    if (wasEnabledByUserGesture()) d.emplace(KRTLumoraExtensionStateEnabledByUserGestureKey, Value(true));
    put(KRTLumoraExtensionStateTesselAppBundleIdentifier, tesselAppBundleIdentifier());
    put(KRTLumoraExtensionStateTesselExtensionBundleIdentifier, tesselExtensionBundleIdentifier());
    put(KRTLumoraExtensionStateHalvoOSAppBundleIdentifier, halvoAppBundleIdentifier());
    put(KRTLumoraExtensionStateHalvoOSExtensionBundleIdentifier, halvoExtensionBundleIdentifier());
    put(KRTLumoraExtensionStateProfileIdentifier, profileIdentifier());
    return d;
}

// Copies only what differs, because the setters mark a key even when the value stays the same. If
// just the display name differs, only "DisplayName" is marked. Composed identifier, profile and
// owning device are not copied; updateFromCloudExtensionDevice has already matched the first two.
void CloudExtensionState::updateFromCloudExtensionState(const CloudExtensionState& other) {
    if (lastModifiedDate() != other.lastModifiedDate()) setPlain("LastModified", other.lastModifiedDate() ? std::optional(QSRecordValue(*other.lastModifiedDate())) : std::nullopt);
    auto string = [this](const std::string& key, const std::optional<std::string>& mine, const std::optional<std::string>& theirs) {
        // Nullopt against "" is no difference. If the other side has no value, the field is
        // removed here and the removal is marked.
        if (extensionOptionalNonEmpty(mine) != extensionOptionalNonEmpty(theirs)) setEncryptedString(key, theirs);
    };
    string("ContainingAppWareyardID", containingAppWareyardID(), other.containingAppWareyardID());
    string("DisplayName", displayName(), other.displayName());
    if (isEnabled() != other.isEnabled()) setEncryptedBool("Enabled", other.isEnabled());
    if (wasEnabledByUserGesture() != other.wasEnabledByUserGesture()) setEncryptedBool("EnabledByUserGesture", other.wasEnabledByUserGesture());
    string("TesselAppBundleIdentifier", tesselAppBundleIdentifier(), other.tesselAppBundleIdentifier());
    string("TesselExtensionBundleIdentifier", tesselExtensionBundleIdentifier(), other.tesselExtensionBundleIdentifier());
    string("HalvoOSAppBundleIdentifier", halvoAppBundleIdentifier(), other.halvoAppBundleIdentifier());
    string("HalvoOSExtensionBundleIdentifier", halvoExtensionBundleIdentifier(), other.halvoExtensionBundleIdentifier());
}

std::optional<CloudExtensionState> CloudExtensionState::cloudExtensionStateWithComposedIdentifier(
    const std::string& composedIdentifier, const std::string& owningDeviceUUIDString, outside::Date lastModifiedDate,
    const std::optional<std::string>& containingAppWareyardID, const std::optional<std::string>& displayName, bool isEnabled, bool wasEnabledByUserGesture,
    const std::optional<std::string>& tesselAppBundleIdentifier, const std::optional<std::string>& tesselExtensionBundleIdentifier,
    const std::optional<std::string>& halvoAppBundleIdentifier, const std::optional<std::string>& halvoExtensionBundleIdentifier,
    const std::optional<std::string>& profileIdentifier, const std::optional<outside::Data>& encodedSystemFieldsData, const QSRecordZoneID& zone) {
    // Values is filled by position. Several neighbours have the same type, such as the two flags
    // and the four bundle identifiers, so a swapped pair would still compile. Keep this order in
    // step with the struct.
    return make(Values{composedIdentifier, owningDeviceUUIDString, lastModifiedDate, containingAppWareyardID, displayName, isEnabled, wasEnabledByUserGesture,
                       tesselAppBundleIdentifier, tesselExtensionBundleIdentifier, halvoAppBundleIdentifier, halvoExtensionBundleIdentifier, profileIdentifier},
                encodedSystemFieldsData, zone);
}

std::optional<CloudExtensionState> CloudExtensionState::cloudExtensionStateWithComposedIdentifier(
    const std::string& composedIdentifier, const std::string& owningDeviceUUIDString, outside::Date lastModifiedDate,
    const std::optional<std::string>& containingAppWareyardID, const std::optional<std::string>& displayName, bool isEnabled, bool wasEnabledByUserGesture,
    const std::optional<std::string>& tesselAppBundleIdentifier, const std::optional<std::string>& tesselExtensionBundleIdentifier,
    const std::optional<std::string>& halvoAppBundleIdentifier, const std::optional<std::string>& halvoExtensionBundleIdentifier,
    const std::optional<outside::Data>& encodedSystemFieldsData, const QSRecordZoneID& zone) {
    // Passes nullopt as the profile, so a newly made record gets the type without a profile.
    return cloudExtensionStateWithComposedIdentifier(composedIdentifier, owningDeviceUUIDString, lastModifiedDate, containingAppWareyardID, displayName, isEnabled,
                                                     wasEnabledByUserGesture, tesselAppBundleIdentifier, tesselExtensionBundleIdentifier, halvoAppBundleIdentifier,
                                                     halvoExtensionBundleIdentifier, std::nullopt, encodedSystemFieldsData, zone);
}

std::string CloudExtensionState::description() const {
    // Leaves out the encrypted strings, such as display name and bundle identifiers.
    return "<CloudExtensionState " + record_.recordID().recordName + " device=" + owningDeviceUUIDString() + " enabled=" + (isEnabled() ? "1" : "0") + ">";
}

// MARK: - Devices

std::optional<CloudExtensionDevice> CloudExtensionDevice::make(const Values& v, const std::optional<outside::Data>& systemFields, const QSRecordZoneID& zone) {
    auto base = extensionBaseRecord(systemFields, KRTCloudExtensionDeviceRecordType, v.deviceUUIDString, zone);
    // A device record is named after its device UUID. Archived system fields with another name
    // belong to a different device, and going on would write this device's values into that
    // record.
    if (!base || base->recordID().recordName != v.deviceUUIDString) return std::nullopt;
    const bool decoded = systemFields && !systemFields->empty();
    CloudExtensionDevice device(*base);
    // Same order as for states: tracking is off while a rebuilt record is refilled and is switched
    // on again at the end.
    device.trackChanges_ = !decoded;
    device.setEncryptedString("DeviceName", v.deviceName);
    device.setPlain("LastModified", QSRecordValue(v.lastModifiedDate));
    device.setEncryptedString("NewTabPageComposedIdentifier", v.newTabPageComposedIdentifier);
    // Unlike the Enabled flag of a state, false is stored here by leaving the field out.
    // wasNewTabPageSetByUserGesture reads a missing field as false.
    device.setPlain("NewTabPageSetByUserGesture", v.newTabPageSetByUserGesture ? std::optional(QSRecordValue(std::int64_t{1})) : std::nullopt);
    device.setPlain("NewTabPageLastModified", v.newTabPageLastModifiedDate ? std::optional(QSRecordValue(*v.newTabPageLastModifiedDate)) : std::nullopt);
    if (!decoded) device.forgetChangesOfAbsentFields();
    device.trackChanges_ = true;
    return device;
}

std::optional<CloudExtensionDevice> CloudExtensionDevice::cloudExtensionDeviceWithDeviceUUIDString(
    const std::string& deviceUUIDString, const std::optional<std::string>& deviceName, outside::Date lastModifiedDate,
    const std::optional<std::string>& newTabPageComposedIdentifier, bool newTabPageSetByUserGesture,
    const std::optional<outside::Date>& newTabPageLastModifiedDate, const std::optional<outside::Data>& encodedSystemFieldsData, const QSRecordZoneID& zone) {
    // Filled by position, so the order must match the fields of Values.
    return make(Values{deviceUUIDString, deviceName, lastModifiedDate, newTabPageComposedIdentifier, newTabPageSetByUserGesture, newTabPageLastModifiedDate},
                encodedSystemFieldsData, zone);
}

std::optional<CloudExtensionDevice> CloudExtensionDevice::cloudExtensionDeviceWithDictionaryRepresentation(const Value::Dictionary& d,
                                                                                                           const Value::Dictionary& extensionSettings,
                                                                                                           const QSRecordZoneID& zone) {
    const auto* uuid = extensionDictionaryString(d, KRTLumoraExtensionStateDeviceUUIDString);
    if (!uuid || uuid->empty()) return std::nullopt;
    // Taken once, so that the device's date and a defaulted new tab page date are exactly equal.
    const auto now = outside::Date::now();
    Values v;
    v.deviceUUIDString = *uuid;
    v.deviceName = extensionNonEmptyString(d, KRTLumoraExtensionStateDeviceName);
    // Any device modification date in the dictionary is ignored: building a device this way counts
    // as modifying it now.
    v.lastModifiedDate = now;
    v.newTabPageComposedIdentifier = extensionNonEmptyString(d, KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier);
    v.newTabPageSetByUserGesture = extensionDictionaryBool(d, KRTLumoraExtensionStateDeviceNewTabPageSetByUserGesture);
    v.newTabPageLastModifiedDate = extensionDictionaryDate(d, KRTLumoraExtensionStateDeviceNewTabPageLastModified).value_or(now);
    auto device = make(v, std::nullopt, zone);
    if (!device) return std::nullopt;
    std::vector<CloudExtensionState> states;
    for (const auto& [composedIdentifier, value] : extensionSettings) {
        const auto* state = value.asDictionary();
        if (!state) continue;
        // Gives one state per entry and does not expand nested profiles, unlike
        // cloudExtensionStatesFromStatesDictionaryRepresentation. A profile is taken over only if
        // its identifier stands directly in the entry.
        if (auto made = CloudExtensionState::cloudExtensionStateWithDictionaryRepresentation(*state, composedIdentifier, *uuid, zone)) states.push_back(std::move(*made));
    }
    device->setCloudExtensionStates(std::move(states));
    return device;
}

std::optional<CloudExtensionDevice> CloudExtensionDevice::cloudExtensionDeviceWithQSRecord(const QSRecord& record) {
    if (!lumora_isCloudExtensionDeviceRecord(record)) return std::nullopt;
    // Only the device's own fields come from this record. States are records of their own and have
    // to be set separately.
    return CloudExtensionDevice(record);
}

std::optional<outside::Date> CloudExtensionDevice::lastModifiedDate() const {
    const auto* v = record_.objectForKey("LastModified");
    return v ? v->asDate() : std::nullopt;
}

bool CloudExtensionDevice::wasNewTabPageSetByUserGesture() const {
    const auto* v = record_.objectForKey("NewTabPageSetByUserGesture");
    // Accepts both forms of false: the missing field left by make and the 0 written by an update.
    return v && v->asInt64().value_or(0) != 0;
}

std::optional<outside::Date> CloudExtensionDevice::lastModifiedDateForNewTabPage() const {
    const auto* v = record_.objectForKey("NewTabPageLastModified");
    return v ? v->asDate() : std::nullopt;
}

Value::Dictionary CloudExtensionDevice::dictionaryRepresentation() const {
    // A fetched record without one of the dates reads as the reference date.
    Value::Dictionary d;
    // All keys are written even without a value: absent strings become "", which
    // extensionNonEmptyString turns back into nullopt. The device's states are not included.
    d.emplace(KRTLumoraExtensionStateDeviceUUIDString, Value(deviceUUIDString()));
    d.emplace(KRTLumoraExtensionStateDeviceName, Value(deviceName().value_or("")));
    d.emplace(KRTLumoraExtensionStateDeviceLastModifiedDate, Value(lastModifiedDate().value_or(outside::Date{})));
    d.emplace(KRTLumoraExtensionStateDeviceNewTabPageComposedIdentifier, Value(composedIdentifierForNewTabPage().value_or("")));
    d.emplace(KRTLumoraExtensionStateDeviceNewTabPageSetByUserGesture, Value(wasNewTabPageSetByUserGesture()));
    d.emplace(KRTLumoraExtensionStateDeviceNewTabPageLastModified, Value(lastModifiedDateForNewTabPage().value_or(outside::Date{})));
    return d;
}

// Follows the same rule as the update of a state: compare first, then set, so that only differing
// fields are marked. The device UUID, which is the record name, stays as it is.
void CloudExtensionDevice::updateFromCloudExtensionDeviceWithoutUpdatingExtensionStates(const CloudExtensionDevice& other) {
    if (extensionOptionalNonEmpty(deviceName()) != extensionOptionalNonEmpty(other.deviceName())) setEncryptedString("DeviceName", other.deviceName());
    if (lastModifiedDate() != other.lastModifiedDate()) setPlain("LastModified", other.lastModifiedDate() ? std::optional(QSRecordValue(*other.lastModifiedDate())) : std::nullopt);
    if (extensionOptionalNonEmpty(composedIdentifierForNewTabPage()) != extensionOptionalNonEmpty(other.composedIdentifierForNewTabPage())) {
        setEncryptedString("NewTabPageComposedIdentifier", other.composedIdentifierForNewTabPage());
    }
    if (wasNewTabPageSetByUserGesture() != other.wasNewTabPageSetByUserGesture()) {
        // Writes an explicit 0 for false, where make would leave the field out. The key thus keeps
        // a value, and the getter reads both forms alike.
        setPlain("NewTabPageSetByUserGesture", QSRecordValue(std::int64_t{other.wasNewTabPageSetByUserGesture() ? 1 : 0}));
    }
    if (lastModifiedDateForNewTabPage() != other.lastModifiedDateForNewTabPage()) {
        setPlain("NewTabPageLastModified", other.lastModifiedDateForNewTabPage() ? std::optional(QSRecordValue(*other.lastModifiedDateForNewTabPage())) : std::nullopt);
    }
}

// Makes the set of states follow the other device and returns the record names of own states that
// have no counterpart there. With own states A and B and the other device holding B and C, the
// result is the own B with updated fields plus C, and the name of A's record is returned. If the
// other device has no states, the names of all own states come back.
std::vector<std::string> CloudExtensionDevice::updateFromCloudExtensionDevice(const CloudExtensionDevice& other) {
    updateFromCloudExtensionDeviceWithoutUpdatingExtensionStates(other);
    // Works on a copy from which matched states are taken out, so whatever is left at the end has
    // no counterpart.
    std::vector<CloudExtensionState> working = states_;
    std::vector<CloudExtensionState> updated;
    for (const auto& theirs : other.states_) {
        // Record names are random for new states, so the same extension can have different names
        // on both sides. The profile must match too, because one extension may have a state per
        // profile.
        auto match = std::find_if(working.begin(), working.end(), [&theirs](const CloudExtensionState& mine) {
            return mine.composedIdentifier() == theirs.composedIdentifier() && mine.profileIdentifier() == theirs.profileIdentifier();
        });
        if (match == working.end()) {
            // Taken over with the other side's record, including its record name.
            updated.push_back(theirs);
        } else {
            // Moved out before the erase, which invalidates the iterator. Keeping the own state
            // preserves its record name and the changes already tracked, and removing it from the
            // working list means it is matched only once, even if the other side lists duplicates.
            CloudExtensionState kept = std::move(*match);
            working.erase(match);
            kept.updateFromCloudExtensionState(theirs);
            updated.push_back(std::move(kept));
        }
    }
    // The new list follows the order of the other device's states.
    states_ = std::move(updated);
    std::vector<std::string> gone;
    for (const auto& state : working) gone.push_back(state.record().recordID().recordName);
    return gone;
}

std::string CloudExtensionDevice::description() const {
    return "<CloudExtensionDevice " + deviceUUIDString() + " states=" + std::to_string(states_.size()) + ">";
}
