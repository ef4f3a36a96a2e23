// The PAM authenticator: checks the password of the user of this process with the PAM
// service "lumora-tallykeep" when the system has a configuration for it, else "login" (the
// usual choice of screen lockers). See LocalAuthenticator for the threading contract.
#pragma once

#include "Outside/LocalAuthentication/LocalAuthenticator.h"

namespace outside::auth {

class PAMAuthenticator final : public LocalAuthenticator {
public:
    PAMAuthenticator();
    bool canEvaluateOwnerAuthentication(outside::Error* whyNot = nullptr) const override;
    unsigned availableMechanisms(unsigned requested) const override;
    std::string userFullName() const override;
    void authenticate(std::string password, Completion completion, dispatch::QueuePtr queue = nullptr) override;

    // The PAM service name used.
    static std::string serviceName();

private:
    dispatch::QueuePtr queue_;
};

}  // namespace outside::auth
