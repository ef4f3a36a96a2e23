/*
 * Translates between the library's authorization objects and the plain values of the sign-in
 * service. Going out, frameworkRequests sorts requests by their dynamic type and has
 * frameworkRequest copy the fields of a vendor-account one. Coming back,
 * authorizationFromFramework looks at which kind of credential the result holds and leaves a
 * vendor credential to credentialFromFramework. The two scope functions mirror each other, so a
 * scope added to one needs its counterpart in the other.
 */
#include "Keystile/Authorization/HZZanticIDFrameworkConversion.h"

#include "Keystile/Authorization/HZAuthorization.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationOpenIDRequest.h"
#include "Keystile/Authorization/HZAuthorizationPasswordProvider.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDCredential.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"

static_assert(HZZanticIDFrameworkErrorDomain == outside::vendoraccounts::kAuthenticationErrorDomain,
              "the library converts the sign-in service's own errors");

namespace outside::keystile::zanticid {

// Order and duplicates are kept, but the result can be shorter than the input: the email scope
// followed by an unknown one gives a list of one.
std::vector<std::string> frameworkScopes(const std::vector<std::string>& scopes) {
    std::vector<std::string> out;
    for (const auto& scope : scopes) {
        if (scope == HZAuthorizationScopeFullName) out.emplace_back(HZZanticIDFrameworkScopeFullName);
        else if (scope == HZAuthorizationScopeEmail) out.emplace_back(HZZanticIDFrameworkScopeEmail);
    }
    return out;
}

std::vector<std::string> scopesFromFramework(const std::vector<std::string>& frameworkScopes) {
    std::vector<std::string> out;
    for (const auto& scope : frameworkScopes) {
        if (scope == HZZanticIDFrameworkScopeFullName) out.emplace_back(HZAuthorizationScopeFullName);
        else if (scope == HZZanticIDFrameworkScopeEmail) out.emplace_back(HZAuthorizationScopeEmail);
    }
    return out;
}

HZZanticIDFrameworkRequest frameworkRequest(const HZAuthorizationZanticIDRequest& request) {
    // The values are matched to the struct's members by position, so their order here must follow
    // its declaration. Absent scopes are sent as an empty list, so the service can't tell the two
    // apart.
    return {request.user(), request.state(), request.nonce(), frameworkScopes(request.requestedScopes().value_or(std::vector<std::string>{}))};
}

// Skipped requests leave no gap, so an index into the result need not fit the input. A null
// pointer fails both casts and is skipped too.
std::vector<vendoraccounts::CredentialRequest> frameworkRequests(const std::vector<std::shared_ptr<HZAuthorizationRequest>>& requests) {
    std::vector<vendoraccounts::CredentialRequest> out;
    for (const auto& request : requests) {
        if (auto vendor = std::dynamic_pointer_cast<const HZAuthorizationZanticIDRequest>(request)) out.emplace_back(frameworkRequest(*vendor));
        else if (std::dynamic_pointer_cast<const HZAuthorizationPasswordRequest>(request)) out.emplace_back(vendoraccounts::PasswordRequest{});
    }
    return out;
}

std::shared_ptr<HZAuthorization> authorizationFromFramework(const vendoraccounts::AuthorizationResult& result) {
    if (const auto* vendor = std::get_if<vendoraccounts::VendorCredential>(&result))
        return std::make_shared<HZAuthorization>(std::make_shared<HZAuthorizationZanticIDProvider>(), credentialFromFramework(*vendor));
    // Throws std::bad_variant_access if the result holds anything but a password at this point, as
    // it would after a new alternative was added to the variant.
    const auto& password = std::get<vendoraccounts::PasswordCredential>(result);
    return std::make_shared<HZAuthorization>(std::make_shared<HZAuthorizationPasswordProvider>(),
                                             std::make_shared<HZPasswordCredential>(password.user, password.password));
}

std::shared_ptr<HZAuthorizationZanticIDCredential> credentialFromFramework(const HZZanticIDFrameworkCredential& credential) {
    auto out = std::make_shared<HZAuthorizationZanticIDCredential>(credential.userIdentifier, scopesFromFramework(credential.authorizedScopes));
    out->setIdentityToken(credential.identityToken);
    out->setAuthorizationCode(credential.authorizationCode);
    out->setState(credential.state);
    // Email, name and age range are set only when the service sent user information; otherwise the
    // credential keeps its initial values for them.
    if (const auto& info = credential.userInformation) {
        out->setEmail(info->selectedEmail);
        Value::Dictionary name;
        if (info->familyName) name["familyName"] = *info->familyName;
        if (info->givenName) name["givenName"] = *info->givenName;
        // The name is set even when both parts are missing, and is then an empty dictionary.
        out->setFullName(Value(std::move(name)));
        if (info->ageRange) out->setUserAgeRange(*info->ageRange);
    }
    return out;
}

// The error flag matters for state 2 alone: state 5 with the flag set still gives 1 and no error,
// while an undefined state such as 7 gives 2 with an error even when the flag is clear.
std::pair<std::int64_t, std::optional<Error>> credentialStateFromFramework(std::int64_t state, bool frameworkReportedError) {
    switch (state) {
    case 0:
    case 1:
    case 3: return {state, std::nullopt};
    case 4:
    case 5: return {1, std::nullopt};
    case 2:
        if (frameworkReportedError) return {2, HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown)};
        return {2, std::nullopt};
    default: return {2, HZMakeAuthorizationError(HZAuthorizationErrorCode::unknown)};
    }
}

}  // namespace outside::keystile::zanticid
