#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"

#include "Outside/Base/Coding.h"

using outside::Value;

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
    return outside::json::encode(metrics.toValue(), true, true);
}

outside::Result<std::string> KRTAgentControllerMetrics::Encoder::encode(const std::map<std::string, KRTAgentControllerMetrics>& metrics) const {
    Value::Dictionary all;
    for (const auto& [name, one] : metrics) all[name] = one.toValue();
    return outside::json::encode(Value(std::move(all)), true, true);
}

std::string KRTAgentControllerMetrics::encodedJSON() const {
    auto text = encoder.encode(*this);
    return text ? *text : std::string("{}");
}
