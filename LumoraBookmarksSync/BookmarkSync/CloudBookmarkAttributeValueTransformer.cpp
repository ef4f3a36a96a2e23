/*
 * Converts bookmark values between their local form and the form stored in a cloud record, with
 * one transformer class for each stored form. A value that does not fit comes out as nullopt on
 * the way out and as a null Value on the way back. The encrypted-object transformer has the
 * longest path: it builds a tree of archive objects and archives it, and on reading it registers
 * the decoders, unarchives, then tries the older CBOR form if that fails. While unarchiving, the
 * allowed classes reach the nested decoders through thread-local state, which a scope object sets
 * and restores. The transformers themselves do not change after construction.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAttributeValueTransformer.h"

#include <mutex>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/DataExtras.h"
#include "Outside/Marrowin/Support/KRTKeyedArchiverLog.h"

using outside::Data;
using outside::Value;
using outside::log::Pub;

namespace {

// Decompressed JSON is outside input: bounded, so a hostile record cannot exhaust memory.
constexpr std::uint32_t kMaximumDecompressedJSONSize = 1u << 20;

// These names are compared with the "class" text of values already stored as CBOR, so changing one
// makes those values read as null. They are separate from the keyed archive names: a URL is "url"
// here and "CloudBookmarkURL" in archiveClassNameOf.
const char* objectClassName(CloudBookmarkObjectClass c) {
    switch (c) {
        case CloudBookmarkObjectClass::String: return "string";
        case CloudBookmarkObjectClass::URL: return "url";
        case CloudBookmarkObjectClass::Number: return "number";
        case CloudBookmarkObjectClass::Date: return "date";
        case CloudBookmarkObjectClass::Data: return "data";
        case CloudBookmarkObjectClass::Array: return "array";
        case CloudBookmarkObjectClass::Dictionary: return "dictionary";
        case CloudBookmarkObjectClass::PositionSortValue: return "position";
    }
    return "";
}

// The class a local value is archived as; a string is a URL only when a URL is asked for.
std::optional<CloudBookmarkObjectClass> objectClassOf(const Value& value, const std::set<CloudBookmarkObjectClass>& allowed) {
    // The allowed set influences text alone; any other value gets its kind whether or not the set
    // holds it, so callers compare the result themselves. Text is a URL with {URL}, but a String
    // with {String, URL}.
    if (value.isString()) {
        if (allowed.contains(CloudBookmarkObjectClass::URL) && !allowed.contains(CloudBookmarkObjectClass::String)) {
            return CloudBookmarkObjectClass::URL;
        }
        return CloudBookmarkObjectClass::String;
    }
    if (value.isNumber() || value.isBool()) return CloudBookmarkObjectClass::Number;
    if (value.asDate()) return CloudBookmarkObjectClass::Date;
    if (value.asData()) return CloudBookmarkObjectClass::Data;
    if (value.isArray()) return CloudBookmarkObjectClass::Array;
    if (value.isDictionary()) return CloudBookmarkObjectClass::Dictionary;
    // Null matches none of the tests and ends here, so an array or dictionary that holds a null
    // cannot be archived.
    return std::nullopt;
}

// Looks at the root alone, which rules out bare text and numbers. Elements are left to the JSON
// encoder, whose failure the caller checks.
bool isPlainJSON(const Value& value) {
    return value.isDictionary() || value.isArray();
}

// Earlier versions stored an encrypted object as CBOR {"class": its kind's name, "root": the
// value} (the names objectClassName gives). Such values, in records saved then and in the
// records cached here, still read, with the same checks: the class must be allowed and the value
// really of it. Nothing for anything else.
std::optional<Value> valueInEarlierForm(const Data& data, const std::set<CloudBookmarkObjectClass>& classes) {
    auto decoded = outside::cbor::decode(data);
    const Value::Dictionary* archive = decoded.ok() ? decoded->asDictionary() : nullptr;
    // Exactly two entries are required. Anything else is not this form and gives nullopt, which
    // lets the caller go on to its own error handling.
    if (!archive || archive->size() != 2) return std::nullopt;
    auto className = archive->find("class");
    auto root = archive->find("root");
    if (className == archive->end() || root == archive->end() || !className->second.asString()) return std::nullopt;
    for (auto allowed : classes) {
        if (*className->second.asString() != objectClassName(allowed)) continue;
        // Asking with the single candidate matters for URLs. With classes {String, URL} and a
        // stored class "url", the whole set would class the text as String and the comparison
        // would fail; with {URL} it matches. objectClassOf does not return PositionSortValue, so a
        // dictionary is accepted for that kind separately.
        auto actual = objectClassOf(root->second, {allowed});
        if (actual == allowed || (allowed == CloudBookmarkObjectClass::PositionSortValue && root->second.isDictionary())) return root->second;
    }
    // The data is in the earlier form, but its class is not allowed or its value is of another
    // class. This is an optional that holds a null Value, not nullopt, so the caller returns null
    // without logging.
    return Value();
}

// A local value in a keyed archive: an object of the class its kind names. A string, URL,
// number, date or data object holds the value under "value"; an array holds its elements, and
// a dictionary (a position sort value too) its keys and values, as objects of their own classes,
// so that decoding checks the nested arrays and dictionaries against the allowed classes.
class CloudBookmarkArchivedValue final : public outside::SecureCoding {
public:
    CloudBookmarkArchivedValue(CloudBookmarkObjectClass kind, Value value, std::vector<std::shared_ptr<CloudBookmarkArchivedValue>> children = {})
        : kind_(kind), value_(std::move(value)), children_(std::move(children)) {}

    // The archive object of a local value of `kind`, its elements of the kinds `classes` gives
    // them; none when an element cannot be archived.
    static std::shared_ptr<CloudBookmarkArchivedValue> make(CloudBookmarkObjectClass kind, const Value& value,
                                                            const std::set<CloudBookmarkObjectClass>& classes, std::size_t depth = 0);
    static void registerClasses();

    // The archive name follows kind_ and not the C++ type, so this one C++ class stands for a
    // different archive class per kind.
    std::string_view archiveClassName() const override { return archiveClassNameOf(kind_); }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    const Value& value() const { return value_; }

    static std::string_view archiveClassNameOf(CloudBookmarkObjectClass kind);

private:
    static std::shared_ptr<outside::SecureCoding> decode(CloudBookmarkObjectClass kind, outside::KeyedUnarchiver& coder);

    CloudBookmarkObjectClass kind_;
    Value value_;  // the whole local value, elements included
    // Filled by make for encoding. Objects built by decode leave it empty, since their elements
    // are already merged into value_; they are there to be read through value(), not to be encoded
    // again.
    std::vector<std::shared_ptr<CloudBookmarkArchivedValue>> children_;
};

// The classes the decode under way allows, for the elements of arrays and dictionaries (a
// decoder is given its coder only).
thread_local const outside::AllowedClasses* tAllowedClasses = nullptr;
// Set by decode as soon as a decoder runs on this thread, and cleared by reverseTransformedValue
// before it unarchives.
thread_local bool tDecodeBegan = false;

// registerClasses walks this list, so a kind added to the enum must be added here as well as to
// both name switches, or archives naming its class have no decoder.
constexpr CloudBookmarkObjectClass kAllObjectClasses[] = {
    CloudBookmarkObjectClass::String, CloudBookmarkObjectClass::URL,   CloudBookmarkObjectClass::Number,     CloudBookmarkObjectClass::Date,
    CloudBookmarkObjectClass::Data,   CloudBookmarkObjectClass::Array, CloudBookmarkObjectClass::Dictionary, CloudBookmarkObjectClass::PositionSortValue};

// The names are written into archives and also make up the allowed list on reading, so archives
// saved under a name stop being readable if that name changes. The views point to string literals,
// so a list of them stays valid for the whole run.
std::string_view CloudBookmarkArchivedValue::archiveClassNameOf(CloudBookmarkObjectClass kind) {
    switch (kind) {
        case CloudBookmarkObjectClass::String: return "CloudBookmarkString";
        case CloudBookmarkObjectClass::URL: return "CloudBookmarkURL";
        case CloudBookmarkObjectClass::Number: return "CloudBookmarkNumber";
        case CloudBookmarkObjectClass::Date: return "CloudBookmarkDate";
        case CloudBookmarkObjectClass::Data: return "CloudBookmarkData";
        case CloudBookmarkObjectClass::Array: return "CloudBookmarkArray";
        case CloudBookmarkObjectClass::Dictionary: return "CloudBookmarkDictionary";
        case CloudBookmarkObjectClass::PositionSortValue: return "KRTCRDTPositionSortValue";
    }
    return "";
}

// Builds the tree depth first, and one element that cannot be archived fails the whole tree, so no
// shortened array is stored. With classes {Array, URL, Number}, an array of one text and the
// number 3 becomes a CloudBookmarkArray with a CloudBookmarkURL and a CloudBookmarkNumber child.
// The kinds of the elements need to be among the classes too, because decoding allows just those.
std::shared_ptr<CloudBookmarkArchivedValue> CloudBookmarkArchivedValue::make(CloudBookmarkObjectClass kind, const Value& value,
                                                                             const std::set<CloudBookmarkObjectClass>& classes, std::size_t depth) {
    // The root is at depth 0, so the deepest object accepted is at kMaxObjectDepth - 1. This also
    // bounds the recursion.
    if (depth >= outside::KeyedArchive::kMaxObjectDepth) return nullptr;
    std::vector<std::shared_ptr<CloudBookmarkArchivedValue>> children;
    auto add = [&](const Value& element) {
        auto elementKind = objectClassOf(element, classes);
        auto child = elementKind ? make(*elementKind, element, classes, depth + 1) : nullptr;
        if (!child) return false;
        children.push_back(std::move(child));
        return true;
    };
    if (const auto* array = value.asArray()) {
        for (const auto& element : *array) {
            if (!add(element)) return nullptr;
        }
    } else if (const auto* dictionary = value.asDictionary()) {
        // Children are added in the dictionary's iteration order; encodeWithCoder writes the keys
        // in that order too.
        for (const auto& [key, element] : *dictionary) {
            if (!add(element)) return nullptr;
        }
    }
    return std::make_shared<CloudBookmarkArchivedValue>(kind, value, std::move(children));
}

void CloudBookmarkArchivedValue::encodeWithCoder(outside::KeyedArchiver& coder) const {
    // The layout is chosen from the value, and decode chooses it from the kind, so the two must
    // agree. A position sort value is a dictionary and uses this branch.
    if (const auto* dictionary = value_.asDictionary()) {
        Value::Array keys;
        for (const auto& [key, element] : *dictionary) keys.emplace_back(key);
        coder.encodeValue("keys", Value(std::move(keys)));
        // Keys and values are paired by index: a dictionary walked as a = 1, b = 2 is written as
        // keys [a, b] and values [object of 1, object of 2].
        coder.encodeArrayOfObjects("values", children_);
    } else if (value_.isArray()) {
        coder.encodeArrayOfObjects("elements", children_);
    } else {
        coder.encodeValue("value", value_);
    }
}

std::shared_ptr<outside::SecureCoding> CloudBookmarkArchivedValue::decode(CloudBookmarkObjectClass kind, outside::KeyedUnarchiver& coder) {
    // Failing the coder as well as returning null gives the unarchiver an error with the Corrupt
    // code. An archive that could not be opened may carry the same code, which is why tDecodeBegan
    // is kept beside it.
    auto corrupt = [&](const char* what) -> std::shared_ptr<outside::SecureCoding> {
        coder.failWithError(outside::Error::withDescription(std::string(outside::kKeyedArchiveErrorDomain),
                                                            static_cast<std::int64_t>(outside::KeyedArchiveErrorCode::Corrupt), what));
        return nullptr;
    };
    // Set before any check can fail, so an object refused at its first field still counts as
    // coming from an archive that was opened.
    tDecodeBegan = true;
    // The elements of an array or dictionary are allowed as the root is: only the decode's classes.
    const outside::AllowedClasses allowed = tAllowedClasses ? *tAllowedClasses : outside::AllowedClasses{};
    switch (kind) {
        case CloudBookmarkObjectClass::Array: {
            auto elements = coder.decodeArrayOfObjectsOfClasses<CloudBookmarkArchivedValue>("elements", allowed);
            if (!elements) return corrupt("An archived array has no elements");
            Value::Array out;
            for (const auto& element : *elements) out.push_back(element->value());
            return std::make_shared<CloudBookmarkArchivedValue>(kind, Value(std::move(out)));
        }
        case CloudBookmarkObjectClass::Dictionary:
        case CloudBookmarkObjectClass::PositionSortValue: {
            auto keys = coder.decodeValue("keys");
            auto values = coder.decodeArrayOfObjectsOfClasses<CloudBookmarkArchivedValue>("values", allowed);
            const Value::Array* keyArray = keys ? keys->asArray() : nullptr;
            // The lengths must agree before the loop indexes both lists with i; three keys with
            // two values is refused as a whole, not cut to the shorter list.
            if (!keyArray || !values || keyArray->size() != values->size()) return corrupt("An archived dictionary's keys and values do not match");
            Value::Dictionary out;
            for (std::size_t i = 0; i < keyArray->size(); ++i) {
                const std::string* key = (*keyArray)[i].asString();
                if (!key) return corrupt("An archived dictionary has a key that is no text");
                // If a key occurs twice, the later value replaces the earlier one.
                out.insert_or_assign(*key, (*values)[i]->value());
            }
            return std::make_shared<CloudBookmarkArchivedValue>(kind, Value(std::move(out)));
        }
        default: {
            auto value = coder.decodeValue("value");
            // Passing just this kind lets text pass as a URL in a CloudBookmarkURL object. A
            // CloudBookmarkNumber object that holds text is classed as String and refused.
            if (!value || objectClassOf(*value, {kind}) != kind) return corrupt("An archived value is not of its class");
            return std::make_shared<CloudBookmarkArchivedValue>(kind, std::move(*value));
        }
    }
}

// Has to run before an archive is read, since the decoders are found by class name. Later calls do
// nothing, and threads that arrive during the first call wait for it to finish.
void CloudBookmarkArchivedValue::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (auto kind : kAllObjectClasses) {
            // The kind is captured by value because the decoder runs after the loop has ended.
            outside::KeyedArchive::registerClass(std::string(archiveClassNameOf(kind)),
                                                 [kind](outside::KeyedUnarchiver& coder) { return decode(kind, coder); });
        }
    });
}

}  // namespace

CloudBookmarkTransformerRef CloudBookmarkAttributeValueTransformer::defaultTransformer() {
    // A function-local static is built once, even when threads race to the first call. The
    // instance has to be owned by a shared_ptr, as transformerForRecord calls shared_from_this,
    // which throws otherwise.
    static const CloudBookmarkTransformerRef shared = std::make_shared<CloudBookmarkAttributeValueTransformer>();
    return shared;
}

CloudBookmarkTransformerRef CloudBookmarkAttributeValueTransformer::transformerForRecord(const QSRecord&) const {
    return shared_from_this();
}

std::optional<QSRecordValue> CloudBookmarkAttributeValueTransformer::transformedValue(const Value& value) const {
    if (auto s = value.asString()) return QSRecordValue(*s);
    // A bool is stored as an integer, so true goes out as 1 and comes back as the number 1, not as
    // a bool.
    if (value.isBool()) return QSRecordValue(static_cast<std::int64_t>(*value.asBool()));
    if (value.isInteger()) {
        if (auto i = value.asInt64()) return QSRecordValue(*i);
        // An integer that asInt64 cannot give has no stored value; falling through to the double
        // branch could round it.
        return std::nullopt;
    }
    if (auto d = value.asDouble(); d && value.isNumber()) return QSRecordValue(*d);
    if (auto date = value.asDate()) return QSRecordValue(*date);
    if (auto data = value.asData()) return QSRecordValue(*data);
    return std::nullopt;
}

Value CloudBookmarkAttributeValueTransformer::reverseTransformedValue(const QSRecordValue& value) const {
    if (auto s = value.asString()) return Value(*s);
    if (auto data = value.asData()) return Value(*data);
    // The alternative held in storage decides for dates and doubles, whatever the accessors might
    // convert. Because the double test comes before asInt64, a stored 3.0 stays a double.
    if (auto date = value.asDate(); date && std::holds_alternative<outside::Date>(value.storage())) return Value(*date);
    if (std::holds_alternative<double>(value.storage())) return Value(*value.asDouble());
    if (auto i = value.asInt64()) return Value(*i);
    return {};
}

std::optional<QSRecordValue> CloudBookmarkAttributeValueTransformer::transformedValueOrNull(const Value& value) const {
    // Null is caught before the virtual call, so no override is handed a null through this path.
    if (value.isNull()) return std::nullopt;
    return transformedValue(value);
}

Value CloudBookmarkAttributeValueTransformer::reverseTransformedValueOrNull(const QSRecordValue* value) const {
    if (!value) return {};
    return reverseTransformedValue(*value);
}

CloudBookmarkTransformerRef CloudBookmarkCompressedJSONValueTransformer::defaultTransformer() {
    static const CloudBookmarkTransformerRef shared = std::make_shared<CloudBookmarkCompressedJSONValueTransformer>();
    return shared;
}
CloudBookmarkTransformerRef CloudBookmarkCompressedJSONValueTransformer::jsonArrayTransformer() {
    static const CloudBookmarkTransformerRef shared = std::make_shared<CloudBookmarkCompressedJSONValueTransformer>(Value::Type::Array);
    return shared;
}
CloudBookmarkTransformerRef CloudBookmarkCompressedJSONValueTransformer::jsonDictionaryTransformer() {
    static const CloudBookmarkTransformerRef shared = std::make_shared<CloudBookmarkCompressedJSONValueTransformer>(Value::Type::Dictionary);
    return shared;
}

std::optional<QSRecordValue> CloudBookmarkCompressedJSONValueTransformer::transformedValue(const Value& value) const {
    if (value.isNull()) return std::nullopt;
    // The root restriction holds both ways: the array transformer refuses a dictionary here, and
    // on reading logs the mismatch and gives null.
    if (root_ && value.type() != *root_) return std::nullopt;
    if (!isPlainJSON(value)) return std::nullopt;
    auto text = outside::json::encode(value);
    if (!text.ok()) return std::nullopt;
    auto data = lumora_dataByCompressingData(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
    if (!data) return std::nullopt;
    return QSRecordValue(std::move(*data));
}

Value CloudBookmarkCompressedJSONValueTransformer::reverseTransformedValue(const QSRecordValue& value) const {
    const Data* data = value.asData();
    if (!data) return {};
    // The limit applies to the inflated size, 1 << 20 = 1,048,576 bytes, not to the size of the
    // stored data.
    auto inflated = lumora_dataByDecompressingData(*data, kMaximumDecompressedJSONSize);
    if (!inflated) {
        lumora_cloudBookmarksLog().error("JSON data could not be decompressed.");
        return {};
    }
    auto parsed = outside::json::decode(std::string_view(reinterpret_cast<const char*>(inflated->data()), inflated->size()));
    if (!parsed.ok()) {
        lumora_cloudBookmarksLog().error("JSON data could not be parsed");
        return {};
    }
    if (root_ && parsed->type() != *root_) {
        // The message gives the two type names and nothing of the JSON content.
        lumora_cloudBookmarksLog().error("Unexpected JSON root type, expecting: {} instead got: {}",
                                         {Pub(outside::typeName(*root_)), Pub(outside::typeName(parsed->type()))});
        return {};
    }
    return std::move(*parsed);
}

CloudBookmarkTransformerRef CloudBookmarkQSReferenceValueTransformer::transformerForRecord(const QSRecord& record) const {
    if (record.recordID().zoneID == zone_) return shared_from_this();
    // The action is carried over and only the zone changes. This instance stays as it is, so one
    // transformer can serve records of several zones.
    return std::make_shared<CloudBookmarkQSReferenceValueTransformer>(record.recordID().zoneID, action_);
}

std::optional<QSRecordValue> CloudBookmarkQSReferenceValueTransformer::transformedValue(const Value& value) const {
    const std::string* name = value.asString();
    // An empty name identifies no record, so it is treated like a value that is not text.
    if (!name || name->empty()) return std::nullopt;
    return QSRecordValue(QSReference{QSRecordID(*name, zone_), action_});
}

Value CloudBookmarkQSReferenceValueTransformer::reverseTransformedValue(const QSRecordValue& value) const {
    const QSReference* reference = value.asReference();
    // The local value keeps the record name alone. A reference into another zone, or with another
    // action, would lose that difference and be written back with zone_ and action_, so it reads
    // as null instead.
    if (!reference || reference->recordID.zoneID != zone_ || reference->action != action_) return {};
    return Value(reference->recordID.recordName);
}

std::optional<QSRecordValue> CloudBookmarkEncryptedObjectValueTransformer::transformedValue(const Value& value) const {
    // With one allowed class the value must be of it; with several it is archived as what it is.
    auto kind = objectClassOf(value, classes_);
    if (!kind) return std::nullopt;
    // With {Number}, text is classed as String and refused. With {URL}, text passes, because
    // objectClassOf has already classed it as a URL.
    if (classes_.size() == 1 && !classes_.contains(*kind)) return std::nullopt;
    auto object = CloudBookmarkArchivedValue::make(*kind, value, classes_);
    if (!object) return std::nullopt;
    auto bytes = outside::KeyedArchiver::archivedData(*object);
    if (!bytes.ok()) return std::nullopt;
    return QSRecordValue(std::move(*bytes));
}

Value CloudBookmarkEncryptedObjectValueTransformer::reverseTransformedValue(const QSRecordValue& value) const {
    const Data* data = value.asData();
    if (!data) return {};
    CloudBookmarkArchivedValue::registerClasses();
    outside::AllowedClasses allowed;
    for (auto c : classes_) allowed.push_back(CloudBookmarkArchivedValue::archiveClassNameOf(c));
    // While the archive is decoded its elements are allowed as the root is, and whether any
    // object's decoder ran tells an archive that could not be opened from a refused object.
    struct DecodeScope {
        // Keeps the state of a decode already under way on this thread, so that a nested one can
        // put it back. The destructor also runs when an exception leaves the scope, so
        // tAllowedClasses is not left pointing at a list that has gone.
        const outside::AllowedClasses* outerClasses = tAllowedClasses;
        bool outerBegan = tDecodeBegan;
        explicit DecodeScope(const outside::AllowedClasses& classes) {
            tAllowedClasses = &classes;
            tDecodeBegan = false;
        }
        ~DecodeScope() {
            tAllowedClasses = outerClasses;
            tDecodeBegan = outerBegan;
        }
    };
    try {
        bool began = false;
        auto root = [&] {
            DecodeScope scope(allowed);
            auto decoded = outside::KeyedUnarchiver::unarchivedObjectOfClasses<CloudBookmarkArchivedValue>(*data, allowed);
            // Must be read inside the scope, since the destructor puts the outer value back.
            began = tDecodeBegan;
            return decoded;
        }();
        if (!root.ok()) {
            // Bytes in the earlier form are no keyed archive, so they fail above and get their
            // chance here, before anything is logged as an error.
            if (auto earlier = valueInEarlierForm(*data, classes_)) return std::move(*earlier);
            // Only an archive that cannot be opened is logged; a class not allowed, or an object
            // that is not what its class says, is no value.
            if (!began && root.error().code == static_cast<std::int64_t>(outside::KeyedArchiveErrorCode::Corrupt)) {
                KRTOSLogKeyedArchiver().error("Failed to read from cloud bookmark transformed value data: {}",
                                              {Pub(lumora_errors::privacyPreservingDescription(root.error()))});
            }
            return {};
        }
        Value decoded = (*root)->value();
        // With one allowed class the plain value is checked once more. A position sort value comes
        // out as a dictionary, which objectClassOf calls Dictionary, so without the second
        // condition it would be refused.
        if (classes_.size() == 1 && objectClassOf(decoded, classes_) != *classes_.begin() &&
            !(*classes_.begin() == CloudBookmarkObjectClass::PositionSortValue && decoded.isDictionary())) {
            return {};
        }
        return decoded;
    } catch (const std::exception& exception) {
        // An exception also ends as a null value, so a single unreadable field does not interrupt
        // the caller.
        lumora_cloudBookmarksLog().error("Failed to decode encrypted data with exception: {}", {Pub(exception.what())});
        return {};
    }
}

std::optional<QSRecordValue> CloudBookmarkQSAssetValueTransformer::transformedValue(const Value& value) const {
    const std::string* path = value.asString();
    if (!path || path->empty()) return std::nullopt;
    return QSRecordValue(QSAsset(std::filesystem::path(*path)));
}

Value CloudBookmarkQSAssetValueTransformer::reverseTransformedValue(const QSRecordValue& value) const {
    const QSAsset* asset = value.asAsset();
    // An asset may have no file URL set; it then has no path to give and reads as null.
    if (!asset || !asset->fileURL) return {};
    return Value(asset->fileURL->string());
}

bool CloudBookmarkWindowsCompatibleStringValueTransformer::isEmptyValue(const Value& value) const {
    const std::string* s = value.asString();
    // Wider than the base class, which counts just null as empty: here a number or a date is empty
    // too, as it cannot be stored as text.
    return !s || s->empty();
}

std::optional<QSRecordValue> CloudBookmarkWindowsCompatibleStringValueTransformer::transformedValue(const Value& value) const {
    const std::string* s = value.asString();
    if (!s) return std::nullopt;
    // Empty text still gives a stored value of zero bytes. Whether it counts as empty is answered
    // separately by isEmptyValue.
    return QSRecordValue(Data(s->begin(), s->end()));
}

namespace {
bool isValidUTF8(const Data& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t c = bytes[i];
        std::size_t extra = 0;
        // The lead byte tells how many bytes follow. For E2 82 AC, E2 >> 4 is 0xE, so two follow;
        // 82 >> 6 and AC >> 6 are both 2, and i moves on by 3. A lone 80 matches no lead pattern
        // and is refused.
        if (c < 0x80) extra = 0;
        else if ((c >> 5) == 0x6) extra = 1;
        else if ((c >> 4) == 0xE) extra = 2;
        else if ((c >> 3) == 0x1E) extra = 3;
        else return false;
        // Stops a sequence cut off at the end before the loop below reads past it: with two bytes
        // left and two needed after the lead, 2 <= 2 refuses.
        if (bytes.size() - i <= extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] >> 6) != 0x2) return false;
        }
        i += extra + 1;
    }
    return true;
}

// Checks the bytes before making a string of them, so both reverse transformers that use it give
// null instead of broken text.
std::optional<std::string> utf8String(const QSRecordValue& value) {
    const Data* data = value.asData();
    if (!data || !isValidUTF8(*data)) return std::nullopt;
    return std::string(data->begin(), data->end());
}
}  // namespace

Value CloudBookmarkWindowsCompatibleStringValueTransformer::reverseTransformedValue(const QSRecordValue& value) const {
    auto s = utf8String(value);
    return s ? Value(std::move(*s)) : Value();
}

bool CloudBookmarkWindowsCompatibleURLValueTransformer::isEmptyValue(const Value& value) const {
    // Anything that is not a URL is as good as none.
    const std::string* s = value.asString();
    return !s || s->empty() || !outside::URL::parse(*s);
}

std::optional<QSRecordValue> CloudBookmarkWindowsCompatibleURLValueTransformer::transformedValue(const Value& value) const {
    const std::string* s = value.asString();
    if (!s || !outside::URL::parse(*s)) return std::nullopt;
    // Parsing serves as a test only; the bytes stored are those of the given text, not of a
    // rewritten URL.
    return QSRecordValue(Data(s->begin(), s->end()));
}

Value CloudBookmarkWindowsCompatibleURLValueTransformer::reverseTransformedValue(const QSRecordValue& value) const {
    auto s = utf8String(value);
    // Stored bytes face the same URL test as local text, so valid text that is no URL does not
    // come back as one.
    if (!s || !outside::URL::parse(*s)) return {};
    return Value(std::move(*s));
}

bool CloudBookmarkURLIdentityHashValueTransformer::isEmptyValue(const Value& value) const {
    const std::string* s = value.asString();
    return !s || s->empty();
}

std::optional<QSRecordValue> CloudBookmarkURLIdentityHashValueTransformer::transformedValue(const Value& value) const {
    const std::string* s = value.asString();
    if (!s) return std::nullopt;
    // Stored as a string and not as bytes, and without the URL parsing that the URL transformer
    // does, so any text is accepted, empty text included.
    return QSRecordValue(*s);
}
