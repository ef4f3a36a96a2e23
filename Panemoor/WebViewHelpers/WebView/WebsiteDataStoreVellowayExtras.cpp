/*
 * Makes the website data stores that web views use (default, per profile, per web app, per
 * automation session, non-persistent) and moves cookies and local storage in and out of them. Each
 * store is built from a configuration by lumora_dataStoreWithConfiguration, which records what the
 * store was made from so that lumora_configuration can look it up later. When the process runs as
 * a web app, requests for the default store or a profile's store lead to that web app's single
 * store. Profile stores are held strongly in a table until removed, automation stores only weakly.
 * The lookups may give null, which callers have to expect.
 */
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/WebEngine/LocalStorage.h"
#include "Panemoor/WebViewHelpers/WebView/ApplicationManifestPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/KRTCookieTransferController.h"
#include "Panemoor/WebViewHelpers/WebView/WebEngineExtras.h"

using namespace outside;
using namespace outside::webengine;

namespace {

// Strong references: a profile's store stays alive from its first cached request until
// lumora_removeDataStoreForProfileWithIdentifier erases it. The table is allocated once and not
// destroyed, so it is still usable while static objects are torn down at exit.
std::map<std::string, WebsiteDataStorePtr>& dataStoresByProfileIdentifier() {
    static auto* table = new std::map<std::string, WebsiteDataStorePtr>();
    return *table;
}

// Weak references, unlike the profile table: a session's store lives only as long as someone
// outside holds it, and an expired entry is simply replaced at the next request.
std::map<std::string, std::weak_ptr<WebsiteDataStore>>& dataStoresByAutomationSessionIdentifier() {
    static auto* table = new std::map<std::string, std::weak_ptr<WebsiteDataStore>>();
    return *table;
}

std::optional<UUID> profileUUID(const std::string& identifier) { return UUID::fromString(identifier); }

// Shared by lumora_stagedCookiesDirectoryForWebApp, which names the folder, and webAppStore, which
// copies cookies out of a folder of this name.
constexpr const char* kStagedCookiesFolderName = "StagedCookies";

}  // namespace

std::optional<std::filesystem::path> lumora_stagedCookiesDirectoryForWebApp(const std::string& bundleIdentifier) {
    auto library = lumora_webAppContainerLibraryDirectory(bundleIdentifier);
    if (!library) return std::nullopt;
    return *library / "Settings" / kStagedCookiesFolderName;
}

namespace {

std::filesystem::path temporaryDirectory() {
    // An empty TMPDIR counts as unset; otherwise the folders built on it would become relative to
    // the working directory.
    const char* tmp = std::getenv("TMPDIR");
    return std::filesystem::path(tmp && *tmp ? tmp : "/tmp");
}

// A leading "~" expanded and symbolic links resolved (as far as the path exists).
std::filesystem::path standardized(const std::string& path) {
    std::string expanded = path;
    // Only "~" alone or "~/" at the start is expanded: with HOME=/home/a, "~/Library" becomes
    // "/home/a/Library". A form such as "~b/x" passes through with its tilde.
    if (expanded == "~" || expanded.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        expanded = std::string(home ? home : "") + expanded.substr(1);
    }
    std::error_code error;
    // The error code overload keeps a failing lookup from throwing; the path is then only tidied
    // as text, with symbolic links left in place.
    auto resolved = std::filesystem::weakly_canonical(expanded, error);
    return error ? std::filesystem::path(expanded).lexically_normal() : resolved;
}

// The process's setting under `key` when it holds a string, else `fallback`; standardised.
std::filesystem::path settingDirectory(const char* key, const std::string& fallback) {
    // The fallback goes through the same expansion as a stored value, so callers may pass paths
    // starting with "~".
    auto setting = Defaults::standard()->stringForKey(key);
    return standardized(setting ? *setting : fallback);
}

// What each store made here was made from. Locked: the web app's store may first be asked
// for off the main queue.
std::vector<std::pair<std::weak_ptr<WebsiteDataStore>, std::shared_ptr<const KRTWebsiteDataStoreConfiguration>>>& configurations() {
    // A list searched by address, not a map: each entry pairs a weak reference to the store with a
    // shared, immutable configuration. Recording a configuration does not keep its store alive.
    // Take configurationsMutex before touching the list.
    static auto* table = new std::vector<std::pair<std::weak_ptr<WebsiteDataStore>, std::shared_ptr<const KRTWebsiteDataStoreConfiguration>>>();
    return *table;
}
std::mutex& configurationsMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

}  // namespace

