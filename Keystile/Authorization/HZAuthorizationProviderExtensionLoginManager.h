// What a single sign-on extension that also performs device login works with: the service's
// requests (answered through the wrapper), the results it completes them with, and the login
// manager for registration, keys and configurations. Each wraps one object of the service and
// forwards to it; operations an older service lacks are guarded and fall back as documented
// per operation. The requests are the single sign-on service's (Outside/SingleSignOn), the
// login manager the device-login service's (Outside/DeviceLogin).
//
// Thread-safety: as the wrapped service objects; the wrappers keep no state of their own
// beyond what they wrap.
#pragma once


#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationProviderExtensionLoginConfiguration.h"
#include "Outside/DeviceLogin/DeviceLoginService.h"
#include "Outside/SingleSignOn/SingleSignOnService.h"

inline constexpr std::string_view HZAuthorizationProviderAuthorizationOperationConfigurationRemoved = "configuration_removed";
inline constexpr std::string_view HZAuthorizationProviderAuthorizationOperationDirectRequest = "direct_request";

class HZAuthorizationProviderExtensionAuthorizationResult {
public:
    using Platform = outside::singlesignon::AuthorizationResult;
    HZAuthorizationProviderExtensionAuthorizationResult() : result_(std::make_shared<Platform>()) {}
    explicit HZAuthorizationProviderExtensionAuthorizationResult(outside::HTTPHeaderFields headers) : HZAuthorizationProviderExtensionAuthorizationResult() {
        result_->httpAuthorizationHeaders = std::move(headers);
    }
    HZAuthorizationProviderExtensionAuthorizationResult(outside::URLResponse response, outside::Data body)
        : HZAuthorizationProviderExtensionAuthorizationResult() {
        result_->httpResponse = std::move(response);
        result_->httpBody = std::move(body);
    }

    const std::shared_ptr<Platform>& authorizationResult() const { return result_; }
    const std::optional<outside::HTTPHeaderFields>& httpAuthorizationHeaders() const { return result_->httpAuthorizationHeaders; }
    void setHttpAuthorizationHeaders(std::optional<outside::HTTPHeaderFields> v) { result_->httpAuthorizationHeaders = std::move(v); }
    const std::optional<outside::URLResponse>& httpResponse() const { return result_->httpResponse; }
    void setHttpResponse(std::optional<outside::URLResponse> v) { result_->httpResponse = std::move(v); }
    const std::optional<outside::Data>& httpBody() const { return result_->httpBody; }
    void setHttpBody(std::optional<outside::Data> v) { result_->httpBody = std::move(v); }
    const std::vector<outside::Value>& privateKeys() const { return result_->privateKeys; }
    void setPrivateKeys(std::vector<outside::Value> v) { result_->privateKeys = std::move(v); }

private:
    std::shared_ptr<Platform> result_;
};

class HZAuthorizationProviderExtensionLoginManager {
public:
    using Platform = outside::devicelogin::LoginManager;
    using ErrorCompletion = std::function<void(std::optional<outside::Error>)>;
    using AttestCompletion = Platform::AttestCompletion;

    explicit HZAuthorizationProviderExtensionLoginManager(std::shared_ptr<Platform> manager) : manager_(std::move(manager)) {}
    const std::shared_ptr<Platform>& loginManager() const { return manager_; }

    bool isDeviceRegistered() const { return manager_->isDeviceRegistered(); }
    bool isUserRegistered() const { return manager_->isUserRegistered(); }
    std::optional<outside::Value> registrationToken() const { return manager_->registrationToken(); }
    std::optional<outside::Value> extensionData() const { return manager_->extensionData(); }
    // 0 when the service has no authentication method.
    std::int64_t authenticationMethod() const;
    std::optional<std::string> loginUserName() const { return manager_->loginUserName(); }
    void setLoginUserName(std::optional<std::string> v) { manager_->setLoginUserName(std::move(v)); }
    std::optional<outside::Value> ssoTokens() const { return manager_->ssoTokens(); }
    void setSsoTokens(std::optional<outside::Value> v) { manager_->setSsoTokens(std::move(v)); }

    // A new wrapper of the service's current configuration on every call.
    std::shared_ptr<HZAuthorizationProviderExtensionUserLoginConfiguration> userLoginConfiguration() const;
    outside::Status saveUserLoginConfiguration(const HZAuthorizationProviderExtensionUserLoginConfiguration& configuration);
    std::shared_ptr<HZAuthorizationProviderExtensionLoginConfiguration> loginConfiguration() const;
    // Hands the service the wrapper's own Kerberos mappings, in order, then saves.
    outside::Status saveLoginConfiguration(const HZAuthorizationProviderExtensionLoginConfiguration& configuration);

