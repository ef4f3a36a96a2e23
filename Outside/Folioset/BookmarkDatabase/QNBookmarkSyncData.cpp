/*
 * Holds the sync state of one item and converts it to and from a CBOR dictionary, together with
 * the generations that decide which change of a field is newer. encodedData() and decode() are two
 * halves of one format, and positionOfPlainSyncData() is a shortcut through the same format, so a
 * key added or changed in one has to be considered in all three. Generations are kept either under
 * a key shared by a group of fields or under the field's own name; the lookups prefer the field's
 * own entry, and setting a single field splits the group.
 */
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Outside/Base/CBORCursor.h"
#include "Outside/Base/Coding.h"
#include "Outside/Nimbra/QSRecordArchive.h"

using outside::Value;

namespace {

// Serves both directions: looking up the bit of an attribute key, and naming the bits in a
// description. The order here is also the order in which the description prints them.
constexpr std::pair<const char*, std::uint64_t> kAttributeBits[] = {
    {"Title", QNBookmarkSyncModifiedAttributeTitle},
    {"URL", QNBookmarkSyncModifiedAttributeURL},
    {"PreviewText", QNBookmarkSyncModifiedAttributePreviewText},
    {"IsPinned", QNBookmarkSyncModifiedAttributeIsPinned},
    {"TopicTitle", QNBookmarkSyncModifiedAttributeTopicTitle},
    {"IsSelectedFavoritesFolder", QNBookmarkSyncModifiedAttributeIsSelectedFavoritesFolder},
    {"IsTabGroup", QNBookmarkSyncModifiedAttributeIsTabGroup},
    {"LastSelectedTab", QNBookmarkSyncModifiedAttributeLastSelectedTab},
    {"BackgroundImage", QNBookmarkSyncModifiedAttributeBackgroundImage},
    {"Settings", QNBookmarkSyncModifiedAttributeSettings},
};

// The modified-attribute mask in today's bits, and the key earlier versions kept it under in
// their bits (QNBookmarkSyncModifiedAttributesFromEarlierLayout): sync data names the layout of
// its mask, so data written before the bits moved reads right for as long as it is kept.
constexpr const char* kMaskKey = "ModifiedAttributeMask";
// Only read, never written: encodedData() always uses kMaskKey, so data in the earlier layout
// changes over the next time it is encoded.
constexpr const char* kEarlierMaskKey = "ModifiedAttributes";

// Sync data is small; anything near these limits is damage, not data.
const outside::DecodeLimits kLimits{.maxDepth = 16, .maxInputBytes = 4u << 20, .maxElements = 1u << 16};

// Answers nothing for malformed bytes, for input beyond the limits and for a top-level value that
// is not a dictionary.
std::optional<Value::Dictionary> decodeDictionary(const outside::Data& data) {
    auto value = outside::cbor::decode(data, kLimits);
    if (!value.ok() || !value->asDictionary()) return std::nullopt;
    // Taken from the decoded value, not copied: the archived record in it is most of the bytes.
    return std::move(*value->asDictionary());
}

// The position of sync data in the form encodedData() writes, read item by item without
// building the whole tree: the outer optional is empty when the bytes take another form (an
// unknown or repeated key, an item of another kind), which decode() then judges; it is filled
// only for bytes that decode() reads, with the position it gives. Input no larger than the
// limits' element count cannot hold more elements than they allow.
std::optional<std::optional<KRTCRDTPosition>> positionOfPlainSyncData(const outside::Data& data) {
    // The element count, 65,536, is the bound that takes effect, since it is lower than the 4 MiB
    // byte limit. An item with a larger archived record therefore goes through decode().
    if (data.size() > kLimits.maxElements || data.size() > kLimits.maxInputBytes) return std::nullopt;
    outside::cbor::Cursor c(data);
    std::uint64_t count = 0;
    if (!c.map(count)) return std::nullopt;
    // One bit for each key this scan accepts, used to notice repeats and absent required keys;
    // these are unrelated to the modified-attribute bits. AuxiliaryRecords and ShareRecord have no
    // bit, so data that holds either is left to decode().
    enum : unsigned { kState = 1, kVersion = 2, kMask = 4, kGenerations = 8, kPosition = 16, kRecord = 32, kExpired = 64, kDeletingZone = 128, kParent = 256,
                      kEarlierMask = 512 };
    unsigned seen = 0;
    std::optional<KRTCRDTPosition> position;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::string_view key;
        // A key counts only when it equals one of the fixed names below, so any other text ends
        // the scan whatever it contains.
        if (!c.uncheckedText(key)) return std::nullopt;
        const unsigned bit = key == "State"                ? kState
                             : key == "MinimumAPIVersion"    ? kVersion
                             : key == kMaskKey               ? kMask
                             : key == kEarlierMaskKey        ? kEarlierMask
                             : key == "Generations"          ? kGenerations
                             : key == "Position"             ? kPosition
                             : key == "Record"               ? kRecord
                             : key == "HasRecordExpired"     ? kExpired
                             : key == "IsDeletingRecordZone" ? kDeletingZone
                             : key == "ParentRecordID"       ? kParent
                                                             : 0u;
        if (bit == 0 || (seen & bit)) return std::nullopt;
        seen |= bit;
        std::int64_t integer = 0;
        std::uint64_t unsignedInteger = 0, n = 0;
        std::span<const std::uint8_t> bytes;
        bool flag = false;
        switch (bit) {
            case kState:
            case kVersion:
                if (!c.integer(integer)) return std::nullopt;
                break;
            case kMask:
            case kEarlierMask:
                if (!c.unsignedInteger(unsignedInteger)) return std::nullopt;
                break;
            case kGenerations: {
                if (!c.map(n)) return std::nullopt;
                std::vector<std::string_view> names;
                for (std::uint64_t g = 0; g < n; ++g) {
                    std::string_view name, device;
                    std::uint64_t pair = 0;
                    // A name that occurs twice hands the data to decode(), so this scan need not
                    // settle which entry would count.
                    if (!c.text(name) || std::find(names.begin(), names.end(), name) != names.end()) return std::nullopt;
                    names.push_back(name);
                    // The layout is [number, device identifier], as encodedData() writes it. The
                    // values are read only to check their kinds and to move past them.
                    if (!c.array(pair) || pair != 2 || !c.unsignedInteger(unsignedInteger) || !c.text(device)) return std::nullopt;
                }
                break;
            }
            case kPosition: {
                // {"DeviceIdentifier": text, "Digits": [integers]}, judged as decode() judges it.
                if (!c.map(n) || n != 2) return std::nullopt;
                // Rebuilt as a Value so that the same fromDictionaryRepresentation() that decode()
                // calls decides whether the position is valid.
                Value::Dictionary representation;
                for (int member = 0; member < 2; ++member) {
                    std::string_view name, device;
                    if (!c.uncheckedText(name)) return std::nullopt;
                    if (name == "DeviceIdentifier" && !representation.contains("DeviceIdentifier")) {
                        if (!c.text(device)) return std::nullopt;
                        representation.emplace("DeviceIdentifier", Value(std::string(device)));
                    } else if (name == "Digits" && !representation.contains("Digits")) {
                        std::uint64_t length = 0;
                        if (!c.array(length)) return std::nullopt;
                        Value::Array digits;
                        digits.reserve(static_cast<std::size_t>(length));
                        for (std::uint64_t d = 0; d < length; ++d) {
                            if (!c.integer(integer)) return std::nullopt;
                            digits.emplace_back(integer);
                        }
                        representation.emplace("Digits", Value(std::move(digits)));
                    } else {
                        return std::nullopt;
                    }
                }
                // Leaving early when this fails skips the remaining keys without changing the
                // answer: whatever follows them, decode() would give no position either.
                position = KRTCRDTPosition::fromDictionaryRepresentation(Value(std::move(representation)));
                // Bytes decode() refuses: it answers nothing for them.
                if (!position) return std::optional<KRTCRDTPosition>();
                break;
            }
            case kRecord:
                // The archived record is stepped over, not unarchived, which is where most of the
                // time is saved.
                if (!c.bytes(bytes)) return std::nullopt;
                break;
            case kParent: {
                std::string_view parent;
                if (!c.text(parent)) return std::nullopt;
                break;
            }
            // The two flags, HasRecordExpired and IsDeletingRecordZone, are what is left for this
            // branch.
            default:
                if (!c.boolean(flag)) return std::nullopt;
                break;
        }
    }
    constexpr unsigned required = kState | kVersion | kGenerations;
    // Mirrors what decode() insists on: state, version, generations and a mask under either key.
    // Position is not required, and bytes left over after the map send the data to decode().
    if (!c.atEnd() || (seen & required) != required || !(seen & (kMask | kEarlierMask))) return std::nullopt;
    // Returning the inner optional fills the outer one even when it is empty, so plain sync data
    // without a position is answered here as having none, with no second decoding.
    return position;
}

}  // namespace