// Settings shared by the stores made here. They overwrite whatever the caller put in these fields,
// and the feature flag is read at this moment, so a later change of the flag does not reach a
// configuration already recorded.
void lumora_setCommonProperties(KRTWebsiteDataStoreConfiguration& configuration) {
    configuration.fastServerTrustEvaluationEnabled = true;
    configuration.networkCacheSpeculativeValidationEnabled = true;
    configuration.webPushMachServiceName = KRTWebPushMachServiceName;
    configuration.isDeclarativeWebPushEnabled = lumora_wkFeatureEnabled("DeclarativeWebPush");
}

// The single place where a configuration turns into a store. The configuration is taken by value
// because it is altered here before being recorded. Of its locations, only `directory` and, for
// persistent stores, `networkCacheDirectory` are handed to the engine; the other paths are kept
// for those who read them back through lumora_configuration.
WebsiteDataStorePtr lumora_dataStoreWithConfiguration(KRTWebsiteDataStoreConfiguration configuration) {
    lumora_setCommonProperties(configuration);
    WebsiteDataStorePtr store;
    switch (configuration.kind) {
        // The engine runs one process per profile folder: every default-layout store is the
        // engine's one store over the default folder, since two would fight over that folder.
        case KRTWebsiteDataStoreConfiguration::Kind::Default: store = WebsiteDataStore::defaultDataStore(); break;
        case KRTWebsiteDataStoreConfiguration::Kind::Identifier:
            // Returns before anything is recorded, so a missing identifier leaves the list of
            // configurations untouched.
            if (!configuration.identifier) return nullptr;
            store = WebsiteDataStore::dataStoreForIdentifier(*configuration.identifier);
            break;
        case KRTWebsiteDataStoreConfiguration::Kind::Directory: store = WebsiteDataStore::persistentDataStore(configuration.directory); break;
        case KRTWebsiteDataStoreConfiguration::Kind::NonPersistent: store = WebsiteDataStore::nonPersistentDataStore(); break;
    }
    // The engine places the network cache where the configuration says (other kinds of data
    // it keeps inside the store's folder, laid out by itself).
    if (store && store->isPersistent() && configuration.networkCacheDirectory)
        store->setNetworkCacheDirectory(*configuration.networkCacheDirectory);
    // Taken only after the store is made, so the engine is not called to create a store while the
    // list is locked.
    std::lock_guard lock(configurationsMutex());
    auto& table = configurations();
    // Drops entries of stores that are gone, and any earlier entry of this same store, since the
    // engine can hand out one store several times. Two requests for the default store thus leave
    // one entry, holding the later configuration; without this, lumora_configuration would find
    // the older one first.
    std::erase_if(table, [&](const auto& entry) { return entry.first.expired() || entry.first.lock() == store; });
    // A default-layout store asked for on behalf of another application is the browser's own
    // default store here (see above), so it cannot carry that application's identifier: the
    // identifier would become the default store's, and every later reader of the default store
    // would take the browser for that application.
    if (configuration.kind == KRTWebsiteDataStoreConfiguration::Kind::Default) configuration.sourceApplicationSecondaryIdentifier.reset();
    table.emplace_back(store, std::make_shared<const KRTWebsiteDataStoreConfiguration>(std::move(configuration)));
    return store;
}

// Finds the entry by the store's address; null for a store that was not made through
// lumora_dataStoreWithConfiguration. The result shares ownership, so it stays valid even if the
// entry is replaced afterwards.
std::shared_ptr<const KRTWebsiteDataStoreConfiguration> lumora_configuration(const WebsiteDataStore& store) {
    std::lock_guard lock(configurationsMutex());
    for (const auto& [owner, configuration] : configurations())
        if (owner.lock().get() == &store) return configuration;
    return nullptr;
}

