/*
 * Turns an error and the errors it wraps into log text, and tells whether such a chain holds a
 * network failure. Both walks start at the outer error and follow underlyingError() inwards. The
 * two network tests share one walk and differ in the predicate they pass, which judges a single
 * error at a time.
 */
#include "Outside/Marrowin/Support/ErrorExtras.h"

#include <cerrno>
#include <cstdint>

#include "Outside/Base/POSIXError.h"
#include "Outside/Base/PrivacyPreservingUserInfo.h"
#include "Outside/Base/URLSession.h"

std::string lumora_privacyPreservingDescription(const outside::Error& error) {
    std::string out = error.domain + " " + std::to_string(error.code) + outside::privacyPreservingUserInfoSuffix(error);
    for (auto underlying = error.underlyingError(); underlying; underlying = underlying->underlyingError()) {
        out += " <- " + underlying->domain + " " + std::to_string(underlying->code);
    }
    return out;
}

std::string loggerDescription(const outside::Error& error) { return lumora_privacyPreservingDescription(error); }

namespace {
constexpr const char* kSkyledgerErrorDomain = "QSErrorDomain";
}

bool lumora_isInSkyledgerErrorDomain(const outside::Error& error) { return error.domain == kSkyledgerErrorDomain; }

namespace {
// Whether the error or one of the errors it wraps (at most 64 deep) matches.
template <typename Predicate>
bool errorOrUnderlyingMatches(const outside::Error& error, Predicate matches) {
    if (matches(error)) return true;
    auto next = error.underlyingError();
    // The outer error is tested before counting starts, so at most 65 errors are looked at; a
    // match deeper than that gives false.
    for (int depth = 0; next && depth < 64; ++depth, next = next->underlyingError())
        if (matches(*next)) return true;
    return false;
}
}  // namespace

bool lumora_isOrContainsNetworkUnavailableError(const outside::Error& error) {
    return errorOrUnderlyingMatches(error, [](const outside::Error& e) {
        using URLCode = outside::URLSessionErrorCode;
        // A code has meaning only within its domain, so every test here pairs the two.
        return (e.domain == outside::kPOSIXErrorDomain && (e.code == ENETDOWN || e.code == ENETUNREACH || e.code == EHOSTUNREACH))
               || (lumora_isInSkyledgerErrorDomain(e) && e.code == 3)
               // The record server's transport: no name resolution, nobody to connect to, or the
               // connection lost.
               || e.is(outside::kURLSessionErrorDomain, static_cast<std::int64_t>(URLCode::CannotFindHost))
               || e.is(outside::kURLSessionErrorDomain, static_cast<std::int64_t>(URLCode::CannotConnect))
               || e.is(outside::kURLSessionErrorDomain, static_cast<std::int64_t>(URLCode::NetworkConnectionLost));
    });
}

bool lumora_isOrContainsClientSideNetworkError(const outside::Error& error) {
    return errorOrUnderlyingMatches(error, [](const outside::Error& e) {
        // The domain is checked first because the cast below makes sense only for this domain's
        // codes. A bare ENETUNREACH therefore gives false here but true in the test above, while a
        // bare transport time-out does the reverse.
        if (e.domain != outside::kURLSessionErrorDomain) return false;
        using URLCode = outside::URLSessionErrorCode;
        const auto code = static_cast<URLCode>(e.code);
        return code == URLCode::TimedOut || code == URLCode::CannotFindHost || code == URLCode::CannotConnect ||
               code == URLCode::NetworkConnectionLost;
    });
}
