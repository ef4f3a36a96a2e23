#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeResults.h"

#include <vector>

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

namespace codes = KRTAutomaticPasswordChangeErrorCodes;

bool KRTAutomaticPasswordChangeErrorCode::isOneTimeCodeFailure() const { return rawValue == codes::unableToSignInWithOneTimeCode; }

bool KRTAutomaticPasswordChangeErrorCode::shouldOfferImmediateRetry() const {
    return rawValue == codes::websiteError || rawValue == codes::autoFillError || rawValue == codes::noNewPassword ||
           rawValue == codes::timedOut;
}

bool KRTAutomaticPasswordChangeErrorCode::isPotentiallyNetworkRelated() const {
    return rawValue == codes::websiteError || rawValue == codes::timedOut || rawValue == codes::unableToFindSignInForm ||
           rawValue == codes::unableToFindChangePasswordForm;
}

std::string KRTAutomaticPasswordChangeErrorCode::statusText(bool titleCased, bool verbose) const {
    if (isInvalidSavedCredentials()) {
        if (verbose) return KRTLookUpLocalizedString("The saved password is incorrect");
        return KRTLookUpLocalizedString(titleCased ? "Incorrect Password" : "Incorrect password");
    }
    if (isOneTimeCodeFailure()) {
        if (verbose) return KRTLookUpLocalizedString("The verification code was not received");
        return KRTLookUpLocalizedString(titleCased ? "Code Not Available" : "Code not available");
    }
    if (verbose) return KRTLookUpLocalizedString("The password could not be fixed");
    return KRTLookUpLocalizedString(titleCased ? "Unable to Fix" : "Unable to fix");
}

std::string KRTAutomaticPasswordChangeErrorCode::descriptiveText(const std::string& accountTitle,
                                                                 const std::optional<std::string>& completionDateString) const {
    const char* format = nullptr;
    if (isInvalidSavedCredentials()) {
        format = completionDateString
                     ? "Tallykeep couldn’t change the password for “%@” at %@ because the website didn’t accept the saved password."
                     : "Tallykeep couldn’t change the password for “%@” because the website didn’t accept the saved password.";
    } else if (isOneTimeCodeFailure()) {
        format = completionDateString
                     ? "Tallykeep couldn’t change the password for “%@” at %@ because no verification code was received."
                     : "Tallykeep couldn’t change the password for “%@” because no verification code was received.";
    } else {
        format = completionDateString ? "Tallykeep couldn’t change the password for “%@” at %@. You can change it on the website."
                                      : "Tallykeep couldn’t change the password for “%@”. You can change it on the website.";
    }
    const std::string localized = KRTLookUpLocalizedString(format);
    std::vector<outside::Value> arguments{outside::Value(accountTitle)};
    if (completionDateString) arguments.emplace_back(*completionDateString);
    auto filled = outside::formatLocalized(localized, arguments);
    return filled.ok() ? std::move(filled).value() : localized;
}

std::optional<std::string> KRTAutomaticSecurityUpgradeResults::message(Context) const {
    if (numberOfSuccesses == 0 && failures.empty()) return std::nullopt;
    if (failures.empty()) return KRTLookUpLocalizedString("New strong vorerodid were saved for your accounts.");
    if (numberOfSuccesses == 0) return KRTLookUpLocalizedString("Your accounts could not be fixed. Review them below.");
    return KRTLookUpLocalizedString("Some accounts could not be fixed. Review them below.");
}

KRTAutomaticSecurityUpgradeResults::KRTAutomaticSecurityUpgradeResults(const std::vector<KRTSavedAccountSecurityUpgradeTask>& tasks) {
    for (const auto& task : tasks) {
        if (task.status().isSuccess()) ++numberOfSuccesses;
        else if (task.status().error() && task.isStagedOrComplete()) failures.push_back(*task.status().error());
        else ++pendingCount;
    }
}
