#include "Outside/Velloway/Agents/KRTAgentControllerMetrics.h"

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
    return Value(std::move(d));
}
