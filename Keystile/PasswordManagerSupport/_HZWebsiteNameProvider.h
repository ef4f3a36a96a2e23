// The display names of websites for the password manager. A domain's name comes from, in
// order: the built-in database of names shipped with the library (read only), the names
// remembered from earlier fetches (KRTPasswordManagerWebsiteMetadataStore), and, in the
// password manager app only, a name derived from the site's own page metadata, fetched in the
// background. Lookups are synchronous and answer what is known now; a fetch they start is
// announced to the consumer when it ends.
//
// Fetches run on the provider's fetching queue, at most 3 at a time, one per domain at a time,
// each with a deadline. The queue is held (operations wait in it) unless the privacy proxy
// availability manager (present only where this process may fetch names) says names may be
// fetched through the proxy, a consumer is set and fetching is not suspended; the manager's
// change notification evaluates this again.
//
// Threads: lookups from any thread but the database queue; the consumer, the gate and the
// suspension belong to the main queue, where the consumer is told about changes.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"
#include "Keystile/PasswordManagerSupport/_HZWebsiteNameFetchOperation.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

class KRTSQLiteDatabase;
struct KRTPrivacyProxyAvailabilityManagerClass;

namespace outside::webengine {
struct LinkMetadata;
}

class _HZWebsiteNameProvider final : public KRTSavedAccountStoreWebsiteNameProvider,
                                     public std::enable_shared_from_this<_HZWebsiteNameProvider> {
public:
    static constexpr int maximumConcurrentFetches = 3;
    static constexpr int refreshIntervalInDays = 7;

    struct Configuration {
        // The built-in names; none: lookups start at the remembered names.
        std::optional<std::filesystem::path> builtInDatabaseURL;
        // Where remembered names are kept (the store's default folder when empty).
        std::filesystem::path metadataDirectory;
        // Whether this process may fetch names from the sites; none: it may when it is the
        // password manager app (decided once per process).
        std::optional<bool> processMayFetchNames;
        // The privacy proxy availability manager's class, asked whether names may be fetched
        // through the proxy; null: the class of libPanemoor, loaded by name when the process may
        // fetch names (HZPanemoorLibrary.h).
        const KRTPrivacyProxyAvailabilityManagerClass* availabilityManagerClass = nullptr;
        // With that class: the name its manager posts changes under.
        std::string privacyProxyChangeNotification;
    };
    // How the class's fetch reaches a site, for the whole process: the page a domain's name is
    // read from ("https://<domain>" when not set) and how long a fetch may take before it is
    // answered with nothing. Tests point it at a server of their own.
    struct FetchSettings {
        std::function<std::string(const std::string& domain)> pageURLForDomain;
        std::chrono::milliseconds fetchTimeout = std::chrono::seconds(5);
        // Whether the link metadata service can require the privacy proxy for a request. This
        // desktop's cannot (it has no privacy proxy), so every fetch fails closed; a test's
        // stand-in service, which only reaches its own loopback server, says it can.
        bool linkMetadataRequiresPrivacyProxy = false;
    };
    static void setFetchSettings(FetchSettings settings);

    // Without the built-in database.
    static std::shared_ptr<_HZWebsiteNameProvider> init();
    // With the built-in database of the library's bundle.
    static std::shared_ptr<_HZWebsiteNameProvider> initForPasswordManager();
    // What both forward to: with the library's built-in database or without it.
    static std::shared_ptr<_HZWebsiteNameProvider> _initWithShouldLoadQuirksDatabase(bool shouldLoadQuirksDatabase);
    static std::shared_ptr<_HZWebsiteNameProvider> make(Configuration configuration);
    // The built-in database of the library's bundle, when it has one.
    static std::optional<std::filesystem::path> builtInDatabaseURL();
    ~_HZWebsiteNameProvider() override;

    // KRTSavedAccountStoreWebsiteNameProvider.
    void prewarm() override;
    void setWebsiteNameConsumer(std::shared_ptr<KRTSavedAccountStoreWebsiteNameConsumer> consumer,
                                std::function<void()> completion) override;
    using KRTSavedAccountStoreWebsiteNameProvider::knownWebsiteNameForDomain;
    std::optional<std::string> knownWebsiteNameForDomain(const std::string& domain, bool allowCachingResult) override;

    // Main queue only.
    std::shared_ptr<KRTSavedAccountStoreWebsiteNameConsumer> websiteNameConsumer() const { return consumer_; }
    // Only stores the consumer: the fetching gate is evaluated again by the form with a
    // completion, by the privacy proxy's changes and by suspending or resuming.
    void setWebsiteNameConsumer(std::shared_ptr<KRTSavedAccountStoreWebsiteNameConsumer> consumer) { consumer_ = std::move(consumer); }
    void suspendFetching();
    void resumeFetching();
    // Keeps the fetching queue running whatever the gate says.
    void setIsForTesting(bool isForTesting);
    bool isForTesting() const { return isForTesting_; }
    bool isFetchingQueueSuspended() const;
    // "com.zantic.<class name>.<address>.websiteFetchingQueue".
    const std::string& websiteFetchingQueueName() const { return websiteFetchingQueueName_; }

    // Diagnostics of the password manager's debug views: the built-in database's answer
    // (nothing cached), and forgetting every remembered name (the outcome is logged).
    void debug_websiteNameFromBuiltInDatabaseForDomain(const std::string& domain,
                                                      const std::function<void(std::optional<std::string>)>& completion);
    void debug_deleteAllPersistedData();
    // Fetches the names of those of `domains` with nothing remembered, whatever the gate says,
    // and once every fetch queued so far has ended answers the remembered names by domain;
    // nothing when the provider is gone by then.
    void debug_fetchWebsiteNamesForDomains(const std::vector<std::string>& domains,
                                           std::function<void(std::optional<std::map<std::string, std::string>>)> completion);
    // Blocks until everything queued so far on the built-in database's queue has run.
    void test_waitUntilBuiltInWebsiteNamesAreLoaded();

    // Starts fetching the display name of `domain` from its page (any thread) and returns the
    // request, which can be cancelled; the completion gets the name or nothing.
    static std::shared_ptr<KRTAsynchronousRequest> fetchWebsiteNameForDomain(const std::string& domain,
                                                                             std::function<void(std::optional<std::string>)> completion);
    // The same fetch, for the password manager's debug views.
    static std::shared_ptr<KRTAsynchronousRequest> debug_fetchWebsiteNameForDomain(const std::string& domain,
                                                                                   std::function<void(std::optional<std::string>)> completion);
    // Takes what a fetch operation found for its domain; the completion finishes the operation.
    void fetchOperationFinishedWithResult(_HZWebsiteNameFetchOperation& operation, std::optional<std::string> result,
                                          std::function<void()> completion);

    // A name from a page's metadata, or nothing when no candidate is good enough.
    static std::optional<std::string> websiteNameForLinkMetadata(const outside::webengine::LinkMetadata& metadata);
    // The building blocks.
    static std::optional<std::string> _candidateWebsiteNameForLinkMetadata(const outside::webengine::LinkMetadata& metadata);
    static bool _candidateWebsiteNameHasObviousFlaw(const std::optional<std::string>& candidate);
    static std::string _trimErrantLeadingAndTrailingCharacters(const std::string& candidate);
    static std::optional<std::string> _siteNameFromTitleLikeString(const std::string& title, const std::string& url,
                                                                   bool useHostAndTitlePrefixMatch);
    static const std::vector<std::string>& _commonTitleDelimiters();
    static std::optional<std::string> _siteNameFromOpenGraphSiteName(const std::string& siteName, const std::string& url);
    static std::optional<std::string> _siteNameFromTitle(const std::string& title, const std::string& url);
    // The signs that cost a candidate a point: "©®™℠".
    static const std::vector<std::string>& _undesirableCharactersCharacterSet();
    // The candidate that ranks highest: each loses a point for starting with "The ", for
    // being all upper case, for ending with " Website" (else "Inc."), for an undesirable
    // sign; the longer one wins a tie. Nothing for no candidates.
    static std::optional<std::string> _bestTitleFromCandidateTitles(const std::vector<std::string>& candidates);
    // The best name for `domain` among what a caller knows of it (a business name, a page's
    // title and site name, an application's name); nothing when no candidate is good enough.
    static std::optional<std::string> siteNameForDomain(const std::string& domain, const std::optional<std::string>& businessName,
                                                        const std::optional<std::string>& title,
                                                        const std::optional<std::string>& openGraphSiteName,
                                                        const std::optional<std::string>& applicationName);

private:
    explicit _HZWebsiteNameProvider(Configuration configuration);
    void setUp();
    bool processMayFetchNames() const;
    // Opens the built-in database on its queue unless it is open (again while opening fails);
    // whether it is open. False without a database.
    bool _openDatabaseIfNeeded();
    std::optional<std::string> _websiteNameFromBuiltInDatabase(const std::string& domain, bool allowCachingResult);
    void _processMetadataEntryFetchedFromVaultring(const KRTPasswordManagerWebsiteMetadataStore::EntryPtr& entry, const std::string& domain,
                               bool allowRefreshingDataFromNetwork, bool allowCachingResult);
    // Writes the remembered name (nothing: the absent marker) and refresh date (nothing: none).
    void rememberName(const std::string& domain, std::optional<std::string> name, std::optional<outside::Date> date);
    bool isFetchInFlight(const std::string& domain) const;
    void addFetchOperation(const std::string& domain, KRTPasswordManagerWebsiteMetadataStore::EntryPtr entry);
    void startOperationsIfAllowed();
    void _suspendOrResumeWebsiteFetchingOperationQueue();
    void _updateFetchingSuspended(bool suspended);

    const Configuration configuration_;
    // The built-in database, only on databaseQueue_: the handle is made there at creation and
    // opened by the first lookup (again by each one while opening fails).
    bool isDatabaseOpen_ = false;
    outside::dispatch::QueuePtr databaseQueue_;
    std::shared_ptr<KRTSQLiteDatabase> database_;
    std::shared_ptr<KRTPasswordManagerWebsiteMetadataStore> metadataStore_;
    std::string websiteFetchingQueueName_;
    // Present only in a process that may fetch names: the shared privacy proxy availability
    // manager, its class, and the observation of its change notification.
    const KRTPrivacyProxyAvailabilityManagerClass* availabilityManagerClass_ = nullptr;
    std::shared_ptr<const void> availabilityManager_;
    outside::Subscription privacyProxyChange_;
    void _privacyProxyDidChange();

    // The fetching queue, guarded by operationsMutex_.
    mutable std::mutex operationsMutex_;
    std::deque<std::shared_ptr<_HZWebsiteNameFetchOperation>> waitingOperations_;
    std::vector<std::shared_ptr<_HZWebsiteNameFetchOperation>> runningOperations_;
    bool fetchingQueueSuspended_ = true;
    // Callers waiting for the operations that were queued when they asked to end.
    struct FetchBarrier {
        std::vector<std::shared_ptr<_HZWebsiteNameFetchOperation>> pending;
        std::function<void()> done;
    };
    std::vector<FetchBarrier> fetchBarriers_;
    void whenQueuedFetchesHaveEnded(std::function<void()> done);

    // Main queue only.
    bool fetchingSuspended_ = false;
    // Set from any thread, read by the gate on the main queue.
    std::atomic<bool> isForTesting_{false};
    std::shared_ptr<KRTSavedAccountStoreWebsiteNameConsumer> consumer_;

    // The caches, only on cacheQueue_: reads synchronous, writes asynchronous. A name of
    // nothing is the absent marker.
    outside::dispatch::QueuePtr cacheQueue_;
    std::map<std::string, outside::Date> cachedDomainToDateLastRefreshed_;
    std::map<std::string, std::optional<std::string>> cachedWebsiteNamesFromVaultring_;
    std::map<std::string, std::optional<std::string>> cachedWebsiteNamesFromDatabase_;
};

// The website name provider of the process, shared by every saved-account store: made on first
// use when the store's class says this process shows password manager service names
// (KRTSavedAccountStore::shouldCurrentProcessShowPasswordManagerServiceNames), else none, for
// the rest of the process.
std::shared_ptr<_HZWebsiteNameProvider> hz_websiteNameProvider(const KRTSavedAccountStore& store);
