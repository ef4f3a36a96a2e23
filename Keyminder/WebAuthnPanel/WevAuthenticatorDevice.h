// One authenticator the panel can talk to (a security key), reduced to the two ceremonies the
// panel runs. Calls block until the device answers, the device's own time-out passes or
// cancel() is called from another thread.
//
// Thread contract: one ceremony at a time per device; cancel() may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::wev {

// Error domain of device failures; the codes the panel acts on.
inline constexpr std::string_view kDeviceErrorDomain = "WevAuthenticatorDeviceError";
enum DeviceErrorCode : std::int64_t {
    kDeviceErrorOther = 1,
    kDeviceErrorPINRequired = 2,
    kDeviceErrorPINInvalid = 3,
    kDeviceErrorNoCredentials = 4,
    kDeviceErrorExcluded = 5,
    kDeviceErrorCancelled = 6,
};

struct DeviceAssertionRequest {
    std::string relyingPartyIdentifier;
    outside::Data clientDataHash;
    std::vector<outside::Data> allowedCredentialIDs;
    bool requireUserVerification = false;
    std::optional<std::string> pin;
};

struct DeviceAssertion {
    outside::Data credentialID;
    outside::Data authenticatorData;
    outside::Data signature;
    std::optional<outside::Data> userHandle;
    std::string name;
    std::string displayName;
};

struct DeviceRegistrationRequest {
    std::string relyingPartyIdentifier;
    std::string relyingPartyName;
    outside::Data clientDataHash;
    outside::Data userHandle;
    std::string userName;
    std::string userDisplayName;
    std::vector<outside::Data> excludedCredentialIDs;
    bool residentKey = false;
    bool requireUserVerification = false;
    std::optional<std::string> pin;
};

struct DeviceRegistration {
    outside::Data credentialID;
    outside::Data authenticatorData;  // the raw authenticator data with the attested credential
};

class WevAuthenticatorDevice {
public:
    virtual ~WevAuthenticatorDevice() = default;
    virtual Result<std::vector<DeviceAssertion>> getAssertion(const DeviceAssertionRequest& request) = 0;
    virtual Result<DeviceRegistration> makeCredential(const DeviceRegistrationRequest& request) = 0;
    // PIN retries left, when the device has a PIN and can tell.
    virtual std::optional<std::uint64_t> pinRetries() = 0;
    virtual void cancel() = 0;
};

}  // namespace outside::wev
