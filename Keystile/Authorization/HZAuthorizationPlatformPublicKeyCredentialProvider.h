// Platform passkeys: the provider bound to one relying party, its assertion (sign-in) and
// registration (create a passkey) requests, and the descriptor of an allowed or excluded
// credential. Requests convert into the core's option objects each time they are asked; the
// extension-input object (pseudo-random function, large blob) is made once per request and
// shared with every options object built from it. Values are checked when the controller
// builds its request context, not here.
//
// Thread-safety: each accessor takes the object's lock for its one read or write.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialLargeBlob.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialLargeBlobObjects.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialPRF.h"
#include "Keystile/AgentServices/HZPasskeyPRFConversions.h"
#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialPreferences.h"
#include "Keystile/Authorization/HZAuthorizationRequest.h"
#include "Keystile/Authorization/ProviderData/HZPublicKeyCredentialClientData.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"

using HZClientDataRef = std::shared_ptr<HZPublicKeyCredentialClientDataObject>;

// Holds one credential ID that may be changed after creation. Requests keep descriptors by shared
// pointer, so a change made here affects options built afterwards by a request that lists this
// descriptor.
class HZAuthorizationPlatformPublicKeyCredentialDescriptor : public outside::SecureCoding {
public:
    // Doubles as the archive name, through archiveClassName() and the decoder registration; the
    // two must stay the same string.
    static constexpr std::string_view kClassName = "HZAuthorizationPlatformPublicKeyCredentialDescriptor";
    explicit HZAuthorizationPlatformPublicKeyCredentialDescriptor(outside::Data credentialID) : credentialID_(std::move(credentialID)) {}

    // Returned by value: a reference would let the caller read the bytes after the lock is
    // released.
    outside::Data credentialID() const { std::lock_guard l(lock_); return credentialID_; }
    void setCredentialID(outside::Data v) { std::lock_guard l(lock_); credentialID_ = std::move(v); }
    std::shared_ptr<JWXPublicKeyCredentialDescriptor> coreDescriptor() const;
    // Needed because the mutex member deletes the implicit copy constructor. The copy reads the ID
    // through the accessor and gets a lock of its own, so later changes to either object do not
    // reach the other.
    std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialDescriptor> copy() const {
        return std::make_shared<HZAuthorizationPlatformPublicKeyCredentialDescriptor>(credentialID());
    }
    std::string_view archiveClassName() const override { return kClassName; }
    // The key must match the one the registered decoder reads, otherwise the ID would come back
    // empty.
    void encodeWithCoder(outside::KeyedArchiver& coder) const override { coder.encodeData("credentialID", credentialID()); }

private:
    mutable std::mutex lock_;
    outside::Data credentialID_;
};

using HZPlatformDescriptorList = std::vector<std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialDescriptor>>;

class HZAuthorizationPlatformPublicKeyCredentialProvider;

// Sign-in request for one relying party. It can hold a challenge, client data, both or neither;
// the choice is made when the core options are built, not when a setter is called. Extension
// inputs bypass the ordinary fields and are written straight into the core's extension object.
class HZAuthorizationPlatformPublicKeyCredentialAssertionRequest : public HZAuthorizationRequest {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationPlatformPublicKeyCredentialAssertionRequest";

    // The provider goes to the base class. The allowed list and the authentication context start
    // out absent and are added through their setters.
    HZAuthorizationPlatformPublicKeyCredentialAssertionRequest(std::shared_ptr<HZAuthorizationProvider> provider,
                                                               std::string relyingPartyIdentifier,
                                                               std::optional<outside::Data> challenge, HZClientDataRef clientData);

