/*
 * Keeps a table of client registrations and routes pushes, local changes and account notices from
 * it. Accepted connections turn incoming calls into registerClient and syncOtherClients; a
 * registration is saved to defaults, then folded into the topics of one push connection, whose
 * messages come back through didReceivePush. Everything outgoing passes through send, which keeps
 * one connection per client service. The maps have no lock and rely on the main queue. Services
 * must be hosted before listening starts, because the combined interface is built once and kept.
 */
#include "Outside/LaunchAgent/LumoraLaunchAgent.h"

#include <algorithm>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/ServiceRegistry.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraBookmarksSyncAgentProtocol.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraLaunchAgentProtocol.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Vaultring/Vaultring.h"

using outside::Value;
using outside::log::Pub;
namespace agent = KRTLumoraLaunchAgentProtocol;

namespace {

const outside::log::Handle& agentLog() {
    static const outside::log::Handle handle("com.zantic.LumoraLaunchAgent", "Push");
    return handle;
}

// Keys of the stored registrations, shared by saveRegistrations and loadRegistrations; renaming
// one makes existing records unreadable to the loader.
constexpr const char* kRegistrationsKey = "RegisteredClients";
constexpr const char* kEnabledKey = "Enabled";
constexpr const char* kTopicsKey = "Topics";
// Per client: digests of the account it was last told of (its identifier, and its details).
constexpr const char* kToldAccountsKey = "ToldAccounts";
constexpr const char* kToldAccountKey = "Account";
constexpr const char* kToldDetailsKey = "Details";

// Hex SHA-256 of the text, so stored account values can be compared for equality without keeping
// the account's data.
std::string digest(const std::string& text) {
    const auto hashed = outside::crypto::Sha256::hash(outside::crypto::asBytes(text));
    return outside::hexEncode(hashed);
}

// The first argument as a string, or null when there are no arguments or it has another type. The
// pointer refers into the invocation and must not outlive it.
const std::string* stringArgument(const outside::ipc::Invocation& invocation) {
    return invocation.arguments.empty() ? nullptr : invocation.arguments[0].asString();
}

}  // namespace

// Returns null without defaults, since registrations could be neither read nor kept. Loading and
// connecting happen here rather than in the constructor because updatePushConnection hands out
// weak_from_this(), which is empty until a shared_ptr owns the agent. Registrations are loaded
// first so that the first push connection already covers their topics.
std::shared_ptr<LumoraLaunchAgent> LumoraLaunchAgent::make(Environment environment) {
    if (!environment.defaults) return nullptr;
    if (!environment.makePushConnection) {
        environment.makePushConnection = [](std::vector<std::shared_ptr<QSContainer>> containers) {
            return std::make_shared<NimbraPushConnection>(std::move(containers));
        };
    }
    auto made = std::shared_ptr<LumoraLaunchAgent>(new LumoraLaunchAgent(std::move(environment)));
    made->loadRegistrations();
    made->updatePushConnection();
    return made;
}

LumoraLaunchAgent::~LumoraLaunchAgent() {
    if (listener_) listener_->invalidate();
    for (auto& [service, connection] : clientConnections_) connection->invalidate();
}

outside::Status LumoraLaunchAgent::startListening() {
    auto listener = outside::ipc::Listener::startForService(agent::serviceName, weak_from_this());
    if (!listener.ok()) return listener.error();
    // Held as a member so the destructor can invalidate it.
    listener_ = *listener;
    return {};
}

