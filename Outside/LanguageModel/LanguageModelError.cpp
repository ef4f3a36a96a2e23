/*
 * Builds and reads the errors of the language-model domain, and translates between codes and their
 * names. The functions that look up a code or a name search one constant table, so a code counts
 * as known only when it has a row there. Errors are built through makeError(), which fixes the
 * domain, and the readers check that domain before they trust a code number.
 */
#include "Outside/LanguageModel/LanguageModelError.h"

#include <array>
#include <utility>

namespace outside::lm {

namespace {

// A new code needs a row here and a larger array size. Without the row languageModelErrorCode()
// and codeName() find nothing for it; a size larger than the rows adds entries with code 0 and an
// empty name.
constexpr std::array<std::pair<LanguageModelErrorCode, std::string_view>, 20> kNames = {{
    {LanguageModelErrorCode::Unavailable, "unavailable"},
    {LanguageModelErrorCode::NetworkError, "networkError"},
    {LanguageModelErrorCode::RateLimited, "rateLimited"},
    {LanguageModelErrorCode::SafetyRejected, "safetyRejected"},
    {LanguageModelErrorCode::DenyListRejected, "denyListRejected"},
    {LanguageModelErrorCode::AuthorizationFailed, "authorizationFailed"},
    {LanguageModelErrorCode::ContextLengthExceeded, "contextLengthExceeded"},
    {LanguageModelErrorCode::MaximumTokensReached, "maximumTokensReached"},
    {LanguageModelErrorCode::TimedOut, "timedOut"},
    {LanguageModelErrorCode::MalformedResponse, "malformedResponse"},
    {LanguageModelErrorCode::ServerError, "serverError"},
    {LanguageModelErrorCode::InvalidGeneratedContent, "invalidGeneratedContent"},
    {LanguageModelErrorCode::ToolCallLimitExceeded, "toolCallLimitExceeded"},
    {LanguageModelErrorCode::TranscriptMismatch, "transcriptMismatch"},
    {LanguageModelErrorCode::TranscriptExhausted, "transcriptExhausted"},
    {LanguageModelErrorCode::InvalidTranscript, "invalidTranscript"},
    {LanguageModelErrorCode::AssetUnavailable, "assetUnavailable"},
    {LanguageModelErrorCode::Cancelled, "cancelled"},
    {LanguageModelErrorCode::ConcurrentRequest, "concurrentRequest"},
    {LanguageModelErrorCode::ToolCallFailed, "toolCallFailed"},
}};

}  // namespace

Error makeError(LanguageModelErrorCode code, std::string description) {
    return Error::withDescription(std::string(kLanguageModelErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

Error makeRateLimitedError(std::optional<Date> retryAfter, std::string description) {
    Error error = makeError(LanguageModelErrorCode::RateLimited, std::move(description));
    // The key is left out when no date is known, so its absence means the server named none.
    if (retryAfter) error.set(kRetryAfterDateKey, Value(*retryAfter));
    return error;
}

std::optional<LanguageModelErrorCode> languageModelErrorCode(const Error& error) {
    // Code numbers mean something only within their domain: a code 3 from another domain is not
    // RateLimited.
    if (error.domain != kLanguageModelErrorDomain) return std::nullopt;
    for (const auto& entry : kNames) {
        if (static_cast<std::int64_t>(entry.first) == error.code) return entry.first;
    }
    return std::nullopt;
}

bool isLanguageModelError(const Error& error, LanguageModelErrorCode code) {
    return error.is(kLanguageModelErrorDomain, static_cast<std::int64_t>(code));
}

std::optional<Date> retryAfterDate(const Error& error) {
    if (!isLanguageModelError(error, LanguageModelErrorCode::RateLimited)) return std::nullopt;
    auto it = error.userInfo.find(kRetryAfterDateKey);
    if (it == error.userInfo.end()) return std::nullopt;
    return it->second.asDate();
}

std::string_view codeName(LanguageModelErrorCode code) {
    for (const auto& entry : kNames) {
        if (entry.first == code) return entry.second;
    }
    // An empty view stands for a value without a row. The other views point at string literals and
    // stay valid for the whole run.
    return {};
}

std::optional<LanguageModelErrorCode> codeNamed(std::string_view name) {
    for (const auto& entry : kNames) {
        // The match is exact and case-sensitive: "rateLimited" is found, "RateLimited" is not.
        if (entry.second == name) return entry.first;
    }
    return std::nullopt;
}

}  // namespace outside::lm