std::filesystem::path legacyDefaultWebSQLDatabaseDirectory() { return settingDirectory("WebDatabaseDirectory", "~/Library/Pageloom/Databases"); }

// Describes the default layout, folder by folder, each overridable by a process setting except the
// network cache. The secondary identifier is set for completeness but is cleared again for this
// kind of store before the configuration is recorded.
WebsiteDataStorePtr lumora_defaultDataStoreWithSourceApplicationSecondaryIdentifier(const std::optional<std::string>& secondaryIdentifier) {
    KRTWebsiteDataStoreConfiguration configuration;
    configuration.kind = KRTWebsiteDataStoreConfiguration::Kind::Default;
    // This process has no shared URL cache of its own: the engine process's cache folder, in the
    // user's cache folder (on this system the XDG cache home, where "~/Library/Caches" stands on
    // the system the layout was made for; the engine writes its cache there).
    configuration.networkCacheDirectory = outside::xdg::cacheHome() / "com.zantic.Pageloom.WebProcess" / "PageloomCache";
    configuration.mediaCacheDirectory =
        settingDirectory("PageloomMediaCacheDirectory", (temporaryDirectory() / "Pageloom" / "MediaCache").string());
    configuration.mediaKeysStorageDirectory = settingDirectory("PageloomMediaKeysStorageDirectory", "~/Library/Pageloom/MediaKeys");
    // One folder serves two kinds of data: the SQL databases lie directly in it and the indexed
    // databases in a subfolder, so changing the "WebDatabaseDirectory" setting moves both.
    auto legacy = legacyDefaultWebSQLDatabaseDirectory();
    configuration.indexedDBDatabaseDirectory = legacy / "___IndexedDB";
    configuration.webSQLDatabaseDirectory = legacy;
    configuration.webStorageDirectory = settingDirectory("PageloomLocalStorageDatabasePathPreferenceKey", "~/Library/Pageloom/LocalStorage");
    configuration.sourceApplicationSecondaryIdentifier = secondaryIdentifier;
    return lumora_dataStoreWithConfiguration(std::move(configuration));
}

// The engine's own list plus further type names. Inserting into a set ignores names the engine
// already lists. Built once on first use, and the returned reference stays valid for the life of
// the process.
const std::set<std::string>& lumora_allDataTypes() {
    static const std::set<std::string> types = [] {
        auto all = allWebsiteDataTypes();
        all.insert({"MediaKeys", "HSTSCache", "ResourceLoadStatistics", "Credentials", "AdClickAttributions", "AlternativeServices"});
        return all;
    }();
    return types;
}

