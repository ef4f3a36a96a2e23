/*
 * Converts cloud tabs, devices and close requests between cloud records and the browser's
 * dictionaries, and rebuilds them from cached system fields plus plain parameters. The dictionary
 * factories check the required entries and pass the rest to a parameter factory, which starts from
 * a new or unarchived record and fills its fields; fetched records are wrapped directly once their
 * type matches. A device update then merges a newer copy into the held one, field by field and tab
 * by tab, so that only differences are written to the records. Change tracking is switched off
 * while a cached record is being filled and back on before the object is handed out. Two fields, a
 * tab's last viewed date and a device's type identifier, are kept in the end-to-end container
 * only.
 */
#include "LumoraBookmarksSync/CloudTabs/CloudTabRecords.h"

#include <algorithm>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAttributeValueTransformer.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Nimbra/QSRecordArchive.h"

using outside::Value;

namespace {

// The result points into the dictionary, so it is valid only while that dictionary lives
// unchanged; null means the key is missing.
const Value* cloudTabDictionaryValue(const Value::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

// A value of another type reads the same as a missing key, so malformed browser data never gets
// past here as a string.
std::optional<std::string> cloudTabDictionaryString(const Value::Dictionary& d, std::string_view key) {
    const auto* v = cloudTabDictionaryValue(d, key);
    const auto* s = v ? v->asString() : nullptr;
    return s ? std::optional(*s) : std::nullopt;
}

// For entries an object cannot be made without: an empty string counts as missing, which lets the
// callers reject both cases with one test.
std::optional<std::string> cloudTabNonEmptyString(const Value::Dictionary& d, std::string_view key) {
    auto s = cloudTabDictionaryString(d, key);
    return s && !s->empty() ? s : std::nullopt;
}

bool cloudTabDictionaryBool(const Value::Dictionary& d, std::string_view key) {
    const auto* v = cloudTabDictionaryValue(d, key);
    return v && v->asBool().value_or(false);
}

std::optional<std::string> cloudTabNonEmpty(const std::optional<std::string>& s) { return s && !s->empty() ? s : std::nullopt; }

// A flag is stored as the integer 1 or not at all, so false is written by giving the field no
// value rather than by storing 0.
std::optional<QSRecordValue> cloudTabFlagValue(bool value) { return value ? std::optional(QSRecordValue(std::int64_t{1})) : std::nullopt; }

// Reads more widely than the flags are written: a nonzero integer is true, while a missing field,
// 0 or a value that is no integer is false.
bool cloudTabRecordFlag(const QSRecord& record, std::string_view key) {
    const auto* v = record.objectForKey(key);
    return v && v->asInt64().value_or(0) != 0;
}

std::optional<std::string> cloudTabRecordString(const QSRecord& record, std::string_view key) {
    const auto* v = record.objectForKey(key);
    const auto* s = v ? v->asString() : nullptr;
    return s ? std::optional(*s) : std::nullopt;
}

std::optional<QSReference> cloudTabReference(const QSRecord& record, std::string_view key) {
    const auto* v = record.objectForKey(key);
    const auto* reference = v ? v->asReference() : nullptr;
    return reference ? std::optional<QSReference>(*reference) : std::nullopt;
}

// Gives an empty string when the field is missing or holds no reference, so callers cannot tell
// those two cases apart.
std::string cloudTabReferencedName(const QSRecord& record, std::string_view key) {
    auto reference = cloudTabReference(record, key);
    return reference ? reference->recordID.recordName : std::string();
}

// The record name of the reference is the device's UUID string itself, which is how the UUID is
// read back later without fetching the device record.
QSRecordValue cloudTabDeviceReference(const std::string& deviceUUIDString, const QSRecordZoneID& zone) {
    return QSRecordValue(QSReference{QSRecordID(deviceUUIDString, zone), QSReferenceAction::DeleteSelf});
}

// A cached record rebuilt from its system fields, or a new one.
std::optional<QSRecord> cloudTabBaseRecord(const std::optional<outside::Data>& systemFields, const char* type, const std::string& name, const QSRecordZoneID& zone) {
    // With system fields the type, name and zone arguments are ignored, because the archive
    // carries its own identity. The result may then be empty or of another record type, so each
    // caller checks both before using it.
    if (systemFields && !systemFields->empty()) return QSUnarchiveRecord(*systemFields);
    return QSRecord(type, QSRecordID(name, zone));
}

// Must stay the same test as in cloudTabBaseRecord: the factories use it to know whether their
// base was unarchived or new, and change tracking depends on that answer.
bool cloudTabHasSystemFields(const std::optional<outside::Data>& systemFields) { return systemFields && !systemFields->empty(); }

// The position travels as its dictionary form, passed through the compressed JSON transformer;
// cloudTabPositionFromRecord undoes the two steps in reverse order, so a change to one needs the
// same change in the other.
std::optional<QSRecordValue> cloudTabPositionValue(const std::optional<KRTCRDTPosition>& position) {
    if (!position) return std::nullopt;
    return CloudBookmarkCompressedJSONValueTransformer::jsonDictionaryTransformer()->transformedValue(position->dictionaryRepresentation());
}

std::optional<KRTCRDTPosition> cloudTabPositionFromRecord(const QSRecord& record) {
    const auto* stored = record.objectForKey("Position");
    if (!stored) return std::nullopt;
    return KRTCRDTPosition::fromDictionaryRepresentation(CloudBookmarkCompressedJSONValueTransformer::jsonDictionaryTransformer()->reverseTransformedValue(*stored));
}

// These names serve as the record's field names for writing, reading and stripping alike. The
// browser's dictionaries happen to use the same words as keys, but through separate literals.
constexpr const char* kCloudTabMorwenOnlyTabField = "DateLastViewed";
constexpr const char* kCloudTabMorwenOnlyDeviceField = "DeviceTypeIdentifier";

}  // namespace

const outside::log::Handle& lumora_cloudTabsLog() {
    static const outside::log::Handle log("com.zantic.Lumora", "CloudTabs");
    return log;
}

// The type tests guard the factories: a record of another type gives no object instead of one
// whose fields all read as missing.
bool lumora_isCloudTabDeviceRecord(const QSRecord& record) { return record.recordType() == KRTCloudTabDeviceRecordType; }
bool lumora_isCloudTabRecord(const QSRecord& record) { return record.recordType() == KRTCloudTabRecordType; }
bool lumora_isCloudTabCloseRequestRecord(const QSRecord& record) { return record.recordType() == KRTCloudTabCloseRequestRecordType; }

// MARK: - Tabs

CloudTab::CloudTab(QSRecord record, bool isMorwenContainer) : CloudExtensionTrackedRecord(std::move(record)), isMorwenContainer_(isMorwenContainer) {
    removeMorwenSpecificFieldsIfNeeded();
    // The decoded position is held beside the record so that ordering comparisons need not decode
    // it again. From here on setPosition is what keeps the two in step.
    position_ = cloudTabPositionFromRecord(record_);
}

// Run when a tab or device is made from a record or from stored system fields. Every later write
// of these fields is made only in the end-to-end container, so the record handed out by
// `record()` never carries them in the normal one and needs no second pass when it is taken.
void CloudTab::removeMorwenSpecificFieldsIfNeeded() {
    if (isMorwenContainer_) return;
    // The field is removed from both the encrypted and the plain values, since a record may carry
    // it in either. The removal goes straight to the record without markChanged, so it is not
    // noted as a local change.
    record_.encryptedValues().erase(kCloudTabMorwenOnlyTabField);
    record_.values().erase(kCloudTabMorwenOnlyTabField);
}

// The flat argument form for callers that hold separate values, such as columns of a cache; it
// only packs them and leaves every check to cloudTabWithParameters.
std::optional<CloudTab> CloudTab::cloudTabWithTabUUIDString(const std::string& tabUUIDString, const std::string& owningDeviceUUIDString,
                                                           const std::optional<std::string>& owningSceneID, const std::string& urlString,
                                                           const std::optional<std::string>& title, const std::optional<KRTCRDTPosition>& position,
                                                           bool isPinned, bool isShowingReader, std::optional<std::int64_t> readerScrollPositionPageIndex,
                                                           double lastViewedTime, const std::optional<std::string>& topicTitle,
                                                           const std::optional<outside::Data>& encodedSystemFieldsData, const QSRecordZoneID& zone,
                                                           bool isMorwenContainer) {
    CloudTabParameters p(tabUUIDString, owningDeviceUUIDString, owningSceneID, urlString);
    p.title = title;
    p.position = position;
    p.pinned = isPinned;
    p.showingReader = isShowingReader;
    p.readerScrollPositionPageIndex = readerScrollPositionPageIndex;
    p.lastViewedTime = lastViewedTime;
    p.topicTitle = topicTitle;
    return cloudTabWithParameters(p, encodedSystemFieldsData, zone, isMorwenContainer);
}

// Fills the base record from the parameters. The result is empty when the system fields cannot be
// unarchived or belong to another record type. The order matters: tracking is set first, then the
// fields, then the clean-up for new records, and tracking is on again before the tab is returned.
std::optional<CloudTab> CloudTab::cloudTabWithParameters(const CloudTabParameters& p, const std::optional<outside::Data>& systemFields, const QSRecordZoneID& zone,
                                                         bool isMorwenContainer) {
    auto base = cloudTabBaseRecord(systemFields, KRTCloudTabRecordType, p.tabUUIDString, zone);
    if (!base || !lumora_isCloudTabRecord(*base)) return std::nullopt;
    const bool decoded = cloudTabHasSystemFields(systemFields);
    CloudTab tab(std::move(*base), isMorwenContainer);
    // Refilling a cached record only restores values it already stood for, so tracking stays off
    // for it; with tracking on, the whole tab would look edited. A new record is tracked from the
    // start.
    tab.trackChanges_ = !decoded;
    // The zone is taken from the record and not from the argument, because an unarchived record
    // keeps the zone it was stored with, and the tab and its device reference should agree.
    tab.setPlain("OwningDevice", cloudTabDeviceReference(p.owningDeviceUUIDString, tab.record_.recordID().zoneID));
    tab.setEncryptedString("Title", p.title);
    tab.setEncryptedString("URL", p.urlString);
    tab.setPosition(p.position);
    tab.setFlag("IsShowingReader", p.showingReader);
    tab.setFlag("IsPinned", p.pinned);
    tab.setPlain("ReaderScrollPositionPageIndex", p.readerScrollPositionPageIndex ? std::optional(QSRecordValue(*p.readerScrollPositionPageIndex)) : std::nullopt);
    // An empty scene ID is stored as no field, so reading it back gives no value rather than an
    // empty string.
    tab.setPlain("OwningSceneID", cloudTabNonEmpty(p.owningSceneID) ? std::optional(QSRecordValue(*p.owningSceneID)) : std::nullopt);
    // A time of 0 means that none is known and leaves the field out; lastViewedTime() then falls
    // back to the record's modification date. The write bypasses the setters, which is why the
    // change has to be marked by hand on the next line.
    if (isMorwenContainer && p.lastViewedTime != 0) {
        tab.record_.encryptedValues().insert_or_assign(kCloudTabMorwenOnlyTabField, QSRecordValue(outside::Date{p.lastViewedTime}));
        tab.markChanged(kCloudTabMorwenOnlyTabField);
    }
    if (KRTFeatureAvailability::isTabClusteringSyncEnabled() && cloudTabNonEmpty(p.topicTitle)) tab.setEncryptedString("TopicTitle", p.topicTitle);
    // Tracking was on while a new record was filled, also for the setters that were given no
    // value, so this has to come after the last setter to cover them all.
    if (!decoded) tab.forgetChangesOfAbsentFields();
    tab.trackChanges_ = true;
    return tab;
}

// Makes a new tab from the browser's entry; without a non-empty UUID and URL there is no tab. The
// position is an argument because the entry holds none: a tab's place is known only from its place
// in the device's list.
std::optional<CloudTab> CloudTab::cloudTabWithKRTCloudTabDictionaryRepresentation(const Value::Dictionary& d, const std::string& owner,
                                                                       const std::optional<KRTCRDTPosition>& position, const QSRecordZoneID& zone,
                                                                       bool isMorwenContainer) {
    auto uuid = cloudTabNonEmptyString(d, "UUID");
    auto url = cloudTabNonEmptyString(d, "URL");
    if (!uuid || !url) return std::nullopt;
    CloudTabParameters p(*uuid, owner, cloudTabDictionaryString(d, "OwningSceneID"), *url);
    p.position = position;
    // A missing title becomes an empty one, so the record gets a title value in either case.
    p.title = cloudTabDictionaryString(d, "Title").value_or("");
    p.pinned = cloudTabDictionaryBool(d, "IsPinned");
    p.showingReader = cloudTabDictionaryBool(d, "IsShowingReader");
    if (const auto* scroll = cloudTabDictionaryValue(d, "ReaderScrollPosition"); scroll && scroll->asDictionary()) {
        if (const auto* index = cloudTabDictionaryValue(*scroll->asDictionary(), "pageIndex"); index && index->isNumber()) {
            // A page index another device sent as a number beyond any page (or not a number at
            // all) reads as the first page.
            const double page = index->asDouble().value_or(0);
            // An exact integer is taken as it is. Otherwise the number is cut towards zero, so 7.9
            // gives 7, but only inside the bounds: converting a double outside the int64 range
            // (about 9.22e18) is undefined in C++. 1e300 fails the upper bound and a NaN fails
            // both comparisons, so each gives 0.
            p.readerScrollPositionPageIndex =
                index->asInt64() ? *index->asInt64() : (page > -9.0e18 && page < 9.0e18 ? static_cast<std::int64_t>(page) : 0);
        }
    }
    // The number is in seconds since the reference date, the same unit lastViewedTime() returns,
    // so it goes through unchanged.
    if (const auto* viewed = cloudTabDictionaryValue(d, "DateLastViewed"); viewed && viewed->isNumber()) p.lastViewedTime = viewed->asDouble().value_or(0);
    if (KRTFeatureAvailability::isTabClusteringSyncEnabled()) p.topicTitle = cloudTabDictionaryString(d, "TopicTitle");
    // Passing no system fields makes this always a new record, named by the tab's UUID and with
    // its changes tracked.
    return cloudTabWithParameters(p, std::nullopt, zone, isMorwenContainer);
}

std::optional<CloudTab> CloudTab::cloudTabWithQSRecord(const QSRecord& record, bool isMorwenContainer) {
    if (!lumora_isCloudTabRecord(record)) return std::nullopt;
    return CloudTab(record, isMorwenContainer);
}

std::optional<QSReference> CloudTab::owningDevice() const { return cloudTabReference(record_, "OwningDevice"); }
std::string CloudTab::owningDeviceUUIDString() const { return cloudTabReferencedName(record_, "OwningDevice"); }
std::optional<std::string> CloudTab::owningSceneID() const { return cloudTabRecordString(record_, "OwningSceneID"); }
bool CloudTab::isPinned() const { return cloudTabRecordFlag(record_, "IsPinned"); }
bool CloudTab::isShowingReader() const { return cloudTabRecordFlag(record_, "IsShowingReader"); }

std::optional<std::int64_t> CloudTab::readerScrollPositionPageIndex() const {
    const auto* v = record_.objectForKey("ReaderScrollPositionPageIndex");
    return v ? v->asInt64() : std::nullopt;
}

// Wraps the index in the same shape the dictionary factory reads, so a scroll position survives
// the way out and back in.
std::optional<Value::Dictionary> CloudTab::readerScrollPositionDictionary() const {
    auto index = readerScrollPositionPageIndex();
    if (!index) return std::nullopt;
    return Value::Dictionary{{"pageIndex", Value(*index)}};
}

// Prefers the stored date and falls back to the record's modification date, then to 0 for a record
// that has neither. In the normal container the stored date is always stripped, so there the
// modification date is the answer.
double CloudTab::lastViewedTime() const {
    auto it = record_.encryptedValues().find(kCloudTabMorwenOnlyTabField);
    if (it != record_.encryptedValues().end()) {
        if (auto date = it->second.asDate()) return date->secondsSinceReferenceDate;
    }
    return record_.modificationDate().value_or(outside::Date{}).secondsSinceReferenceDate;
}

std::optional<std::string> CloudTab::topicTitle() const {
    // With the feature off this is an empty string and not an empty optional, whatever the record
    // holds. Callers that must leave the topic out therefore test the feature themselves.
    if (!KRTFeatureAvailability::isTabClusteringSyncEnabled()) return std::string();
    return encryptedString("TopicTitle");
}

// The one place where a position changes after construction; writing only the member or only the
// record field would leave ordering and the saved record in disagreement.
void CloudTab::setPosition(const std::optional<KRTCRDTPosition>& position) {
    position_ = position;
    setPlain("Position", cloudTabPositionValue(position));
}

void CloudTab::setFlag(const std::string& key, bool value) { setPlain(key, cloudTabFlagValue(value)); }

// UUID, URL and title are always present, with empty strings for missing text; the other entries
// appear only when they say something, so a missing flag means false. The position is not
// included, because the order of the device's tab list expresses it.
Value::Dictionary CloudTab::krtCloudTabDictionaryRepresentation() const {
    Value::Dictionary d;
    d.emplace("UUID", Value(tabUUIDString()));
    d.emplace("URL", Value(urlString().value_or("")));
    d.emplace("Title", Value(title().value_or("")));
    if (isShowingReader()) d.emplace("IsShowingReader", Value(true));
    if (isPinned()) d.emplace("IsPinned", Value(true));
    if (auto scroll = readerScrollPositionDictionary()) d.emplace("ReaderScrollPosition", Value(std::move(*scroll)));
    if (auto scene = owningSceneID()) d.emplace("OwningSceneID", Value(*scene));
    if (const double viewed = lastViewedTime(); viewed != 0) d.emplace("DateLastViewed", Value(viewed));
    if (KRTFeatureAvailability::isTabClusteringSyncEnabled()) {
        if (auto topic = topicTitle()) d.emplace("TopicTitle", Value(*topic));
    }
    return d;
}

// Ensures that this tab sorts after the one before it, with as few writes as possible. Without a
// previous position, or when the tab already sorts strictly later, nothing changes. A tab with an
// equal, earlier or missing position gets a new one between the previous position and the open
// end, made with the owning device's UUID.
void CloudTab::positionTabAfterPosition(const std::optional<KRTCRDTPosition>& previousPosition) {
    if (!previousPosition) return;
    if (position_ && *previousPosition < *position_) return;
    setPosition(KRTCRDTPosition::positionBetweenPosition(previousPosition, std::nullopt, owningDeviceUUIDString()));
}

// Takes over the other tab's values, comparing each one first so that equal fields are neither
// written nor marked as changed. The other tab's position is not copied: the place comes from the
// tab before it in the merged list.
void CloudTab::updateFromCloudTab(const CloudTab& other, const std::optional<KRTCRDTPosition>& previousTabPosition) {
    if (title() != other.title()) setEncryptedString("Title", other.title());
    if (urlString() != other.urlString()) setEncryptedString("URL", other.urlString());
    positionTabAfterPosition(previousTabPosition);
    if (isShowingReader() != other.isShowingReader()) setFlag("IsShowingReader", other.isShowingReader());
    if (isPinned() != other.isPinned()) setFlag("IsPinned", other.isPinned());
    if (readerScrollPositionPageIndex() != other.readerScrollPositionPageIndex()) {
        auto index = other.readerScrollPositionPageIndex();
        setPlain("ReaderScrollPositionPageIndex", index ? std::optional(QSRecordValue(*index)) : std::nullopt);
    }
    if (owningSceneID() != other.owningSceneID()) {
        auto scene = other.owningSceneID();
        setPlain("OwningSceneID", scene ? std::optional(QSRecordValue(*scene)) : std::nullopt);
    }
    // Nothing below may run for the normal container, or the end-to-end field stripped at
    // construction would come back into its record.
    if (!isMorwenContainer_) return;
    if (lastViewedTime() != other.lastViewedTime()) {
        // Written directly into the encrypted values, as at creation, so the change must be marked
        // here as well.
        record_.encryptedValues().insert_or_assign(kCloudTabMorwenOnlyTabField, QSRecordValue(outside::Date{other.lastViewedTime()}));
        markChanged(kCloudTabMorwenOnlyTabField);
    }
    if (KRTFeatureAvailability::isTabClusteringSyncEnabled() && topicTitle() != other.topicTitle()) setEncryptedString("TopicTitle", other.topicTitle());
}

std::string CloudTab::description() const {
    return "<CloudTab " + tabUUIDString() + " device=" + owningDeviceUUIDString() + (isPinned() ? " pinned" : "") + ">";
}

// MARK: - Devices

CloudTabDevice::CloudTabDevice(QSRecord record, bool isMorwenContainer) : CloudExtensionTrackedRecord(std::move(record)), isMorwenContainer_(isMorwenContainer) {
    removeMorwenSpecificFieldsIfNeeded();
}

void CloudTabDevice::removeMorwenSpecificFieldsIfNeeded() {
    if (isMorwenContainer_) return;
    record_.encryptedValues().erase(kCloudTabMorwenOnlyDeviceField);
    record_.values().erase(kCloudTabMorwenOnlyDeviceField);
}

void CloudTabDevice::setFlag(const std::string& key, bool value) { setPlain(key, cloudTabFlagValue(value)); }

// The flat argument form for devices; the checks are all in cloudTabDeviceWithParameters.
std::optional<CloudTabDevice> CloudTabDevice::cloudTabDeviceWithDeviceUUIDString(const std::string& deviceUUIDString,
                                                                          const std::optional<std::string>& deviceName,
                                                                          const std::optional<std::string>& deviceTypeIdentifier, bool hasDuplicateName,
                                                                          bool isEphemeralDevice, const std::optional<outside::Date>& lastModified,
                                                                          const std::optional<outside::Data>& encodedSystemFieldsData,
                                                                          const QSRecordZoneID& zone, bool isMorwenContainer) {
    const CloudTabDeviceParameters p{.ephemeralDevice = isEphemeralDevice,
                                     .hasDuplicateName = hasDuplicateName,
                                     .deviceName = deviceName,
                                     .deviceTypeIdentifier = deviceTypeIdentifier,
                                     .deviceUUIDString = deviceUUIDString,
                                     .lastModified = lastModified};
    return cloudTabDeviceWithParameters(p, encodedSystemFieldsData, zone, isMorwenContainer);
}

// Follows the same steps as the tab factory: check the base record, set tracking, fill, clean up a
// new record, track again. Tabs are not part of the parameters, so callers add them afterwards.
std::optional<CloudTabDevice> CloudTabDevice::cloudTabDeviceWithParameters(const CloudTabDeviceParameters& p, const std::optional<outside::Data>& systemFields,
                                                                           const QSRecordZoneID& zone, bool isMorwenContainer) {
    auto base = cloudTabBaseRecord(systemFields, KRTCloudTabDeviceRecordType, p.deviceUUIDString, zone);
    if (!base || !lumora_isCloudTabDeviceRecord(*base)) return std::nullopt;
    const bool decoded = cloudTabHasSystemFields(systemFields);
    CloudTabDevice device(std::move(*base), isMorwenContainer);
    device.trackChanges_ = !decoded;
    device.setEncryptedString("DeviceName", p.deviceName);
    // Both a missing and an empty type identifier leave the field out, and so does the normal
    // container.
    if (isMorwenContainer && cloudTabNonEmpty(p.deviceTypeIdentifier)) {
        device.record_.encryptedValues().insert_or_assign(kCloudTabMorwenOnlyDeviceField, QSRecordValue(*p.deviceTypeIdentifier));
        device.markChanged(kCloudTabMorwenOnlyDeviceField);
    }
    device.setFlag("HasDuplicateDeviceName", p.hasDuplicateName);
    device.setFlag("IsEphemeralDevice", p.ephemeralDevice);
    device.setPlain("LastModified", p.lastModified ? std::optional(QSRecordValue(*p.lastModified)) : std::nullopt);
    if (!decoded) device.forgetChangesOfAbsentFields();
    device.trackChanges_ = true;
    return device;
}

// The UUID comes beside the dictionary, not inside it, and an empty one gives no device. Entries
// of the wrong type read as missing and do not reject the device; a bad tab entry only loses that
// tab.
std::optional<CloudTabDevice> CloudTabDevice::cloudTabDeviceWithDictionaryRepresentation(const Value::Dictionary& d, const std::string& uuid,
                                                                                         const QSRecordZoneID& zone, bool isMorwenContainer) {
    if (uuid.empty()) return std::nullopt;
    CloudTabDeviceParameters p;
    p.deviceUUIDString = uuid;
    p.deviceName = cloudTabDictionaryString(d, "DeviceName");
    p.deviceTypeIdentifier = cloudTabDictionaryString(d, "DeviceTypeIdentifier");
    if (const auto* modified = cloudTabDictionaryValue(d, "LastModified")) p.lastModified = modified->asDate();
    p.hasDuplicateName = cloudTabDictionaryBool(d, "HasDuplicateDeviceName");
    p.ephemeralDevice = cloudTabDictionaryBool(d, "IsEphemeralDevice");
    auto device = cloudTabDeviceWithParameters(p, std::nullopt, zone, isMorwenContainer);
    if (!device) return std::nullopt;
    const auto* tabsValue = cloudTabDictionaryValue(d, "Tabs");
    const auto* tabs = tabsValue ? tabsValue->asArray() : nullptr;
    // A missing or empty list leaves the device's tabs unset.
    if (tabs && !tabs->empty()) {
        std::vector<CloudTab> made;
        std::optional<KRTCRDTPosition> previous;
        for (const auto& entry : *tabs) {
            // Every entry takes the next place, whether or not it gives a tab.
            previous = KRTCRDTPosition::positionBetweenPosition(previous, std::nullopt, uuid);
            const auto* tab = entry.asDictionary();
            if (!tab) continue;
            // The device's UUID becomes the owner of the tab. With three entries of which the
            // second has no URL, the tabs kept are the first and third, and the third still has
            // the position made after the second's, so their order is that of the browser's list.
            if (auto t = CloudTab::cloudTabWithKRTCloudTabDictionaryRepresentation(*tab, uuid, previous, zone, isMorwenContainer)) made.push_back(std::move(*t));
        }
        device->setTabs(std::move(made));
    }
    return device;
}

// Tabs are records of their own that refer to the device, so a device made from a fetched record
// starts without them.
std::optional<CloudTabDevice> CloudTabDevice::cloudTabDeviceWithQSRecord(const QSRecord& record, bool isMorwenContainer) {
    if (!lumora_isCloudTabDeviceRecord(record)) return std::nullopt;
    return CloudTabDevice(record, isMorwenContainer);
}

std::optional<std::string> CloudTabDevice::deviceTypeIdentifier() const {
    // Looks in the encrypted values only, which is also the only place the field is written; a
    // plain field of that name is not seen.
    auto it = record_.encryptedValues().find(kCloudTabMorwenOnlyDeviceField);
    const auto* s = it == record_.encryptedValues().end() ? nullptr : it->second.asString();
    return s ? std::optional(*s) : std::nullopt;
}

bool CloudTabDevice::hasDuplicateName() const { return cloudTabRecordFlag(record_, "HasDuplicateDeviceName"); }
bool CloudTabDevice::isEphemeralDevice() const { return cloudTabRecordFlag(record_, "IsEphemeralDevice"); }

std::optional<outside::Date> CloudTabDevice::lastModified() const {
    const auto* v = record_.objectForKey("LastModified");
    return v ? v->asDate() : std::nullopt;
}

// The device as the browser reads it. Its UUID is not among the entries, since it is handed over
// beside the dictionary. DictionaryType distinguishes it from a close request, which uses the same
// key, and the capabilities are fixed values that do not depend on the record.
Value::Dictionary CloudTabDevice::krtCloudTabDeviceDictionary() const {
    Value::Dictionary d;
    d.emplace("DeviceName", Value(deviceName().value_or("")));
    // A fetched record without a date reads as the reference date.
    d.emplace("LastModified", Value(lastModified().value_or(outside::Date{})));
    d.emplace("DictionaryType", Value("Device"));
    d.emplace("Capabilities", Value(Value::Dictionary{{"CloseTabRequest", Value(true)}, {"SkyledgerBookmarkSyncing", Value(true)}}));
    if (hasDuplicateName()) d.emplace("HasDuplicateDeviceName", Value(true));
    if (isEphemeralDevice()) d.emplace("IsEphemeralDevice", Value(true));
    if (auto type = deviceTypeIdentifier()) d.emplace("DeviceTypeIdentifier", Value(*type));
    // No tabs and an empty list both leave the key out, which matches how the dictionary is read.
    if (tabs_ && !tabs_->empty()) {
        Value::Array tabs;
        tabs.reserve(tabs_->size());
        for (const auto& tab : *tabs_) tabs.emplace_back(tab.krtCloudTabDictionaryRepresentation());
        d.emplace("Tabs", Value(std::move(tabs)));
    }
    return d;
}

// Brings this device to the other's state while keeping its own records, and returns the UUIDs of
// tabs the other no longer has. With own tabs A, B, C and the other's C, A, D, the result holds C,
// A, D and returns B. C keeps its position; A sorted before C and so gets a new one; D is added
// and moved only if it does not already sort after A.
std::vector<std::string> CloudTabDevice::updateFromCloudTabDevice(const CloudTabDevice& other) {
    if (deviceName() != other.deviceName()) setEncryptedString("DeviceName", other.deviceName());
    // Compared only in the end-to-end container, so the normal one never gains the field. A
    // missing identifier on the other side erases this one, and that is marked as a change too.
    if (isMorwenContainer_ && deviceTypeIdentifier() != other.deviceTypeIdentifier()) {
        auto type = other.deviceTypeIdentifier();
        if (type) {
            record_.encryptedValues().insert_or_assign(kCloudTabMorwenOnlyDeviceField, QSRecordValue(*type));
        } else {
            record_.encryptedValues().erase(kCloudTabMorwenOnlyDeviceField);
        }
        markChanged(kCloudTabMorwenOnlyDeviceField);
    }
    if (hasDuplicateName() != other.hasDuplicateName()) setFlag("HasDuplicateDeviceName", other.hasDuplicateName());
    if (isEphemeralDevice() != other.isEphemeralDevice()) setFlag("IsEphemeralDevice", other.isEphemeralDevice());
    if (lastModified() != other.lastModified()) setPlain("LastModified", other.lastModified() ? std::optional(QSRecordValue(*other.lastModified())) : std::nullopt);

    // A working copy that shrinks as tabs are matched: what is left at the end are the tabs that
    // have gone.
    std::vector<CloudTab> working = tabs_.value_or(std::vector<CloudTab>{});
    std::vector<CloudTab> updated;
    std::optional<KRTCRDTPosition> previous;
    for (const auto& theirs : other.tabs_.value_or(std::vector<CloudTab>{})) {
        const std::string uuid = theirs.tabUUIDString();
        auto match = std::find_if(working.begin(), working.end(), [&uuid](const CloudTab& mine) { return mine.tabUUIDString() == uuid; });
        if (match == working.end()) {
            // An unknown tab is taken over with its record as the other device holds it, and then
            // given its place among the tabs already merged.
            CloudTab added = theirs;
            added.positionTabAfterPosition(previous);
            updated.push_back(std::move(added));
        } else {
            // The tab must be moved out before the erase, which invalidates the iterator. Removing
            // it also means that one of our tabs can match at most once.
            CloudTab kept = std::move(*match);
            working.erase(match);
            kept.updateFromCloudTab(theirs, previous);
            updated.push_back(std::move(kept));
        }
        // Read after the tab has been placed, so the next one is compared with its final position.
        // Comparing with the position it had before could put the next tab ahead of it.
        previous = updated.back().position();
    }
    // The list follows the other device's order and is set even when it is empty.
    tabs_ = std::move(updated);
    std::vector<std::string> gone;
    gone.reserve(working.size());
    // Only the UUIDs are reported; the records of these tabs are not deleted here, so that is left
    // to the caller.
    for (const auto& tab : working) gone.push_back(tab.tabUUIDString());
    return gone;
}

std::string CloudTabDevice::description() const {
    return "<CloudTabDevice " + deviceUUIDString() + " tabs=" + std::to_string(tabs_ ? tabs_->size() : 0) + (isEphemeralDevice() ? " ephemeral" : "") + ">";
}

// MARK: - Close requests

std::optional<CloudTabCloseRequest> CloudTabCloseRequest::cloudTabCloseRequestWithTabUUIDString(const std::string& tabUUIDString, const std::string& tabURLString,
                                                                               const std::string& destination, const std::string& requestUUID,
                                                                               const std::optional<outside::Data>& systemFields, const QSRecordZoneID& zone) {
    auto base = cloudTabBaseRecord(systemFields, KRTCloudTabCloseRequestRecordType, requestUUID, zone);
    if (!base || !lumora_isCloudTabCloseRequestRecord(*base)) return std::nullopt;
    const bool decoded = cloudTabHasSystemFields(systemFields);
    // An unarchived request must be the one asked for, in the zone asked for. That is stricter
    // than for tabs and devices, and it is what allows the reference below to use the zone
    // argument.
    if (decoded && (base->recordID().recordName != requestUUID || base->recordID().zoneID != zone)) return std::nullopt;
    CloudTabCloseRequest request(std::move(*base));
    request.trackChanges_ = !decoded;
    request.setPlain("DestinationDevice", cloudTabDeviceReference(destination, zone));
    // The tab's UUID is a plain field, while its address goes into the encrypted values.
    request.setPlain("TabUUID", QSRecordValue(tabUUIDString));
    request.setEncryptedString("TabURL", tabURLString);
    if (!decoded) request.forgetChangesOfAbsentFields();
    request.trackChanges_ = true;
    return request;
}

// A request needs the tab, its address, the destination and its own UUID; if one of them is
// missing or empty, nothing is made.
std::optional<CloudTabCloseRequest> CloudTabCloseRequest::cloudTabCloseRequestWithKRTCloudTabCloseRequestDictionaryRepresentation(const Value::Dictionary& d,
                                                                                                           const std::string& requestUUID,
                                                                                                           const QSRecordZoneID& zone) {
    auto tabUUID = cloudTabNonEmptyString(d, "TabUUID");
    auto url = cloudTabNonEmptyString(d, "TabURL");
    auto destination = cloudTabNonEmptyString(d, "DestinationDeviceUUID");
    if (!tabUUID || !url || !destination || requestUUID.empty()) return std::nullopt;
    return cloudTabCloseRequestWithTabUUIDString(*tabUUID, *url, *destination, requestUUID, std::nullopt, zone);
}

std::optional<CloudTabCloseRequest> CloudTabCloseRequest::cloudTabCloseRequestWithQSRecord(const QSRecord& record) {
    if (!lumora_isCloudTabCloseRequestRecord(record)) return std::nullopt;
    return CloudTabCloseRequest(record);
}

std::optional<std::string> CloudTabCloseRequest::tabUUIDString() const { return cloudTabRecordString(record_, "TabUUID"); }
std::optional<QSReference> CloudTabCloseRequest::destinationDevice() const { return cloudTabReference(record_, "DestinationDevice"); }
std::string CloudTabCloseRequest::destinationDeviceUUIDString() const { return cloudTabReferencedName(record_, "DestinationDevice"); }

// The destination is a reference in the record but a plain UUID string here, under another key.
// Missing text becomes an empty string. A request without a modification date yet reports the
// current time, so two calls on it can give different dates.
Value::Dictionary CloudTabCloseRequest::krtCloudTabCloseRequestDictionaryRepresentation() const {
    return Value::Dictionary{{"DictionaryType", Value("CloseTabRequest")},
                             {"TabURL", Value(tabURLString().value_or(""))},
                             {"TabUUID", Value(tabUUIDString().value_or(""))},
                             {"DestinationDeviceUUID", Value(destinationDeviceUUIDString())},
                             {"LastModified", Value(record_.modificationDate().value_or(outside::Date::now()))}};
}

// Names the request and its destination only; the tab's address is left out of the text.
std::string CloudTabCloseRequest::description() const {
    return "<CloudTabCloseRequest " + requestUUIDString() + " destination=" + destinationDeviceUUIDString() + ">";
}
