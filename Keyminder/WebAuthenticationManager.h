// The platform authenticator of the agent for the user's own passkeys (the passkey store of
// Marrowin): it begins operations for request contexts, offers the stored passkeys of the
// relying party as login choices (newest first, narrowed by the allow list), signs assertions
// (ES256 over authenticator data and the client data hash), creates passkeys with a "none"
// attestation, evaluates largeBlob and PRF, and runs the AutoFill handshake in which a
// waiting caller receives the assertion of the passkey picked on the page.
//
// An actor: every call hops onto the manager's serial queue and runs there (the store and the
// account token are called synchronously from it). Only user verification suspends a call:
// other calls run meanwhile, and the suspended one goes on with the operation it copied. Each
// completion is called exactly once, on that queue. A waiting AutoFill caller is resumed
// exactly once: by the pick that answers it or by clearing its operation.
//
// Authenticator data flags: UP (not for conditional registrations), UV when verified, and
// BE/BS only for a passkey the store really synchronises (this store keeps keys on the
// device, so they stay clear); the signature counter is always 0.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/Passkeys/KRTSavedAccountVaultringCoordinator.h"
#include "Outside/Marrowin/Passkeys/KRTVaultringPasskey.h"
#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthData.h"
#include "Keyminder/PinhallowAgent/HZWebAuthenticationManagerInterface.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialDescriptor.h"

class KRTPasskeyStore;
class XJProviderIdentitySource;
class JWXPublicKeyCredentialRegistrationExtensionOutputs;

