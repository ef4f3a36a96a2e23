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
    std::shared_ptr<KRTWebsitePasskeyAvailabilityManager> manager(
        new KRTWebsitePasskeyAvailabilityManager(std::move(savedAccountStore), std::move(service), batchSize, refreshInterval));
    // A new manager starts from the kept verdicts; a check reads them again.
    std::lock_guard lock(manager->mutex_);
    manager->readVerdicts();
    return manager;
}

std::shared_ptr<KRTWebsitePasskeyAvailabilityManager> KRTWebsitePasskeyAvailabilityManager::make(
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore, std::shared_ptr<void> websiteMetadataStore,
    std::shared_ptr<KRTWebsitePasskeyEndpointsService> service, std::size_t batchSize, double refreshInterval) {
    auto manager = make(std::move(savedAccountStore), std::move(service), batchSize, refreshInterval);
    manager->websiteMetadataStore_ = std::move(websiteMetadataStore);
    return manager;
}

namespace {

std::optional<outside::URL> keptURL(const outside::Value::Dictionary& fields, const char* name) {
    const auto found = fields.find(name);
    const auto* text = found == fields.end() ? nullptr : found->second.asString();
    return text ? outside::URL::parse(*text) : std::nullopt;
}

outside::Value keptVerdict(const std::optional<KRTWebsitePasskeyEndpoints>& endpoints, outside::Date date) {
    outside::Value::Dictionary fields{{"date", outside::Value(date)}};
    if (endpoints && endpoints->enroll) fields["enroll"] = outside::Value(endpoints->enroll->absoluteString());
    if (endpoints && endpoints->manage) fields["manage"] = outside::Value(endpoints->manage->absoluteString());
    return outside::Value(std::move(fields));
}

}  // namespace

void KRTWebsitePasskeyAvailabilityManager::readVerdicts() const {
    verdicts_.clear();
    for (const auto& [address, value] : KRTSavedAccountSiteWalk::keptVerdicts(kVerdictsKey)) {
        const auto* fields = value.asDictionary();
        const auto date = fields && fields->count("date") ? fields->at("date").asDate() : std::nullopt;
        if (!date) continue;
        KRTWebsitePasskeyEndpoints endpoints{keptURL(*fields, "enroll"), keptURL(*fields, "manage")};
        verdicts_[address] = Verdict{endpoints.enroll || endpoints.manage ? std::optional(endpoints) : std::nullopt, *date};
    }
}

void KRTWebsitePasskeyAvailabilityManager::checkWebsitePasskeyAvailability(ProgressHandler progressHandler, std::function<void()> completion) {
    auto self = shared_from_this();
    const auto accounts = store_ ? store_->savedAccounts() : std::vector<KRTSavedAccountPtr>{};
    if (store_) KRTSavedAccountSiteWalk::dropVerdictsOfOtherSites(kVerdictsKey, accounts, lumora_wellKnownPasskeyEndpointsURL);
    {
        std::lock_guard lock(mutex_);
        readVerdicts();
    }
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
                const auto now = outside::dispatch::wallNow();
                KRTSavedAccountSiteWalk::keepVerdict(kVerdictsKey, key, keptVerdict(endpoints, now));
                self->verdicts_[key] = Verdict{std::move(endpoints), now};
            }
            done();
        });
    };
    KRTSavedAccountSiteWalk::walk(queue_, accounts, lumora_wellKnownPasskeyEndpointsURL, batchSize_, std::move(isDue), std::move(ask),
                                  std::move(progressHandler), std::move(completion));
}

std::optional<KRTWebsitePasskeyEndpoints> KRTWebsitePasskeyAvailabilityManager::passkeyEndpointsForSavedAccount(const KRTSavedAccountPtr& account) const {
    const auto site = KRTSavedAccountSiteWalk::siteOfAccount(account, lumora_wellKnownPasskeyEndpointsURL);
    if (!site) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto found = verdicts_.find(site->second);
    return found == verdicts_.end() ? std::nullopt : found->second.endpoints;
}
