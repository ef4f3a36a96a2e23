/*
 * Answers the agent's questions about passkeys: it lists, deletes and looks them up, works with
 * provider extensions' passkeys and encodes CTAP commands. Deletion and the plain listing go
 * through the web authentication panel's local authenticator, while the browser listing and the
 * name check read `store_`, chosen at construction. For a provider's passkey, a caller first
 * fetches a request built from a running operation's login choices; a completion method later
 * cancels that operation and gives the credential to its delegate. The lookups by frame,
 * application or UUID all end in one shared method per task. The encoders return the client data
 * JSON together with the command, since the command carries a hash and not the JSON.
 */
#include "Keyminder/PublicKeyCredentialManager.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Keyminder/AgentCredentialSources.h"
#include "Keyminder/CTAPCommandEncoding.h"
#include "Keyminder/KeyminderLog.h"
#include "Keyminder/PRFSecrets.h"
#include "Keyminder/PublicKeyCredentialTestEntryPoints.h"
#include "Keyminder/WevOptionConversion.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/Passkeys/KRTWebBrowserPasskey.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Vaultring/VaultringError.h"

namespace outside::keyminder {

using Keys = KRTVaultringPasskey::Metadata;

PublicKeyCredentialManager::PublicKeyCredentialManager() : PublicKeyCredentialManager(false) {}

// The flag picks between two shared stores, so managers made this way with the same flag work on
// the same passkeys.
PublicKeyCredentialManager::PublicKeyCredentialManager(bool isForTesting)
    : PublicKeyCredentialManager(isForTesting, isForTesting ? sharedTestPasskeyStore() : sharedPasskeyStore()) {}

// `store` is used as given and not checked against the flag. The two should agree: the access
// group that `vaultringPasskeys` asks for follows the flag, while the items come from the store.
PublicKeyCredentialManager::PublicKeyCredentialManager(bool isForTesting, std::shared_ptr<KRTPasskeyStore> store)
    : isForTesting_(isForTesting), additions_(isForTesting), store_(std::move(store)) {
    // The process's sharing group provider is made now and named in the log; the manager asks
    // it again at each use instead of keeping it.
    authorizationLog().debug("Sharing group provider initialized: {}",
                             {log::Pub(KRTOngoingSharingGroupProvider::sharedProvider()->description())});
    vaultringCoordinator_ = std::make_shared<KRTSavedAccountVaultringCoordinator>(isForTesting_);
}

// The completion runs before this returns, on the caller's thread, so a caller should hold no lock
// that its completion takes.
void PublicKeyCredentialManager::getPasskeysDataForRelyingParty(std::string relyingParty,
                                                                std::function<void(Result<Value::Array>)> completion) {
    completion(allPasskeysDataForRelyingParty(relyingParty));
}

Result<Value::Array> PublicKeyCredentialManager::allPasskeysDataForRelyingParty(const std::string& relyingParty) {
    // The local authenticator's read can fail (its store): the failure is passed on rather
    // than answered as a relying party without passkeys.
    return wev::WevWebAuthenticationPanel::getAllLocalAuthenticatorCredentialsWithRPID(relyingParty);
}

namespace {

// Gives empty data when the identifier is missing or is not of the data type, so such an entry
// matches no identifier that has bytes in it.
Data credentialIDOf(const Value& credential) {
    const Value* id = credential.find(wev::kWevLocalCredentialIDKey);
    const Data* bytes = id != nullptr ? id->asData() : nullptr;
    return bytes != nullptr ? *bytes : Data{};
}

}  // namespace

void PublicKeyCredentialManager::deletePasskeyForRelyingParty(std::string relyingParty, Data credentialID,
                                                              std::function<void(Status)> completion) {
    // Only a credential of this relying party, in a sharing group or not, is deleted; another
    // relying party's passkey with the same identifier is never touched.
    auto credentials = wev::WevWebAuthenticationPanel::getAllLocalAuthenticatorCredentialsWithRPID(relyingParty);
    // A failed read is passed on as it is, so the caller can tell it from the "could not find"
    // error at the end.
    if (!credentials) return completion(credentials.error());
    // The deletion call takes the identifier alone and knows no relying party. Finding the
    // identifier in this relying party's list first is what ties the deletion to it, so this
    // search must stay even though the identifier would be enough to delete.
    for (const auto& credential : *credentials) {
        if (credentialIDOf(credential) == credentialID)
            return completion(wev::WevWebAuthenticationPanel::deleteLocalAuthenticatorCredentialWithID(credentialID));
    }
    authorizationLog().error("Could not find passkey {} for {}.", {log::Pub(base64Encode(credentialID)), log::Pub(relyingParty)});
    completion(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "Could not find expected passkey."));
}

