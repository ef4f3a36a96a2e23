#include "Keyminder/AgentServices/HZAgentVerificationCodesService.h"

#include <unicode/listformatter.h>
#include <unicode/unistr.h>

#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include "Keystile/AgentServices/HZAgentVerificationCodesServiceProtocol.h"
#include "Keystile/AgentServices/HZDeliveredVerificationCodesManager.h"
#include "Keystile/AgentServices/HZVerificationCode.h"
#include "Keystile/AgentServices/UserNotificationRef.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Group.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTimeBudget.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifier.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTPerformWithTimeout.h"
#include "Outside/Pinhallow/RequestModel/HZCredentialProvidersProvider.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

using outside::Value;
using outside::log::Pub;
using VerificationError = HZDeliveredVerificationCodesManager::VerificationError;
namespace sel = HZVerificationCodesSelector;

namespace {

const outside::log::Handle& codesLog() { return KRTLog::oneTimeCodes(); }

outside::Error callerError() { return VerificationError(VerificationError::failed, "Could not connect to the calling application.").error(); }

std::optional<outside::Error> replyError(const Value::Array& reply) {
    if (!reply.empty())
        if (auto error = reply.front().asError()) return *error;
    return std::nullopt;
}

std::string identifierText(const std::string& identifier) { return identifier.empty() ? std::string("<nil>") : identifier; }

// The caller's application identifier as the registry knows the program it runs.
std::string registryApplicationIdentifier(const outside::ipc::Connection& connection) {
    auto token = connection.auditToken();
    return token ? KRTApplicationIdentifierFromAuditToken(*token) : std::string();
}

// The process's shared extension manager, read at each question (a test may put another in
// its place).
class ExtensionManagerProviders final : public HZCredentialProvidersProvider {
public:
    void enabledProviders(const std::string& applicationBundleID, std::function<void(std::vector<std::string>)> completion) override {
        XJCredentialProviderExtensionManager::sharedManager()->enabledProviders(applicationBundleID, std::move(completion));
    }
    bool providerIsEnabled(const HZCredentialProvider& provider) override {
        return XJCredentialProviderExtensionManager::sharedManager()->providerIsEnabled(provider);
    }
};

// The names joined as the process's locale joins a list ("A and B" in English), by the
// locale's list formatter; in the given order.
std::string localeJoinedList(const std::vector<std::string>& names) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(status));
    std::vector<icu::UnicodeString> items;
    items.reserve(names.size());
    for (const auto& name : names) items.push_back(icu::UnicodeString::fromUTF8(name));
    icu::UnicodeString joined;
    if (formatter && U_SUCCESS(status)) formatter->format(items.data(), static_cast<int32_t>(items.size()), joined, status);
    if (!formatter || U_FAILURE(status)) {
        // No list data for the locale: the names one after another.
        joined.remove();
        for (std::size_t i = 0; i < items.size(); ++i) joined.append(i ? icu::UnicodeString(u", ") : icu::UnicodeString()).append(items[i]);
    }
    std::string text;
    joined.toUTF8String(text);
    return text;
}

// Calls one method of an app with a one-second limit; the answer (or the time-out) comes on `queue`.
void callWithLimit(const outside::dispatch::QueuePtr& queue, std::function<void(std::function<void(outside::Status)>)> call,
                   std::function<void(outside::Status)> done) {
    performWithTimeout<std::monostate>(
        HZAgentVerificationCodesService::kClientCallLimit, queue,
        [call = std::move(call)](std::function<void(outside::Result<std::monostate>)> answer) -> KRTCancelWork {
            call([answer](outside::Status status) {
                if (!status) return answer(status.error());
                answer(std::monostate{});
            });
            return nullptr;
        },
        [done = std::move(done)](outside::Result<std::monostate> result) {
            if (!result) return done(result.error());
            done({});
        });
}

}  // namespace

