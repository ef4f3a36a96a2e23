// The errors of the language-model runtime: one domain, one code per way a request, a model's
// answer or a tool call can fail. Backends, the session and the sanitizers report these; a
// caller branches on the code and reads the few details some codes carry.
//
// Plain functions over outside::Error; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Date.h"

namespace outside::lm {

inline constexpr std::string_view kLanguageModelErrorDomain = "com.zantic.outside.LanguageModelError";

enum class LanguageModelErrorCode : std::int64_t {
    Unavailable = 1,             // no model is configured, or its configuration is unusable
    NetworkError = 2,            // the request did not reach the server or its answer broke off
    RateLimited = 3,             // the server asks to wait; kRetryAfterDateKey may hold until when
    SafetyRejected = 4,          // the server or a sanitizer refused the text as unsafe
    DenyListRejected = 5,        // a sanitizer found a term of its deny list
    AuthorizationFailed = 6,     // the server refused the credentials (or there were none)
    ContextLengthExceeded = 7,   // the conversation no longer fits the model's context
    MaximumTokensReached = 8,    // the answer was cut off at the token limit
    TimedOut = 9,                // the server did not answer within the request's time-out
    MalformedResponse = 10,      // the server's answer is not what the protocol says
    ServerError = 11,            // the server failed (5xx) or refused the request (other 4xx)
    InvalidGeneratedContent = 12,  // generated values do not fit the schema or type asked for
    ToolCallLimitExceeded = 13,  // the session ran out of tool calls (kToolCallCountKey)
    TranscriptMismatch = 14,     // a scripted turn expected other input than the program sent
    TranscriptExhausted = 15,    // a scripted transcript has no turn left
    InvalidTranscript = 16,      // a transcript file that cannot be read
    AssetUnavailable = 17,       // a sanitizer's deny list could not be loaded
    Cancelled = 18,              // the caller cancelled the response
    ConcurrentRequest = 19,      // a session asked to respond while it still responds
    ToolCallFailed = 20,         // a tool failed and the session was told to stop on that
};

// Details of some errors.
// RateLimited: the date from which the server accepts requests again (a Date), when it said.
inline constexpr std::string_view kRetryAfterDateKey = "retryAfterDate";
// ServerError, AuthorizationFailed, RateLimited...: the HTTP status (an integer).
inline constexpr std::string_view kHTTPStatusKey = "httpStatus";
// ToolCallLimitExceeded: how many tool calls the session made (an integer).
inline constexpr std::string_view kToolCallCountKey = "toolCallCount";
// TranscriptMismatch, TranscriptExhausted: the 1-based number of the scripted turn.
inline constexpr std::string_view kTurnNumberKey = "turnNumber";
// ToolCallFailed: the name of the tool (a string); the tool's error is the underlying error.
inline constexpr std::string_view kToolNameKey = "toolName";

// An error of this domain whose localized description is `description`.
Error makeError(LanguageModelErrorCode code, std::string description);
// A RateLimited error, with the retry date when there is one.
Error makeRateLimitedError(std::optional<Date> retryAfter, std::string description);

// The code when `error` is of this domain.
std::optional<LanguageModelErrorCode> languageModelErrorCode(const Error& error);
bool isLanguageModelError(const Error& error, LanguageModelErrorCode code);
// The retry date of a RateLimited error; nothing for any other error or when none was given.
std::optional<Date> retryAfterDate(const Error& error);

// The name of a code ("rateLimited"), as transcripts and logs write it; nothing for an
// unknown name.
std::string_view codeName(LanguageModelErrorCode code);
std::optional<LanguageModelErrorCode> codeNamed(std::string_view name);

}  // namespace outside::lm