    // Copies the list but not the descriptors: the copy points to the same descriptor objects the
    // request uses. An absent list differs from an empty one and stays so in the core options.
    std::optional<HZPlatformDescriptorList> allowedCredentials() const { std::lock_guard l(lock_); return allowedCredentials_; }
    void setAllowedCredentials(std::optional<HZPlatformDescriptorList> v) { std::lock_guard l(lock_); allowedCredentials_ = std::move(v); }
    bool shouldShowHybridTransport() const { std::lock_guard l(lock_); return shouldShowHybridTransport_; }
    void setShouldShowHybridTransport(bool v) { std::lock_guard l(lock_); shouldShowHybridTransport_ = v; }
    // By value, since this identifier can be changed, unlike the one in a registration request.
    // Changing it leaves the provider that made the request as it was.
    std::string relyingPartyIdentifier() const { std::lock_guard l(lock_); return relyingPartyIdentifier_; }
    void setRelyingPartyIdentifier(std::string v) { std::lock_guard l(lock_); relyingPartyIdentifier_ = std::move(v); }
    std::optional<outside::Data> challenge() const { std::lock_guard l(lock_); return challenge_; }
    // Setting a challenge on a request made from client data switches later conversions to the
    // challenge; setting nullopt switches them back.
    void setChallenge(std::optional<outside::Data> v) { std::lock_guard l(lock_); challenge_ = std::move(v); }
    std::string userVerificationPreference() const { std::lock_guard l(lock_); return userVerificationPreference_; }
    void setUserVerificationPreference(std::string v) { std::lock_guard l(lock_); userVerificationPreference_ = std::move(v); }
    // Stays with the request: coreCredentialAssertionOptions() does not copy it into the options,
    // so code that needs it must read it here.
    std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext() const { std::lock_guard l(lock_); return authenticatedContext_; }
    void setAuthenticatedContext(std::shared_ptr<JWXLocalAuthenticationContext> v) { std::lock_guard l(lock_); authenticatedContext_ = std::move(v); }
    // The client data, object form, and its value form (absent without client data).
    HZClientDataRef clientDataObject() const { std::lock_guard l(lock_); return clientData_; }
    // The pointer is fetched under the lock and value() runs after the lock is released. The local
    // shared pointer keeps the object alive even if another thread replaces the client data in
    // between.
    std::optional<HZPublicKeyCredentialClientData> clientData() const { auto o = clientDataObject(); return o ? std::optional(o->value()) : std::nullopt; }
    void setClientDataObject(HZClientDataRef v) { std::lock_guard l(lock_); clientData_ = std::move(v); }
    // Can return a reference without locking because the pointer itself is const for the request's
    // lifetime. The object behind it is mutable, and changes to it are changes to this request.
    const std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionInputs>& extensions() const { return extensions_; }

    std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> prf() const;
    // Writes through to the extension object, so the new input also appears in options that were
    // built earlier from this request.
    void setPrf(std::optional<HZAuthorizationPublicKeyCredentialPRFAssertionInput> v);
    // The object form of the same input: a new object on every read; null clears it.
    std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject> prfObject() const;
    // Writes to the same place as setPrf(): whichever of the two is called last decides the input.
    void setPrfObject(const std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFAssertionInputObject>& object);
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput> largeBlob() const;
    // An absent value removes the input. A present one replaces the former input entirely; nothing
    // is merged.
    void setLargeBlob(std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput> v);
    // The object form: a new object on every read, null when there is none. Writing null clears
    // the input; an object whose operation is neither 0 nor 1, or a write without data, is not
    // stored (the input is cleared, and the refusal logged).
    std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject> largeBlobObject() const;
    void setLargeBlobObject(const std::shared_ptr<const HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject>& object);

    // Accepts the numeric styles 0, 1 and 2: a style of 2 passes both comparisons, while 3 and -1
    // each fail one. An enumerator added with the value 3 would be refused until the bound is
    // raised.
    bool supportsStyle(HZAuthorizationRequestStyle style) const override {
        return static_cast<std::int64_t>(style) >= 0 && static_cast<std::int64_t>(style) < 3;
    }
    std::string_view className() const override { return kClassName; }
    std::shared_ptr<JWXPublicKeyCredentialAssertionOptions> coreCredentialAssertionOptions() const;

private:
    // Mutable for the const getters. Methods of this class must not call a locking accessor while
    // holding it, because locking a std::mutex twice on one thread is undefined behaviour.
    mutable std::mutex lock_;
    // Absent until set, which leaves the allowed list out of the core options.
    std::optional<HZPlatformDescriptorList> allowedCredentials_;
    // Hybrid transport is shown unless switched off; the conversion negates this into the core's
    // hide flag.
    bool shouldShowHybridTransport_ = true;
    std::string relyingPartyIdentifier_;
    std::optional<outside::Data> challenge_;
    // A plain string here, so an assertion always passes some preference on, whereas a
    // registration request can hold none.
    std::string userVerificationPreference_{HZAuthorizationPublicKeyCredentialUserVerificationPreferencePreferred};
    std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext_;
    // Null for requests created from a challenge; clientData() then returns an absent value.
    HZClientDataRef clientData_;
    // Made once; never null.
    const std::shared_ptr<JWXPublicKeyCredentialAssertionExtensionInputs> extensions_;
};

