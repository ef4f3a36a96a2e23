/*
 * Answers lookups of a domain's display name at once from memory or a read-only SQLite file, and
 * fills gaps in the background for later lookups. A miss leads to a read of the metadata store,
 * and from there perhaps to a queued fetch whose result is cached, announced to the consumer and
 * saved. The name maps belong to cacheQueue_, the database handle to databaseQueue_, the operation
 * lists to operationsMutex_, and the consumer and suspension flag to the main queue. A provider is
 * built through make(), because setUp() must run before use. The free functions at the end choose
 * the provider for a store.
 */
#include "Keystile/PasswordManagerSupport/_HZWebsiteNameProvider.h"
#include "Keystile/PasswordManagerSupport/HZWebsiteNameProviding.h"

#include <algorithm>
#include <cstdio>

#include "Keystile/PasswordManagerSupport/HZPanemoorLibrary.h"
#include "Keystile/PasswordManagerSupport/_HZWebsiteNameFetchOperation.h"
#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/DateExtras.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRow.h"
#include "Outside/SQLite/KRTSQLiteRowEnumerator.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"
#include "Outside/WebEngine/LinkMetadata.h"
#include "Outside/Marrowin/Support/KRTPrivacyProxyAvailabilityManagerClass.h"

using outside::log::Priv;
using outside::log::Pub;

namespace {

const outside::log::Handle& nameLog() {
    static const outside::log::Handle log("com.zantic.Keystile", "WebsiteNameProvider");
    return log;
}

// A date more than the refresh interval before now, in days of the user's calendar (a day
// across a change of clocks is not 86,400 seconds).
bool mayRefresh(const std::optional<outside::Date>& dateLastRefreshed) {
    // A name with no recorded date counts as due, and so does one whose due date cannot be
    // computed. With an interval of N days, a name refreshed on day D becomes due once now is past
    // D + N; at that exact moment it is not yet due.
    if (!dateLastRefreshed) return true;
    const auto due = lumora_dateByAddingDays(*dateLastRefreshed, _HZWebsiteNameProvider::refreshIntervalInDays);
    return !due || *due < outside::dispatch::wallNow();
}

// Folds an empty name into "no name", so that callers have one case to test and an empty string is
// not shown or cached as a name.
std::optional<std::string> nonEmpty(const std::optional<std::string>& name) {
    if (name && !name->empty()) return name;
    return std::nullopt;
}

// A fetch of one page's metadata; cancelling it ends the fetch, which then answers nothing.
struct NameFetchRequest final : KRTAsynchronousRequest {
    explicit NameFetchRequest(outside::webengine::LinkMetadataProvider::Limits limits)
        : provider(std::make_shared<outside::webengine::LinkMetadataProvider>(limits)) {}
    void cancel() override { provider->cancel(); }
    std::shared_ptr<outside::webengine::LinkMetadataProvider> provider;
};

}  // namespace

// Leaves the built-in database out: databaseQueue_ then stays null, and lookups go straight from
// the database cache to the names remembered from the store.
std::shared_ptr<_HZWebsiteNameProvider> _HZWebsiteNameProvider::init() { return _initWithShouldLoadQuirksDatabase(false); }

std::shared_ptr<_HZWebsiteNameProvider> _HZWebsiteNameProvider::initForPasswordManager() { return _initWithShouldLoadQuirksDatabase(true); }

std::shared_ptr<_HZWebsiteNameProvider> _HZWebsiteNameProvider::_initWithShouldLoadQuirksDatabase(bool shouldLoadQuirksDatabase) {
    Configuration configuration;
    // A bundle without the file still gets a database handle: its open fails and is logged.
    if (shouldLoadQuirksDatabase)
        configuration.builtInDatabaseURL = builtInDatabaseURL().value_or(std::filesystem::path("WebsiteNamesForPasswordManager.sqlite"));
    return make(std::move(configuration));
}

// Gives the place where the file is expected, without checking that it is there. A missing file
// shows up as a failed open at the first lookup.
std::optional<std::filesystem::path> _HZWebsiteNameProvider::builtInDatabaseURL() {
    auto bundle = hz_keystileBundle();
    if (!bundle) return std::nullopt;
    return bundle->resourcePath() / "WebsiteNamesForPasswordManager.sqlite";
}

// Construction takes two steps because setUp() calls shared_from_this() and weak_from_this(),
// which work only once a shared_ptr owns the object. Called from the constructor, the first would
// throw and the second would give an empty pointer.
std::shared_ptr<_HZWebsiteNameProvider> _HZWebsiteNameProvider::make(Configuration configuration) {
    auto provider = std::shared_ptr<_HZWebsiteNameProvider>(new _HZWebsiteNameProvider(std::move(configuration)));
    provider->setUp();
    return provider;
}

_HZWebsiteNameProvider::_HZWebsiteNameProvider(Configuration configuration) : configuration_(std::move(configuration)) {}

