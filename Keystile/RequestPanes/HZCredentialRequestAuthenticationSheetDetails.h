// The texts and the preferred mechanism of the sheet through which the user proves presence
// with their password before a credential is used. `preferredMechanism`: 0 biometrics or
// password, 1 the paired companion device or password, 2 password only; any other value
// offers nothing. The submit button's title is the owner's; the sheet keeps its own.
//
// A plain value.
#pragma once

#include <cstdint>
#include <string>

struct HZCredentialRequestAuthenticationSheetDetails {
    std::int64_t preferredMechanism = 0;
    std::string authenticationTitle;
    std::string authenticationMessage;
    std::string callerName;
    std::string callerIconPath;
    std::string submitButtonTitle;
    std::string companionPrompt;

    // Bits of outside::auth::Mechanism for the preferred mechanism.
    unsigned mechanisms() const;
};
