// Whether a website's well-known change-password address can be trusted: the address must
// lead to a page (a 2xx answer, after redirects) while an address under the same well-known
// prefix that no site serves must not, or the site answers every path alike and the page it
// gives says nothing. Anything that keeps either answer from arriving leaves it unsure.
//
// The service asks over HTTP(S) with no cookies or credentials; completions run on the
// service's session queue. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTWebsiteVerdictStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

class KRTSavedAccountStore;
class KRTAutoFillQuirksManager;

enum class KRTWellKnownURLResponseCodeReliability : int {
    unreliable = 0,
    reliable = 1,
    notSure = 2,
};

// The address `path` (a well-known one) of the site's protocol, host and port; none for
// anything but http and https.
std::optional<outside::URL> lumora_wellKnownURLOfSite(const outside::URL& site, std::string_view path);

// The site's well-known change-password address: its protocol, host and port with the path
// "/.well-known/change-password"; none for anything but http and https.
std::optional<outside::URL> lumora_wellKnownChangePasswordURL(const outside::URL& site);

class KRTWebsitePasswordChangeURLReliabilityService {
public:
    using Completion = std::function<void(KRTWellKnownURLResponseCodeReliability)>;
    virtual ~KRTWebsitePasswordChangeURLReliabilityService() = default;
    // Judges the well-known change-password address of `site`; `completion` runs once.
    virtual void wellKnownURLResponseCodeReliability(const outside::URL& site, Completion completion) = 0;
    // The HTTP status the well-known change-password address of `site` answers with (after
    // redirects); `completion` runs once. A service that does not ask answers an error.
    using StatusCodeCompletion = std::function<void(outside::Result<int>)>;
    virtual void wellKnownURLResponseStatusCode(const outside::URL& site, StatusCodeCompletion completion);
};

class KRTWebsitePasswordChangeURLReliabilityServiceImplementation final : public KRTWebsitePasswordChangeURLReliabilityService {
public:
    // Each request gives up after `timeout` without progress.
    KRTWebsitePasswordChangeURLReliabilityServiceImplementation(outside::URLSessionConfiguration configuration,
                                                                std::chrono::milliseconds timeout);
    void wellKnownURLResponseCodeReliability(const outside::URL& site, Completion completion) override;
    void wellKnownURLResponseStatusCode(const outside::URL& site, StatusCodeCompletion completion) override;

private:
    friend class KRTWebsitePasswordChangeURLReliabilityServiceTestAccess;
    // Over a session of the caller's: how tests answer the requests of code that has only https
    // addresses to ask.
    KRTWebsitePasswordChangeURLReliabilityServiceImplementation(std::shared_ptr<outside::URLSession> session, std::chrono::milliseconds timeout)
        : session_(std::move(session)), timeout_(timeout) {}

    std::shared_ptr<outside::URLSession> session_;
    std::chrono::milliseconds timeout_;
};

// Which saved accounts' websites have a change-password address worth offering: a check walks
// the distinct sites of the saved accounts (the first site of each, as saved), `batchSize` at a
// time, asks the service about each site it has no verdict on younger than `refreshInterval`
// seconds, and keeps the verdict with when it was reached. A site the service is not sure
// about keeps its earlier verdict and is asked again by the next check. Without network
// fetching a check asks nothing and the verdicts stay as they were. The verdicts are kept in
// the website metadata store given (by change-password address: whether it can be trusted and
// when that was found), so that a manager made later, in this process or another, starts from
// them and the refresh interval holds across checks; a check drops those of sites no saved
// account has any longer. Without a store they live in memory, for this manager alone.
//
// Queue contract: any thread; the progress handler and the completion run on the manager's
// serial queue.
class KRTWebsitePasswordChangeURLReliabilityManager : public std::enable_shared_from_this<KRTWebsitePasswordChangeURLReliabilityManager> {
public:
    // The quirks manager and the website metadata store are kept as given.
    static std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityManager> make(
        std::shared_ptr<KRTSavedAccountStore> savedAccountStore, std::shared_ptr<KRTAutoFillQuirksManager> quirksManager,
        std::shared_ptr<KRTWebsiteVerdictStore> websiteMetadataStore, std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityService> service,
        bool allowNetworkFetching, std::size_t batchSize, double refreshInterval);

    // (label, sites done, sites in all), after each batch.
    using ProgressHandler = std::function<void(const std::string& label, long long done, long long total)>;
    // Checks every site of the saved accounts; `completion` runs once when every batch is done.
    void checkPasswordChangeURLs(ProgressHandler progressHandler, std::function<void()> completion);
    // Checks the sites of `accounts` alone. A site is asked when the website metadata entry of
    // its account's high-level domain holds no verdict younger than the refresh interval
    // (forgetting the entry's date has it asked again); each verdict reached is kept both on
    // the site's address and in that entry. The verdicts of other sites stay.
    void checkPasswordChangeURLs(std::vector<KRTSavedAccountPtr> accounts, ProgressHandler progressHandler, std::function<void()> completion);

    // The verdict on the account's site from the last check that was sure; none before.
    std::optional<KRTWellKnownURLResponseCodeReliability> reliabilityForSavedAccount(const KRTSavedAccountPtr& account) const;

    // The verdict kept on a change-password address (its text) in `store`, whichever check
    // reached it, in this process or another; none without one. Every reader of the verdicts
    // goes through here, so what the agent's maintenance found is what the password manager
    // offers by.
    static std::optional<KRTWellKnownURLResponseCodeReliability> keptReliability(KRTWebsiteVerdictStore& store, const std::string& address);
    // Keeps a verdict on a change-password address, reached now (a `notSure` one is not kept).
    static void keepReliability(KRTWebsiteVerdictStore& store, const std::string& address, KRTWellKnownURLResponseCodeReliability reliability);

private:
    KRTWebsitePasswordChangeURLReliabilityManager() = default;
    // Under mutex_: the verdicts as the store keeps them.
    void readVerdicts() const;

    std::shared_ptr<KRTSavedAccountStore> store_;
    std::shared_ptr<KRTAutoFillQuirksManager> quirksManager_;
    std::shared_ptr<KRTWebsiteVerdictStore> websiteMetadataStore_;
    std::shared_ptr<KRTWebsitePasswordChangeURLReliabilityService> service_;
    bool allowNetworkFetching_ = false;
    std::size_t batchSize_ = 1;
    double refreshInterval_ = 0;
    outside::dispatch::QueuePtr queue_ = outside::dispatch::Queue::makeSerial("com.zantic.Marrowin.KRTWebsitePasswordChangeURLReliabilityManager");
    mutable std::mutex mutex_;
    // By site, as its well-known change-password address, as last read from the store;
    // guarded by mutex_.
    mutable std::map<std::string, KRTChangePasswordURLVerdict> verdicts_;
};