void _HZWebsiteNameProvider::setUp() {
    // Without a URL no queue is made, and a null databaseQueue_ is what the other methods read as
    // "no built-in database".
    if (configuration_.builtInDatabaseURL) {
        databaseQueue_ = outside::dispatch::Queue::makeSerial("com.zantic.Keystile._HZWebsiteNameProvider._databaseQueue",
                                                              outside::dispatch::QoS::Utility);
        // The handle is made on its queue now, for that queue; the file is opened by the first lookup.
        databaseQueue_->async([weak = weak_from_this(), url = *configuration_.builtInDatabaseURL] {
            if (auto self = weak.lock()) self->database_ = KRTSQLiteDatabase::databaseWithURL(url, self->databaseQueue_);
        });
    }
    // Room for two hex digits per byte, the "0x" prefix and the terminating zero: 2 * 8 + 3 = 19
    // characters with 8-byte pointers. The address sets apart the queue names of two providers
    // living at the same time.
    char address[2 * sizeof(void*) + 3];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    websiteFetchingQueueName_ = "com.zantic." + outside::runtime::classNameOf(*this) + "." + address + ".websiteFetchingQueue";
    metadataStore_ = std::make_shared<KRTPasswordManagerWebsiteMetadataStore>(configuration_.metadataDirectory);
    std::weak_ptr<_HZWebsiteNameProvider> weak = shared_from_this();
    // In a process that may not fetch, availabilityManager_ stays null, which the gate reads as
    // the proxy not allowing fetches, so the operation queue is held there.
    if (processMayFetchNames()) {
        // A configured class replaces the system's one together with its notification name. The
        // two are chosen by the same test, so that the observer listens for the notification that
        // belongs to the manager in use.
        availabilityManagerClass_ = configuration_.availabilityManagerClass ? configuration_.availabilityManagerClass
                                                                             : getKRTPrivacyProxyAvailabilityManagerClass();
        if (availabilityManagerClass_) availabilityManager_ = availabilityManagerClass_->sharedManager();
        const char* changeNotification = configuration_.availabilityManagerClass ? configuration_.privacyProxyChangeNotification.c_str()
                                                                                  : getKRTPrivacyProxyChangeNotification();
        if (availabilityManager_ && changeNotification) {
            // Delivered on the main queue, where the gate reads its state. The block holds the
            // provider weakly, so the registration, which the provider itself keeps, does not
            // prolong its life.
            privacyProxyChange_ = outside::NotificationCenter::defaultCenter().addObserver(
                changeNotification, availabilityManager_.get(), outside::dispatch::Queue::main(), [weak](const outside::Notification&) {
                    if (auto self = weak.lock()) self->_privacyProxyDidChange();
                });
        }
    }
    // The first evaluation of the gate is posted, not run here, since setUp() may run on any
    // thread while consumer_ and fetchingSuspended_ are used on the main queue.
    outside::dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) self->_suspendOrResumeWebsiteFetchingOperationQueue();
    });
    // Serial, and the one place where the three name and date maps are touched, so they need no
    // lock. Readers use sync and writers async; code already running on this queue must not call a
    // reader, which would wait for itself.
    cacheQueue_ = outside::dispatch::Queue::makeSerial("com.zantic.Keystile._HZWebsiteNameProvider");
}

void _HZWebsiteNameProvider::_privacyProxyDidChange() { _suspendOrResumeWebsiteFetchingOperationQueue(); }

_HZWebsiteNameProvider::~_HZWebsiteNameProvider() {
    // The handle moves into the block, so it outlives the provider and is closed on its own queue,
    // after any query queued earlier. Posting instead of waiting matters when the last reference
    // is dropped by a block on that same queue, such as the one in setUp(): a sync there would
    // wait for itself.
    if (database_) databaseQueue_->async([database = std::move(database_)] { database->close(); });
}

// Names are fetched from the sites only by the password manager app, there only while the
// privacy proxy availability manager allows it (the gate below), and each fetch only through the
// proxy (it fails closed otherwise): a fetch would otherwise tell every site of a saved account,
// and the network, which sites those are.
bool _HZWebsiteNameProvider::processMayFetchNames() const {
    // Worked out once per process, on the first call, and a running program without a registry
    // record counts as not being the app. A value in the configuration takes precedence over it.
    static const bool isPasswordManagerApp = [] {
        auto running = outside::desktop::ApplicationRegistry::recordOfRunningProgram();
        return running && running->bundleIdentifier == KRTTallykeepAppBundleIdentifier;
    }();
    return configuration_.processMayFetchNames.value_or(isPasswordManagerApp);
}

