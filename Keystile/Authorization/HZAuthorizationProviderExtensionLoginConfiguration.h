// What a device-login extension configures with the device-login service: its login
// configuration (endpoints, claim names, keys, Kerberos ticket mappings, federation), the
// per-user login configuration and the Kerberos mappings, each a thin wrapper that forwards
// every property to the service's own object. Properties an older service lacks are guarded:
// reading them answers nothing, false or 0, and writing them does nothing. The wrapper's
// Kerberos mappings are only its own list until the login manager saves the configuration.
//
// The service objects are the device-login service's (Outside/DeviceLogin), which also builds
// a configuration from an identity provider's OpenID configuration document.
//
// Thread-safety: forwarding is as safe as the service objects (locked); the wrapper's own
// mapping list is not synchronised.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/DeviceLogin/DeviceLoginService.h"
#include "Outside/Base/URL.h"

inline constexpr std::int64_t HZAuthorizationProviderExtensionEncryptionAlgorithmECDHE_A256GCM = 0;
inline constexpr std::int64_t HZAuthorizationProviderExtensionEncryptionAlgorithmHPKE_P256_SHA256_AES_GCM_256 = 1;
inline constexpr std::int64_t HZAuthorizationProviderExtensionEncryptionAlgorithmHPKE_P384_SHA384_AES_GCM_256 = 2;
inline constexpr std::int64_t HZAuthorizationProviderExtensionEncryptionAlgorithmHPKE_Curve25519_SHA256_ChachaPoly = 3;
inline constexpr std::int64_t HZAuthorizationProviderExtensionSigningAlgorithmES256 = 0;
inline constexpr std::int64_t HZAuthorizationProviderExtensionSigningAlgorithmES384 = 1;
inline constexpr std::int64_t HZAuthorizationProviderExtensionSigningAlgorithmEd25519 = 2;

namespace outside::keystile::devicelogin {

// Typed reads and writes of a service object's properties, with the guard.
class Forwarding {
protected:
    explicit Forwarding(std::shared_ptr<::outside::devicelogin::ConfigurationObject> object) : object_(std::move(object)) {}
    std::optional<std::string> readString(std::string_view key, bool guarded) const;
    void writeString(std::string_view key, bool guarded, std::optional<std::string> value);
    std::optional<outside::URL> readURLValue(std::string_view key, bool guarded) const;
    void writeURLValue(std::string_view key, bool guarded, std::optional<outside::URL> value);
    std::optional<outside::Value> readObject(std::string_view key, bool guarded) const;
    void writeObject(std::string_view key, bool guarded, std::optional<outside::Value> value);
    std::optional<outside::Data> readDataValue(std::string_view key, bool guarded) const;
    void writeDataValue(std::string_view key, bool guarded, std::optional<outside::Data> value);
    bool readBool(std::string_view key, bool guarded) const;
    void writeBool(std::string_view key, bool guarded, bool value);
    std::int64_t readInt(std::string_view key, bool guarded) const;
    void writeInt(std::string_view key, bool guarded, std::int64_t value);
    std::uint64_t readUnsigned(std::string_view key, bool guarded) const;
    void writeUnsigned(std::string_view key, bool guarded, std::uint64_t value);

private:
    bool answers(std::string_view key, bool guarded) const { return !guarded || object_->respondsTo(key); }
    std::shared_ptr<::outside::devicelogin::ConfigurationObject> object_;
};

}  // namespace outside::keystile::devicelogin

class HZAuthorizationProviderExtensionKerberosMapping : public outside::keystile::devicelogin::Forwarding {
public:
    using Platform = outside::devicelogin::KerberosMapping;
    // A new, empty service mapping.
    HZAuthorizationProviderExtensionKerberosMapping() : HZAuthorizationProviderExtensionKerberosMapping(std::make_shared<Platform>()) {}
    explicit HZAuthorizationProviderExtensionKerberosMapping(std::shared_ptr<Platform> mapping)
        : Forwarding(mapping), mapping_(std::move(mapping)) {}
    const std::shared_ptr<Platform>& kerberosMapping() const { return mapping_; }

