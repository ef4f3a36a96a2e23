#include "LumoraBookmarksSync/Service/Corvane.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseAccessProvider.h"
#include "LumoraBookmarksSync/Support/AccountHasher.h"
#include "LumoraBookmarksSync/Support/PrimaryZanticAccountStore.h"
#include "LumoraBookmarksSync/VimbleExtensions/CloudVimbleExtensionSyncCoordinator.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/RunningVersions.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "LumoraBookmarksSync/CloudSettings/CloudSettingsSyncEngineAccessProvider.h"
#include "Outside/Velloway/SyncSupport/KRTFeedbackKeys.h"
#include "Outside/IPC/ActivityScheduler.h"
#include "Outside/IPC/PeerIdentityHelper.h"
#include "Outside/IPC/Sandbox.h"
#include "Outside/IPC/ServiceLauncher.h"
#include "Outside/IPC/ServiceRegistry.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Log/Log.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraLaunchAgentProtocol.h"

using outside::Error;
using outside::log::Pub;

namespace {

const outside::log::Handle& corvaneLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "CloudBookmarks");
    return handle;
}

Error configurationError(const std::string& text) { return Error::withDescription("com.zantic.Lumora.CloudBookmarks", 1, text); }

outside::Result<std::shared_ptr<outside::vaultring::Vaultring>> openVaultring() {
    return outside::vaultring::Vaultring::open({outside::vaultring::Vaultring::defaultDirectory(), true});
}

}  // namespace

outside::Result<std::shared_ptr<Corvane>> Corvane::make(LumoraSyncController::Configuration configuration,
                                                        const std::function<outside::Status(Corvane&)>& finishSetUp) {
    auto controller = std::shared_ptr<Corvane>(new Corvane(std::move(configuration)));
    if (!finishMaking(controller)) return configurationError("The sync controller could not be made");
    if (finishSetUp) {
        if (auto done = finishSetUp(*controller); !done) return done.error();
    }
    controller->updatePushTopicSubscriptions();
    return controller;
}

Corvane::Corvane(LumoraSyncController::Configuration configuration) : LumoraSyncController(std::move(configuration), "Corvane") {}

void Corvane::updatePushTopicSubscriptions() {
    const bool enabled = isSyncEnabled();
    corvaneLog().info("Updating push topic subscriptions with sync enabled = {}", {Pub(enabled ? 1 : 0)});
    auto topics = _pushTopics();
    // This service also runs the bookmark engine, whose zone is in the bookmarks container: other
    // devices' changes there come by its topic, so it is registered with the two. Kept as a
    // mended fault: without it those changes reached a running service only at its next start.
    if (const auto& bookmarks = bookmarksContainer()) topics.push_back(bookmarks->pushTopic());
    if (auto proxy = launchAgentProxy()) {
        proxy.call(KRTLumoraLaunchAgentProtocol::registerSyncServiceWithInfo, {outside::Value(pushTopicRegistration(enabled, topics))});
    }
}

std::vector<std::string> Corvane::_pushTopics() const {
    return {std::string(KRTNimbraContainerPushTopicPrefix) + KRTCloudTabMorwenContainerIdentifier,
            std::string(KRTNimbraContainerPushTopicPrefix) + KRTCloudSettingContainerIdentifier};
}

outside::Value::Dictionary Corvane::pushTopicRegistration(bool syncEnabled, const std::vector<std::string>& topics) {
    outside::Value::Array list;
    for (const auto& topic : topics) list.emplace_back(topic);
    return {{syncEnabled ? KRTLaunchAgentEnabledTopicsKey : KRTLaunchAgentIgnoredTopicsKey, outside::Value(std::move(list))}};
}

std::string CorvaneService::runningSystemVersion() {
    utsname name{};
    if (::uname(&name) != 0) return "0.0.0";
    std::string release(name.release);
    const auto end = release.find_first_not_of("0123456789.");
    release = release.substr(0, end);
    while (!release.empty() && release.back() == '.') release.pop_back();
    return release.empty() ? "0.0.0" : release;
}

