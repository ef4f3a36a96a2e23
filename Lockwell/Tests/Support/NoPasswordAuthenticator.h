// A local authenticator for a user without a password: owner authentication is never
// available, so the lock policy starts unlocked and never locks. For tests and the
// screenshot program only; never installed in the app.
#pragma once

#include <cstdint>
#include <string>

#include "Outside/LocalAuthentication/LocalAuthenticator.h"

class NoPasswordAuthenticator final : public outside::auth::LocalAuthenticator {
public:
    bool canEvaluateOwnerAuthentication(outside::Error* whyNot) const override {
        if (whyNot)
            *whyNot = outside::Error(std::string(outside::auth::kErrorDomain),
                                     static_cast<std::int64_t>(outside::auth::ErrorCode::PasscodeNotSet));
        return false;
    }
    unsigned availableMechanisms(unsigned) const override { return 0; }
    std::string userFullName() const override { return "Test User"; }
    void authenticate(std::string, Completion completion, outside::dispatch::QueuePtr) override { completion(false, std::nullopt); }
};
