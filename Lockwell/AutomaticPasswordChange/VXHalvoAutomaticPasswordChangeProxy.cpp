#include "Lockwell/AutomaticPasswordChange/VXHalvoAutomaticPasswordChangeProxy.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/SystemSleep.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeConnection.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace connection = KRTAutomaticPasswordChangeConnection;
using outside::Value;
using outside::log::Priv;
using outside::log::Pub;
using Proxy = VXHalvoAutomaticPasswordChangeProxy;

namespace {
const outside::log::Handle& proxyLog() { return KRTLog::automaticPasswordChange(); }

constexpr auto kSilenceLimit = std::chrono::minutes(5);

outside::Error changeError(std::int64_t code) { return KRTAutomaticPasswordChangeError(code).error(); }

// The browser could not be readied: the launch agent's code, with why.
outside::Error unreachable(const std::string& why) {
    return KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::launchAgentUnreachable, {{std::string(outside::ErrorKey::debugDescription), Value(why)}}).error();
}

// Runs `work` on the main queue with the proxy, if it still lives.
void onMain(const std::weak_ptr<Proxy>& weak, std::function<void(Proxy&)> work) {
    outside::dispatch::Queue::main()->async([weak, work = std::move(work)] {
        if (auto proxy = weak.lock()) work(*proxy);
    });
}
}  // namespace

// The browser connection's exported object: the manager, as our connections serve an object
// (a method table of its entries). The browser's reports, the start, phase and result, are
// taken to the manager's status observer entries on the main queue, where the manager lives,
// while the proxy lives and `lumora` is still its browser connection. `report(completed)` tells the proxy
// whether a change goes on or is done, for the silence deadline.
class Proxy::Reports final : public outside::ipc::MethodTable {
public:
    Reports(std::weak_ptr<Proxy> proxy, std::weak_ptr<outside::ipc::Connection> lumora)
        : proxy_(std::move(proxy)), lumora_(std::move(lumora)) {
        on(std::string(connection::kDidStartSelector), [this](outside::ipc::Invocation& call) {
            const auto* identifier = call.arguments.at(0).asString();
            if (!identifier) return malformed("start");
            deliver(false, [id = *identifier](KRTAutomaticPasswordChangeControllerStatusObserver& manager) {
                manager.automaticPasswordChangeDidStartForSavedAccountUniqueID(id);
            });
        });
        on(std::string(connection::kDidUpdateSelector), [this](outside::ipc::Invocation& call) {
            const auto* identifier = call.arguments.at(0).asString();
            const auto phase = call.arguments.at(1).asInt64();
            if (!identifier || !phase) return malformed("phase");
            deliver(false, [id = *identifier, phase = *phase](KRTAutomaticPasswordChangeControllerStatusObserver& manager) {
                manager.automaticPasswordChangeDidUpdateForSavedAccountUniqueID(id, phase);
            });
        });
        on(std::string(connection::kDidCompleteSelector), [this](outside::ipc::Invocation& call) {
            auto result = connection::decodeResult(call.arguments.at(0));
            if (!result) return malformed("result");
            deliver(true, [result = std::move(*result)](KRTAutomaticPasswordChangeControllerStatusObserver& manager) {
                manager.automaticPasswordChangeDidCompleteWithResult(result);
            });
        });
    }

private:
    static void malformed(const char* what) { proxyLog().error("Ignoring a malformed report from Lumora: {}", {Pub(what)}); }
    void deliver(bool completed, std::function<void(KRTAutomaticPasswordChangeControllerStatusObserver&)> work) {
        outside::dispatch::Queue::main()->async([proxy = proxy_, lumora = lumora_, completed, work = std::move(work)] {
            const auto self = proxy.lock();
            const auto from = lumora.lock();
            if (!self || !from || self->lumoraConnection != from) return;
            self->noteLumoraReport(completed);
            work(self->manager_);
        });
    }
    const std::weak_ptr<Proxy> proxy_;
    const std::weak_ptr<outside::ipc::Connection> lumora_;
};

std::shared_ptr<Proxy> Proxy::make(VXAutomaticPasswordChangeManager& manager) {
    std::shared_ptr<Proxy> proxy(new Proxy(manager));
    proxy->sleepObserver = outside::ipc::observeSystemWillSleep([weak = std::weak_ptr<Proxy>(proxy)] {
        onMain(weak, [](Proxy& self) {
            if (!self.manager_.isRunning()) return;
            proxyLog().info("System is going to sleep; failing all pending password changes");
            self.manager_.failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::systemSleep), [] {});
        });
    });
    return proxy;
}

Proxy::~VXHalvoAutomaticPasswordChangeProxy() {
    // The browser has no more use: ending its connection ends it. The launch agent's
    // connection is ended too, not only released (as a look-up replacing it does): a look-up
    // still waiting for the agent's reply then ends with the connection's error, so the
    // manager's wait for the start ends. Released alone, the connection left that wait hanging
    // until the agent answered, which it need not ever do.
    if (lumoraConnection) lumoraConnection->invalidate();
    if (launchAgentConnection) launchAgentConnection->invalidate();
}