// Tries the cached database names, then the database, then the names remembered from the store,
// and returns the first one found. The store is asked in the background, so a name it holds is not
// in this answer but in that of a later lookup, provided allowCachingResult is true. A name found
// in the database ends the search before the store is considered.
std::optional<std::string> _HZWebsiteNameProvider::knownWebsiteNameForDomain(const std::string& domain, bool allowCachingResult) {
    if (domain.empty()) {
        nameLog().error("Asked by client to look up the domain for a nil or empty string");
        return std::nullopt;
    }
    std::optional<std::string> fromDatabase;
    cacheQueue_->sync([&] {
        // An entry may hold no name, left by an earlier database miss. fromDatabase then stays
        // empty and the search goes on.
        if (auto found = cachedWebsiteNamesFromDatabase_.find(domain); found != cachedWebsiteNamesFromDatabase_.end()) fromDatabase = found->second;
    });
    if (fromDatabase) return fromDatabase;
    if (auto name = _websiteNameFromBuiltInDatabase(domain, allowCachingResult)) return name;

    // Tells a domain the store has answered for, though without a name, from one it was not yet
    // asked about; rememberedName is empty in both cases.
    bool remembered = false;
    std::optional<std::string> rememberedName;
    std::optional<outside::Date> rememberedDate;
    cacheQueue_->sync([&] {
        if (auto found = cachedWebsiteNamesFromVaultring_.find(domain); found != cachedWebsiteNamesFromVaultring_.end()) {
            remembered = true;
            rememberedName = found->second;
        }
        if (auto found = cachedDomainToDateLastRefreshed_.find(domain); found != cachedDomainToDateLastRefreshed_.end()) rememberedDate = found->second;
    });
    const bool mayBeRefreshed = mayRefresh(rememberedDate);
    // A domain not yet remembered has no date, so it is due and the store is asked in any process.
    // A remembered one is asked about again only where a fetch could follow and its date is due:
    // refreshed a moment ago, it is left alone; remembered without a date, it is asked about again
    // in the app but not elsewhere.
    const bool askStore = remembered ? processMayFetchNames() && mayBeRefreshed : mayBeRefreshed;
    // A fetch under way will write its result to the maps itself, so reading the store meanwhile
    // would add nothing.
    if (askStore && !isFetchInFlight(domain)) {
        std::weak_ptr<_HZWebsiteNameProvider> weak = shared_from_this();
        metadataStore_->metadataForDomain(domain, [weak, domain, allowCachingResult](KRTPasswordManagerWebsiteMetadataStore::EntryPtr entry) {
            if (auto self = weak.lock())
                self->_processMetadataEntryFetchedFromVaultring(entry, domain, KRTFeatureAvailability::isNetworkFetchingForTallykeepEnabled(), allowCachingResult);
        });
    }
    return nonEmpty(rememberedName);
}

// Opens the file at the first lookup and reports whether it is open. It waits on databaseQueue_,
// so it must not be called from that queue. The handle's creation was queued in setUp(), ahead of
// any block posted here, so the serial order guarantees it has been tried by now.
bool _HZWebsiteNameProvider::_openDatabaseIfNeeded() {
    if (!databaseQueue_) return false;
    bool open = false;
    databaseQueue_->sync([&] {
        if (!database_) return;
        if (!isDatabaseOpen_) {
            KRTSQLiteDatabase::OpenOptions options;
            options.readOnly = true;
            auto opened = database_->openWithOptions(options);
            isDatabaseOpen_ = bool(opened);
            // Tried again by the next lookup.
            if (!opened) nameLog().error("Failed to open database: {}", {Pub(lumora_privacyPreservingDescription(opened.error()))});
        }
        open = isDatabaseOpen_;
    });
    return open;
}

std::optional<std::string> _HZWebsiteNameProvider::_websiteNameFromBuiltInDatabase(const std::string& domain, bool allowCachingResult) {
    if (!_openDatabaseIfNeeded()) return std::nullopt;
    std::optional<std::string> name;
    databaseQueue_->sync([&] {
        // The domain is bound to the placeholder and not pasted into the SQL, so quotes in it
        // cannot change the statement. Just the first row is read, and the statement is
        // invalidated inside the same block, on the queue the database belongs to.
        auto rows = KRTSQLiteDatabaseFetch(database_, "SELECT name FROM websiteNames WHERE domain = ?", {outside::Value(domain)});
        if (auto row = rows.nextObject()) name = row->stringAtIndex(0);
        if (rows.statement()) rows.statement()->invalidate();
    });
    name = nonEmpty(name);
    if (allowCachingResult) {
        std::weak_ptr<_HZWebsiteNameProvider> weak = shared_from_this();
        // Written without waiting. A lookup made afterwards by the same caller still sees it,
        // because its sync block is queued behind this one. Misses are stored too, as an entry
        // without a name.
        cacheQueue_->async([weak, domain, name] {
            if (auto self = weak.lock()) self->cachedWebsiteNamesFromDatabase_[domain] = name;
        });
    }
    return name;
}

// Calls the completion before returning, on the caller's thread, and with caching off, so that the
// query leaves the maps as they were.
void _HZWebsiteNameProvider::debug_websiteNameFromBuiltInDatabaseForDomain(const std::string& domain,
                                                                           const std::function<void(std::optional<std::string>)>& completion) {
    completion(_websiteNameFromBuiltInDatabase(domain, false));
}