// Only describes the store and creates none; nothing is returned when the web app's container
// library cannot be found. Data meant to last goes under "Pageloom/WebsiteData", what belongs to
// caches under "Caches/Pageloom", and the media cache under the temporary folder, for example
// "/tmp/WebApp/<bundle identifier>/MediaCache" when TMPDIR is unset.
std::optional<KRTWebsiteDataStoreConfiguration> lumora_webAppWebsiteDataStoreConfigurationWithBundleIdentifier(
    const std::string& bundleIdentifier) {
    auto library = lumora_webAppContainerLibraryDirectory(bundleIdentifier);
    if (!library) return std::nullopt;
    const auto data = *library / "Pageloom" / "WebsiteData";
    const auto caches = *library / "Caches" / "Pageloom";
    const auto temporary = temporaryDirectory() / "WebApp" / bundleIdentifier;
    KRTWebsiteDataStoreConfiguration configuration;
    // The engine keeps the store in one folder: the website data folder.
    configuration.kind = KRTWebsiteDataStoreConfiguration::Kind::Directory;
    configuration.directory = data;
    configuration.sourceApplicationBundleIdentifier = "com.zantic.Lumora";
    // The first three of these repeat lumora_setCommonProperties so that a caller who only reads
    // this configuration sees them too. The partition string is the bundle identifier, which keeps
    // web push apart from one web app to another.
    configuration.fastServerTrustEvaluationEnabled = true;
    configuration.networkCacheSpeculativeValidationEnabled = true;
    configuration.webPushMachServiceName = KRTWebPushMachServiceName;
    configuration.webPushPartitionString = bundleIdentifier;
    configuration.webStorageDirectory = data / "LocalStorage";
    configuration.indexedDBDatabaseDirectory = data / "IndexedDB";
    configuration.webSQLDatabaseDirectory = data / "WebSQL";
    configuration.cookieStorageFile = data / "Cookies" / "Cookies.binarycookies";
    configuration.resourceLoadStatisticsDirectory = data / "ResourceLoadStatistics";
    configuration.cacheStorageDirectory = caches / "CacheStorage";
    configuration.serviceWorkerRegistrationDirectory = caches / "ServiceWorkers";
    configuration.networkCacheDirectory = caches / "NetworkCache";
    configuration.deviceIdHashSaltsStorageDirectory = data / "DeviceIdHashSalts";
    configuration.mediaCacheDirectory = temporary / "MediaCache";
    configuration.mediaKeysStorageDirectory = data / "MediaKeys";
    configuration.hstsStorageDirectory = caches / "HSTS";
    configuration.alternativeServicesStorageDirectory = caches / "AlternativeServices";
    if (auto manifest = lumora_webAppManifest()) configuration.standaloneApplicationURL = manifest->startURL().absoluteString();
    configuration.generalStorageDirectory = data / "Default";
    // Both are fractions, not byte counts, and one origin's share is kept below the share of all
    // origins together.
    configuration.originQuotaRatio = 0.6;
    configuration.totalQuotaRatio = 0.8;
    configuration.timeBasedEvictionMode = 0;
    return configuration;
}

namespace {

// The store of the web app this process runs as (`identifier` is its bundle's); made once, also
// when two threads ask for it first at the same time.
WebsiteDataStorePtr webAppStore(const std::string& identifier) {
    // Held through creation and the cookie copy. It is not recursive, so nothing called below may
    // ask for the web app's store again on this thread.
    static std::mutex mutex;
    static WebsiteDataStorePtr store;
    std::lock_guard lock(mutex);
    // Once a store exists the identifier is no longer looked at. A failure is not remembered: the
    // next call tries again.
    if (store) return store;
    auto configuration = lumora_webAppWebsiteDataStoreConfigurationWithBundleIdentifier(identifier);
    if (!configuration) return nullptr;
    store = lumora_dataStoreWithConfiguration(std::move(*configuration));
    // Runs only in the call that made the store, so staged cookies are brought in once per
    // process, and the copy is started before any caller receives the store.
    if (auto settings = lumora_webAppSettingsDirectoryURL())
        KRTCookieTransferController::sharedController()->copyCookiesFromFolderAtURL(*settings / kStagedCookiesFolderName, store);
    return store;
}

// Lists of stores hold only stores: in a web app whose store cannot be made there is none to list.
void appendIfMade(std::vector<WebsiteDataStorePtr>& stores, WebsiteDataStorePtr store) {
    if (store) stores.push_back(std::move(store));
}

}  // namespace

WebsiteDataStorePtr lumora_webAppWebsiteDataStore() {
    auto identifier = lumora_templateApplicationBundleIdentifier();
    return identifier ? webAppStore(*identifier) : nullptr;
}

// Three cases in order: the web app's store, the store already made if it is still the engine's
// default, or a new one. Only a weak reference is kept here, so this function does not prolong the
// store's life.
WebsiteDataStorePtr lumora_defaultDataStore() {
    // A web app keeps to its own store: when that cannot be made there is no store, never the
    // browser's. The bundle is read once, so a bundle that changes meanwhile cannot mix the two.
    if (auto identifier = lumora_templateApplicationBundleIdentifier()) return webAppStore(*identifier);
    // Made once (again only when the engine's default folder changed).
    static std::mutex mutex;
    static std::weak_ptr<WebsiteDataStore> made;
    std::lock_guard lock(mutex);
    // Comparing with the engine's current default catches a changed default folder; a store over
    // the former folder would otherwise go on being returned.
    if (auto store = made.lock(); store && store == WebsiteDataStore::defaultDataStore()) return store;
    auto store = lumora_defaultDataStoreWithSourceApplicationSecondaryIdentifier(std::nullopt);
    made = store;
    return store;
}