// One registered app: its record, its connection and when its stream began.
struct HZAgentVerificationCodesService::Client : std::enable_shared_from_this<Client> {
    ApplicationRecordResolver applicationRecordResolver;
    HZApplicationRecord applicationRecord;
    outside::ipc::Connection::Ptr connection;
    HZOneTimeCodesStreamOptions options;
    outside::Date start;

    bool connectionIsValid() const {
        std::lock_guard guard(validLock_);
        return valid_;
    }
    void giveUp() {
        {
            std::lock_guard guard(validLock_);
            valid_ = false;
        }
        connection->invalidate();
    }
    double effectiveDuration() const { return HZAgentVerificationCodesService::effectiveDuration(options); }

    // Asks the person for this app, with its record's name and resolver.
    outside::Status confirmPermissions(const PermissionPrompt& prompt) const {
        return prompt(applicationRecord.localizedName, start, effectiveDuration(), applicationRecordResolver);
    }

    // Delivers one code within the one-second limit: the value as JSON, then the app's reply.
    // An encoding error, an error reply or the limit gives this client up. `done` runs on `queue`.
    void send(const HZVerificationCode& value, const outside::dispatch::QueuePtr& queue, std::function<void()> done) {
        auto self = shared_from_this();
        auto fail = [self](const outside::Error& error) {
            codesLog().info("Error receiving code for {}: {}", {Pub(self->applicationRecord.identifier), Pub(error.debugDescription())});
            self->giveUp();
        };
        auto raw = value.encoded();
        if (!raw) {
            fail(raw.error());
            return done();
        }
        callWithLimit(
            queue, [self, bytes = std::move(*raw)](std::function<void(outside::Status)> answer) { self->receive(bytes, std::move(answer)); },
            [fail, done = std::move(done)](outside::Status status) {
                if (!status) fail(status.error());
                done();
            });
    }

    // A status check of this client: the disconnect when its time is over, else a ping, within
    // the one-second limit. A failure, the limit or the disconnect gives it up. `done` runs on `queue`.
    void manageConnection(const outside::dispatch::QueuePtr& queue, std::function<void()> done) {
        const bool over = outside::dispatch::wallNow().secondsSince(start) >= effectiveDuration();
        auto self = shared_from_this();
        callWithLimit(
            queue,
            [self, over](std::function<void(outside::Status)> answer) {
                if (over) return self->performDisconnect(std::move(answer));
                self->receivePing(std::move(answer));
            },
            [self, over, done = std::move(done)](outside::Status status) {
                const std::string& identifier = self->applicationRecord.identifier;
                if (!status) {
                    codesLog().info("Error managing connection for {}: {}", {Pub(identifier), Pub(status.error().debugDescription())});
                    self->giveUp();
                } else if (over) {
                    codesLog().info("Disconnected from {}", {Pub(identifier)});
                    self->giveUp();
                }
                done();
            });
    }

    // Sends one client protocol method to the app.
    void forward(std::string_view selector, Value::Array arguments, std::function<void(outside::Status)> completion) const {
        auto proxy = connection->remoteObjectProxyWithErrorHandler([completion](const outside::Error& error) { completion(error); });
        if (!proxy) return completion(VerificationError(VerificationError::failed, "Could not determine the client.").error());
        proxy.call(std::string(selector), std::move(arguments), [completion](Value::Array reply) {
            if (auto error = replyError(reply)) return completion(*error);
            completion({});
        });
    }
    void receive(const outside::Data& rawCode, std::function<void(outside::Status)> completion) const {
        forward(sel::receiveRawCode, {Value(rawCode)}, std::move(completion));
    }
    void receivePing(std::function<void(outside::Status)> completion) const { forward(sel::receivePing, {}, std::move(completion)); }
    void performDisconnect(std::function<void(outside::Status)> completion) const {
        forward(sel::performDisconnect, {}, std::move(completion));
    }

private:
    mutable std::mutex validLock_;
    bool valid_ = true;
};

