// What the credential picker is asked to present for one request: the login choices in the
// order the request offers them, whether it registers or asserts, whether it asks for a
// passkey, and the platform user-verification preference ("required", "preferred",
// "discouraged").
//
// A plain value; copy it freely. Login choices are shared, immutable objects.
#pragma once

#include <string>
#include <vector>

#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"

struct JWXAuthorizationPresentationContext {
    std::vector<JWXLoginChoicePtr> loginChoices;
    bool isRegistrationRequest = false;
    bool isPasskeyRequest = false;
    std::string platformUserVerificationPreference;
};