// Success means that no passkey of the relying party is left, not that each deletion reported
// success. The result is read from a second listing.
void PublicKeyCredentialManager::deleteAllPasskeysForRelyingParty(std::string relyingParty, std::function<void(Status)> completion) {
    // An authenticator that cannot be read is an error, never "no passkeys, all deleted".
    auto credentials = wev::WevWebAuthenticationPanel::getAllLocalAuthenticatorCredentialsWithRPID(relyingParty);
    if (!credentials) return completion(credentials.error());
    // Nothing to delete counts as success, so repeating the call after a complete deletion
    // succeeds again.
    if (credentials->empty()) {
        authorizationLog().info("Found no passkeys for {}.", {log::Pub(relyingParty)});
        return completion(Status{});
    }
    authorizationLog().info("Deleting {} passkeys.", {log::Pub(static_cast<std::int64_t>(credentials->size()))});
    // A failed deletion does not stop the others; what is left is counted afterwards.
    for (const auto& credential : *credentials) (void)wev::WevWebAuthenticationPanel::deleteLocalAuthenticatorCredentialWithID(credentialIDOf(credential));
    // With 5 passkeys found and 2 that could not be deleted, this lists 2: the log names 2 and the
    // caller gets an error. A passkey whose deletion reported a failure but which is gone all the
    // same does no harm to the result.
    auto remaining = wev::WevWebAuthenticationPanel::getAllLocalAuthenticatorCredentialsWithRPID(relyingParty);
    if (remaining && remaining->empty()) return completion(Status{});
    if (remaining)
        authorizationLog().info("Could not delete {} passkeys.", {log::Pub(static_cast<std::int64_t>(remaining->size()))});
    // Also reached when the second listing itself fails. Then it is not known what is left, so
    // success cannot be claimed, and no number is logged.
    completion(HZMakeFailureReasonError(HZAuthorizationErrorCode::unknown, "Unable to delete some passkeys."));
}

// A store set on this manager takes precedence over the test store shared by the process.
std::shared_ptr<KRTPasskeyStore> PublicKeyCredentialManager::testPasskeyStore() const {
    return testStore_ ? testStore_ : sharedTestPasskeyStore();
}

