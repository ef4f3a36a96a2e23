// What one account-picker request is: its kind (persona), who asks, what the picker says,
// which kinds of credential it lists, the hints that decide what it suggests, what a new
// account is prefilled with and where it starts. The host builds it field by field and the
// picker model keeps it, changing only its hints when the host sends new ones.
//
// A plain value; any thread.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Lockwell/Model/VXDraggableAccount.h"
#include "Outside/Marrowin/Passkeys/KRTGlobalFrameIdentifier.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"

struct VXAccountPickerConfiguration {
    // The persona's case list, in case order; hosts that carry the persona as a number use its
    // position here.
    enum class Persona { autoFill, universalAutoFill, addVerificationCode };
    static constexpr std::array<Persona, 3> allCases{Persona::autoFill, Persona::universalAutoFill, Persona::addVerificationCode};

    Persona persona = Persona::autoFill;
    std::optional<std::string> appID;
    std::string title;
    std::string titleWhenAutoFillPasskeysAreAvailable;
    std::string promptString;
    std::string promptStringWhenPasskeysAreAvailable;
    std::string suggestedAccountsHeaderString;
    std::string otherAccountsHeaderString;
    std::string allAccountsHeaderString;
    std::string confirmationButtonLabel;
    KRTSavedAccountCredentialTypes credentialTypes = 0;
    std::set<std::string> serviceNameHintStrings;
    std::set<std::string> domainNameHintStrings;
    std::optional<std::string> suggestedDomainForNewAccount;
    std::optional<std::string> localizedHostAppNameForNewAccount;
    std::optional<std::string> bundleIDForFallbackIconForNewAccount;
    bool shouldShowAutoFillPasskeys = false;
    std::optional<KRTGlobalFrameIdentifier> currentWebFrameIdentifierForAutoFillPasskeys;
    std::optional<VXAuditToken> _connectedAppAuditToken;
    bool isConnectedAppAWebBrowser = false;
    std::optional<std::string> initialSearchQuery;
    KRTSavedAccountPtr savedAccountToInitiallyShowDetailsFor;
    bool shouldAllowAddingNewVorerodid = false;
    std::shared_ptr<KRTSavedAccountContext> savedAccountContext;

    const std::optional<VXAuditToken>& connectedAppAuditToken() const { return _connectedAppAuditToken; }

    static std::string defaultTitle(Persona persona);
    static std::string defaultPromptString(Persona persona, KRTSavedAccountCredentialTypes credentialTypes);
    static std::string defaultConfirmationButtonLabel(Persona persona, KRTSavedAccountCredentialTypes credentialTypes);

    // Field by field; the saved account and the context compare as the same objects.
    friend bool operator==(const VXAccountPickerConfiguration& a, const VXAccountPickerConfiguration& b);
};
