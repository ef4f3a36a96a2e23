// A local authenticator whose answers the test sets: whether the user can authenticate (a user
// without a password cannot, with the passcode-not-set reason), which mechanisms it offers, and
// the one password it accepts; it records every password it was asked to check.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Queue.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"

class ScriptedAuthenticator : public outside::auth::LocalAuthenticator {
public:
    bool canEvaluateOwnerAuthentication(outside::Error* whyNot) const override {
        if (!available && whyNot && whyUnavailable) *whyNot = *whyUnavailable;
        return available;
    }
    unsigned availableMechanisms(unsigned requested) const override { return requested & mechanisms; }
    std::string userFullName() const override { return "Ada Lovelace"; }
    void authenticate(std::string password, Completion completion, outside::dispatch::QueuePtr queue) override {
        passwords.push_back(password);
        if (!queue) queue = outside::dispatch::Queue::main();
        const bool ok = password == correctPassword;
        queue->async([completion = std::move(completion), ok] {
            if (ok) completion(true, std::nullopt);
            else completion(false, outside::Error(std::string(outside::auth::kErrorDomain), 1));
        });
    }

    bool available = true;
    // The reason given when not available; none: no reason at all.
    std::optional<outside::Error> whyUnavailable = outside::Error(
        std::string(outside::auth::kErrorDomain), static_cast<std::int64_t>(outside::auth::ErrorCode::PasscodeNotSet));
    unsigned mechanisms = outside::auth::MechanismPassword;
    std::string correctPassword = "correct horse";
    std::vector<std::string> passwords;
};
