// The vocabulary of the page element classifier: what an element is (the model's classes, by
// their raw values) and the phase of the password change a caller classifies for, with the
// purpose that phase names in the agent's instructions.
//
// Plain values; every function is pure and may run on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

enum class KRTPasswordChangeClassifierLabel {
    alternateAuth,
    currentPassword,
    declineOrSkip,
    emailResetLink,
    forgotPassword,
    newPassword,
    oneTimeCode,
    other,
    passwordChangeNavigation,
    sendOneTimeCode,
    submitOrAdvance,
    usernameOrEmail,
};

// Every label, in declaration order.
inline constexpr std::array<KRTPasswordChangeClassifierLabel, 12> KRTPasswordChangeClassifierLabelAllCases = {
    KRTPasswordChangeClassifierLabel::alternateAuth,          KRTPasswordChangeClassifierLabel::currentPassword,
    KRTPasswordChangeClassifierLabel::declineOrSkip,          KRTPasswordChangeClassifierLabel::emailResetLink,
    KRTPasswordChangeClassifierLabel::forgotPassword,         KRTPasswordChangeClassifierLabel::newPassword,
    KRTPasswordChangeClassifierLabel::oneTimeCode,            KRTPasswordChangeClassifierLabel::other,
    KRTPasswordChangeClassifierLabel::passwordChangeNavigation, KRTPasswordChangeClassifierLabel::sendOneTimeCode,
    KRTPasswordChangeClassifierLabel::submitOrAdvance,        KRTPasswordChangeClassifierLabel::usernameOrEmail,
};

// "submit_or_advance" and the like: the model's class names and the keys of the thresholds.
std::string_view rawValue(KRTPasswordChangeClassifierLabel label);
// The label whose raw value is exactly `raw` (case-sensitive); nothing for any other text.
std::optional<KRTPasswordChangeClassifierLabel> KRTPasswordChangeClassifierLabelFromRawValue(std::string_view raw);

template <>
struct std::hash<KRTPasswordChangeClassifierLabel> {
    std::size_t operator()(KRTPasswordChangeClassifierLabel label) const noexcept {
        return std::hash<std::string_view>()(rawValue(label));
    }
};

enum class KRTPasswordChangeClassifierHint {
    signingIn,
    enteringOneTimeCode,
    navigatingToChangePassword,
    changingPassword,
    finishedWithoutNewPassword,
};

// What the agent is asked to do in the phase: "sign in", "change the password", ...
std::string_view purposePhrase(KRTPasswordChangeClassifierHint hint);