// Request to create a passkey for one user at one relying party. The relying party is fixed at
// construction, while the user's details, the challenge, the preferences and the style can change
// until the options are built. Unlike the assertion request, it can be archived through the
// encoder and decoder in the source file.
class HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest : public HZAuthorizationRequest {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest";
    // requestStyle values.
    static constexpr std::int64_t kRequestStyleStandard = 0;
    // The number itself is archived under "requestStyle", so renumbering these two would change
    // the meaning of existing archives.
    static constexpr std::int64_t kRequestStyleConditional = 1;

    // Either the challenge or the client data may be absent; the provider's factories fill one of
    // them. The style has no default here, though the factories supply kRequestStyleStandard.
    HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest(std::shared_ptr<HZAuthorizationProvider> provider,
                                                                  std::string relyingPartyIdentifier,
                                                                  std::optional<outside::Data> challenge, std::string name,
                                                                  outside::Data userID, HZClientDataRef clientData,
                                                                  std::int64_t requestStyle);

    bool shouldShowHybridTransport() const { std::lock_guard l(lock_); return shouldShowHybridTransport_; }
    void setShouldShowHybridTransport(bool v) { std::lock_guard l(lock_); shouldShowHybridTransport_ = v; }
    // Returns a reference without locking, which works because the member is const. Adding a
    // setter would require returning by value under the lock, as the assertion request does.
    const std::string& relyingPartyIdentifier() const { return relyingPartyIdentifier_; }
    outside::Data userID() const { std::lock_guard l(lock_); return userID_; }
    void setUserID(outside::Data v) { std::lock_guard l(lock_); userID_ = std::move(v); }
    std::optional<std::string> displayName() const { std::lock_guard l(lock_); return displayName_; }
    // Clearing the name with nullopt differs from setting an empty one: the archive then omits the
    // key and the core options receive no display name.
    void setDisplayName(std::optional<std::string> v) { std::lock_guard l(lock_); displayName_ = std::move(v); }
    std::string name() const { std::lock_guard l(lock_); return name_; }
    void setName(std::string v) { std::lock_guard l(lock_); name_ = std::move(v); }
    std::optional<outside::Data> challenge() const { std::lock_guard l(lock_); return challenge_; }
    void setChallenge(std::optional<outside::Data> v) { std::lock_guard l(lock_); challenge_ = std::move(v); }
    // May be absent, unlike in the assertion request; absence is passed on to the core options as
    // it is.
    std::optional<std::string> userVerificationPreference() const { std::lock_guard l(lock_); return userVerificationPreference_; }
    void setUserVerificationPreference(std::optional<std::string> v) { std::lock_guard l(lock_); userVerificationPreference_ = std::move(v); }
    std::optional<std::string> attestationPreference() const { std::lock_guard l(lock_); return attestationPreference_; }
    void setAttestationPreference(std::optional<std::string> v) { std::lock_guard l(lock_); attestationPreference_ = std::move(v); }
    // The client data, object form, and its value form (absent without client data).
    HZClientDataRef clientDataObject() const { std::lock_guard l(lock_); return clientData_; }
    // Works on a local pointer, so the object outlives a concurrent setClientDataObject() while
    // its value is taken.
    std::optional<HZPublicKeyCredentialClientData> clientData() const { auto o = clientDataObject(); return o ? std::optional(o->value()) : std::nullopt; }
    void setClientDataObject(HZClientDataRef v) { std::lock_guard l(lock_); clientData_ = std::move(v); }
    std::optional<HZPlatformDescriptorList> excludedCredentials() const { std::lock_guard l(lock_); return excludedCredentials_; }
    // Replaces the list. The descriptors stay shared with the caller and are converted each time
    // creation options are built.
    void setExcludedCredentials(std::optional<HZPlatformDescriptorList> v) { std::lock_guard l(lock_); excludedCredentials_ = std::move(v); }
    // A single integer, held in an atomic instead of under the lock. It is archived but not copied
    // into the core creation options.
    std::int64_t requestStyle() const { return requestStyle_.load(); }
    void setRequestStyle(std::int64_t v) { requestStyle_.store(v); }
    const std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionInputs>& extensions() const { return extensions_; }

    std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationInput> prf() const;
    // Goes directly into the extension object, which options already built from this request also
    // refer to.
    void setPrf(std::optional<HZAuthorizationPublicKeyCredentialPRFRegistrationInput> v);
    // The object form of the same input: a new object on every read; null clears it.
    std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject> prfObject() const;
    void setPrfObject(const std::shared_ptr<const HZAuthorizationPublicKeyCredentialPRFRegistrationInputObject>& object);
    // Rebuilt from the core's requirement at each call, so it reflects what was last stored by
    // either the value or the object setter.
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput> largeBlob() const;
    void setLargeBlob(std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput> v);
    // The object form, as for the assertion request: a requirement other than 0 and 1 is not stored.
    std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject> largeBlobObject() const;
    // A refused object also clears an earlier input: after a stored "required", writing a
    // requirement of 2 logs an error and leaves no large blob input.
    void setLargeBlobObject(const std::shared_ptr<const HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject>& object);