bool LumoraLaunchAgent::isContainerTopic(const std::string& topic) {
    const std::string prefix = KRTNimbraContainerPushTopicPrefix;
    // The strict size comparison demands at least one character after the prefix, so the bare
    // prefix is refused. updatePushConnection relies on this when it cuts the container identifier
    // out of a topic.
    return topic.size() > prefix.size() && topic.size() <= 256 && topic.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::string> LumoraLaunchAgent::clientServiceName(const outside::ipc::Connection& connection) {
    const auto value = connection.valueForEntitlement(KRTLaunchAgentClientEntitlement);
    const auto* name = value.asString();
    // The agent's own name is refused as well: a client registered under it would make send()
    // connect the agent to itself.
    if (!name || !outside::ipc::ServiceRegistry::isValidName(*name) || *name == agent::serviceName) return std::nullopt;
    return *name;
}

// Accepts every connection; what a caller may do is decided per call. Queue, interface and method
// table are all set before resume(), so no call can arrive ahead of them.
bool LumoraLaunchAgent::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    connection->setQueue(outside::dispatch::Queue::main());
    connection->setExportedInterface(exportedInterface());
    auto table = std::make_shared<outside::ipc::MethodTable>();
    for (const auto& hosted : hostedServices_) {
        if (hosted.addMethods) hosted.addMethods(*table);
    }
    // The handlers hold the agent weakly, so a call that arrives after its destruction does
    // nothing.
    std::weak_ptr<LumoraLaunchAgent> weak = weak_from_this();
    // Who the caller is, for the calls only clients may make.
    auto client = [](outside::ipc::Invocation& i, const char* what) -> std::optional<std::string> {
        // An invocation without a connection has no client name, and is logged as process 0.
        auto name = i.connection ? clientServiceName(*i.connection) : std::nullopt;
        if (!name) {
            agentLog().error("Ignoring {} from process {}, which is no client of the launch agent",
                             {Pub(what), Pub(static_cast<std::int64_t>(i.connection ? i.connection->processIdentifier() : 0))});
        }
        return name;
    };
    table->on(agent::registerSyncServiceWithInfo,
              [weak, client](outside::ipc::Invocation& i) {
                  auto self = weak.lock();
                  auto name = client(i, "a registration");
                  // A missing or non-dictionary argument is dropped here; the contents are checked
                  // in registerClient.
                  const auto* info = i.arguments.empty() ? nullptr : i.arguments[0].asDictionary();
                  if (self && name && info) self->registerClient(*name, *info);
              })
        .on(agent::syncOtherClientsWithPushTopic,
            [weak, client](outside::ipc::Invocation& i) {
                auto self = weak.lock();
                auto name = client(i, "a local change");
                const auto* topic = stringArgument(i);
                if (self && name && topic) self->syncOtherClients(*name, *topic);
            })
        .on(agent::showCreditCardSettings, [](outside::ipc::Invocation& i) {
            agentLog().notice("Process {} asked for the credit card settings, which the browser shows",
                              {Pub(static_cast<std::int64_t>(i.connection ? i.connection->processIdentifier() : 0))});
        });
    connection->setExportedObject(table);
    connection->resume();
    return true;
}

std::shared_ptr<const outside::ipc::Interface> LumoraLaunchAgent::exportedInterface() {
    if (hostedServices_.empty()) return agent::interface();
    // Built at the first connection and reused for later ones. A service hosted after that would
    // be missing from the interface, though its methods would still be added to new tables.
    if (!exportedInterface_) {
        auto combined = outside::ipc::Interface::make(agent::interface()->name());
        combined->adopt(*agent::interface());
        for (const auto& hosted : hostedServices_) {
            if (hosted.interface) combined->adopt(*hosted.interface);
        }
        exportedInterface_ = std::move(combined);
    }
    return exportedInterface_;
}

void LumoraLaunchAgent::registerClient(const std::string& service, const Value::Dictionary& info) {
    // Exactly one of the two keys, with container topics only: anything else changes nothing.
    const auto enabled = info.find(KRTLaunchAgentEnabledTopicsKey);
    const auto ignored = info.find(KRTLaunchAgentIgnoredTopicsKey);
    // The size check refuses a record that holds both keys; a single unknown key also leaves list
    // null. An empty list under one known key is valid and registers the client with no topics.
    const auto* list = info.size() != 1 ? nullptr : enabled != info.end() ? enabled->second.asArray() : ignored != info.end() ? ignored->second.asArray() : nullptr;
    Registration registration;
    registration.enabled = enabled != info.end();
    // The limit counts entries before duplicates are removed: 17 entries naming one topic are
    // refused, while 16 are accepted and stored as one.
    bool valid = list && list->size() <= kMaximumTopicsPerClient;
    for (const auto& topic : list ? *list : Value::Array{}) {
        const auto* text = topic.asString();
        if (!text || !isContainerTopic(*text)) {
            // One bad topic refuses the whole record, leaving the client's earlier registration in
            // force.
            valid = false;
            break;
        }
        if (std::find(registration.topics.begin(), registration.topics.end(), *text) == registration.topics.end()) registration.topics.push_back(*text);
    }
    if (!valid) {
        agentLog().error("Ignoring a malformed registration from {}", {Pub(service)});
        return;
    }
    agentLog().info("{} registered {} topics as {}", {Pub(service), Pub(static_cast<std::int64_t>(registration.topics.size())),
                                                      Pub(registration.enabled ? "enabled" : "ignored")});
    // Replaces the earlier registration instead of merging with it, so topics absent from the new
    // record are dropped for this client.
    registrations_[service] = std::move(registration);
    saveRegistrations();
    updatePushConnection();
    // Runs on every valid registration, including one that only ignores topics.
    tellClientOfAccountChangeIfNeeded(service);
}

