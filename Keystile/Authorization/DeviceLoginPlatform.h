// The device-login service's own objects as this system keeps them. The platform service that
// stores configurations, registers devices and users and performs device login has no
// counterpart here; these are the least stand-in its wrappers need: named properties (some of
// which an older service lacks, so the wrappers' guards have something to ask), Kerberos ticket
// mappings, and custom claims per request kind, which must have a JSON form.
//
// Thread-safe: every access of the property objects takes the object's lock. The login
// manager and requests below are interfaces; their implementations say how they may be used.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Base/Value.h"

namespace outside::keystile::devicelogin {

class PlatformObject {
public:
    // `lacking`: the properties (and operations) this object does not answer.
    explicit PlatformObject(std::set<std::string, std::less<>> lacking = {}) : lacking_(std::move(lacking)) {}
    virtual ~PlatformObject() = default;

    bool respondsTo(std::string_view property) const { return lacking_.find(property) == lacking_.end(); }
    std::optional<Value> value(std::string_view property) const;
    void setValue(std::string_view property, std::optional<Value> value);
    // Replaces the claims of one request kind ("loginRequestHeader", ...). Claims without a
    // JSON form (data, dates, descriptors, errors) are refused and nothing changes.
    Status setClaims(std::string_view kind, Value::Dictionary claims);
    std::optional<Value::Dictionary> claims(std::string_view kind) const;

private:
    std::set<std::string, std::less<>> lacking_;
    mutable std::mutex lock_;
    Value::Dictionary values_;
    Value::Dictionary claims_;
};

class PlatformKerberosMapping : public PlatformObject {
public:
    using PlatformObject::PlatformObject;
};

class PlatformLoginConfiguration : public PlatformObject {
public:
    using PlatformObject::PlatformObject;
    std::vector<std::shared_ptr<PlatformKerberosMapping>> kerberosTicketMappings() const;
    void setKerberosTicketMappings(std::vector<std::shared_ptr<PlatformKerberosMapping>> mappings);

private:
    mutable std::mutex mappingsLock_;
    std::vector<std::shared_ptr<PlatformKerberosMapping>> mappings_;
};

class PlatformUserLoginConfiguration : public PlatformObject {
public:
    using PlatformObject::PlatformObject;
};

}  // namespace outside::keystile::devicelogin

// The service's login manager and the requests it hands a single sign-on extension. Nothing
// on this system delivers them; whoever stands a service behind the wrappers implements these.
namespace outside::keystile::devicelogin {

class PlatformLoginManager {
public:
    virtual ~PlatformLoginManager() = default;
    // Whether the service has an operation that older services lack, by its name.
    virtual bool respondsTo(std::string_view operation) const = 0;

    virtual bool isDeviceRegistered() const = 0;
    virtual bool isUserRegistered() const = 0;
    virtual std::optional<Value> registrationToken() const = 0;
    virtual std::optional<Value> extensionData() const = 0;
    virtual std::int32_t authenticationMethod() const = 0;
    virtual std::optional<std::string> loginUserName() const = 0;
    virtual void setLoginUserName(std::optional<std::string> name) = 0;
    virtual std::optional<Value> ssoTokens() const = 0;
    virtual void setSsoTokens(std::optional<Value> tokens) = 0;
    virtual std::shared_ptr<PlatformUserLoginConfiguration> userLoginConfiguration() const = 0;
    virtual Status saveUserLoginConfiguration(const std::shared_ptr<PlatformUserLoginConfiguration>& configuration) = 0;
    virtual std::shared_ptr<PlatformLoginConfiguration> loginConfiguration() const = 0;
    virtual Status saveLoginConfiguration(const std::shared_ptr<PlatformLoginConfiguration>& configuration) = 0;
    virtual void saveCertificate(const Value& certificate, std::int64_t keyType) = 0;
    virtual std::optional<Value> copyKeyForKeyType(std::int64_t keyType) = 0;
    virtual std::optional<Value> copyIdentityForKeyType(std::int64_t keyType) = 0;
    virtual std::optional<Value> beginKeyRotationForKeyType(std::int64_t keyType) = 0;
    virtual void completeKeyRotationForKeyType(std::int64_t keyType) = 0;
    // "userNeedsReauthenticationWithCompletion"; without it, the older form below.
    virtual void userNeedsReauthenticationWithCompletion(std::function<void(std::optional<Error>)> completion) = 0;
    virtual void userNeedsReauthentication() = 0;
    virtual void deviceRegistrationsNeedsRepair() = 0;
    virtual void userRegistrationsNeedsRepair() = 0;
    virtual void resetKeys() = 0;
    virtual void resetDeviceKeys() = 0;        // guarded
    virtual void resetUserIroncellKey() = 0;   // guarded
    virtual void decryptionKeysNeedRepair() = 0;  // guarded
    virtual void presentRegistrationViewControllerWithCompletion(std::function<void(bool, std::optional<Error>)> completion) = 0;
    // "attestKey" and "attestPendingKey" (guarded).
    using AttestCompletion = std::function<void(std::vector<Value> certificates, std::optional<Error>)>;
    virtual void attestKey(std::int64_t keyType, const Data& clientData, AttestCompletion completion) = 0;
    virtual void attestPendingKey(std::int64_t keyType, const Data& clientData, AttestCompletion completion) = 0;
    virtual void invalidate() = 0;
};

// The service's answer to a request: headers, or a response and its body, and private keys.
struct PlatformAuthorizationResult {
    std::optional<HTTPHeaderFields> httpAuthorizationHeaders;
    std::optional<URLResponse> httpResponse;
    std::optional<Data> httpBody;
    std::vector<Value> privateKeys;
};

class PlatformAuthorizationRequest {
public:
    virtual ~PlatformAuthorizationRequest() = default;
    virtual void doNotHandle() = 0;
    virtual void cancel() = 0;
    virtual void complete() = 0;
    virtual void completeWithHTTPAuthorizationHeaders(HTTPHeaderFields headers) = 0;
    virtual void completeWithHTTPResponse(URLResponse response, Data body) = 0;
    virtual void completeWithError(Error error) = 0;
    virtual void completeWithAuthorizationResult(std::shared_ptr<PlatformAuthorizationResult> result) = 0;
    virtual void presentAuthorizationViewControllerWithCompletion(std::function<void(bool, std::optional<Error>)> completion) = 0;

    virtual std::optional<URL> url() const = 0;
    virtual std::optional<std::string> requestedOperation() const = 0;
    virtual std::optional<HTTPHeaderFields> httpHeaders() const = 0;
    virtual std::optional<Data> httpBody() const = 0;
    virtual std::optional<std::string> realm() const = 0;
    virtual std::optional<Value> extensionData() const = 0;
    virtual std::optional<std::string> callerBundleIdentifier() const = 0;
    virtual std::optional<Value> authorizationOptions() const = 0;
    virtual std::optional<std::string> callerTeamIdentifier() const = 0;
    virtual std::optional<std::string> localizedCallerDisplayName() const = 0;
    virtual bool isCallerManaged() const = 0;
    virtual std::optional<Data> auditTokenData() const = 0;
    virtual bool userInteractionEnabled() const = 0;
    virtual std::shared_ptr<PlatformLoginManager> loginManager() const = 0;
};

}  // namespace outside::keystile::devicelogin