// Two sources answer into one `Gathering`: the stored or test passkeys, and those of the provider
// extensions. The caller gets one list in the order in which the sources answered, and at the
// deadline whatever has arrived by then.
void PublicKeyCredentialManager::browserPasskeysForRelyingParty(std::string relyingParty,
                                                                std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                                                std::function<void(std::vector<KRTWebBrowserPasskey>)> completion) {
    // The stored (or test) passkeys and the provider extensions' passkeys are gathered under one
    // lock; the completion runs once, after the last of the two answers or at the deadline.
    struct Gathering {
        std::mutex lock;
        std::vector<KRTWebBrowserPasskey> passkeys;
        // Sources that have not answered yet.
        int pending = 0;
        // Set once, under the lock. It turns an answer after the deadline, and the timer after a
        // complete answer, into no-ops.
        bool done = false;
        std::function<void(std::vector<KRTWebBrowserPasskey>)> completion;
        // Must be called with the lock held and `done` still false. List and completion are moved
        // out before unlocking, so the completion runs without the lock and may take its time or
        // start another listing.
        void finish(std::unique_lock<std::mutex>& held) {
            done = true;
            auto all = std::move(passkeys);
            auto call = std::move(completion);
            held.unlock();
            call(std::move(all));
        }
    };
    // Shared, because the timer and the sources' callbacks can run after this method has returned.
    auto gathering = std::make_shared<Gathering>();
    // Set to the full number before a source is asked. The first branch below can answer at once;
    // if the count grew with each source instead, that answer would bring it from 1 to 0 and
    // complete the list without the providers.
    gathering->pending = 2;
    gathering->completion = std::move(completion);
    // Each source must call this once, also when it has nothing to give. A source that stayed
    // silent would hold the list back until the deadline, and one that answered twice would use up
    // the other's turn.
    auto answer = [gathering](std::vector<KRTWebBrowserPasskey> passkeys) {
        std::unique_lock lock(gathering->lock);
        if (gathering->done) return;
        for (auto& passkey : passkeys) gathering->passkeys.push_back(std::move(passkey));
        if (--gathering->pending == 0) gathering->finish(lock);
    };
    // Started before the sources are asked, so the time the store takes counts towards the
    // deadline. The timer is not cancelled when the answers are complete; it then finds `done` set
    // and returns.
    dispatch::Queue::global()->after(kBrowserPasskeysTimeout, [gathering, relyingParty] {
        std::unique_lock lock(gathering->lock);
        if (gathering->done) return;
        // `pending` is read under the lock: 1 here means that one source did answer and its
        // passkeys are in the list.
        authorizationLog().error("Listing the passkeys of {} gave up waiting for {} of its sources.",
                                 {log::Pub(relyingParty), log::Pub(static_cast<std::int64_t>(gathering->pending))});
        gathering->finish(lock);
    });
    // Test options replace the stored passkeys by those of the test authenticator. The provider
    // extensions are asked in both cases.
    if (testOptions) {
#if LUMORA_INTERNAL_BUILD
        test_getBrowserPasskeysForRelyingParty(relyingParty, answer);
#else
        // This build has no test authenticator, so it has no test passkeys to list.
        answer({});
#endif
    } else {
        // Every passkey of this store is the user's own and kept on this device only, so none
        // is left out for not being synchronisable.
        auto stored = store_->passkeys(relyingParty, false);
        // If the store cannot be read, this list stays empty and is still passed to `answer`, so
        // the providers' passkeys are not held up by the failure.
        std::vector<KRTWebBrowserPasskey> listed;
        if (stored) {
            for (const auto& passkey : *stored) {
                // A passkey without a stored name or user handle is listed all the same, with an
                // empty value in its place.
                listed.push_back(KRTWebBrowserPasskey{passkey.metadata.string(Keys::StringKeys::name).value_or(""), "",
                                                      passkey.relyingPartyIdentifier, passkey.credentialID,
                                                      passkey.metadata.data(Keys::DataKeys::userHandle).value_or(Data{}),
                                                      std::string(kOwnPasskeyProviderName)});
            }
        }
        answer(std::move(listed));
    }
    fetchProviderPasskeys(relyingParty, [answer](std::vector<ExternalPasskeyIdentity> identities) {
        std::vector<KRTWebBrowserPasskey> external;
        for (const auto& identity : identities) {
            // Providers give credential identifier and user handle as base64 text, whereas the
            // list carries bytes. Text that does not decode becomes empty data, and the entry
            // stays in the list.
            external.push_back(KRTWebBrowserPasskey{identity.userName, "", identity.relyingPartyIdentifier,
                                                    base64Decode(identity.credentialID).valueOr(Data{}),
                                                    base64Decode(identity.userHandle).valueOr(Data{}), identity.providerName});
        }
        answer(std::move(external));
    }, providerIdentitySource_);
}

void PublicKeyCredentialManager::getExternalPasskeyRequestForWebFrameIdentifier(const KRTGlobalFrameIdentifier& frame,
                                                                                const std::string& relyingPartyIdentifier,
                                                                                const std::string& credentialID,
                                                                                ExternalPasskeyRequestCompletion completion) {
    // A frame without a running operation gives a null operation, which the shared method answers
    // with a null request.
    getExternalPasskeyRequestForOperation(operationForWebFrameIdentifier(HZGlobalFrameIdentifier::initWithCoreFrameIdentifier(frame)),
                                          relyingPartyIdentifier, credentialID, std::move(completion));
}

void PublicKeyCredentialManager::getExternalPasskeyRequestForApplicationIdentifier(const std::string& applicationIdentifier,
                                                                                   const std::string& relyingPartyIdentifier,
                                                                                   const std::string& credentialID,
                                                                                   ExternalPasskeyRequestCompletion completion) {
    getExternalPasskeyRequestForOperation(operationForApplicationIdentifierIfExists(applicationIdentifier), relyingPartyIdentifier,
                                          credentialID, std::move(completion));
}

