// The device-login service: the objects a device-login extension configures with it. A
// configuration object is a set of named properties (some of which an older service lacks,
// so that callers have something to ask before they use them) and custom claims per request
// kind, which must have a JSON form; a login configuration also holds Kerberos ticket
// mappings. A login configuration can be built from an identity provider's OpenID
// configuration document. The login manager, through which an extension registers, keeps
// keys and saves its configurations, is an interface: the service that performs device login
// implements it.
//
// Thread-safe: every access of a configuration object takes the object's lock.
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
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

namespace outside::devicelogin {

inline constexpr std::string_view kErrorDomain = "com.zantic.outside.DeviceLogin";
enum class ErrorCode : std::int64_t {
    InvalidClaims = 1,    // claims without a JSON form
    InsecureURL = 2,      // a document or endpoint not reached over https (or the loopback)
    FetchFailed = 3,      // the document could not be fetched; the session's error underlies
    InvalidDocument = 4,  // the document is not an OpenID configuration this service can use
    IssuerMismatch = 5,   // the document names another issuer than the one asked for
};

class ConfigurationObject {
public:
    // `lacking`: the properties (and operations) this object does not answer.
    explicit ConfigurationObject(std::set<std::string, std::less<>> lacking = {}) : lacking_(std::move(lacking)) {}
    virtual ~ConfigurationObject() = default;

    bool respondsTo(std::string_view property) const { return lacking_.find(property) == lacking_.end(); }
    std::optional<Value> value(std::string_view property) const;
    void setValue(std::string_view property, std::optional<Value> value);
    // Replaces the claims of one request kind ("loginRequestHeader", ...). Claims without a
    // JSON form (data, dates, descriptors, errors) are refused (InvalidClaims) and nothing
    // changes.
    Status setClaims(std::string_view kind, Value::Dictionary claims);
    std::optional<Value::Dictionary> claims(std::string_view kind) const;

private:
    std::set<std::string, std::less<>> lacking_;
    mutable std::mutex lock_;
    Value::Dictionary values_;
    Value::Dictionary claims_;
};

class KerberosMapping : public ConfigurationObject {
public:
    using ConfigurationObject::ConfigurationObject;
};

class LoginConfiguration : public ConfigurationObject {
public:
    using ConfigurationObject::ConfigurationObject;
    std::vector<std::shared_ptr<KerberosMapping>> kerberosTicketMappings() const;
    void setKerberosTicketMappings(std::vector<std::shared_ptr<KerberosMapping>> mappings);

    // The five values every configuration starts from ("clientID", "issuer",
    // "tokenEndpointURL", "jwksEndpointURL", "audience"; URLs as their absolute strings).
    static std::shared_ptr<LoginConfiguration> make(std::string clientID, std::string issuer, const URL& tokenEndpointURL,
                                                     const URL& jwksEndpointURL, std::optional<std::string> audience);

    // Fetches the identity provider's OpenID configuration document at `documentURL` and
    // builds a configuration for `clientID` from its "issuer", "token_endpoint" and
    // "jwks_uri" (the audience stays unset). The document and both endpoints must be https
    // URLs, or http ones on the loopback; a given `issuer` must be the one the document names,
    // and without one the document's is taken. The completion runs once, on the service's
    // serial queue "com.zantic.outside.DeviceLogin"; the fetch gives up after 30 s and bodies
    // over 1 MiB.
    static void fromOpenIDConfiguration(const URL& documentURL, std::string clientID, std::optional<std::string> issuer,
                                        std::function<void(Result<std::shared_ptr<LoginConfiguration>>)> completion);

private:
    mutable std::mutex mappingsLock_;
    std::vector<std::shared_ptr<KerberosMapping>> mappings_;
};

class UserLoginConfiguration : public ConfigurationObject {
public:
    using ConfigurationObject::ConfigurationObject;
};

// Whether `url` may carry device-login traffic: https, or http to the loopback.
bool isAcceptableEndpoint(const URL& url);

// The service's login manager for one extension.
class LoginManager {
public:
    virtual ~LoginManager() = default;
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
    virtual std::shared_ptr<UserLoginConfiguration> userLoginConfiguration() const = 0;
    virtual Status saveUserLoginConfiguration(const std::shared_ptr<UserLoginConfiguration>& configuration) = 0;
    virtual std::shared_ptr<LoginConfiguration> loginConfiguration() const = 0;
    virtual Status saveLoginConfiguration(const std::shared_ptr<LoginConfiguration>& configuration) = 0;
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
    virtual void resetDeviceKeys() = 0;           // guarded
    virtual void resetUserIroncellKey() = 0;      // guarded
    virtual void decryptionKeysNeedRepair() = 0;  // guarded
    virtual void presentRegistrationViewControllerWithCompletion(std::function<void(bool, std::optional<Error>)> completion) = 0;
    // "attestKey" and "attestPendingKey" (guarded).
    using AttestCompletion = std::function<void(std::vector<Value> certificates, std::optional<Error>)>;
    virtual void attestKey(std::int64_t keyType, const Data& clientData, AttestCompletion completion) = 0;
    virtual void attestPendingKey(std::int64_t keyType, const Data& clientData, AttestCompletion completion) = 0;
    virtual void invalidate() = 0;
};

}  // namespace outside::devicelogin