std::uint64_t QNBookmarkSyncModifiedAttributesForKey(const std::string& key) {
    // A tab group keeps its last selected tab locally by the tab's local ID.
    if (key == "LastSelectedChildID") return QNBookmarkSyncModifiedAttributeLastSelectedTab;
    for (const auto& [name, bit] : kAttributeBits) {
        if (key == name) return bit;
    }
    // A key with no bit of its own still marks the item as modified; answering 0 would make the
    // change invisible in the mask.
    return QNBookmarkSyncModifiedAttributeOther;
}

// The bits are joined with OR, so repeated keys make no difference, and an empty list gives 0.
std::uint64_t QNBookmarkSyncModifiedAttributesForKeys(const std::vector<std::string>& keys) {
    std::uint64_t mask = 0;
    for (const auto& key : keys) mask |= QNBookmarkSyncModifiedAttributesForKey(key);
    return mask;
}

// Names follow the order of the calls below, not the order of the bits: a mask with Title and
// Position set reads "Position|Title". Bits without a name here are left out, so a mask made up
// only of such bits reads "None".
std::string QNDescriptionForBookmarkSyncModifiedAttributes(std::uint64_t mask) {
    std::string out;
    auto add = [&](const char* name, std::uint64_t bit) {
        if (!(mask & bit)) return;
        if (!out.empty()) out += "|";
        out += name;
    };
    add("Other", QNBookmarkSyncModifiedAttributeOther);
    add("Place", QNBookmarkSyncModifiedAttributePlace);
    add("Position", QNBookmarkSyncModifiedAttributePosition);
    add("ParentFolder", QNBookmarkSyncModifiedAttributeParentFolder);
    for (const auto& [name, bit] : kAttributeBits) add(name, bit);
    add("State", QNBookmarkSyncModifiedAttributeState);
    add("ReadState", QNBookmarkSyncModifiedAttributeReadState);
    return out.empty() ? "None" : out;
}

