// Security keys (roaming authenticators over USB, NFC or Bluetooth): the provider bound to
// one relying party, its assertion and registration requests, and descriptors that carry
// transports. Compared with platform passkeys: accepted algorithms are listed explicitly, a
// resident-key preference exists, a legacy application identifier can be given, and there is
// no hybrid-transport flag, no large blob and no archiving of the requests.
//
// Thread-safety: each accessor takes the object's lock for its one read or write.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialParameters.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialPRF.h"
#include "Keystile/AgentServices/HZPasskeyPRFConversions.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialPreferences.h"
#include "Keystile/Authorization/HZAuthorizationRequest.h"
#include "Keystile/Authorization/ProviderData/HZPublicKeyCredentialClientData.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"

// These three strings are the only ones HZResidentKeyPreferenceNumber maps to a number other than
// 0. The comparison uses the text, so changing a value here also changes what callers passing
// literals get.
inline constexpr std::string_view HZAuthorizationPublicKeyCredentialResidentKeyPreferenceDiscouraged = "discouraged";
inline constexpr std::string_view HZAuthorizationPublicKeyCredentialResidentKeyPreferencePreferred = "preferred";
inline constexpr std::string_view HZAuthorizationPublicKeyCredentialResidentKeyPreferenceRequired = "required";
// A descriptor holds its transports as plain strings, so nothing in it limits a list to these
// three names.
inline constexpr std::string_view HZAuthorizationSecurityKeyPublicKeyCredentialDescriptorTransportUSB = "usb";
inline constexpr std::string_view HZAuthorizationSecurityKeyPublicKeyCredentialDescriptorTransportNFC = "nfc";
inline constexpr std::string_view HZAuthorizationSecurityKeyPublicKeyCredentialDescriptorTransportBluetooth = "ble";

// A new list "usb", "nfc", "ble" on every call.
std::vector<std::string> HZAuthorizationAllSupportedPublicKeyCredentialDescriptorTransports();

// The core's resident-key number for a preference string: 1 discouraged, 2 preferred,
// 3 required, 0 for anything else (which the controller refuses before it gets here).
std::int64_t HZResidentKeyPreferenceNumber(std::string_view preference);

// Identifies one credential and, optionally, the transports it can be reached by. Both fields stay
// changeable after construction, so the conversions below work on copies taken through the
// accessors and not on the members.
class HZAuthorizationSecurityKeyPublicKeyCredentialDescriptor : public outside::SecureCoding {
public:
    // Serves both as archiveClassName and as the name the decoder is registered under. The two
    // must match for an archived descriptor to be read back.
    static constexpr std::string_view kClassName = "HZAuthorizationSecurityKeyPublicKeyCredentialDescriptor";
    // Stores both values as given. An empty identifier and absent transports are accepted, and the
    // decoder makes use of that for incomplete archives.
    HZAuthorizationSecurityKeyPublicKeyCredentialDescriptor(outside::Data credentialID, std::optional<std::vector<std::string>> transports)
        : transports_(std::move(transports)), credentialID_(std::move(credentialID)) {}

    // Returned by value because the lock ends with the call: a reference would let a caller read
    // the list while a setter replaces it.
    std::optional<std::vector<std::string>> transports() const { std::lock_guard l(lock_); return transports_; }
    void setTransports(std::optional<std::vector<std::string>> v) { std::lock_guard l(lock_); transports_ = std::move(v); }
    outside::Data credentialID() const { std::lock_guard l(lock_); return credentialID_; }
    void setCredentialID(outside::Data v) { std::lock_guard l(lock_); credentialID_ = std::move(v); }
    // Builds a new core object from copies, so later setter calls do not reach a descriptor
    // already handed out. The identifier and the transports are read under two separate locks.
    std::shared_ptr<JWXPublicKeyCredentialDescriptor> coreDescriptor() const {
        return std::make_shared<JWXPublicKeyCredentialDescriptor>(credentialID(), transports());
    }
    // Written by hand because std::mutex cannot be copied, which leaves the class without a usable
    // copy constructor. The copy has its own mutex and its own values.
    std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialDescriptor> copy() const {
        return std::make_shared<HZAuthorizationSecurityKeyPublicKeyCredentialDescriptor>(credentialID(), transports());
    }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    // Mutable so that const getters can lock it. A method that holds it must not call another
    // accessor, as the mutex is not recursive.
    mutable std::mutex lock_;
    std::optional<std::vector<std::string>> transports_;
    outside::Data credentialID_;
};

