// The agent's manager of stored passkeys and cross-device commands: it lists and deletes the
// passkeys of a relying party in the shared passkey store (the testing store for a test
// manager) and encodes the CTAP2 commands of cross-device requests.
//
// Ceremonies with security keys go through the web engine's authentication panel: the
// manager keeps a registry of operations (one per request, under its UUID, findable by panel,
// application and web frame), creates their panels, is the delegate of each, turns candidate
// responses and provider extensions' passkeys into login choices and cancels operations.
//
// Thread-safe: store calls are serialised by the store; the registry is guarded by one lock,
// held only for map work and never while calling out (except that tear-down, which only
// schedules work, runs under it). Panel callbacks arrive on the main queue. Completions run on
// the caller's thread unless said otherwise. Own it through a shared pointer: panels hold it
// weakly as their delegate.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "Keyminder/HZPasskeyAutoFillManagerDelegate.h"
#include "Keyminder/PublicKeyCredentialManagerAdditions.h"
#include "Keyminder/PublicKeyCredentialOperation.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Passkeys/KRTAutoFillPasskey.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyAutoFillFromNearbyDeviceOptions.h"
#include "Outside/Marrowin/Passkeys/KRTSavedAccountVaultringCoordinator.h"
#include "Outside/Marrowin/Passkeys/KRTVaultringPasskey.h"
#include "Outside/Marrowin/Passkeys/KRTWebBrowserPasskey.h"
#include "Keyminder/PinhallowAgent/HZGlobalFrameIdentifier.h"
#include "Keyminder/PinhallowAgent/HZPublicKeyCredentialManagerInterface.h"
#include "Keyminder/WebAuthnPanel/WevWebAuthenticationPanel.h"
#include "Outside/Pinhallow/HZFeatureManager.h"
#include "Keystile/RequestPanes/HZCredentialAuthenticationViewController.h"

class HZPasskeyRegistrationCredential;
class HZPasswordCredential;
class XJAutoFillFeatureManager;
class XJCredentialProviderExtensionManager;
class XJProviderIdentitySource;

class KRTPasskeyStore;
class KRTSavedAccountContext;
class HZPasskeyCredentialRequest;
class HZPasskeyCredentialRequestParameters;
class JWXCredentialProtocol;
class JWXPlatformPublicKeyCredentialAssertion;
class JWXPublicKeyCredentialAssertionExtensionInputs;
class JWXPublicKeyCredentialAssertionOptions;
class JWXPublicKeyCredentialCreationOptions;
class JWXPublicKeyCredentialRegistrationExtensionInputs;

