/*
 * Turns a run's metrics into a value for reports and into indented JSON text, and writes
 * ready-made JSON documents through the same writer. Encoding metrics starts from toValue(), whose
 * dictionary settles which members appear and in what order. writeObject() then hands spans,
 * outcomes and transcript entries to writers of their own, because a dictionary no longer knows
 * the order of their records. Steps that can fail return a Status, and the first failure goes
 * straight up to encode(), which drops the unfinished text.
 */
#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"

#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Outside/Base/Coding.h"
#include "Outside/Base/JSONWriter.h"

using outside::Status;
using outside::Value;
namespace json = outside::json;

namespace {

// The members of `value` (a dictionary) in key order; a member named in `special` is written
// by its writer after its key.
using SpecialMembers = std::map<std::string_view, std::function<Status()>>;
// The caller must pass a dictionary: the result of asDictionary() is used without a test. A name
// in `special` that the dictionary lacks is not written, so the dictionary alone decides what
// appears.
Status writeObject(const Value& value, json::Writer& out, const SpecialMembers& special) {
    out.beginObject();
    for (const auto& [key, member] : *value.asDictionary()) {
        auto writer = special.find(key);
        if (writer == special.end()) {
            // Leaving here keeps the object open, so after a failure the text is incomplete and
            // has to be thrown away.
            if (auto written = json::writeMember(key, member, out); !written) return written;
            continue;
        }
        // The key goes out apart from its value so that the special writer can follow it. When the
        // key is refused, writeMember() is called for the same member to supply the status to
        // return.
        if (!out.key(key)) return json::writeMember(key, member, out);
        if (auto written = writer->second(); !written) return written;
    }
    out.endObject();
    return {};
}

// The members of a record, in its order.
template <typename Members>
Status writeRecord(const Members& members, json::Writer& out) {
    out.beginObject();
    for (const auto& [name, field] : members)
        if (auto written = json::writeMember(name, field, out); !written) return written;
    out.endObject();
    return {};
}

// A span as its value gives it, but with the outcome's members in the order of its record.
Status writeSpan(const KRTAgentSpan& span, json::Writer& out) {
    // The lambda holds `span` by reference, which works because writeObject() calls it before
    // returning. The key must match the one in KRTAgentSpan::toValue(); under another name the
    // outcome would go out in key order, with no error.
    return writeObject(span.toValue(), out, {{"outcome", [&] { return writeRecord(span.outcome(), out); }}});
}

// A transcript entry: an event record's members in the record's order, a plain value as it is.
Status writeTranscriptEventEntry(const KRTAgentTranscriptEventEntry& entry, json::Writer& out) {
    // A record without fields has no member order either, and goes out here as its empty
    // dictionary.
    if (entry.memberOrder.empty()) return json::write(entry.value, out);
    const auto& members = *entry.value.asDictionary();
    // The pairs are views and references into `entry`, so `ordered` must not outlive it. at()
    // throws for a name the dictionary lacks; the record constructor fills both from the same
    // names.
    std::vector<std::pair<std::string_view, const Value&>> ordered;
    for (const auto& name : entry.memberOrder) ordered.emplace_back(name, members.at(name));
    return writeRecord(ordered, out);
}

// Each element of `list` by `writeElement`, as an array.
template <typename List, typename WriteElement>
Status writeArray(const List& list, json::Writer& out, const WriteElement& writeElement) {
    out.beginArray();
    for (const auto& element : list)
        if (auto written = writeElement(element, out); !written) return written;
    out.endArray();
    return {};
}

// The metrics as toValue() gives them, each span written by writeSpan() and each transcript
// entry by writeTranscriptEventEntry().
Status writeMetrics(const KRTAgentControllerMetrics& metrics, json::Writer& out) {
    // toValue() leaves out empty lists, so these writers run only when there is something to
    // write. Both keys must stay equal to the ones toValue() uses, or the entries fall back to key
    // order.
    return writeObject(metrics.toValue(), out,
                       {{"spans", [&] { return writeArray(metrics.spans, out, writeSpan); }},
                        {"transcriptEvents", [&] { return writeArray(metrics.transcriptEventEntries, out, writeTranscriptEventEntry); }}});
}

// key() and string() only tell writeDocument() that they refused the text, so the error it returns
// is made here.
Status notUTF8() {
    return outside::Error::withDescription(std::string(outside::kCodingErrorDomain), static_cast<std::int64_t>(outside::CodingErrorCode::Unsupported),
                                           "JSON: text is not valid UTF-8");
}

// A document as it stands: members in their order, numbers as the writer writes them.
Status writeDocument(const nlohmann::ordered_json& value, json::Writer& out) {
    using Type = nlohmann::ordered_json::value_t;
    switch (value.type()) {
    case Type::object:
        out.beginObject();
        for (const auto& [key, member] : value.items()) {
            if (!out.key(key)) return notUTF8();
            if (auto written = writeDocument(member, out); !written) return written;
        }
        out.endObject();
        return {};
    case Type::array:
        out.beginArray();
        for (const auto& element : value)
            if (auto written = writeDocument(element, out); !written) return written;
        out.endArray();
        return {};
    case Type::string:
        if (!out.string(value.get_ref<const std::string&>())) return notUTF8();
        return {};
    case Type::boolean: out.boolean(value.get<bool>()); return {};
    case Type::number_integer: out.integer(value.get<std::int64_t>()); return {};
    // Kept apart from the signed case so that large values survive: 9223372036854775808 does not
    // fit an int64_t.
    case Type::number_unsigned: out.unsignedInteger(value.get<std::uint64_t>()); return {};
    case Type::number_float: out.real(value.get<double>()); return {};
    default: out.null(); return {};  // null, and the binary and discarded kinds JSON text has no form for
    }
}

}  // namespace