QSDeviceDescription CorvaneService::runningDeviceDescription(const Configuration& configuration) {
    QSDeviceDescription device;
    utsname name{};
    if (::uname(&name) == 0) {
        device.osName = name.sysname;
        device.osVersion = name.release;
        device.osBuild = std::string(name.version).substr(0, 256);
    }
    device.osVersionNumber = configuration.systemVersion;
    device.softwareBundleID = "com.zantic.Lumora";
    device.softwareVersion = configuration.browserVersion;
    return device;
}

const std::vector<std::string>& CorvaneService::syncedSettingKeys() {
    static const std::vector<std::string> keys{"HomePage", "NewWindowBehavior", "NewTabBehavior", "ShowFavoritesBar", "ShowStatusBar"};
    return keys;
}

std::filesystem::path CorvaneService::configurationPath() { return outside::xdg::configHome() / "lumora" / "SyncService.json"; }

outside::Result<CorvaneService::Configuration> CorvaneService::loadConfiguration() {
    std::ifstream in(configurationPath());
    if (!in) return configurationError("No sync service configuration at " + configurationPath().string());
    std::stringstream text;
    text << in.rdbuf();
    auto value = outside::json::decode(text.str(), {.maxDepth = 4, .maxInputBytes = 64 * 1024, .maxElements = 64});
    if (!value.ok()) return value.error();
    const auto* dict = value->asDictionary();
    auto field = [&](const char* key) -> const std::string* {
        if (!dict) return nullptr;
        auto it = dict->find(key);
        return it == dict->end() ? nullptr : it->second.asString();
    };
    const auto* server = field("server");
    const auto* account = field("account");
    if (!server || !account || account->empty()) return configurationError("The sync service configuration needs \"server\" and \"account\"");
    return Configuration{*server, *account};
}

outside::Status CorvaneService::storeDeviceToken(const std::string& token) {
    return outside::vaultring::storeProgramSecret(kDeviceTokenService, "Sync service record server token", token);
}

outside::Result<std::string> CorvaneService::loadDeviceToken() {
    auto token = outside::vaultring::loadProgramSecret(kDeviceTokenService);
    if (!token.ok()) return token.error();
    if (!*token) return configurationError("No record server token; store one with `Corvane set-device-token`");
    return **token;
}

std::string CorvaneService::sandboxProfileText() {
    return "# Corvane keeps the browser's synced settings, per-site settings and its own state,\n"
           "# talks to the record server over the network and to the browser over sockets.\n"
           "write ${BROWSER_DATA_DIR}\n"
           "write ${DEFAULTS_DIR}\n"
           "write ${ASSET_CACHE_DIR}\n"
           "write ${SOCKET_DIR}\n"
           "write ${TEMP_DIR}\n"
           "# The generated extensions and their folders, synced with the other devices.\n"
           "write ${VIMBLE_EXTENSIONS_DIR}\n";
}

outside::Status CorvaneService::confineProcess() {
    auto socketDirectory = outside::ipc::ServiceRegistry::socketDirectory();
    if (!socketDirectory) return socketDirectory.error();
    // A rule only covers what exists when the sandbox is made, so every folder is made first.
    const std::map<std::string, std::filesystem::path> writable{
        {"BROWSER_DATA_DIR", outside::xdg::dataHome() / "lumora"},
        {"DEFAULTS_DIR", outside::Defaults::defaultsDirectory()},
        {"ASSET_CACHE_DIR", outside::xdg::cacheHome() / "nimbra"},
        {"SOCKET_DIR", *socketDirectory},
        {"TEMP_DIR", outside::xdg::tempDir()},
        {"VIMBLE_EXTENSIONS_DIR", KRTVimbleExtensionsDatabaseController::defaultDirectory()},
    };
    std::map<std::string, std::string> parameters;
    for (const auto& [name, path] : writable) {
        if (auto made = outside::createDirectories(path); !made) return made.error();
        parameters[name] = path.string();
    }
    // The launch agent, which hands this service its pushes, is started (when it does not run
    // yet) before the sandbox: started from inside, it would share it, and a confined process
    // starts no services at all.
    if (auto agent = outside::ipc::ServiceLauncher::connect(KRTLumoraLaunchAgentProtocol::serviceName); !agent) {
        corvaneLog().error("The launch agent could not be reached: {}", {Pub(agent.error().localizedDescription())});
    }
    // The sandbox hides other processes' programs, so callers are identified by a helper
    // forked before it.
    if (auto helper = outside::ipc::PeerIdentityHelper::startForThisProcess(); !helper) return helper.error();
    return outside::ipc::Sandbox::initialize(sandboxProfileText(), parameters);
}

