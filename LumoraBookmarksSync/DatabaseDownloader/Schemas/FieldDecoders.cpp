#include "LumoraBookmarksSync/DatabaseDownloader/Schemas/FieldDecoders.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/DataExtras.h"

using outside::Data;
using outside::Value;

namespace {

// The most a compressed history value may inflate to; larger ones are left as they are.
constexpr std::size_t kMaximumInflatedHistoryBytes = 64 * 1024 * 1024;
// Asset files larger than this are not read into the dump.
constexpr std::uintmax_t kMaximumAssetBytes = 256 * 1024 * 1024;

std::string textOfListElement(const QSRecordValue& value) {
    if (const auto* reference = value.asReference()) return recordIDDumpText(reference->recordID);
    if (const auto* asset = value.asAsset()) return asset->fileURL ? asset->fileURL->string() : asset->signature;
    return {};
}

Value plistOfRecordValue(const QSRecordValue& value) {
    return std::visit(
        [&](const auto& v) -> Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QSRecordValue::List>) {
                Value::Array array;
                for (const auto& element : v) array.push_back(plistOfRecordValue(element));
                return Value(std::move(array));
            } else if constexpr (std::is_same_v<T, QSReference> || std::is_same_v<T, QSAsset>) {
                return Value(textOfListElement(value));
            } else {
                return Value(v);
            }
        },
        value.storage());
}

std::optional<Value> unarchive(const QSRecordValue& raw, std::set<CloudBookmarkObjectClass> classes) {
    Value decoded = CloudBookmarkEncryptedObjectValueTransformer(std::move(classes)).reverseTransformedValue(raw);
    if (decoded.isNull()) return std::nullopt;
    return decoded;
}

std::optional<Data> readAssetFile(const QSAsset& asset) {
    if (!asset.fileURL) return std::nullopt;
    std::error_code error;
    const auto size = std::filesystem::file_size(*asset.fileURL, error);
    if (error || size > kMaximumAssetBytes) return std::nullopt;
    std::ifstream in(*asset.fileURL, std::ifstream::binary);
    if (!in) return std::nullopt;
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string positionText(const KRTCRDTPosition& position) {
    std::string text = "<position ";
    for (std::size_t i = 0; i < position.digits().size(); ++i) {
        if (i) text += ".";
        text += std::to_string(position.digits()[i]);
    }
    return text + " device " + position.deviceIdentifier() + ">";
}

}  // namespace

DumpValue dumpValueOfRecordValue(const QSRecordValue& value) {
    if (const auto* reference = value.asReference()) return *reference;
    if (const auto* asset = value.asAsset()) return *asset;
    return plistOfRecordValue(value);
}

std::string zoneIDDumpText(const QSRecordZoneID& zoneID) { return zoneID.zoneName + ":" + zoneID.ownerName; }

std::string recordIDDumpText(const QSRecordID& recordID) {
    return recordID.recordName + ":(" + zoneIDDumpText(recordID.zoneID) + ")";
}

void printDownloaderLine(const std::string& line) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::optional<DumpValue> PlainFieldDecoder::decode(const QSRecordValue& raw, const QSRecord&) const { return dumpValueOfRecordValue(raw); }

std::optional<DumpValue> ReferenceFieldDecoder::decode(const QSRecordValue& raw, const QSRecord&) const {
    const auto* reference = raw.asReference();
    if (!reference) return std::nullopt;
    std::string text = recordIDDumpText(reference->recordID);
    if (reference->action == QSReferenceAction::DeleteSelf) text += " (DeleteSelf)";
    return Value(std::move(text));
}

std::optional<DumpValue> ReferenceOrPlainFieldDecoder::decode(const QSRecordValue& raw, const QSRecord& record) const {
    if (!raw.asReference()) return dumpValueOfRecordValue(raw);
    return ReferenceFieldDecoder(FieldDecoderTraits{columnKind(), isEncrypted(), redact()}).decode(raw, record);
}

std::optional<DumpValue> AssetFieldDecoder::decode(const QSRecordValue& raw, const QSRecord&) const {
    const auto* asset = raw.asAsset();
    if (!asset) return std::nullopt;
    auto bytes = readAssetFile(*asset);
    if (!bytes) return std::nullopt;
    return Value(std::move(*bytes));
}

std::optional<DumpValue> PositionFieldDecoder::decode(const QSRecordValue&, const QSRecord& record) const {
    auto position = lumora_defaultPosition(record, *CloudBookmarkItemConfiguration::encryptedPositionAttributeValueTransformer());
    if (!position) position = lumora_defaultPosition(record, *CloudBookmarkItemConfiguration::positionAttributeValueTransformer());
    if (!position) return std::nullopt;
    return Value(positionText(*position));
}

std::optional<DumpValue> WindowsStringFieldDecoder::decode(const QSRecordValue& raw, const QSRecord&) const {
    if (!raw.asData()) return dumpValueOfRecordValue(raw);
    Value text = CloudBookmarkWindowsCompatibleStringValueTransformer().reverseTransformedValue(raw);
    if (!text.asString()) return std::nullopt;
    return text;
}

std::optional<DumpValue> WindowsURLFieldDecoder::decode(const QSRecordValue& raw, const QSRecord&) const {
    if (!raw.asData()) return dumpValueOfRecordValue(raw);
    Value text = CloudBookmarkWindowsCompatibleURLValueTransformer().reverseTransformedValue(raw);
    if (!text.asString()) return std::nullopt;
    auto url = outside::URL::parse(*text.asString());
    if (!url) return std::nullopt;
    return Value(url->absoluteString());
}

