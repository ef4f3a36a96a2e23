// The outcome records of the page interaction agent's spans, as the metrics keep them.
#pragma once

#include <string>

#include "Outside/Velloway/Agents/KRTAgentSpan.h"

// One judgment of a reported failure reason by the supervisor (span "failureReasonJudgment").
struct FailureReasonJudgment : KRTAgentSpanOutcome {
    enum class Verdict { accepted, rejected, inconclusive, canceled, failed };
    FailureReasonJudgment(Verdict verdict, std::string failureReason) : verdict(verdict), failureReason(std::move(failureReason)) {}
    Verdict verdict;
    std::string failureReason;

    static std::string_view rawValue(Verdict verdict);
    // {"verdict": ..., "failureReason": ...}
    outside::Value encoded() const override;
    // "rejected [invalidCredentials]"
    std::string spanLogDescription() const override;

    static const KRTAgentSpan::Kind& kind();
};
