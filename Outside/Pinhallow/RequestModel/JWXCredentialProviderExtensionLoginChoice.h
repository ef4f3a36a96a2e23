// "More from …": the choices another app's credential provider extension offers, as one entry
// of the credential picker. It names the provider, its extension and the app that contains it.
//
// Immutable after construction; any thread.
#pragma once

#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

class JWXCredentialProviderExtensionLoginChoice final : public JWXLoginChoice {
public:
    struct Fields {
        std::optional<std::string> providerName;
        std::string providerExtensionBundleID;
        std::optional<std::string> providerExtensionContainingAppBundleID;
    };
    explicit JWXCredentialProviderExtensionLoginChoice(Fields fields)
        : JWXLoginChoice(JWXLoginChoiceKind::OtherAccounts), fields_(std::move(fields)) {}

    const std::optional<std::string>& providerName() const { return fields_.providerName; }
    const std::string& providerExtensionBundleID() const { return fields_.providerExtensionBundleID; }
    const std::optional<std::string>& providerExtensionContainingAppBundleID() const {
        return fields_.providerExtensionContainingAppBundleID;
    }

private:
    Fields fields_;
};