namespace outside::keyminder {

class AccountPasskeyService;

// The provider name browsers show beside the passkeys of this device's own store.
inline constexpr std::string_view kOwnPasskeyProviderName = "Zantic Tallykeep";

// How long a browser listing waits for its sources, the provider extensions above all. The
// extensions' identities come from another process that may never answer; without a bound one
// silent peer would hold the browser's request (and its connection) for ever.
inline constexpr std::chrono::milliseconds kBrowserPasskeysTimeout{3000};

// A passkey that a credential provider extension offers for a domain.
// Makes the identity service of one credential store lookup; absent: the system's.
using ProviderIdentitySourceFactory = std::function<std::shared_ptr<XJProviderIdentitySource>()>;

struct ExternalPasskeyIdentity {
    std::string credentialID;  // standard Base64
    std::string userName;
    std::string userHandle;  // standard Base64
    std::string relyingPartyIdentifier;
    std::optional<std::string> recordIdentifier;
    std::string providerName;
    std::string providerBundleIdentifier;
};


class PublicKeyCredentialManager final : public HZPublicKeyCredentialManagerInterface,
                                         public wev::WevWebAuthenticationPanelDelegate,
                                         public _HZCredentialAuthenticationViewControllerDelegate,
                                         public std::enable_shared_from_this<PublicKeyCredentialManager> {
public:
    using OperationPtr = std::shared_ptr<PublicKeyCredentialOperation>;
    using PanelPtr = std::shared_ptr<wev::WevWebAuthenticationPanel>;

    // Production mode over sharedPasskeyStore().
    PublicKeyCredentialManager();
    // The store follows the mode: sharedTestPasskeyStore() for a test manager, else
    // sharedPasskeyStore(). The manager's own uses of passkeys (lookups, the browser's
    // listing, PRF of the credentials the panel returns) go to that one store; passkey
    // management lists and deletes the web engine's local authenticator credentials, which
    // start-up makes the production manager's store.
    explicit PublicKeyCredentialManager(bool isForTesting);
    // Tests hand in a store of their own in place of the shared one of the mode.
    PublicKeyCredentialManager(bool isForTesting, std::shared_ptr<KRTPasskeyStore> store);

    bool isForTesting() const { return isForTesting_; }
    const std::shared_ptr<KRTPasskeyStore>& passkeyStore() const { return store_; }
    // Made with the manager, in its test mode.
    const PublicKeyCredentialManagerAdditions& additions() const { return additions_; }

    void getPasskeysDataForRelyingParty(std::string relyingParty,
                                        std::function<void(Result<Value::Array>)> completion) override;
    // The web engine's local authenticator credentials of the relying party, unchanged (see
    // WevLocalAuthenticator.h: the agent's passkey store, which start-up hands to the panel);
    // the authenticator's error when it cannot be read.
    Result<Value::Array> allPasskeysDataForRelyingParty(const std::string& relyingParty);
    // Deletes the relying party's local authenticator credential with this credential
    // identifier, in a sharing group or not, through the panel's class operation. None: code
    // 1004 of the authorization domain ("Could not find expected passkey.").
    void deletePasskeyForRelyingParty(std::string relyingParty, Data credentialID,
                                      std::function<void(Status)> completion) override;
    // Tries every passkey of the relying party; when some are left afterwards, code 1000 of the
    // authorization domain ("Unable to delete some passkeys.").
    void deleteAllPasskeysForRelyingParty(std::string relyingParty, std::function<void(Status)> completion) override;
    // The stored passkeys (the test store's with test options) and then the provider
    // extensions' passkeys for the domain; `completion` runs once, on the thread of the last
    // answer, or after `kBrowserPasskeysTimeout` with what has come by then (a later answer
    // is dropped). The caller is not blocked meanwhile, and the wait has a deadline: the
    // listing is answered to another process from a connection's queue, which an extension
    // that never answers would otherwise hold for good.
    void browserPasskeysForRelyingParty(std::string relyingParty, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                        std::function<void(std::vector<KRTWebBrowserPasskey>)> completion) override;
    bool isDeviceConfiguredForPasskeys() override { return HZFeatureManager::shared().isDeviceConfiguredToAllowPasskeys(); }

    // (client data JSON, command) for a device reached over the hybrid transport, given its user
    // verification availability and its supported extensions (handed to the command encoder
    // as they are); see CTAPCommandEncoding.h.
    std::pair<Data, Data> encodeMakeCredentialCommandWithOptions(const JWXPublicKeyCredentialCreationOptions& options,
                                                                 std::uint64_t userVerificationAvailability,
                                                                 const Value::Array& authenticatorSupportedExtensions) const;
    // The command with the options' extension inputs put under its extensions member, or the
    // command unchanged when there are none or they cannot be put in (the reason is logged).
    Data encodeExtensionsIfNeededForCTAPRegistrationCommand(const Data& command,
                                                            const JWXPublicKeyCredentialCreationOptions& registrationOptions) const;
    Data encodeExtensionsIfNeededForCTAPAssertionCommand(const Data& command,
                                                         const JWXPublicKeyCredentialAssertionOptions& assertionOptions) const;
    std::pair<Data, Data> encodeGetAssertionCommandWithOptions(const JWXPublicKeyCredentialAssertionOptions& options,
                                                               std::uint64_t userVerificationAvailability,
                                                               const Value::Array& authenticatorSupportedExtensions) const;

    // The request a provider extension receives when the person picks one of its passkeys for
    // the running operation of a web frame or an application: an assertion request (with the
    // assertion options' extension inputs) or, for a registration, a registration request.
    // Nothing when there is no such operation or the passkey is not among its provider
    // extensions' choices. `completion` runs once, on the thread of the identity source's answer.
    using ExternalPasskeyRequestCompletion = std::function<void(std::shared_ptr<HZPasskeyCredentialRequest>)>;
    void getExternalPasskeyRequestForWebFrameIdentifier(const KRTGlobalFrameIdentifier& frame, const std::string& relyingPartyIdentifier,
                                                        const std::string& credentialID, ExternalPasskeyRequestCompletion completion);
    void getExternalPasskeyRequestForApplicationIdentifier(const std::string& applicationIdentifier,
                                                           const std::string& relyingPartyIdentifier, const std::string& credentialID,
                                                           ExternalPasskeyRequestCompletion completion);
    // Ends the operation with the assertion a provider extension returned: the operation is
    // cancelled (its panel's failure reaches the requester as "Operation performed with external
    // passkey"), the credential gets the application's client data JSON when it has one, and the
    // requester hears of the credential. No effect for a key without an operation.
    void completeAssertionWithExternalPasskeyForWebFrameIdentifier(const KRTGlobalFrameIdentifier& frame,
                                                                   std::shared_ptr<JWXPlatformPublicKeyCredentialAssertion> credential);
    void completeAssertionWithExternalPasskeyForApplicationIdentifier(const std::string& applicationIdentifier,
                                                                      std::shared_ptr<JWXPlatformPublicKeyCredentialAssertion> credential);
    void completeAssertionWithExternalPasskeyForUUID(const UUID& uuid, std::shared_ptr<JWXPlatformPublicKeyCredentialAssertion> credential);

    // Whether a passkey of the relying party with this user name is stored (names compared after
    // canonical normalisation; case matters). Store errors are logged and read as "no".
    // Synchronous, on the caller's thread.
    bool passkeyExistsForRelyingParty(const std::string& relyingParty, const std::string& userName);

    // Conversions between the core library's vocabulary and the web engine's (stateless; any
    // thread). Unknown preference strings, transports and resident key values never fail a
    // request: they are logged and replaced by defaults or skipped.
    //
    // The web engine's transport codes as the core library's transport names, in order with
    // duplicates; an unknown code is logged and skipped.
    static std::vector<std::string> hzTransportsFromWevTransports(const std::vector<std::int64_t>& transports);
    // The web engine's codes of the security-key transports among the names; an unknown name is
    // logged and skipped, a transport that is no security key's is dropped.
    static std::vector<std::int64_t> wevSecurityKeyTransportsFromHZTransports(const std::vector<std::string>& transports);
    // One user verification for a set of assertion options: "required" when any of them asks for
    // it, has a PRF input or says "discouraged" (the requirement vocabulary has only two values),
    // else "preferred"; written into every options object.
    void computeUserVerificationForAssertionOptions(const std::vector<std::shared_ptr<JWXPublicKeyCredentialAssertionOptions>>& options) const;
    // The request's largeBlob and PRF inputs as the web engine's client extension inputs.
    static wev::WevExtensionInputs wevExtensionInputsFromJWXAssertionExtensions(const JWXPublicKeyCredentialAssertionExtensionInputs* inputs);
    static wev::WevExtensionInputs wevExtensionInputsFromJWXRegistrationExtensions(const JWXPublicKeyCredentialRegistrationExtensionInputs* inputs);
    // New, empty input objects of the web engine. Its input types are linked into the agent, so
    // there is always one: no lookup at run time can find the class missing.
    static std::optional<wev::WevLargeBlobInputs> wevLargeBlobInputs();
    static std::optional<wev::WevPRFInputValues> wevPRFInputs();
    static wev::WevCreationOptions hzToWevCredentialCreationOptions(const JWXPublicKeyCredentialCreationOptions& options,
                                                                    std::int64_t credentialKind);
    static wev::WevRequestOptions hzToWevCredentialAssertionOptions(const JWXPublicKeyCredentialAssertionOptions& options);
    static std::vector<wev::WevCredentialDescriptor> allowedCredentialsForAssertionOptions(const JWXPublicKeyCredentialAssertionOptions& options);
    // The client data JSON of "https://" + relying party and the options' challenge, when the
    // options have neither JSON nor hash; then the hash of the JSON when there is none. Options
    // with a hash alone keep it and get no JSON.
    static void computeClientDataIfNeededForCreationOptions(JWXPublicKeyCredentialCreationOptions& options);
    static void computeClientDataIfNeededForAssertionOptions(JWXPublicKeyCredentialAssertionOptions& options);
    // An exclude-list match of the core library becomes the web engine's invalid-state error.
    static Error internalErrorToWevErrorIfApplicable(const Error& error);
    // The core library's attachment name of the panel's attachment value, if it has one.
    static std::optional<std::string> fidoAttachmentForWevAttachment(std::int64_t attachment);

    // Assertions through the panel. Begins the request for the first options (with the allow
    // lists of all); nothing when no options name a platform or cross-platform authenticator.
    std::optional<UUID> beginAssertionsWithOptions(std::vector<std::shared_ptr<JWXPublicKeyCredentialAssertionOptions>> options,
                                                   std::optional<std::string> applicationIdentifier,
                                                   std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate, std::int64_t requestStyle,
                                                   std::optional<HZGlobalFrameIdentifier> webFrameIdentifier,
                                                   std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                                   std::optional<log::Activity> parentActivity = std::nullopt);
    void assertUsingPlatformCredentialForLoginChoice(const HZOperationLoginChoice& choice,
                                                     std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext);
    void assertUsingSecurityKeyCredentialForLoginChoice(const HZOperationLoginChoice& choice);
    // The person's choice among the login choices: a platform choice is used in the default
    // saved-account context; an AutoFill pick in the context it names.
    void assertUsingAutoFillPasskeyWithIdentifier(const KRTPublicKeyCredentialIdentifier& identifier,
                                                  std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                  std::shared_ptr<KRTSavedAccountContext> savedAccountContext,
                                                  const UUID& operationUUID) override;
    std::optional<UUID> autoFillOperationUUIDForApplicationIdentifier(const std::optional<std::string>& applicationIdentifier) override;
    std::optional<UUID> autoFillOperationUUIDForWebFrameIdentifier(const std::optional<HZGlobalFrameIdentifier>& frame) override;
    // Whether the UUID names an operation of the registry.
    bool hasOperationWithUUID(const UUID& operationUUID) override { return operationForUUIDIfExists(operationUUID) != nullptr; }
    // The passkeys AutoFill may offer for a running assertion: the synchronised candidates of
    // the operation, once the panel offered them. None when the operation is unknown, a
    // response was already chosen, `webPageURL` is given and the requester says it is not the
    // request's origin, or the policy forbids it. This device is not a hybrid-transport client,
    // so no nearby-device sign-in is offered beside them.
    AutoFillPasskeys autoFillPasskeysForOperationUUID(const UUID& operationUUID, const std::optional<URL>& webPageURL) override;
    // The request parameters of the running assertion of a web frame, of an application, or of
    // the first operation whose requester is a hybrid-transport authenticator. Nothing when no
    // enabled provider extension supports passkeys, there is no such operation or it has no
    // assertion options. Completions run on the caller's thread.
    using RequestParametersCompletion = std::function<void(std::shared_ptr<const HZPasskeyCredentialRequestParameters>)>;
    void getPasskeyAssertionRequestParametersForWebFrameIdentifier(const KRTGlobalFrameIdentifier& frame,
                                                                   RequestParametersCompletion completion);
    void getPasskeyAssertionRequestParametersForApplicationIdentifier(const std::string& applicationIdentifier,
                                                                      RequestParametersCompletion completion);
    void getPasskeyAssertionRequestParametersForCABLE(RequestParametersCompletion completion);
    // The same, archived for the AutoFill service's callers.
    void getArchivedPasskeyAssertionRequestParametersForWebFrameIdentifier(const KRTGlobalFrameIdentifier& frame,
                                                                           ArchivedRequestParametersCompletion completion) override;
    void getArchivedPasskeyAssertionRequestParametersForApplicationIdentifier(const std::string& applicationIdentifier,
                                                                              ArchivedRequestParametersCompletion completion) override;
    void getArchivedPasskeyAssertionRequestParametersForCABLE(ArchivedRequestParametersCompletion completion) override;
    bool isPasskeyAssertionRequestRunning(const std::optional<HZGlobalFrameIdentifier>& frame,
                                          const std::optional<std::string>& applicationIdentifier) override;
    // The same answer through a completion, called once on the caller's thread.
    void getIsPasskeyAssertionRequestRunningForWebFrameIdentifier(const std::optional<HZGlobalFrameIdentifier>& frame,
                                                                  const std::optional<std::string>& applicationIdentifier,
                                                                  std::function<void(bool)> completion) override;
    // The panel's mediation requirement for a request style (1 is AutoFill).
    static std::int64_t mediationRequirementForRequestStyle(std::int64_t requestStyle);

    // Registrations through the panel: a passkey (kind 1) or a security key credential (kind 2).
    // A request's messages are logged in `parentActivity`, the requester's tracing activity, or
    // without one in an activity of the request's own.
    UUID createNewPlatformCredentialWithOptions(std::shared_ptr<JWXPublicKeyCredentialCreationOptions> options,
                                                std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate,
                                                std::optional<HZGlobalFrameIdentifier> webFrameIdentifier, bool isConditionalRegistration,
                                                std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                                std::optional<log::Activity> parentActivity = std::nullopt);
    UUID beginCreatingNewSecurityKeyCredentialIfAvailableWithOptions(std::shared_ptr<JWXPublicKeyCredentialCreationOptions> options,
                                                                     std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate,
                                                                     std::optional<HZGlobalFrameIdentifier> webFrameIdentifier,
                                                                     std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                                                     std::optional<log::Activity> parentActivity = std::nullopt);

    // Completes a credential's extension outputs from the panel's response (security keys) or
    // from the passkey store (PRF of a platform passkey). Runs on the shared pool; `completion`
    // is called once, there. Failures are logged; the rest of the work still runs.
    void handleExtensionsIfNeededForCredential(std::shared_ptr<JWXCredentialProtocol> credential,
                                               std::shared_ptr<const JWXPublicKeyCredentialAssertionOptions> options,
                                               std::shared_ptr<wev::WevAssertionResponse> response, std::function<void()> completion);
    // The registration twin: PRF results the panel reported for a security key; largeBlob support
    // and, when the relying party asked, PRF evaluated here for a new platform passkey. Only
    // client extension outputs change: PRF secrets never go into the authenticator data.
    void handleExtensionsIfNeededForCredential(std::shared_ptr<JWXCredentialProtocol> credential,
                                               std::shared_ptr<const JWXPublicKeyCredentialCreationOptions> options,
                                               std::shared_ptr<const wev::WevRegistrationResponse> response,
                                               std::function<void()> completion);

    // Conditional registration in a credential provider extension: the last enabled extension
    // (of the credential provider extension manager) whose containing app is the choice's
    // provider app is asked, if it supports passkeys, to register without user interaction,
    // through an extension view controller whose delegate is the manager (held weakly by the
    // controller; its reports arrive in the operations below). Its result goes to
    // `delegate` (the latest one given). An unsupported provider is logged as a fault and the
    // delegate hears nothing.
    void performConditionalRegistrationForExternalProviderWithLoginChoice(const HZOperationLoginChoice& choice,
                                                                         std::shared_ptr<HZPublicKeyCredentialManagerDelegate> delegate);
    // The extension's result: a registration (isExternal, no client data JSON, the default
    // transports of a provider's passkey) built from what it returned, passed on with its error
    // to the latest conditional requester; `completion` runs afterwards.
    void credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(
        _HZCredentialAuthenticationViewController& controller, std::shared_ptr<const HZPasskeyRegistrationCredential> credential,
        std::optional<Error> error, std::function<void()> completion) override;
    // The view controller reports every failure, of every request kind, here, with no
    // credential: the requester of a conditional registration hears it as a registration
    // without a credential and the error, so that it is never left waiting.
    void credentialAuthenticationViewControllerDidFinishWithCredential(_HZCredentialAuthenticationViewController& controller,
                                                                      std::shared_ptr<const HZPasswordCredential> credential,
                                                                      std::optional<Error> error, std::function<void()> completion) override;
    // The extension's interface is embedded by the controller itself: nothing to present.
    void presentUIForPasswordCredentialAuthenticationViewController(_HZCredentialAuthenticationViewController&) override {}
    // The view controller of the conditional registration under way; null when none is.
    std::shared_ptr<_HZCredentialAuthenticationViewController> conditionalRegistrationViewController();

    // The software test authenticator that serves requests with test options in place of the
    // panel, over testPasskeyStore(). Defined in internal builds only (release builds have no
    // test authenticator and refuse such requests). Each call starts its work on the shared
    // pool, returns at once and calls its completion exactly once, from there.
    using TestCredentialCompletion = std::function<void(std::shared_ptr<JWXCredentialProtocol>, std::optional<Error>)>;
    // A passkey and a registration with a "none" attestation, the client data JSON handed back
    // as the raw client data. Only the platform attachment is served; anything else, or
    // options without a relying party, is refused with the web authentication "invalid
    // request" error. The mediation requirement, hash and test options change nothing.
    void test_makeCredentialWithMediationRequirement(std::int64_t mediationRequirement, std::optional<Data> clientDataHash,
                                                     wev::WevCreationOptions options,
                                                     std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                                     std::optional<Data> clientDataJSON, TestCredentialCompletion completion);
    // Offers the test store's passkeys of the options' relying party (narrowed to the allow
    // list when there is one; an empty one keeps none) to the operation's requester, as the
    // panel offers its candidates, and signs the chosen one's assertion. Errors: "invalid
    // request" without a relying party; the store's own, unchanged; the store's "not found"
    // after update 7 to the operation when nothing matches; the panel's "cancelled" when the
    // operation ends without a choice or the manager is gone.
    void test_getAssertionWithMediationRequirement(std::int64_t mediationRequirement, std::optional<Data> clientDataJSON,
                                                   wev::WevRequestOptions options, OperationPtr operation,
                                                   TestCredentialCompletion completion);
    // The test store's passkeys of a relying party and its subdomains, in the store's order;
    // all of them for an empty or absent identifier. Never fails.
    void test_getBrowserPasskeysForRelyingParty(std::optional<std::string> relyingParty,
                                                std::function<void(std::vector<KRTWebBrowserPasskey>)> completion);

    // Set up before the first request.
    void setPanelFactory(std::function<PanelPtr()> factory) { panelFactory_ = std::move(factory); }
    // The passkeys of credential provider extensions come from the credential store
    // (XJLumoraCredentialStore), which asks the identity service; tests stand in for that
    // service here (a factory that makes none: no provider offers any passkey).
    void setProviderIdentitySourceForTesting(ProviderIdentitySourceFactory factory) { providerIdentitySource_ = std::move(factory); }
    // Custom titles and last-used dates of stored passkeys: made with the manager in its mode
    // (initForTesting:), replaced here only by tests. Group names come from the process's
    // shared KRTOngoingSharingGroupProvider, asked at each use.
    void setVaultringCoordinator(std::shared_ptr<KRTSavedAccountVaultringCoordinator> coordinator) {
        vaultringCoordinator_ = std::move(coordinator);
    }
    const std::shared_ptr<KRTSavedAccountVaultringCoordinator>& vaultringCoordinator() const { return vaultringCoordinator_; }
    // The vendor account's passkey token for an assertion's client data hash and extension
    // inputs, from this device's account service (see AccountPasskeyToken.h); blocks its
    // caller for at most five seconds and never fails.
    static Data fetchZanticIDPasskeyToken(const Data& clientDataHash, const JWXPublicKeyCredentialAssertionExtensionInputs& extensionInputs);
    // Answers largeBlob reads of the vendor account's relying party; none: no primary account.
    void setAccountPasskeyService(std::shared_ptr<AccountPasskeyService> service) { accountPasskeyService_ = std::move(service); }
    // The credential provider extension manager whose enabled extensions a conditional
    // registration, AutoFill and the provider extensions' request parameters ask; absent: the
    // process's shared one. Set up before the first request.
    void setCredentialProviderExtensionManager(std::shared_ptr<XJCredentialProviderExtensionManager> extensions) {
        extensionManager_ = std::move(extensions);
    }
    // The AutoFill switches whose "AutoFill from the password manager" AutoFill asks; absent:
    // the process's shared feature manager. Set up before the first request.
    void setAutoFillFeatureManager(std::shared_ptr<XJAutoFillFeatureManager> features) { autoFillFeatures_ = std::move(features); }
    std::shared_ptr<XJCredentialProviderExtensionManager> credentialProviderExtensionManager() const;
    std::shared_ptr<XJAutoFillFeatureManager> autoFillFeatureManager() const;
    void setPasskeyAutoFillManagerDelegate(std::shared_ptr<HZPasskeyAutoFillManagerDelegate> delegate);
    std::shared_ptr<HZPasskeyAutoFillManagerDelegate> passkeyAutoFillManagerDelegate();
    // The store behind requests that carry test options (internal builds only; release builds
    // refuse such requests): sharedTestPasskeyStore() unless replaced here.
    void setTestPasskeyStore(std::shared_ptr<KRTPasskeyStore> store) { testStore_ = std::move(store); }
    std::shared_ptr<KRTPasskeyStore> testPasskeyStore() const;

    // The access groups whose passkeys may be offered: production, or the ".testing" ones.
    static const std::set<std::string>& allowedPasskeyAccessGroups(bool testing);

    // Registry.
    OperationPtr newOperation(std::string relyingPartyIdentifier, std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate,
                              std::optional<std::string> sourceApplicationIdentifier,
                              std::optional<HZGlobalFrameIdentifier> webFrameIdentifier, bool shouldRequireUserVerification,
                              const std::optional<log::Activity>& parentActivity,
                              std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions);
    PanelPtr newPanelForOperation(const OperationPtr& operation);
    OperationPtr operationForUUIDIfExists(const UUID& uuid);
    OperationPtr operationForPanelIfExists(const wev::WevWebAuthenticationPanel& panel);
    OperationPtr operationForApplicationIdentifierIfExists(const std::string& applicationIdentifier);
    OperationPtr operationForWebFrameIdentifier(const HZGlobalFrameIdentifier& frame);
    // As the IfExists lookups, but a miss is a fault.
    OperationPtr operationForUUID(const UUID& uuid);
    OperationPtr operationForPanel(const wev::WevWebAuthenticationPanel& panel);

    // Nothing for an unknown UUID. An absent error leaves an earlier override error in place.
    void cancelOperationIfNecessaryWithUUID(const UUID& uuid, std::optional<Error> overrideError);

    // Panel delegate (main queue).
    void panelUpdate(wev::WevWebAuthenticationPanel& panel, std::int64_t update) override;
    void panelSelectAssertionResponse(wev::WevWebAuthenticationPanel& panel,
                                      std::vector<std::shared_ptr<wev::WevAssertionResponse>> responses, std::int64_t source,
                                      std::function<void(std::shared_ptr<wev::WevAssertionResponse>)> completion) override;
    void panelDismiss(wev::WevWebAuthenticationPanel& panel, std::int64_t result) override;
    void panelRequestLAContext(wev::WevWebAuthenticationPanel& panel,
                               std::function<void(std::shared_ptr<JWXLocalAuthenticationContext>)> completion) override;
    void panelRequestPIN(wev::WevWebAuthenticationPanel& panel, std::uint64_t remainingRetries,
                         std::function<void(std::string)> completion) override;
    void panelRequestNewPIN(wev::WevWebAuthenticationPanel& panel, std::uint64_t minLength,
                            std::function<void(std::string)> completion) override;

    // Login choices. Source 0 is the platform authenticator, 1 a security key; others are ignored.
    void operationSelectAssertionResponse(const OperationPtr& operation,
                                          std::vector<std::shared_ptr<WebAuthenticationAssertionResponse>> responses,
                                          std::int64_t source,
                                          std::function<void(std::shared_ptr<WebAuthenticationAssertionResponse>)> completion);
    void queryExternalLoginChoicesForOperation(const OperationPtr& operation,
                                               std::function<void(std::optional<std::vector<HZOperationLoginChoice>>)> completion);
    void operationUpdate(const OperationPtr& operation, std::int64_t update);

private:
    using CredentialCompletion = std::function<void(std::shared_ptr<JWXCredentialProtocol>, std::optional<Error>)>;
    // A request that ends without a credential reports the error of its cancellation, if any.
    static std::optional<Error> replacedByOverrideError(const PublicKeyCredentialOperation& operation, std::optional<Error> error);
    CredentialCompletion endingOperationWhenAnswered(const UUID& uuid, CredentialCompletion deliver);
    void tearDownOperationWithUUID(const UUID& uuid);
    // The passkey's last use, now, in the saved accounts of `context` (through the vaultring
    // coordinator).
    void updateLastUsedDateForPasskeySavedAccountWithAssertion(const WebAuthenticationAssertionResponse& response,
                                                               const std::string& relyingParty,
                                                               const std::shared_ptr<KRTSavedAccountContext>& context);
    void finishAssertionForOperationWithUUID(const UUID& uuid, const KRTPublicKeyCredentialIdentifier& identifier,
                                             std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                             std::shared_ptr<KRTSavedAccountContext> savedAccountContext);
    UUID createCredentialOfKind(std::int64_t kind, std::shared_ptr<JWXPublicKeyCredentialCreationOptions> options,
                                std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate,
                                std::optional<HZGlobalFrameIdentifier> webFrameIdentifier, std::optional<log::Activity> parentActivity,
                                bool isConditionalRegistration, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions);
    // Runs `work` in the operation's tracing activity.
    static void inActivityOf(const PublicKeyCredentialOperation& operation, const std::function<void()>& work);
    void startRegistrationOnPanel(const OperationPtr& operation, std::shared_ptr<const JWXPublicKeyCredentialCreationOptions> options,
                                  wev::WevCreationOptions converted, std::int64_t kind, bool isConditionalRegistration);
    void startAssertionOnPanel(const OperationPtr& operation, wev::WevRequestOptions options, std::int64_t requestStyle, Data clientDataHash);
    void getPasskeyAssertionRequestParametersForOperation(const OperationPtr& operation, RequestParametersCompletion completion);
    void getExternalPasskeyRequestForOperation(const OperationPtr& operation, const std::string& relyingPartyIdentifier,
                                               const std::string& credentialID, ExternalPasskeyRequestCompletion completion);
    void completeAssertionWithExternalPasskeyForOperation(const OperationPtr& operation,
                                                          std::shared_ptr<JWXPlatformPublicKeyCredentialAssertion> credential);
    void notifyAutoFill(const std::optional<std::string>& applicationIdentifier);
    // The stored passkeys of a relying party, possibly none; a failed lookup is logged and read
    // as none.
    std::vector<KRTVaultringPasskey> vaultringPasskeys(const std::string& relyingParty);

    const bool isForTesting_;
    const PublicKeyCredentialManagerAdditions additions_;
    std::shared_ptr<KRTPasskeyStore> store_;
    std::shared_ptr<KRTPasskeyStore> testStore_;

    std::mutex operationsLock_;
    std::map<UUID, OperationPtr> uuidToOperation_;
    std::map<const wev::WevWebAuthenticationPanel*, std::pair<PanelPtr, std::weak_ptr<PublicKeyCredentialOperation>>> panelToWeakOperation_;
    std::map<std::string, std::weak_ptr<PublicKeyCredentialOperation>> applicationIdentifierToWeakOperation_;
    std::map<HZGlobalFrameIdentifier, std::weak_ptr<PublicKeyCredentialOperation>> webFrameIdentifierToWeakOperation_;
    std::shared_ptr<HZPasskeyAutoFillManagerDelegate> passkeyAutoFillManagerDelegate_;

    std::function<PanelPtr()> panelFactory_;
    ProviderIdentitySourceFactory providerIdentitySource_;
    std::shared_ptr<KRTSavedAccountVaultringCoordinator> vaultringCoordinator_;
    std::shared_ptr<XJCredentialProviderExtensionManager> extensionManager_;
    std::shared_ptr<XJAutoFillFeatureManager> autoFillFeatures_;
    std::shared_ptr<AccountPasskeyService> accountPasskeyService_;
    // Guarded by operationsLock_; replaced by each conditional registration, never cleared.
    std::shared_ptr<HZPublicKeyCredentialManagerDelegate> delegateForExternalConditionalRegistration_;
    // Kept until it reports (guarded by operationsLock_).
    std::shared_ptr<_HZCredentialAuthenticationViewController> conditionalRegistrationViewController_;
};

}  // namespace outside::keyminder