outside::Result<std::unique_ptr<CorvaneService>> CorvaneService::start(const Configuration& configuration) {
    auto token = loadDeviceToken();
    if (!token.ok()) return token.error();
    auto vault = openVaultring();
    if (!vault.ok()) return vault.error();
    const auto caller = outside::vaultring::CallerIdentity::currentProcess();
    auto hasher = AccountHasher::open(**vault, caller);
    if (!hasher.ok()) return hasher.error();

    auto transport = outside::nimbra::makeHTTPTransport({configuration.serverURL, *token});
    if (!transport.ok()) return transport.error();
    QSContainerOptions options;
    options.assetCacheDirectory = outside::xdg::cacheHome() / "nimbra" / KRTCloudSettingContainerIdentifier;
    auto container = QSContainer::make(KRTCloudSettingContainerIdentifier, *transport, options);

    auto browserDefaults = outside::Defaults::forDomain("com.zantic.Lumora");
    if (!browserDefaults.ok()) return browserDefaults.error();
    auto perSite = KRTPerSitePreferencesSQLiteStore::open(KRTPerSitePreferencesSQLiteStore::defaultDatabaseURL());
    if (!perSite.ok()) return perSite.error();

    auto store = CloudSettingStore::make(container);
    // Every engine asks the account service for the user's primary account.
    auto accountStore = std::make_shared<PrimaryZanticAccountStore>(outside::vendoraccounts::VendorAccountStore::defaultStore(), std::move(*hasher));
    LumoraSyncController::Configuration controllerConfiguration;
    controllerConfiguration.settingsStore = store;
    controllerConfiguration.accountStore = accountStore;
    controllerConfiguration.settingsSyncCoordinator = CloudSettingSyncCoordinator::initWithSettingStore(store, accountStore);
    // The browser's settings engine on this platform is the defaults-backed one, which this
    // program carries itself; it is found the way a loaded engine would be.
    CloudSettingsSyncEngineAccessProvider::registerClass(CloudSettingsSyncEngineAccessProvider::kEngineClassName,
                                                         [defaults = *browserDefaults, perSite = *perSite] {
                                                             return std::make_shared<KRTBrowserDefaultsSettingsSyncEngine>(defaults, syncedSettingKeys(), perSite);
                                                         });
    controllerConfiguration.settingsSyncEngine = CloudSettingsSyncEngineAccessProvider::cloudSettingsSyncEngineAccessor();
    controllerConfiguration.perSitePreferencesStore = *perSite;
    // This service keeps its device's identities current itself (at start, below, and when a
    // sync finds the account moved to new ones), in every container it holds; the one notice
    // for the account ends the controller's wait once all have them, and the engines sync again.
    auto identityContainers = std::make_shared<std::vector<std::weak_ptr<QSContainer>>>();
    controllerConfiguration.takeOnNewIdentities = [identityContainers] {
        QSContainer::updateIdentitiesOfContainers(*identityContainers, [](std::optional<Error> error) {
            if (error) corvaneLog().error("Failed to take on the account's new identities: {}", {Pub(lumora_errors::privacyPreservingDescription(*error))});
        });
    };

    // The bookmark engine: the profile's bookmark database and the bookmarks container.
    QSContainerOptions bookmarkOptions;
    bookmarkOptions.assetCacheDirectory = outside::xdg::cacheHome() / "nimbra" / KRTCloudBookmarkContainerIdentifier;
    // This device in the account's device circle, whose oldest versions the tab group engine
    // reads (there are no others this program's versions could be told for).
    bookmarkOptions.device = runningDeviceDescription(configuration);
    lumora_setRunningVersions({configuration.browserVersion, configuration.systemVersion});
    auto bookmarkContainer = QSContainer::make(KRTCloudBookmarkContainerIdentifier, *transport, bookmarkOptions);
    auto bookmarkStore = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, bookmarkContainer);
    auto arbiter = std::make_shared<CloudBookmarkDatabaseLockArbiter>(CloudBookmarkDatabaseAccessProvider::bookmarkDatabaseAccessor());
    auto coordinator = CloudBookmarkSyncCoordinator::make(bookmarkStore, arbiter, accountStore);
    controllerConfiguration.bookmarksContainer = bookmarkContainer;
    // The end-to-end cloud tabs container, used while the account's security level allows it.
    QSContainerOptions cloudTabsOptions;
    cloudTabsOptions.assetCacheDirectory = outside::xdg::cacheHome() / "nimbra" / KRTCloudTabMorwenContainerIdentifier;
    // It holds the tab groups too, whose engine reads the device circle.
    cloudTabsOptions.device = bookmarkOptions.device;
    auto cloudTabsContainer = QSContainer::make(KRTCloudTabMorwenContainerIdentifier, *transport, cloudTabsOptions);
    controllerConfiguration.cloudTabsMorwenContainer = cloudTabsContainer;
    controllerConfiguration.bookmarksRecordZoneID = bookmarkStore->bookmarksRecordZoneID();
    controllerConfiguration.bookmarkStore = bookmarkStore;
    controllerConfiguration.scheduler = &outside::ipc::ActivityScheduler::shared();
    // The cloud bookmarks defaults hold the bookmark debug switches and the versions the upgrade
    // steps remember; the hierarchy checks read the profile's bookmark database.
    auto cloudBookmarksDefaults = outside::Defaults::forDomain("com.zantic.Lumora.CloudBookmarks");
    if (!cloudBookmarksDefaults.ok()) return cloudBookmarksDefaults.error();
    controllerConfiguration.cloudBookmarksDefaults = *cloudBookmarksDefaults;
    controllerConfiguration.bookmarkDatabaseAccessor = arbiter->databaseAccessor();
    controllerConfiguration.bookmarkSyncCoordinator = coordinator;
    controllerConfiguration.browserDefaults = *browserDefaults;
    controllerConfiguration.bookmarksMigrationCoordinator = coordinator->migrationCoordinator();

    // The browser's launch agent holds this device's push connection.
    controllerConfiguration.launchAgentServiceName = KRTLumoraLaunchAgentProtocol::serviceName;

    std::unique_ptr<CorvaneService> corvane(new CorvaneService());
    corvane->bookmarkDatabaseArbiter_ = arbiter;
    corvane->bookmarkSyncCoordinator_ = coordinator;
    // The rest of the controller's making, which ends with its listener taking connections, the
    // launch notice and the upgrade steps; the push topics are registered after it, so the
    // launch agent can reach the service as soon as it hears of it.
    auto finishSetUp = [&](Corvane& made) -> outside::Status {
        corvane->controller_ = made.shared_from_this();

        // Activities an earlier run registered carry on: a secondary device waiting for another
        // device's migration, and the retry of the first end-to-end cloud tab fetch.
        corvane->controller_->registerPeriodicRemoteMigrationStateObserver(false);
        corvane->controller_->scheduleInitialMorwenCloudTabFetchRetry(false);

        // The controller runs its upgrade steps of the bookmark database at the database's first lock.
        arbiter->setDelegate(corvane->controller_);
        // Tab groups: the browser's tab collection in the cloud tabs container, synced on the
        // browser's requests, on the container's pushes and after account changes. A collection
        // synced while tab groups were kept in the bookmarks container is uploaded to this one.
        {
            CloudTabGroupSyncManager::Options tabGroupOptions;
            tabGroupOptions.cloudBookmarksDefaults = *cloudBookmarksDefaults;
            tabGroupOptions.scheduler = &outside::ipc::ActivityScheduler::shared();
            TabGroupSyncRuns::Environment tabGroupRuns;
            tabGroupRuns.scheduler = &outside::ipc::ActivityScheduler::shared();
            // The controller answers whether sync is enabled.
            tabGroupRuns.accountHash = [accountStore]() -> std::optional<outside::Data> {
                auto account = accountStore->lumora_primaryZanticAccount();
                return account ? account->accountHash : std::nullopt;
            };
            corvane->controller_->makeTabGroupSyncManager(QNCollectionConfiguration::lumoraTabCollectionConfiguration(), cloudTabsContainer,
                                                          std::move(tabGroupOptions), std::move(tabGroupRuns));
        }
        // Reports go to the public databases of their own containers (no assets, so no cache).
        auto webCompatibilityContainer = QSContainer::make(KRTWebCompatibilityFeedbackContainerIdentifier, *transport);
        auto erasquillContainer = QSContainer::make(KRTErasquillFeedbackContainerIdentifier, *transport);
        corvane->controller_->setFeedbackSyncCoordinators(std::make_shared<CloudWebCompatibilityFeedbackSyncCoordinator>(webCompatibilityContainer),
                                                          std::make_shared<CloudErasquillFeedbackSyncCoordinator>(erasquillContainer));
        *identityContainers = {bookmarkContainer, cloudTabsContainer, webCompatibilityContainer, erasquillContainer, container};
        // The device takes on the account's current identities first (the platform's account
        // service does this for a signed-in device); a later change of them stops syncs with 111
        // until they are taken on again. At launch the registration only checks in an activity an
        // earlier run registered: the upgrade steps, an account change or a request registers anew.
        std::weak_ptr<LumoraSyncController> weakSubscriptions = corvane->controller_;
        QSContainer::updateIdentitiesOfContainers(*identityContainers, [weakSubscriptions](std::optional<Error> error) {
            if (error) corvaneLog().error("Failed to take on the account's identities: {}", {Pub(lumora_errors::privacyPreservingDescription(*error))});
            outside::dispatch::Queue::main()->async([weakSubscriptions] {
                if (auto registration = weakSubscriptions.lock()) {
                    registration->registerSubscriptions(false, false, registration->allSubscriptions(),
                                                        QSOperationConfiguration::QualityOfService::Background, 0);
                }
            });
        });

        auto listener = corvane->controller_->startListening();
        if (!listener.ok()) return listener.error();
        corvane->listener_ = *listener;
        // The browser may connect from now on.
        outside::ipc::SystemNotificationCenter::shared().post(KRTLumoraBookmarksSyncAgentDidFinishLaunchingNotificationName);
        // Then the upgrade steps; those of the bookmark database run at its first lock, taken here.
        // A connection's sync waits for the main queue, which this start holds until it returns, so
        // that lock still comes before any sync.
        corvane->controller_->performUpdatesAfterUpgradingToNewerLumoraVersionIfNeeded();
        corvane->controller_->performUpdatesAfterUpgradingToNewerOSVersionIfNeeded();
        if (arbiter->lockForClient("Upgrade steps")) arbiter->unlockForClient("Upgrade steps");
        return {};
    };
    auto made = Corvane::make(std::move(controllerConfiguration), finishSetUp);
    if (!made.ok()) {
        corvane->controller_.reset();
        return made.error();
    }
    return corvane;
}

CorvaneService::~CorvaneService() {
    if (listener_) listener_->invalidate();
}
