#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"

#include <functional>

#include "Outside/Base/Coding.h"
#include "Outside/Base/JSONWriter.h"

using outside::Status;
using outside::Value;
namespace json = outside::json;

namespace {

// The members of `value` (a dictionary) in key order, the one named `special` written by
// `writeSpecial` after its key.
Status writeObject(const Value& value, std::string_view special, json::Writer& out, const std::function<Status()>& writeSpecial) {
    out.beginObject();
    for (const auto& [key, member] : *value.asDictionary()) {
        if (key != special) {
            if (auto written = json::writeMember(key, member, out); !written) return written;
            continue;
        }
        if (!out.key(key)) return json::writeMember(key, member, out);
        if (auto written = writeSpecial(); !written) return written;
    }
    out.endObject();
    return {};
}

// A span as its value gives it, but with the outcome's members in the order of its record.
Status writeSpan(const KRTAgentSpan& span, json::Writer& out) {
    return writeObject(span.toValue(), "outcome", out, [&]() -> Status {
        out.beginObject();
        for (const auto& [name, field] : span.outcome())
            if (auto written = json::writeMember(name, field, out); !written) return written;
        out.endObject();
        return {};
    });
}

// The metrics as toValue() gives them, each span written by writeSpan().
Status writeMetrics(const KRTAgentControllerMetrics& metrics, json::Writer& out) {
    return writeObject(metrics.toValue(), "spans", out, [&]() -> Status {
        out.beginArray();
        for (const auto& span : metrics.spans)
            if (auto written = writeSpan(span, out); !written) return written;
        out.endArray();
        return {};
    });
}

}  // namespace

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
    if (!transcriptEventEntries.empty()) d["transcriptEvents"] = Value(transcriptEventEntries);
    if (!modelTags.empty()) {
        Value::Array tags;
        for (const auto& tag : modelTags) tags.push_back(Value(tag));
        d["modelTags"] = Value(std::move(tags));
    }
    return Value(std::move(d));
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
        if (!out.key(name)) return json::writeMember(name, Value(), out).error();
        if (auto written = writeMetrics(one, out); !written) return written.error();
    }
    out.endObject();
    return text;
}

std::string KRTAgentControllerMetrics::encodedJSON() const {
    auto text = encoder.encode(*this);
    return text ? *text : std::string("{}");
}