// Returns before the deletion is done; its outcome goes to the log alone.
void _HZWebsiteNameProvider::debug_deleteAllPersistedData() {
    metadataStore_->debug_deleteAllPersistedDataWithCompletionHandler([](bool deleted) {
        nameLog().debug("Deleting all persisted data with success: {}", {Pub(int(deleted))});
    });
}

// Waits for the operations waiting or running at this moment and not for later ones: with two
// running and three waiting, done runs when the fifth of them has finished. Operations held by a
// suspended queue count as well, so done may have to wait until the queue is opened.
void _HZWebsiteNameProvider::whenQueuedFetchesHaveEnded(std::function<void()> done) {
    {
        std::lock_guard lock(operationsMutex_);
        FetchBarrier barrier{{waitingOperations_.begin(), waitingOperations_.end()}, std::move(done)};
        barrier.pending.insert(barrier.pending.end(), runningOperations_.begin(), runningOperations_.end());
        if (!barrier.pending.empty()) {
            fetchBarriers_.push_back(std::move(barrier));
            return;
        }
        done = std::move(barrier.done);
    }
    // Run after the lock is released, because done may call back into the provider and need
    // operationsMutex_ again.
    done();
}

// Opens the fetching queue, asks the store about each domain, queues a fetch for those without a
// refresh date, waits for the fetches to end and then answers with the store's whole content. The
// map can therefore hold names of domains that were not asked for. If the provider goes away in
// between, the answer is nothing instead of a map.
void _HZWebsiteNameProvider::debug_fetchWebsiteNamesForDomains(
    const std::vector<std::string>& domains, std::function<void(std::optional<std::map<std::string, std::string>>)> completion) {
    std::weak_ptr<_HZWebsiteNameProvider> weak = weak_from_this();
    // On the main queue, after any opening or closing of the gate already asked for.
    outside::dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->operationsMutex_);
            // Sets the flag without asking the gate's conditions. A later evaluation of the gate
            // may close the queue again.
            self->fetchingQueueSuspended_ = false;
        }
        self->startOperationsIfAllowed();
    });
    // The completion is kept behind a shared pointer, since allQueued and the blocks inside it are
    // copied once per domain and a copied std::function would copy whatever the completion
    // captured.
    auto answer = std::make_shared<std::function<void(std::optional<std::map<std::string, std::string>>)>>(std::move(completion));
    auto allQueued = [weak, answer] {
        auto self = weak.lock();
        if (!self) return (*answer)(std::nullopt);
        self->whenQueuedFetchesHaveEnded([weak, answer] {
            auto self = weak.lock();
            if (!self) return (*answer)(std::nullopt);
            self->metadataStore_->allMetadataWithCompletionHandler([answer](std::map<std::string, KRTPasswordManagerWebsiteMetadataStore::EntryPtr> entries) {
                std::map<std::string, std::string> names;
                for (const auto& [domain, entry] : entries)
                    if (entry && entry->websiteName()) names.emplace(domain, *entry->websiteName());
                (*answer)(std::move(names));
            });
        });
    };
    // With no domains there would be no store answer to bring the counter down, and the completion
    // would not come.
    if (domains.empty()) return allQueued();
    // Atomic because the store's answers need not arrive on one thread. fetch_sub returns the
    // value before the subtraction, so for three domains the answers see 3, 2 and 1, and the one
    // that sees 1 is the last.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(domains.size());
    for (const auto& domain : domains) {
        metadataStore_->metadataForDomain(domain, [weak, domain, remaining, allQueued](KRTPasswordManagerWebsiteMetadataStore::EntryPtr entry) {
            // The store answers a domain it holds nothing of with an entry never refreshed.
            if (auto self = weak.lock(); self && entry && !entry->websiteNameDateLastRefreshed()) self->addFetchOperation(domain, entry);
            // Counted down after the operation is added, so that the barrier taken by allQueued()
            // includes every fetch started here. It is also counted down when the provider is gone
            // or no fetch is needed; otherwise the completion would be lost.
            if (remaining->fetch_sub(1) == 1) allQueued();
        });
    }
}

void _HZWebsiteNameProvider::test_waitUntilBuiltInWebsiteNamesAreLoaded() {
    // An empty block on a serial queue returns once everything queued before it has run, here the
    // creation of the handle. It does not open the file, which the first lookup does.
    if (databaseQueue_) databaseQueue_->sync([] {});
}

