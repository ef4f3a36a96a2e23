#include "Lockwell/AutomaticPasswordChange/VXBrowserHostAutomaticPasswordChangePlatform.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/SystemSleep.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeConnection.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace connection = KRTAutomaticPasswordChangeConnection;
using outside::Value;
using outside::log::Pub;
using BrowserHostPlatform = VXBrowserHostAutomaticPasswordChangePlatform;

namespace {
const outside::log::Handle& linkLog() { return KRTLog::automaticPasswordChange(); }

constexpr const char* kLinkDomain = "VXBrowserHostAutomaticPasswordChangePlatform";

// The browser could not be readied: the manager's code for an unreachable launcher, with why.
outside::Error unreachable(const std::string& why) {
    return KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::launchAgentUnreachable, {{std::string(outside::ErrorKey::debugDescription), Value(why)}}).error();
}

long long seconds(std::chrono::milliseconds duration) { return std::chrono::duration_cast<std::chrono::seconds>(duration).count(); }
}  // namespace

// What the platform, its link and the connections' callbacks share; main queue only.
struct VXBrowserHostAutomaticPasswordChangePlatform::State : std::enable_shared_from_this<State> {
    Options options;
    // The connection made by the last look-up; the next one replaces it.
    outside::ipc::Connection::Ptr launchAgentConnection;
    // Our end of each endpoint the launch agent replied with, until connected.
    std::map<std::string, outside::OwnedFd> unconnected;
    std::uint64_t endpoints = 0;
    outside::ipc::Connection::Ptr connection;
    // Counts the deadlines armed; a deadline that fires after another was armed does nothing.
    std::uint64_t deadline = 0;

    // The silence deadline of a running change; arming it again, or disarming it, makes the
    // one armed before do nothing.
    void arm() {
        const auto armed = ++deadline;
        outside::dispatch::Queue::main()->after(options.silenceLimit, [weak = weak_from_this(), armed] {
            auto self = weak.lock();
            if (!self || self->deadline != armed) return;
            linkLog().error("The browser said nothing for {} seconds while changing a password; ending it", {Pub(seconds(self->options.silenceLimit))});
            self->endBrowser();
        });
    }
    void disarm() { ++deadline; }
    // A report of the browser: the change goes on (the silence deadline starts again) or is
    // done (nothing is timed until the next request).
    void noteReport(bool completed) { completed ? disarm() : arm(); }
    void noteRequest() { arm(); }
    // Ends the connection to the browser, which then ends: the proxy hears of the disconnection.
    void endBrowser() {
        disarm();
        if (auto ended = std::exchange(connection, nullptr)) ended->invalidate();
        unconnected.clear();
    }
};

namespace {

class BrowserChangeLink final : public VXHalvoAutomaticPasswordChangeProxy::BrowserLink {
public:
    BrowserChangeLink(std::weak_ptr<BrowserHostPlatform::State> state, outside::ipc::Connection::Ptr connection, std::shared_ptr<bool> alive)
        : state_(std::move(state)), connection_(std::move(connection)), alive_(std::move(alive)) {}
    ~BrowserChangeLink() override {
        *alive_ = false;
        // The proxy lets go of a link once it is disconnected, or when it goes itself: then the
        // browser has no more use.
        if (auto state = state_.lock(); state && state->connection == connection_) state->endBrowser();
    }