void Proxy::startAutomaticPasswordChange(KRTAutomaticPasswordChangeRequestContext context, VXWindowRef anchor, std::function<void()> started) {
    (void)anchor;
    if (!systemSleepActivity) {
        systemSleepActivity = outside::ipc::holdIdleSleepOff("lumora-password-manager", "Automatically changing vorerodid");
        // Without a login manager nothing holds sleep off; an empty token keeps one activity
        // for the session all the same.
        if (!systemSleepActivity) systemSleepActivity = std::make_shared<int>(0);
    }
    // The wait for the launch agent holds the proxy weakly: a proxy released meanwhile sends
    // and reports nothing, and only lets the caller's wait end.
    ensureLumoraConnection([weak = weak_from_this(), context = std::move(context), started = std::move(started)](outside::Result<void> connected) {
        const auto self = weak.lock();
        if (!self) return started();
        auto browser = connected ? self->lumoraRemoteObject() : outside::Result<outside::ipc::RemoteProxy>(connected.error());
        if (browser) {
            proxyLog().info("Sending password change request to Lumora for URL: {}", {Priv(context.url.absoluteString())});
            self->armSilenceDeadline();
            browser->call(std::string(connection::kStartSelector), {connection::encode(context)});
            return started();
        }
        proxyLog().error("Failed to send password change request: {}", {Pub(browser.error().debugDescription())});
        self->manager_.automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(context.savedAccountUUID, browser.error()));
        started();
    });
}

void Proxy::ensureLumoraConnection(std::function<void(outside::Result<void>)> done) {
    if (lumoraConnection && !lumoraConnectionLost_) return done({});
    lookUpLumora([weak = weak_from_this(), done = std::move(done)](outside::Result<outside::OwnedFd> endpoint) {
        // A proxy gone by the reply connects nothing; `done` still runs, so the wait ends.
        const auto self = weak.lock();
        if (!self) return done(changeError(KRTAutomaticPasswordChangeErrorCodes::browserUnreachable));
        if (!endpoint) return done(endpoint.error());
        auto adopted = outside::ipc::Connection::adopt(std::move(*endpoint));
        if (!adopted) return done(adopted.error());
        const auto lumora = *adopted;
        lumora->setRemoteObjectInterface(connection::requestHandlingInterface());
        lumora->setExportedInterface(connection::controllerStatusObserverInterface());
        lumora->setExportedObject(std::make_shared<Reports>(weak, lumora));
        // One action for both handlers, run once: an interrupted connection may be invalidated
        // after, and its browser went away only once.
        auto once = std::make_shared<std::atomic<bool>>(false);
        auto disconnected = [weak, once, which = std::weak_ptr<outside::ipc::Connection>(lumora)] {
            if (once->exchange(true)) return;
            onMain(weak, [which](Proxy& proxy) {
                // A connection that is no longer the proxy's (a fresh one replaced it) is not
                // the browser the proxy talks to: clearing would drop the live one.
                if (const auto gone = which.lock(); gone && gone == proxy.lumoraConnection) proxy.lumoraDisconnected();
            });
        };
        lumora->setInterruptionHandler(disconnected);
        lumora->setInvalidationHandler(disconnected);
        lumora->resume();
        self->lumoraConnection = lumora;
        self->lumoraConnectionLost_ = false;
        done({});
    });
}

void Proxy::lookUpLumora(std::function<void(outside::Result<outside::OwnedFd>)> done) {
    auto agent = outside::ipc::Connection::makeForService(std::string(connection::kLaunchAgentServiceName));
    agent->setRemoteObjectInterface(connection::requestServingInterface());
    agent->resume();
    // The previous look-up's connection is released, not invalidated.
    launchAgentConnection = agent;
    // The reply and the error handler run on the connection's queue, and only one of them; the
    // answer is taken to the main queue.
    auto answer = std::make_shared<std::function<void(outside::Result<outside::OwnedFd>)>>(
        [done = std::move(done)](outside::Result<outside::OwnedFd> endpoint) {
            outside::dispatch::Queue::main()->async([done, endpoint = std::make_shared<outside::Result<outside::OwnedFd>>(std::move(endpoint))] {
                done(std::move(*endpoint));
            });
        });
    const auto launcher = agent->remoteObjectProxyWithErrorHandler([answer](const outside::Error& error) {
        proxyLog().error("The message to the launch agent failed: {}", {Pub(error.debugDescription())});
        // The look-up ends with the failed delivery.
        (*answer)(error);
    });
    // Our connections know the remote object by the interface set just above, so this holds
    // here; the check stays as the guard against sending to an object that serves something else.
    if (!launcher.conformsTo(*connection::requestServingInterface()))
        return (*answer)(changeError(KRTAutomaticPasswordChangeErrorCodes::launchAgentUnreachable));
    launcher.call(std::string(connection::kPrewarmSelector), {}, [answer](Value::Array arguments) {
        const auto* endpoint = arguments.size() > 0 ? arguments[0].asDescriptor() : nullptr;
        const auto error = arguments.size() > 1 ? arguments[1].asError() : nullptr;
        if (error) return (*answer)(*error);
        // A reply with neither an endpoint nor an error is a failed look-up.
        if (!endpoint || !*endpoint || !(*endpoint)->valid()) return (*answer)(unreachable("The launch agent named no browser endpoint"));
        auto ours = (*endpoint)->duplicate();
        if (!ours) return (*answer)(unreachable(std::string("The browser endpoint could not be kept: ") + std::strerror(errno)));
        (*answer)(std::move(ours));
    });
}

