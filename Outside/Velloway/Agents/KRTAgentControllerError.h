// Why an agent run failed, in the terms agents branch on: the model service could not be
// reached, asked to wait, refused the text as unsafe, refused the credentials, ran out of
// context, the run used up its tool calls, or the run's total time ran out. Every other
// failure of the runtime reaches the agent unchanged.
//
// Carried in the tree's error value (domain kErrorDomain). A plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Date.h"

class KRTAgentControllerError {
public:
    enum class Kind {
        networkError,
        rateLimited,
        safetyRejected,
        authorizationFailed,
        contextLengthExceeded,
        reasoningLimitExceeded,
        timedOut,
    };
    static constexpr std::string_view kErrorDomain = "KRTAgentControllerError";

    static KRTAgentControllerError networkError() { return {Kind::networkError}; }
    static KRTAgentControllerError rateLimited(std::optional<outside::Date> retryAfter);
    static KRTAgentControllerError safetyRejected() { return {Kind::safetyRejected}; }
    static KRTAgentControllerError authorizationFailed() { return {Kind::authorizationFailed}; }
    static KRTAgentControllerError contextLengthExceeded() { return {Kind::contextLengthExceeded}; }
    // `count`: the tool calls the run had made when it was stopped.
    static KRTAgentControllerError reasoningLimitExceeded(std::int64_t count);
    static KRTAgentControllerError timedOut() { return {Kind::timedOut}; }

    Kind kind() const { return kind_; }
    std::optional<outside::Date> retryAfter() const { return retryAfter_; }
    std::int64_t count() const { return count_; }
    std::string errorDescription() const;

    bool operator==(const KRTAgentControllerError& other) const;

    // Domain kErrorDomain, the kind's place as code; the retry date under "retryAfterDate" and
    // the count under "count"; `underlying` (the runtime's error) kept underneath when given.
    outside::Error toError(const outside::Error* underlying = nullptr) const;
    static std::optional<KRTAgentControllerError> fromError(const outside::Error& error);

    // The agent error for an error of the language-model runtime, when it is one of the kinds
    // above (a deny-list refusal counts as unsafe; a server failure as unreachable).
    static std::optional<KRTAgentControllerError> fromLanguageModelError(const outside::Error& error);

private:
    KRTAgentControllerError(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::optional<outside::Date> retryAfter_;
    std::int64_t count_ = 0;
};
