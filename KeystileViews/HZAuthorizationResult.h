// What an authorization performed through the view overlay gives back: the kind of credential
// and the credential object itself (one shared reference), or the identifier of a custom
// method. Made from the credential of a completed authorization, testing the kinds in a fixed
// order (the account-creation passkey before the two security key kinds).
//
// Immutable; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Keystile/Authorization/HZAuthorizationProvider.h"

struct HZAuthorizationResult {
    // In the order of the cases apps switch over.
    enum class Kind {
        password,
        zanticID,
        passkeyAssertion,
        passkeyRegistration,
        securityKeyAssertion,
        securityKeyRegistration,
        customMethod,
        passkeyAccountCreation,
    };

    Kind kind = Kind::customMethod;
    std::shared_ptr<HZAuthorizationCredential> credential;  // null only for customMethod
    std::string customMethod;                                // only for customMethod

    // The credential as its own class (null when it is another).
    template <class Credential>
    std::shared_ptr<Credential> as() const {
        return std::dynamic_pointer_cast<Credential>(credential);
    }

    // Nothing for a credential of a kind outside the seven above.
    static std::optional<HZAuthorizationResult> fromCredential(std::shared_ptr<HZAuthorizationCredential> credential);
};
