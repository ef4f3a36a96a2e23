/*
 * Checks which saved sites name passkey pages and answers from the results. A check prunes the
 * kept verdicts, reloads them into a map, then starts a site walk that asks the service about
 * stale sites; each answer goes to both the store and the map. Lookups read the map alone and
 * start no request. The mutex guards the map, and it is released before control passes back to the
 * walk.
 */
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyAvailabilityManager.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Outside/Marrowin/Passkeys/KRTSavedAccountSiteWalk.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

KRTWebsitePasskeyAvailabilityManager::KRTWebsitePasskeyAvailabilityManager(std::shared_ptr<KRTSavedAccountStore> savedAccountStore,
                                                                           std::shared_ptr<KRTWebsiteVerdictStore> websiteMetadataStore,
                                                                           std::shared_ptr<KRTWebsitePasskeyEndpointsService> service,
                                                                           std::size_t batchSize, double refreshInterval)
    : store_(std::move(savedAccountStore)), service_(std::move(service)),
      websiteMetadataStore_(websiteMetadataStore ? std::move(websiteMetadataStore) : KRTWebsiteVerdictStore::makeInMemory()),
      batchSize_(std::max<std::size_t>(batchSize, 1)), refreshInterval_(refreshInterval) {}

std::shared_ptr<KRTWebsitePasskeyAvailabilityManager> KRTWebsitePasskeyAvailabilityManager::make(
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore, std::shared_ptr<KRTWebsiteVerdictStore> websiteMetadataStore,
    std::shared_ptr<KRTWebsitePasskeyEndpointsService> service, std::size_t batchSize, double refreshInterval) {
    // The constructor is private, out of reach of std::make_shared; the shared pointer must exist
    // before a check calls shared_from_this.
    std::shared_ptr<KRTWebsitePasskeyAvailabilityManager> manager(new KRTWebsitePasskeyAvailabilityManager(
        std::move(savedAccountStore), std::move(websiteMetadataStore), std::move(service), batchSize, refreshInterval));
    // A new manager starts from the kept verdicts; a check reads them again.
    std::lock_guard lock(manager->mutex_);
    manager->readVerdicts();
    return manager;
}

void KRTWebsitePasskeyAvailabilityManager::readVerdicts() const {
    verdicts_.clear();
    for (auto& [address, kept] : websiteMetadataStore_->passkeyAvailabilityVerdicts()) {
        KRTWebsitePasskeyEndpoints endpoints{std::move(kept.enrollURL), std::move(kept.manageURL)};
        // A verdict with neither page still enters the map with its date, so a site that named
        // nothing is not asked again until the interval has passed.
        verdicts_[address] = Verdict{endpoints.enroll || endpoints.manage ? std::optional(std::move(endpoints)) : std::nullopt,
                                     kept.passkeyAvailabilityDateLastRefreshed};
    }
}

void KRTWebsitePasskeyAvailabilityManager::checkWebsitePasskeyAvailability(ProgressHandler progressHandler, std::function<void()> completion) {
    // The callbacks hold this pointer, keeping the manager alive until the walk has finished with
    // them.
    auto self = shared_from_this();
    const auto accounts = store_ ? store_->savedAccounts() : std::vector<KRTSavedAccountPtr>{};
    // Pruning comes before the reload so that dropped verdicts do not return to the map. The keys
    // come from the same function the walk uses, otherwise live verdicts would be dropped. Without
    // a saved-account store nothing is pruned.
    if (store_) websiteMetadataStore_->dropPasskeyAvailabilityVerdictsExcept(KRTSavedAccountSiteWalk::keysOfSites(accounts, lumora_wellKnownPasskeyEndpointsURL));
    {
        // The lock ends with this block because isDue and ask's callback take the same mutex,
        // which is not recursive.
        std::lock_guard lock(mutex_);
        readVerdicts();
    }
    auto isDue = [self](const std::string& key) {
        // With no service no site is due, so the walk still reports progress and completes without
        // asking.
        if (!self->service_) return false;
        std::lock_guard lock(self->mutex_);
        const auto found = self->verdicts_.find(key);
        // The limit is inclusive: with an interval of 3600 seconds, a verdict 3600 seconds old is
        // due and one of 3599 is not.
        return found == self->verdicts_.end() || outside::dispatch::wallNow().secondsSince(found->second.date) >= self->refreshInterval_;
    };
    auto ask = [self](const outside::URL& site, const std::string& key, std::function<void()> done) {
        // The key and done are captured by copy since the answer may arrive after ask has
        // returned.
        self->service_->fetchPasskeyEndpoints(site, [self, key, done](std::optional<KRTWebsitePasskeyEndpoints> endpoints) {
            {
                std::lock_guard lock(self->mutex_);
                // One reading of the clock dates both copies of the verdict. A failed request
                // arrives as none and is dated too, so it also waits out the interval.
                const auto now = outside::dispatch::wallNow();
                // Only this site's verdict is written: one that another manager or process kept
                // since stays.
                self->websiteMetadataStore_->keepPasskeyAvailabilityVerdict(
                    key, {endpoints ? endpoints->enroll : std::nullopt, endpoints ? endpoints->manage : std::nullopt, now});
                // The endpoints are moved only here, after the store's copy has been made from
                // them.
                self->verdicts_[key] = Verdict{std::move(endpoints), now};
            }
            // Called after the verdict is kept and the lock released, so the walk goes on without
            // holding the mutex.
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
    // A site never asked and one that named nothing both give none.
    return found == verdicts_.end() ? std::nullopt : found->second.endpoints;
}
