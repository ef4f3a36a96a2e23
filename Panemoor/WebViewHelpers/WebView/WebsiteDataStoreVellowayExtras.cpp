#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/WebEngine/LocalStorage.h"
#include "Panemoor/WebViewHelpers/WebView/KRTCookieTransferController.h"

using namespace outside;
using namespace outside::webengine;

namespace {

std::map<std::string, WebsiteDataStorePtr>& dataStoresByProfileIdentifier() {
    static auto* table = new std::map<std::string, WebsiteDataStorePtr>();
    return *table;
}

std::map<std::string, std::weak_ptr<WebsiteDataStore>>& dataStoresByAutomationSessionIdentifier() {
    static auto* table = new std::map<std::string, std::weak_ptr<WebsiteDataStore>>();
    return *table;
}

std::optional<UUID> profileUUID(const std::string& identifier) { return UUID::fromString(identifier); }

constexpr const char* kStagedCookiesFolderName = "StagedCookies";

}  // namespace

std::optional<std::filesystem::path> lumora_stagedCookiesDirectoryForWebApp(const std::string& bundleIdentifier) {
    auto library = lumora_webAppContainerLibraryDirectory(bundleIdentifier);
    if (!library) return std::nullopt;
    return *library / "Settings" / kStagedCookiesFolderName;
}

std::optional<KRTWebAppWebsiteDataStoreConfiguration> lumora_webAppWebsiteDataStoreConfigurationWithBundleIdentifier(
    const std::string& bundleIdentifier) {
    auto library = lumora_webAppContainerLibraryDirectory(bundleIdentifier);
    if (!library) return std::nullopt;
    return KRTWebAppWebsiteDataStoreConfiguration{*library / "Pageloom" / "WebsiteData"};
}