    std::optional<std::string> ticketKeyPath() const { return readString("ticketKeyPath", false); }
    void setTicketKeyPath(std::optional<std::string> value) { writeString("ticketKeyPath", false, std::move(value)); }
    std::optional<std::string> messageBufferKeyName() const { return readString("messageBufferKeyName", false); }
    void setMessageBufferKeyName(std::optional<std::string> value) { writeString("messageBufferKeyName", false, std::move(value)); }
    std::optional<std::string> realmKeyName() const { return readString("realmKeyName", false); }
    void setRealmKeyName(std::optional<std::string> value) { writeString("realmKeyName", false, std::move(value)); }
    std::optional<std::string> serviceNameKeyName() const { return readString("serviceNameKeyName", false); }
    void setServiceNameKeyName(std::optional<std::string> value) { writeString("serviceNameKeyName", false, std::move(value)); }
    std::optional<std::string> clientNameKeyName() const { return readString("clientNameKeyName", false); }
    void setClientNameKeyName(std::optional<std::string> value) { writeString("clientNameKeyName", false, std::move(value)); }
    std::optional<std::string> encryptionKeyTypeKeyName() const { return readString("encryptionKeyTypeKeyName", false); }
    void setEncryptionKeyTypeKeyName(std::optional<std::string> value) { writeString("encryptionKeyTypeKeyName", false, std::move(value)); }
    std::optional<std::string> sessionKeyKeyName() const { return readString("sessionKeyKeyName", false); }
    void setSessionKeyKeyName(std::optional<std::string> value) { writeString("sessionKeyKeyName", false, std::move(value)); }

private:
    std::shared_ptr<Platform> mapping_;
};

class HZAuthorizationProviderExtensionLoginConfiguration : public outside::keystile::devicelogin::Forwarding {
public:
    using Platform = outside::devicelogin::LoginConfiguration;
    using Mappings = std::vector<std::shared_ptr<HZAuthorizationProviderExtensionKerberosMapping>>;

    // Wraps the service's configuration, with one new mapping wrapper per service mapping.
    explicit HZAuthorizationProviderExtensionLoginConfiguration(std::shared_ptr<Platform> configuration);
    static std::shared_ptr<HZAuthorizationProviderExtensionLoginConfiguration> initWithClientID(
        std::string clientID, std::string issuer, outside::URL tokenEndpointURL, outside::URL jwksEndpointURL, std::string audience);
    // The service builds the configuration from the document at `url` (LoginConfiguration::
    // fromOpenIDConfiguration): a new wrapper and no error, or nothing and the service's
    // error. The completion runs on the service's queue.
    static void configurationWithOpenIDConfigurationURL(
        const outside::URL& url, const std::string& clientID, const std::optional<std::string>& issuer,
        std::function<void(std::shared_ptr<HZAuthorizationProviderExtensionLoginConfiguration>, std::optional<outside::Error>)> completion);

    const std::shared_ptr<Platform>& loginConfiguration() const { return configuration_; }
    const Mappings& kerberosTicketMappings() const { return mappings_; }
    void setKerberosTicketMappings(Mappings mappings) { mappings_ = std::move(mappings); }

