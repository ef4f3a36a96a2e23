// The sync service process: `CorvaneService`, its one object, reads where its record server is and the
// record server account its device token is for ($XDG_CONFIG_HOME/lumora/SyncService.json:
// {"server": "http://127.0.0.1:<port>", "account": "<name>"}), takes the device token from the
// secure item store, syncs the account signed in with the account service (its primary vendor
// account; nothing syncs while nobody is signed in), builds the settings
// side of the controller on the settings container and the bookmark engine on the bookmarks
// container and the profile's bookmark database, carries on the registration of its database
// subscriptions (bookmarks, cloud tabs private and shared, settings; retried until they are in
// place) that an earlier run left, tells the browser's launch agent which push topics it wants
// (the agent holds the device's push connection and hands each push, a hint that leads to a
// change fetch, to the service), listens for the browser's and the agent's connections, says
// so, runs the upgrade steps (which register the subscriptions after an upgrade, as an account
// change does), and then registers its push topics. The engines sync for the account when the
// browser's launch agent tells the service of it (an added, deleted or modified account).
//
// Made and used on the main queue.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncCoordinator.h"
#include "LumoraBookmarksSync/Service/LumoraSyncControllerConnections.h"
#include "LumoraBookmarksSync/SyncController/SkyledgerSubscriptionRegistration.h"
#include "Outside/Base/Result.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/QSDeviceCircle.h"

// Posted system-wide once per process, when the service takes connections.
inline constexpr const char* KRTLumoraBookmarksSyncAgentDidFinishLaunchingNotificationName =
    "com.zantic.LumoraBookmarksSyncAgent.DidFinishLaunching";

// The service's controller: a sync controller that tells the browser's launch agent which push
// topics it wants delivered (the agent holds the device's push connection), once when it is
// made, after every account change and once every database subscription is registered.
class Corvane final : public LumoraSyncController {
public:
    // The controller of `configuration`: made, then `finishSetUp` (may be null: the program's
    // own engines, its listener and launch steps; its error ends the making), then its push
    // topics registered. An error when the configuration lacks a part the controller needs.
    static outside::Result<std::shared_ptr<Corvane>> make(LumoraSyncController::Configuration configuration,
                                                          const std::function<outside::Status(Corvane&)>& finishSetUp = nullptr);

    void updatePushTopicSubscriptions() override;

    // The push topics the service registers with the launch agent: the cloud tabs container's
    // and the settings container's, in that order (the registration adds the bookmarks
    // container's, whose engines the service runs too).
    std::vector<std::string> _pushTopics() const;
    // The registration record for the launch agent: the topics enabled while sync is enabled,
    // else ignored (never an empty record).
    static outside::Value::Dictionary pushTopicRegistration(bool syncEnabled, const std::vector<std::string>& topics);

private:
    explicit Corvane(LumoraSyncController::Configuration configuration);
};

class CorvaneService {
public:
    struct Configuration {
        std::string serverURL;
        // The record server account the device token was made for.
        std::string accountName;
        // The running browser version and system version, for the upgrade steps.
        std::string browserVersion = "0.0.0";
        std::string systemVersion = "0.0.0";
    };

    // The secure item holding this device's token for the record server.
    static constexpr const char* kDeviceTokenService = "com.zantic.LumoraBookmarksSyncAgent.NimbraDeviceToken";
    static std::filesystem::path configurationPath();
    static outside::Result<Configuration> loadConfiguration();
    // A device token is one line of at most this many bytes.
    static constexpr std::size_t kMaximumDeviceTokenBytes = 4096;
    // Keeps the token in the secure item store, replacing an earlier one.
    static outside::Status storeDeviceToken(const std::string& token);
    // The token stored by storeDeviceToken; an error when there is none.
    static outside::Result<std::string> loadDeviceToken();

    // Starts the identity helper that tells the confined service who its callers are, then
    // confines the process to what the service needs: the browser's data folder (per-site
    // settings, the secure item store, background activities), the defaults, the record
    // server's asset cache, the service sockets and the temporary folder. The launch agent is
    // started first when it does not run (a program started from inside would share the
    // sandbox). Must run while the process has one thread, before start().
    static outside::Status confineProcess();
    static std::string sandboxProfileText();

    static outside::Result<std::unique_ptr<CorvaneService>> start(const Configuration& configuration);
    ~CorvaneService();

    const std::shared_ptr<LumoraSyncController>& controller() const { return controller_; }

    // The leading dotted number of the running kernel's release ("6.1.0" of "6.1.0-18-amd64").
    static std::string runningSystemVersion();
    // This device as the record server's device circle keeps it: the kernel's name, release and
    // build, the system and browser versions of the configuration.
    static QSDeviceDescription runningDeviceDescription(const Configuration& configuration);

    // The browser settings that sync.
    static const std::vector<std::string>& syncedSettingKeys();

private:
    CorvaneService() = default;

    std::shared_ptr<LumoraSyncController> controller_;
    outside::ipc::Listener::Ptr listener_;
    // The bookmark engine and its database lock.
    std::shared_ptr<CloudBookmarkDatabaseLockArbiter> bookmarkDatabaseArbiter_;
    std::shared_ptr<CloudBookmarkSyncCoordinator> bookmarkSyncCoordinator_;
};