void LumoraLaunchAgent::tellClientOfAccountChangeIfNeeded(const std::string& service) {
    if (!environment_.accountStore) return;
    const auto account = environment_.accountStore->primaryAccount();
    auto told = environment_.defaults->objectForKey(kToldAccountsKey);
    // A missing or unreadable record counts as nobody having been told anything yet.
    Value::Dictionary all = told && told->asDictionary() ? *told->asDictionary() : Value::Dictionary{};
    const Value::Dictionary* last = nullptr;
    if (auto it = all.find(service); it != all.end()) last = it->second.asDictionary();
    auto field = [&](const char* key) -> std::optional<std::string> {
        if (!last) return std::nullopt;
        auto it = last->find(key);
        return it == last->end() || !it->second.asString() ? std::nullopt : std::optional(*it->second.asString());
    };
    const auto lastAccount = field(kToldAccountKey);
    std::optional<std::int64_t> change;
    Value::Dictionary now;
    if (account) {
        now = {{kToldAccountKey, Value(digest(account->altDSID))}, {kToldDetailsKey, Value(digest(account->toJSON()))}};
        // An empty lastAccount differs from any digest, so a first notice is also 0. Going from
        // account X straight to Y sends a single 0, with no 1 for X beforehand.
        if (lastAccount != *now[kToldAccountKey].asString()) {
            change = 0;
        } else if (field(kToldDetailsKey) != *now[kToldDetailsKey].asString()) {
            // Reached only with the same altDSID, for example when just the full name changed: the
            // first digest matches and the JSON digest does not.
            change = 2;
        }
    } else if (lastAccount) {
        change = 1;
    }
    // Covers both the unchanged account and a client that was never told of one while nobody is
    // signed in; the stored record is left untouched.
    if (!change) return;
    agentLog().info("Telling {} that the account was {}", {Pub(service), Pub(*change == 0 ? "added" : *change == 1 ? "deleted" : "modified")});
    send(service, KRTCorvaneProtocol::userAccountDidChange, {Value(*change)});
    if (account) {
        all[service] = Value(std::move(now));
    } else {
        // With the entry gone, the next sign-in counts as added, even for the same account.
        all.erase(service);
    }
    environment_.defaults->setObject(Value(std::move(all)), kToldAccountsKey);
}

void LumoraLaunchAgent::syncOtherClients(const std::string& sender, const std::string& topic) {
    if (!isContainerTopic(topic)) {
        agentLog().error("Ignoring a local change from {} for a topic that names no container", {Pub(sender)});
        return;
    }
    for (const auto& [service, registration] : registrations_) {
        // Skips the sender, which made the change itself, and clients whose list names ignored
        // topics.
        if (service == sender || !registration.enabled) continue;
        if (std::find(registration.topics.begin(), registration.topics.end(), topic) == registration.topics.end()) continue;
        send(service, KRTCorvaneProtocol::didReceiveLocalNotificationWithPushTopic, {Value(topic)});
    }
}

void LumoraLaunchAgent::didReceivePush(const std::string& topic, const Value::Dictionary& payload) {
    const auto subscription = payload.find("subscriptionID");
    // A missing or non-string subscription ID does not stop delivery: the topic and the full
    // payload still go out as second and third arguments.
    const Value subscriptionID = subscription != payload.end() && subscription->second.asString() ? subscription->second : Value("");
    bool delivered = false;
    for (const auto& [service, registration] : registrations_) {
        if (!registration.enabled) continue;
        if (std::find(registration.topics.begin(), registration.topics.end(), topic) == registration.topics.end()) continue;
        send(service, KRTCorvaneProtocol::didReceiveIncomingMessage, {subscriptionID, Value(topic), Value(payload)});
        delivered = true;
    }
    if (!delivered) agentLog().info("No client wants the push for {}", {Pub(topic)});
}

void LumoraLaunchAgent::send(const std::string& service, const char* selector, Value::Array arguments) {
    // A reference into the map, so a connection made below is stored for the next send. An unknown
    // service starts with a null entry.
    auto& connection = clientConnections_[service];
    if (!connection || connection->isInvalidated()) {
        // A named-service connection starts the client when it is not running, and connects
        // again after the client went away.
        connection = outside::ipc::Connection::makeForService(service);
        connection->setRemoteObjectInterface(KRTCorvaneProtocol::interface());
        connection->resume();
    }
    // Failures are only logged; the message is not queued or sent again here.
    connection->remoteObjectProxyWithErrorHandler([service](const outside::Error& error) {
                  agentLog().error("Failed to reach {}: {}", {Pub(service), Pub(error.localizedDescription())});
              })
        .call(selector, std::move(arguments));
}