    std::optional<std::string> clientID() const { return readString("clientID", false); }
    std::optional<std::string> issuer() const { return readString("issuer", false); }
    std::optional<std::string> audience() const { return readString("audience", false); }
    void setAudience(std::optional<std::string> value) { writeString("audience", false, std::move(value)); }
    std::optional<outside::URL> tokenEndpointURL() const { return readURLValue("tokenEndpointURL", false); }
    void setTokenEndpointURL(std::optional<outside::URL> value) { writeURLValue("tokenEndpointURL", false, std::move(value)); }
    std::optional<outside::URL> jwksEndpointURL() const { return readURLValue("jwksEndpointURL", false); }
    void setJwksEndpointURL(std::optional<outside::URL> value) { writeURLValue("jwksEndpointURL", false, std::move(value)); }
    std::optional<outside::Value> invalidCredentialPredicate() const { return readObject("invalidCredentialPredicate", false); }
    void setInvalidCredentialPredicate(std::optional<outside::Value> value) { writeObject("invalidCredentialPredicate", false, std::move(value)); }
    std::optional<std::string> accountDisplayName() const { return readString("accountDisplayName", false); }
    void setAccountDisplayName(std::optional<std::string> value) { writeString("accountDisplayName", false, std::move(value)); }
    std::optional<outside::URL> nonceEndpointURL() const { return readURLValue("nonceEndpointURL", false); }
    void setNonceEndpointURL(std::optional<outside::URL> value) { writeURLValue("nonceEndpointURL", false, std::move(value)); }
    std::optional<std::string> nonceResponseKeypath() const { return readString("nonceResponseKeypath", false); }
    void setNonceResponseKeypath(std::optional<std::string> value) { writeString("nonceResponseKeypath", false, std::move(value)); }
    std::optional<std::string> serverNonceClaimName() const { return readString("serverNonceClaimName", false); }
    void setServerNonceClaimName(std::optional<std::string> value) { writeString("serverNonceClaimName", false, std::move(value)); }
    std::optional<outside::Value> customNonceRequestValues() const { return readObject("customNonceRequestValues", false); }
    void setCustomNonceRequestValues(std::optional<outside::Value> value) { writeObject("customNonceRequestValues", false, std::move(value)); }
    std::optional<std::string> additionalScopes() const { return readString("additionalScopes", false); }
    void setAdditionalScopes(std::optional<std::string> value) { writeString("additionalScopes", false, std::move(value)); }
    bool includePreviousRefreshTokenInLoginRequest() const { return readBool("includePreviousRefreshTokenInLoginRequest", false); }
    void setIncludePreviousRefreshTokenInLoginRequest(bool value) { writeBool("includePreviousRefreshTokenInLoginRequest", false, std::move(value)); }
    std::optional<std::string> previousRefreshTokenClaimName() const { return readString("previousRefreshTokenClaimName", false); }
    void setPreviousRefreshTokenClaimName(std::optional<std::string> value) { writeString("previousRefreshTokenClaimName", false, std::move(value)); }
    std::optional<outside::Value> customLoginRequestValues() const { return readObject("customLoginRequestValues", false); }
    void setCustomLoginRequestValues(std::optional<outside::Value> value) { writeObject("customLoginRequestValues", false, std::move(value)); }
    std::optional<std::string> customRequestJWTParameterName() const { return readString("customRequestJWTParameterName", true); }
    void setCustomRequestJWTParameterName(std::optional<std::string> value) { writeString("customRequestJWTParameterName", true, std::move(value)); }
    std::optional<std::string> additionalAuthorizationScopes() const { return readString("additionalAuthorizationScopes", true); }
    void setAdditionalAuthorizationScopes(std::optional<std::string> value) { writeString("additionalAuthorizationScopes", true, std::move(value)); }
    bool includeLoginwardAuthorizationScopes() const { return readBool("includeLoginwardAuthorizationScopes", true); }
    void setIncludeLoginwardAuthorizationScopes(bool value) { writeBool("includeLoginwardAuthorizationScopes", true, std::move(value)); }
    std::optional<std::string> uniqueIdentifierClaimName() const { return readString("uniqueIdentifierClaimName", false); }
    void setUniqueIdentifierClaimName(std::optional<std::string> value) { writeString("uniqueIdentifierClaimName", false, std::move(value)); }
    std::optional<std::string> groupRequestClaimName() const { return readString("groupRequestClaimName", false); }
    void setGroupRequestClaimName(std::optional<std::string> value) { writeString("groupRequestClaimName", false, std::move(value)); }
    std::optional<std::string> groupResponseClaimName() const { return readString("groupResponseClaimName", false); }
    void setGroupResponseClaimName(std::optional<std::string> value) { writeString("groupResponseClaimName", false, std::move(value)); }
    std::optional<outside::URL> refreshEndpointURL() const { return readURLValue("refreshEndpointURL", false); }
    void setRefreshEndpointURL(std::optional<outside::URL> value) { writeURLValue("refreshEndpointURL", false, std::move(value)); }
    std::optional<outside::Value> customRefreshRequestValues() const { return readObject("customRefreshRequestValues", false); }
    void setCustomRefreshRequestValues(std::optional<outside::Value> value) { writeObject("customRefreshRequestValues", false, std::move(value)); }
    std::int64_t federationType() const { return readInt("federationType", true); }
    void setFederationType(std::int64_t value) { writeInt("federationType", true, std::move(value)); }
    std::int64_t fallbackFederationType() const { return readInt("fallbackFederationType", true); }
    void setFallbackFederationType(std::int64_t value) { writeInt("fallbackFederationType", true, std::move(value)); }
    std::optional<outside::URL> federationMEXURL() const { return readURLValue("federationMexURL", true); }
    void setFederationMEXURL(std::optional<outside::URL> value) { writeURLValue("federationMexURL", true, std::move(value)); }
    std::optional<std::string> federationMEXURLKeypath() const { return readString("federationMexURLKeypath", true); }
    void setFederationMEXURLKeypath(std::optional<std::string> value) { writeString("federationMexURLKeypath", true, std::move(value)); }
    std::optional<std::string> federationRequestURN() const { return readString("federationRequestURN", true); }
    void setFederationRequestURN(std::optional<std::string> value) { writeString("federationRequestURN", true, std::move(value)); }
    std::optional<outside::URL> federationUserPreauthenticationURL() const { return readURLValue("federationUserPreauthenticationURL", true); }
    void setFederationUserPreauthenticationURL(std::optional<outside::URL> value) { writeURLValue("federationUserPreauthenticationURL", true, std::move(value)); }
    std::optional<outside::Value> federationPredicate() const { return readObject("federationPredicate", true); }
    void setFederationPredicate(std::optional<outside::Value> value) { writeObject("federationPredicate", true, std::move(value)); }
    std::optional<outside::Value> customFederationUserPreauthenticationRequestValues() const { return readObject("customFederationUserPreauthenticationRequestValues", true); }
    void setCustomFederationUserPreauthenticationRequestValues(std::optional<outside::Value> value) { writeObject("customFederationUserPreauthenticationRequestValues", true, std::move(value)); }
    std::optional<outside::URL> authorizationURL() const { return readURLValue("authorizationURL", true); }
    void setAuthorizationURL(std::optional<outside::URL> value) { writeURLValue("authorizationURL", true, std::move(value)); }
    std::optional<std::string> authorizationURLKeypath() const { return readString("authorizationURLKeypath", true); }
    void setAuthorizationURLKeypath(std::optional<std::string> value) { writeString("authorizationURLKeypath", true, std::move(value)); }
    std::optional<outside::Value> loginRequestEncryptionPublicKey() const { return readObject("loginRequestEncryptionPublicKey", false); }
    void setLoginRequestEncryptionPublicKey(std::optional<outside::Value> value) { writeObject("loginRequestEncryptionPublicKey", false, std::move(value)); }
    std::optional<outside::Data> loginRequestEncryptionAPVPrefix() const { return readDataValue("loginRequestEncryptionAPVPrefix", false); }
    void setLoginRequestEncryptionAPVPrefix(std::optional<outside::Data> value) { writeDataValue("loginRequestEncryptionAPVPrefix", false, std::move(value)); }
    std::optional<outside::Value> loginRequestEncryptionAlgorithm() const { return readObject("loginRequestEncryptionAlgorithm", false); }
    void setLoginRequestEncryptionAlgorithm(std::optional<outside::Value> value) { writeObject("loginRequestEncryptionAlgorithm", false, std::move(value)); }
    std::optional<outside::Data> loginRequestHPKEPreSharedKey() const { return readDataValue("loginRequestHPKEPSK", false); }
    void setLoginRequestHPKEPreSharedKey(std::optional<outside::Data> value) { writeDataValue("loginRequestHPKEPSK", false, std::move(value)); }
    std::optional<outside::Value> loginRequestHPKEPreSharedKeyID() const { return readObject("loginRequestHPKEPSK_ID", false); }
    void setLoginRequestHPKEPreSharedKeyID(std::optional<outside::Value> value) { writeObject("loginRequestHPKEPSK_ID", false, std::move(value)); }
    std::optional<outside::URL> keyEndpointURL() const { return readURLValue("keyEndpointURL", false); }
    void setKeyEndpointURL(std::optional<outside::URL> value) { writeURLValue("keyEndpointURL", false, std::move(value)); }
    std::optional<outside::Value> customKeyExchangeRequestValues() const { return readObject("customKeyExchangeRequestValues", false); }
    void setCustomKeyExchangeRequestValues(std::optional<outside::Value> value) { writeObject("customKeyExchangeRequestValues", false, std::move(value)); }
    std::optional<outside::Value> customKeyRequestValues() const { return readObject("customKeyRequestValues", false); }
    void setCustomKeyRequestValues(std::optional<outside::Value> value) { writeObject("customKeyRequestValues", false, std::move(value)); }
    // The trusted root certificates (DER) of the identity provider's key set, in order; an
    // empty list when none are stored. Stored elements that are not certificate data are left out.
    std::vector<outside::Data> jwksTrustedRootCertificates() const {
        std::vector<outside::Data> certificates;
        const auto stored = readObject("jwksTrustedRootCertificates", false);
        const auto* list = stored ? stored->asArray() : nullptr;
        if (!list) return certificates;
        for (const auto& element : *list) {
            if (const auto* certificate = element.asData()) certificates.push_back(*certificate);
        }
        return certificates;
    }
    // An empty list removes the stored one.
    void setJwksTrustedRootCertificates(const std::vector<outside::Data>& certificates) {
        if (certificates.empty()) return writeObject("jwksTrustedRootCertificates", false, std::nullopt);
        outside::Value::Array list;
        for (const auto& certificate : certificates) list.emplace_back(certificate);
        writeObject("jwksTrustedRootCertificates", false, outside::Value(std::move(list)));
    }
    std::optional<outside::Value> deviceContext() const { return readObject("deviceContext", true); }
    void setDeviceContext(std::optional<outside::Value> value) { writeObject("deviceContext", true, std::move(value)); }
    std::uint64_t userIroncellKeyBiometricPolicy() const { return readUnsigned("userKeyBiometricPolicy", true); }
    void setUserIroncellKeyBiometricPolicy(std::uint64_t value) { writeUnsigned("userKeyBiometricPolicy", true, std::move(value)); }
    std::optional<outside::Data> hpkePreSharedKey() const { return readDataValue("hpkePSK", false); }
    void setHpkePreSharedKey(std::optional<outside::Data> value) { writeDataValue("hpkePSK", false, std::move(value)); }
    std::optional<outside::Value> hpkePreSharedKeyID() const { return readObject("hpkePSK_ID", false); }
    void setHpkePreSharedKeyID(std::optional<outside::Value> value) { writeObject("hpkePSK_ID", false, std::move(value)); }
    std::optional<outside::Value> hpkeAuthPublicKey() const { return readObject("hpkeAuthPublicKey", false); }
    void setHpkeAuthPublicKey(std::optional<outside::Value> value) { writeObject("hpkeAuthPublicKey", false, std::move(value)); }

