// Validating the agent-handled requests and merging them into one request context.
#include <set>

#include "Keystile/Authorization/HZAuthorizationAccountCreationProvider.h"
#include "Keystile/Authorization/HZAuthorizationController.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/HZAuthorizationLog.h"
#include "Keystile/Authorization/HZApplicationCompatibility.h"
#include "Keystile/Authorization/HZAuthorizationPasswordProvider.h"
#include "Keystile/Authorization/HZAuthorizationPlatformPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationSecurityKeyPublicKeyCredentialProvider.h"
#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"
#include "Outside/Marrowin/Process/KRTProcessInfo.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"

using outside::Result;
using Context = JWXCredentialRequestContext;

namespace {

// Gives null both for a request of another type and for a null request, so the chain of casts in
// requestContextWithRequests needs no null check of its own. The result shares ownership with the
// request in the list.
template <typename T>
std::shared_ptr<T> as(const std::shared_ptr<HZAuthorizationRequest>& r) {
    return std::dynamic_pointer_cast<T>(r);
}

}  // namespace

// An empty list of accepted contact identifiers is signalled by a null result, which
// requestContextWithRequests turns into a request error. A caller has to test the result before
// using it.
std::shared_ptr<JWXPublicKeyAccountRegistrationOptions> HZAuthorizationController::publicKeyAccountRegistrationOptions(
    const HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest& request) {
    auto options = request.coreAccountRegistrationOptions();
    return options->acceptedContactIdentifiersIsEmpty() ? nullptr : options;
}

std::shared_ptr<JWXCredentialRequestTestOptions> HZAuthorizationController::testOptionsIfNeeded() {
    // Both conditions must hold: a build without test support returns here before the process mode
    // is even looked at. The null result then goes into the context as it is and means no test
    // options.
    if (!JWXCredentialRequestTestOptions::availableInThisBuild() || !KRTProcessInfo::runsInPasswordManagerTestMode()) return nullptr;
    auto options = std::make_shared<JWXCredentialRequestTestOptions>();
    HZAuthorizationLog().info("Applying test options: {}", {outside::log::Pub(options->description())});
    return options;
}

std::string HZAuthorizationController::relyingPartyIdentifier(const HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest& request) {
    return request.relyingPartyIdentifier();
}

// Works on the list passed in, not on the controller's own authorizationRequests_, but with the
// controller's proxied fields and sheet overrides, so set those first if a test depends on them.
Result<std::shared_ptr<JWXCredentialRequestContext>> HZAuthorizationController::test_requestContextWithRequests(const Requests& requests) const {
    return requestContextWithRequests(requests);
}

