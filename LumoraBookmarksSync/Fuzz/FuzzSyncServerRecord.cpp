// Reads arbitrary bytes as a record the record server returns, written as JSON for the fuzzer
// ({"recordType", "recordName", "zone", "modified", "values", "encrypted"}; a value is a
// string, a number, a list, or {"ref": name}, {"date": unix seconds}, {"bytes": text},
// {"asset": {"signature", "size"}}), and gives it to every decoder the sync service reads
// fetched records with: tabs and devices, close requests, extension states and devices, tab
// group settings and expiry, and the bookmark field transformers over each field. The server's
// values are outside input: any type under any key must be read or refused, never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAttributeValueTransformer.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/CloudExtensions/CloudExtensionRecords.h"
#include "LumoraBookmarksSync/CloudTabs/CloudTabRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSharing.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Base/Coding.h"

namespace {

using namespace outside;

// Null and non-string values both become an empty string, so callers can pass the result of find
// straight in.
std::string text(const Value* v) { return v && v->asString() ? *v->asString() : std::string(); }

// Converts one JSON value, or gives nothing when it has no record form. The depth starts at 0 and
// grows by one per list: a list at depth 8 is still converted, but its elements arrive at depth 9
// and are refused, which leaves that list empty and bounds the recursion.
std::optional<QSRecordValue> recordValue(const Value& v, int depth = 0) {
    if (depth > 8) return std::nullopt;
    if (const auto* s = v.asString()) return QSRecordValue(*s);
    // An integer that asInt64 cannot give falls through to the dictionary check below and is
    // refused there, rather than being wrapped into another number.
    if (v.type() == Value::Type::Integer || v.type() == Value::Type::Unsigned) {
        if (auto i = v.asInt64()) return QSRecordValue(*i);
    }
    if (v.type() == Value::Type::Real) return QSRecordValue(*v.asDouble());
    if (const auto* a = v.asArray()) {
        QSRecordValue::List list;
        // Refused elements are dropped and the rest close up, so ["a", {}, 3] becomes a list of
        // "a" and 3.
        for (const auto& e : *a)
            if (auto r = recordValue(e, depth + 1)) list.push_back(std::move(*r));
        return QSRecordValue(std::move(list));
    }
    if (!v.asDictionary()) return std::nullopt;
    // The tagged forms are tried in a fixed order and the first that fits wins. {"ref": 5} gives a
    // reference with an empty record name, while {"date": "x", "bytes": "ab"} has no usable date
    // and goes on to become the bytes of "ab".
    if (const auto* ref = v.find("ref")) return QSRecordValue(QSReference{QSRecordID(text(ref)), QSReferenceAction::None});
    if (const auto* date = v.find("date"); date && date->asDouble()) return QSRecordValue(Date::fromUnixSeconds(*date->asDouble()));
    if (const auto* bytes = v.find("bytes")) {
        // The characters of the text are the bytes themselves; no encoding is undone, so the
        // fuzzer's changes to the text reach the decoders directly.
        auto t = text(bytes);
        return QSRecordValue(Data(t.begin(), t.end()));
    }
    if (const auto* asset = v.find("asset")) {
        QSAsset a;
        a.signature = text(asset->find("signature"));
        // A missing, non-integer or negative size leaves the asset's own default. Without the sign
        // check, -1 would turn into 18446744073709551615 in the unsigned cast.
        if (const auto* size = asset->find("size"); size && size->asInt64() && *size->asInt64() >= 0) a.size = static_cast<std::uint64_t>(*size->asInt64());
        return QSRecordValue(std::move(a));
    }
    return std::nullopt;
}

// Fields that have no record form are left out, and a missing or non-dictionary `fields` leaves
// `into` as it was, so a partly malformed input still yields a record to decode.
void readFields(const Value* fields, QSRecord::Fields& into) {
    if (!fields || !fields->asDictionary()) return;
    for (const auto& [key, value] : *fields->asDictionary())
        if (auto r = recordValue(value)) into.insert_or_assign(key, std::move(*r));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DecodeLimits limits;
    // Deeper than the cutoff of 8 in recordValue, so lists nested beyond that cutoff can still get
    // through the JSON decoder and exercise it.
    limits.maxDepth = 32;
    auto decoded = json::decode(std::string_view(reinterpret_cast<const char*>(data), size), limits);
    // Input that is not a JSON object ends here, before any record is built.
    if (!decoded || !decoded->asDictionary()) return 0;
    std::string zone = text(decoded->find("zone"));
    // A missing, non-string or empty zone falls back to the default zone. The record type and name
    // get no such fallback and may be empty, so the decoders below meet such records too.
    QSRecord record(text(decoded->find("recordType")),
                    QSRecordID(text(decoded->find("recordName")), QSRecordZoneID(zone.empty() ? std::string(QSRecordZoneDefaultName) : zone)));
    // One date serves for both server dates. When it is missing or not a number, setServerDates is
    // not called, so the expiry code below also sees records without it.
    if (const auto* modified = decoded->find("modified"); modified && modified->asDouble()) {
        auto date = Date::fromUnixSeconds(*modified->asDouble());
        record.setServerDates(date, date);
    }
    // The two sets are filled independently, so a key can appear as a plain field, as an encrypted
    // one, or as both with different types.
    readFields(decoded->find("values"), record.values());
    readFields(decoded->find("encrypted"), record.encryptedValues());

    // The record is decoded with the flag both ways, since the input has no entry that would
    // choose one. For records that are accepted, the getters run as well, so a bad value that
    // decoding let through still has to be handled when it is read.
    for (bool morwen : {false, true}) {
        if (auto tab = CloudTab::cloudTabWithQSRecord(record, morwen)) {
            (void)tab->krtCloudTabDictionaryRepresentation();
            (void)tab->description();
            (void)tab->readerScrollPositionDictionary();
            (void)tab->lastViewedTime();
            (void)tab->topicTitle();
        }
        if (auto device = CloudTabDevice::cloudTabDeviceWithQSRecord(record, morwen)) {
            (void)device->krtCloudTabDeviceDictionary();
            (void)device->description();
        }
    }
    if (auto request = CloudTabCloseRequest::cloudTabCloseRequestWithQSRecord(record)) {
        (void)request->krtCloudTabCloseRequestDictionaryRepresentation();
        (void)request->description();
    }
    if (auto state = CloudExtensionState::cloudExtensionStateWithQSRecord(record)) {
        (void)state->dictionaryRepresentation();
        (void)state->description();
        (void)state->profileIdentifier();
    }
    if (auto device = CloudExtensionDevice::cloudExtensionDeviceWithQSRecord(record)) {
        (void)device->lastModifiedDate();
        (void)device->wasNewTabPageSetByUserGesture();
        (void)device->lastModifiedDateForNewTabPage();
    }
    (void)CloudTabGroupSyncCoordinator::_fieldFromSettingsRecord(record);
    (void)CloudTabGroupRecordExpirationDate(record);
    (void)lumora_state(record);
    (void)lumora_minimumAPIVersion(record);
    // Built for each input because the reference transformer needs this record's zone. The
    // encrypted object transformer appears twice, once for strings alone and once for the other
    // classes.
    const CloudBookmarkTransformerRef transformers[] = {
        CloudBookmarkAttributeValueTransformer::defaultTransformer(),
        CloudBookmarkCompressedJSONValueTransformer::defaultTransformer(),
        CloudBookmarkCompressedJSONValueTransformer::jsonArrayTransformer(),
        CloudBookmarkCompressedJSONValueTransformer::jsonDictionaryTransformer(),
        std::make_shared<CloudBookmarkQSReferenceValueTransformer>(record.recordID().zoneID),
        std::make_shared<CloudBookmarkEncryptedObjectValueTransformer>(std::set<CloudBookmarkObjectClass>{CloudBookmarkObjectClass::String}),
        std::make_shared<CloudBookmarkEncryptedObjectValueTransformer>(std::set<CloudBookmarkObjectClass>{
            CloudBookmarkObjectClass::URL, CloudBookmarkObjectClass::Number, CloudBookmarkObjectClass::Date, CloudBookmarkObjectClass::Array,
            CloudBookmarkObjectClass::Dictionary, CloudBookmarkObjectClass::PositionSortValue}),
        std::make_shared<CloudBookmarkWindowsCompatibleStringValueTransformer>(),
        std::make_shared<CloudBookmarkWindowsCompatibleURLValueTransformer>(),
    };
    // Pairs every listed field with every transformer, whether or not they belong together: three
    // fields and the nine transformers make 27 rounds.
    for (const auto& key : record.allKeys()) {
        const auto* value = record.objectForKey(key);
        for (const auto& transformer : transformers) {
            // transformerForRecord picks the transformer to use for this record before the stored
            // value is turned back into a local one. The result goes to isEmptyValue without a
            // check, so that call has to cope with whatever a refused value gives.
            auto local = transformer->transformerForRecord(record)->reverseTransformedValueOrNull(value);
            (void)transformer->isEmptyValue(local);
            (void)CloudTabGroupValueForKey(key, {CloudBookmarkObjectClass::String, CloudBookmarkObjectClass::Number}, record, *transformer);
        }
    }
    return 0;
}