    outside::Status setCustomAssertionRequestHeaderClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("assertionRequestHeader", std::move(claims)); }
    outside::Status setCustomAssertionRequestBodyClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("assertionRequestBody", std::move(claims)); }
    outside::Status setCustomLoginRequestHeaderClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("loginRequestHeader", std::move(claims)); }
    outside::Status setCustomLoginRequestBodyClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("loginRequestBody", std::move(claims)); }
    outside::Status setCustomRefreshRequestHeaderClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("refreshRequestHeader", std::move(claims)); }
    outside::Status setCustomRefreshRequestBodyClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("refreshRequestBody", std::move(claims)); }
    outside::Status setCustomKeyRequestHeaderClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("keyRequestHeader", std::move(claims)); }
    outside::Status setCustomKeyRequestBodyClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("keyRequestBody", std::move(claims)); }
    outside::Status setCustomKeyExchangeRequestHeaderClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("keyExchangeRequestHeader", std::move(claims)); }
    outside::Status setCustomKeyExchangeRequestBodyClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("keyExchangeRequestBody", std::move(claims)); }

private:
    std::shared_ptr<Platform> configuration_;
    Mappings mappings_;
};

class HZAuthorizationProviderExtensionUserLoginConfiguration : public outside::keystile::devicelogin::Forwarding {
public:
    using Platform = outside::devicelogin::UserLoginConfiguration;
    explicit HZAuthorizationProviderExtensionUserLoginConfiguration(std::shared_ptr<Platform> configuration)
        : Forwarding(configuration), configuration_(std::move(configuration)) {}
    static std::shared_ptr<HZAuthorizationProviderExtensionUserLoginConfiguration> initWithLoginUserName(std::string loginUserName);

    const std::shared_ptr<Platform>& userLoginConfiguration() const { return configuration_; }
    std::optional<std::string> loginUserName() const { return readString("loginUserName", false); }
    void setLoginUserName(std::optional<std::string> value) { writeString("loginUserName", false, std::move(value)); }
    outside::Status setCustomAssertionRequestHeaderClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("assertionRequestHeader", std::move(claims)); }
    outside::Status setCustomAssertionRequestBodyClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("assertionRequestBody", std::move(claims)); }
    outside::Status setCustomLoginRequestHeaderClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("loginRequestHeader", std::move(claims)); }
    outside::Status setCustomLoginRequestBodyClaims(outside::Value::Dictionary claims) { return configuration_->setClaims("loginRequestBody", std::move(claims)); }

private:
    std::shared_ptr<Platform> configuration_;
};