using HZSecurityKeyDescriptorList = std::vector<std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialDescriptor>>;
using HZCredentialParametersList = std::vector<std::shared_ptr<HZAuthorizationPublicKeyCredentialParameters>>;

// Gathers the parameters for signing in with an existing credential and converts them on demand.
// It starts with user verification preferred, no allowed list and no application identifier. The
// conversion reads the current values, so setters have to be called before it.
class HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest : public HZAuthorizationRequest {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest";
    // challenge and clientData may both be given, and neither is checked here; which one counts is
    // decided at conversion.
    HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest(std::shared_ptr<HZAuthorizationProvider> provider,
                                                                  std::string relyingPartyIdentifier,
                                                                  std::optional<outside::Data> challenge,
                                                                  std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientData);

    // The returned vector is a copy, but its descriptors are shared: changing one of them changes
    // this request too, while adding or removing entries takes effect only through the setter.
    std::optional<HZSecurityKeyDescriptorList> allowedCredentials() const { std::lock_guard l(lock_); return allowedCredentials_; }
    void setAllowedCredentials(std::optional<HZSecurityKeyDescriptorList> v) { std::lock_guard l(lock_); allowedCredentials_ = std::move(v); }
    std::string relyingPartyIdentifier() const { std::lock_guard l(lock_); return relyingPartyIdentifier_; }
    // The relying party taken from the provider can be replaced here, which the registration
    // request does not allow.
    void setRelyingPartyIdentifier(std::string v) { std::lock_guard l(lock_); relyingPartyIdentifier_ = std::move(v); }
    std::string userVerificationPreference() const { std::lock_guard l(lock_); return userVerificationPreference_; }
    void setUserVerificationPreference(std::string v) { std::lock_guard l(lock_); userVerificationPreference_ = std::move(v); }
    std::optional<outside::Data> challenge() const { std::lock_guard l(lock_); return challenge_; }
    void setChallenge(std::optional<outside::Data> v) { std::lock_guard l(lock_); challenge_ = std::move(v); }
    std::optional<std::string> appID() const { std::lock_guard l(lock_); return appID_; }
    // Handed unchanged to setAppIDForSecurityKeys during conversion, whether the request uses a
    // challenge or client data.
    void setAppID(std::optional<std::string> v) { std::lock_guard l(lock_); appID_ = std::move(v); }
    // The client data, object form, and its value form (absent without client data).
    std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientDataObject() const { std::lock_guard l(lock_); return clientData_; }
    // Fetches the pointer once, so the null test and value() see the same object even if another
    // thread replaces the client data in between.
    std::optional<HZPublicKeyCredentialClientData> clientData() const { auto o = clientDataObject(); return o ? std::optional(o->value()) : std::nullopt; }
    // Passing null removes the client data and brings the stored challenge back into use.
    void setClientDataObject(std::shared_ptr<HZPublicKeyCredentialClientDataObject> v) { std::lock_guard l(lock_); clientData_ = std::move(v); }
    // Needs no lock, because the pointer is const and set in the constructor. The object behind it
    // is not const, and setPrf changes it.
    const std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionInputs>& extensions() const { return extensions_; }

    // The request has no PRF member of its own. The value form and the object form both read and
    // write the extension inputs, so setting one is visible through the other.
    std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> prf() const;
    void setPrf(std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> v);
    // The object form of the same input: a new object on every read; null clears it.
    std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject> prfObject() const;
    void setPrfObject(const std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject>& object);

