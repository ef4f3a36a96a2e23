#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"

#include <utility>

#include "Outside/Base/Coding.h"
#include "Outside/Nimbra/QSRecordArchive.h"

using outside::Value;

namespace {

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

// Sync data is small; anything near these limits is damage, not data.
const outside::DecodeLimits kLimits{.maxDepth = 16, .maxInputBytes = 4u << 20, .maxElements = 1u << 16};

std::optional<Value::Dictionary> decodeDictionary(const outside::Data& data) {
    auto value = outside::cbor::decode(data, kLimits);
    if (!value.ok() || !value->asDictionary()) return std::nullopt;
    return *value->asDictionary();
}

}  // namespace

std::uint64_t QNBookmarkSyncModifiedAttributesForKey(const std::string& key) {
    // A tab group keeps its last selected tab locally by the tab's local ID.
    if (key == "LastSelectedChildID") return QNBookmarkSyncModifiedAttributeLastSelectedTab;
    for (const auto& [name, bit] : kAttributeBits) {
        if (key == name) return bit;
    }
    return QNBookmarkSyncModifiedAttributeOther;
}

std::uint64_t QNBookmarkSyncModifiedAttributesForKeys(const std::vector<std::string>& keys) {
    std::uint64_t mask = 0;
    for (const auto& key : keys) mask |= QNBookmarkSyncModifiedAttributesForKey(key);
    return mask;
}

std::string QNDescriptionForBookmarkSyncModifiedAttributes(std::uint64_t mask) {
    std::string out;
    auto add = [&](const char* name, std::uint64_t bit) {
        if (!(mask & bit)) return;
        if (!out.empty()) out += "|";
        out += name;
    };
    add("Other", QNBookmarkSyncModifiedAttributeOther);
    add("Place", QNBookmarkSyncModifiedAttributePlace);
    for (const auto& [name, bit] : kAttributeBits) add(name, bit);
    return out.empty() ? "None" : out;
}

outside::Data QNBookmarkSyncData::encodedData() const {
    Value::Dictionary generations;
    for (const auto& [key, generation] : generations_) {
        generations.emplace(key, Value(Value::Array{Value(generation.generation()), Value(generation.deviceIdentifier())}));
    }
    Value::Dictionary out{
        {"State", Value(state_)},
        {"MinimumAPIVersion", Value(minimumAPIVersion_)},
        {"ModifiedAttributes", Value(modifiedAttributes_)},
        {"Generations", Value(std::move(generations))},
    };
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
    auto bytes = outside::cbor::encode(Value(std::move(out)));
    // Every value above is one CBOR carries; an encoding failure would be a programming error.
    return bytes.ok() ? std::move(*bytes) : outside::Data{};
}

std::optional<QNBookmarkSyncData> QNBookmarkSyncData::syncDataWithContentsOfData(const outside::Data& data) { return decode(data, true); }

