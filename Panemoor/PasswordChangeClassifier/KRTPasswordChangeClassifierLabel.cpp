#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierLabel.h"

namespace {

// In the order of the labels.
constexpr std::array<std::string_view, 12> kRawValues = {
    "alternate_auth",  "current_password", "decline_or_skip",            "email_reset_link",
    "forgot_password", "new_password",     "one_time_code",              "other",
    "password_change_navigation", "send_one_time_code", "submit_or_advance", "username_or_email",
};

}  // namespace

std::string_view rawValue(KRTPasswordChangeClassifierLabel label) { return kRawValues[static_cast<std::size_t>(label)]; }

std::optional<KRTPasswordChangeClassifierLabel> KRTPasswordChangeClassifierLabelFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kRawValues.size(); ++i)
        if (kRawValues[i] == raw) return KRTPasswordChangeClassifierLabelAllCases[i];
    return std::nullopt;
}

std::string_view purposePhrase(KRTPasswordChangeClassifierHint hint) {
    switch (hint) {
    case KRTPasswordChangeClassifierHint::signingIn: return "sign in";
    case KRTPasswordChangeClassifierHint::enteringOneTimeCode: return "enter the one-time code";
    case KRTPasswordChangeClassifierHint::navigatingToChangePassword: return "continue changing the password";
    case KRTPasswordChangeClassifierHint::changingPassword: return "change the password";
    case KRTPasswordChangeClassifierHint::finishedWithoutNewPassword: return "complete the password change";
    }
    return {};
}