// Builds the request for a provider extension from the login choice the person selected. Every
// path runs the completion once; null stands for no operation or no matching choice.
void PublicKeyCredentialManager::getExternalPasskeyRequestForOperation(const OperationPtr& operation,
                                                                       const std::string& relyingPartyIdentifier,
                                                                       const std::string& credentialID,
                                                                       ExternalPasskeyRequestCompletion completion) {
    if (!operation) {
        authorizationLog().error("Received nil operation for web frame identifier", {});
        return completion(nullptr);
    }
    // The callback captures the operation itself because the extension inputs are read from its
    // options once the choices are there.
    queryExternalLoginChoicesForOperation(
        operation, [operation, relyingPartyIdentifier, credentialID, completion](std::optional<std::vector<HZOperationLoginChoice>> choices) {
            // `value_or` copies the list for the loop, and that copy is gone afterwards. `picked`
            // stays valid because `choices` shares the same choice objects and lives until the
            // callback returns; moving out of `choices` in the loop would leave the pointer
            // dangling.
            const JWXPlatformPublicKeyCredentialLoginChoice* picked = nullptr;
            for (const auto& choice : choices.value_or(std::vector<HZOperationLoginChoice>{})) {
                const auto* passkey = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(choice.choice.get());
                // The list can hold other kinds of choice, which the cast skips. Relying party and
                // credential identifier must both match, and the first match is taken.
                if (passkey && passkey->relyingPartyIdentifier() == relyingPartyIdentifier &&
                    passkey->providerRequest().credentialID == credentialID) {
                    picked = passkey;
                    break;
                }
            }
            if (!picked) {
                authorizationLog().fault("Login choice corresponding to selected credential for {} not found, should not happen",
                                         {log::Hashed(credentialID)});
                return completion(nullptr);
            }
            // The operation's options decide the kind of request: assertion options, when present,
            // win over creation options.
            if (const auto& assertion = operation->assertionOptions) {
                // Without extensions the input is a null pointer, not an empty input object.
                auto input = assertion->extensions ? std::make_shared<HZPasskeyAssertionCredentialExtensionInput>(assertion->extensions)
                                                   : nullptr;
                return completion(HZPasskeyCredentialRequest::initWithLoginChoice(*picked, std::move(input)));
            }
            // Creation options may be missing too; the request is then made without an extension
            // input.
            const auto& creation = operation->creationOptions;
            auto input = creation && creation->extensions
                             ? std::make_shared<HZPasskeyRegistrationCredentialExtensionInput>(creation->extensions)
                             : nullptr;
            completion(HZPasskeyCredentialRequest::initWithLoginChoice(*picked, std::move(input)));
        });
}

void PublicKeyCredentialManager::completeAssertionWithExternalPasskeyForWebFrameIdentifier(
    const KRTGlobalFrameIdentifier& frame, std::shared_ptr<JWXPlatformPublicKeyCredentialAssertion> credential) {
    completeAssertionWithExternalPasskeyForOperation(operationForWebFrameIdentifier(HZGlobalFrameIdentifier::initWithCoreFrameIdentifier(frame)),
                                                     std::move(credential));
}

void PublicKeyCredentialManager::completeAssertionWithExternalPasskeyForApplicationIdentifier(
    const std::string& applicationIdentifier, std::shared_ptr<JWXPlatformPublicKeyCredentialAssertion> credential) {
    completeAssertionWithExternalPasskeyForOperation(operationForApplicationIdentifierIfExists(applicationIdentifier), std::move(credential));
}

void PublicKeyCredentialManager::completeAssertionWithExternalPasskeyForUUID(const UUID& uuid,
                                                                             std::shared_ptr<JWXPlatformPublicKeyCredentialAssertion> credential) {
    completeAssertionWithExternalPasskeyForOperation(operationForUUID(uuid), std::move(credential));
}