// Each call asks the engine for a store anew; nothing is cached, so callers who want to share one
// must keep it themselves.
WebsiteDataStorePtr lumora_nonPersistentDataStore() {
    KRTWebsiteDataStoreConfiguration configuration;
    configuration.kind = KRTWebsiteDataStoreConfiguration::Kind::NonPersistent;
    return lumora_dataStoreWithConfiguration(std::move(configuration));
}

// Neither consults nor fills the profile table; _lumora_dataStoreForProfileWithIdentifier does
// both around it.
WebsiteDataStorePtr _newDataStoreForProfileIdentifier(const std::string& identifier) {
    // The identifier names a folder: only a UUID may.
    auto uuid = profileUUID(identifier);
    if (!uuid) return nullptr;
    KRTWebsiteDataStoreConfiguration configuration;
    configuration.kind = KRTWebsiteDataStoreConfiguration::Kind::Identifier;
    configuration.identifier = *uuid;
    return lumora_dataStoreWithConfiguration(std::move(configuration));
}

// The order of the checks matters. In a web app the identifier and both flags are ignored, and the
// default profile goes to lumora_defaultDataStore, which may make a store even when
// `createIfNecessary` is false. Only then does the table count, keyed by the identifier exactly as
// passed.
WebsiteDataStorePtr _lumora_dataStoreForProfileWithIdentifier(const std::string& identifier, bool createIfNecessary, bool cacheNewDataStoreInMemory) {
    if (auto webApp = lumora_templateApplicationBundleIdentifier()) return webAppStore(*webApp);
    if (identifier == KRTDefaultProfileIdentifier) return lumora_defaultDataStore();
    auto& table = dataStoresByProfileIdentifier();
    if (auto it = table.find(identifier); it != table.end()) return it->second;
    if (!createIfNecessary) return nullptr;
    auto store = _newDataStoreForProfileIdentifier(identifier);
    // A failed creation is not entered, so the table holds no null stores and a later request
    // tries again.
    if (store && cacheNewDataStoreInMemory) table[identifier] = store;
    return store;
}

WebsiteDataStorePtr lumora_dataStoreForProfileWithIdentifier(const std::string& identifier) {
    return _lumora_dataStoreForProfileWithIdentifier(identifier, true, true);
}

// Still returns the cached store if there is one; only a newly made store is left out of the
// table, so it lives no longer than its users hold it.
WebsiteDataStorePtr lumora_dataStoreWithoutCachingForProfileWithIdentifier(const std::string& identifier) {
    return _lumora_dataStoreForProfileWithIdentifier(identifier, true, false);
}

// "Exists" means present in the table in this process. A profile whose data is on disk but whose
// store has not been cached gives null, except for the default profile and in a web app.
WebsiteDataStorePtr lumora_dataStoreForProfileWithIdentifierIfExists(const std::string& identifier) {
    return _lumora_dataStoreForProfileWithIdentifier(identifier, false, false);
}

void lumora_removeDataStoreForProfileWithIdentifier(const std::string& identifier, std::function<void(std::optional<Error>)> completionHandler) {
    // The table's reference goes first, so that this table neither keeps the store in use nor
    // hands it out again while the engine deletes its data.
    dataStoresByProfileIdentifier().erase(identifier);
    auto uuid = profileUUID(identifier);
    // Here the completion is called directly, before the function returns; callers must be ready
    // for that.
    if (!uuid) return completionHandler(Error::withDescription("com.zantic.Panemoor.WebsiteDataStore", 1, "Not a profile's data store identifier"));
    WebsiteDataStore::removeDataStoreForIdentifier(*uuid, [completionHandler](Status removed) {
        completionHandler(removed ? std::nullopt : std::optional<Error>(removed.error()));
    });
}

