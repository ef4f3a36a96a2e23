// A website data store: the cookies, storage and caches of the web views made with it. A
// persistent store keeps them in a directory (the engine's profile directory; one engine
// process per persistent store); a non-persistent store keeps them only while it lives.
//
// The engine behind a store is started on first use. Completions run on the main queue.
// Thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/WebEngine/EngineBackend.h"
#include "Outside/WebEngine/HTTPCookie.h"

namespace outside::webengine {

class WebsiteDataStore;
class WebView;

class HTTPCookieStore {
public:
    explicit HTTPCookieStore(WebsiteDataStore& store) : store_(store) {}
    void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion);
    void setCookie(HTTPCookie cookie, std::function<void(Status)> completion = {});
    void deleteCookie(HTTPCookie cookie, std::function<void(Status)> completion = {});

private:
    WebsiteDataStore& store_;
};

// What pages of a store loaded from third parties: a third party (the high-level domain of a
// subresource's host) with the first parties (the high-level domains of the pages' hosts) it was
// loaded under, each with when it last was (seconds since 1970).
struct ResourceLoadStatisticsFirstParty {
    std::string domain;
    double timeLastUpdated = 0;
    bool operator==(const ResourceLoadStatisticsFirstParty&) const = default;
};
struct ResourceLoadStatisticsThirdParty {
    std::string domain;
    std::vector<ResourceLoadStatisticsFirstParty> firstParties;
    bool operator==(const ResourceLoadStatisticsThirdParty&) const = default;
};

// Kinds of data a page keeps under its origin.
enum class WebsiteDataType { IndexedDBDatabases, LocalStorage };

// The names of the kinds of website data the engine keeps for a store: cookies, the HTTP
// cache, local and session storage, IndexedDB and WebSQL databases, service worker
// registrations, the cache storage of service workers and file systems.
const std::set<std::string>& allWebsiteDataTypes();

// What an engine offers for moving an origin's data to another origin (origins as
// "http://host:port"); the completion runs on any thread.
class OriginDataBackend {
public:
    virtual ~OriginDataBackend() = default;
    virtual void renameOrigin(const std::string& oldOrigin, const std::string& newOrigin, std::set<WebsiteDataType> dataTypes,
                              std::function<void(Status)> completion) = 0;
};

class WebsiteDataStore : public std::enable_shared_from_this<WebsiteDataStore> {
public:
    using EngineFactory = std::function<std::shared_ptr<EngineBackend>(const WebsiteDataStore& store)>;

    // The browser's default persistent store, under "$XDG_DATA_HOME/lumora/WebsiteData/Default"
    // unless the process chose another folder; the same object on every call.
    static std::shared_ptr<WebsiteDataStore> defaultDataStore();
    // Where the default store keeps its data from now on (empty: the folder above again), for a
    // browser whose default profile lives in a folder of its own. The next call of
    // `defaultDataStore` answers a store over it; stores already handed out keep their folder.
    static void setDefaultDataStoreDirectory(std::filesystem::path directory);
    // A new store that keeps nothing on disk.
    static std::shared_ptr<WebsiteDataStore> nonPersistentDataStore();
    // A persistent store in `directory` (made 0700 when missing).
    static std::shared_ptr<WebsiteDataStore> persistentDataStore(std::filesystem::path directory);
    // A persistent store for one throwaway use: its engine removes `directory` once the
    // browser that ran on it has ended.
    static std::shared_ptr<WebsiteDataStore> throwawayDataStore(std::filesystem::path directory);
    // A persistent store named by an identifier, kept under
    // "$XDG_DATA_HOME/lumora/WebsiteData/Stores/<UUID>"; a new object on every call.
    static std::shared_ptr<WebsiteDataStore> dataStoreForIdentifier(const UUID& identifier);
    // The identifiers of the stores made that way that exist on disk, sorted.
    static void fetchAllDataStoreIdentifiers(std::function<void(std::vector<UUID>)> completion);
    // Removes such a store and its data. A store still in use by a live store object is not
    // removed (its engine may be running on it): that fails with InvalidArgument.
    static void removeDataStoreForIdentifier(const UUID& identifier, std::function<void(Status)> completion);

