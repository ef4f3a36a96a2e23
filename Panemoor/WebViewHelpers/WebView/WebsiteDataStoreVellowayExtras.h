// Which website data store a web view gets: the default store for the default profile, one
// store per further profile (named by the profile's UUID string), one per automation session,
// and throw-away non-persistent stores; and the cookies of a store by kind. In a standalone web
// app every profile, the default one included, gets the web app's own store, kept in the web
// app's container.
//
// Main queue only: the tables of stores are not locked.
#pragma once

#include <chrono>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/Support/KRTProfileIdentifiers.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"


// Kinds of cookies to get (bits).
inline constexpr std::uint64_t KRTCookieTypeSessionOnly = 1;
inline constexpr std::uint64_t KRTCookieTypePersistent = 2;

using outside::webengine::WebsiteDataStorePtr;

// What a store is made from: where it keeps its data (the engine's default folder, a folder
// named by an identifier, a folder of its own, or nothing on disk), the properties every store
// of the browser shares, and the folders each kind of its data goes to. The engine here keeps
// a store's data in one profile folder and lays out its databases and storage inside it itself,
// so those per-kind folders, quota ratios and push settings are what the browser asks of the
// store and are kept with it (`lumora_configuration`); the engine's own layout places that
// data. The network cache folder of a persistent store is the engine's: its HTTP cache is kept there.
struct KRTWebsiteDataStoreConfiguration {
    enum class Kind { Default, Identifier, Directory, NonPersistent };
    Kind kind = Kind::NonPersistent;
    std::optional<outside::UUID> identifier;  // Kind::Identifier
    std::filesystem::path directory;         // Kind::Directory

    // Set by `lumora_setCommonProperties`.
    bool fastServerTrustEvaluationEnabled = false;
    bool networkCacheSpeculativeValidationEnabled = false;
    std::string webPushMachServiceName;
    bool isDeclarativeWebPushEnabled = false;

    std::optional<std::string> sourceApplicationBundleIdentifier;
    std::optional<std::string> sourceApplicationSecondaryIdentifier;
    std::optional<std::string> webPushPartitionString;
    std::optional<std::filesystem::path> networkCacheDirectory, mediaCacheDirectory, mediaKeysStorageDirectory,
        indexedDBDatabaseDirectory, webSQLDatabaseDirectory, webStorageDirectory, cookieStorageFile,
        resourceLoadStatisticsDirectory, cacheStorageDirectory, serviceWorkerRegistrationDirectory,
        deviceIdHashSaltsStorageDirectory, hstsStorageDirectory, alternativeServicesStorageDirectory, generalStorageDirectory;
    std::optional<std::string> standaloneApplicationURL;
    std::optional<double> originQuotaRatio, totalQuotaRatio;
    std::optional<std::int64_t> timeBasedEvictionMode;
};

// The push service every store names.
inline constexpr const char* KRTWebPushMachServiceName = "com.zantic.pageloom.webpushd.relocatable.service";

// Fast server trust evaluation and speculative cache validation on, the push service named,
// declarative push on when the engine's "DeclarativeWebPush" feature is.
void lumora_setCommonProperties(KRTWebsiteDataStoreConfiguration& configuration);
// A store made from `configuration` once the common properties are set on it.
WebsiteDataStorePtr lumora_dataStoreWithConfiguration(KRTWebsiteDataStoreConfiguration configuration);
// What the store was made from; none for a store not made by `lumora_dataStoreWithConfiguration`.
std::shared_ptr<const KRTWebsiteDataStoreConfiguration> lumora_configuration(const outside::webengine::WebsiteDataStore& store);

// A store with the browser's default layout: caches, media and local storage folders from the
// process's defaults ("PageloomMediaCacheDirectory", "PageloomMediaKeysStorageDirectory",
// "PageloomLocalStorageDatabasePathPreferenceKey") when they hold strings, else their standard
// places; databases in the legacy WebSQL folder. Not remembered; `lumora_defaultDataStore`
// makes it once. The engine keeps one store over the default folder, so this is that store,
// and the secondary identifier of another application is not recorded on it.
WebsiteDataStorePtr lumora_defaultDataStoreWithSourceApplicationSecondaryIdentifier(const std::optional<std::string>& secondaryIdentifier);
// The defaults' "WebDatabaseDirectory" when a string, else "~/Library/Pageloom/Databases";
// "~" expanded and symbolic links resolved.
std::filesystem::path legacyDefaultWebSQLDatabaseDirectory();

