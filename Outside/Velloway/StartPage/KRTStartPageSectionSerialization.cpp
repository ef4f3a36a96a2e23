/*
 * Turns a list of section descriptors into CBOR bytes and back. Encoding writes a single form,
 * while decoding first settles which of two forms the bytes have, hands the entries to that form's
 * helper and only then compares the form with what the caller expects. Both helpers collect
 * entries through one function that drops repeats and enforces the section limit. A bad entry
 * refuses the whole list, so a caller gets a complete layout or none.
 */
#include "Outside/Velloway/StartPage/KRTStartPageSectionSerialization.h"

#include <set>
#include <string>

#include "Outside/Base/Coding.h"

using outside::Value;

namespace {

outside::Error startPageSerializationError(KRTStartPageSectionSerializationErrorCode code, std::string description) {
    return outside::Error(KRTStartPageSectionSerializationErrorDomain, static_cast<std::int64_t>(code),
                          {{std::string(outside::ErrorKey::localizedDescription), std::move(description)}});
}

// `out` may be null when the caller does not want the reason. Success writes nothing here, so an
// error left over from an earlier call stays in the caller's variable.
void setStartPageSerializationError(std::optional<outside::Error>* out, outside::Error error) {
    if (out) *out = std::move(error);
}

// Appends `descriptor` unless its section is already listed; false when the list is full.
bool appendStartPageDescriptor(std::vector<KRTStartPageSectionDescriptor>& out, std::set<std::string>& seen,
                               KRTStartPageSectionDescriptor descriptor) {
    // The repeat check comes before the size check: 256 distinct sections followed by a repeat of
    // one of them still decode, while a 257th distinct one is refused. The first mention of a
    // section keeps its place and its flags.
    if (!seen.insert(descriptor.identifier).second) return true;
    if (out.size() == KRTStartPageSectionSerialization::kMaximumNumberOfSections) return false;
    out.push_back(std::move(descriptor));
    return true;
}

std::optional<std::vector<KRTStartPageSectionDescriptor>> decodeStartPageFormat1(const Value::Array& sections) {
    std::vector<KRTStartPageSectionDescriptor> out;
    std::set<std::string> seen;
    for (const auto& entry : sections) {
        const auto* identifier = entry.find("identifier");
        const auto* enabled = entry.find("enabled");
        const auto* dataSource = entry.find("dataSource");
        if (!identifier || !identifier->asString() || identifier->asString()->empty() || !enabled || !enabled->asBool()) return std::nullopt;
        // A missing `dataSource` reads as false, but one that is present has to be a boolean.
        if (dataSource && !dataSource->asBool()) return std::nullopt;
        if (!appendStartPageDescriptor(out, seen, {*identifier->asString(), *enabled->asBool(), dataSource && *dataSource->asBool()})) {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<std::vector<KRTStartPageSectionDescriptor>> decodeStartPageFormat0(const Value::Array& identifiers) {
    std::vector<KRTStartPageSectionDescriptor> out;
    std::set<std::string> seen;
    for (const auto& entry : identifiers) {
        if (!entry.asString() || entry.asString()->empty()) return std::nullopt;
        // This form carries names only, so each becomes a section that is on and not a source:
        // ["a", "a", "b"] gives a and b, both on.
        if (!appendStartPageDescriptor(out, seen, {*entry.asString(), true, false})) return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<outside::Data> KRTStartPageSectionSerialization::encodeSectionsAsSyncableData(
    const std::vector<KRTStartPageSectionDescriptor>& descriptors, const std::optional<outside::Data>& /*existingSyncableData*/,
    std::optional<outside::Error>* error) {
    Value::Array sections;
    for (const auto& descriptor : descriptors) {
        if (descriptor.identifier.empty()) {
            setStartPageSerializationError(error, startPageSerializationError(KRTStartPageSectionSerializationErrorCode::Unencodable,
                                                                              "A start page section has no identifier"));
            return std::nullopt;
        }
        sections.push_back(Value::Dictionary{{"identifier", descriptor.identifier},
                                             {"enabled", descriptor.isEnabled},
                                             {"dataSource", descriptor.isSuggestionsDataSource}});
    }
    auto bytes = outside::cbor::encode(Value(Value::Dictionary{{"format", 1}, {"sections", std::move(sections)}}));
    if (!bytes) {
        setStartPageSerializationError(error, bytes.error());
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::optional<std::vector<KRTStartPageSectionDescriptor>> KRTStartPageSectionSerialization::decodeSectionsFromData(
    const std::optional<outside::Data>& data, std::int64_t expectedFormat, bool allowingFallbackFormats, std::optional<outside::Error>* error) {
    if (!data) return std::nullopt;
    outside::DecodeLimits limits;
    // Limits on what the decoder accepts: 1u << 20 is 1,048,576 bytes, and format 1 itself nests
    // only a map, an array and a map around plain values.
    limits.maxDepth = 4;
    limits.maxInputBytes = 1u << 20;
    auto value = outside::cbor::decode(*data, limits);
    if (!value) {
        auto malformed = startPageSerializationError(KRTStartPageSectionSerializationErrorCode::Malformed, "The start page layout is damaged");
        malformed.setUnderlyingError(value.error());
        setStartPageSerializationError(error, std::move(malformed));
        return std::nullopt;
    }
    std::int64_t format = -1;
    std::optional<std::vector<KRTStartPageSectionDescriptor>> sections;
    if (const auto* array = value->asArray()) {
        format = 0;
        sections = decodeStartPageFormat0(*array);
    } else if (const auto* formatValue = value->find("format"); formatValue && formatValue->asInt64() == 1) {
        format = 1;
        const auto* list = value->find("sections");
        if (list && list->asArray()) sections = decodeStartPageFormat1(*list->asArray());
    }
    // Reached with no sections by a refused entry, a missing list or a format number other than 1.
    // This runs before the format check, so damaged bytes report Malformed whatever format was
    // expected.
    if (!sections) {
        setStartPageSerializationError(error, startPageSerializationError(KRTStartPageSectionSerializationErrorCode::Malformed,
                                                                          "The start page layout is damaged"));
        return std::nullopt;
    }
    // With 1 expected, format 0 passes only when fallbacks are allowed (0 < 1). With 0 expected,
    // format 1 is refused either way, because a fallback has to be older.
    if (format != expectedFormat && !(allowingFallbackFormats && format < expectedFormat)) {
        setStartPageSerializationError(error, startPageSerializationError(KRTStartPageSectionSerializationErrorCode::UnexpectedFormat,
                                                                          "The start page layout is in format " + std::to_string(format)));
        return std::nullopt;
    }
    return sections;
}