    // Which engine stores use from now on (stores already started keep theirs). Null restores
    // the Chromium engine. For tests.
    static void setEngineFactory(EngineFactory factory);

    bool isPersistent() const { return !directory_.empty(); }
    // The identifier of a store made by `dataStoreForIdentifier`.
    const std::optional<UUID>& identifier() const { return identifier_; }
    const std::filesystem::path& directory() const { return directory_; }
    bool removesDirectoryWhenDone() const { return removesDirectoryWhenDone_; }
    HTTPCookieStore& httpCookieStore() { return cookieStore_; }
    // Where the engine of a persistent store keeps its network (HTTP) cache; empty (the
    // default): inside the store's directory, where the engine lays it out itself. Read when
    // the engine starts, so it is set before the store's first use.
    void setNetworkCacheDirectory(std::filesystem::path directory);
    std::filesystem::path networkCacheDirectory() const;

    // Removes every kind of website data of every date.
    void removeAllData(std::function<void(Status)> completion);

    // Moves what pages of the origin of `oldOriginURL` keep of the given kinds to the origin of
    // `newOriginURL` (a custom scheme's URL names the stand-in origin its pages run under): the
    // new origin keeps what it holds of those kinds and gains what the old one held under keys
    // (and database names) it holds nothing under, and the old one holds nothing of what moved
    // afterwards: what the new origin holds is the newer, and the old origin's items under keys
    // (and database names) both held stay where they are, for a later decision. Nothing is cleared from the old origin
    // until the new one holds it all, so a move that fails loses nothing, and a move tried again
    // keeps what pages wrote under the new origin meanwhile. An origin that is not
    // a web origin (or of a custom scheme) fails with InvalidArgument, an engine that cannot
    // move data with Unknown.
    void renameOrigin(const std::string& oldOriginURL, const std::string& newOriginURL, const std::set<WebsiteDataType>& dataTypes,
                      std::function<void(Status)> completion);

    // Records that the page at `mainDocumentURL` loaded `subresourceURL` at `when`; nothing when
    // either has no high-level domain or both have the same (no third party). A persistent
    // store keeps its statistics in "ResourceLoadStatistics.plist" of its directory, written
    // when a first party is new to a third party or its time moved by a minute or more.
    void recordSubresourceLoad(const std::string& subresourceURL, const std::string& mainDocumentURL, Date when);
    // The third parties by domain, each with its first parties by domain.
    std::vector<ResourceLoadStatisticsThirdParty> resourceLoadStatisticsSummary();
    // The third parties whose subresources the web view's current page loaded (each once, in
    // the order first loaded; none for no web view), answered on the main queue.
    void getLoadedSubresourceDomainsForWebView(const std::shared_ptr<WebView>& webView, std::function<void(std::vector<std::string>)> completion);

    // The engine, started on first call.
    std::shared_ptr<EngineBackend> engine();
    // Shuts the engine down, if started (see EngineBackend::shutDown), whatever still holds
    // it: for a host's end, which must not leave it to the last reference going away.
    void shutDownEngine();

    explicit WebsiteDataStore(std::filesystem::path directory);
    ~WebsiteDataStore();

private:
    std::filesystem::path directory_;
    bool removesDirectoryWhenDone_ = false;
    std::optional<UUID> identifier_;
    HTTPCookieStore cookieStore_;
    mutable std::mutex networkCacheMutex_;
    std::filesystem::path networkCacheDirectory_;  // networkCacheMutex_
    std::mutex mutex_;
    std::shared_ptr<EngineBackend> engine_;
    // Third party domain to first party domain to the time (read from the file at first use).
    void loadStatisticsLocked();
    std::mutex statisticsMutex_;
    bool statisticsLoaded_ = false;                                 // statisticsMutex_
    std::map<std::string, std::map<std::string, double>> statistics_;  // statisticsMutex_
};

using WebsiteDataStorePtr = std::shared_ptr<WebsiteDataStore>;

// The Chromium engine for a store (the default factory).
std::shared_ptr<EngineBackend> makeChromiumEngine(const WebsiteDataStore& store);

}  // namespace outside::webengine
