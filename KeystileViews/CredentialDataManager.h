// The credential data manager a view reads from its environment: each call moves to the main
// queue, makes a fresh credential data manager of the library, hands it the arguments unchanged
// (and the view's window where the library takes one) and calls `completion` once, on the main
// queue, with what the library answered.
//
// A value holding nothing but its anchor provider. Calls are made on any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/CredentialUpdates/HZAutoFillScope.h"
#include "KeystileViews/PresentationAnchor.h"
#include "Outside/Base/Result.h"
#include "Outside/UI/Environment.h"

class CredentialDataManager {
public:
    using Completion = std::function<void(outside::Status)>;

    // The URL scope is saved as the `website` scope.
    void save(std::shared_ptr<const HZPasswordCredential> password, HZAutoFillURLScope scope, std::optional<std::string> title, Completion completion) const;
    void save(std::shared_ptr<const HZPasswordCredential> password, HZAutoFillScope scope, std::optional<std::string> title, Completion completion) const;
    void reportPublicKeyCredentialUpdate(std::string relyingPartyIdentifier, outside::Data userHandle, std::string newName,
                                         Completion completion) const;
    void reportUnknownPublicKeyCredential(std::string relyingPartyIdentifier, outside::Data credentialID, Completion completion) const;
    void reportAllAcceptedPublicKeyCredentials(std::string relyingPartyIdentifier, outside::Data userHandle,
                                               std::vector<outside::Data> acceptedCredentialIDs, Completion completion) const;
    void reportUnusedPasswordCredential(std::string domain, std::string userName, Completion completion) const;

    const PresentationAnchorProvider& presentationAnchorProvider() const { return presentationAnchorProvider_; }

private:
    friend CredentialDataManager credentialDataManager(const outside::ui::EnvironmentValues& environment);
    explicit CredentialDataManager(PresentationAnchorProvider provider) : presentationAnchorProvider_(std::move(provider)) {}

    PresentationAnchorProvider presentationAnchorProvider_;
};

// The environment value: a manager whose anchor is the window of the view these values belong to.
CredentialDataManager credentialDataManager(const outside::ui::EnvironmentValues& environment);