// Every kind of website data the browser removes: the engine's kinds and the media keys, HSTS
// cache, resource load statistics, credentials, ad click attributions and alternative services.
const std::set<std::string>& lumora_allDataTypes();

// The web app store's configuration for the template bundle `bundleIdentifier`, laid out in its
// container. None for an identifier that cannot name a folder.
std::optional<KRTWebsiteDataStoreConfiguration> lumora_webAppWebsiteDataStoreConfigurationWithBundleIdentifier(
    const std::string& bundleIdentifier);
// The running web app's store, made once; the cookies the browser staged for the web app are
// taken into it as it is made (and their staging folder removed). None outside a web app.
WebsiteDataStorePtr lumora_webAppWebsiteDataStore();
// Where the browser stages the cookies of the web app `bundleIdentifier` for its store to take
// in: "StagedCookies" in that web app's settings folder (the folder its own process knows as
// `lumora_webAppSettingsDirectoryURL`). None for an identifier that cannot name a folder.
std::optional<std::filesystem::path> lumora_stagedCookiesDirectoryForWebApp(const std::string& bundleIdentifier);

// In a web app, the web app's store, and none when that cannot be made (a web app never gets
// the browser's own store).
WebsiteDataStorePtr lumora_defaultDataStore();
WebsiteDataStorePtr lumora_nonPersistentDataStore();
// The profile's store: made and remembered when missing.
WebsiteDataStorePtr lumora_dataStoreForProfileWithIdentifier(const std::string& identifier);
// Made anew when not remembered, and not remembered.
WebsiteDataStorePtr lumora_dataStoreWithoutCachingForProfileWithIdentifier(const std::string& identifier);
// Only a remembered (or the default) store; nothing otherwise.
WebsiteDataStorePtr lumora_dataStoreForProfileWithIdentifierIfExists(const std::string& identifier);
// A new store for the profile, named by its UUID, not remembered; nothing for an identifier
// that is not a UUID string.
WebsiteDataStorePtr _newDataStoreForProfileIdentifier(const std::string& identifier);
// Nothing for an identifier that is neither the default profile's nor a UUID string. In a web
// app, the web app's store whatever the identifier (none when it cannot be made).
WebsiteDataStorePtr _lumora_dataStoreForProfileWithIdentifier(const std::string& identifier, bool createIfNecessary,
                                                              bool cacheNewDataStoreInMemory);
// Forgets the profile's store and removes its data.
void lumora_removeDataStoreForProfileWithIdentifier(const std::string& identifier, std::function<void(std::optional<outside::Error>)> completionHandler);
// The stores of the requested profiles that exist: the default store first when asked for.
void lumora_fetchExistingDataStoresForProfilesWithIdentifiers(const std::vector<std::string>& identifiers,
                                                              std::function<void(std::vector<WebsiteDataStorePtr>)> completionHandler);
// The remembered profile stores, then the default store.
std::vector<WebsiteDataStorePtr> lumora_allPersistentDataStores();
// One store per session while it is in use; an empty identifier, or one that cannot name a
// folder, gets a non-persistent store that is not remembered.
WebsiteDataStorePtr lumora_dataStoreForAutomationSessionWithIdentifier(const std::string& identifier);

// The web view the profile's downloads run in: one per profile, on the profile's store, with a
// zero frame, kept for the life of the process. None for an identifier that names no store.
outside::webengine::WebViewPtr lumora_webViewForDownloadsForProfileWithIdentifier(const std::string& identifier);

std::string lumora_profileIdentifier(const outside::webengine::WebsiteDataStore& store);
void lumora_getCookiesOfTypes(outside::webengine::WebsiteDataStore& store, std::uint64_t types,
                              std::function<void(std::vector<outside::webengine::HTTPCookie>)> completionHandler);
void lumora_setCookies(outside::webengine::WebsiteDataStore& store, std::vector<outside::webengine::HTTPCookie> cookies,
                       std::function<void()> completionHandler);
// The store's local storage as data (JSON: {origin: {key: value}}), empty when it could not be
// read; main queue.
void lumora_getLocalStorageData(outside::webengine::WebsiteDataStore& store, std::function<void(outside::Data)> completionHandler);
// Restores local storage read that way. The handler is called exactly once, on the main
// queue: true when the store restored it, false when it failed (logged), the data is not
// local storage data, or `timeout` passed first; a late answer then does nothing.
void lumora_setLocalStorageData(outside::webengine::WebsiteDataStore& store, const outside::Data& data,
                                std::chrono::nanoseconds timeout, std::function<void(bool)> completionHandler);