outside::Result<outside::ipc::RemoteProxy> Proxy::lumoraRemoteObject() {
    // A connection whose browser went away is not sent to: it tells of its end only once, so a
    // request sent down it would never be answered.
    if (!lumoraConnection || lumoraConnectionLost_) return changeError(KRTAutomaticPasswordChangeErrorCodes::browserUnreachable);
    auto browser = lumoraConnection->remoteObjectProxyWithErrorHandler(
        [](const outside::Error& error) { proxyLog().error("The message to Lumora failed: {}", {Pub(error.debugDescription())}); });
    // As for the launch agent, the interface set on the connection makes this hold here.
    if (!browser.conformsTo(*connection::requestHandlingInterface())) return changeError(KRTAutomaticPasswordChangeErrorCodes::browserUnreachable);
    return browser;
}

void Proxy::lumoraDisconnected() {
    // Nothing more is sent down the connection from now on, and a start made while the session
    // below is still failing connects afresh.
    lumoraConnectionLost_ = true;
    ++silenceDeadline_;
    const auto clear = [](Proxy& self, const outside::ipc::Connection::Ptr& gone) {
        if (self.lumoraConnection != gone) return;
        self.lumoraConnection.reset();
        self.lumoraConnectionLost_ = false;
    };
    // A session that has ended is not failed again when its browser goes later (the browser
    // quits, or is closed): its new passwords may still wait staged, which is not complete,
    // and failing it would end it a second time, with a second clean-up, acknowledgement and
    // completion notification, and report changes that were made as failed. Only a session
    // that still runs has pending changes to fail.
    const auto session = manager_.currentActiveSession();
    if (session && manager_.isRunning()) {
        const auto all = session->allAccountsWithTasks();
        if (std::any_of(all.begin(), all.end(), [](const auto& e) { return !e.task.isComplete(); })) {
            proxyLog().error("Lumora disconnected; failing all pending password changes");
            // The connection is cleared once the failing has finished, not while it runs.
            manager_.failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::browserConnectionLost),
                                     [weak = weak_from_this(), gone = lumoraConnection, clear] {
                                         if (auto self = weak.lock()) clear(*self, gone);
                                     });
            return;
        }
    }
    clear(*this, lumoraConnection);
}

void Proxy::noteLumoraReport(bool completed) {
    // A change goes on: its silence deadline starts again. It is done: nothing is timed until
    // the next request.
    completed ? void(++silenceDeadline_) : armSilenceDeadline();
}

void Proxy::armSilenceDeadline() {
    const auto armed = ++silenceDeadline_;
    outside::dispatch::Queue::main()->after(kSilenceLimit, [weak = weak_from_this(), armed] {
        const auto self = weak.lock();
        if (!self || self->silenceDeadline_ != armed) return;
        proxyLog().error("The browser said nothing for {} seconds while changing a password; ending it",
                         {Pub(static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kSilenceLimit).count()))});
        self->endLumora();
    });
}

void Proxy::endLumora() {
    ++silenceDeadline_;
    // The browser ends with its connection; the invalidation handler runs the disconnect handling.
    if (lumoraConnection) lumoraConnection->invalidate();
}

void Proxy::cancelAutomaticPasswordChange(const std::string& savedAccountUniqueID) {
    if (!lumoraConnection) return;
    const auto browser = lumoraRemoteObject();
    if (!browser) return proxyLog().error("Failed to change password change request: {}", {Pub(browser.error().debugDescription())});
    proxyLog().info("Sending cancel request to Lumora for ID: {}", {Priv(savedAccountUniqueID)});
    browser->call(std::string(connection::kCancelSelector), {Value(savedAccountUniqueID)});
}

void Proxy::provideManualOneTimeCode(const std::string& code, const std::string& savedAccountUniqueID) {
    const auto browser = lumoraRemoteObject();
    if (!browser) return proxyLog().error("Failed to send manually entered one-time code: {}", {Pub(browser.error().debugDescription())});
    proxyLog().info("Sending a manually entered one-time code to Lumora for ID: {}", {Priv(savedAccountUniqueID)});
    browser->call(std::string(connection::kProvideManualOneTimeCodeSelector), {Value(code), Value(savedAccountUniqueID)});
}

void Proxy::cleanUpPostAutomaticPasswordChange(bool success) {
    (void)success;
    systemSleepActivity.reset();
}
