// The web engine's web authentication panel: one per ceremony. It runs an assertion or a
// registration with the security keys it can reach (through WevAuthenticatorDevice), asks its
// delegate for a PIN when a key needs one, lets the delegate choose among several candidate
// responses and tells it about progress (update values) and the end (dismissal). An assertion
// with the legacy "appid" extension that finds no named credential under the relying party
// asks the key again under the application identifier (an "https" URL of the same site only)
// and answers "appid" with whether that served.
//
// Also the web engine's option, response and extension objects that callers fill, and the
// class operations callers use without a ceremony.
//
// Queue contract: create, start and cancel on the main queue. Device work runs on the panel's
// own serial queue and never blocks waiting for the delegate: a PIN request continues when its
// completion is called (an empty PIN ends the ceremony as cancelled). The retries a PIN
// request reports are 0 when the key does not tell; the panel never asks once a key has none
// left. The panel wipes its copies of a PIN once the key has had it. Delegate calls and the ceremony's completion arrive on the main queue;
// the completion is called exactly once, and the delegate hears one dismissal afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Keyminder/WebAuthnPanel/WevAuthenticatorDevice.h"
#include "Keyminder/WebAuthnPanel/WevLocalAuthenticator.h"

class JWXLocalAuthenticationContext;

namespace outside::wev {

inline constexpr std::string_view kWevErrorDomain = "WevWebAuthenticationPanelErrorDomain";
enum WevErrorCode : std::int64_t {
    kWevErrorUnknown = 1,
    kWevErrorInvalidState = 8,  // a credential of the exclude list is on the authenticator
    kWevErrorNotAllowed = 9,    // nothing chosen, no key, no credential, or a refused PIN
    kWevErrorCancelled = 10,
};

// Progress values the delegate receives.
enum WevPanelUpdate : std::int64_t {
    kUpdatePINBlocked = 0,
    kUpdatePINAuthBlocked = 1,
    kUpdatePINInvalid = 2,
    kUpdateNoCredentialsFound = 3,
    kUpdateKeyStoreFull = 4,
    kUpdateMultipleKeys = 5,
    kUpdateExcludeCredentialsMatched = 6,
    kUpdateLocalAuthenticatorUnavailable = 7,
    kUpdatePINAccepted = 11,
};

enum WevCandidateSource : std::int64_t { kSourceLocalAuthenticator = 0, kSourceSecurityKey = 1 };

// Transports of credential descriptors.
enum WevTransport : std::int64_t {
    kWevTransportUSB = 0,
    kWevTransportNFC = 1,
    kWevTransportBLE = 2,
    kWevTransportInternal = 3,
    kWevTransportHybrid = 4,
    kWevTransportSmartCard = 5,
};
// Preferences as small integers.
enum WevAttestation : std::int64_t { kWevAttestationNone = 0, kWevAttestationIndirect = 1, kWevAttestationDirect = 2, kWevAttestationEnterprise = 3 };
enum WevUserVerification : std::int64_t { kWevUserVerificationRequired = 0, kWevUserVerificationPreferred = 1, kWevUserVerificationDiscouraged = 2 };
enum WevResidentKey : std::int64_t { kWevResidentKeyUnset = 0, kWevResidentKeyRequired = 1, kWevResidentKeyPreferred = 2, kWevResidentKeyDiscouraged = 3 };
enum WevAttachment : std::int64_t { kWevAttachmentAny = 0, kWevAttachmentPlatform = 1, kWevAttachmentCrossPlatform = 2 };

struct WevCredentialDescriptor {
    outside::Data identifier;
    std::vector<std::int64_t> transports;
};

// The two PRF salts of one evaluation, as the relying party gave them.
struct WevPRFInputValues {
    outside::Data prfSalt1;
    std::optional<outside::Data> prfSalt2;
    friend bool operator==(const WevPRFInputValues&, const WevPRFInputValues&) = default;
};

// A request's large-blob input: the support a registration asks for, or the read or the write
// of an assertion.
struct WevLargeBlobInputs {
    std::optional<std::string> support;  // "required" or "preferred"
    bool read = false;
    std::optional<outside::Data> write;
    friend bool operator==(const WevLargeBlobInputs&, const WevLargeBlobInputs&) = default;
};

// The client extension inputs of a request.
struct WevExtensionInputs {
    std::optional<std::string> appid;
    std::optional<WevLargeBlobInputs> largeBlob;
    // A registration asks for PRF support (with or without values to evaluate at once).
    bool prf = false;
    std::optional<WevPRFInputValues> eval;
    // An assertion's salts per credential identifier.
    std::map<outside::Data, WevPRFInputValues> evalByCredential;
    friend bool operator==(const WevExtensionInputs&, const WevExtensionInputs&) = default;
};

struct WevRequestOptions {
    std::string relyingPartyIdentifier;
    std::optional<std::int64_t> attachment;
    // Absent: the request names no credentials. Present but empty: it allows none.
    std::optional<std::vector<WevCredentialDescriptor>> allowCredentials;
    std::optional<std::int64_t> userVerification;  // WevUserVerification; absent: preferred
    std::optional<double> timeoutSeconds;
    WevExtensionInputs extensions;
    outside::Data encodedExtensions;
};

struct WevCreationOptions {
    std::string relyingPartyIdentifier;
    std::string relyingPartyName;
    outside::Data userHandle;
    std::string userName;
    std::string userDisplayName;
    std::vector<std::int64_t> algorithms;
    std::optional<std::int64_t> attestation;  // WevAttestation; absent: the panel's default (none)
    std::vector<WevCredentialDescriptor> excludeCredentials;
    std::optional<std::int64_t> attachment;   // WevAttachment
    std::int64_t residentKey = kWevResidentKeyUnset;
    std::optional<std::int64_t> userVerification;
    std::optional<double> timeoutSeconds;
    WevExtensionInputs extensions;
};

// One candidate or final assertion.
class WevAssertionResponse {
public:
    outside::Data authenticatorData;
    outside::Data signature;
    std::optional<outside::Data> userHandle;
    outside::Data rawId;
    std::int64_t attachment = kWevAttachmentCrossPlatform;  // WevAttachment
    std::vector<std::int64_t> transports;
    std::string name;
    std::string displayName;
    bool synchronizable = false;
    std::string group;
    std::string accessGroup;
    // Client extension outputs: "appid" (Boolean), "prfFirst" and "prfSecond" (bytes),
    // "largeBlob" ({"written": Boolean, "blob": bytes}); members absent when not reported.
    outside::Value clientExtensionOutputs = outside::Value::Dictionary{};
    outside::Data extensionOutputsCBOR;