// Gives the stores, among those asked for, that the engine knows on disk, without creating folders
// for unknown identifiers. With the default profile, A and B requested and B and C existing, the
// result is the default store followed by B's. Identifiers are compared as text with the engine's
// UUID strings, so they must be spelled the same way. The uncached lookup avoids pinning a store
// in memory just because it was listed.
void lumora_fetchExistingDataStoresForProfilesWithIdentifiers(const std::vector<std::string>& identifiers,
                                                              std::function<void(std::vector<WebsiteDataStorePtr>)> completionHandler) {
    bool wantsDefault = std::find(identifiers.begin(), identifiers.end(), KRTDefaultProfileIdentifier) != identifiers.end();
    WebsiteDataStore::fetchAllDataStoreIdentifiers([identifiers, wantsDefault, completionHandler](std::vector<UUID> existing) {
        std::vector<WebsiteDataStorePtr> stores;
        if (wantsDefault) appendIfMade(stores, lumora_defaultDataStore());
        for (const auto& uuid : existing)
            if (std::find(identifiers.begin(), identifiers.end(), uuid.uuidString()) != identifiers.end())
                appendIfMade(stores, lumora_dataStoreWithoutCachingForProfileWithIdentifier(uuid.uuidString()));
        completionHandler(std::move(stores));
    });
}

// Covers the cached profile stores and the default store, not every profile on disk;
// lumora_fetchExistingDataStoresForProfilesWithIdentifiers asks the engine about those. Calling
// this may create the default store.
std::vector<WebsiteDataStorePtr> lumora_allPersistentDataStores() {
    std::vector<WebsiteDataStorePtr> stores;
    for (const auto& [identifier, store] : dataStoresByProfileIdentifier()) appendIfMade(stores, store);
    appendIfMade(stores, lumora_defaultDataStore());
    return stores;
}

// Gives the same store for the same identifier while someone holds it. After that, a new store is
// made over the same folder under "LumoraAutomation", so the session's data on disk is found
// again.
WebsiteDataStorePtr lumora_dataStoreForAutomationSessionWithIdentifier(const std::string& identifier) {
    // The identifier comes from an automation client and names a folder: nothing that could
    // leave the automation folder.
    bool plain = !identifier.empty() && identifier.size() <= 128 &&
                 identifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.") == std::string::npos &&
                 identifier.find_first_not_of('.') != std::string::npos;
    // A refused identifier still gets a working store, but one without a folder and not shared
    // between calls. The checks refuse "", "a/b", "." and "..", while "a..b" passes because it has
    // a character other than a dot and no separator.
    if (!plain) return lumora_nonPersistentDataStore();
    auto& table = dataStoresByAutomationSessionIdentifier();
    // Indexing adds an empty entry for a new identifier; locking it gives null just as an expired
    // one does, so both cases go on to create the store.
    if (auto existing = table[identifier].lock()) return existing;
    KRTWebsiteDataStoreConfiguration configuration;
    configuration.kind = KRTWebsiteDataStoreConfiguration::Kind::Directory;
    configuration.directory = temporaryDirectory() / "LumoraAutomation" / identifier;
    auto store = lumora_dataStoreWithConfiguration(std::move(configuration));
    table[identifier] = store;
    return store;
}

// One web view per profile, made on first request and held for the life of the process, and with
// it the store in its configuration. A missing store is not remembered, so the next call tries
// again. Its frame is empty.
WebViewPtr lumora_webViewForDownloadsForProfileWithIdentifier(const std::string& identifier) {
    static auto* webViews = new std::map<std::string, WebViewPtr>();
    if (auto it = webViews->find(identifier); it != webViews->end()) return it->second;
    auto store = lumora_dataStoreForProfileWithIdentifier(identifier);
    if (!store) return nullptr;
    WebViewConfiguration configuration;
    configuration.websiteDataStore = std::move(store);
    auto webView = WebView::make({0, 0, 0, 0}, std::move(configuration));
    (*webViews)[identifier] = webView;
    return webView;
}

// The reverse of the profile lookup. A store without an identifier is reported as the default
// profile's, whatever kind it is.
std::string lumora_profileIdentifier(const WebsiteDataStore& store) {
    return store.identifier() ? store.identifier()->uuidString() : std::string(KRTDefaultProfileIdentifier);
}

