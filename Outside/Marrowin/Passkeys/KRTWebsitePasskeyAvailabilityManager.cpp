#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyAvailabilityManager.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Outside/Marrowin/Passkeys/KRTSavedAccountSiteWalk.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

KRTWebsitePasskeyAvailabilityManager::KRTWebsitePasskeyAvailabilityManager(std::shared_ptr<KRTSavedAccountStore> savedAccountStore,
                                                                           std::shared_ptr<KRTWebsitePasskeyEndpointsService> service,
                                                                           std::size_t batchSize, double refreshInterval)
    : store_(std::move(savedAccountStore)), service_(std::move(service)), batchSize_(std::max<std::size_t>(batchSize, 1)),
      refreshInterval_(refreshInterval) {}

std::shared_ptr<KRTWebsitePasskeyAvailabilityManager> KRTWebsitePasskeyAvailabilityManager::make(
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore, std::shared_ptr<KRTWebsitePasskeyEndpointsService> service, std::size_t batchSize,
    double refreshInterval) {
    return std::shared_ptr<KRTWebsitePasskeyAvailabilityManager>(
        new KRTWebsitePasskeyAvailabilityManager(std::move(savedAccountStore), std::move(service), batchSize, refreshInterval));
}

std::shared_ptr<KRTWebsitePasskeyAvailabilityManager> KRTWebsitePasskeyAvailabilityManager::make(
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore, std::shared_ptr<void> websiteMetadataStore,
    std::shared_ptr<KRTWebsitePasskeyEndpointsService> service, std::size_t batchSize, double refreshInterval) {
    auto manager = make(std::move(savedAccountStore), std::move(service), batchSize, refreshInterval);
    manager->websiteMetadataStore_ = std::move(websiteMetadataStore);
    return manager;
}

void KRTWebsitePasskeyAvailabilityManager::checkWebsitePasskeyAvailability(ProgressHandler progressHandler, std::function<void()> completion) {
    auto self = shared_from_this();
    auto isDue = [self](const std::string& key) {
        if (!self->service_) return false;
        std::lock_guard lock(self->mutex_);
        const auto found = self->verdicts_.find(key);
        return found == self->verdicts_.end() || outside::dispatch::wallNow().secondsSince(found->second.date) >= self->refreshInterval_;
    };
    auto ask = [self](const outside::URL& site, const std::string& key, std::function<void()> done) {
        self->service_->fetchPasskeyEndpoints(site, [self, key, done](std::optional<KRTWebsitePasskeyEndpoints> endpoints) {
            {
                std::lock_guard lock(self->mutex_);
                self->verdicts_[key] = Verdict{std::move(endpoints), outside::dispatch::wallNow()};
            }
            done();
        });
    };
    KRTSavedAccountSiteWalk::walk(queue_, store_ ? store_->savedAccounts() : std::vector<KRTSavedAccountPtr>{}, lumora_wellKnownPasskeyEndpointsURL, batchSize_,
                                  std::move(isDue), std::move(ask), std::move(progressHandler), std::move(completion));
}

std::optional<KRTWebsitePasskeyEndpoints> KRTWebsitePasskeyAvailabilityManager::passkeyEndpointsForSavedAccount(const KRTSavedAccountPtr& account) const {
    const auto site = KRTSavedAccountSiteWalk::siteOfAccount(account, lumora_wellKnownPasskeyEndpointsURL);
    if (!site) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto found = verdicts_.find(site->second);
    return found == verdicts_.end() ? std::nullopt : found->second.endpoints;
}