    void setLAContext(std::shared_ptr<JWXLocalAuthenticationContext> context) { laContext_ = std::move(context); }
    const std::shared_ptr<JWXLocalAuthenticationContext>& laContext() const { return laContext_; }

private:
    std::shared_ptr<JWXLocalAuthenticationContext> laContext_;
};

struct WevRegistrationResponse {
    outside::Data rawId;
    outside::Data attestationObject;
    std::int64_t attachment = kWevAttachmentCrossPlatform;
    std::vector<std::int64_t> transports;
    outside::Value clientExtensionOutputs = outside::Value::Dictionary{};
    outside::Data extensionOutputsCBOR;
};

class WevWebAuthenticationPanel;

class WevWebAuthenticationPanelDelegate {
public:
    virtual ~WevWebAuthenticationPanelDelegate() = default;
    virtual void panelUpdate(WevWebAuthenticationPanel& panel, std::int64_t update) = 0;
    virtual void panelSelectAssertionResponse(WevWebAuthenticationPanel& panel,
                                              std::vector<std::shared_ptr<WevAssertionResponse>> responses, std::int64_t source,
                                              std::function<void(std::shared_ptr<WevAssertionResponse>)> completion) = 0;
    virtual void panelDismiss(WevWebAuthenticationPanel& panel, std::int64_t result) = 0;
    virtual void panelRequestLAContext(WevWebAuthenticationPanel& panel,
                                       std::function<void(std::shared_ptr<JWXLocalAuthenticationContext>)> completion) = 0;
    virtual void panelRequestPIN(WevWebAuthenticationPanel& panel, std::uint64_t remainingRetries,
                                 std::function<void(std::string)> completion) = 0;
    virtual void panelRequestNewPIN(WevWebAuthenticationPanel& panel, std::uint64_t minLength,
                                    std::function<void(std::string)> completion) = 0;
};

class WevWebAuthenticationPanel : public std::enable_shared_from_this<WevWebAuthenticationPanel> {
public:
    using DeviceSource = std::function<std::vector<std::shared_ptr<WevAuthenticatorDevice>>()>;
    using AssertionCompletion = std::function<void(Result<std::shared_ptr<WevAssertionResponse>>)>;
    using RegistrationCompletion = std::function<void(Result<std::shared_ptr<WevRegistrationResponse>>)>;

