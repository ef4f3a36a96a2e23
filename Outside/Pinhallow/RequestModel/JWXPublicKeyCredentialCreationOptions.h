// What the agent needs to create a passkey or a security-key credential: challenge or client
// data JSON (and its hash), the relying party, the user, the accepted COSE algorithms, the
// attestation, user-verification and resident-key preferences, the excluded credentials and
// the extension inputs (shared with the request that built the options).
//
// Built on one thread, then only read (and archived to the agent).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialDescriptor.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionInputs.h"

class JWXPublicKeyCredentialCreationOptions final : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "JWXPublicKeyCredentialCreationOptions";

    // Resident-key preference numbers.
    static constexpr std::int64_t kResidentKeyUnspecified = 0;
    static constexpr std::int64_t kResidentKeyDiscouraged = 1;
    static constexpr std::int64_t kResidentKeyPreferred = 2;
    static constexpr std::int64_t kResidentKeyRequired = 3;

    std::optional<outside::Data> challenge;
    std::optional<outside::Data> clientDataJSON;
    std::optional<outside::Data> clientDataHash;
    std::string relyingPartyIdentifier;
    std::string userName;
    outside::Data userIdentifier;
    std::optional<std::string> userDisplayName;
    std::vector<std::int64_t> supportedAlgorithmIdentifiers;
    std::optional<std::string> attestationPreference;
    std::optional<std::string> userVerificationPreference;
    std::optional<JWXPublicKeyCredentialDescriptorList> excludedCredentials;
    std::shared_ptr<JWXPublicKeyCredentialRegistrationExtensionInputs> extensions;
    std::optional<std::string> origin;
    // The relying party's timeout for the ceremony, in seconds, when it gave one.
    std::optional<double> timeout;
    bool shouldHideHybrid = false;
    std::int64_t residentKeyPreference = kResidentKeyUnspecified;

    void setShouldHideHybrid(bool hide) { shouldHideHybrid = hide; }
    void setResidentKeyPreference(std::int64_t preference) { residentKeyPreference = preference; }

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
};
