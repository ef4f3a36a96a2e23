// The outcome records of the page interaction agent's spans, as the metrics keep them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Outside/Velloway/Agents/KRTAgentSpan.h"
#include "Panemoor/ChangePasswordInteractions/KRTAgentToolsChangePasswordInteractions.h"

// One judgment of a reported failure reason by the supervisor (span "failureReasonJudgment").
struct FailureReasonJudgment : KRTAgentSpanOutcome {
    enum class Verdict { accepted, rejected, inconclusive, canceled, failed };
    FailureReasonJudgment(Verdict verdict, std::string failureReason) : verdict(verdict), failureReason(std::move(failureReason)) {}
    Verdict verdict;
    std::string failureReason;

    static std::string_view rawValue(Verdict verdict);
    // {"verdict": ..., "failureReason": ...}
    Record encoded() const override;
    // "rejected [invalidCredentials]"
    std::string spanLogDescription() const override;

    static const KRTAgentSpan::Kind& kind();
};

// One settle wait after a click that followed an AutoFill (span "settleWait").
struct SettleWaitOutcome : KRTAgentSpanOutcome {
    enum class Resolution { navigationStarted, urlChanged, budgetExhausted };
    SettleWaitOutcome(Resolution resolution, std::int64_t budgetMs, KRTAgentTools::ChangePasswordInteractionsPhase phase,
                      std::vector<KRTAgentTools::ChangePasswordInteractionType> interactions)
        : resolution(resolution), budgetMs(budgetMs), phase(phase), interactions(std::move(interactions)) {}
    Resolution resolution;
    // The budget, not the time the wait took.
    std::int64_t budgetMs;
    KRTAgentTools::ChangePasswordInteractionsPhase phase;
    std::vector<KRTAgentTools::ChangePasswordInteractionType> interactions;

    static std::string_view rawValue(Resolution resolution);
    Record encoded() const override;
    // "budgetExhausted of 5000ms [signingIn: autofill+click]"
    std::string spanLogDescription() const override;
    static const KRTAgentSpan::Kind& kind();
};

// One relevancy check that asked the supervisor (span "supervisor").
struct SupervisorOutcome : KRTAgentSpanOutcome {
    enum class Verdict { approved, misaligned, inconclusive, canceled, failed };
    SupervisorOutcome(Verdict verdict, KRTAgentTools::ChangePasswordInteractionsPhase phase,
                      std::vector<KRTAgentTools::ChangePasswordInteractionType> interactions)
        : verdict(verdict), phase(phase), interactions(std::move(interactions)) {}
    Verdict verdict;
    KRTAgentTools::ChangePasswordInteractionsPhase phase;
    std::vector<KRTAgentTools::ChangePasswordInteractionType> interactions;

    static std::string_view rawValue(Verdict verdict);
    Record encoded() const override;
    // "approved [signingIn: click+autofill]"
    std::string spanLogDescription() const override;
    static const KRTAgentSpan::Kind& kind();
};