std::optional<QNBookmarkSyncData> QNBookmarkSyncData::decode(const outside::Data& data, bool withRecords) {
    auto dict = decodeDictionary(data);
    if (!dict) return std::nullopt;
    QNBookmarkSyncData out;
    auto integer = [&](const char* key) -> std::optional<std::int64_t> {
        auto it = dict->find(key);
        return it == dict->end() ? std::nullopt : it->second.asInt64();
    };
    auto state = integer("State"), version = integer("MinimumAPIVersion");
    auto mask = dict->find("ModifiedAttributes");
    auto generations = dict->find("Generations");
    if (!state || !version || mask == dict->end() || !mask->second.asUInt64() || generations == dict->end() ||
        !generations->second.asDictionary()) {
        return std::nullopt;
    }
    out.state_ = *state;
    out.minimumAPIVersion_ = *version;
    out.modifiedAttributes_ = *mask->second.asUInt64();
    for (const auto& [key, pair] : *generations->second.asDictionary()) {
        const auto* array = pair.asArray();
        if (!array || array->size() != 2 || !(*array)[0].asUInt64() || !(*array)[1].asString()) return std::nullopt;
        out.generations_.emplace(key, KRTCRDTGeneration(*(*array)[1].asString(), *(*array)[0].asUInt64()));
    }
    if (auto it = dict->find("Position"); it != dict->end()) {
        out.position_ = KRTCRDTPosition::fromDictionaryRepresentation(it->second);
        if (!out.position_) return std::nullopt;
    }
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
            auto record = bytes.asData() ? QSUnarchiveRecord(*bytes.asData()) : std::nullopt;
            if (!record) return std::nullopt;
            out.auxiliaryRecords_.emplace(key, std::move(*record));
        }
    }
    if (auto it = dict->find("ShareRecord"); it != dict->end()) {
        out.shareRecord_ = it->second.asData() ? QSUnarchiveRecord(*it->second.asData()) : std::nullopt;
        if (!out.shareRecord_) return std::nullopt;
    }
    for (auto [key, flag] : {std::pair{"HasRecordExpired", &out.hasRecordExpired_}, std::pair{"IsDeletingRecordZone", &out.isDeletingRecordZone_}}) {
        auto it = dict->find(key);
        if (it == dict->end()) continue;
        auto value = it->second.asBool();
        if (!value) return std::nullopt;
        *flag = *value;
    }
    return out;
}

std::optional<KRTCRDTPosition> QNBookmarkSyncData::positionFromContentsOfData(const outside::Data& data) {
    // Sorting a folder reads every child's position: unarchiving its records too cost a JSON
    // parse of each child's whole record.
    auto syncData = decode(data, false);
    return syncData ? syncData->position_ : std::nullopt;
}

outside::Value QNBookmarkSyncData::positionDictionary() const {
    Value::Dictionary out;
    if (position_) out.emplace(QNDefaultPositionKey, position_->dictionaryRepresentation());
    return Value(std::move(out));
}

KRTCRDTGeneration QNBookmarkSyncData::generationForKey(const std::string& key) const {
    auto it = generations_.find(key);
    return it == generations_.end() ? KRTCRDTGeneration() : it->second;
}

void QNBookmarkSyncData::setGeneration(const KRTCRDTGeneration& generation, const std::string& forKey) {
    generations_.insert_or_assign(forKey, generation);
}

void QNBookmarkSyncData::incrementGenerationForKey(const std::string& key, const std::string& deviceIdentifier) {
    setGeneration(generationForKey(key).nextGenerationForDeviceIdentifier(deviceIdentifier), key);
}

void QNBookmarkSyncData::clearAllGenerationsExceptStateGeneration() {
    std::erase_if(generations_, [](const auto& entry) { return entry.first != QNBookmarkSyncStateGenerationKey; });
}

const QSRecord* QNBookmarkSyncData::auxiliaryRecordForKey(const std::string& key) const {
    auto it = auxiliaryRecords_.find(key);
    return it == auxiliaryRecords_.end() ? nullptr : &it->second;
}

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
    for (const auto& [key, record] : auxiliaryRecords_) out.push_back(record.recordID());
    return out;
}

void QNBookmarkSyncData::clearAllQSRecords() {
    record_.reset();
    auxiliaryRecords_.clear();
    shareRecord_.reset();
}

bool operator==(const QNBookmarkSyncData& a, const QNBookmarkSyncData& b) {
    return a.record_ == b.record_ && a.position_ == b.position_ && a.state_ == b.state_ &&
           a.minimumAPIVersion_ == b.minimumAPIVersion_ && a.generations_ == b.generations_ &&
           a.modifiedAttributes_ == b.modifiedAttributes_ && a.auxiliaryRecords_ == b.auxiliaryRecords_ &&
           a.shareRecord_ == b.shareRecord_ && a.hasRecordExpired_ == b.hasRecordExpired_ &&
           a.isDeletingRecordZone_ == b.isDeletingRecordZone_;
}