// Ends an operation with a credential made by a provider extension. With no operation, or no
// credential, nothing happens: nothing is cancelled and the delegate is not told.
void PublicKeyCredentialManager::completeAssertionWithExternalPasskeyForOperation(
    const OperationPtr& operation, std::shared_ptr<JWXPlatformPublicKeyCredentialAssertion> credential) {
    if (!operation || !credential) return;
    // The operation's own work is cancelled before the delegate hears of the credential. Client
    // data and delegate are read from the operation after this, so cancelling must leave both in
    // place.
    cancelOperationIfNecessaryWithUUID(operation->uuid(), JWXMakeAuthorizationError(JWXAuthorizationErrorCode::canceledByCaller,
                                                                                    "Operation performed with external passkey"));
    // Written into the shared credential object itself, and before the delegate receives it. The
    // delegate would otherwise get a credential without the client data that the operation holds
    // for apps.
    if (operation->clientDataJSONForApps) credential->rawClientDataJSON = *operation->clientDataJSONForApps;
    // An operation whose delegate is gone ends here without the credential being delivered.
    if (auto delegate = operation->delegate()) delegate->didCompleteAssertionWithCredential(std::move(credential), std::nullopt);
}

namespace {

// Canonically equivalent strings compare equal; nothing when ICU cannot normalise.
std::optional<std::string> canonicalForm(const std::string& text) {
    // ICU functions return at once when they are given a status that already holds a failure, so
    // it has to start as `U_ZERO_ERROR`.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    // NFC composes: "e" followed by U+0301 becomes the single U+00E9, so both spellings of "é"
    // give the same bytes. Case is left alone, so "Ana" and "ana" stay different. Bytes that are
    // not valid UTF-8 are replaced by U+FFFD before this.
    icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

}  // namespace

// True when a passkey of the relying party carries this user name, however its accents are
// encoded. False is the weaker answer: it is also given when the name cannot be normalised or the
// store cannot be read.
bool PublicKeyCredentialManager::passkeyExistsForRelyingParty(const std::string& relyingParty, const std::string& userName) {
    const auto wanted = canonicalForm(userName);
    if (!wanted) return false;
    for (const auto& passkey : vaultringPasskeys(relyingParty)) {
        auto name = passkey.metadata.string(Keys::StringKeys::name);
        // A passkey stored without a name cannot match, not even an empty `userName`.
        if (!name) continue;
        // `wanted` is known to hold a value, so a stored name that cannot be normalised gives
        // `std::nullopt` and compares unequal.
        if (canonicalForm(*name) == wanted) return true;
    }
    return false;
}

std::vector<KRTVaultringPasskey> PublicKeyCredentialManager::vaultringPasskeys(const std::string& relyingParty) {
    // The passkey keys of the relying party in the agent's web authentication access group
    // (".testing" for a test manager), every match, attributes and data read back. The secure
    // item store has a single item class, so the passkey keys are told apart by the passkey
    // store's item service. Its passkey items are never marked synchronisable (they stay on
    // this device), so the query asks for no synchronisable flag: asking for it would find
    // none of them.
    vaultring::VaultringQuery query;
    query.service = std::string(KRTPasskeyStore::kItemService);
    // The relying party is matched against the items' label; together with service and access
    // group this narrows the query to its passkeys.
    query.label = relyingParty;
    query.accessGroup = std::string(isForTesting_ ? KRTPasskeyStore::kTestingAccessGroup : KRTPasskeyStore::kAccessGroup);
    query.matchLimit = std::nullopt;
    // A store that cannot be opened is turned into a result carrying its error code, so the status
    // check below handles that and a failed query alike.
    auto ring = store_->secureItemStore();
    const auto response = ring ? (*ring)->copyMatching(store_->callerIdentity(), query)
                               : vaultring::Vaultring::CopyMatchingResult{ring.error().code, std::nullopt};
    // Callers get an empty list for a failure as well as for no passkeys; the difference can be
    // seen in the log alone.
    if (response.status != 0) {
        authorizationLog().error("Could not fetch passkey: {}", {log::Pub(response.status)});
        return {};
    }
    if (!response.items) {
        authorizationLog().error("Unexpected vaultring response: {}", {log::Priv(std::string("(null)"))});
        return {};
    }
    std::vector<KRTVaultringPasskey> passkeys;
    for (const auto& item : *response.items) {
        // An item that cannot be read as a passkey is left out, and the others are still returned.
        if (auto passkey = KRTVaultringPasskey::fromVaultringDictionary(item)) passkeys.push_back(std::move(*passkey));
    }
    return passkeys;
}

namespace {

// The user verification availability as the panel's encoder tells them apart: 2 (the device
// verifies users) and 1 (it could, but is not set up); any other value counts as none.
std::int64_t encoderAvailability(std::uint64_t availability) { return availability == 2 || availability == 1 ? static_cast<std::int64_t>(availability) : 0; }

// The options' client data JSON, or the JSON of "https://" + relying party and the challenge
// (built whenever there is no JSON, also beside a given hash; never stored in the options).
Data clientDataJSONForCommand(std::int64_t type, const std::optional<Data>& given, const std::optional<Data>& challenge,
                              const std::string& relyingParty) {
    // JSON given by the caller is used byte for byte. Building it anew could change order or
    // spacing, and with that the hash.
    if (given) return *given;
    return wev::WevWebAuthenticationPanel::clientDataJSON(type, challenge.value_or(Data{}), "https://" + relyingParty);
}

// The hash the command signs: the options' when they carry one, else that of the JSON.
Data commandClientDataHash(const std::optional<Data>& given, const Data& json) {
    // A given hash wins even when there is JSON, so the JSON an encoder returns beside the command
    // need not be what this hash was made from.
    if (given) return *given;
    const auto digest = crypto::Sha256::hash(json);
    return Data(digest.begin(), digest.end());
}

}  // namespace

// The panel's encoder always takes the device's supported extensions: its variant without them
// is not needed, the panel being linked into the agent.
std::pair<Data, Data> PublicKeyCredentialManager::encodeMakeCredentialCommandWithOptions(
    const JWXPublicKeyCredentialCreationOptions& options, std::uint64_t userVerificationAvailability,
    const Value::Array& authenticatorSupportedExtensions) const {
    // The platform kind is fixed here: this encoder is for registrations with the platform
    // authenticator.
    const auto converted = hzToWevCredentialCreationOptions(options, kCredentialKindPlatform);
    // Not const, because it is moved into the result at the end. The hash has to be taken from it
    // before that.
    Data json = clientDataJSONForCommand(0, options.clientDataJSON, options.challenge, options.relyingPartyIdentifier);
    const Data command = wev::WevWebAuthenticationPanel::encodeMakeCredentialCommand(
        commandClientDataHash(options.clientDataHash, json), converted, encoderAvailability(userVerificationAvailability),
        authenticatorSupportedExtensions);
    // The extensions are worked into the finished command as a second step. The pair holds the
    // JSON first and the command second, and since both are plain `Data`, swapping them would
    // compile.
    return {std::move(json), encodeExtensionsIfNeededForCTAPRegistrationCommand(command, options)};
}

// The assertion counterpart of the encoder above, with the same order of steps: convert the
// options, settle the JSON, encode with its hash, then add the extensions.
std::pair<Data, Data> PublicKeyCredentialManager::encodeGetAssertionCommandWithOptions(
    const JWXPublicKeyCredentialAssertionOptions& options, std::uint64_t userVerificationAvailability,
    const Value::Array& authenticatorSupportedExtensions) const {
    const auto converted = hzToWevCredentialAssertionOptions(options);
    Data json = clientDataJSONForCommand(1, options.clientDataJSON, options.challenge, options.relyingPartyIdentifier);
    // The availability goes through `encoderAvailability`, so a value such as 3 reaches the panel
    // as 0, no user verification.
    const Data command = wev::WevWebAuthenticationPanel::encodeGetAssertionCommand(
        commandClientDataHash(options.clientDataHash, json), converted, encoderAvailability(userVerificationAvailability),
        authenticatorSupportedExtensions);
    return {std::move(json), encodeExtensionsIfNeededForCTAPAssertionCommand(command, options)};
}

Data PublicKeyCredentialManager::encodeExtensionsIfNeededForCTAPRegistrationCommand(
    const Data& command, const JWXPublicKeyCredentialCreationOptions& registrationOptions) const {
    // The type of the options selects the overload of `ctap::encodeExtensionsIfNeeded`;
    // registration and assertion share that name.
    return ctap::encodeExtensionsIfNeeded(command, registrationOptions);
}

Data PublicKeyCredentialManager::encodeExtensionsIfNeededForCTAPAssertionCommand(
    const Data& command, const JWXPublicKeyCredentialAssertionOptions& assertionOptions) const {
    return ctap::encodeExtensionsIfNeeded(command, assertionOptions);
}

}  // namespace outside::keyminder