outside::Data QNBookmarkSyncData::encodedData() const {
    Value::Dictionary generations;
    for (const auto& [key, generation] : generations_) {
        // decode() reads the pair by position, number first and device identifier second.
        generations.emplace(key, Value(Value::Array{Value(generation.generation()), Value(generation.deviceIdentifier())}));
    }
    // Put in one by one: a list of them would be copied in, the generations with it.
    Value::Dictionary out;
    out.emplace("State", Value(state_));
    out.emplace("MinimumAPIVersion", Value(minimumAPIVersion_));
    out.emplace(kMaskKey, Value(modifiedAttributes_));
    out.emplace("Generations", Value(std::move(generations)));
    // A record is embedded as the bytes of its own archive, so the outer dictionary sees one data
    // value whatever the record contains.
    if (record_) out.emplace("Record", Value(QSArchiveRecord(*record_)));
    if (position_) out.emplace("Position", position_->dictionaryRepresentation());
    // The keys below are written only when set, so sync data without them keeps its old form.
    if (!auxiliaryRecords_.empty()) {
        Value::Dictionary auxiliary;
        for (const auto& [key, record] : auxiliaryRecords_) auxiliary.emplace(key, Value(QSArchiveRecord(record)));
        out.emplace("AuxiliaryRecords", Value(std::move(auxiliary)));
    }
    if (shareRecord_) out.emplace("ShareRecord", Value(QSArchiveRecord(*shareRecord_)));
    if (hasRecordExpired_) out.emplace("HasRecordExpired", Value(true));
    if (isDeletingRecordZone_) out.emplace("IsDeletingRecordZone", Value(true));
    if (parentRecordID_) out.emplace("ParentRecordID", Value(*parentRecordID_));
    auto bytes = outside::cbor::encode(Value(std::move(out)));
    // Every value above is one CBOR carries; an encoding failure would be a programming error.
    return bytes.ok() ? std::move(*bytes) : outside::Data{};
}

