// The login choice of an account being created with a passkey: the creation options the agent
// will use, and the contact value (an e-mail address or a phone number) the user gives for the
// new account, which is known only once the user has given it. The choice shares its options
// object with whoever reads it, and filling in the contact value changes them.
//
// The contact value's resolver may answer on any thread; callers must not use the options
// object while it is being filled in.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"

class JWXPasskeyAccountRegistrationLoginChoice final : public JWXLoginChoice {
public:
    using ContactCompletion = std::function<void(std::optional<std::string>)>;
    using ContactResolver = std::function<void(ContactCompletion)>;

    JWXPasskeyAccountRegistrationLoginChoice(std::shared_ptr<JWXPublicKeyCredentialCreationOptions> options, ContactResolver resolver)
        : JWXLoginChoice(JWXLoginChoiceKind::PlatformPublicKeyCredential), options_(std::move(options)), resolver_(std::move(resolver)) {}

    const std::shared_ptr<JWXPublicKeyCredentialCreationOptions>& publicKeyCredentialCreationOptions() const { return options_; }
    // Calls `completion` exactly once with the contact value, or nothing when the user gave none.
    void contactIdentifierValue(ContactCompletion completion) const {
        if (resolver_) resolver_(std::move(completion));
        else completion(std::nullopt);
    }

private:
    std::shared_ptr<JWXPublicKeyCredentialCreationOptions> options_;
    ContactResolver resolver_;
};
