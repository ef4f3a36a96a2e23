// Conversions between the library's vendor-account classes and the values of the vendor's
// sign-in service (Outside/VendorAccounts): requests going out, results, credentials and
// credential states coming back, and the scope names on both sides.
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
#include "Outside/VendorAccounts/SignInAuthorization.h"

class HZAuthorization;
class HZAuthorizationRequest;
class HZAuthorizationZanticIDCredential;
class HZAuthorizationZanticIDRequest;

// The service's scope names and values.
inline constexpr std::string_view HZZanticIDFrameworkScopeFullName = outside::vendoraccounts::kScopeFullName;
inline constexpr std::string_view HZZanticIDFrameworkScopeEmail = outside::vendoraccounts::kScopeEmail;
using HZZanticIDFrameworkRequest = outside::vendoraccounts::AuthorizationRequest;
using HZZanticIDFrameworkCredential = outside::vendoraccounts::VendorCredential;

namespace outside::keystile::zanticid {

// "full_name" and "email" map to the service's names and back; any other scope is dropped.
std::vector<std::string> frameworkScopes(const std::vector<std::string>& scopes);
std::vector<std::string> scopesFromFramework(const std::vector<std::string>& frameworkScopes);

HZZanticIDFrameworkRequest frameworkRequest(const HZAuthorizationZanticIDRequest& request);
// A vendor-account request becomes an authorization request, a password request a password
// request; any other kind is left out.
std::vector<vendoraccounts::CredentialRequest> frameworkRequests(const std::vector<std::shared_ptr<HZAuthorizationRequest>>& requests);
std::shared_ptr<HZAuthorizationZanticIDCredential> credentialFromFramework(const HZZanticIDFrameworkCredential& credential);
// A vendor credential gives a vendor-account provider and credential, a password the password
// provider and an HZPasswordCredential.
std::shared_ptr<HZAuthorization> authorizationFromFramework(const vendoraccounts::AuthorizationResult& result);

// The service's credential state as the library reports it: 0, 1 and 3 stay, 4 and 5 are
// authorized (1); 2 (not found) carries an error of code 1000 when the service reported
// one. A state the service never defined is reported as not found with that error.
std::pair<std::int64_t, std::optional<outside::Error>> credentialStateFromFramework(std::int64_t state, bool frameworkReportedError);

}  // namespace outside::keystile::zanticid