    std::string_view className() const override { return kClassName; }
    // Returns a new options object on each call, yet each one is given this request's own
    // extension inputs and not a copy of them.
    std::shared_ptr<JWXPublicKeyCredentialAssertionOptions> coreCredentialAssertionOptions() const;

private:
    mutable std::mutex lock_;
    std::optional<HZSecurityKeyDescriptorList> allowedCredentials_;
    std::string relyingPartyIdentifier_;
    // The constructor takes no preference, so requests from every create method start with this
    // one.
    std::string userVerificationPreference_{HZAuthorizationPublicKeyCredentialUserVerificationPreferencePreferred};
    // Optional because a request built from client data starts without a challenge.
    std::optional<outside::Data> challenge_;
    std::optional<std::string> appID_;
    std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientData_;
    const std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionInputs> extensions_;
};

// Gathers what is needed to create a new credential. The parameter list starts empty, so no
// algorithm reaches the core options until the caller sets one. The preferences start at resident
// key preferred, user verification preferred and attestation kind none.
class HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest : public HZAuthorizationRequest {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest";
    HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest(std::shared_ptr<HZAuthorizationProvider> provider,
                                                                     std::string relyingPartyIdentifier,
                                                                     std::optional<outside::Data> challenge, std::string displayName,
                                                                     std::string name, outside::Data userID,
                                                                     std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientData);

    // The caller's order is kept through to the core options. Null entries may be stored; they are
    // dropped at conversion.
    HZCredentialParametersList credentialParameters() const { std::lock_guard l(lock_); return credentialParameters_; }
    void setCredentialParameters(HZCredentialParametersList v) { std::lock_guard l(lock_); credentialParameters_ = std::move(v); }
    // A plain list, where allowedCredentials is optional: here an empty list is the way to say
    // that nothing is excluded.
    HZSecurityKeyDescriptorList excludedCredentials() const { std::lock_guard l(lock_); return excludedCredentials_; }
    void setExcludedCredentials(HZSecurityKeyDescriptorList v) { std::lock_guard l(lock_); excludedCredentials_ = std::move(v); }
    std::string residentKeyPreference() const { std::lock_guard l(lock_); return residentKeyPreference_; }
    // Text outside the three constants is stored unchanged and becomes 0 at conversion.
    void setResidentKeyPreference(std::string v) { std::lock_guard l(lock_); residentKeyPreference_ = std::move(v); }
    // Returning a reference without the lock works only because the member is const. Adding a
    // setter would call for locking and a return by value.
    const std::string& relyingPartyIdentifier() const { return relyingPartyIdentifier_; }
    outside::Data userID() const { std::lock_guard l(lock_); return userID_; }
    void setUserID(outside::Data v) { std::lock_guard l(lock_); userID_ = std::move(v); }
    std::string displayName() const { std::lock_guard l(lock_); return displayName_; }
    void setDisplayName(std::string v) { std::lock_guard l(lock_); displayName_ = std::move(v); }
    // Becomes userName in the core options, while displayName becomes userDisplayName.
    std::string name() const { std::lock_guard l(lock_); return name_; }
    void setName(std::string v) { std::lock_guard l(lock_); name_ = std::move(v); }
    // Copied to the core options even when client data is set, unlike in the assertion request.
    std::optional<outside::Data> challenge() const { std::lock_guard l(lock_); return challenge_; }
    void setChallenge(std::optional<outside::Data> v) { std::lock_guard l(lock_); challenge_ = std::move(v); }
    std::string userVerificationPreference() const { std::lock_guard l(lock_); return userVerificationPreference_; }
    void setUserVerificationPreference(std::string v) { std::lock_guard l(lock_); userVerificationPreference_ = std::move(v); }
    std::string attestationPreference() const { std::lock_guard l(lock_); return attestationPreference_; }
    void setAttestationPreference(std::string v) { std::lock_guard l(lock_); attestationPreference_ = std::move(v); }
    // The client data, object form, and its value form (absent without client data).
    std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientDataObject() const { std::lock_guard l(lock_); return clientData_; }
    // The local pointer also keeps the object alive while value() runs, should a setter drop the
    // request's own reference meanwhile.
    std::optional<HZPublicKeyCredentialClientData> clientData() const { auto o = clientDataObject(); return o ? std::optional(o->value()) : std::nullopt; }
    void setClientDataObject(std::shared_ptr<HZPublicKeyCredentialClientDataObject> v) { std::lock_guard l(lock_); clientData_ = std::move(v); }
    const std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionInputs>& extensions() const { return extensions_; }

