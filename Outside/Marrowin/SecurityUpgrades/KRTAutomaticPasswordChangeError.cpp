/*
 * Gives change error codes their texts and carries change errors into and out of the general
 * outside::Error form. The readable text comes from a table searched by number, with the bare
 * number as fallback, while the debug text is the number alone. error() and from() are inverses:
 * the first stamps the domain on the code and details, the second accepts that domain only, so a
 * change error survives the round trip unaltered.
 */
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"

#include <utility>

// Needs no table row, so it works for any number: code 104 prints as
// "KRTAutomaticPasswordChangeErrorCode(104)".
std::string debugDescription(KRTAutomaticPasswordChangeErrorCode code) {
    return "KRTAutomaticPasswordChangeErrorCode(" + std::to_string(code.rawValue) + ")";
}

std::string description(KRTAutomaticPasswordChangeErrorCode code) {
    namespace C = KRTAutomaticPasswordChangeErrorCodes;
    // The rows are keyed by number, not by constant name. Their order matters only where two
    // constants share a number, because the search returns the first match.
    static constexpr std::pair<std::int64_t, const char*> texts[] = {
        {C::unusableResult, "the change left no usable result"},
        {C::cancelled, "the change was stopped"},
        {C::keepsTimingOut, "the changes keep timing out"},
        {C::systemSleep, "the computer went to sleep"},
        {C::otherError, "the model's context or reasoning limit was exceeded, or another error occurred"},
        {C::autoFillError, "AutoFill failed, or the site refused the sign-in after a new password was filled"},
        {C::botDetectionOrCaptcha, "the site asked to prove a person is signing in (bot detection or a captcha)"},
        {C::unableToFindChangePasswordForm, "the change-password form was not found although the sign-in was filled"},
        {C::invalidCredentials, "the site refused the saved user name or password"},
        {C::unableToSignInWithOneTimeCode, "signing in needed a one-time code, and no one-time-code field was found"},
        {C::websiteError, "the website reported an error"},
        {C::noNewPassword, "the change ended without a new password"},
        {C::accountLocked, "the account is locked"},
        {C::unableToFindSignInForm, "the sign-in form was not found"},
        {C::loginCredentialsNeverFilled, "the change claimed success without ever filling the sign-in"},
        {C::oneTimeCodeNotReceived, "no one-time code arrived"},
        {C::oneTimeCodeNotFilledInEntirety, "a one-time code arrived but was not filled in its entirety"},
        {C::oneTimeCodeRefused, "the one-time code was filled and signing in still failed"},
        {C::textMessageCodeNotReceived, "no one-time code arrived by text message"},
        {C::mailCodeNotReceived, "no one-time code arrived by e-mail"},
        {C::thirdPartyCodeNotReceived, "no one-time code arrived from the third party"},
        {C::authenticatorCodeNotFilled, "the site asked for an authenticator code and none was filled"},
        {C::currentPasswordNeverFilled, "the site refused the sign-in although the current password was never filled"},
        {C::browserConnectionLost, "the connection to the browser was lost while a change was pending"},
        {C::missingSavedAccount, "the saved account was not found"},
        {C::missingEncryptionKey, "the change had no encryption key"},
        {C::missingSecurityUpgradeTask, "the change had no security-upgrade task for the account"},
        {C::timedOut, "the change ran out of time"},
        {C::launchAgentUnreachable, "the launch agent could not be reached"},
        {C::browserUnreachable, "the browser could not be reached"},
        {C::notAuthorized, "the model was not authorized to do the work"},
    };
    for (const auto& [number, text] : texts)
        if (number == code.rawValue) return text;
    // An unlisted number is not a failure: its text still shows the number, so it can be traced.
    return "error " + std::to_string(code.rawValue);
}

outside::Error KRTAutomaticPasswordChangeError::error() const {
    return outside::Error(std::string(KRTAutomaticPasswordChangeErrorDomain), code.rawValue, userInfo);
}

std::optional<KRTAutomaticPasswordChangeError> KRTAutomaticPasswordChangeError::from(const outside::Error& error) {
    // Another domain may use the same numbers with other meanings, so the code is read only once
    // the domain matches.
    if (error.domain != KRTAutomaticPasswordChangeErrorDomain) return std::nullopt;
    // The number is not checked against the table; an unlisted one is kept as it is.
    return KRTAutomaticPasswordChangeError(error.code, error.userInfo);
}