// The service's state; everything here is touched on `queue` only.
struct HZAgentVerificationCodesService::State : std::enable_shared_from_this<State> {
    struct Mapping {
        outside::UUID id;
        XJAutoFillOneTimeCodePtr code;
    };
    outside::dispatch::QueuePtr queue = outside::dispatch::Queue::makeSerial("com.zantic.Keystile.Keyminder.VerificationCodes.State");
    std::function<std::shared_ptr<XJAppAutoFillOneTimeCodeProvider>()> makeCodeProvider;
    std::map<std::int64_t, Mapping> codeSourceMappings;
    std::vector<std::shared_ptr<Client>> clients;
    std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> codeProvider;
    std::shared_ptr<outside::plinthor::AsyncSequence<XJAutoFillOneTimeCodePtr>> codeProviderTask;
    std::shared_ptr<outside::dispatch::Timer> clientStatusTimer;
    outside::Date lastRefreshedContent{-1e300};

    void addClient(std::shared_ptr<Client> client) {
        clients.push_back(std::move(client));
        updateActivity();
    }

    void updateActivity() {
        if (clients.empty()) {
            if (clientStatusTimer) clientStatusTimer->cancel();
            clientStatusTimer.reset();
            if (codeProviderTask) codeProviderTask->cancel();
            codeProviderTask.reset();
            codeProvider.reset();
            return;
        }
        if (!clientStatusTimer) startStatusTimer();
        if (!codeProvider) startCodeProvider();
    }

    void startStatusTimer() {
        std::weak_ptr<State> weak = weak_from_this();
        auto interval = std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(kStatusCheckInterval));
        clientStatusTimer = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), interval, true, [weak] {
            auto state = weak.lock();
            if (!state) return;
            state->queue->async([state] { state->checkClients(nullptr); });
        });
    }

    void startCodeProvider() {
        auto provider = makeCodeProvider();
        if (codeProviderTask) codeProviderTask->cancel();
        codeProviderTask.reset();
        codeProvider = provider;
        if (!provider) {
            // Apps stay registered without codes; the next status check tries again.
            codesLog().error("Could not make the one-time code provider");
            return;
        }
        codeProviderTask = std::make_shared<outside::plinthor::AsyncSequence<XJAutoFillOneTimeCodePtr>>(provider->verificationCodes());
        readNext(weak_from_this(), provider, codeProviderTask);
        refreshContentIfNeeded();
    }

    // Reads the provider's codes one after another: each is handled (and delivered to every
    // app) before the next is read.
    static void readNext(std::weak_ptr<State> weak, std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider,
                         std::weak_ptr<outside::plinthor::AsyncSequence<XJAutoFillOneTimeCodePtr>> weakTask) {
        auto task = weakTask.lock();
        if (!task) return;
        task->next([weak, provider, weakTask](XJAutoFillOneTimeCodePtr code) {
            auto state = weak.lock();
            if (!state) return readNext(weak, provider, weakTask);
            state->queue->async([state, code, weak, provider, weakTask] {
                state->handle(code, [weak, provider, weakTask] { readNext(weak, provider, weakTask); });
            });
        });
    }

    void refreshContentIfNeeded() {
        const auto now = outside::dispatch::wallNow();
        if (!codeProvider || now.secondsSince(lastRefreshedContent) < kContentRefreshInterval) return;
        codeProvider->requestContentRefresh();
        lastRefreshedContent = now;
    }

    void checkClients(std::function<void()> done) {
        auto group = outside::dispatch::Group::make();
        for (const auto& client : clients) {
            group->enter();
            client->manageConnection(queue, [group] { group->leave(); });
        }
        auto self = shared_from_this();
        group->notify(queue, [self, done] {
            std::erase_if(self->clients, [](const auto& client) { return !client->connectionIsValid(); });
            self->updateActivity();
            self->refreshContentIfNeeded();
            if (done) done();
        });
    }

    void handle(const XJAutoFillOneTimeCodePtr& code, std::function<void()> done) {
        if (!code || code->displayMoneyAmount()) return done();
        std::vector<std::string> embedded;
        if (!code->embeddedDomains().empty()) {
            for (const auto& pair : code->embeddedDomains()) embedded.push_back(pair.domain());
        } else if (code->embeddedDomain()) {
            embedded.push_back(*code->embeddedDomain());
        }
        HZVerificationCode value(code->code(), code->timestamp(), code->domain(), std::move(embedded), outside::UUID::random());
        codeSourceMappings[code->source()] = Mapping{value.id, code};
        auto group = outside::dispatch::Group::make();
        for (const auto& client : clients) {
            group->enter();
            client->send(value, queue, [group] { group->leave(); });
        }
        group->notify(queue, std::move(done));
    }

    outside::Status consume(const HZVerificationCode& value, bool fromUserInteraction, const std::string& callerIdentifier) {
        const outside::Error notReceiving =
            VerificationError(VerificationError::failed, "Codes can only be consumed while you are receiving verification codes.").error();
        if (!codeProvider) return notReceiving;
        const bool registered = std::any_of(clients.begin(), clients.end(),
                                            [&](const auto& c) { return c->applicationRecord.identifier == callerIdentifier; });
        if (!registered) return notReceiving;
        auto it = std::find_if(codeSourceMappings.begin(), codeSourceMappings.end(), [&](const auto& e) { return e.second.id == value.id; });
        if (it == codeSourceMappings.end()) return VerificationError(VerificationError::failed, "Could not find code to consume.").error();
        codeProvider->consumeOneTimeCode(it->second.code, !fromUserInteraction);
        codeSourceMappings.erase(it);
        return {};
    }
};