// The counts, times and `finished` are present even at zero or false. The start date, the failure
// and the lists are added only when they hold something, so a reader must expect those keys to be
// absent rather than null or empty.
Value KRTAgentControllerMetrics::toValue() const {
    Value::Dictionary counts;
    for (const auto& [name, count] : toolCallCounts) counts[name] = Value(count);
    Value::Dictionary d{
        {"agentName", Value(agentName)},
        {"modelName", Value(modelName)},
        {"modelTurns", Value(modelTurns)},
        {"toolCalls", Value(toolCalls)},
        {"failedToolCalls", Value(failedToolCalls)},
        {"toolCallCounts", Value(std::move(counts))},
        {"promptTokens", Value(promptTokens)},
        {"completionTokens", Value(completionTokens)},
        {"inferenceRetries", Value(inferenceRetries)},
        {"modelSeconds", Value(modelSeconds)},
        {"toolSeconds", Value(toolSeconds)},
        {"totalSeconds", Value(totalSeconds)},
        {"finished", Value(finished)},
    };
    if (startDate) d["startDate"] = Value(*startDate);
    if (failure) d["failure"] = Value(*failure);
    if (!spans.empty()) {
        Value::Array list;
        for (const auto& span : spans) list.push_back(span.toValue());
        d["spans"] = Value(std::move(list));
    }
    if (!transcriptEventEntries.empty()) {
        Value::Array entries;
        for (const auto& entry : transcriptEventEntries) entries.push_back(entry.value);
        d["transcriptEvents"] = Value(std::move(entries));
    }
    if (!recordedModelTags.empty()) {
        Value::Array tags;
        for (const auto& tag : recordedModelTags) tags.push_back(Value(tag));
        d["modelTags"] = Value(std::move(tags));
    }
    return Value(std::move(d));
}

// Splits a record into a dictionary and the list of names that restores its order. For a=1, b=2,
// a=3 memberOrder becomes a, b and `value` holds a=3, b=2.
KRTAgentTranscriptEventEntry::KRTAgentTranscriptEventEntry(const Record& record) {
    Value::Dictionary members;
    for (const auto& [name, field] : record) {
        // A name given twice keeps its first place and its last value, as a dictionary would.
        if (!members.count(name)) memberOrder.push_back(name);
        // Has to follow the check above: operator[] adds the name, so a check made afterwards
        // would find it present and memberOrder would stay empty.
        members[name] = field;
    }
    value = Value(std::move(members));
}

const KRTAgentControllerMetrics::Encoder KRTAgentControllerMetrics::encoder{};

outside::Result<std::string> KRTAgentControllerMetrics::Encoder::encode(const KRTAgentControllerMetrics& metrics) const {
    std::string text;
    json::Writer out(text, 2);
    if (auto written = writeMetrics(metrics, out); !written) return written.error();
    return text;
}

outside::Result<std::string> KRTAgentControllerMetrics::Encoder::encode(const std::map<std::string, KRTAgentControllerMetrics>& metrics) const {
    std::string text;
    json::Writer out(text, 2);
    out.beginObject();
    for (const auto& [name, one] : metrics) {
        // This call is made for its error alone, so an empty value stands in for the metrics.
        if (!out.key(name)) return json::writeMember(name, Value(), out).error();
        if (auto written = writeMetrics(one, out); !written) return written.error();
    }
    out.endObject();
    return text;
}

outside::Result<std::string> KRTAgentControllerMetrics::Encoder::encode(const nlohmann::ordered_json& document) const {
    std::string text;
    json::Writer out(text, 2);
    if (auto written = writeDocument(document, out); !written) return written.error();
    return text;
}

// The reason for a failure is lost here; a caller that needs it uses encode(). One string that is
// not valid UTF-8 is enough to turn the whole result into "{}".
std::string KRTAgentControllerMetrics::encodedJSON() const {
    auto text = encoder.encode(*this);
    return text ? *text : std::string("{}");
}
