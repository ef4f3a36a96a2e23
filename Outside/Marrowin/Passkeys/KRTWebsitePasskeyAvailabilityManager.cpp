#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyAvailabilityManager.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

namespace {

constexpr const char* kProgressLabel = "websites";

// The account's first site, as saved, and its endpoints address (the verdict's key).
std::optional<std::pair<outside::URL, std::string>> siteOfAccount(const KRTSavedAccountPtr& account) {
    if (!account) return std::nullopt;
    const auto sites = account->siteURLStrings();
    if (sites.empty()) return std::nullopt;
    auto site = outside::URL::parse(sites.front());
    if (!site) return std::nullopt;
    auto address = lumora_wellKnownPasskeyEndpointsURL(*site);
    if (!address) return std::nullopt;
    return std::pair{std::move(*site), address->absoluteString()};
}

}  // namespace

struct KRTWebsitePasskeyAvailabilityManager::Check {
    std::vector<std::pair<outside::URL, std::string>> sites;
    std::size_t next = 0;
    ProgressHandler progress;
    std::function<void()> completion;
};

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

void KRTWebsitePasskeyAvailabilityManager::checkWebsitePasskeyAvailability(ProgressHandler progressHandler, std::function<void()> completion) {
    auto check = std::make_shared<Check>();
    check->progress = std::move(progressHandler);
    check->completion = std::move(completion);
    std::set<std::string> seen;
    if (store_)
        for (const auto& account : store_->savedAccounts())
            if (auto site = siteOfAccount(account); site && seen.insert(site->second).second) check->sites.push_back(std::move(*site));
    auto self = shared_from_this();
    queue_->async([self, check] { self->askNext(check); });
}

// One site at a time, so a long list never opens a burst of connections; the progress is told
// once each batch is through.
void KRTWebsitePasskeyAvailabilityManager::askNext(const std::shared_ptr<Check>& check) {
    const std::size_t total = check->sites.size();
    if (check->next > 0 && (check->next % batchSize_ == 0 || check->next == total) && check->progress)
        check->progress(kProgressLabel, static_cast<long long>(check->next), static_cast<long long>(total));
    while (check->next < total) {
        const outside::URL& site = check->sites[check->next].first;
        const std::string key = check->sites[check->next].second;
        bool due = service_ != nullptr;
        if (due) {
            std::lock_guard lock(mutex_);
            const auto found = verdicts_.find(key);
            due = found == verdicts_.end() || outside::dispatch::wallNow().secondsSince(found->second.date) >= refreshInterval_;
        }
        if (due) {
            auto self = shared_from_this();
            service_->fetchPasskeyEndpoints(site, [self, check, key](std::optional<KRTWebsitePasskeyEndpoints> endpoints) {
                {
                    std::lock_guard lock(self->mutex_);
                    self->verdicts_[key] = Verdict{std::move(endpoints), outside::dispatch::wallNow()};
                }
                self->queue_->async([self, check] {
                    ++check->next;
                    self->askNext(check);
                });
            });
            return;
        }
        ++check->next;
        if (check->next % batchSize_ == 0 || check->next == total) return queue_->async([self = shared_from_this(), check] { self->askNext(check); });
    }
    if (auto completion = std::move(check->completion)) completion();
}

std::optional<KRTWebsitePasskeyEndpoints> KRTWebsitePasskeyAvailabilityManager::passkeyEndpointsForSavedAccount(const KRTSavedAccountPtr& account) const {
    const auto site = siteOfAccount(account);
    if (!site) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto found = verdicts_.find(site->second);
    return found == verdicts_.end() ? std::nullopt : found->second.endpoints;
}
