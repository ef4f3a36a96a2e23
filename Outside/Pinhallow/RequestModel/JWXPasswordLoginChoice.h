// A saved password offered by the credential picker: the site it belongs to, its user name,
// the shared group that holds it, and, when another app's credential provider holds it, that
// provider's bundle identifier.
//
// Immutable after construction; any thread.
#pragma once

#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

// The record a credential provider extension published in its identity store for a password
// it holds: the service, the user name, the extension's own record identifier, the store it
// came from and the provider app and extension that own it.
struct JWXExternalCredentialIdentity {
    std::string serviceIdentifier;
    std::int64_t serviceIdentifierType = 0;  // 0 a domain, 1 a URL, 2 an app
    std::string user;
    std::optional<std::string> recordIdentifier;
    std::optional<std::string> credentialIdentityStoreIdentifier;
    std::optional<std::string> providerBundleID;
    std::optional<std::string> providerExtensionBundleID;

    // The service kind in the core library's numbering: the field above.
    std::int64_t krtServiceIdentifierType() const { return serviceIdentifierType; }
    // The extension whose store holds the record: its app's and its own bundle identifiers.
    struct OwningExtensionState {
        std::optional<std::string> providerBundleID;
        std::optional<std::string> providerExtensionBundleID;
    };
    OwningExtensionState owningExtensionState() const { return {providerBundleID, providerExtensionBundleID}; }
};

class JWXPasswordLoginChoice final : public JWXLoginChoice, public JWXExternalLoginChoiceProtocol {
public:
    struct Fields {
        std::optional<std::string> site;  // a host name; absent for a password with no site
        std::string username;
        std::optional<std::string> externalCredentialProviderBundleID;  // set: an external provider holds it
        std::optional<std::string> customTitle{};   // the title the user gave the account
        bool isSharedCredential = false;          // shared with the user through a group
        std::optional<std::string> groupName{};     // that group's name
        // The display name of the provider extension holding it, when an external one does.
        std::optional<std::string> externalCredentialProviderDisplayName{};
        // The provider's identity record of the password, when an extension holds it.
        std::optional<JWXExternalCredentialIdentity> externalCredentialIdentity{};
    };
    explicit JWXPasswordLoginChoice(Fields fields)
        : JWXLoginChoice(JWXLoginChoiceKind::Password), fields_(std::move(fields)) {}

    const std::optional<std::string>& site() const { return fields_.site; }
    const std::string& username() const { return fields_.username; }
    const std::optional<std::string>& customTitle() const { return fields_.customTitle; }
    bool isSharedCredential() const { return fields_.isSharedCredential; }
    const std::optional<std::string>& groupName() const { return fields_.groupName; }
    const std::optional<std::string>& externalCredentialProviderDisplayName() const { return fields_.externalCredentialProviderDisplayName; }
    const std::optional<JWXExternalCredentialIdentity>& externalCredentialIdentity() const { return fields_.externalCredentialIdentity; }
    bool isExternal() const override { return fields_.externalCredentialProviderBundleID.has_value(); }
    std::optional<std::string> externalCredentialProviderBundleID() const override {
        return fields_.externalCredentialProviderBundleID;
    }
    // The provider app that holds the password; the same as the external provider.
    const std::optional<std::string>& providerBundleIdentifier() const { return fields_.externalCredentialProviderBundleID; }

private:
    Fields fields_;
};