    std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationInput> prf() const;
    void setPrf(std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationInput> v);
    // The object form of the same input: a new object on every read; null clears it.
    std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject> prfObject() const;
    void setPrfObject(const std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject>& object);

    std::string_view className() const override { return kClassName; }
    // Plain fields are copied at the time of the call, so later setter calls do not alter options
    // already returned. Extension inputs are passed by pointer instead.
    std::shared_ptr<JWXPublicKeyCredentialCreationOptions> coreCredentialCreationOptions() const;

private:
    // Guards the fields that have setters. relyingPartyIdentifier_ and the extensions_ pointer are
    // const and are read without it.
    mutable std::mutex lock_;
    HZCredentialParametersList credentialParameters_;
    HZSecurityKeyDescriptorList excludedCredentials_;
    std::string residentKeyPreference_{HZAuthorizationPublicKeyCredentialResidentKeyPreferencePreferred};
    const std::string relyingPartyIdentifier_;
    outside::Data userID_;
    std::string displayName_;
    std::string name_;
    std::optional<outside::Data> challenge_;
    std::string userVerificationPreference_{HZAuthorizationPublicKeyCredentialUserVerificationPreferencePreferred};
    std::string attestationPreference_{HZAuthorizationPublicKeyCredentialAttestationKindNone};
    std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientData_;
    const std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionInputs> extensions_;
};

// Creates separate requests that all start with the relying party given at construction. It has no
// changeable field of its own and hence no mutex. enable_shared_from_this can yield a shared
// pointer to the provider only while a shared_ptr owns it, so create it with std::make_shared and
// not on the stack.
class HZAuthorizationSecurityKeyPublicKeyCredentialProvider
    : public HZAuthorizationProvider,
      public std::enable_shared_from_this<HZAuthorizationSecurityKeyPublicKeyCredentialProvider> {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationSecurityKeyPublicKeyCredentialProvider";
    // explicit keeps a plain string from turning into a provider unnoticed.
    explicit HZAuthorizationSecurityKeyPublicKeyCredentialProvider(std::string relyingPartyIdentifier)
        : relyingPartyIdentifier_(std::move(relyingPartyIdentifier)) {}
    const std::string& relyingPartyIdentifier() const { return relyingPartyIdentifier_; }
    std::string_view className() const override { return kClassName; }

    // The challenge is a required argument here, although the request stores it as an optional
    // that can be cleared later.
    std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest> createCredentialAssertionRequestWithChallenge(outside::Data challenge);
    // The object is kept by pointer and so stays shared with the caller. A null pointer is
    // accepted and gives a request with neither client data nor challenge.
    std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest> createCredentialAssertionRequestWithClientData(
        std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientData);
    // The names, the user identifier and the challenge can be replaced later through the request's
    // setters; the relying party stays fixed.
    std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest> createCredentialRegistrationRequestWithChallenge(
        outside::Data challenge, std::string displayName, std::string name, outside::Data userID);
    std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest> createCredentialRegistrationRequestWithClientData(
        std::shared_ptr<HZPublicKeyCredentialClientDataObject> clientData, std::string displayName, std::string name, outside::Data userID);
    // The same from the value form of the client data.
    std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialAssertionRequest> createCredentialAssertionRequest(
        const HZPublicKeyCredentialClientData& clientData);
    std::shared_ptr<HZAuthorizationSecurityKeyPublicKeyCredentialRegistrationRequest> createCredentialRegistrationRequest(
        const HZPublicKeyCredentialClientData& clientData, std::string displayName, std::string name, outside::Data userID);

private:
    const std::string relyingPartyIdentifier_;
};