// Works in two stages: the loop sorts each request by type into the local variables and checks it
// against those before it, then the checks that need the whole list run and the context is filled.
// The first rule broken returns its error. The controller itself is not changed, so a failed call
// leaves nothing to undo.
Result<std::shared_ptr<JWXCredentialRequestContext>> HZAuthorizationController::requestContextWithRequests(const Requests& requests) const {
    // One bit for each kind of request accepted so far. Inside the loop it describes the earlier
    // requests only, which the duplicate and combination checks rely on.
    std::uint64_t kinds = 0;
    std::optional<std::string> relyingParty;
    std::optional<Context::ZanticIDAuthorizationRequest> zanticID;
    std::shared_ptr<JWXPublicKeyCredentialCreationOptions> platformCreation, securityKeyCreation;
    std::shared_ptr<JWXPublicKeyCredentialAssertionOptions> platformAssertion, securityKeyAssertion;
    std::shared_ptr<JWXPublicKeyAccountRegistrationOptions> accountRegistration;
    std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext;
    // Where duplicates are tolerated, a later request of the same kind overwrites the options of
    // the earlier one, since there is a single variable per kind. Account registration is the
    // exception: its own check below refuses a second one in either case.
    const bool refusesDuplicates = HZApplicationCompatibility::refusesDuplicateRequests();
    const std::uint64_t registrations = Context::kPlatformRegistration | Context::kSecurityKeyRegistration;

    for (const auto& request : requests) {
        std::uint64_t kind = 0;
        std::optional<std::string> requestRelyingParty;

        if (as<HZAuthorizationPasswordRequest>(request)) {
            kind = Context::kPassword;
        } else if (auto r = as<HZAuthorizationZanticIDRequest>(request)) {
            kind = Context::kZanticID;
            // Filled by position, as user, state and nonce.
            zanticID = Context::ZanticIDAuthorizationRequest{r->user(), r->state(), r->nonce()};
        } else if (auto r = as<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest>(request)) {
            kind = Context::kPlatformRegistration;
            platformCreation = r->coreCredentialCreationOptions();
            requestRelyingParty = r->relyingPartyIdentifier();
            // None and enterprise pass; every other preference ends the whole call, even when the
            // remaining requests are valid.
            const auto attestation = r->attestationPreference();
            if (attestation != HZAuthorizationPublicKeyCredentialAttestationKindNone &&
                attestation != HZAuthorizationPublicKeyCredentialAttestationKindEnterprise)
                return HZMakeRequestError("Passkeys do not support attestation.");
        } else if (auto r = as<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest>(request)) {
            kind = Context::kPlatformAssertion;
            requestRelyingParty = r->relyingPartyIdentifier();
            platformAssertion = r->coreCredentialAssertionOptions();
            // A platform assertion is the only source of this value, so for other requests the
            // context carries null.
            authenticatedContext = r->authenticatedContext();
        } else if (auto r = as<HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest>(request)) {
            kind = Context::kSecurityKeyRegistration;
            securityKeyCreation = r->coreCredentialCreationOptions();
            requestRelyingParty = r->relyingPartyIdentifier();
            // Checked here because the options object exists from this point on; a context that
            // leaves this method has at least one algorithm for its security key registration.
            if (securityKeyCreation->supportedAlgorithmIdentifiers.empty())
                return HZMakeRequestError("No algorithms specified for HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest.");
        } else if (auto r = as<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest>(request)) {
            kind = Context::kSecurityKeyAssertion;
            requestRelyingParty = r->relyingPartyIdentifier();
            securityKeyAssertion = r->coreCredentialAssertionOptions();
        } else if (auto r = as<HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest>(request)) {
            kind = Context::kAccountRegistration;
            // Null here means that no contact identifier was given, and the test below reports
            // that to the app.
            accountRegistration = publicKeyAccountRegistrationOptions(*r);
            requestRelyingParty = relyingPartyIdentifier(*r);
            if (!accountRegistration)
                return HZMakeRequestError(
                    "At least one contact identifier must be specified in `acceptedContactIdentifiers` for "
                    "HZAuthorizationAccountCreationPlatformPublicKeyCredentialRequest.");
        } else {
            // An unknown type or a null entry is logged and skipped rather than failing the call.
            // The continue comes before the bit and the relying party are recorded, so such an
            // entry has no influence on the others. The class name is logged as private.
            HZAuthorizationLog().error("Found request for unexpected type: {}", {outside::log::Priv(request ? request->className() : "(null)")});
            continue;
        }

        // With refusal on, two password requests fail here: the first set the password bit, and
        // the second finds it set.
        if ((kinds & kind) != 0 && refusesDuplicates)
            return HZMakeRequestError("Found duplicate requests. Only one of each type of request is currently supported.");

        const bool accountSeen = (kinds & Context::kAccountRegistration) != 0;
        if ((kind & registrations) != 0) {
            if (accountSeen) return HZMakeRequestError("Account registration requests cannot be used with other types of requests.");
            // The mask removes both registration bits, so a platform and a security key
            // registration can go together: with the first recorded, nothing is left over for the
            // second. An earlier password request leaves its bit standing, and the registration is
            // refused.
            if ((kinds & ~(registrations | Context::kAccountRegistration)) != 0)
                return HZMakeRequestError("Registration requests cannot be used with other types of requests.");
        } else if (kind == Context::kPlatformAssertion || kind == Context::kSecurityKeyAssertion) {
            // Platform and security key assertions can be combined with each other; what is
            // refused is an assertion after an account registration or after either kind of
            // registration.
            if (accountSeen) return HZMakeRequestError("Account registration requests cannot be used with other types of requests.");
            if ((kinds & registrations) != 0) return HZMakeRequestError("Registration requests cannot be used with other types of requests.");
        } else if (kind == Context::kAccountRegistration) {
            // Any earlier accepted request is too much here. Skipped entries left no bit and do
            // not count.
            if (kinds != 0) return HZMakeRequestError("Account registration requests cannot be used with other types of requests.");
        }
        // Has to stay below the checks. Set earlier, the request's own bit would count as an
        // earlier one, and a lone account registration would fail on kinds being non-zero.
        kinds |= kind;

        // An empty identifier names no site: sent on, it would have the agent look for
        // credentials of no relying party. It counts as none, so such a request fails with the
        // missing relying party error below rather than in the agent.
        if (requestRelyingParty && requestRelyingParty->empty()) requestRelyingParty.reset();
        if (requestRelyingParty) {
            // The first identifier found sets the value that later ones must equal, as an exact
            // string comparison. Requests without an identifier are passed over here.
            if (relyingParty && *relyingParty != *requestRelyingParty)
                return HZMakeRequestError("All Public Key Credential requests must use the same relyingPartyIdentifier.");
            relyingParty = requestRelyingParty;
        }
    }

    // The loop compared the identifiers reported by the requests; this compares those inside the
    // two creation options, which are handed to the context as separate objects.
    if (platformCreation && securityKeyCreation && platformCreation->relyingPartyIdentifier != securityKeyCreation->relyingPartyIdentifier)
        return HZMakeRequestError("All Public Key Credential requests must use the same relyingPartyIdentifier.");
    // Password and vendor-account requests have no relying party, so a list made up of those alone
    // passes without one.
    if ((platformCreation || platformAssertion || securityKeyCreation || securityKeyAssertion || accountRegistration) && !relyingParty)
        return HZMakeRequestError("All Public Key Credential requests must specify a relyingPartyIdentifier.");

    auto context = std::make_shared<Context>(kinds);
    context->zanticIDAuthorizationRequest = zanticID;
    context->relyingPartyIdentifier = relyingParty;
    context->platformKeyCredentialCreationOptions = platformCreation;
    context->platformKeyCredentialAssertionOptions = platformAssertion;
    context->securityKeyCredentialCreationOptions = securityKeyCreation;
    context->securityKeyCredentialAssertionOptions = securityKeyAssertion;
    context->platformAccountRegistrationOptions = accountRegistration;
    context->testOptions = testOptionsIfNeeded();
    context->authenticatedContext = authenticatedContext;
    // Filled by position, so the order must follow the struct. The first four values share one
    // type, and swapping two of them would still compile.
    context->proxiedClaims = Context::ProxiedClaims{fields_.proxiedAppName,         fields_.proxiedAppIdentifier,
                                                    fields_.proxiedBundleIdentifier, fields_.proxiedTeamIdentifier,
                                                    fields_.proxiedAssociatedDomains, fields_.proxiedIconData,
                                                    fields_.proxiedIconScale,        fields_.proxiedOriginDeviceName};
    context->proxySheetHeaderOverride = fields_.proxySheetHeaderOverride;
    context->proxySheetTitleOverride = fields_.proxySheetTitleOverride;
    context->proxySheetSubtitleOverride = fields_.proxySheetSubtitleOverride;
    context->proxySheetNoCredentialsErrorTitleOverride = fields_.proxySheetNoCredentialsErrorTitleOverride;
    context->proxySheetNoCredentialsErrorMessageOverride = fields_.proxySheetNoCredentialsErrorMessageOverride;
    context->useAlternativeSecurityKeysIcon = fields_.useAlternativeSecurityKeysIcon;
    context->proxyShouldIgnoreSilentRequestRequirements = fields_.proxyShouldIgnoreSilentRequestRequirements;

    // The two overrides for the missing credentials error are left out on purpose of this test's
    // reach: they may accompany any kind of request. An override set to an empty string still
    // counts, because only its presence is tested.
    const bool overridesSheet = fields_.proxySheetTitleOverride || fields_.proxySheetSubtitleOverride ||
                                fields_.useAlternativeSecurityKeysIcon || fields_.proxySheetHeaderOverride;
    // Uses the finished set of kinds, so the order of the requests does not matter. A security key
    // assertion plus a password leaves the password bit after masking and is refused; security key
    // requests alone leave zero. On refusal the context just built is dropped.
    if (overridesSheet && (kinds & ~(Context::kSecurityKeyRegistration | Context::kSecurityKeyAssertion)) != 0)
        return HZMakeRequestError("Proxy sheet overrides are only available for security key requests.");
    return context;
}