double HZAgentVerificationCodesService::maxConnectionTime() { return KRTAutomaticPasswordChangeTimeBudget::maximumConnectionTime(); }

double HZAgentVerificationCodesService::effectiveDuration(const HZOneTimeCodesStreamOptions& options) {
    // A requested duration that is no number is 0, not the limit (a comparison with it is false).
    const double requested = options.preferredDuration();
    if (std::isnan(requested)) return 0;
    const double duration = std::min(maxConnectionTime(), requested);
    return duration < 0 ? 0 : duration;
}

HZAgentVerificationCodesService::HZAgentVerificationCodesService(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), state_(std::make_shared<State>()) {
    if (dependencies_.serviceName.empty()) dependencies_.serviceName = std::string(HZAgentVerificationCodesServiceName);
    if (!dependencies_.credentialProvidersProvider) dependencies_.credentialProvidersProvider = std::make_shared<ExtensionManagerProviders>();
    if (!dependencies_.applicationRecordResolver) dependencies_.applicationRecordResolver = std::make_shared<HZApplicationRecordResolverImplementation>();
    if (!dependencies_.applicationIdentifier) dependencies_.applicationIdentifier = registryApplicationIdentifier;
    if (!dependencies_.confirmUserPermissions) {
        dependencies_.confirmUserPermissions = [](const std::string& appName, outside::Date start, double duration, const ApplicationRecordResolver& resolver) {
            return HZAgentVerificationCodesService::confirmUserPermissions(appName, start, duration, resolver);
        };
    }
    state_->makeCodeProvider = dependencies_.makeCodeProvider ? dependencies_.makeCodeProvider : [] { return XJAppAutoFillOneTimeCodeProvider::init(); };
}

outside::Result<std::shared_ptr<HZAgentVerificationCodesService>> HZAgentVerificationCodesService::init() { return initWithDependencies({}); }

outside::Result<std::shared_ptr<HZAgentVerificationCodesService>> HZAgentVerificationCodesService::initWithDependencies(Dependencies dependencies) {
    HZOneTimeCodesStreamOptions::registerClass();
    std::shared_ptr<HZAgentVerificationCodesService> self(new HZAgentVerificationCodesService(std::move(dependencies)));
    auto listener = outside::ipc::Listener::startForService(self->dependencies_.serviceName, self);
    if (!listener) return listener.error();
    self->listener_ = *listener;
    return self;
}

HZAgentVerificationCodesService::~HZAgentVerificationCodesService() {
    if (listener_) listener_->invalidate();
}

