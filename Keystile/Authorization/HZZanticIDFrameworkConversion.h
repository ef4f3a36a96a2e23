// Conversions between the library's vendor-account classes and the values of the platform's
// vendor-account framework: requests going out, credentials and credential states coming
// back, and the scope names on both sides. The framework's values are given as the plain
// records below; this system has no framework that produces them (every vendor-account path
// reports "not available"), but the mapping rules are fixed and kept here for when one does.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

class HZAuthorizationZanticIDCredential;
class HZAuthorizationZanticIDRequest;

// The framework's scope names.
inline constexpr std::string_view HZZanticIDFrameworkScopeFullName = "fullName";
inline constexpr std::string_view HZZanticIDFrameworkScopeEmail = "email";

struct HZZanticIDFrameworkRequest {
    std::optional<std::string> userIdentifier, state, nonce;
    std::vector<std::string> requestedScopes;  // framework scope names
};

struct HZZanticIDFrameworkCredential {
    struct UserInformation {
        std::optional<std::string> selectedEmail, familyName, givenName;
        std::optional<std::int64_t> ageRange;
    };
    std::string userIdentifier;
    std::vector<std::string> authorizedScopes;  // framework scope names
    std::optional<outside::Data> identityToken, authorizationCode;
    std::optional<std::string> state;
    std::optional<UserInformation> userInformation;
};

namespace outside::keystile::zanticid {

// "full_name" and "email" map to the framework's names and back; any other scope is dropped.
std::vector<std::string> frameworkScopes(const std::vector<std::string>& scopes);
std::vector<std::string> scopesFromFramework(const std::vector<std::string>& frameworkScopes);

HZZanticIDFrameworkRequest frameworkRequest(const HZAuthorizationZanticIDRequest& request);
std::shared_ptr<HZAuthorizationZanticIDCredential> credentialFromFramework(const HZZanticIDFrameworkCredential& credential);

// The framework's credential state as the library reports it: 0, 1 and 3 stay, 4 and 5 are
// authorized (1); 2 (not found) carries an error of code 1000 when the framework reported
// one. A state the framework never defined is reported as not found with that error.
std::pair<std::int64_t, std::optional<outside::Error>> credentialStateFromFramework(std::int64_t state, bool frameworkReportedError);

}  // namespace outside::keystile::zanticid
