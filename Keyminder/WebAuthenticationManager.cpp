/*
 * Runs passkey assertions and registrations against a passkey store. A request to sign in begins
 * as an operation record under a random UUID; login choices carry that UUID, and performing an
 * assertion finds the record through it. For AutoFill the gathered choices also go into a state
 * where a waiter is parked until a pick resumes it or clearing the operation cancels it. Both maps
 * are used on the serial queue, so calls are posted there and answer through completions. User
 * verification and the provider lookup leave the queue and come back, so records are copied or
 * looked up again afterwards.
 */
#include "Keyminder/WebAuthenticationManager.h"

#include <algorithm>
#include <set>

#include "Keyminder/AccountPasskeyToken.h"
#include "Keyminder/AgentCredentialSources.h"
#include "Keyminder/KeyminderLog.h"
#include "Keyminder/PRFSecrets.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/UserVerifier.h"
#include "Keyminder/WebAuthenticationErrors.h"
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"
#include "Keystile/RequestPanes/HZCredentialRequestConfirmButtonTestOptions.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/CoseKey.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Pinhallow/RequestModel/HZDevice.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestContext.h"
#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthenticatorTransport.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthenticatorMakeCredentialResponse.h"
#include "Keyminder/PinhallowAgent/RelyingPartyMatching.h"