    // Security keys plugged in now, through libfido2.
    static std::shared_ptr<WevWebAuthenticationPanel> make();
    static std::shared_ptr<WevWebAuthenticationPanel> make(DeviceSource devices);
    ~WevWebAuthenticationPanel();

    void setDelegate(std::weak_ptr<WevWebAuthenticationPanelDelegate> delegate);

    // `mediation` 0, 1 or 3; `clientDataHash` 32 bytes.
    void getAssertion(std::int64_t mediation, outside::Data clientDataHash, WevRequestOptions options,
                      AssertionCompletion completion);
    void makeCredential(std::int64_t mediation, outside::Data clientDataHash, WevCreationOptions options,
                        RegistrationCompletion completion);
    // Ends the ceremony: the completion gets kWevErrorCancelled if it has not been called.
    void cancel();

    // This stand-in has no user-verifying local authenticator of its own.
    static bool isUserVerifyingPlatformAuthenticatorAvailable() { return false; }
    // The authenticator's extension outputs in an authenticator's data: what follows the
    // attested credential data when the extension-data flag is set. Empty when there are
    // none or the data is cut short. The bytes come from the authenticator: any may arrive.
    static outside::Data authenticatorExtensionOutputs(const outside::Data& authenticatorData);
    // The client data JSON: `type` 0 creation, 1 assertion.
    static outside::Data clientDataJSON(std::int64_t type, const outside::Data& challenge, const std::string& origin);

    // The local authenticator's credentials (see WevLocalAuthenticator.h): those of a relying
    // party, and deleting one by its credential identifier. Without a local authenticator there
    // are none and a deletion finds nothing (kWevErrorUnknown).
    static void setLocalAuthenticator(std::shared_ptr<WevLocalAuthenticator> authenticator);
    static Result<Value::Array> getAllLocalAuthenticatorCredentialsWithRPID(const std::string& relyingPartyIdentifier);
    static Status deleteLocalAuthenticatorCredentialWithID(const outside::Data& credentialID);

    // The CTAP2 commands for a device reached over the hybrid transport: authenticatorMakeCredential
    // (0x01) and authenticatorGetAssertion (0x02), each the command byte and one canonical CBOR
    // map of member numbers, signing `clientDataHash`. A user verification availability of 2
    // (the device verifies users) asks for verification unless the options discourage it; 1
    // and any other value ask for none. The device's supported extensions are taken, but the
    // encoder writes no extensions member: the caller puts in the request's own inputs.
    static outside::Data encodeMakeCredentialCommand(const outside::Data& clientDataHash, const WevCreationOptions& options,
                                                     std::int64_t userVerificationAvailability,
                                                     const outside::Value::Array& authenticatorSupportedExtensions);
    static outside::Data encodeGetAssertionCommand(const outside::Data& clientDataHash, const WevRequestOptions& options,
                                                   std::int64_t userVerificationAvailability,
                                                   const outside::Value::Array& authenticatorSupportedExtensions);

    struct Impl;

private:
    explicit WevWebAuthenticationPanel(DeviceSource devices);
    std::shared_ptr<Impl> impl_;
};

}  // namespace outside::wev