namespace {

// The store of the web app this process runs as (`identifier` is its bundle's); made once, also
// when two threads ask for it first at the same time.
WebsiteDataStorePtr webAppStore(const std::string& identifier) {
    static std::mutex mutex;
    static WebsiteDataStorePtr store;
    std::lock_guard lock(mutex);
    if (store) return store;
    auto configuration = lumora_webAppWebsiteDataStoreConfigurationWithBundleIdentifier(identifier);
    if (!configuration) return nullptr;
    store = WebsiteDataStore::persistentDataStore(configuration->websiteDataDirectory);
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

WebsiteDataStorePtr lumora_defaultDataStore() {
    // A web app keeps to its own store: when that cannot be made there is no store, never the
    // browser's. The bundle is read once, so a bundle that changes meanwhile cannot mix the two.
    if (auto identifier = lumora_templateApplicationBundleIdentifier()) return webAppStore(*identifier);
    return WebsiteDataStore::defaultDataStore();
}

WebsiteDataStorePtr lumora_nonPersistentDataStore() { return WebsiteDataStore::nonPersistentDataStore(); }

WebsiteDataStorePtr _lumora_dataStoreForProfileWithIdentifier(const std::string& identifier, bool createIfNecessary, bool cacheNewDataStoreInMemory) {
    if (auto webApp = lumora_templateApplicationBundleIdentifier()) return webAppStore(*webApp);
    if (identifier == KRTDefaultProfileIdentifier) return lumora_defaultDataStore();
    auto& table = dataStoresByProfileIdentifier();
    if (auto it = table.find(identifier); it != table.end()) return it->second;
    if (!createIfNecessary) return nullptr;
    // The identifier names a folder: only a UUID may.
    auto uuid = profileUUID(identifier);
    if (!uuid) return nullptr;
    auto store = WebsiteDataStore::dataStoreForIdentifier(*uuid);
    if (cacheNewDataStoreInMemory) table[identifier] = store;
    return store;
}

WebsiteDataStorePtr lumora_dataStoreForProfileWithIdentifier(const std::string& identifier) {
    return _lumora_dataStoreForProfileWithIdentifier(identifier, true, true);
}

WebsiteDataStorePtr lumora_dataStoreWithoutCachingForProfileWithIdentifier(const std::string& identifier) {
    return _lumora_dataStoreForProfileWithIdentifier(identifier, true, false);
}

WebsiteDataStorePtr lumora_dataStoreForProfileWithIdentifierIfExists(const std::string& identifier) {
    return _lumora_dataStoreForProfileWithIdentifier(identifier, false, false);
}

void lumora_removeDataStoreForProfileWithIdentifier(const std::string& identifier, std::function<void(std::optional<Error>)> completionHandler) {
    dataStoresByProfileIdentifier().erase(identifier);
    auto uuid = profileUUID(identifier);
    if (!uuid) return completionHandler(Error::withDescription("com.zantic.Panemoor.WebsiteDataStore", 1, "Not a profile's data store identifier"));
    WebsiteDataStore::removeDataStoreForIdentifier(*uuid, [completionHandler](Status removed) {
        completionHandler(removed ? std::nullopt : std::optional<Error>(removed.error()));
    });
}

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

std::vector<WebsiteDataStorePtr> lumora_allPersistentDataStores() {
    std::vector<WebsiteDataStorePtr> stores;
    for (const auto& [identifier, store] : dataStoresByProfileIdentifier()) appendIfMade(stores, store);
    appendIfMade(stores, lumora_defaultDataStore());
    return stores;
}

WebsiteDataStorePtr lumora_dataStoreForAutomationSessionWithIdentifier(const std::string& identifier) {
    // The identifier comes from an automation client and names a folder: nothing that could
    // leave the automation folder.
    bool plain = !identifier.empty() && identifier.size() <= 128 &&
                 identifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.") == std::string::npos &&
                 identifier.find_first_not_of('.') != std::string::npos;
    if (!plain) return lumora_nonPersistentDataStore();
    auto& table = dataStoresByAutomationSessionIdentifier();
    if (auto existing = table[identifier].lock()) return existing;
    const char* tmp = std::getenv("TMPDIR");
    auto store = WebsiteDataStore::persistentDataStore(std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "LumoraAutomation" / identifier);
    table[identifier] = store;
    return store;
}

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

std::string lumora_profileIdentifier(const WebsiteDataStore& store) {
    return store.identifier() ? store.identifier()->uuidString() : std::string(KRTDefaultProfileIdentifier);
}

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

void lumora_getLocalStorageData(WebsiteDataStore& store, std::function<void(outside::Data)> completionHandler) {
    outside::webengine::fetchLocalStorage(store, [completionHandler](Result<outside::webengine::LocalStorageContents> contents) {
        if (!contents) return completionHandler({});
        auto json = outside::json::encode(outside::webengine::localStorageValue(*contents));
        completionHandler(json ? outside::Data(json->begin(), json->end()) : outside::Data());
    });
}

void lumora_setLocalStorageData(WebsiteDataStore& store, const outside::Data& data, std::chrono::nanoseconds timeout,
                                std::function<void(bool)> completionHandler) {
    static const outside::log::Handle stateRestorationLog("com.zantic.Panemoor", "StateRestoration");
    // Whichever comes first, the store's answer or the time-out, answers; the other does nothing.
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, completionHandler](bool restored) {
        if (std::exchange(*answered, true)) return;
        completionHandler(restored);
    };
    auto decoded = outside::json::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    auto contents = decoded ? outside::webengine::localStorageContentsFromValue(*decoded) : std::nullopt;
    if (!contents) {
        stateRestorationLog.error("Failed to restore local storage data: {}", {outside::log::Pub(std::string("the data is not local storage data"))});
        return outside::dispatch::Queue::main()->async([answer] { answer(false); });
    }
    outside::webengine::restoreLocalStorage(store, std::move(*contents), [answer](Status restored) {
        if (!restored) stateRestorationLog.error("Failed to restore local storage data: {}", {outside::log::Pub(restored.error().domain + " " + std::to_string(restored.error().code))});
        answer(restored.ok());
    });
    outside::dispatch::Queue::main()->after(timeout, [answer] { answer(false); });
}

void lumora_setCookies(WebsiteDataStore& store, std::vector<HTTPCookie> cookies, std::function<void()> completionHandler) {
    auto remaining = std::make_shared<std::size_t>(cookies.size());
    if (cookies.empty()) return completionHandler();
    for (auto& cookie : cookies)
        store.httpCookieStore().setCookie(std::move(cookie), [remaining, completionHandler](Status) {
            if (--*remaining == 0) completionHandler();
        });
}