// Merges all registrations into one pair of topic sets and applies them. Without a transport it
// returns early, and enabledTopics() stays empty whatever clients registered.
void LumoraLaunchAgent::updatePushConnection() {
    if (!environment_.transport) return;
    std::set<std::string> enabled, ignored;
    for (const auto& [service, registration] : registrations_) {
        (registration.enabled ? enabled : ignored).insert(registration.topics.begin(), registration.topics.end());
    }
    // Enabled wins: if A enables a topic and B ignores it, the connection must still deliver it
    // for A. didReceivePush then leaves B out.
    for (const auto& topic : enabled) ignored.erase(topic);
    // A topic with no container yet needs a connection made for every container.
    bool needsNewConnection = !pushConnection_;
    for (const auto& topic : enabled) {
        if (containers_.contains(topic)) continue;
        const std::string identifier = topic.substr(std::string(KRTNimbraContainerPushTopicPrefix).size());
        // Containers are never removed. If T1 has one and T2 is newly enabled, a connection for
        // both is made; if T2 is later dropped, the connection stays and only setTopics narrows.
        // Enabling T2 again then needs no new connection.
        containers_[topic] = QSContainer::make(identifier, environment_.transport);
        needsNewConnection = true;
    }
    if (needsNewConnection) {
        std::vector<std::shared_ptr<QSContainer>> containers;
        for (const auto& [topic, container] : containers_) containers.push_back(container);
        pushConnection_ = environment_.makePushConnection(std::move(containers));
        // A new connection has no delegate yet; it is set before the topics so that no push for
        // them finds nobody to report to.
        pushConnection_->setDelegate(weak_from_this());
    }
    enabledTopics_.assign(enabled.begin(), enabled.end());
    pushConnection_->setTopics(enabledTopics_, std::vector<std::string>(ignored.begin(), ignored.end()));
}

std::vector<std::string> LumoraLaunchAgent::enabledTopics() const { return enabledTopics_; }

std::vector<std::string> LumoraLaunchAgent::clients() const {
    std::vector<std::string> names;
    for (const auto& [service, registration] : registrations_) names.push_back(service);
    return names;
}

// Restores what saveRegistrations wrote, checking names and topics again. Unlike registerClient,
// it skips bad entries one at a time and keeps the rest.
void LumoraLaunchAgent::loadRegistrations() {
    auto stored = environment_.defaults->objectForKey(kRegistrationsKey);
    const auto* clients = stored ? stored->asDictionary() : nullptr;
    if (!clients) return;
    for (const auto& [service, value] : *clients) {
        const auto* entry = value.asDictionary();
        if (!entry || !outside::ipc::ServiceRegistry::isValidName(service) || service == agent::serviceName) continue;
        const auto enabled = entry->find(kEnabledKey);
        const auto topics = entry->find(kTopicsKey);
        // Tests that a boolean is present, not that it is true, so clients that registered ignored
        // topics are restored too.
        if (enabled == entry->end() || !enabled->second.asBool() || topics == entry->end() || !topics->second.asArray()) continue;
        Registration registration;
        registration.enabled = *enabled->second.asBool();
        for (const auto& topic : *topics->second.asArray()) {
            // A longer stored list is cut rather than refused: of 18 valid topics the first 16 are
            // kept.
            if (const auto* text = topic.asString(); text && isContainerTopic(*text) && registration.topics.size() < kMaximumTopicsPerClient) {
                registration.topics.push_back(*text);
            }
        }
        registrations_[service] = std::move(registration);
    }
}

// Rewrites the whole dictionary from memory, so stored entries that loadRegistrations skipped
// disappear at the next valid registration.
void LumoraLaunchAgent::saveRegistrations() const {
    Value::Dictionary clients;
    for (const auto& [service, registration] : registrations_) {
        Value::Array topics;
        for (const auto& topic : registration.topics) topics.emplace_back(topic);
        clients[service] = Value(Value::Dictionary{{kEnabledKey, Value(registration.enabled)}, {kTopicsKey, Value(std::move(topics))}});
    }
    environment_.defaults->setObject(Value(std::move(clients)), kRegistrationsKey);
}

outside::Status LumoraLaunchAgent::storeDeviceToken(const std::string& token) {
    return outside::vaultring::storeProgramSecret(kDeviceTokenService, "Launch agent record server token", token);
}

outside::Result<std::string> LumoraLaunchAgent::loadDeviceToken() {
    auto token = outside::vaultring::loadProgramSecret(kDeviceTokenService);
    if (!token.ok()) return token.error();
    // A successful read can still find nothing stored; that becomes an error of its own, so a
    // successful result always carries a token.
    if (!*token) return outside::Error::withDescription("com.zantic.LumoraLaunchAgent", 1, "No record server token; store one with `LumoraLaunchAgent set-device-token`");
    return **token;
}