    // Answers for the controller's presentation style and does not look at requestStyle(), which
    // is a separate number with constants of its own.
    bool supportsStyle(HZAuthorizationRequestStyle style) const override {
        return style == HZAuthorizationRequestStyle::modal || style == HZAuthorizationRequestStyle::conditional;
    }
    std::string_view className() const override { return kClassName; }
    // Returns a new object per call, filled from the fields as they are then; later setter calls
    // on ordinary fields do not alter it.
    std::shared_ptr<JWXPublicKeyCredentialCreationOptions> coreCredentialCreationOptions() const;

    // A field added here needs a matching read in the registered decoder, or it is lost when the
    // request is unarchived.
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    mutable std::mutex lock_;
    bool shouldShowHybridTransport_ = true;
    const std::string relyingPartyIdentifier_;
    outside::Data userID_;
    // Starts as an empty string, not as absent, so a request whose display name was never set
    // still writes the key when archived.
    std::optional<std::string> displayName_{std::string()};
    std::string name_;
    std::optional<outside::Data> challenge_;
    // Present from the start. The decoder therefore has to set this field even when its key is
    // missing, or a cleared preference would revert to this default.
    std::optional<std::string> userVerificationPreference_{std::string(HZAuthorizationPublicKeyCredentialUserVerificationPreferencePreferred)};
    std::optional<std::string> attestationPreference_{std::string(HZAuthorizationPublicKeyCredentialAttestationKindNone)};
    HZClientDataRef clientData_;
    // Absent until set, and not part of the archive.
    std::optional<HZPlatformDescriptorList> excludedCredentials_;
    // Has no initializer of its own; the constructor supplies the value.
    std::atomic<std::int64_t> requestStyle_;
    // Made once; never null.
    const std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionInputs> extensions_;
};

// Factory for requests to one relying party. Each request gets its own copy of the identifier and
// shares no mutable state with the provider, so one provider can make many independent requests.
class HZAuthorizationPlatformPublicKeyCredentialProvider
    : public HZAuthorizationProvider,
      public std::enable_shared_from_this<HZAuthorizationPlatformPublicKeyCredentialProvider> {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationPlatformPublicKeyCredentialProvider";
    explicit HZAuthorizationPlatformPublicKeyCredentialProvider(std::string relyingPartyIdentifier)
        : relyingPartyIdentifier_(std::move(relyingPartyIdentifier)) {}

    const std::string& relyingPartyIdentifier() const { return relyingPartyIdentifier_; }
    std::string_view className() const override { return kClassName; }

    // Takes plain data, not an optional: even an empty challenge counts as present in the
    // resulting request and selects the challenge when the options are built.
    std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest> createCredentialAssertionRequestWithChallenge(outside::Data challenge);
    // A null pointer is accepted here and gives a request with neither challenge nor client data.
    std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest> createCredentialAssertionRequestWithClientData(HZClientDataRef clientData);
    // The style defaults to standard; pass kRequestStyleConditional for the other one. Name and
    // user ID are stored without checks.
    std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest> createCredentialRegistrationRequestWithChallenge(
        outside::Data challenge, std::string name, outside::Data userID,
        std::int64_t requestStyle = HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::kRequestStyleStandard);
    std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest> createCredentialRegistrationRequestWithClientData(
        HZClientDataRef clientData, std::string name, outside::Data userID,
        std::int64_t requestStyle = HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::kRequestStyleStandard);
    // The same from the value form of the client data.
    std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialAssertionRequest> createCredentialAssertionRequest(
        const HZPublicKeyCredentialClientData& clientData);
    // Converts the value to the object form and calls the client data factory above, so a change
    // to that factory applies here as well.
    std::shared_ptr<HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest> createCredentialRegistrationRequest(
        const HZPublicKeyCredentialClientData& clientData, std::string name, outside::Data userID,
        std::int64_t requestStyle = HZAuthorizationPlatformPublicKeyCredentialRegistrationRequest::kRequestStyleStandard);

private:
    // Const, so concurrent factory calls can read it without a lock.
    const std::string relyingPartyIdentifier_;
};
