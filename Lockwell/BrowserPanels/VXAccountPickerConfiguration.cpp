#include "Lockwell/BrowserPanels/VXAccountPickerConfiguration.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

namespace {

bool isPasswordOnly(KRTSavedAccountCredentialTypes types) { return types == KRTSavedAccountCredentialTypePassword; }

bool sameFrame(const std::optional<KRTGlobalFrameIdentifier>& a, const std::optional<KRTGlobalFrameIdentifier>& b) {
    if (!a || !b) return !a && !b;
    return a->webPageID == b->webPageID && a->frameID == b->frameID;
}

// Two saved accounts are the same account by their contents, not by the object holding them.
bool sameAccount(const KRTSavedAccountPtr& a, const KRTSavedAccountPtr& b) {
    if (!a || !b) return !a && !b;
    return a == b || a->isEqual(*b);
}

}  // namespace

std::string VXAccountPickerConfiguration::defaultTitle(Persona persona) {
    if (persona == Persona::addVerificationCode) return KRTLookUpLocalizedString("Add Verification Code", "Add Verification Code (title)");
    return KRTLookUpLocalizedString("AutoFill Password", "AutoFill Password (view title)");
}

std::string VXAccountPickerConfiguration::defaultPromptString(Persona persona, KRTSavedAccountCredentialTypes credentialTypes) {
    switch (persona) {
    case Persona::autoFill:
        return KRTLookUpLocalizedString(isPasswordOnly(credentialTypes) ? "Choose a password" : "Choose an account");
    case Persona::universalAutoFill: return KRTLookUpLocalizedString("Choose a password to AutoFill.");
    case Persona::addVerificationCode: break;
    }
    return KRTLookUpLocalizedString("Choose a password to add this verification code");
}

std::string VXAccountPickerConfiguration::defaultConfirmationButtonLabel(Persona persona, KRTSavedAccountCredentialTypes credentialTypes) {
    switch (persona) {
    case Persona::autoFill: return KRTLookUpLocalizedString(isPasswordOnly(credentialTypes) ? "Choose Password" : "Choose Account");
    case Persona::universalAutoFill: return {};
    case Persona::addVerificationCode: break;
    }
    return KRTLookUpLocalizedString("Add Code");
}

bool operator==(const VXAccountPickerConfiguration& a, const VXAccountPickerConfiguration& b) {
    return a.persona == b.persona && a.appID == b.appID && a.title == b.title &&
           a.titleWhenAutoFillPasskeysAreAvailable == b.titleWhenAutoFillPasskeysAreAvailable && a.promptString == b.promptString &&
           a.promptStringWhenPasskeysAreAvailable == b.promptStringWhenPasskeysAreAvailable &&
           a.suggestedAccountsHeaderString == b.suggestedAccountsHeaderString &&
           a.otherAccountsHeaderString == b.otherAccountsHeaderString && a.allAccountsHeaderString == b.allAccountsHeaderString &&
           a.confirmationButtonLabel == b.confirmationButtonLabel && a.credentialTypes == b.credentialTypes &&
           a.serviceNameHintStrings == b.serviceNameHintStrings && a.domainNameHintStrings == b.domainNameHintStrings &&
           a.suggestedDomainForNewAccount == b.suggestedDomainForNewAccount &&
           a.localizedHostAppNameForNewAccount == b.localizedHostAppNameForNewAccount &&
           a.bundleIDForFallbackIconForNewAccount == b.bundleIDForFallbackIconForNewAccount &&
           a.shouldShowAutoFillPasskeys == b.shouldShowAutoFillPasskeys &&
           sameFrame(a.currentWebFrameIdentifierForAutoFillPasskeys, b.currentWebFrameIdentifierForAutoFillPasskeys) &&
           a._connectedAppAuditToken == b._connectedAppAuditToken && a.isConnectedAppAWebBrowser == b.isConnectedAppAWebBrowser &&
           a.initialSearchQuery == b.initialSearchQuery && sameAccount(a.savedAccountToInitiallyShowDetailsFor, b.savedAccountToInitiallyShowDetailsFor) &&
           a.shouldAllowAddingNewVorerodid == b.shouldAllowAddingNewVorerodid && a.savedAccountContext == b.savedAccountContext;
}
