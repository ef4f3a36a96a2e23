/*
 * Forwards device-login work to the wrapped platform manager and covers for operations that
 * manager may lack. Optional operations are probed by name with respondsTo just before the call,
 * and the fallback is zero, an older call, an immediate completion or nothing at all.
 * Configurations are wrapped on the way out and unwrapped on the way in. The waiting attest forms
 * run the completion forms through one shared helper.
 */
#include "Keystile/Authorization/HZAuthorizationProviderExtensionLoginManager.h"

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Outside/Dispatch/OneAnswer.h"

std::int64_t HZAuthorizationProviderExtensionLoginManager::authenticationMethod() const {
    return manager_->respondsTo("authenticationMethod") ? static_cast<std::int64_t>(manager_->authenticationMethod()) : 0;
}

std::shared_ptr<HZAuthorizationProviderExtensionUserLoginConfiguration> HZAuthorizationProviderExtensionLoginManager::userLoginConfiguration() const {
    auto platform = manager_->userLoginConfiguration();
    return platform ? std::make_shared<HZAuthorizationProviderExtensionUserLoginConfiguration>(std::move(platform)) : nullptr;
}

outside::Status HZAuthorizationProviderExtensionLoginManager::saveUserLoginConfiguration(
    const HZAuthorizationProviderExtensionUserLoginConfiguration& configuration) {
    return manager_->saveUserLoginConfiguration(configuration.userLoginConfiguration());
}

std::shared_ptr<HZAuthorizationProviderExtensionLoginConfiguration> HZAuthorizationProviderExtensionLoginManager::loginConfiguration() const {
    auto platform = manager_->loginConfiguration();
    return platform ? std::make_shared<HZAuthorizationProviderExtensionLoginConfiguration>(std::move(platform)) : nullptr;
}

outside::Status HZAuthorizationProviderExtensionLoginManager::saveLoginConfiguration(const HZAuthorizationProviderExtensionLoginConfiguration& configuration) {
    // Null entries are left out and the others keep their order, so {a, null, b} reaches the
    // service as {a, b}.
    std::vector<std::shared_ptr<outside::devicelogin::KerberosMapping>> mappings;
    for (const auto& wrapper : configuration.kerberosTicketMappings())
        if (wrapper) mappings.push_back(wrapper->kerberosMapping());
    // Writes into the platform object behind the const wrapper, so the caller's configuration
    // keeps the new list even if saving fails. It must come before the save, which is handed that
    // same object.
    configuration.loginConfiguration()->setKerberosTicketMappings(std::move(mappings));
    return manager_->saveLoginConfiguration(configuration.loginConfiguration());
}

void HZAuthorizationProviderExtensionLoginManager::userNeedsReauthenticationWithCompletion(ErrorCompletion completion) {
    // The completion is moved from only on this returning path, so the fallback below can still
    // call it.
    if (manager_->respondsTo("userNeedsReauthenticationWithCompletion")) return manager_->userNeedsReauthenticationWithCompletion(std::move(completion));
    manager_->userNeedsReauthentication();
    completion(std::nullopt);
}

void HZAuthorizationProviderExtensionLoginManager::resetDeviceKeys() {
    // Without the operation this does nothing, and the caller gets no sign of it.
    if (manager_->respondsTo("resetDeviceKeys")) manager_->resetDeviceKeys();
}

void HZAuthorizationProviderExtensionLoginManager::resetUserIroncellKey() {
    if (manager_->respondsTo("resetUserIroncellKey")) manager_->resetUserIroncellKey();
}

void HZAuthorizationProviderExtensionLoginManager::decryptionKeysNeedRepair() {
    if (manager_->respondsTo("decryptionKeysNeedRepair")) manager_->decryptionKeysNeedRepair();
}

void HZAuthorizationProviderExtensionLoginManager::presentRegistrationViewControllerWithCompletion(ErrorCompletion completion) {
    manager_->presentRegistrationViewControllerWithCompletion([completion = std::move(completion)](bool success, std::optional<outside::Error> error) {
        if (success) return completion(std::nullopt);
        completion(std::move(error));
    });
}

void HZAuthorizationProviderExtensionLoginManager::attestKey(std::int64_t keyType, const outside::Data& clientDataHash, AttestCompletion completion) {
    if (!manager_->respondsTo("attestKey")) return completion({}, std::nullopt);
    manager_->attestKey(keyType, clientDataHash, std::move(completion));
}

void HZAuthorizationProviderExtensionLoginManager::attestPendingKey(std::int64_t keyType, const outside::Data& clientDataHash,
                                                                   AttestCompletion completion) {
    if (!manager_->respondsTo("attestPendingKey")) return completion({}, std::nullopt);
    manager_->attestPendingKey(keyType, clientDataHash, std::move(completion));
}

namespace {

using Certificates = outside::Result<std::vector<outside::Value>>;

// Turns a completion-style call into a returned result: start receives a callback that settles the
// answer, and the calling thread blocks until it is called or given up.
Certificates wait(const std::function<void(HZAuthorizationProviderExtensionLoginManager::AttestCompletion)>& start) {
    auto answer = outside::dispatch::waitForOneAnswer<Certificates>([&](std::function<void(Certificates)> settle) {
        start([settle = std::move(settle)](std::vector<outside::Value> certificates, std::optional<outside::Error> error) {
            // An error wins even if certificates come with it. No error and an empty list count as
            // success, which is what the waiting forms return when the service has no attestation.
            if (error) settle(std::move(*error));
            else settle(std::move(certificates));
        });
    });
    // No answer means the callback went away uncalled; it becomes an error so that it cannot pass
    // for an empty list.
    if (answer) return std::move(*answer);
    return HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "The device-login service let go of the request unanswered.");
}

}  // namespace

Certificates HZAuthorizationProviderExtensionLoginManager::attestKey(std::int64_t keyType, const outside::Data& clientDataHash) {
    // The third argument selects the completion overload rather than this one, so its respondsTo
    // fallback applies here too.
    return wait([&](AttestCompletion completion) { attestKey(keyType, clientDataHash, std::move(completion)); });
}

Certificates HZAuthorizationProviderExtensionLoginManager::attestPendingKey(std::int64_t keyType, const outside::Data& clientDataHash) {
    return wait([&](AttestCompletion completion) { attestPendingKey(keyType, clientDataHash, std::move(completion)); });
}