bool HZAgentVerificationCodesService::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    if (!connection) return false;
    const std::string caller = identifierText(dependencies_.applicationIdentifier(*connection));
    codesLog().info("Received connection from {}", {Pub(caller)});
    std::weak_ptr<HZAgentVerificationCodesService> weak = weak_from_this();
    auto table = std::make_shared<outside::ipc::MethodTable>();
    table->on(std::string(sel::registerForOneTimeCodesStream), [weak](outside::ipc::Invocation& i) {
        auto self = weak.lock();
        auto reply = i.reply;
        auto options = outside::ipc::unarchiveArgument<HZOneTimeCodesStreamOptions>(i, 0);
        if (!self) return reply({Value(callerError())});
        if (!options) return reply({Value(options.error())});
        self->registerForOneTimeCodesStream(**options, [reply](outside::Status status) { reply({status ? Value() : Value(status.error())}); });
    });
    table->on(std::string(sel::consumeRawCode), [weak](outside::ipc::Invocation& i) {
        auto self = weak.lock();
        auto reply = i.reply;
        const auto* raw = i.arguments.at(0).asData();
        const bool fromUserInteraction = i.arguments.at(1).asBool().value_or(false);
        if (!self) return reply({Value(callerError())});
        self->consume(raw ? *raw : outside::Data(), fromUserInteraction,
                      [reply](outside::Status status) { reply({status ? Value() : Value(status.error())}); });
    });
    connection->setExportedInterface(HZAgentVerificationCodesServiceProtocol());
    connection->setExportedObject(table);
    connection->setRemoteObjectInterface(HZAgentDeliveredVerificationCodesClientProtocol());
    connection->setInvalidationHandler([caller] { codesLog().info("{} disconnected", {Pub(caller)}); });
    connection->resume();
    return true;
}

void HZAgentVerificationCodesService::registerForOneTimeCodesStream(const HZOneTimeCodesStreamOptions& options, Completion completion) {
    auto connection = outside::ipc::Connection::current();
    if (!connection) return completion(callerError());
    // The app's end must be reachable through the client protocol, which every accepted
    // connection has as its remote interface.
    if (!connection->remoteObjectProxy()) return completion(callerError());
    const std::string identifier = dependencies_.applicationIdentifier(*connection);
    if (identifier.empty()) return completion(callerError());
    auto record = dependencies_.applicationRecordResolver->recordForIdentifier(identifier);
    if (!record) return completion(callerError());
    auto client = std::make_shared<Client>();
    client->applicationRecordResolver = dependencies_.applicationRecordResolver;
    client->applicationRecord = *record;
    client->connection = connection;
    client->options.setPreferredDuration(options.preferredDuration());
    client->start = outside::dispatch::wallNow();
    outside::dispatch::Queue::global()->async(
        [self = shared_from_this(), client, completion = std::move(completion)] { self->registerClient(client, completion); });
}

void HZAgentVerificationCodesService::registerClient(const std::shared_ptr<Client>& client, Completion completion) {
    const std::string bundleIdentifier = client->applicationRecord.bundleIdentifier.value_or("");
    if (!client->applicationRecord.bundleIdentifier) return completion(VerificationError(VerificationError::failed, "Could not determine the app bundle ID.").error());
    dependencies_.credentialProvidersProvider->enabledProviders(
        bundleIdentifier, [self = shared_from_this(), client, completion](std::vector<std::string> providers) {
            if (providers.empty()) return completion(VerificationError(VerificationError::appIsNotEnabledCredentialProvider).error());
            // The prompt blocks its thread until the person answers; the state keeps serving meanwhile.
            outside::dispatch::Queue::global()->async([self, client, completion] {
                if (auto allowed = client->confirmPermissions(self->dependencies_.confirmUserPermissions); !allowed)
                    return completion(allowed.error());
                auto state = self->state_;
                state->queue->async([state, client, completion] {
                    state->addClient(client);
                    completion({});
                });
            });
        });
}

