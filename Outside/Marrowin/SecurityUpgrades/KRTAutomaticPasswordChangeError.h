// The errors of automatic password changes: the domain, the codes the change controller and
// its agent report, and the error value itself (a code with a details dictionary).
//
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeInfo.h"

inline constexpr std::string_view KRTAutomaticPasswordChangeErrorDomain = "KRTAutomaticPasswordChangeErrorDomain";

// The codes by number. A code outside this list is still a valid code; its description says so.
namespace KRTAutomaticPasswordChangeErrorCodes {
inline constexpr std::int64_t missingAgent = 1;
// The same number: a change that was cancelled.
inline constexpr std::int64_t cancelled = 1;
// The session ended because its changes kept running out of time.
inline constexpr std::int64_t keepsTimingOut = 5;
inline constexpr std::int64_t unableToFindSignInForm = 101;
inline constexpr std::int64_t unableToFindChangePasswordForm = 102;
inline constexpr std::int64_t unableToSignInWithOneTimeCode = 103;
inline constexpr std::int64_t invalidCredentials = 104;
inline constexpr std::int64_t websiteError = 105;
inline constexpr std::int64_t autoFillError = 106;
inline constexpr std::int64_t noNewPassword = 107;
inline constexpr std::int64_t accountLocked = 108;
inline constexpr std::int64_t botDetectionOrCaptcha = 109;
inline constexpr std::int64_t loginCredentialsNeverFilled = 110;
// The change ran out of its time budget.
inline constexpr std::int64_t timedOut = 111;
// The system went to sleep while changes ran.
inline constexpr std::int64_t systemWillSleep = 6;
// The browser went away while a change ran.
inline constexpr std::int64_t browserDisconnected = 201;
inline constexpr std::int64_t missingSavedAccount = 202;
inline constexpr std::int64_t missingEncryptionKey = 203;
inline constexpr std::int64_t missingSecurityUpgradeTask = 204;
// The launch agent offers no road to the browser.
inline constexpr std::int64_t launchAgentUnavailable = 209;
// No connection to the browser takes change requests.
inline constexpr std::int64_t browserUnavailable = 210;
}  // namespace KRTAutomaticPasswordChangeErrorCodes

// "KRTAutomaticPasswordChangeErrorCode(<n>)", the text form of a code in logs.
std::string debugDescription(KRTAutomaticPasswordChangeErrorCode code);

struct KRTAutomaticPasswordChangeError {
    KRTAutomaticPasswordChangeErrorCode code;
    outside::Value::Dictionary userInfo;

    KRTAutomaticPasswordChangeError() = default;
    explicit KRTAutomaticPasswordChangeError(std::int64_t code, outside::Value::Dictionary userInfo = {})
        : code{code}, userInfo(std::move(userInfo)) {}

    // The error in the tree's error form, in KRTAutomaticPasswordChangeErrorDomain.
    outside::Error error() const;
    // The change error an error of that domain stands for; nothing for other domains.
    static std::optional<KRTAutomaticPasswordChangeError> from(const outside::Error& error);

    friend bool operator==(const KRTAutomaticPasswordChangeError&, const KRTAutomaticPasswordChangeError&) = default;
};
