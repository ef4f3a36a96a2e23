/*
 * Turns agent failures into a small value type and carries them across the general outside::Error
 * form. A model error enters through fromLanguageModelError(), toError() writes the value out as
 * domain, code and userInfo, and fromError() rebuilds it from those. The numeric value of Kind
 * serves as the error code, so renumbering the kinds changes what existing codes mean. Both
 * conversions into the type give nullopt when the error has no matching kind, which leaves the
 * caller holding the original error.
 */
#include "Outside/Velloway/Agents/KRTAgentControllerError.h"

#include "Outside/LanguageModel/LanguageModelError.h"

using outside::lm::LanguageModelErrorCode;

KRTAgentControllerError KRTAgentControllerError::rateLimited(std::optional<outside::Date> retryAfter) {
    KRTAgentControllerError error(Kind::rateLimited);
    error.retryAfter_ = retryAfter;
    return error;
}

KRTAgentControllerError KRTAgentControllerError::reasoningLimitExceeded(std::int64_t count) {
    KRTAgentControllerError error(Kind::reasoningLimitExceeded);
    error.count_ = count;
    return error;
}

// The switch has no default, so a compiler with switch warnings on can point out a kind that lacks
// a text. The empty string after it is reached only by a value outside the listed kinds.
std::string KRTAgentControllerError::errorDescription() const {
    switch (kind_) {
    case Kind::networkError:
        return "The model service could not be reached.";
    case Kind::rateLimited:
        return retryAfter_ ? "The model service asks to wait until " + retryAfter_->iso8601() + "."
                           : "The model service asks to wait before the next request.";
    case Kind::safetyRejected:
        return "The request was rejected by a safety check.";
    case Kind::authorizationFailed:
        return "The model service refused the credentials.";
    case Kind::contextLengthExceeded:
        return "The conversation no longer fits the model's context.";
    case Kind::reasoningLimitExceeded:
        return "The agent stopped after " + std::to_string(count_) + " tool calls.";
    case Kind::timedOut:
        return "The agent did not finish in time.";
    }
    return {};
}

bool KRTAgentControllerError::operator==(const KRTAgentControllerError& other) const {
    // Dates are compared by their seconds value. Two absent dates are equal, and an absent date
    // differs from any present one.
    auto seconds = [](const std::optional<outside::Date>& d) { return d ? std::optional(d->secondsSinceReferenceDate) : std::nullopt; };
    return kind_ == other.kind_ && seconds(retryAfter_) == seconds(other.retryAfter_) && count_ == other.count_;
}

// For example, reasoningLimitExceeded(25) becomes an error with "count" 25 and the text "The agent
// stopped after 25 tool calls.", and fromError() reads back an equal value. The underlying error
// is only attached here; fromError() does not recover it.
outside::Error KRTAgentControllerError::toError(const outside::Error* underlying) const {
    auto error = outside::Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(kind_), errorDescription());
    if (retryAfter_) error.set("retryAfterDate", outside::Value(*retryAfter_));
    // Written by kind and not by value, so a count of 0 is still stored.
    if (kind_ == Kind::reasoningLimitExceeded) error.set("count", outside::Value(count_));
    if (underlying) error.setUnderlyingError(*underlying);
    return error;
}

std::optional<KRTAgentControllerError> KRTAgentControllerError::fromError(const outside::Error& error) {
    // The range check comes before the cast below and takes timedOut as the highest code. A kind
    // added after it would be turned away here until this bound moves.
    if (error.domain != kErrorDomain || error.code < 0 || error.code > static_cast<std::int64_t>(Kind::timedOut)) return std::nullopt;
    KRTAgentControllerError result(static_cast<Kind>(error.code));
    if (auto it = error.userInfo.find("retryAfterDate"); it != error.userInfo.end()) result.retryAfter_ = it->second.asDate();
    if (auto it = error.userInfo.find("count"); it != error.userInfo.end()) result.count_ = it->second.asInt64().value_or(0);
    return result;
}

std::optional<KRTAgentControllerError> KRTAgentControllerError::fromLanguageModelError(const outside::Error& error) {
    auto code = outside::lm::languageModelErrorCode(error);
    if (!code) return std::nullopt;
    switch (*code) {
    // A server that answered with a failure was reached: its error stays what it is.
    case LanguageModelErrorCode::NetworkError:
        return networkError();
    case LanguageModelErrorCode::RateLimited:
        return rateLimited(outside::lm::retryAfterDate(error));
    case LanguageModelErrorCode::SafetyRejected:
    // Both rejections become one kind, so the result no longer tells which of them occurred.
    case LanguageModelErrorCode::DenyListRejected:
        return safetyRejected();
    case LanguageModelErrorCode::AuthorizationFailed:
        return authorizationFailed();
    case LanguageModelErrorCode::ContextLengthExceeded:
        return contextLengthExceeded();
    case LanguageModelErrorCode::ToolCallLimitExceeded: {
        auto it = error.userInfo.find(outside::lm::kToolCallCountKey);
        // A count that is missing or not an integer becomes 0, and the kind is still reported.
        return reasoningLimitExceeded(it != error.userInfo.end() ? it->second.asInt64().value_or(0) : 0);
    }
    case LanguageModelErrorCode::TimedOut:
        return timedOut();
    default:
        return std::nullopt;
    }
}
