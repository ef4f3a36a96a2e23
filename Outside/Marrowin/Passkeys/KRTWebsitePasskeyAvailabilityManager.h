// Which saved accounts' websites offer passkeys: a check walks the distinct sites of the saved
// accounts (the first site of each, as saved), `batchSize` at a time, asks the endpoints
// service of each site it has no verdict on younger than `refreshInterval` seconds, and keeps
// what the site named (or that it named nothing) with when it was reached. A site that could
// not be asked counts as naming nothing. The verdicts are kept in the website metadata store
// given (by endpoints address: the pages named and the date), so that a manager made later, in
// this process or another, starts from them and the refresh interval holds across checks; a
// check drops those of sites no saved account has any longer.
//
// Queue contract: any thread; the progress handler and the completion run on the manager's
// serial queue.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyEndpointsService.h"
#include "Outside/Marrowin/Passkeys/KRTWebsiteVerdictStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class KRTSavedAccountStore;

class KRTWebsitePasskeyAvailabilityManager : public std::enable_shared_from_this<KRTWebsitePasskeyAvailabilityManager> {
public:
    // No website metadata store: the verdicts live in memory, for this manager alone.
    static std::shared_ptr<KRTWebsitePasskeyAvailabilityManager> make(std::shared_ptr<KRTSavedAccountStore> savedAccountStore,
                                                                       std::shared_ptr<KRTWebsiteVerdictStore> websiteMetadataStore,
                                                                       std::shared_ptr<KRTWebsitePasskeyEndpointsService> service,
                                                                       std::size_t batchSize, double refreshInterval);

    // (label, sites done, sites in all), after each batch.
    using ProgressHandler = std::function<void(const std::string& label, long long done, long long total)>;
    // Checks every site of the saved accounts; `completion` runs once when every batch is done.
    void checkWebsitePasskeyAvailability(ProgressHandler progressHandler, std::function<void()> completion);

    // What the account's site named when it was last asked (as kept when the manager was made
    // or its last check began, and since); none when it named nothing or has not been asked.
    std::optional<KRTWebsitePasskeyEndpoints> passkeyEndpointsForSavedAccount(const KRTSavedAccountPtr& account) const;

private:
    KRTWebsitePasskeyAvailabilityManager(std::shared_ptr<KRTSavedAccountStore> savedAccountStore,
                                         std::shared_ptr<KRTWebsiteVerdictStore> websiteMetadataStore,
                                         std::shared_ptr<KRTWebsitePasskeyEndpointsService> service, std::size_t batchSize,
                                         double refreshInterval);

    struct Verdict {
        std::optional<KRTWebsitePasskeyEndpoints> endpoints;
        outside::Date date;
    };
    // Under mutex_: the verdicts as the store keeps them.
    void readVerdicts() const;

    std::shared_ptr<KRTSavedAccountStore> store_;
    std::shared_ptr<KRTWebsitePasskeyEndpointsService> service_;
    std::shared_ptr<KRTWebsiteVerdictStore> websiteMetadataStore_;
    std::size_t batchSize_;
    double refreshInterval_;
    outside::dispatch::QueuePtr queue_ = outside::dispatch::Queue::makeSerial("com.zantic.Marrowin.KRTWebsitePasskeyAvailabilityManager");
    mutable std::mutex mutex_;
    // By site, as the endpoints address, as last read from the store; guarded by mutex_.
    mutable std::map<std::string, Verdict> verdicts_;
};