// Takes one store answer, puts it in the maps and, if everything allows it, queues a fetch for a
// name that is due. prewarm() passes false for the network, so that loading the whole store starts
// no fetches.
void _HZWebsiteNameProvider::_processMetadataEntryFetchedFromVaultring(const KRTPasswordManagerWebsiteMetadataStore::EntryPtr& entry, const std::string& domain,
                                                   bool allowRefreshingDataFromNetwork, bool allowCachingResult) {
    if (!entry) return;
    if (allowCachingResult) {
        // The date is kept even when there is no name, so a domain checked without success is not
        // asked about again until the interval has passed.
        rememberName(domain, nonEmpty(entry->websiteName()), entry->websiteNameDateLastRefreshed());
    }
    // IP addresses are excluded here, so a saved account on a bare address keeps whatever name the
    // store has and starts no fetch.
    if (allowRefreshingDataFromNetwork && processMayFetchNames() && KRTFeatureAvailability::isNetworkFetchingForTallykeepEnabled() &&
        mayRefresh(entry->websiteNameDateLastRefreshed()) && !outside::isIPAddress(domain)) {
        addFetchOperation(domain, entry);
    }
}

// Writes name and date in one block, so a reader on the serial queue does not see the new name
// with the old date. It posts its work, so callers may be on any queue.
void _HZWebsiteNameProvider::rememberName(const std::string& domain, std::optional<std::string> name, std::optional<outside::Date> date) {
    std::weak_ptr<_HZWebsiteNameProvider> weak = weak_from_this();
    cacheQueue_->async([weak, domain, name = std::move(name), date] {
        auto self = weak.lock();
        if (!self) return;
        self->cachedWebsiteNamesFromVaultring_[domain] = name;
        if (date) {
            self->cachedDomainToDateLastRefreshed_[domain] = *date;
        } else {
            // An older date must go: left in place, it would make the domain look freshly
            // refreshed and hold back the next store read.
            self->cachedDomainToDateLastRefreshed_.erase(domain);
        }
    });
}

// A snapshot that may be out of date once the lock is released. The lookup uses it to save a store
// read; the check that prevents duplicates is the one in addFetchOperation().
bool _HZWebsiteNameProvider::isFetchInFlight(const std::string& domain) const {
    std::lock_guard lock(operationsMutex_);
    auto same = [&](const auto& operation) { return operation->domain() == domain; };
    return std::any_of(waitingOperations_.begin(), waitingOperations_.end(), same) ||
           std::any_of(runningOperations_.begin(), runningOperations_.end(), same);
}

// Queues one fetch per domain and does nothing if one is already waiting or running. The operation
// stays in a list until it reports that it has finished, and that report frees its place, releases
// the barriers and starts the next one.
void _HZWebsiteNameProvider::addFetchOperation(const std::string& domain, KRTPasswordManagerWebsiteMetadataStore::EntryPtr entry) {
    {
        // Checked and added under one lock, so two answers for a domain start one fetch.
        std::lock_guard lock(operationsMutex_);
        auto same = [&](const auto& operation) { return operation->domain() == domain; };
        if (std::any_of(waitingOperations_.begin(), waitingOperations_.end(), same) ||
            std::any_of(runningOperations_.begin(), runningOperations_.end(), same))
            return;
        auto operation = _HZWebsiteNameFetchOperation::initWithDomain(domain, std::move(entry), weak_from_this());
        std::weak_ptr<_HZWebsiteNameProvider> weak = weak_from_this();
        std::weak_ptr<_HZWebsiteNameFetchOperation> weakOperation = operation;
        // The operation keeps this observer, so it is captured weakly; a strong capture would make
        // the operation own itself.
        operation->setChangeObserver([weak, weakOperation](std::string_view key, bool prior) {
            // Changes are announced before and after they happen. Acting on the earlier call would
            // free the place while the operation is still ending.
            if (prior || key != "isFinished") return;
            auto self = weak.lock();
            auto finished = weakOperation.lock();
            if (!self || !finished) return;
            // Callbacks of completed barriers are gathered under the lock and run after it, since
            // they may call into the provider again.
            std::vector<std::function<void()>> ended;
            {
                std::lock_guard lock(self->operationsMutex_);
                std::erase(self->runningOperations_, finished);
                // Both lists are searched, which also covers an operation that ends before it was
                // started.
                std::erase(self->waitingOperations_, finished);
                for (auto& barrier : self->fetchBarriers_) std::erase(barrier.pending, finished);
                // A barrier goes once its last operation is gone. If it was waiting for A and B,
                // the end of A leaves B pending and the end of B moves done into the list to be
                // called.
                std::erase_if(self->fetchBarriers_, [&](FetchBarrier& barrier) {
                    if (!barrier.pending.empty()) return false;
                    ended.push_back(std::move(barrier.done));
                    return true;
                });
            }
            self->startOperationsIfAllowed();
            for (const auto& done : ended) done();
        });
        waitingOperations_.push_back(std::move(operation));
    }
    startOperationsIfAllowed();
}

// Moves operations from waiting to running while there is room, oldest first, and then starts
// them. It may be called at any time and does nothing when the queue is suspended. With two free
// places and five waiting, the first two start and three stay.
void _HZWebsiteNameProvider::startOperationsIfAllowed() {
    std::vector<std::shared_ptr<_HZWebsiteNameFetchOperation>> toStart;
    {
        std::lock_guard lock(operationsMutex_);
        while (!fetchingQueueSuspended_ && runningOperations_.size() < maximumConcurrentFetches && !waitingOperations_.empty()) {
            // Entered as running before it is started, so a caller on another thread already
            // counts its place and does not exceed the limit or queue the same domain twice.
            runningOperations_.push_back(waitingOperations_.front());
            toStart.push_back(waitingOperations_.front());
            waitingOperations_.pop_front();
        }
    }
    // Started without the queue's lock: an operation announces its changes under its own.
    for (const auto& operation : toStart) operation->start();
}