    void startAutomaticPasswordChange(const KRTAutomaticPasswordChangeRequestContext& context) override {
        if (auto state = state_.lock()) state->noteRequest();
        send(std::string(connection::kStartSelector), {connection::encode(context)});
    }
    void cancelAutomaticPasswordChange(const std::string& savedAccountUniqueID) override {
        send(std::string(connection::kCancelSelector), {Value(savedAccountUniqueID)});
    }
    void provideManualOneTimeCode(const std::string& code, const std::string& savedAccountUniqueID) override {
        send(std::string(connection::kProvideManualOneTimeCodeSelector), {Value(code), Value(savedAccountUniqueID)});
    }
    bool remoteObjectConforms() const override {
        return connection_->remoteObjectProxy().conformsTo(*connection::requestHandlingInterface());
    }

private:
    void send(std::string selector, Value::Array arguments) {
        connection_
            ->remoteObjectProxyWithErrorHandler(
                [](const outside::Error& error) { linkLog().error("The message to Lumora failed: {}", {Pub(error.debugDescription())}); })
            .call(std::move(selector), std::move(arguments));
    }
    std::weak_ptr<BrowserHostPlatform::State> state_;
    outside::ipc::Connection::Ptr connection_;
    std::shared_ptr<bool> alive_;
};

// The browser's reports, taken to the manager on the main queue while the link lives: the
// start, phase and result through its status observer entries.
std::shared_ptr<outside::ipc::MethodTable> reportsTo(VXAutomaticPasswordChangeManager& manager, std::weak_ptr<BrowserHostPlatform::State> weakState,
                                                     std::shared_ptr<bool> alive) {
    auto onMain = [weakState, alive](bool completed, std::function<void()> work) {
        outside::dispatch::Queue::main()->async([weakState, alive, completed, work = std::move(work)] {
            if (!*alive) return;
            if (auto state = weakState.lock()) state->noteReport(completed);
            work();
        });
    };
    auto malformed = [](const char* what) { linkLog().error("Ignoring a malformed report from Lumora: {}", {Pub(what)}); };
    auto table = std::make_shared<outside::ipc::MethodTable>();
    table->on(std::string(connection::kDidStartSelector), [&manager, onMain, malformed](outside::ipc::Invocation& call) {
        const auto* identifier = call.arguments.at(0).asString();
        if (!identifier) return malformed("start");
        onMain(false, [&manager, id = *identifier] {
            static_cast<KRTAutomaticPasswordChangeControllerStatusObserver&>(manager).automaticPasswordChangeDidStartForSavedAccountUniqueID(id);
        });
    });
    table->on(std::string(connection::kDidUpdateSelector), [&manager, onMain, malformed](outside::ipc::Invocation& call) {
        const auto* identifier = call.arguments.at(0).asString();
        const auto phase = call.arguments.at(1).asInt64();
        if (!identifier || !phase) return malformed("phase");
        onMain(false, [&manager, id = *identifier, phase = *phase] {
            static_cast<KRTAutomaticPasswordChangeControllerStatusObserver&>(manager).automaticPasswordChangeDidUpdateForSavedAccountUniqueID(id, phase);
        });
    });
    table->on(std::string(connection::kDidCompleteSelector), [&manager, onMain, malformed](outside::ipc::Invocation& call) {
        auto result = connection::decodeResult(call.arguments.at(0));
        if (!result) return malformed("result");
        onMain(true, [&manager, result = std::move(*result)] {
            static_cast<KRTAutomaticPasswordChangeControllerStatusObserver&>(manager).automaticPasswordChangeDidCompleteWithResult(result);
        });
    });
    return table;
}

}  // namespace

BrowserHostPlatform::VXBrowserHostAutomaticPasswordChangePlatform(Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
}

BrowserHostPlatform::~VXBrowserHostAutomaticPasswordChangePlatform() { state_->endBrowser(); }

std::shared_ptr<BrowserHostPlatform> BrowserHostPlatform::make() { return make(Options{}); }

std::shared_ptr<BrowserHostPlatform> BrowserHostPlatform::make(Options options) {
    return std::shared_ptr<BrowserHostPlatform>(new BrowserHostPlatform(std::move(options)));
}

