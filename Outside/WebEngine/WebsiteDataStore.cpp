/*
 * Hands out website data stores, each a thin layer over an engine that is started when first
 * needed, and keeps beside it the third-party load statistics. The static functions choose a
 * folder and build a store over it, where an empty path means nothing is kept on disk. Cookie
 * calls, data removal and origin moves go through engine(), and their results come back through
 * onMain, which posts them to the main queue. Statistics do not involve the engine: they live in a
 * map that is read from the store's folder once and written back as loads are recorded.
 */
#include "Outside/WebEngine/WebsiteDataStore.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <system_error>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Base/URL.h"
#include "Outside/WebEngine/LocalStorage.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/WebEngineError.h"

namespace outside::webengine {
namespace {

std::mutex gFactoryMutex;
WebsiteDataStore::EngineFactory gFactory;

// Wraps a completion so that calling it from any thread posts the real call to the main queue. It
// posts even when already on that queue, so a completion does not run inside the call that was
// given it. An empty completion becomes a function that does nothing, which lets callers leave it
// out.
template <typename T>
std::function<void(T)> onMain(std::function<void(T)> completion) {
    if (!completion) return [](T) {};
    return [completion = std::move(completion)](T value) mutable {
        dispatch::Queue::main()->async([completion, value = std::move(value)]() mutable { completion(std::move(value)); });
    };
}

}  // namespace

void HTTPCookieStore::getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) {
    auto done = onMain(std::move(completion));
    store_.engine()->getAllCookies([done](Result<std::vector<HTTPCookie>> cookies) {
        // The completion has no room for an error, so a failed read is answered as an empty list.
        done(cookies ? std::move(*cookies) : std::vector<HTTPCookie>{});
    });
}

void HTTPCookieStore::setCookie(HTTPCookie cookie, std::function<void(Status)> completion) {
    store_.engine()->setCookie(std::move(cookie), onMain(std::move(completion)));
}

void HTTPCookieStore::deleteCookie(HTTPCookie cookie, std::function<void(Status)> completion) {
    store_.engine()->deleteCookie(std::move(cookie), onMain(std::move(completion)));
}

// The cookie store keeps only a reference to this object, so it must not be used after the store
// is gone. No engine is started here.
WebsiteDataStore::WebsiteDataStore(std::filesystem::path directory) : directory_(std::move(directory)), cookieStore_(*this) {}
WebsiteDataStore::~WebsiteDataStore() = default;

namespace {

std::filesystem::path websiteDataDirectory() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An XDG_DATA_HOME that is set but empty counts as unset. With it unset and HOME=/home/a, the
    // result is /home/a/.local/share/lumora/WebsiteData; without HOME the base is
    // /tmp/.local/share.
    std::filesystem::path base = dataHome && *dataHome ? std::filesystem::path(dataHome) : std::filesystem::path(home ? home : "/tmp") / ".local/share";
    return base / "lumora" / "WebsiteData";
}

std::mutex gIdentifiedMutex;
// Guarded by gIdentifiedMutex: the live store objects of identified stores, by identifier.
std::map<std::string, std::vector<std::weak_ptr<WebsiteDataStore>>> gIdentified;

std::mutex gDefaultMutex;
// Guarded by gDefaultMutex: the folder the process chose for the default store (empty: the
// data folder's), and the default store once asked for.
std::filesystem::path gDefaultDirectory;
std::shared_ptr<WebsiteDataStore> gDefaultStore;

}  // namespace

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::defaultDataStore() {
    std::lock_guard lock(gDefaultMutex);
    // Made while the lock is held, so that threads asking at the same time for the first time get
    // one object and not two over the same folder.
    if (!gDefaultStore) gDefaultStore = persistentDataStore(gDefaultDirectory.empty() ? websiteDataDirectory() / "Default" : gDefaultDirectory);
    return gDefaultStore;
}