bool _HZWebsiteNameProvider::isFetchingQueueSuspended() const {
    std::lock_guard lock(operationsMutex_);
    return fetchingQueueSuspended_;
}

// Recomputes the gate from the proxy's permission, the presence of a consumer and the suspension
// flag; all three must agree. Callers run it on the main queue, where the last two are changed.
// Closing the gate stops new starts but leaves running operations alone.
void _HZWebsiteNameProvider::_suspendOrResumeWebsiteFetchingOperationQueue() {
    // For testing, the queue stays as setIsForTesting() left it, whatever the proxy or the
    // consumer say.
    if (isForTesting_) return;
    // The manager is obtained from the class, so a manager that is not null implies a class that
    // is not null, and the second half may dereference it.
    const bool proxyAllows = availabilityManager_ && availabilityManagerClass_->shouldFetchPasswordManagerWebsiteDataUsingPrivacyProxy(availabilityManager_.get());
    const bool consumerExists = consumer_ != nullptr;
    const bool allowed = proxyAllows && consumerExists && !fetchingSuspended_;
    nameLog().info("_HZWebsiteNameProvider shouldFetchPasswordManagerWebsiteDataUsingPrivacyProxy: {}", {Pub(int(proxyAllows))});
    nameLog().info("_HZWebsiteNameProvider consumerExists: {}", {Pub(int(consumerExists))});
    nameLog().info("_HZWebsiteNameProvider allowing fetching: {}", {Pub(int(allowed))});
    {
        std::lock_guard lock(operationsMutex_);
        fetchingQueueSuspended_ = !allowed;
    }
    startOperationsIfAllowed();
}

void _HZWebsiteNameProvider::setIsForTesting(bool isForTesting) {
    isForTesting_ = isForTesting;
    // Turning testing off leaves the queue as it is; the next evaluation of the gate decides
    // again.
    if (!isForTesting) return;
    {
        std::lock_guard lock(operationsMutex_);
        fetchingQueueSuspended_ = false;
    }
    startOperationsIfAllowed();
}

// The consumer is swapped on the main queue and the gate evaluated right after, so setting one can
// open the queue and passing null closes it. The completion is called even if the provider is gone
// by then.
void _HZWebsiteNameProvider::setWebsiteNameConsumer(std::shared_ptr<KRTSavedAccountStoreWebsiteNameConsumer> consumer,
                                                    std::function<void()> completion) {
    std::weak_ptr<_HZWebsiteNameProvider> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak, consumer = std::move(consumer), completion = std::move(completion)] {
        if (auto self = weak.lock()) {
            self->consumer_ = consumer;
            self->_suspendOrResumeWebsiteFetchingOperationQueue();
        }
        if (completion) completion();
    });
}

void _HZWebsiteNameProvider::suspendFetching() { _updateFetchingSuspended(true); }
void _HZWebsiteNameProvider::resumeFetching() { _updateFetchingSuspended(false); }

// Applied at once on the main queue and posted there from any other thread, so a caller elsewhere
// returns before the change has taken effect.
void _HZWebsiteNameProvider::_updateFetchingSuspended(bool suspended) {
    auto main = outside::dispatch::Queue::main();
    if (!main->isCurrent()) {
        std::weak_ptr<_HZWebsiteNameProvider> weak = weak_from_this();
        main->async([weak, suspended] {
            if (auto self = weak.lock()) self->_updateFetchingSuspended(suspended);
        });
        return;
    }
    fetchingSuspended_ = suspended;
    // The gate is evaluated before the running operations are cancelled. In the other order, each
    // cancelled operation would free its place and let a waiting one start.
    _suspendOrResumeWebsiteFetchingOperationQueue();
    if (!suspended) return;
    std::vector<std::shared_ptr<_HZWebsiteNameFetchOperation>> running;
    {
        std::lock_guard lock(operationsMutex_);
        // Copied, because a cancelled operation may report its end at once, and the observer then
        // takes this lock and erases from this list.
        running = runningOperations_;
    }
    // Waiting operations stay, held by the suspended queue.
    for (const auto& operation : running) operation->cancel();
}