void BrowserHostPlatform::prewarmBrowser(std::function<void(outside::Result<std::string>)> reply) {
    // The reply and the error handler run on the connection's queue, and only one of them.
    auto answer = [weak = std::weak_ptr<State>(state_), reply = std::move(reply)](outside::Result<outside::OwnedFd> endpoint) mutable {
        outside::dispatch::Queue::main()->async([weak, reply = std::move(reply), endpoint = std::make_shared<outside::Result<outside::OwnedFd>>(std::move(endpoint))] {
            auto state = weak.lock();
            if (!state) return reply(unreachable("The browser road is gone"));
            if (!*endpoint) return reply(endpoint->error());
            const std::string name = "launch-agent-endpoint-" + std::to_string(++state->endpoints);
            state->unconnected.emplace(name, std::move(**endpoint));
            reply(name);
        });
    };
    // An endpoint that never got connected, or a browser left over, gives way to a fresh one.
    state_->endBrowser();
    auto agent = outside::ipc::Connection::makeForService(state_->options.launchAgentService);
    agent->setRemoteObjectInterface(connection::requestServingInterface());
    agent->resume();
    // The previous look-up's connection is released, not invalidated.
    state_->launchAgentConnection = agent;
    auto shared = std::make_shared<decltype(answer)>(std::move(answer));
    const auto launcher = agent->remoteObjectProxyWithErrorHandler([shared](const outside::Error& error) {
        linkLog().error("The message to the launch agent failed: {}", {Pub(error.debugDescription())});
        (*shared)(error);
    });
    if (!launcher.conformsTo(*connection::requestServingInterface()))
        return (*shared)(unreachable("The launch agent's object does not serve change requests"));
    launcher
        .call(std::string(connection::kPrewarmSelector), {}, [shared](Value::Array arguments) {
            const auto* endpoint = arguments.size() > 0 ? arguments[0].asDescriptor() : nullptr;
            const auto error = arguments.size() > 1 ? arguments[1].asError() : nullptr;
            if (error) return (*shared)(*error);
            // A reply with neither an endpoint nor an error is a failed look-up.
            if (!endpoint || !*endpoint || !(*endpoint)->valid()) return (*shared)(unreachable("The launch agent named no browser endpoint"));
            auto ours = (*endpoint)->duplicate();
            if (!ours) return (*shared)(unreachable(std::string("The browser endpoint could not be kept: ") + std::strerror(errno)));
            (*shared)(std::move(ours));
        });
}

outside::Result<std::shared_ptr<VXHalvoAutomaticPasswordChangeProxy::BrowserLink>> BrowserHostPlatform::connect(const std::string& endpoint,
                                                                                                    VXAutomaticPasswordChangeManager& manager,
                                                                                                    std::function<void()> disconnected) {
    auto socket = state_->unconnected.extract(endpoint);
    if (socket.empty()) return outside::Error::withDescription(kLinkDomain, ENOENT, "The browser endpoint is no longer held");
    auto adopted = outside::ipc::Connection::adopt(std::move(socket.mapped()));
    if (!adopted) return adopted.error();
    auto connection = *adopted;
    auto alive = std::make_shared<bool>(true);
    connection->setRemoteObjectInterface(connection::requestHandlingInterface());
    connection->setExportedInterface(connection::controllerStatusObserverInterface());
    connection->setExportedObject(reportsTo(manager, state_, alive));
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto ended = [once, disconnected = std::move(disconnected)] {
        if (!once->exchange(true)) disconnected();
    };
    connection->setInterruptionHandler(ended);
    connection->setInvalidationHandler(ended);
    connection->resume();
    state_->connection = connection;
    return std::shared_ptr<VXHalvoAutomaticPasswordChangeProxy::BrowserLink>(std::make_shared<BrowserChangeLink>(state_, connection, alive));
}

std::shared_ptr<void> BrowserHostPlatform::beginSleepPreventingActivity(const std::string& reason) {
    if (auto held = outside::ipc::holdIdleSleepOff("lumora-password-manager", reason)) return held;
    return std::make_shared<int>(0);
}

std::shared_ptr<void> BrowserHostPlatform::observeSystemWillSleep(std::function<void()> willSleep) {
    if (auto observer = outside::ipc::observeSystemWillSleep(std::move(willSleep))) return observer;
    return std::make_shared<int>(0);
}