// Tells without a trial decoding whether the given encoding of this object will be readable. False
// means only that this is not established: with any record present it answers false at once,
// because whether an archive can be unarchived is not examined here.
bool QNBookmarkSyncData::decodesFromItsEncoding(const outside::Data& bytes) const {
    // Empty bytes are a failed encoding; fewer bytes than the limit's elements cannot hold more.
    if (record_ || !auxiliaryRecords_.empty() || shareRecord_ || bytes.empty() || bytes.size() > kLimits.maxElements) return false;
    // Of the remaining parts, the position is the one whose reader can refuse a value of the right
    // kind, so it is converted there and back.
    return !position_ || KRTCRDTPosition::fromDictionaryRepresentation(position_->dictionaryRepresentation());
}

std::optional<QNBookmarkSyncData> QNBookmarkSyncData::syncDataWithContentsOfData(const outside::Data& data) { return decode(data, true); }

// Everything is refused or everything is accepted: one present but unreadable part makes the whole
// result nothing, so a caller never gets an object with that part silently dropped. With
// withRecords false it stops after the position, and the result lacks the flags and the parent
// record ID as well as the records.
std::optional<QNBookmarkSyncData> QNBookmarkSyncData::decode(const outside::Data& data, bool withRecords) {
    auto dict = decodeDictionary(data);
    if (!dict) return std::nullopt;
    QNBookmarkSyncData out;
    auto integer = [&](const char* key) -> std::optional<std::int64_t> {
        auto it = dict->find(key);
        // An absent key and a value of another kind both come back as nothing, and both are
        // refused below.
        return it == dict->end() ? std::nullopt : it->second.asInt64();
    };
    auto state = integer("State"), version = integer("MinimumAPIVersion");
    auto mask = dict->find(kMaskKey);
    const bool earlierLayout = mask == dict->end();
    // The earlier key is consulted only when today's is absent, so if both are present today's
    // mask decides.
    if (earlierLayout) mask = dict->find(kEarlierMaskKey);
    auto generations = dict->find("Generations");
    if (!state || !version || mask == dict->end() || !mask->second.asUInt64() || generations == dict->end() ||
        !generations->second.asDictionary()) {
        return std::nullopt;
    }
    out.state_ = *state;
    out.minimumAPIVersion_ = *version;
    // Only a mask found under the earlier key is converted; running today's bits through the
    // conversion would misread them.
    out.modifiedAttributes_ = earlierLayout ? QNBookmarkSyncModifiedAttributesFromEarlierLayout(*mask->second.asUInt64()) : *mask->second.asUInt64();
    for (const auto& [key, pair] : *generations->second.asDictionary()) {
        const auto* array = pair.asArray();
        // The size is tested before the elements are indexed, and a single bad pair refuses the
        // sync data as a whole.
        if (!array || array->size() != 2 || !(*array)[0].asUInt64() || !(*array)[1].asString()) return std::nullopt;
        out.generations_.emplace(key, KRTCRDTGeneration(*(*array)[1].asString(), *(*array)[0].asUInt64()));
    }
    if (auto it = dict->find("Position"); it != dict->end()) {
        out.position_ = KRTCRDTPosition::fromDictionaryRepresentation(it->second);
        // An absent position is acceptable, but one that cannot be read is not: passing it off as
        // absent would lose it at the next encoding.
        if (!out.position_) return std::nullopt;
    }
    // Data whose archived record is damaged can still give its position this way, since the
    // records have not been looked at yet.
    if (!withRecords) return out;
    if (auto it = dict->find("Record"); it != dict->end()) {
        if (!it->second.asData()) return std::nullopt;
        out.record_ = QSUnarchiveRecord(*it->second.asData());
        if (!out.record_) return std::nullopt;
    }
    if (auto it = dict->find("AuxiliaryRecords"); it != dict->end()) {
        const auto* auxiliary = it->second.asDictionary();
        if (!auxiliary) return std::nullopt;
        for (const auto& [key, bytes] : *auxiliary) {
            // A value that is not data and an archive that does not open end the same way, as no
            // record.
            auto record = bytes.asData() ? QSUnarchiveRecord(*bytes.asData()) : std::nullopt;
            if (!record) return std::nullopt;
            out.auxiliaryRecords_.emplace(key, std::move(*record));
        }
    }
    if (auto it = dict->find("ShareRecord"); it != dict->end()) {
        out.shareRecord_ = it->second.asData() ? QSUnarchiveRecord(*it->second.asData()) : std::nullopt;
        if (!out.shareRecord_) return std::nullopt;
    }
    // The pointers lead into out, so the loop fills the members directly. An absent key leaves the
    // member at its initial value, which fits encodedData() writing these keys only when they are
    // true.
    for (auto [key, flag] : {std::pair{"HasRecordExpired", &out.hasRecordExpired_}, std::pair{"IsDeletingRecordZone", &out.isDeletingRecordZone_}}) {
        auto it = dict->find(key);
        if (it == dict->end()) continue;
        auto value = it->second.asBool();
        if (!value) return std::nullopt;
        *flag = *value;
    }
    if (auto it = dict->find("ParentRecordID"); it != dict->end()) {
        if (!it->second.asString()) return std::nullopt;
        out.parentRecordID_ = *it->second.asString();
    }
    return out;
}