namespace outside::keyminder {

using log::Pub;
using Keys = KRTVaultringPasskey::Metadata;
using Error_ = WebAuthenticationManagerError;

// The match is exact and case-sensitive, so "Required" gives nothing. begin() and runCreation()
// both turn nothing into preferred: an unknown word neither fails the request nor makes
// verification mandatory.
std::optional<HZCTAPUserVerificationRequirement> userVerificationRequirementFromString(std::string_view text) {
    if (text == "required") return HZCTAPUserVerificationRequirement::required;
    if (text == "preferred") return HZCTAPUserVerificationRequirement::preferred;
    if (text == "discouraged") return HZCTAPUserVerificationRequirement::discouraged;
    return std::nullopt;
}

// The inverse of the function above. The spelling matters beyond display:
// autoFillPasskeysForRunningOperation() compares the text stored in a login choice with "required"
// to decide whether an offer asks for verification.
const char* userVerificationRequirementString(HZCTAPUserVerificationRequirement requirement) {
    switch (requirement) {
        case HZCTAPUserVerificationRequirement::required: return "required";
        case HZCTAPUserVerificationRequirement::preferred: return "preferred";
        case HZCTAPUserVerificationRequirement::discouraged: return "discouraged";
    }
    // Reached by a value outside the enumeration, for instance one cast from an integer.
    return "preferred";
}

namespace {

// Copies the digest into a Data, the form in which the operation record keeps it and in which it
// is appended to the signed bytes.
Data sha256(crypto::ByteView bytes) {
    auto digest = crypto::Sha256::hash(bytes);
    return Data(digest.begin(), digest.end());
}

// The client data of a challenge, as the web engine's panel builds it: type 1 for an
// assertion, 0 for a registration.
constexpr std::int64_t kClientDataTypeCreate = 0;
constexpr std::int64_t kClientDataTypeGet = 1;

// The hash of these bytes is what gets signed, and the same bytes go back to the caller. They must
// be built once and kept: a second rendering with another key order or spacing would no longer
// match the signature.
Data clientDataJSON(std::int64_t type, const Data& challenge, const std::string& origin) {
    return wev::WevWebAuthenticationPanel::clientDataJSON(type, challenge, origin);
}

std::optional<WebAuthenticationManager::Operation::TestOverrides> overridesFrom(
    const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions) {
    // Absent options stay distinct from options that override nothing, because runCreation()
    // rejects overrides on a production manager even when no field in them is set.
    if (!testOptions) return std::nullopt;
    WebAuthenticationManager::Operation::TestOverrides overrides;
    // The confirm button's rule: only a prescribed success stands in for the user.
    if (testOptions->localAuthenticationResult)
        overrides.didPerformUserVerification = HZCredentialRequestConfirmButtonTestOptions::shouldOverrideLocalAuthenticationForTesting(testOptions);
    // didPerformUserVerification stays unset when no authentication result was prescribed.
    // performUserVerificationIfNeeded() takes its shortcut for true alone, so unset and false both
    // go through the ordinary checks.
    return overrides;
}

}  // namespace

// The manager must be owned by a shared_ptr from the start: its queued blocks keep it alive
// through shared_from_this(), which fails on an object without such an owner.
std::shared_ptr<WebAuthenticationManager> WebAuthenticationManager::managerForTesting(bool isForTesting) {
    return std::shared_ptr<WebAuthenticationManager>(new WebAuthenticationManager(isForTesting, standardDependencies(isForTesting)));
}

// Leaves the vaultring coordinator and the sharing group provider empty; the constructor fills
// them in. For a test manager createdPasskeys stays empty as well, and finishCreation() then skips
// the saved accounts.
WebAuthenticationManager::Dependencies WebAuthenticationManager::standardDependencies(bool isForTesting) {
    Dependencies dependencies;
    dependencies.passkeyStore = std::make_shared<KRTPasskeyStore>(isForTesting);
    dependencies.userVerifier = std::make_shared<LocalAuthenticationUserVerifier>();
    // Read once, when the manager is made. A device setting that changes later does not reach this
    // manager by itself.
    dependencies.deviceRequiresLocalAuthentication = _HZDevice::shouldRequireLocalAuthenticationForPlatformCredentials();
    // The user's new passkeys are kept among the saved accounts too; a test manager's are not.
    if (!isForTesting) dependencies.createdPasskeys = savedAccountPasskeys(nullptr);
    // The device's vendor account answers for its own account site.
    dependencies.accountToken = &PublicKeyCredentialManager::fetchZanticIDPasskeyToken;
    return dependencies;
}

// These three are carried over from the current set when the new one lacks them, because other
// methods dereference them unchecked. The rest is replaced as given: an empty userVerifier makes
// each request that brings a context fail with invalidUserVerification, unless a test override
// answers first. deps_ is written on the caller's thread and not on queue_, so call this before
// any work is queued.
void WebAuthenticationManager::replaceDependenciesForTesting(Dependencies dependencies) {
    if (!dependencies.passkeyStore) dependencies.passkeyStore = deps_.passkeyStore;
    if (!dependencies.vaultringCoordinator) dependencies.vaultringCoordinator = deps_.vaultringCoordinator;
    if (!dependencies.sharingGroupProvider) dependencies.sharingGroupProvider = deps_.sharingGroupProvider;
    deps_ = std::move(dependencies);
}

WebAuthenticationManager::WebAuthenticationManager(bool isForTesting, Dependencies dependencies)
    : isForTesting_(isForTesting),
      deps_(std::move(dependencies)),
      queue_(dispatch::Queue::makeSerial(isForTesting ? "com.zantic.Keyminder.WebAuthenticationManager.testing"
                                                      : "com.zantic.Keyminder.WebAuthenticationManager")) {
    // After this, the store, the coordinator and the group provider are set for the manager's
    // whole life. userVerifier, createdPasskeys and accountToken may stay empty and are tested
    // where they are used.
    if (!deps_.passkeyStore) deps_.passkeyStore = std::make_shared<KRTPasskeyStore>(isForTesting);
    if (!deps_.vaultringCoordinator) deps_.vaultringCoordinator = std::make_shared<KRTSavedAccountVaultringCoordinator>(isForTesting);
    if (!deps_.sharingGroupProvider) deps_.sharingGroupProvider = KRTOngoingSharingGroupProvider::sharedProvider();
}

// Read by a test manager only; a production manager stores the choices without effect. Passing
// nothing means that the providers have no passkeys to offer. Since the value is set on queue_, a
// request for login choices that is queued later sees it.
void WebAuthenticationManager::setTestCredentialProviderLoginChoices(std::optional<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> choices) {
    queue_->async([self = shared_from_this(), choices = std::move(choices)]() mutable {
        self->testCredentialProviderLoginChoices_ = std::move(choices);
    });
}

// MARK: Operations

void WebAuthenticationManager::hasOperation(UUID operation, std::function<void(bool)> completion) {
    // Answers for the moment the block runs: operations begun or cleared by blocks queued earlier
    // are already counted.
    queue_->async([self = shared_from_this(), operation, completion = std::move(completion)] {
        completion(!self->operations_.empty() && self->operations_.contains(operation));
    });
}

void WebAuthenticationManager::beginOperation(std::string clientApplicationIdentifier,
                                              std::shared_ptr<const JWXCredentialRequestContext> context,
                                              std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                              Completion<UUID> completion) {
    queue_->async([self = shared_from_this(), id = std::move(clientApplicationIdentifier), context = std::move(context),
                   testOptions = std::move(testOptions), completion = std::move(completion)] {
        if (!context) return completion(makeError(Error_::invalidRequestContext));
        completion(self->begin(id, *context, testOptions));
    });
}

// Checks the request before storing anything, so an error leaves operations_ untouched and needs
// no clearing. A context without platform assertion options is accepted too, with assertionOptions
// unset: asking for its login choices then fails with invalidRequestContext, and performing an
// assertion with it fails with invalidState.
Result<UUID> WebAuthenticationManager::begin(const std::string& clientApplicationIdentifier,
                                             const JWXCredentialRequestContext& context,
                                             const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions) {
    // Test options count only in test mode; a production manager ignores them silently.
    std::optional<Operation::TestOverrides> overrides;
    if (isForTesting_ && testOptions) {
        overrides = overridesFrom(testOptions);
        // With this field unset, performUserVerificationIfNeeded() on a test manager does not
        // treat local authentication as demanded by the device.
        overrides->shouldRequireLocalAuthenticationForPlatformCredentials.reset();
    }
    const UUID uuid = UUID::random();
    if (!context.relyingPartyIdentifier) {
        authorizationLog().fault("Received credential request context with no relying party", {});
        return makeError(Error_::invalidRequestContext);
    }
    Operation operation{clientApplicationIdentifier, *context.relyingPartyIdentifier, std::nullopt, overrides};
    if (const auto& options = context.platformKeyCredentialAssertionOptions) {
        Operation::AssertionOptions record;
        record.allowedCredentials = options->allowedCredentials;
        // An unknown text such as "maybe" becomes preferred. A request without any preference
        // leaves the record's own default in place.
        if (options->userVerificationPreference)
            record.userVerificationPreference = userVerificationRequirementFromString(*options->userVerificationPreference)
                                                    .value_or(HZCTAPUserVerificationRequirement::preferred);
        // The first source present wins, in the order hash, JSON, challenge. clientDataHash is
        // filled in each accepted case, because both signing and the provider lookup need it. A
        // request with none of the three is refused, since there would be nothing to sign over.
        if (options->clientDataHash) {
            // The caller built the client data itself: what is signed is its hash, and JSON
            // that came along is not what was hashed as far as the manager knows.
            record.clientDataHash = *options->clientDataHash;
        } else if (options->clientDataJSON) {
            // The caller's bytes are hashed as they came, without parsing or reformatting, so the
            // signature covers exactly what the caller will send on.
            record.originalClientDataJSON = *options->clientDataJSON;
            record.clientDataHash = sha256(*options->clientDataJSON);
        } else if (options->challenge) {
            const std::string origin = options->origin.value_or("https://" + options->relyingPartyIdentifier);
            record.originalClientDataJSON =
                clientDataJSON(kClientDataTypeGet, *options->challenge, origin);
            record.clientDataHash = sha256(*record.originalClientDataJSON);
        } else {
            authorizationLog().error("Authorization options missing challenge, clientDataJSON, and clientDataHash", {});
            return makeError(Error_::invalidRequestContext);
        }
        // Kept as the request gave it, without the https default used above.
        // autoFillPasskeysForRunningOperation() makes no offer for a web page when the origin is
        // unset.
        record.origin = options->origin;
        record.requestStyle = context.requestStyle;
        record.extensions = options->extensions;
        operation.assertionOptions = std::move(record);
    }
    // The record stays when an assertion ends, so a failed attempt can be repeated with the same
    // UUID. It goes away when clearOperation() is called with that UUID, which the owner of the
    // request therefore has to do.
    operations_[uuid] = std::move(operation);
    return uuid;
}

// MARK: Login choices

std::vector<JWXPlatformPublicKeyCredentialLoginChoice> WebAuthenticationManager::filterLoginChoices(
    std::vector<JWXPlatformPublicKeyCredentialLoginChoice> choices, const JWXPublicKeyCredentialDescriptorList& allowed) {
    // IDs are compared as base64 text, the form loginChoice() gives to stored passkeys, while
    // descriptors hold raw bytes: 01 02 03 becomes "AQID".
    std::set<std::string> allowedIDs;
    for (const auto& descriptor : allowed) {
        if (!descriptor) continue;
        const auto& transports = descriptor->transports();
        // A descriptor with no transport list, or an empty one, sets no restriction and is
        // admitted. With a list, one passkey transport among several names is enough, and a list
        // made up of unknown or other transports shuts the entry out.
        bool admitted = !transports || transports->empty();
        if (!admitted) {
            // Names of no known transport are dropped; a passkey transport admits the entry.
            for (const auto& name : *transports) {
                const auto transport = HZCTAPAuthenticatorTransport::fromRawValue(name);
                admitted = admitted || (transport && transport->isPasskeyTransport());
            }
        }
        if (admitted) allowedIDs.insert(base64Encode(descriptor->credentialID()));
    }
    // The incoming order is preserved. If every descriptor was shut out, allowedIDs is empty and
    // no choice is kept, which is stricter than having no allow list. The caller therefore skips
    // this function for an empty list, which means no restriction.
    std::vector<JWXPlatformPublicKeyCredentialLoginChoice> kept;
    for (auto& choice : choices) {
        // A stored passkey is known by its identifier, a provider's by its credential identity.
        std::optional<std::string> id;
        if (choice.identifier()) id = choice.identifier()->credentialID;
        else if (choice.credentialIdentity()) id = choice.credentialIdentity()->credentialID;
        // Without an ID the choice cannot be compared with the allow list, so it is left out and
        // not let through.
        if (!id) {
            authorizationLog().error("Found login choice with no credential ID", {});
            continue;
        }
        if (allowedIDs.contains(*id)) kept.push_back(std::move(choice));
    }
    return kept;
}

std::vector<KRTVaultringPasskey> WebAuthenticationManager::sortedNewestFirst(std::vector<KRTVaultringPasskey> passkeys) {
    // Stability keeps passkeys with equal dates in their incoming order: dates 10, 30, 30 come out
    // as 30, 30, 10 without swapping the two equal ones.
    std::stable_sort(passkeys.begin(), passkeys.end(),
                     [](const KRTVaultringPasskey& a, const KRTVaultringPasskey& b) { return a.lastModifiedDate > b.lastModifiedDate; });
    return passkeys;
}

// Gives nothing for a passkey without a user handle or a name, so one incomplete item drops out of
// the list and does not fail the whole request. The credential ID and the user handle go in as
// base64 text, and finishAssertion() decodes both again. The operation UUID goes in as well, which
// is how runAssertion() later finds the request this choice answers.
std::optional<JWXPlatformPublicKeyCredentialLoginChoice> WebAuthenticationManager::loginChoice(const KRTVaultringPasskey& passkey,
                                                                           const std::string& relyingParty, UUID operation) const {
    auto userHandle = passkey.metadata.data(Keys::DataKeys::userHandle);
    if (!userHandle) {
        authorizationLog().error("Found passkey without user handle", {});
        return std::nullopt;
    }
    auto name = passkey.metadata.string(Keys::StringKeys::name);
    if (!name) {
        authorizationLog().error("Found passkey without name", {});
        return std::nullopt;
    }
    const std::string encodedUserHandle = base64Encode(*userHandle);
    const std::string& group = passkey.group;
    auto customTitle = deps_.vaultringCoordinator->customTitleForPasskeyWithUserHandle(encodedUserHandle, relyingParty, group);
    auto identifier = KRTPublicKeyCredentialIdentifier::initWithCredentialID(base64Encode(passkey.credentialID), group);
    std::optional<std::string> groupName;
    // Only the cache is asked. A group that is not in it gives a choice without a group name, not
    // an error.
    if (auto cached = deps_.sharingGroupProvider->cachedGroupWithID(group)) groupName = cached->displayName;
    // A choice the core library refuses to make is dropped without a word.
    return JWXPlatformPublicKeyCredentialLoginChoice::initWithName(*name, *name, std::move(customTitle), std::move(identifier),
                                                                   encodedUserHandle, relyingParty, operation, group,
                                                                   std::move(groupName));
}

// An error of the store is passed on, while a passkey that cannot become a choice is skipped. A
// relying party without passkeys gives an empty list, which counts as success.
Result<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> WebAuthenticationManager::passkeyStoreLoginChoices(const std::string& relyingParty,
                                                                                             UUID operation) {
    auto passkeys = deps_.passkeyStore->passkeys(relyingParty, false);
    if (!passkeys) return passkeys.error();
    std::vector<JWXPlatformPublicKeyCredentialLoginChoice> choices;
    for (const auto& passkey : sortedNewestFirst(std::move(*passkeys)))
        if (auto choice = loginChoice(passkey, relyingParty, operation)) choices.push_back(std::move(*choice));
    return choices;
}

void WebAuthenticationManager::passkeyAssertionLoginChoices(UUID operation,
                                                            Completion<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> completion) {
    queue_->async([self = shared_from_this(), operation, completion = std::move(completion)]() mutable {
        auto found = self->operations_.find(operation);
        if (found == self->operations_.end()) {
            authorizationLog().error("Unknown operation {} in {}", {Pub(operation.uuidString()), Pub("passkeyAssertionLoginChoices(for:)")});
            return completion(makeError(Error_::unknownOperation));
        }
        // Copied, because the lambda below can run after the operation was cleared and its map
        // entry destroyed.
        const Operation record = found->second;
        if (!record.assertionOptions) {
            authorizationLog().error("No assertion options in {}", {Pub("passkeyAssertionLoginChoices(for:)")});
            return completion(makeError(Error_::invalidRequestContext));
        }
        // Runs once both sources have answered: it filters, annotates, records and delivers the
        // choices. It has to run on queue_, since it reads operations_ and writes autoFillStates_.
        auto finish = [self, operation, record, completion](std::vector<JWXPlatformPublicKeyCredentialLoginChoice> choices) {
            // The operation may have been cleared (a cancellation) while other passkeys were
            // being gathered: an AutoFill state made now would wait for a pick for ever.
            if (!self->operations_.contains(operation)) return completion(makeError(Error_::unknownOperation));
            const auto& options = *record.assertionOptions;
            // An empty allow list counts as none: the choices are not filtered, and the offers
            // later report that no allow list was used.
            const bool nonEmptyAllowList = options.allowedCredentials && !options.allowedCredentials->empty();
            if (nonEmptyAllowList) choices = filterLoginChoices(std::move(choices), *options.allowedCredentials);
            // Every choice, the stored passkeys' too, carries the request's user verification
            // preference: an AutoFill offer asks the person to verify exactly when its choice's
            // preference is "required", and a pick of a stored passkey offered without it would
            // come back with no authenticated context and fail with invalidUserVerification.
            for (auto& choice : choices)
                choice = choice.withUserVerificationPreference(userVerificationRequirementString(options.userVerificationPreference));
            // Requests of this style are finished through getAutoFillAssertionResult() and
            // performAssertionUsingAutoFillPasskey(), and both look up the state made here. It has
            // to be in the map before completion runs, as the caller may ask for the result
            // straight away. The choices are copied into it because the originals are moved out
            // below.
            if (options.requestStyle == 1) {
                auto state = std::make_shared<AutoFillState>();
                state->requestUsedNonEmptyAllowList = nonEmptyAllowList;
                state->loginChoices = choices;
                self->autoFillStates_[operation] = std::move(state);
            }
            completion(std::move(choices));
        };
        // The two sources are asked at the same time: the providers' answer is awaited while
        // the store is read. The stored passkeys come first, then the providers'. A store that
        // fails ends the call with its error, and the providers' answer is then dropped.
        struct Gathering {
            std::optional<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> stored;
            std::optional<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> provided;
            bool failed = false;
        };
        // Shared by both callbacks, since the provider's can run after this block has returned. No
        // lock is needed: the fields are written on queue_.
        auto gathering = std::make_shared<Gathering>();
        auto joinIfDone = [gathering, finish] {
            // Each source calls this once, and the later of the two does the join. An empty list
            // counts as an answer, so the test asks whether the optionals are set and not whether
            // they hold anything: no stored passkeys and two from providers give a list of two.
            if (gathering->failed || !gathering->stored || !gathering->provided) return;
            auto choices = std::move(*gathering->stored);
            choices.insert(choices.end(), std::make_move_iterator(gathering->provided->begin()),
                           std::make_move_iterator(gathering->provided->end()));
            finish(std::move(choices));
        };
        // A test manager answers before this call returns; joinIfDone() then finds stored unset
        // and does nothing until the store has been read below. A production manager posts the
        // answer to queue_, where it cannot run before this block has ended.
        self->credentialProviderLoginChoices(record.relyingParty, operation, record.assertionOptions->clientDataHash,
                                             userVerificationRequirementString(record.assertionOptions->userVerificationPreference),
                                             [gathering, joinIfDone](std::vector<JWXPlatformPublicKeyCredentialLoginChoice> provided) {
            gathering->provided = std::move(provided);
            joinIfDone();
        });
        auto stored = self->passkeyStoreLoginChoices(record.relyingParty, operation);
        if (!stored) {
            // A provider answer that arrives later finds the flag set, so completion is not called
            // a second time.
            gathering->failed = true;
            return completion(stored.error());
        }
        gathering->stored = std::move(*stored);
        joinIfDone();
    });
}

void WebAuthenticationManager::credentialProviderLoginChoices(const std::string& relyingParty, UUID operation, const Data& clientDataHash,
                                                              const std::string& userVerificationPreference,
                                                              std::function<void(std::vector<JWXPlatformPublicKeyCredentialLoginChoice>)> completion) {
    // A test manager contacts no provider and answers at once from the preset choices; without any
    // it answers with an empty list.
    if (isForTesting_) return completion(testCredentialProviderLoginChoices_.value_or(std::vector<JWXPlatformPublicKeyCredentialLoginChoice>{}));
    fetchProviderPasskeys(relyingParty, [self = shared_from_this(), operation, clientDataHash, userVerificationPreference,
                                         completion = std::move(completion)](std::vector<ExternalPasskeyIdentity> identities) mutable {
        // The answer is moved to queue_ wherever it arrived, because completion goes on to use the
        // gathered lists and the manager's maps.
        self->queue_->async([identities = std::move(identities), operation, clientDataHash, userVerificationPreference,
                             completion = std::move(completion)] {
            // A provider signs for the operation itself: its choices carry what it signs.
            std::vector<JWXPlatformPublicKeyCredentialLoginChoice> choices;
            for (const auto& identity : identities)
                choices.push_back(loginChoiceForProviderPasskey(identity, operation, clientDataHash, userVerificationPreference));
            completion(std::move(choices));
        });
    }, deps_.providerIdentitySource);
}

// MARK: Assertions

void WebAuthenticationManager::performUserVerificationIfNeeded(HZCTAPUserVerificationRequirement requirement, const Context& context,
                                          const std::optional<Operation::TestOverrides>& overrides,
                                          std::function<void(Result<bool>)> then) {
    // The order of the cases decides the outcome. A test override of true ends the check first. A
    // context, when there is one, is evaluated even if verification is discouraged, and a failed
    // evaluation fails the request. Without a context the requirement and the device's demand
    // decide. The caller gets true for a verified user, false to go on without verification, or an
    // error that ends the request.
    if (overrides && overrides->didPerformUserVerification == true) return then(true);
    if (context) {
        // A context that nobody can check fails the request; going on with false would hide that
        // the user's authentication was not looked at.
        if (!deps_.userVerifier) return then(makeError(Error_::invalidUserVerification));
        // The check may take the user's time: other calls of the manager run meanwhile, and
        // the caller goes on with what it copied before.
        deps_.userVerifier->evaluate(*context, [self = shared_from_this(), then = std::move(then)](Status verified) {
            // The verifier may complete on any queue, so the rest of the request returns to queue_
            // before it uses the store.
            self->queue_->async([verified, then] {
                if (!verified) return then(verified.error());
                then(true);
            });
        });
        return;
    }
    // From here on no context was given. Required fails at once; preferred and discouraged fail as
    // well when the device demands local authentication. Otherwise the answer is false: preferred
    // on a device without that demand goes on, and the authenticator data will not claim a
    // verified user.
    if (requirement == HZCTAPUserVerificationRequirement::required) return then(makeError(Error_::invalidUserVerification));
    // A test manager looks at its overrides and not at the device, so a test does not depend on
    // the settings of the machine it runs on.
    const bool demanded = isForTesting_
                              ? (overrides && overrides->shouldRequireLocalAuthenticationForPlatformCredentials == true)
                              : deps_.deviceRequiresLocalAuthentication;
    if (demanded) return then(makeError(Error_::invalidUserVerification));
    then(false);
}

void WebAuthenticationManager::performAssertion(JWXPlatformPublicKeyCredentialLoginChoice loginChoice, Context authenticatedContext,
                                                Completion<Assertion> completion) {
    queue_->async([self = shared_from_this(), loginChoice = std::move(loginChoice), authenticatedContext,
                   completion = std::move(completion)] { self->runAssertion(loginChoice, authenticatedContext, completion); });
}

// Must run on queue_. It serves direct picks as well as AutoFill picks. The completion can be
// called before this returns, or later when a context has to be evaluated first, so callers must
// not rely on either.
void WebAuthenticationManager::runAssertion(const JWXPlatformPublicKeyCredentialLoginChoice& loginChoice, const Context& authenticatedContext,
                                            Completion<Assertion> completion) {
    // A choice without a UUID belongs to no request. It gets the same error as one whose operation
    // was already cleared.
    if (!loginChoice.publicKeyCredentialOperationUUID()) return completion(makeError(Error_::unknownOperation));
    auto found = operations_.find(*loginChoice.publicKeyCredentialOperationUUID());
    if (found == operations_.end()) return completion(makeError(Error_::unknownOperation));
    Operation operation = found->second;  // a copy: clearing the operation meanwhile does not reach it
    if (loginChoice.isRegistrationRequest() || !operation.assertionOptions) {
        authorizationLog().fault("Tried to perform assertion for registration request.", {});
        return completion(makeError(Error_::invalidState));
    }
    const auto requirement = operation.assertionOptions->userVerificationPreference;
    // Taken out before the call, because the order in which arguments are evaluated is
    // unspecified: the lambda may already have moved the operation away when the overrides are
    // read.
    auto overrides = operation.testOverrides;
    performUserVerificationIfNeeded(requirement, authenticatedContext, overrides,
               [self = shared_from_this(), operation = std::move(operation), loginChoice, completion](Result<bool> verified) {
        if (!verified) return completion(verified.error());
        completion(self->finishAssertion(operation, loginChoice, *verified));
    });
}

// The part after verification, which runs without further waiting: decode the choice, sign,
// compute the extension outputs, then assemble the answer. Any error returns before an assertion
// exists, so the caller gets a complete assertion or none. The operation must have assertion
// options, which runAssertion() has checked.
Result<WebAuthenticationManager::Assertion> WebAuthenticationManager::finishAssertion(const Operation& operation,
                                                                                    const JWXPlatformPublicKeyCredentialLoginChoice& loginChoice,
                                                                                    bool verified) {
    const auto& options = *operation.assertionOptions;
    // A provider's choice carries a credential identity in place of an identifier. The passkey
    // store cannot sign for it, so it ends here.
    if (!loginChoice.identifier()) {
        authorizationLog().fault("Found a login choice with no identifier.", {});
        return makeError(Error_::invalidState);
    }
    const Base64DecodeOptions strict{};
    auto credentialID = base64Decode(loginChoice.identifier()->credentialID, strict);
    if (!credentialID) {
        authorizationLog().fault("Could not decode credential ID.", {});
        return makeError(Error_::invalidState);
    }
    auto userHandle = base64Decode(loginChoice.userHandle(), strict);
    if (!userHandle) {
        authorizationLog().fault("Could not decode user handle.", {});
        return makeError(Error_::invalidState);
    }
    // The backup flags follow what the store does with this passkey's key: a passkey kept on
    // this device only is no backed-up one, so BE and BS stay clear for it.
    const auto rpIDHash = crypto::Sha256::hash(crypto::asBytes(operation.relyingParty));
    // Set by bytesToSign() as a side effect. Both ways of signing below go through that lambda, so
    // this holds the very bytes the signature covers, and they must go into the assertion
    // unchanged.
    Data authenticatorData;
    // Appends the client data hash to the authenticator data, the layout WebAuthn signs. The
    // relying party hash, flags and counter take 32 + 1 + 4 = 37 bytes, so with a 32-byte client
    // data hash 69 bytes are signed.
    auto bytesToSign = [&](const KRTVaultringPasskey& passkey) {
        // With the WebAuthn flag bits, a verified user and a synchronizable passkey give 0x01 |
        // 0x04 | 0x08 | 0x10 = 0x1D, while an unverified user with a passkey kept on this device
        // gives 0x01.
        HZCTAPAuthData::Flags flags{HZCTAPAuthData::Flags::userPresent};
        if (verified) flags.bits |= HZCTAPAuthData::Flags::userVerified;
        if (passkey.isSynchronizable) flags.bits |= HZCTAPAuthData::Flags::backupEligible | HZCTAPAuthData::Flags::backupState;
        // Without attested credential data or extensions the authenticator data always builds.
        authenticatorData = HZCTAPAuthData::make(rpIDHash, flags, 0, std::nullopt, std::nullopt)->webAuthnEncoded();
        Data signedBytes = authenticatorData;
        signedBytes.insert(signedBytes.end(), options.clientDataHash.begin(), options.clientDataHash.end());
        return signedBytes;
    };
    // The lambda is called on the spot, so that either branch can return early with an error and
    // both end in one result to check.
    Result<Data> signature = [&]() -> Result<Data> {
        // The store signs with the passkey outside any sharing group; its item gives the flags
        // too, in one read. A choice in a sharing group takes its flags from that group's item.
        if (loginChoice.identifier()->groupID == KRTOngoingSharingGroupIDNone)
            return deps_.passkeyStore->sign(bytesToSign, *credentialID, true);
        auto passkey = deps_.passkeyStore->passkey(*credentialID, loginChoice.identifier()->groupID, false);
        if (!passkey) return passkey.error();
        return deps_.passkeyStore->sign(bytesToSign(*passkey), *credentialID, true);
    }();
    if (!signature) return signature.error();

    // Computed after signing, because a large blob write changes the stored passkey: when signing
    // fails, the blob stays as it was.
    auto outputs = assertionExtensionOutputs(options, *credentialID, operation.relyingParty, loginChoice.identifier()->groupID);
    if (!outputs) return outputs.error();

    auto assertion = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
    assertion->relyingPartyIdentifier = operation.relyingParty;
    assertion->authenticatorData = authenticatorData;
    assertion->signature = std::move(*signature);
    assertion->userHandle = std::move(*userHandle);
    // Empty when the request brought a client data hash: begin() then keeps no JSON, and the
    // caller holds its own.
    assertion->rawClientDataJSON = options.originalClientDataJSON.value_or(Data{});
    assertion->credentialID = std::move(*credentialID);
    // The first star opens the result checked above, the second the optional inside it. Without
    // outputs the extensions stay unset, which differs from a present but empty set.
    if (*outputs) assertion->extensions = JWXPublicKeyCredentialAssertionExtensionOutputs::fromCTAP(**outputs);
    assertion->attachment = std::string(HZFIDOAuthenticatorAttachmentPlatform);
    return assertion;
}

Result<std::optional<HZCTAPExtensionOutput>> WebAuthenticationManager::assertionExtensionOutputs(const Operation::AssertionOptions& options,
                                                                                               const Data& credentialID,
                                                                                               const std::string& relyingParty,
                                                                                               const std::string& groupID) {
    // Three outcomes must be kept apart: an error ends the assertion, an empty optional means
    // there is nothing to report, and a filled one carries outputs. A request without extensions
    // takes the second.
    if (!options.extensions) return std::optional<HZCTAPExtensionOutput>();
    const auto& inputs = *options.extensions;
    std::optional<HZCTAPLargeBlobExtensionOutput> largeBlob;
    if (inputs.largeBlob) {
        using Write = JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Write;
        // The blob lives on the chosen passkey's item: a passkey of a sharing group is read and
        // saved in that group, never looked up outside every group (where it is not found, or
        // another item of the same identifier is).
        auto made = [&]() -> Result<HZCTAPLargeBlobExtensionOutput> {
            // The operation is a variant: a held Write is a write, and anything else is treated as
            // a read.
            if (const auto* write = std::get_if<Write>(&inputs.largeBlob->operation)) {
                // The whole item is fetched, its blob replaced and the item saved again, so its
                // other metadata survives. If either step fails, the assertion fails with the
                // store's error and does not report an unsuccessful write.
                auto stored = deps_.passkeyStore->passkey(credentialID, groupID, false);
                if (!stored) return stored.error();
                stored->metadata.setData(Keys::DataKeys::largeBlob, write->data);
                if (auto saved = deps_.passkeyStore->save(*stored); !saved) return saved.error();
                return HZCTAPLargeBlobExtensionOutput::make(std::nullopt, std::nullopt, true);
            }
            // A read.
            if (relyingParty == kAccountServiceRelyingPartyIdentifier && deps_.accountToken)
                return HZCTAPLargeBlobExtensionOutput::make(std::nullopt, deps_.accountToken(options.clientDataHash, inputs), std::nullopt);
            auto stored = deps_.passkeyStore->passkey(credentialID, groupID, false);
            if (!stored) return stored.error();
            return HZCTAPLargeBlobExtensionOutput::make(std::nullopt, stored->metadata.data(Keys::DataKeys::largeBlob), std::nullopt);
        }();
        if (!made) return made.error();
        largeBlob = std::move(*made);
    }
    std::optional<HZCTAPPRFExtensionOutput> prf;
    if (inputs.prf) {
        // An error ends the assertion, while a success may still hold no secrets; prf then stays
        // unset.
        auto secrets = prfSecrets(credentialID, inputs.prf->inputValues, inputs.prf->perCredentialInputValues, *deps_.passkeyStore);
        if (!secrets) return secrets.error();
        if (*secrets) prf = HZCTAPPRFExtensionOutput(std::move((*secrets)->secret1), std::move((*secrets)->secret2));
    }
    // This tests the input for the large blob but the output for PRF. A requested blob has its
    // output by now, as failures returned above, whereas PRF can be requested and give nothing. A
    // request for PRF alone without secrets therefore reports no extensions at all.
    if (!inputs.largeBlob && !prf) return std::optional<HZCTAPExtensionOutput>();
    return std::optional<HZCTAPExtensionOutput>(HZCTAPExtensionOutput{std::move(largeBlob), std::move(prf), std::nullopt});
}

// MARK: AutoFill

void WebAuthenticationManager::getAutoFillAssertionResult(UUID operation, Completion<Assertion> completion) {
    // Success is not answered here: the completion is parked in the state, and a pick or clear()
    // calls it later. The state comes from passkeyAssertionLoginChoices(), so that call has to
    // finish first; otherwise this fails with unknownOperation.
    queue_->async([self = shared_from_this(), operation, completion = std::move(completion)]() mutable {
        auto found = self->autoFillStates_.find(operation);
        if (found == self->autoFillStates_.end()) {
            authorizationLog().error("Could not find AutoFill state for {}", {Pub(operation.uuidString())});
            return completion(makeError(Error_::unknownOperation));
        }
        // A second waiter takes the place of the first, which hears nothing more from this
        // operation. Left unresumed it would wait for ever (an awaiter dropped unresumed is a
        // misuse), so it ends as a cleared operation's waiter does: the authorization domain's
        // cancellation, code 2, without user info.
        ++found->second->waiterGeneration;
        // The new waiter is in place before the earlier one is called. The raised generation also
        // cuts off a pick already running for the earlier waiter: one started at generation 1
        // finds 2 and leaves the new waiter alone.
        if (auto earlier = std::exchange(found->second->assertionResponseContinuation, std::move(completion)))
            earlier(Error(std::string(JWXAuthorizationErrorDomain), static_cast<std::int64_t>(JWXAuthorizationErrorCode::userCanceled)));
    });
}

// done says that the pick was dealt with, also when it was refused or failed. The assertion or its
// error goes to the waiter parked by getAutoFillAssertionResult(). A pick that is refused before
// the assertion starts does not touch the waiter, so another pick can still follow.
void WebAuthenticationManager::performAssertionUsingAutoFillPasskey(KRTPublicKeyCredentialIdentifier identifier, UUID operation,
                                                                    Context authenticatedContext,
                                                                    std::shared_ptr<const KRTSavedAccountContext> /*savedAccountContext*/,
                                                                    std::function<void()> done) {
    queue_->async([self = shared_from_this(), identifier = std::move(identifier), operation, authenticatedContext,
                   done = std::move(done)] {
        static constexpr std::string_view kMethod =
            "performAssertion(usingAutoFillPasskeyWithIdentifier:operationUUID:authenticatedLAContext:savedAccountContext:)";
        auto found = self->autoFillStates_.find(operation);
        if (found == self->autoFillStates_.end()) {
            authorizationLog().error("{} Could not find AutoFill state for {}", {Pub(kMethod), log::Priv(operation.uuidString())});
            if (done) done();
            return;
        }
        // This reference keeps the state alive for the callback below, even if clear() removes it
        // from the map while the user is being verified.
        auto state = found->second;
        const JWXPlatformPublicKeyCredentialLoginChoice* choice = nullptr;
        if (state->loginChoices) {
            // The pick must match one of the choices gathered for this operation; an identifier
            // that was not among them starts no assertion. Choices without an identifier cannot be
            // matched and are passed over.
            for (const auto& c : *state->loginChoices)
                if (c.identifier() && *c.identifier() == identifier) {
                    choice = &c;
                    break;
                }
        }
        if (choice == nullptr) {
            authorizationLog().error("{} Could not find selected login choice.", {Pub(kMethod)});
            if (done) done();
            return;
        }
        // Checked before the assertion starts: with nobody to receive the result, the user is not
        // asked and nothing is signed.
        if (!state->assertionResponseContinuation) {
            authorizationLog().error("{} No assertion response continuation.", {Pub(kMethod)});
            if (done) done();
            return;
        }
        // The waiter stays in the state while the assertion runs, so clearing the operation
        // meanwhile still cancels it; the pick then resumes only the very waiter it saw, if
        // nobody has resumed or replaced it since.
        const std::uint64_t waiter = state->waiterGeneration;
        self->runAssertion(*choice, authenticatedContext, [state, waiter, done](Result<Assertion> assertion) {
            // After a clear the slot is empty, and after a replacement the generation differs; in
            // both cases the assertion is dropped, since its waiter has already been told of a
            // cancellation. Otherwise the slot is emptied before the call, so a later clear()
            // finds no waiter to cancel.
            if (state->waiterGeneration == waiter && state->assertionResponseContinuation) {
                auto continuation = std::exchange(state->assertionResponseContinuation, nullptr);
                continuation(std::move(assertion));
            }
            if (done) done();
        });
    });
}

void WebAuthenticationManager::autoFillPasskeysForRunningOperation(std::string clientApplicationIdentifier,
                                                                   std::optional<URL> webPageURL,
                                                                   std::function<void(AutoFillOffers)> completion) {
    queue_->async([self = shared_from_this(), id = std::move(clientApplicationIdentifier), webPageURL = std::move(webPageURL),
                   completion = std::move(completion)] {
        // The search stops at the first match, so this counts on one running operation per
        // application identifier.
        auto entry = std::find_if(self->operations_.begin(), self->operations_.end(),
                                  [&](const auto& e) { return e.second.clientApplicationIdentifier == id; });
        // A refusal here and below is an empty set of offers and not an error, so the caller
        // cannot tell an unknown application from a page that does not match.
        if (entry == self->operations_.end()) return completion(AutoFillOffers{});
        auto state = self->autoFillStates_.find(entry->first);
        if (state == self->autoFillStates_.end() || !state->second->loginChoices) return completion(AutoFillOffers{});
        if (webPageURL) {
            const auto& options = entry->second.assertionOptions;
            if (!options || !options->origin) {
                authorizationLog().error("Unexpectedly received a web page URL for a request without an origin.", {});
                return completion(AutoFillOffers{});
            }
            // Scheme, host and port must all match: a page on another port or over plain
            // http is another origin.
            if (!agent::pageMatchesOrigin(*webPageURL, *options->origin)) return completion(AutoFillOffers{});
        }
        std::vector<KRTAutoFillPasskey> offers;
        for (const auto& choice : *state->second->loginChoices) {
            // Provider choices have no identifier. They are left out because
            // performAssertionUsingAutoFillPasskey() finds a pick by its identifier and could not
            // match them.
            if (!choice.identifier()) continue;
            // The entry's key goes along as the operation UUID, which the pick has to bring back.
            // A choice without a verification preference compares unequal to "required" and so
            // does not ask for verification.
            offers.push_back(KRTAutoFillPasskey{choice.name(), choice.customTitle(), choice.relyingPartyIdentifier().value_or(""),
                                                *choice.identifier(), entry->first,
                                                choice.userVerificationPreference() == std::optional<std::string>("required"),
                                                state->second->requestUsedNonEmptyAllowList});
        }
        completion(AutoFillOffers{std::move(offers), std::nullopt});
    });
}

// Clearing an unknown or already cleared operation does nothing, and done is called all the same,
// so callers may clear without checking first.
void WebAuthenticationManager::clearOperation(UUID operation, std::function<void()> done) {
    queue_->async([self = shared_from_this(), operation, done = std::move(done)] {
        self->clear(operation);
        if (done) done();
    });
}

void WebAuthenticationManager::clear(UUID operation) {
    // Both map entries go before the waiter is called, so whatever its callback queues finds the
    // operation gone. Operations without AutoFill have no state and end after this first step.
    operations_.erase(operation);
    auto found = autoFillStates_.find(operation);
    if (found == autoFillStates_.end()) return;
    // Held locally, because the erase below drops the map's reference while the waiter still has
    // to be taken out. A pick in progress holds its own reference to the same state and will find
    // the slot empty.
    auto state = found->second;
    autoFillStates_.erase(found);
    if (auto continuation = std::exchange(state->assertionResponseContinuation, nullptr)) {
        authorizationLog().notice("Canceling AutoFill assertion for cleared operation {}", {Pub(operation.uuidString())});
        continuation(Error(std::string(JWXAuthorizationErrorDomain), static_cast<std::int64_t>(JWXAuthorizationErrorCode::userCanceled)));
    }
}

// MARK: Registration

void WebAuthenticationManager::createPasskey(std::shared_ptr<const JWXPublicKeyCredentialCreationOptions> options,
                                             Context authenticatedContext, bool isConditionalRegistration,
                                             std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                             Completion<Registration> completion) {
    // A registration leaves no operation record. What it needs comes with this call, so
    // clearOperation() does not affect it.
    queue_->async([self = shared_from_this(), options = std::move(options), authenticatedContext, isConditionalRegistration,
                   testOptions = std::move(testOptions), completion = std::move(completion)] {
        if (!options) return completion(makeError(Error_::invalidRequestContext));
        self->runCreation(options, authenticatedContext, isConditionalRegistration, overridesFrom(testOptions), completion);
    });
}

void WebAuthenticationManager::runCreation(std::shared_ptr<const JWXPublicKeyCredentialCreationOptions> optionsPointer,
                                           const Context& authenticatedContext, bool isConditionalRegistration,
                                           const std::optional<Operation::TestOverrides>& overrides, Completion<Registration> completion) {
    const auto& options = *optionsPointer;
    // Stricter than begin(), which ignores test options on a production manager: here their mere
    // presence fails the registration, before anything is created.
    if (!isForTesting_ && overrides) {
        authorizationLog().error("Unexpectedly received test overrides while not in test mode", {});
        return completion(makeError(Error_::invalidState));
    }
    std::optional<Data> clientData;
    // The order of sources is that of begin(), but just the JSON handed back to the caller is
    // settled here. The response uses the "none" attestation format, with no statement signed over
    // the client data, so a given hash is not needed further. A hash without JSON leaves
    // clientData unset.
    if (options.clientDataHash) {
        clientData = options.clientDataJSON;
    } else if (options.clientDataJSON) {
        clientData = options.clientDataJSON;
    } else if (options.challenge) {
        clientData = clientDataJSON(kClientDataTypeCreate, *options.challenge, options.origin.value_or("https://" + options.relyingPartyIdentifier));
    } else {
        authorizationLog().error("Authorization options missing challenge, clientDataJSON, and clientDataHash", {});
        return completion(makeError(Error_::invalidRequestContext));
    }
    // Holds both for a request without a preference and for one with an unknown text.
    auto requirement = HZCTAPUserVerificationRequirement::preferred;
    if (options.userVerificationPreference)
        requirement = userVerificationRequirementFromString(*options.userVerificationPreference).value_or(requirement);
    // Captures the shared pointer and not the options reference: verification can outlast this
    // call, and the reference would then dangle.
    auto next = [self = shared_from_this(), optionsPointer, clientData, isConditionalRegistration, completion](Result<bool> verified) {
        if (!verified) return completion(verified.error());
        completion(self->finishCreation(*optionsPointer, clientData, *verified, isConditionalRegistration));
    };
    // A conditional registration never asks the user.
    if (isConditionalRegistration) return next(false);
    performUserVerificationIfNeeded(requirement, authenticatedContext, overrides, std::move(next));
}

// The order protects the user's old passkeys. They are listed first, the new passkey is created
// and its response encoded, and only then are the old ones deleted, so an error before that point
// leaves them in place.
Result<WebAuthenticationManager::Registration> WebAuthenticationManager::finishCreation(
    const JWXPublicKeyCredentialCreationOptions& options, const std::optional<Data>& clientData, bool didPerformUserVerification,
    bool isConditionalRegistration) {
    // Must come before createPasskey(): the new passkey has the same relying party and user
    // handle, so a list read afterwards would contain it and it would be deleted along with the
    // old ones.
    auto existing = deps_.passkeyStore->passkeys(options.relyingPartyIdentifier, false);
    if (!existing) return existing.error();
    std::vector<KRTVaultringPasskey> replaced;
    for (const auto& passkey : *existing) {
        auto handle = passkey.metadata.data(Keys::DataKeys::userHandle);
        // The user handle decides, not the name. A passkey stored as "ann" is replaced by one for
        // "anna" with the same handle, while the same name under another handle stays. A passkey
        // without a handle is left alone.
        if (handle && *handle == options.userIdentifier) replaced.push_back(passkey);
    }
    auto created = deps_.passkeyStore->createPasskey(options.userName, options.userDisplayName.value_or(""),
                                                     options.relyingPartyIdentifier, options.userIdentifier,
                                                     KRTOngoingSharingGroupIDNone);
    if (!created) return created.error();
    auto publicKey = deps_.passkeyStore->getPublicKey(created->credentialID);
    if (!publicKey) return publicKey.error();
    const Data coseKey = crypto::CoseKey::fromP256(*publicKey).encoded();
    // The encoder has no error result to check, so an empty key is taken as the sign of failure.
    // Going on would put a credential without a public key into the response.
    if (coseKey.empty()) {
        authorizationLog().fault("Could not encode public key for new passkey", {});
        return makeError(Error_::invalidState);
    }
    const auto& aaguid = KRTPasskeyStore::zanticAAGUID();
    auto attested = HZCTAPCredentialData::make(aaguid, created->credentialID, coseKey);
    if (!attested) return attested.error();

    // Creation-time extension outputs: in the authenticator data (extension data whenever
    // there are outputs) and, as client outputs, in the result. The attestation object holds
    // only the format, the empty statement and the authenticator data.
    auto extensionOutputs = registrationExtensionOutputs(options, created->credentialID);
    if (!extensionOutputs) return extensionOutputs.error();
    // The backup flags stay clear: the store keeps the new passkey's key on this device.
    auto authData = HZCTAPAuthData::make(options.relyingPartyIdentifier, didPerformUserVerification, std::move(*attested), *extensionOutputs,
                                         !isConditionalRegistration);
    if (!authData) return authData.error();
    auto response = HZCTAPAuthenticatorMakeCredentialResponse::make(std::string(JWXTAPAuthenticatorMakeCredentialResponse::kFormatNone),
                                                                    authData->webAuthnEncoded(), std::nullopt, *extensionOutputs);
    if (!response) return response.error();
    Data attestationObject = response->attestationObjectEncoded();

    // A deletion that fails ends the registration with its error, before the saved accounts hear
    // of the new passkey.
    for (const auto& passkey : replaced) {
        if (auto deleted = deps_.passkeyStore->deletePasskey(passkey.identifier); !deleted) return deleted.error();
    }
    // The saved-account store is this system's only list of the user's credentials: the
    // password manager, its export to another credential manager (which carries the private
    // key), custom titles of login choices and the last-used dates of assertions all read the
    // passkey's account there, and this store is not the passkey store. Without this record a
    // new passkey would be missing from all of them, and an export would lose it.
    if (deps_.createdPasskeys) {
        // A failed export is logged and does not fail the registration, because the passkey
        // already exists in the store. The value is an optional inside a result: a successful
        // export that holds no key skips the saved accounts without a log entry. The replaced
        // passkeys are handed over with the new one.
        auto key = deps_.passkeyStore->exportPrivateKey(created->credentialID);
        if (key && *key) deps_.createdPasskeys(*created, **key, replaced);
        else if (!key) authorizationLog().error("The new passkey is not kept among the saved accounts: {}", {log::Pub(key.error().debugDescription())});
    }

    auto registration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    registration->relyingPartyIdentifier = options.relyingPartyIdentifier;
    registration->attestationObject = std::move(attestationObject);
    // Stays unset when the request gave a hash without JSON; an assertion reports empty data in
    // the same case.
    registration->rawClientDataJSON = clientData;
    registration->credentialID = created->credentialID;
    registration->transports = std::vector<std::string>{std::string(JWXAuthenticatorTransportInternal),
                                                        std::string(JWXAuthenticatorTransportHybrid)};
    if (*extensionOutputs) registration->extensions = JWXPublicKeyCredentialRegistrationExtensionOutputs::fromCTAP(**extensionOutputs);
    registration->attachment = std::string(HZFIDOAuthenticatorAttachmentPlatform);
    return registration;
}

// Reports what the new passkey supports and, for PRF, its first secrets. As in
// assertionExtensionOutputs(), an empty optional means nothing was asked for, while an error ends
// the registration.
Result<std::optional<HZCTAPExtensionOutput>> WebAuthenticationManager::registrationExtensionOutputs(
    const JWXPublicKeyCredentialCreationOptions& options, const Data& credentialID) {
    const auto& inputs = options.extensions;
    if (!inputs) return std::optional<HZCTAPExtensionOutput>();
    std::optional<HZCTAPLargeBlobExtensionOutput> largeBlob;
    // A passkey supports a large blob from its creation; none is written or read now.
    if (inputs->largeBlob) {
        auto supported = HZCTAPLargeBlobExtensionOutput::make(true, std::nullopt, std::nullopt);
        if (!supported) return supported.error();
        largeBlob = std::move(*supported);
    }
    if (!inputs->prf) {
        if (!largeBlob) return std::optional<HZCTAPExtensionOutput>();
        return std::optional<HZCTAPExtensionOutput>(HZCTAPExtensionOutput{std::move(largeBlob), std::nullopt, std::nullopt});
    }
    // Takes the new credential's ID and reads from the store, so it can run only after the passkey
    // was created.
    auto secrets = prfSecrets(credentialID, inputs->prf->inputValues, inputs->prf->perCredentialInputValues, *deps_.passkeyStore);
    if (!secrets) return secrets.error();
    // Enabled whenever the request asked for PRF, with or without secrets.
    HZCTAPPRFExtensionOutput prf(true, std::nullopt, std::nullopt);
    // Without secrets the output still says enabled, with both secrets unset. An assertion
    // differs: there, no secrets means no PRF output.
    if (*secrets) {
        prf.secret1 = std::move((*secrets)->secret1);
        prf.secret2 = std::move((*secrets)->secret2);
    }
    return std::optional<HZCTAPExtensionOutput>(HZCTAPExtensionOutput{std::move(largeBlob), std::move(prf), std::nullopt});
}

}  // namespace outside::keyminder