void HZAgentVerificationCodesService::consume(const outside::Data& rawCode, bool fromUserInteraction, Completion completion) {
    auto connection = outside::ipc::Connection::current();
    const std::string identifier = connection ? dependencies_.applicationIdentifier(*connection) : std::string();
    if (identifier.empty()) return completion(callerError());
    outside::dispatch::Queue::global()->async([state = state_, rawCode, fromUserInteraction, identifier, completion = std::move(completion)] {
        auto value = HZVerificationCode::decode(rawCode);
        if (!value) return completion(value.error());
        state->queue->async([state, value = std::move(*value), fromUserInteraction, identifier, completion] {
            completion(state->consume(value, fromUserInteraction, identifier));
        });
    });
}

void HZAgentVerificationCodesService::checkClients(std::function<void()> done) {
    auto state = state_;
    state->queue->async([state, done = std::move(done)] { state->checkClients(done); });
}

void HZAgentVerificationCodesService::status(std::function<void(std::size_t, bool)> answer) {
    auto state = state_;
    state->queue->async([state, answer = std::move(answer)] { answer(state->clients.size(), state->codeProvider != nullptr); });
}

std::string HZAgentVerificationCodesService::permissionHeader(const std::string& appName) {
    auto text = outside::formatLocalized(KRTLookUpLocalizedString("Allow “%@” to temporarily access verification codes?"), {Value(appName)});
    return text ? *text : appName;
}

std::string HZAgentVerificationCodesService::permissionMessage(const std::string& appName, const std::vector<std::string>& sourceAppNames) {
    if (sourceAppNames.empty()) {
        auto text = outside::formatLocalized(
            KRTLookUpLocalizedString("“%@” will be able to use one-time verification codes while it signs in to your accounts."), {Value(appName)});
        return text ? *text : appName;
    }
    std::vector<std::string> quoted;
    for (const auto& name : sourceAppNames) {
        auto q = outside::formatLocalized(KRTLookUpLocalizedString("“%@”"), {Value(name)});
        quoted.push_back(q ? *q : name);
    }
    const std::string joined = localeJoinedList(quoted);
    auto text = outside::formatLocalized(
        KRTLookUpLocalizedString("“%@” will be able to use one-time verification codes in %@ while it signs in to your accounts."),
        {Value(appName), Value(joined)});
    return text ? *text : appName;
}

std::vector<std::string> HZAgentVerificationCodesService::sourceAppNames(const ApplicationRecordResolver& resolver) {
    std::vector<std::string> names;
    for (auto identifier : {KRTMessagesAppApplicationIdentifier, KRTMailAppApplicationIdentifier}) {
        auto record = resolver ? resolver->recordForIdentifier(std::string(identifier)) : outside::Result<HZApplicationRecord>(outside::Error());
        if (record && record->isInstalled) names.push_back(record->localizedName);
    }
    return names;
}

outside::Status HZAgentVerificationCodesService::confirmUserPermissions(const std::string& appName, outside::Date, double,
                                                                        const ApplicationRecordResolver& resolver) {
    auto made = UserNotificationRef::create(
        nullptr, 0, UserNotificationRef::AlertLevel::caution, UserNotificationRef::Icon::bundleIdentifier("com.zantic.Tallykeep-Settings.extension"),
        std::nullopt, std::nullopt, permissionHeader(appName),
        permissionMessage(appName, sourceAppNames(resolver ? resolver : std::make_shared<HZApplicationRecordResolverImplementation>())),
        KRTLookUpLocalizedString("Allow", "Allow (verification codes)"),
        KRTLookUpLocalizedString("Don’t Allow", "Don’t Allow (verification codes)"), std::nullopt);
    auto* alert = std::get_if<UserNotificationRef>(&made);
    if (!alert) return VerificationError(VerificationError::failed, "Internal error.").error();
    if (alert->receiveResponse(0) == UserNotificationRef::Response::default_) return {};
    return VerificationError(VerificationError::userPermissionDenied).error();
}