std::optional<KRTCRDTPosition> QNBookmarkSyncData::positionFromContentsOfData(const outside::Data& data) {
    // Sorting a folder reads every child's position: unarchiving its records too cost a JSON
    // parse of each child's whole record, and building the tree of the rest most of the time left.
    if (auto position = positionOfPlainSyncData(data)) return *position;
    // Reached when the quick scan could not judge the bytes, for example because they hold a share
    // record or an unfamiliar key.
    auto syncData = decode(data, false);
    return syncData ? syncData->position_ : std::nullopt;
}

// Without a position this is an empty dictionary, not a null value.
outside::Value QNBookmarkSyncData::positionDictionary() const {
    Value::Dictionary out;
    if (position_) out.emplace(QNDefaultPositionKey, position_->dictionaryRepresentation());
    return Value(std::move(out));
}

// An unknown key reads as a default generation, so callers need not tell a field that was never
// changed from one that was.
KRTCRDTGeneration QNBookmarkSyncData::generationForKey(const std::string& key) const {
    auto it = generations_.find(key);
    return it == generations_.end() ? KRTCRDTGeneration() : it->second;
}

void QNBookmarkSyncData::setGeneration(const KRTCRDTGeneration& generation, const std::string& forKey) {
    generations_.insert_or_assign(forKey, generation);
}

// A key without an entry starts from the default generation, and the result is stored under
// exactly this key. It does not split a group; setGenerationForField() does that.
void QNBookmarkSyncData::incrementGenerationForKey(const std::string& key, const std::string& deviceIdentifier) {
    setGeneration(generationForKey(key).nextGenerationForDeviceIdentifier(deviceIdentifier), key);
}

// The field's own entry comes first, then the one of its group. If only the group key has an
// entry, every field asked about with that key gets the group's generation.
KRTCRDTGeneration QNBookmarkSyncData::generationForField(const std::string& field, const std::string& generationKey) const {
    if (auto own = generations_.find(field); own != generations_.end()) return own->second;
    return generationForKey(generationKey);
}

// Starts from the group's generation and raises it to the newest among the fields. This still
// gives the right answer after setGenerationForField() has removed the group's entry, as long as
// the caller passes all of the group's fields.
KRTCRDTGeneration QNBookmarkSyncData::generationForGenerationKey(const std::string& generationKey, const std::vector<std::string>& fields) const {
    KRTCRDTGeneration newest = generationForKey(generationKey);
    for (const auto& field : fields) newest = std::max(newest, generationForField(field, generationKey));
    return newest;
}