namespace outside::keyminder {

class UserVerifier;

enum class HZCTAPUserVerificationRequirement { required, preferred, discouraged };
// Nothing for a string that is not one of "required", "preferred", "discouraged".
std::optional<HZCTAPUserVerificationRequirement> userVerificationRequirementFromString(std::string_view text);
const char* userVerificationRequirementString(HZCTAPUserVerificationRequirement requirement);

class WebAuthenticationManager final : public HZWebAuthenticationManagerInterface,
                                       public std::enable_shared_from_this<WebAuthenticationManager> {
public:
    struct Operation {
        struct AssertionOptions {
            std::optional<JWXPublicKeyCredentialDescriptorList> allowedCredentials;
            HZCTAPUserVerificationRequirement userVerificationPreference = HZCTAPUserVerificationRequirement::preferred;
            std::optional<Data> originalClientDataJSON;
            Data clientDataHash;
            std::optional<std::string> origin;
            std::int64_t requestStyle = 0;
            std::shared_ptr<const JWXPublicKeyCredentialAssertionExtensionInputs> extensions;
        };
        struct TestOverrides {
            std::optional<bool> shouldRequireLocalAuthenticationForPlatformCredentials;
            std::optional<bool> didPerformUserVerification;
        };
        std::string clientApplicationIdentifier;
        std::string relyingParty;
        std::optional<AssertionOptions> assertionOptions;
        std::optional<TestOverrides> testOverrides;
    };

    // The account service's passkey token for a largeBlob read of its own relying party.
    using AccountTokenSource = std::function<Data(const Data& clientDataHash, const JWXPublicKeyCredentialAssertionExtensionInputs&)>;
    // Keeps a passkey the manager created (or one that replaced an older passkey of the same
    // user) among the saved accounts as well: the new passkey with its private key (PKCS#8),
    // and the passkeys it replaced. Called on the manager's queue; it must not block on it.
    using CreatedPasskeySink = std::function<void(const KRTVaultringPasskey& created, const outside::crypto::SecureBytes& privateKey,
                                                  const std::vector<KRTVaultringPasskey>& replaced)>;

    struct Dependencies {
        std::shared_ptr<KRTPasskeyStore> passkeyStore;
        std::shared_ptr<UserVerifier> userVerifier;
        // The identity service the credential store asks for the passkeys of credential
        // provider extensions; absent: the system's.
        std::function<std::shared_ptr<XJProviderIdentitySource>()> providerIdentitySource;
        AccountTokenSource accountToken;
        // The custom titles of stored passkeys; absent: one made with initForTesting: and the
        // manager's mode (a testing coordinator knows no titles of the user's accounts).
        std::shared_ptr<KRTSavedAccountVaultringCoordinator> vaultringCoordinator;
        // The names of sharing groups; absent: the process's shared provider.
        std::shared_ptr<KRTOngoingSharingGroupProvider> sharingGroupProvider;
        // Absent: the passkey store alone keeps what is created.
        CreatedPasskeySink createdPasskeys;
        // Whether the device demands local authentication for platform passkeys (the
        // standard dependencies take the device's rule). A test manager ignores it.
        bool deviceRequiresLocalAuthentication = false;
    };

    // The only way to make a manager: the production manager (isForTesting false) or the test
    // manager over the testing store. It makes, in this order, the passkey store of the mode,
    // the vaultring coordinator of the mode and takes the process's shared sharing group
    // provider, with the rest of the standard dependencies below. Never fails.
    static std::shared_ptr<WebAuthenticationManager> managerForTesting(bool isForTesting);
    // What managerForTesting() builds on: the passkey store of the mode, user verification
    // through local authentication, the device's local-authentication rule, the account token
    // and, for the production manager, the saved accounts that keep its new passkeys too.
    static Dependencies standardDependencies(bool isForTesting);
    // Tests put their own collaborators in place of a new manager's, before its first use; a
    // store, coordinator or provider left absent keeps the one the manager was made with.
    void replaceDependenciesForTesting(Dependencies dependencies);

    bool isForTesting() const { return isForTesting_; }
    const std::shared_ptr<KRTPasskeyStore>& passkeyStore() const { return deps_.passkeyStore; }
    const std::shared_ptr<KRTSavedAccountVaultringCoordinator>& vaultringCoordinator() const { return deps_.vaultringCoordinator; }
    const std::shared_ptr<KRTOngoingSharingGroupProvider>& sharingGroupProvider() const { return deps_.sharingGroupProvider; }
    // In test mode, the login choices that stand for the provider extensions' passkeys.
    void setTestCredentialProviderLoginChoices(std::optional<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> choices);
    // The relying party whose largeBlob reads are answered with the account passkey token.
    static constexpr std::string_view kAccountServiceRelyingPartyIdentifier = "account.zantic.com";

    void hasOperation(UUID operation, std::function<void(bool)> completion) override;
    void beginOperation(std::string clientApplicationIdentifier, std::shared_ptr<const JWXCredentialRequestContext> context,
                        std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                        Completion<UUID> completion) override;
    void passkeyAssertionLoginChoices(UUID operation, Completion<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> completion) override;
    void performAssertion(JWXPlatformPublicKeyCredentialLoginChoice loginChoice, Context authenticatedContext,
                          Completion<Assertion> completion) override;
    void getAutoFillAssertionResult(UUID operation, Completion<Assertion> completion) override;
    void createPasskey(std::shared_ptr<const JWXPublicKeyCredentialCreationOptions> options, Context authenticatedContext,
                       bool isConditionalRegistration, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                       Completion<Registration> completion) override;
    void autoFillPasskeysForRunningOperation(std::string clientApplicationIdentifier, std::optional<URL> webPageURL,
                                             std::function<void(AutoFillOffers)> completion) override;
    void performAssertionUsingAutoFillPasskey(KRTPublicKeyCredentialIdentifier identifier, UUID operation, Context authenticatedContext,
                                              std::shared_ptr<const KRTSavedAccountContext> savedAccountContext,
                                              std::function<void()> done) override;
    void clearOperation(UUID operation, std::function<void()> done) override;

    // The authenticator extension outputs of a new passkey for the creation options: the large
    // blob supported when asked for, PRF enabled when asked for (with the secrets of the
    // request's salts, evaluated now, when the store has the passkey's random key); nothing
    // when neither was asked for. The passkey store's error unchanged. Runs on the manager's
    // queue within a registration.
    Result<std::optional<HZCTAPExtensionOutput>> registrationExtensionOutputs(const JWXPublicKeyCredentialCreationOptions& options,
                                                                              const Data& credentialID);

    // Pure rules of the login choices, exposed for tests.
    static std::vector<JWXPlatformPublicKeyCredentialLoginChoice> filterLoginChoices(
        std::vector<JWXPlatformPublicKeyCredentialLoginChoice> choices, const JWXPublicKeyCredentialDescriptorList& allowed);
    // The store's passkeys, newest modification first; equal dates keep the store's order.
    static std::vector<KRTVaultringPasskey> sortedNewestFirst(std::vector<KRTVaultringPasskey> passkeys);

private:
    struct AutoFillState {
        bool requestUsedNonEmptyAllowList = false;
        std::optional<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> loginChoices;
        Completion<Assertion> assertionResponseContinuation;
        // Moves whenever a new waiter is stored, so a pick resumes only the waiter it saw.
        std::uint64_t waiterGeneration = 0;
    };

    WebAuthenticationManager(bool isForTesting, Dependencies dependencies);

    Result<UUID> begin(const std::string& clientApplicationIdentifier, const JWXCredentialRequestContext& context,
                       const std::shared_ptr<const JWXCredentialRequestTestOptions>& testOptions);
    Result<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> passkeyStoreLoginChoices(const std::string& relyingParty, UUID operation);
    // The passkeys of credential provider extensions for the relying party, as the credential
    // store orders them, each carrying what its provider signs; in test mode the test's stand-in
    // choices. Never fails; `completion` runs once, on queue_.
    void credentialProviderLoginChoices(const std::string& relyingParty, UUID operation, const Data& clientDataHash,
                                        const std::string& userVerificationPreference,
                                        std::function<void(std::vector<JWXPlatformPublicKeyCredentialLoginChoice>)> completion);
    // The choice of one stored passkey; none (with a log line) for a passkey without user
    // handle or name.
    std::optional<JWXPlatformPublicKeyCredentialLoginChoice> loginChoice(const KRTVaultringPasskey& passkey,
                                                                         const std::string& relyingParty, UUID operation) const;
    // Each runs on queue_ and calls its completion there once.
    void runAssertion(const JWXPlatformPublicKeyCredentialLoginChoice& loginChoice, const Context& authenticatedContext,
                      Completion<Assertion> completion);
    Result<Assertion> finishAssertion(const Operation& operation, const JWXPlatformPublicKeyCredentialLoginChoice& loginChoice, bool verified);
    // The assertion's extension outputs, after its signature: the large blob (read or written on
    // the chosen passkey's item, in its group; the account token for the vendor's account site)
    // and then PRF; none when neither was asked for or only PRF was and gave no secrets. The
    // store's errors unchanged.
    Result<std::optional<HZCTAPExtensionOutput>> assertionExtensionOutputs(const Operation::AssertionOptions& options,
                                                                           const Data& credentialID, const std::string& relyingParty,
                                                                           const std::string& groupID);
    // Whether user verification counts as performed; `then` runs on queue_.
    void performUserVerificationIfNeeded(HZCTAPUserVerificationRequirement requirement, const Context& context,
                    const std::optional<Operation::TestOverrides>& overrides, std::function<void(Result<bool>)> then);
    void runCreation(std::shared_ptr<const JWXPublicKeyCredentialCreationOptions> options, const Context& authenticatedContext,
                     bool isConditionalRegistration, const std::optional<Operation::TestOverrides>& overrides,
                     Completion<Registration> completion);
    Result<Registration> finishCreation(const JWXPublicKeyCredentialCreationOptions& options, const std::optional<Data>& clientData,
                                        bool didPerformUserVerification, bool isConditionalRegistration);
    void clear(UUID operation);

    const bool isForTesting_;
    Dependencies deps_;
    std::shared_ptr<dispatch::Queue> queue_;
    // Touched only on queue_.
    std::map<UUID, Operation> operations_;
    std::map<UUID, std::shared_ptr<AutoFillState>> autoFillStates_;
    std::optional<std::vector<JWXPlatformPublicKeyCredentialLoginChoice>> testCredentialProviderLoginChoices_;
};

}  // namespace outside::keyminder
