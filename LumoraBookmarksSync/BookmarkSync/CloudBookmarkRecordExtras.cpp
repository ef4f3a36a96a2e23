/*
 * Reads and writes record fields that are handled outside the item configuration, and checks a
 * fetched record's identity hash. Some setters compare with their reader first, so a record that
 * already reads as the wanted value is left untouched. Position access is layered: the default
 * position is one entry of a dictionary, which is kept among the encrypted or the plain values as
 * the transformer decides. The hash check builds on the version and name readers and lets through
 * the records it does not examine.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"

#include <iterator>
#include <map>
#include <variant>

#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"

using outside::Value;
using outside::log::Pub;

namespace {

// Absent and non-integer fields both read as 0, so callers cannot tell either from a stored 0.
std::int64_t integerField(const QSRecord& record, std::string_view key) {
    const QSRecordValue* v = record.objectForKey(key);
    return v ? v->asInt64().value_or(0) : 0;
}

// High four bits first, two digits per byte with leading zeros kept: the byte 10 becomes "0a".
std::string hexOf(const outside::Data& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

// Each field counts its key, a flat 8 bytes, and the length of a text or data value; other kinds,
// such as references and lists, add nothing beyond the flat 8. A field "Title" holding "News"
// counts 5 + 8 + 4 = 17.
std::size_t lumora_recordSize(const QSRecord& record) {
    std::size_t size = record.recordType().size() + record.recordID().recordName.size();
    for (const auto* fields : {&record.values(), &record.encryptedValues()}) {
        for (const auto& [key, value] : *fields) {
            size += key.size() + 8;
            if (auto s = value.asString()) size += s->size();
            if (auto d = value.asData()) size += d->size();
        }
    }
    return size;
}

const std::string& lumora_recordName(const QSRecord& record) { return record.recordID().recordName; }

std::int64_t lumora_state(const QSRecord& record) {
    const std::int64_t raw = integerField(record, "Deleted");
    // Unknown states read as live: a stored 7 gives 0, the same as an absent field.
    return raw == 1 || raw == 2 ? raw : 0;
}

// Writes whatever it is given; a state other than 1 or 2 reads back as 0 through lumora_state.
void lumora_setState(QSRecord& record, std::int64_t state) { record.setObject("Deleted", QSRecordValue(state)); }

std::int64_t lumora_minimumAPIVersion(const QSRecord& record) { return integerField(record, "MinimumAPIVersion"); }

void lumora_setMinimumAPIVersion(QSRecord& record, std::int64_t version) { record.setObject("MinimumAPIVersion", QSRecordValue(version)); }

bool lumora_isSyncRequirementsRecord(const QSRecord& record) { return record.recordType() == "SyncRequirements"; }
bool lumora_isEncryptionInfoRecord(const QSRecord& record) { return record.recordType() == "EncryptionInfo"; }
bool lumora_isMigrationStateRecord(const QSRecord& record) { return record.recordType() == "MigrationState"; }
bool lumora_isMetadataDevice(const QSRecord& record) { return record.recordType() == "metadata_device_type"; }

std::int64_t lumora_minimumSyncAPIVersion(const QSRecord& record) { return integerField(record, "MinimumSyncAPIVersion"); }

void lumora_setMinimumSyncAPIVersion(QSRecord& record, std::int64_t version) {
    // An absent field already reads as 0, so setting 0 on a record without one adds no field.
    if (lumora_minimumSyncAPIVersion(record) != version) record.setObject("MinimumSyncAPIVersion", QSRecordValue(version));
}

std::int64_t lumora_migrationState(const QSRecord& record) {
    const QSRecordValue* v = record.objectForKey("MigrationState");
    if (!v) return 0;
    if (!std::holds_alternative<std::int64_t>(v->storage())) {
        // In the order of the stored value's kinds.
        static constexpr const char* kKinds[] = {"string", "integer", "double", "date", "data", "reference", "asset", "list"};
        // The table is indexed by the variant's index, so a kind added to Storage stops the build
        // here instead of reading past the end. Only the count is checked; the order has to be
        // kept by hand.
        static_assert(std::size(kKinds) == std::variant_size_v<QSRecordValue::Storage>);
        lumora_cloudBookmarksLog().fault("Migration state value in server record is of type {} when DesqNumber was expected",
                                         {Pub(kKinds[v->storage().index()])});
        return -1;
    }
    const std::int64_t state = *v->asInt64();
    if (state < 0 || state > 2) {
        lumora_cloudBookmarksLog().fault("Migration state server record value ({}) does not match expected state values", {Pub(state)});
        return -1;
    }
    return state;
}

void lumora_setMigrationState(QSRecord& record, std::int64_t state) {
    // A malformed field reads as -1, so setting 0, 1 or 2 replaces it. An absent field reads as 0,
    // so setting 0 writes nothing.
    if (lumora_migrationState(record) != state) record.setObject("MigrationState", QSRecordValue(state));
}

std::optional<std::string> lumora_migratorDeviceIdentifier(const QSRecord& record) {
    const QSRecordValue* v = record.objectForKey("MigratorDeviceIdentifier");
    if (!v || !v->asString()) return std::nullopt;
    return *v->asString();
}

void lumora_setMigratorDeviceIdentifier(QSRecord& record, const std::optional<std::string>& identifier) {
    if (lumora_migratorDeviceIdentifier(record) == identifier) return;
    record.setObject("MigratorDeviceIdentifier", identifier ? std::optional(QSRecordValue(*identifier)) : std::nullopt);
}

std::int64_t lumora_deviceOSKindForOSName(const std::string& osName) {
    // The match is exact, case included: "Quarn" gives 1 while "quarn" gives 0.
    static const std::map<std::string, std::int64_t> kinds{{"Quarn", 1}, {"Belmar", 2}};
    auto found = kinds.find(osName);
    return found == kinds.end() ? 0 : found->second;
}

std::int64_t lumora_deviceOSKind(const QSRecord& record) { return lumora_deviceOSKindForOSName(lumora_deviceOSName(record).value_or("")); }

namespace {

std::optional<std::string> textField(const QSRecord& record, const char* key) {
    const QSRecordValue* v = record.objectForKey(key);
    // A field of another kind is treated like an absent one. The text is copied, so the result
    // does not depend on the record's lifetime.
    const std::string* text = v ? v->asString() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

std::optional<std::string> lumora_deviceOSName(const QSRecord& record) { return textField(record, "DeviceOSType"); }
std::optional<std::string> lumora_deviceOSVersion(const QSRecord& record) { return textField(record, "DeviceOSVersion"); }
std::optional<std::string> lumora_deviceOSBuild(const QSRecord& record) { return textField(record, "DeviceOSBuild"); }
std::optional<std::string> lumora_deviceOSVersionNumber(const QSRecord& record) { return textField(record, "DeviceOSVersionNumber"); }
std::optional<std::string> lumora_deviceSoftwareBundleID(const QSRecord& record) { return textField(record, "DeviceSoftwareBundleId"); }
std::optional<std::string> lumora_deviceSoftwareVersion(const QSRecord& record) { return textField(record, "DeviceSoftwareVersion"); }

Value lumora_positionDictionaryRepresentation(const QSRecord& record, const CloudBookmarkAttributeValueTransformer& transformer) {
    // The transformer picks the store, so reading needs one with the same encryption setting as
    // the one that wrote; with the other setting the lookup goes to the wrong set of fields.
    const auto& fields = transformer.attributeRequiresEncryption() ? record.encryptedValues() : record.values();
    auto it = fields.find("Position");
    return it == fields.end() ? Value() : transformer.reverseTransformedValue(it->second);
}

void lumora_setPositionDictionaryRepresentation(QSRecord& record, const Value& dictionary, const CloudBookmarkAttributeValueTransformer& transformer) {
    auto& fields = transformer.attributeRequiresEncryption() ? record.encryptedValues() : record.values();
    // A null dictionary, or one the transformer gives no stored value for, removes the field, so
    // an earlier position does not outlive a failed conversion.
    std::optional<QSRecordValue> stored = dictionary.isNull() ? std::nullopt : transformer.transformedValue(dictionary);
    if (stored) {
        fields.insert_or_assign("Position", std::move(*stored));
    } else {
        fields.erase("Position");
    }
}

std::optional<KRTCRDTPosition> lumora_defaultPosition(const QSRecord& record, const CloudBookmarkAttributeValueTransformer& transformer) {
    Value dictionary = lumora_positionDictionaryRepresentation(record, transformer);
    const Value::Dictionary* d = dictionary.asDictionary();
    if (!d) return std::nullopt;
    auto it = d->find(QNDefaultPositionKey);
    if (it == d->end()) return std::nullopt;
    return KRTCRDTPosition::fromDictionaryRepresentation(it->second);
}

void lumora_setDefaultPosition(QSRecord& record, const std::optional<KRTCRDTPosition>& position,
                               const CloudBookmarkAttributeValueTransformer& transformer) {
    // The dictionary is read, changed and written back as a whole so that entries under other keys
    // survive. If it is still empty at the end, a null value is passed on, which removes the field
    // rather than storing an empty dictionary.
    Value current = lumora_positionDictionaryRepresentation(record, transformer);
    Value::Dictionary d = current.asDictionary() ? *current.asDictionary() : Value::Dictionary{};
    if (position) d.insert_or_assign(QNDefaultPositionKey, position->dictionaryRepresentation());
    lumora_setPositionDictionaryRepresentation(record, d.empty() ? Value() : Value(std::move(d)), transformer);
}

void lumora_incrementGeneration(QSRecord& record, const std::string& deviceIdentifier, const std::string& key) {
    // Starts from the generation the record holds for this key, so the new one follows what the
    // record already carries.
    lumora_setGeneration(record, lumora_generationForKey(record, key).nextGenerationForDeviceIdentifier(deviceIdentifier), key);
}

std::optional<KRTHashGenerator> lumora_hashGeneratorWithEncryptionInfoRecord(const QSRecord& record) {
    if (!lumora_isEncryptionInfoRecord(record)) return std::nullopt;
    return KRTHashGenerator::initWithEncryptionInfoRecord(record);
}

QSRecord lumora_encryptionInfoRecord(const KRTHashGenerator& generator, const QSRecordZoneID& zone) {
    return generator.encryptionInfoRecordWithZone(zone);
}

bool lumora_verifyIdentityHashInBookmarkRecord(const KRTHashGenerator& generator, const QSRecord& record,
                                               const CloudBookmarkItemConfiguration& configuration) {
    const auto& name = lumora_recordName(record);
    const std::int64_t version = lumora_minimumAPIVersion(record);
    // This comes before any hashing because a newer version may build the hash from fields unknown
    // here, and a mismatch would then prove nothing. With the current version at 4, a record
    // asking for 5 passes and one asking for 4 is examined.
    if (version > CloudBookmarkCurrentAPIVersion) {
        lumora_cloudBookmarksLog().info(
            "Cannot verify identity hash of QSRecord with name {} because its minimumAPIVersion {} is more recent than the version {} of the client.",
            {Pub(name), Pub(version), Pub(CloudBookmarkCurrentAPIVersion)});
        return true;
    }
    if (name == KRTCloudBookmarkListRecordNameTopBookmark) return true;
    const auto components = configuration.identityHashComponentsForRecord(record);
    const outside::Data computed = generator.generateHashWithComponents(components);
    const QSRecordValue* stored = record.objectForKey("IdentityHash");
    // A missing hash, or one that is not data, fails the check just as a different one does; the
    // logs show it as "none".
    const outside::Data* storedData = stored ? stored->asData() : nullptr;
    std::string joinedComponents;
    for (const auto& component : components) joinedComponents += (joinedComponents.empty() ? "" : ", ") + component;
    const std::string storedText = storedData ? hexOf(*storedData) : "none";
    if (!storedData || *storedData != computed) {
        lumora_cloudBookmarksLog().error("Identity hash of remote record {} is invalid (key {}): stored {}, computed {}",
                                         {Pub(name), Pub(generator.keyID()), Pub(storedText), Pub(hexOf(computed))});
        // The components are values taken from the bookmark itself, so they are logged only at
        // debug level and marked private; the error above carries just the name, key ID and
        // hashes.
        lumora_cloudBookmarksLog().debug("Identity hash of remote record {} is invalid (key {}): stored {}, computed {}, components {}",
                                         {Pub(name), Pub(generator.keyID()), Pub(storedText), Pub(hexOf(computed)), outside::log::Priv(joinedComponents)});
        return false;
    }
    lumora_cloudBookmarksLog().debug("Identity hash of record {} is valid (key {}): hash {}, components {}",
                                     {Pub(name), Pub(generator.keyID()), Pub(storedText), outside::log::Priv(joinedComponents)});
    return true;
}

std::string lumora_positionDescription(const std::optional<KRTCRDTPosition>& position) {
    if (!position) return "(null)";
    std::string out;
    // The dot goes in front of each digit except the first, which finds the text still empty:
    // digits 4 and 12 give "4.12".
    for (auto digit : position->digits()) out += (out.empty() ? "" : ".") + std::to_string(digit);
    return out + "@" + position->deviceIdentifier();
}