// Loads what the store holds into the maps, so that first lookups can answer from memory, and then
// tells the consumer.
void _HZWebsiteNameProvider::prewarm() {
    std::weak_ptr<_HZWebsiteNameProvider> weak = weak_from_this();
    metadataStore_->allMetadataWithCompletionHandler([weak](std::map<std::string, KRTPasswordManagerWebsiteMetadataStore::EntryPtr> entries) {
        auto self = weak.lock();
        if (!self) return;
        nameLog().info("prewarm found {} entries", {Pub(entries.size())});
        for (const auto& [domain, entry] : entries) self->_processMetadataEntryFetchedFromVaultring(entry, domain, false, true);
        // After the cache writes above, so a lookup made on the announcement sees them.
        self->cacheQueue_->async([weak] {
            // Two hops: the cache queue puts the announcement behind the writes, and the main
            // queue is where consumer_ may be read.
            outside::dispatch::Queue::main()->async([weak] {
                auto self = weak.lock();
                if (self && self->consumer_) self->consumer_->knownWebsiteNamesDidChange();
            });
        });
    });
}

namespace {

std::mutex& fetchSettingsLock() {
    static std::mutex lock;
    return lock;
}

// Shared by all providers in the process. The caller must hold fetchSettingsLock() for as long as
// it uses the reference.
_HZWebsiteNameProvider::FetchSettings& fetchSettings() {
    static _HZWebsiteNameProvider::FetchSettings settings;
    return settings;
}

}  // namespace

void _HZWebsiteNameProvider::setFetchSettings(FetchSettings settings) {
    std::lock_guard lock(fetchSettingsLock());
    fetchSettings() = std::move(settings);
}

std::shared_ptr<KRTAsynchronousRequest> _HZWebsiteNameProvider::debug_fetchWebsiteNameForDomain(
    const std::string& domain, std::function<void(std::optional<std::string>)> completion) {
    return fetchWebsiteNameForDomain(domain, std::move(completion));
}

// Fetches one page's metadata and derives a name from it. A null return means that the completion
// has already been called with nothing, before this method returned, so callers must be ready for
// an answer that comes ahead of the return value.
std::shared_ptr<KRTAsynchronousRequest> _HZWebsiteNameProvider::fetchWebsiteNameForDomain(
    const std::string& domain, std::function<void(std::optional<std::string>)> completion) {
    FetchSettings settings;
    {
        std::lock_guard lock(fetchSettingsLock());
        // Copied under the lock and used without it, so pageURLForDomain may run for long or
        // change the settings itself. A fetch already started keeps the settings it began with.
        settings = fetchSettings();
    }
    // A page's metadata is fetched only through the privacy proxy: without a service that can
    // require it, the fetch fails closed.
    if (!settings.linkMetadataRequiresPrivacyProxy) {
        nameLog().error("Fetch for {} intentionally failed due to absence of underlying platform support.", {Priv(domain)});
        completion(std::nullopt);
        return nullptr;
    }
    outside::webengine::LinkMetadataProvider::Limits limits;
    limits.timeout = settings.fetchTimeout;
    limits.shouldFetchSubresources = false;
    const auto urlString = settings.pageURLForDomain ? settings.pageURLForDomain(domain) : "https://" + domain;
    auto url = outside::URL::parse(urlString);
    if (!url) {
        nameLog().error("Fetch for {} failed: not a page address", {Priv(domain)});
        completion(std::nullopt);
        return nullptr;
    }
    auto request = std::make_shared<NameFetchRequest>(limits);
    nameLog().debug("Starting fetch for {}\n", {Priv(domain)});
    // The request keeps its own service alive until it has answered; it is let go on another
    // queue, so that the service does not end inside its own callback.
    auto keepAlive = std::make_shared<std::shared_ptr<NameFetchRequest>>(request);
    // Until the answer comes, the request owns the service, which holds this callback, which holds
    // the request through keepAlive. That loop lets a caller drop the returned request without
    // ending the fetch.
    request->provider->startFetchingMetadataForURL(
        *url, outside::dispatch::Queue::global(outside::dispatch::QoS::Utility),
        [domain, keepAlive, completion = std::move(completion)](std::optional<outside::webengine::LinkMetadata> metadata,
                                                                std::optional<outside::Error> error) {
            // Moving the request out breaks the loop. It sits in a shared box because this lambda
            // is not mutable: a request captured directly would be const here and could not be
            // moved from.
            outside::dispatch::Queue::global(outside::dispatch::QoS::Utility)->async([request = std::move(*keepAlive)] {});
            if (!metadata) {
                nameLog().error("Fetch for {} failed with error {}", {Priv(domain), Pub(error ? error->debugDescription() : std::string("none"))});
                completion(std::nullopt);
                return;
            }
            nameLog().debug("WebsiteNameProvider got metadata for domain \"{}\": siteName: {}, title: {}, originalTitle: {}",
                            {Priv(domain), Priv(metadata->siteName.value_or("")), Priv(metadata->title.value_or("")),
                             Priv(metadata->originalTitle.value_or(""))});
            auto name = websiteNameForLinkMetadata(*metadata);
            nameLog().debug("WebsiteNameProvider found \"{}\" as a website name for domain \"{}\"", {Priv(name.value_or("")), Priv(domain)});
            completion(std::move(name));
        });
    return request;
}

