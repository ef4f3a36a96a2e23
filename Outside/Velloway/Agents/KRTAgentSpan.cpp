/*
 * Times a stretch of an agent's work and turns it into a finished span. Pending takes the start
 * time, complete() adds the duration and the encoded outcome, and toValue() gives the result for
 * reports. Completing logs the span but does not add it to any metrics; that is left to the
 * caller.
 */
#include "Outside/Velloway/Agents/KRTAgentSpan.h"

#include <cstdio>

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

using outside::Value;
namespace dispatch = outside::dispatch;

KRTAgentSpan::Pending::Pending(Kind kind, std::optional<std::int64_t> turnIndex, std::optional<std::string> toolCallID,
                               std::optional<std::int64_t> attempt)
    : kind_(std::move(kind)), turnIndex_(turnIndex), toolCallID_(std::move(toolCallID)), attempt_(attempt), start_(dispatch::now()) {}

dispatch::Duration KRTAgentSpan::Pending::elapsed() const { return dispatch::now() - start_; }

// Does not stop the clock or change the pending span, so a second call gives another span with its
// own, later duration. The outcome is stored in encoded form and need not outlive the call.
KRTAgentSpan KRTAgentSpan::Pending::complete(const KRTAgentSpanOutcome& outcome) const {
    KRTAgentSpan span(*this, elapsed(), outcome.encoded(), outcome.spanLogDescription());
    Velloway::intelligenceLog().debug("Span {} took {}: {}", {outside::log::Pub(kind_.rawValue()),
                                                                outside::log::Pub(description(span.duration())),
                                                                outside::log::Pub(span.outcomeDescription())});
    return span;
}

KRTAgentSpan::KRTAgentSpan(const Pending& pending, dispatch::Duration duration, KRTAgentSpanOutcome::Record outcome, std::string outcomeDescription)
    : kind_(pending.kind_),
      turnIndex_(pending.turnIndex_),
      toolCallID_(pending.toolCallID_),
      attempt_(pending.attempt_),
      duration_(duration),
      outcome_(std::move(outcome)),
      outcomeDescription_(std::move(outcomeDescription)) {}

std::string KRTAgentSpan::description(dispatch::Duration duration) {
    // Cuts to whole milliseconds before the form is chosen: 999.9 ms gives "999ms", never
    // "1000ms", and 1250 ms gives "1.250s".
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    if (ms < 1000) return std::to_string(ms) + "ms";
    char text[32];
    std::snprintf(text, sizeof text, "%.3fs", static_cast<double>(ms) / 1000.0);
    return text;
}

Value KRTAgentSpan::toValue() const {
    Value::Dictionary d{
        {"kind", Value(kind_.rawValue())},
        {"durationMs", Value(static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(duration_).count()))},
        {"outcome", Value(Value::Dictionary(outcome_.begin(), outcome_.end()))},
    };
    // Left out when unset, so a turn index of 0 stays distinct from none.
    if (turnIndex_) d["turnIndex"] = Value(*turnIndex_);
    if (toolCallID_) d["toolCallID"] = Value(*toolCallID_);
    if (attempt_) d["attempt"] = Value(*attempt_);
    return Value(std::move(d));
}