void WebsiteDataStore::setDefaultDataStoreDirectory(std::filesystem::path directory) {
    std::lock_guard lock(gDefaultMutex);
    gDefaultDirectory = std::move(directory);
    gDefaultStore = nullptr;
}

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::dataStoreForIdentifier(const UUID& identifier) {
    // This creates the folder, so an identifier that was merely asked for is listed by
    // fetchAllDataStoreIdentifiers from then on.
    auto store = persistentDataStore(websiteDataDirectory() / "Stores" / identifier.uuidString());
    store->identifier_ = identifier;
    std::lock_guard lock(gIdentifiedMutex);
    // The registry holds weak pointers, so it does not keep a store alive. Expired ones are
    // dropped on each call, which stops the list growing when one identifier is opened again and
    // again.
    auto& live = gIdentified[identifier.uuidString()];
    std::erase_if(live, [](const auto& w) { return w.expired(); });
    live.push_back(store);
    return store;
}

void WebsiteDataStore::fetchAllDataStoreIdentifiers(std::function<void(std::vector<UUID>)> completion) {
    std::vector<UUID> identifiers;
    std::error_code ec;
    // With the error code overload, a missing "Stores" folder gives an empty iteration, and so an
    // empty list.
    for (const auto& entry : std::filesystem::directory_iterator(websiteDataDirectory() / "Stores", ec)) {
        // Only directories named by a canonical identifier are stores.
        auto identifier = UUID::fromString(entry.path().filename().string());
        // A name may parse and still be spelled differently from uuidString(). Such a folder is
        // skipped, because dataStoreForIdentifier would open another path for that identifier.
        if (identifier && identifier->uuidString() == entry.path().filename().string() && entry.is_directory(ec))
            identifiers.push_back(*identifier);
    }
    std::sort(identifiers.begin(), identifiers.end(), [](const UUID& a, const UUID& b) { return a.uuidString() < b.uuidString(); });
    onMain(std::move(completion))(std::move(identifiers));
}

void WebsiteDataStore::removeDataStoreForIdentifier(const UUID& identifier, std::function<void(Status)> completion) {
    auto done = onMain(std::move(completion));
    {
        std::lock_guard lock(gIdentifiedMutex);
        auto it = gIdentified.find(identifier.uuidString());
        if (it != gIdentified.end()) {
            // Once expired pointers are gone, anything left is a store object somebody still
            // holds, and the removal is refused.
            std::erase_if(it->second, [](const auto& w) { return w.expired(); });
            if (!it->second.empty()) return done(makeWebEngineError(WebEngineError::InvalidArgument, "The data store is in use"));
        }
    }
    std::error_code ec;
    // Removing a path that does not exist is no error, so an unknown identifier ends in success.
    std::filesystem::remove_all(websiteDataDirectory() / "Stores" / identifier.uuidString(), ec);
    if (ec) return done(posixError(ec.value(), "remove", websiteDataDirectory() / "Stores" / identifier.uuidString()));
    done(Status::success());
}

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::nonPersistentDataStore() {
    return std::make_shared<WebsiteDataStore>(std::filesystem::path());
}

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::persistentDataStore(std::filesystem::path directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    // Applied to a folder that already existed as well, not just to a new one.
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, ec);
    return std::make_shared<WebsiteDataStore>(std::move(directory));
}

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::throwawayDataStore(std::filesystem::path directory) {
    auto store = persistentDataStore(std::move(directory));
    store->removesDirectoryWhenDone_ = true;
    return store;
}

void WebsiteDataStore::setNetworkCacheDirectory(std::filesystem::path directory) {
    // Has a mutex of its own because engine() holds mutex_ while the factory runs on this store; a
    // factory reading this folder through mutex_ would deadlock.
    std::lock_guard lock(networkCacheMutex_);
    networkCacheDirectory_ = std::move(directory);
}

std::filesystem::path WebsiteDataStore::networkCacheDirectory() const {
    std::lock_guard lock(networkCacheMutex_);
    return networkCacheDirectory_;
}