// Caches, announces and saves the result of a finished fetch on the main queue, holding the
// operation strongly until then. Each path ends in the completion, which the operation waits for.
void _HZWebsiteNameProvider::fetchOperationFinishedWithResult(_HZWebsiteNameFetchOperation& operation, std::optional<std::string> result,
                                                              std::function<void()> completion) {
    std::weak_ptr<_HZWebsiteNameProvider> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak, operation = operation.shared_from_this(), result = nonEmpty(result),
                                             completion = std::move(completion)] {
        auto self = weak.lock();
        // Tested on the main queue, where suspendFetching() also cancels, so a result that was
        // already on its way when fetching was suspended is dropped here.
        if (!self || operation->isCancelled()) {
            nameLog().debug("Not persisting cancelled fetch for {}", {Priv(operation->domain())});
            completion();
            return;
        }
        const auto& domain = operation->domain();
        // Works on a copy of the entry the operation was given, or on a fresh one if it had none,
        // so the operation's own entry stays unchanged.
        KRTPasswordManagerWebsiteMetadataEntry entry = operation->metadataEntry() ? *operation->metadataEntry() : KRTPasswordManagerWebsiteMetadataEntry();
        // Remembered before the announcement, on the serial queue lookups read through, so a
        // lookup made on hearing of the change sees the new name.
        self->rememberName(domain, result, entry.websiteNameDateLastRefreshed());
        if (self->consumer_) self->consumer_->knownWebsiteNamesDidChangeOnDomains({domain});
        entry.updateWebsiteName(result);
        // The completion comes after the save attempt, whatever its outcome, so an unsuccessful
        // save does not leave the operation waiting.
        self->metadataStore_->saveMetadataEntry(std::move(entry), domain, [completion](bool) { completion(); });
    });
}

// Returns the one provider of the process, or null where the process is not to show such names.
// The question is asked on the first call alone, and std::call_once makes concurrent first callers
// wait for the same result.
std::shared_ptr<_HZWebsiteNameProvider> hz_websiteNameProvider(const KRTSavedAccountStore&) {
    static std::once_flag once;
    // Lives for the whole process: never torn down while the process exits.
    static auto* provider = new std::shared_ptr<_HZWebsiteNameProvider>();
    std::call_once(once, [] {
        if (KRTSavedAccountStore::shouldCurrentProcessShowPasswordManagerServiceNames()) *provider = _HZWebsiteNameProvider::initForPasswordManager();
    });
    return *provider;
}

std::shared_ptr<KRTSavedAccountStoreWebsiteNameProvider> HZWebsiteNameProviderForStore(const KRTSavedAccountStore& store) {
    // A provider installed on the store itself stands in for the process's own.
    if (auto installed = store.websiteNameProvider()) return installed;
    return hz_websiteNameProvider(store);
}

// An installed provider of another type, or none, makes the cast give null, and nothing is
// deleted.
void HZDeleteAllPersistedWebsiteNames(const KRTSavedAccountStore& store) {
    if (auto provider = std::dynamic_pointer_cast<_HZWebsiteNameProvider>(HZWebsiteNameProviderForStore(store))) provider->debug_deleteAllPersistedData();
}

// True means the completion has already run when this returns; false means there was no suitable
// provider and the completion is not called.
bool HZWebsiteNameFromBuiltInDatabase(const KRTSavedAccountStore& store, const std::string& domain,
                                      std::function<void(std::optional<std::string>)> completion) {
    auto provider = std::dynamic_pointer_cast<_HZWebsiteNameProvider>(HZWebsiteNameProviderForStore(store));
    if (!provider) return false;
    provider->debug_websiteNameFromBuiltInDatabaseForDomain(domain, std::move(completion));
    return true;
}

// Goes straight to the fetch, past the queue, the maps and the store, so the name reaches the
// completion and is not kept. The request is dropped, so the caller has no means to cancel it.
void HZDebugFetchWebsiteNameForDomain(const std::string& domain, std::function<void(std::optional<std::string>)> completion) {
    _HZWebsiteNameProvider::debug_fetchWebsiteNameForDomain(domain, std::move(completion));
}

// Goes through the provider's queue, so a fetched name is also cached and saved, and a domain that
// already has a refresh date is answered from the store without a new fetch. On false the
// completion is not called.
bool HZFetchWebsiteName(const KRTSavedAccountStore& store, const std::string& domain, std::function<void(std::optional<std::string>)> completion) {
    auto provider = std::dynamic_pointer_cast<_HZWebsiteNameProvider>(HZWebsiteNameProviderForStore(store));
    if (!provider) return false;
    provider->debug_fetchWebsiteNamesForDomains({domain}, [domain, completion = std::move(completion)](auto names) {
        std::optional<std::string> name;
        // The answer covers the whole store, so the requested domain is picked out. No map and no
        // entry for the domain both give an empty name.
        if (names)
            if (auto found = names->find(domain); found != names->end()) name = found->second;
        completion(std::move(name));
    });
    return true;
}
