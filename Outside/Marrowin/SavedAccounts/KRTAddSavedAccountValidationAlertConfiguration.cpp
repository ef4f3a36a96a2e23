/*
 * Chooses the localised title and subtitle for a refused account by error code and puts the user's
 * own input into the subtitle. Codes without a case that returns reach the general text after each
 * switch.
 */
#include "Outside/Marrowin/SavedAccounts/KRTAddSavedAccountValidationAlertConfiguration.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

namespace {

// Fills the one "%@" of a localised text.
std::string filled(std::string text, std::string_view value) {
    // Replaces only the first marker and returns a text without one unchanged, so a text with two
    // markers needs two calls.
    if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

std::string KRTAddSavedAccountValidationAlertConfiguration::alertTitleForFailedAccountCreationWithErrorCode(
    KRTSavedAccountStoreSaveUserErrorCode code) {
    // With no default label, a compiler can warn when a new code is not handled here.
    switch (code) {
    case KRTSavedAccountStoreSaveUserErrorCode::ExistingAccount:
        return KRTLookUpLocalizedString("Account Already Exists");
    case KRTSavedAccountStoreSaveUserErrorCode::InvalidSite:
        return KRTLookUpLocalizedString("Invalid Website");
    case KRTSavedAccountStoreSaveUserErrorCode::EmptyPassword:
        return KRTLookUpLocalizedString("Password Required");
    case KRTSavedAccountStoreSaveUserErrorCode::StoreUnavailable:
        break;
    }
    return KRTLookUpLocalizedString("Unable to Save Account");
}

std::string KRTAddSavedAccountValidationAlertConfiguration::alertSubtitleForFailedAccountCreationWithErrorCode(
    KRTSavedAccountStoreSaveUserErrorCode code, std::string_view forUserTypedSite, std::string_view userTypedUsername,
    std::string_view highLevelDomain) {
    switch (code) {
    case KRTSavedAccountStoreSaveUserErrorCode::ExistingAccount:
        // An empty user name has its own sentence, since the general one would show empty
        // quotation marks.
        if (userTypedUsername.empty()) {
            return filled(KRTLookUpLocalizedString("An account without a user name is already saved for “%@”."),
                          highLevelDomain.empty() ? forUserTypedSite : highLevelDomain);
        }
        return filled(filled(KRTLookUpLocalizedString("An account for “%@” is already saved for “%@”."), userTypedUsername),
                      highLevelDomain.empty() ? forUserTypedSite : highLevelDomain);
    case KRTSavedAccountStoreSaveUserErrorCode::InvalidSite:
        // Shows the site as typed, so that users can recognise their own entry.
        return filled(KRTLookUpLocalizedString("“%@” is not a valid website."), forUserTypedSite);
    case KRTSavedAccountStoreSaveUserErrorCode::EmptyPassword:
        return KRTLookUpLocalizedString("Enter a password to save this account.");
    case KRTSavedAccountStoreSaveUserErrorCode::StoreUnavailable:
        break;
    }
    return KRTLookUpLocalizedString("The password store could not be opened. Try again later.");
}

std::string KRTAddSavedAccountValidationAlertConfiguration::alertDismissActionTitleForFailedAccountCreation() {
    return KRTLookUpLocalizedString("OK");
}