    void saveCertificate(const outside::Value& certificate, std::int64_t keyType) { manager_->saveCertificate(certificate, keyType); }
    std::optional<outside::Value> copyKeyForKeyType(std::int64_t keyType) { return manager_->copyKeyForKeyType(keyType); }
    std::optional<outside::Value> copyIdentityForKeyType(std::int64_t keyType) { return manager_->copyIdentityForKeyType(keyType); }
    std::optional<outside::Value> beginKeyRotationForKeyType(std::int64_t keyType) { return manager_->beginKeyRotationForKeyType(keyType); }
    void completeKeyRotationForKeyType(std::int64_t keyType) { manager_->completeKeyRotationForKeyType(keyType); }
    // Without the completion form, the older form runs and the completion follows at once.
    void userNeedsReauthenticationWithCompletion(ErrorCompletion completion);
    void deviceRegistrationsNeedsRepair() { manager_->deviceRegistrationsNeedsRepair(); }
    void userRegistrationsNeedsRepair() { manager_->userRegistrationsNeedsRepair(); }
    void resetKeys() { manager_->resetKeys(); }
    void resetDeviceKeys();
    void resetUserIroncellKey();
    void decryptionKeysNeedRepair();
    void presentRegistrationViewControllerWithCompletion(ErrorCompletion completion);
    // Without the service's attestation, the completion runs at once with no certificates.
    void attestKey(std::int64_t keyType, const outside::Data& clientDataHash, AttestCompletion completion);
    void attestPendingKey(std::int64_t keyType, const outside::Data& clientDataHash, AttestCompletion completion);
    // The waiting forms: the certificates, or the error, once the service answers. They block
    // until then, so they must not run on the thread that delivers the answer. A service that
    // drops its completion unanswered would leave them waiting for good: that gives error 1004,
    // never an empty list of certificates.
    outside::Result<std::vector<outside::Value>> attestKey(std::int64_t keyType, const outside::Data& clientDataHash);
    outside::Result<std::vector<outside::Value>> attestPendingKey(std::int64_t keyType, const outside::Data& clientDataHash);
    void invalidate() { manager_->invalidate(); }

private:
    std::shared_ptr<Platform> manager_;
};

class HZAuthorizationProviderExtensionAuthorizationRequest {
public:
    using Platform = outside::singlesignon::AuthorizationRequest;
    explicit HZAuthorizationProviderExtensionAuthorizationRequest(std::shared_ptr<Platform> request) : request_(std::move(request)) {}
    const std::shared_ptr<Platform>& authorizationRequest() const { return request_; }

    void doNotHandle() { request_->doNotHandle(); }
    void cancel() { request_->cancel(); }
    void complete() { request_->complete(); }
    void completeWithHTTPAuthorizationHeaders(outside::HTTPHeaderFields headers) { request_->completeWithHTTPAuthorizationHeaders(std::move(headers)); }
    void completeWithHTTPResponse(outside::URLResponse response, outside::Data body) { request_->completeWithHTTPResponse(std::move(response), std::move(body)); }
    void completeWithError(outside::Error error) { request_->completeWithError(std::move(error)); }
    void completeWithAuthorizationResult(const HZAuthorizationProviderExtensionAuthorizationResult& result) {
        request_->completeWithAuthorizationResult(result.authorizationResult());
    }
    void presentAuthorizationViewControllerWithCompletion(std::function<void(bool, std::optional<outside::Error>)> completion) {
        request_->presentAuthorizationViewControllerWithCompletion(std::move(completion));
    }

    std::optional<outside::URL> url() const { return request_->url(); }
    std::optional<std::string> requestedOperation() const { return request_->requestedOperation(); }
    std::optional<outside::HTTPHeaderFields> httpHeaders() const { return request_->httpHeaders(); }
    std::optional<outside::Data> httpBody() const { return request_->httpBody(); }
    std::optional<std::string> realm() const { return request_->realm(); }
    std::optional<outside::Value> extensionData() const { return request_->extensionData(); }
    std::optional<std::string> callerBundleIdentifier() const { return request_->callerBundleIdentifier(); }
    std::optional<outside::Value> authorizationOptions() const { return request_->authorizationOptions(); }
    std::optional<std::string> callerTeamIdentifier() const { return request_->callerTeamIdentifier(); }
    std::optional<std::string> localizedCallerDisplayName() const { return request_->localizedCallerDisplayName(); }
    bool isCallerManaged() const { return request_->isCallerManaged(); }
    std::optional<outside::Data> callerAuditToken() const { return request_->auditTokenData(); }
    bool isUserInterfaceEnabled() const { return request_->userInteractionEnabled(); }
    // A new wrapper of the request's login manager; nothing when it has none.
    std::shared_ptr<HZAuthorizationProviderExtensionLoginManager> loginManager() const {
        auto manager = request_->loginManager();
        return manager ? std::make_shared<HZAuthorizationProviderExtensionLoginManager>(std::move(manager)) : nullptr;
    }

private:
    std::shared_ptr<Platform> request_;
};