// Changes one field without moving the others of its group. Say group G holds generation 4 for
// fields A and B, and A is set to 5: G's entry goes, A and B both receive 4, then A becomes 5 and
// B stays at 4. fieldsOfKey must name the whole group, since a field left out would lose its
// generation along with the group's entry.
void QNBookmarkSyncData::setGenerationForField(const KRTCRDTGeneration& generation, const std::string& field, const std::string& generationKey,
                                               const std::vector<std::string>& fieldsOfKey) {
    if (generationKey != field) {
        if (auto group = generations_.find(generationKey); group != generations_.end()) {
            // Copied before the erase, which destroys the entry it comes from.
            const KRTCRDTGeneration old = group->second;
            generations_.erase(group);
            // try_emplace leaves a field that already has its own generation alone; overwriting it
            // with the group's could set it back.
            for (const auto& each : fieldsOfKey) generations_.try_emplace(each, old);
        }
    }
    setGeneration(generation, field);
}

// The state itself is always stored. Without incrementGeneration nothing marks it as a local
// modification, and the generation key and device identifier go unused.
void QNBookmarkSyncData::setSyncState(std::int64_t state, bool incrementGeneration, const std::string& generationKey,
                                      const std::string& deviceIdentifier) {
    state_ = state;
    if (!incrementGeneration) return;
    incrementGenerationForKey(generationKey, deviceIdentifier);
    modifiedAttributes_ |= QNBookmarkSyncModifiedAttributeState;
}

void QNBookmarkSyncData::clearAllGenerationsExceptStateGeneration() {
    // Afterwards the other keys read as default generations, while the state keeps its place in
    // the ordering.
    std::erase_if(generations_, [](const auto& entry) { return entry.first != QNBookmarkSyncStateGenerationKey; });
}

// The pointer leads into this object's own storage, so it must not be kept once the entry is
// removed by setAuxiliaryRecord() or clearAllQSRecords().
const QSRecord* QNBookmarkSyncData::auxiliaryRecordForKey(const std::string& key) const {
    auto it = auxiliaryRecords_.find(key);
    return it == auxiliaryRecords_.end() ? nullptr : &it->second;
}

// Passing no record removes the entry, and removing one that is not there does nothing.
void QNBookmarkSyncData::setAuxiliaryRecord(std::optional<QSRecord> record, const std::string& forKey) {
    if (record) {
        auxiliaryRecords_.insert_or_assign(forKey, std::move(*record));
    } else {
        auxiliaryRecords_.erase(forKey);
    }
}

std::vector<QSRecordID> QNBookmarkSyncData::auxiliaryRecordIDs() const {
    std::vector<QSRecordID> out;
    out.reserve(auxiliaryRecords_.size());
    // These are the IDs the records themselves carry, not the keys they are stored under.
    for (const auto& [key, record] : auxiliaryRecords_) out.push_back(record.recordID());
    return out;
}

// State, position, generations and the modified mask survive, so local changes remain known after
// the server's records are dropped.
void QNBookmarkSyncData::clearAllQSRecords() {
    record_.reset();
    auxiliaryRecords_.clear();
    shareRecord_.reset();
}

// Compares member by member, so a new member has to be added here too, or two objects that differ
// only in it would count as equal.
bool operator==(const QNBookmarkSyncData& a, const QNBookmarkSyncData& b) {
    return a.record_ == b.record_ && a.position_ == b.position_ && a.state_ == b.state_ &&
           a.minimumAPIVersion_ == b.minimumAPIVersion_ && a.generations_ == b.generations_ &&
           a.modifiedAttributes_ == b.modifiedAttributes_ && a.auxiliaryRecords_ == b.auxiliaryRecords_ &&
           a.shareRecord_ == b.shareRecord_ && a.hasRecordExpired_ == b.hasRecordExpired_ &&
           a.isDeletingRecordZone_ == b.isDeletingRecordZone_ && a.parentRecordID_ == b.parentRecordID_;
}
