/*
 * Pins the change error codes to fixed numbers and texts, and checks that an error keeps its code
 * and details on the way through outside::Error and back. The first test walks a table that pairs
 * each constant with a number typed out by hand, so renumbering a constant fails even though
 * everything still builds. The second covers the conversion and its refusal of a foreign domain. A
 * new code needs a row in the table, as nothing here finds unlisted codes.
 */
#include <gtest/gtest.h>

#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"

namespace automatic_password_change_error_tests {

namespace C = KRTAutomaticPasswordChangeErrorCodes;

// The numbers are what runs store with a saved account and what its readers compare, so each
// named code keeps its number, and each number its text.
TEST(KRTAutomaticPasswordChangeErrorTest, EachNamedCodeHasItsNumberAndItsText) {
    // code comes from the named constant and number is a literal; keeping both is what makes a
    // changed constant visible.
    struct Case {
        std::int64_t code;
        std::int64_t number;
        const char* text;
    };
    // The numbers have gaps: 100 to 118 run on without a break, while 205, 207 and 208 have no
    // row.
    const Case cases[] = {
        {C::cancelled, 1, "the change was stopped"},
        {C::otherError, 100, "the model's context or reasoning limit was exceeded, or another error occurred"},
        {C::autoFillError, 101, "AutoFill failed, or the site refused the sign-in after a new password was filled"},
        {C::botDetectionOrCaptcha, 102, "the site asked to prove a person is signing in (bot detection or a captcha)"},
        {C::unableToFindChangePasswordForm, 103, "the change-password form was not found although the sign-in was filled"},
        {C::invalidCredentials, 104, "the site refused the saved user name or password"},
        {C::unableToSignInWithOneTimeCode, 105, "signing in needed a one-time code, and no one-time-code field was found"},
        {C::websiteError, 106, "the website reported an error"},
        {C::noNewPassword, 107, "the change ended without a new password"},
        {C::accountLocked, 108, "the account is locked"},
        {C::unableToFindSignInForm, 109, "the sign-in form was not found"},
        {C::loginCredentialsNeverFilled, 110, "the change claimed success without ever filling the sign-in"},
        {C::oneTimeCodeNotReceived, 111, "no one-time code arrived"},
        {C::oneTimeCodeNotFilledInEntirety, 112, "a one-time code arrived but was not filled in its entirety"},
        {C::oneTimeCodeRefused, 113, "the one-time code was filled and signing in still failed"},
        {C::textMessageCodeNotReceived, 114, "no one-time code arrived by text message"},
        {C::mailCodeNotReceived, 115, "no one-time code arrived by e-mail"},
        {C::thirdPartyCodeNotReceived, 116, "no one-time code arrived from the third party"},
        {C::authenticatorCodeNotFilled, 117, "the site asked for an authenticator code and none was filled"},
        {C::currentPasswordNeverFilled, 118, "the site refused the sign-in although the current password was never filled"},
        {C::missingSavedAccount, 202, "the saved account was not found"},
        {C::missingEncryptionKey, 203, "the change had no encryption key"},
        {C::missingSecurityUpgradeTask, 204, "the change had no security-upgrade task for the account"},
        {C::timedOut, 206, "the change ran out of time"},
        {C::notAuthorized, 300, "the model was not authorized to do the work"},
        {C::unusableResult, 0, "the change left no usable result"},
        {C::keepsTimingOut, 5, "the changes keep timing out"},
        {C::systemSleep, 6, "the computer went to sleep"},
        {C::browserConnectionLost, 201, "the connection to the browser was lost while a change was pending"},
        {C::launchAgentUnreachable, 209, "the launch agent could not be reached"},
        {C::browserUnreachable, 210, "the browser could not be reached"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since all rows share the same two checks.
        SCOPED_TRACE(c.number);
        EXPECT_EQ(c.code, c.number);
        // The text is looked up by the literal number, so this check doesn't lean on the constant:
        // 206 has to read "the change ran out of time" whatever timedOut is.
        EXPECT_EQ(description(KRTAutomaticPasswordChangeErrorCode{c.number}), c.text);
    }
    // 42 has no row, and a number without a text of its own is described by the number itself.
    EXPECT_EQ(description(KRTAutomaticPasswordChangeErrorCode{42}), "error 42");
    // A second name for 104, held equal to the constant so that the two can't drift apart.
    EXPECT_EQ(KRTAutomaticPasswordChangeErrorCode::invalidSavedCredentialsRawValue, C::invalidCredentials);
}

// A code of the domain survives the trip through the tree's error form, details and all.
TEST(KRTAutomaticPasswordChangeErrorTest, AnErrorOfTheDomainComesBackAsTheSameChangeError) {
    // The details hold a number under "step", so the comparison below covers them as well as the
    // code.
    const KRTAutomaticPasswordChangeError error(C::unableToFindSignInForm, {{"step", outside::Value(std::int64_t{3})}});
    const auto back = KRTAutomaticPasswordChangeError::from(error.error());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, error);
    // Same code, other domain: the number alone doesn't make a change error, as another domain may
    // use it for something else.
    EXPECT_FALSE(KRTAutomaticPasswordChangeError::from(outside::Error("OtherDomain", C::unableToFindSignInForm)));
}

}  // namespace automatic_password_change_error_tests
