// The browser's launch agent, as far as the sync side needs it: it listens on
// "com.zantic.LumoraLaunchAgent", keeps the push topics each local client registered (also
// across its own restarts), holds the device's push connection to the record server for the
// topics some client enabled, and hands each push to the clients that enabled its topic through
// `KRTCorvaneProtocol` on their named service (which starts a client that is not running). A
// client's local change (`syncOtherClientsWithPushTopic:`) reaches the other clients that
// enabled the topic as a local notification, never the sender.
//
// Callers: every same-user process may connect. Registrations and local changes count only from
// a program whose manifest holds `KRTLaunchAgentClientEntitlement` naming a valid service name;
// that name is who the caller is. Other callers' such calls are logged and dropped.
// `showCreditCardSettings` is taken from any caller and only logged: opening the card settings
// is the browser's.
//
// The browser's side of the account: when a client registers, the agent tells it
// (`userAccountDidChange:`) how the account signed in with the account service changed since it
// last told that client: added (none before, or another account), deleted (none now), modified
// (the same account with other details). What it last told each client is kept as digests
// only, never the account's names.
//
// A push is a hint (topic and subscription, no record data): a forged one costs a client one
// fetch. Topics must be container topics ("com.zantic.nimbra-container.<id>").
//
// Made and used on the main queue; connections deliver their calls there.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/Result.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Interface.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Nimbra/Client/LumoraPushConnection.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

class LumoraLaunchAgent : public outside::ipc::ListenerDelegate,
                          public LumoraPushConnectionDelegate,
                          public std::enable_shared_from_this<LumoraLaunchAgent> {
public:
    using PushConnectionMaker = std::function<std::shared_ptr<LumoraPushConnection>(std::vector<std::shared_ptr<QSContainer>>)>;
    // A service the agent hosts beside the sync side on its named service: its methods join
    // the agent's interface and are served from the same connections (on the main queue).
    struct HostedService {
        std::shared_ptr<const outside::ipc::Interface> interface;
        std::function<void(outside::ipc::MethodTable&)> addMethods;
    };
    struct Environment {
        // The device's way to the record server; without one the agent holds no push
        // connection (registrations are still kept) and serves only its hosted services.
        std::shared_ptr<outside::nimbra::NimbraTransport> transport;
        // Where the registrations are kept.
        std::shared_ptr<outside::Defaults> defaults;
        // Makes the push connection for the containers of the enabled topics; a
        // `NimbraPushConnection` when not given.
        PushConnectionMaker makePushConnection;
        // The account service's store; none: clients are told nothing of the account.
        std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accountStore;
    };
    // The secure item holding the agent's device token for the record server.
    static constexpr const char* kDeviceTokenService = "com.zantic.LumoraLaunchAgent.NimbraDeviceToken";
    // At most this many topics per registration; a longer record is refused.
    static constexpr std::size_t kMaximumTopicsPerClient = 16;

    static std::shared_ptr<LumoraLaunchAgent> make(Environment environment);
    ~LumoraLaunchAgent() override;

    // Hosts a service beside the sync side; before startListening.
    void host(HostedService service) { hostedServices_.push_back(std::move(service)); }
    // Starts listening on the agent's named service.
    outside::Status startListening();

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;

    // The client a connection's program is: the service its manifest names, or nothing.
    static std::optional<std::string> clientServiceName(const outside::ipc::Connection& connection);
    static bool isContainerTopic(const std::string& topic);

    // The calls, once their caller is known (main queue).
    void registerClient(const std::string& service, const outside::Value::Dictionary& info);
    void syncOtherClients(const std::string& sender, const std::string& topic);
    void didReceivePush(const std::string& topic, const outside::Value::Dictionary& payload);
    // The push connection's reports: a message is a push; the agent needs no public token.
    void connectionDidReceivePublicToken(LumoraPushConnection&, const outside::Data&) override {}
    void connectionDidReceiveIncomingMessage(LumoraPushConnection&, const LumoraPushMessage& message) override {
        didReceivePush(message.topic, message.userInfo);
    }

    // The topics the push connection delivers now, sorted.
    std::vector<std::string> enabledTopics() const;
    // The registered clients, sorted.
    std::vector<std::string> clients() const;

    // Reads the device token from the secure item store, or keeps a new one there. A device
    // token is one line of at most kMaximumDeviceTokenBytes.
    static constexpr std::size_t kMaximumDeviceTokenBytes = 4096;
    static outside::Result<std::string> loadDeviceToken();
    static outside::Status storeDeviceToken(const std::string& token);

private:
    explicit LumoraLaunchAgent(Environment environment) : environment_(std::move(environment)) {}
    struct Registration {
        bool enabled = false;
        std::vector<std::string> topics;
    };
    void loadRegistrations();
    void saveRegistrations() const;
    void updatePushConnection();
    std::shared_ptr<const outside::ipc::Interface> exportedInterface();
    void send(const std::string& service, const char* selector, outside::Value::Array arguments);
    void tellClientOfAccountChangeIfNeeded(const std::string& service);

    Environment environment_;
    outside::ipc::Listener::Ptr listener_;
    std::shared_ptr<const outside::ipc::Interface> exportedInterface_;
    std::vector<HostedService> hostedServices_;
    std::map<std::string, Registration> registrations_;
    std::map<std::string, std::shared_ptr<QSContainer>> containers_;  // by topic
    std::shared_ptr<LumoraPushConnection> pushConnection_;
    std::set<std::string> pushConnectionTopics_;  // the containers it was made for
    std::vector<std::string> enabledTopics_;
    std::map<std::string, outside::ipc::Connection::Ptr> clientConnections_;  // by service
};