void WebsiteDataStore::setEngineFactory(EngineFactory factory) {
    std::lock_guard lock(gFactoryMutex);
    gFactory = std::move(factory);
}

// mutex_ stays held while the engine is made, so concurrent first callers share one engine. The
// factory is copied out and run after gFactoryMutex is released, so it may itself call
// setEngineFactory. A null result is not remembered: the next call tries again.
std::shared_ptr<EngineBackend> WebsiteDataStore::engine() {
    std::lock_guard lock(mutex_);
    if (!engine_) {
        EngineFactory factory;
        {
            std::lock_guard factoryLock(gFactoryMutex);
            factory = gFactory;
        }
        engine_ = factory ? factory(*this) : makeChromiumEngine(*this);
    }
    return engine_;
}

void WebsiteDataStore::shutDownEngine() {
    std::shared_ptr<EngineBackend> engine;
    {
        std::lock_guard lock(mutex_);
        engine = engine_;
    }
    // Called on a copy with mutex_ released, so engine() is not blocked during the shutdown.
    // engine_ keeps its value, so later calls still get the same engine object.
    if (engine) engine->shutDown();
}

const std::set<std::string>& allWebsiteDataTypes() {
    static const std::set<std::string> types{"Cookies",          "DiskCache", "LocalStorage", "SessionStorage", "IndexedDBDatabases",
                                             "WebSQLDatabases", "ServiceWorkerRegistrations", "FetchCache", "FileSystem"};
    return types;
}

void WebsiteDataStore::removeAllData(std::function<void(Status)> completion) {
    {
        // The resource load statistics are website data too.
        std::lock_guard lock(statisticsMutex_);
        // Marked as loaded even if the file was never read, so a later loadStatisticsLocked cannot
        // bring the cleared entries back from disk.
        statisticsLoaded_ = true;
        statistics_.clear();
        std::error_code ec;
        if (!directory_.empty()) std::filesystem::remove(directory_ / "ResourceLoadStatistics.plist", ec);
    }
    // Runs after the statistics lock is released, and starts the engine if it was not running. The
    // status passed on is the engine's alone.
    engine()->removeAllData(onMain(std::move(completion)));
}

}  // namespace outside::webengine