std::optional<DumpValue> ArchivedStringFieldDecoder::decode(const QSRecordValue& raw, const QSRecord&) const {
    if (!raw.asData()) return dumpValueOfRecordValue(raw);
    auto value = unarchive(raw, {CloudBookmarkObjectClass::String});
    if (!value) return std::nullopt;
    return *value;
}

std::optional<DumpValue> ArchivedObjectFieldDecoder::decode(const QSRecordValue& raw, const QSRecord&) const {
    if (!raw.asData()) return dumpValueOfRecordValue(raw);
    auto value = unarchive(raw, {archivedClass_});
    if (!value) return std::nullopt;
    return *value;
}

std::optional<DumpValue> ArchivedURLFieldDecoder::decode(const QSRecordValue& raw, const QSRecord&) const {
    if (!raw.asData()) return dumpValueOfRecordValue(raw);
    auto value = unarchive(raw, {CloudBookmarkObjectClass::URL});
    if (!value || !value->asString()) return std::nullopt;
    auto url = outside::URL::parse(*value->asString());
    if (!url) return std::nullopt;
    return Value(url->absoluteString());
}

std::optional<DumpValue> HexDataFieldDecoder::decode(const QSRecordValue& raw, const QSRecord&) const {
    const Data* data = raw.asData();
    if (!data) return dumpValueOfRecordValue(raw);
    return Value(hexString(*data));
}

std::optional<DumpValue> HistoryDataFieldDecoder::decode(const QSRecordValue& raw, const QSRecord&) const {
    const Data* data = raw.asData();
    if (!data) return dumpValueOfRecordValue(raw);
    std::optional<Data> decompressed =
        lumora_dataAppearsToBeCompressed(*data) ? lumora_dataByDecompressingData(*data, kMaximumInflatedHistoryBytes) : std::nullopt;
    auto parsed = outside::plist::decode(decompressed ? *decompressed : *data);
    if (!parsed.ok()) return std::nullopt;
    return *parsed;
}

std::optional<DumpValue> DiscriminatedValueFieldDecoder::decode(const QSRecordValue& raw, const QSRecord& record) const {
    const Data* data = raw.asData();
    if (!data) return dumpValueOfRecordValue(raw);
    std::optional<std::string> discriminator;
    if (auto found = record.encryptedValues().find(discriminatorKey_); found != record.encryptedValues().end()) {
        if (const auto* text = found->second.asString()) {
            discriminator = *text;
        } else if (found->second.asData()) {
            if (auto value = unarchive(found->second, {CloudBookmarkObjectClass::String}); value && value->asString()) {
                discriminator = *value->asString();
            }
        }
    }
    const std::string shown = discriminator.value_or("<none>");
    const auto known = discriminator ? knownDecoders_.find(*discriminator) : knownDecoders_.end();
    if (known != knownDecoders_.end()) {
        if (auto value = known->second->decodeBlob(*data)) return *value;
        printDownloaderLine("Warning: Expected " + discriminatorKey_ + " '" + shown +
                            "' to decode its Value using the known decoder but it didn't — falling back to trying every known class.");
    } else {
        printDownloaderLine("Warning: Unrecognized " + discriminatorKey_ + " '" + shown +
                            "' — add it to the schema's known-decoders map for an exact decode. Falling back to trying every known class.");
    }
    using C = CloudBookmarkObjectClass;
    const KeyedArchiveDecoder fallbacks[] = {
        KeyedArchiveDecoder(C::String),
        KeyedArchiveDecoder(C::Number),
        KeyedArchiveDecoder(C::Array, {C::String, C::Number}),
        KeyedArchiveDecoder(C::Dictionary, {C::Array, C::String, C::Number}),
        KeyedArchiveDecoder(C::Date),
    };
    for (const auto& decoder : fallbacks) {
        if (auto value = decoder.decodeBlob(*data)) return *value;
    }
    if (auto value = NamedColorOptionDecoder().decodeBlob(*data)) return *value;
    printDownloaderLine("Warning: Encountered an archived value with an unrecognized class; storing its raw bytes instead of decoding.");
    return Value(*data);
}

std::optional<Value> KeyedArchiveDecoder::decodeBlob(const Data& data) const {
    std::set<CloudBookmarkObjectClass> classes{archivedClass_};
    classes.insert(additionalClasses.begin(), additionalClasses.end());
    return unarchive(QSRecordValue(data), std::move(classes));
}

std::optional<Value> NamedColorOptionDecoder::decodeBlob(const Data& data) const {
    auto inner = unarchive(QSRecordValue(data), {CloudBookmarkObjectClass::Data});
    if (!inner || !inner->asData()) return std::nullopt;
    auto option = unarchive(QSRecordValue(*inner->asData()), {CloudBookmarkObjectClass::Dictionary, CloudBookmarkObjectClass::Number});
    if (!option) return std::nullopt;
    const Value* clear = option->find("isClear");
    if (clear && clear->asBool().value_or(false)) return Value("<named color option clear>");
    std::string text = "<named color option";
    for (const char* key : {"red", "green", "blue", "alpha"}) {
        const Value* component = option->find(key);
        if (!component || !component->asDouble()) return std::nullopt;
        char number[32];
        std::snprintf(number, sizeof number, "%g", *component->asDouble());
        text += std::string(" ") + key + " " + number;
    }
    return Value(text + ">");
}