// `types` is a set of bits. With only the persistent bit, cookies without an expiry date are
// dropped; with both bits all are kept; with neither the list is empty.
void lumora_getCookiesOfTypes(WebsiteDataStore& store, std::uint64_t types, std::function<void(std::vector<HTTPCookie>)> completionHandler) {
    store.httpCookieStore().getAllCookies([types, completionHandler](std::vector<HTTPCookie> all) {
        std::vector<HTTPCookie> kept;
        for (auto& cookie : all) {
            bool sessionOnly = !cookie.expiresDate.has_value();
            if ((sessionOnly && (types & KRTCookieTypeSessionOnly)) || (!sessionOnly && (types & KRTCookieTypePersistent))) kept.push_back(std::move(cookie));
        }
        completionHandler(std::move(kept));
    });
}

// Gives the contents as JSON, the form lumora_setLocalStorageData reads back. Empty data stands
// for failure, whether in fetching or in encoding.
void lumora_getLocalStorageData(WebsiteDataStore& store, std::function<void(outside::Data)> completionHandler) {
    outside::webengine::fetchLocalStorage(store, [completionHandler](Result<outside::webengine::LocalStorageContents> contents) {
        if (!contents) return completionHandler({});
        auto json = outside::json::encode(outside::webengine::localStorageValue(*contents));
        completionHandler(json ? outside::Data(json->begin(), json->end()) : outside::Data());
    });
}

// Calls the completion once, with true only if the store reported success before the time-out. The
// time-out ends the waiting, not the restoring: the engine may still write the contents after the
// caller has been told false, and a late failure is still logged.
void lumora_setLocalStorageData(WebsiteDataStore& store, const outside::Data& data, std::chrono::nanoseconds timeout,
                                std::function<void(bool)> completionHandler) {
    static const outside::log::Handle stateRestorationLog("com.zantic.Panemoor", "StateRestoration");
    // Whichever comes first, the store's answer or the time-out, answers; the other does nothing.
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, completionHandler](bool restored) {
        // std::exchange sets the flag and returns its former value in one step, so the second
        // answer sees true and stops. It is a plain bool shared by both callbacks, so they must
        // not run on two threads at once.
        if (std::exchange(*answered, true)) return;
        completionHandler(restored);
    };
    auto decoded = outside::json::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    auto contents = decoded ? outside::webengine::localStorageContentsFromValue(*decoded) : std::nullopt;
    if (!contents) {
        stateRestorationLog.error("Failed to restore local storage data: {}", {outside::log::Pub(std::string("the data is not local storage data"))});
        // Answered through the main queue, so that the completion does not run before this
        // function has returned even when the data is rejected at once.
        return outside::dispatch::Queue::main()->async([answer] { answer(false); });
    }
    outside::webengine::restoreLocalStorage(store, std::move(*contents), [answer](Status restored) {
        if (!restored) stateRestorationLog.error("Failed to restore local storage data: {}", {outside::log::Pub(restored.error().domain + " " + std::to_string(restored.error().code))});
        answer(restored.ok());
    });
    outside::dispatch::Queue::main()->after(timeout, [answer] { answer(false); });
}

// Stores the cookies independently and completes when the last has been answered. The status of
// each is ignored, so completion means that all were tried, not that all were accepted.
void lumora_setCookies(WebsiteDataStore& store, std::vector<HTTPCookie> cookies, std::function<void()> completionHandler) {
    // Set to the full count before the first cookie is sent: with three cookies the answers count
    // 2, 1, 0, and even an immediate answer to the first cannot complete early.
    auto remaining = std::make_shared<std::size_t>(cookies.size());
    // With no cookies there would be no callback to count down, and the completion would not be
    // called at all.
    if (cookies.empty()) return completionHandler();
    for (auto& cookie : cookies)
        store.httpCookieStore().setCookie(std::move(cookie), [remaining, completionHandler](Status) {
            if (--*remaining == 0) completionHandler();
        });
}