namespace outside::webengine {

namespace {

constexpr const char* kStatisticsFile = "ResourceLoadStatistics.plist";  // also removeAllData
// 16 * 1048576 = 16777216 bytes, the limit passed when the file is read.
constexpr std::size_t kLargestStatisticsFile = 16u << 20;
// A first party's time is written again once it moved by this much.
constexpr double kStatisticsWriteInterval = 60;

std::optional<std::string> domainOfURL(const std::string& url) {
    auto parsed = URL::parse(url);
    if (!parsed || !parsed->host()) return std::nullopt;
    return highLevelDomain(*parsed->host());
}

}  // namespace

// The caller holds statisticsMutex_. The flag is set before anything can fail, so the file is
// tried once per store object, and a failed read leaves the map empty.
void WebsiteDataStore::loadStatisticsLocked() {
    if (std::exchange(statisticsLoaded_, true) || directory_.empty()) return;
    auto bytes = readFile(directory_ / kStatisticsFile, kLargestStatisticsFile);
    if (!bytes) return;
    // The file is the store's own, but it is read as outside input: what does not parse is dropped.
    auto value = plist::decode(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
    if (!value || !value->asDictionary()) return;
    // Bad entries are dropped one by one: a time that is not a number loses only its first party,
    // and a third party appears in the map only once one of its times was read.
    for (const auto& [thirdParty, firstParties] : *value->asDictionary()) {
        if (!firstParties.asDictionary()) continue;
        for (const auto& [firstParty, time] : *firstParties.asDictionary())
            if (auto seconds = time.asDouble()) statistics_[thirdParty][firstParty] = *seconds;
    }
}

void WebsiteDataStore::recordSubresourceLoad(const std::string& subresourceURL, const std::string& mainDocumentURL, Date when) {
    const auto thirdParty = domainOfURL(subresourceURL);
    const auto firstParty = domainOfURL(mainDocumentURL);
    if (!thirdParty || !firstParty || *thirdParty == *firstParty) return;
    std::lock_guard lock(statisticsMutex_);
    // Must come before the new entry is added: the write below replaces the whole file, so
    // anything not loaded first would be lost from it.
    loadStatisticsLocked();
    auto& firstParties = statistics_[*thirdParty];
    auto [entry, isNew] = firstParties.try_emplace(*firstParty, when.unixSeconds());
    // Worked out before the next line overwrites the old time. With 1000 stored, a load at 1060
    // moves it by 60 and is written, while one at 1030 changes memory only.
    const bool moved = !isNew && when.unixSeconds() - entry->second >= kStatisticsWriteInterval;
    // Loads can be reported out of order; an older one does not set the time back.
    if (!isNew && when.unixSeconds() > entry->second) entry->second = when.unixSeconds();
    if (directory_.empty() || !(isNew || moved)) return;
    Value::Dictionary all;
    for (const auto& [third, firsts] : statistics_) {
        Value::Dictionary parties;
        for (const auto& [first, time] : firsts) parties[first] = Value(time);
        all[third] = Value(std::move(parties));
    }
    auto encoded = plist::encode(Value(std::move(all)), plist::Format::Binary);
    if (!encoded || !createDirectories(directory_)) return;
    // A statistics file that cannot be written leaves the one on disk; memory keeps the load.
    (void)writeFileAtomically(directory_ / kStatisticsFile, *encoded);
}

void WebsiteDataStore::getLoadedSubresourceDomainsForWebView(const std::shared_ptr<WebView>& webView,
                                                             std::function<void(std::vector<std::string>)> completion) {
    // The domains are read on the calling thread at once, so the answer shows the page as it was
    // at the call, not when the main queue gets to it.
    auto domains = webView ? webView->loadedSubresourceDomains() : std::vector<std::string>{};
    dispatch::Queue::main()->async([completion = std::move(completion), domains = std::move(domains)] { completion(domains); });
}

std::vector<ResourceLoadStatisticsThirdParty> WebsiteDataStore::resourceLoadStatisticsSummary() {
    std::lock_guard lock(statisticsMutex_);
    loadStatisticsLocked();
    std::vector<ResourceLoadStatisticsThirdParty> summary;
    // Both maps are ordered by key, which is what gives the summary its order by domain.
    for (const auto& [thirdParty, firstParties] : statistics_) {
        ResourceLoadStatisticsThirdParty entry{thirdParty, {}};
        for (const auto& [firstParty, time] : firstParties) entry.firstParties.push_back({firstParty, time});
        summary.push_back(std::move(entry));
    }
    return summary;
}

void WebsiteDataStore::renameOrigin(const std::string& oldOriginURL, const std::string& newOriginURL,
                                    const std::set<WebsiteDataType>& dataTypes, std::function<void(Status)> completion) {
    auto done = onMain(std::move(completion));
    const auto from = localStorageOriginForURL(oldOriginURL);
    const auto to = localStorageOriginForURL(newOriginURL);
    // The checks that need no engine come first, so a bad origin or a move with nothing to do does
    // not start one.
    if (!from || !to) return done(makeWebEngineError(WebEngineError::InvalidArgument, "Data is moved between web origins only"));
    if (*from == *to || dataTypes.empty()) return done(Status::success());
    // Moving data is a separate interface that an engine may or may not implement, hence the cast.
    // The cast pointer shares ownership with the store's engine.
    auto backend = std::dynamic_pointer_cast<OriginDataBackend>(engine());
    if (!backend) return done(makeWebEngineError(WebEngineError::Unknown, "This engine does not move an origin's data"));
    backend->renameOrigin(*from, *to, dataTypes, std::move(done));
}

}  // namespace outside::webengine
