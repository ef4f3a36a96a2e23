#include "Lockwell/AutomaticPasswordChange/VXHalvoAutomaticPasswordChangeProxy.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/SystemSleep.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeConnection.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace connection = KRTAutomaticPasswordChangeConnection;
using outside::Value;
using outside::log::Priv;
using outside::log::Pub;
using Proxy = VXHalvoAutomaticPasswordChangeProxy;

namespace {
const outside::log::Handle& proxyLog() { return KRTLog::automaticPasswordChange(); }

outside::Error changeError(std::int64_t code) { return KRTAutomaticPasswordChangeError(code).error(); }

// The browser could not be readied: the launch agent's code, with why.
outside::Error unreachable(const std::string& why) {
    return KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::launchAgentUnreachable, {{std::string(outside::ErrorKey::debugDescription), Value(why)}}).error();
}

// Ends a browser connection and takes back its export, the manager, which it holds unowned: a
// call of the browser's already queued then finds nothing exported. On the main queue, where
// the connection calls its exported object (which it reads under its lock at each call).
void endBrowserConnection(outside::ipc::Connection& browser) {
    browser.setExportedObject(nullptr);
    browser.invalidate();
}

// Runs `work` on the main queue with the proxy, if it still lives.
void onMain(const std::weak_ptr<Proxy>& weak, std::function<void(Proxy&)> work) {
    outside::dispatch::Queue::main()->async([weak, work = std::move(work)] {
        if (auto proxy = weak.lock()) work(*proxy);
    });
}

}  // namespace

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
    if (lumoraConnection) endBrowserConnection(*lumoraConnection);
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
            browser->call(std::string(connection::kStartSelector), {connection::encode(context)});
            return started();
        }
        proxyLog().error("Failed to send password change request: {}", {Pub(loggerDescription(browser.error()))});
        self->manager_.automaticPasswordChangeDidCompleteWithResult(KRTAutomaticPasswordChangeResult(context.savedAccountUUID, browser.error()));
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
        // The exported object is the manager, which implements the browser's report entries.
        // The connection holds it unowned, as the proxy does: held strongly, the manager would
        // hold the proxy that holds the connection that holds the manager, and none of them
        // would go when the manager's owner lets it go while a browser is connected (a fault:
        // the manager, its sessions and the browser's connection would live on). So the
        // connection must not outlive the manager's use: the proxy takes the export back from
        // every connection it ends (`endBrowserConnection`), on the main queue where the
        // connection calls the manager, so no call reaches a manager gone with its proxy.
        // A connection that is no longer the proxy's has so ended, and a stale browser reports
        // nothing. What the browser sent before an end it gave itself reaches the manager in
        // order, before the proxy hears of the end, as over a live connection.
        lumora->setExportedObject(std::shared_ptr<outside::ipc::ExportedObject>(std::shared_ptr<void>(), &self->manager_));
        // Calls come on the main queue, where the manager lives. A change is not timed: the
        // browser ends with its connection, so a browser that goes away is heard through the
        // handlers below, and one that still runs may take as long as its website needs.
        lumora->setQueue(outside::dispatch::Queue::main());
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
        // A connection replaced (one whose browser went away, or one of a look-up answered
        // earlier) is ended, so nothing more comes of it.
        if (self->lumoraConnection) endBrowserConnection(*self->lumoraConnection);
        self->lumoraConnection = lumora;
        self->lumoraConnectionLost_ = false;
        done({});
    });
}

void Proxy::lookUpLumora(std::function<void(outside::Result<outside::OwnedFd>)> done) {
    auto agent = outside::ipc::Connection::makeForService(std::string(connection::kLaunchAgentServiceName));
    agent->setRemoteObjectInterface(connection::requestServingInterface());
    agent->resume();
    // The previous look-up's connection is released, not invalidated: its look-up, if it still
    // waits, gets its answer. Released alone it would stay open, though (our connections live
    // while their socket is registered, until invalidated), one descriptor in each process per
    // look-up; so it is closed once its answer has come, when nothing can wait on it any more:
    // here when it has already answered, else as its answer comes.
    if (launchAgentConnection && launchAgentAnswered_) launchAgentConnection->invalidate();
    launchAgentConnection = agent;
    launchAgentAnswered_ = false;
    // The reply and the error handler run on the connection's queue, and only one of them; the
    // answer is taken to the main queue.
    auto answer = std::make_shared<std::function<void(outside::Result<outside::OwnedFd>)>>(
        [weak = weak_from_this(), asked = std::weak_ptr<outside::ipc::Connection>(agent), done = std::move(done)](outside::Result<outside::OwnedFd> endpoint) {
            outside::dispatch::Queue::main()->async([weak, asked, done, endpoint = std::make_shared<outside::Result<outside::OwnedFd>>(std::move(endpoint))] {
                if (const auto self = weak.lock(); self && self->launchAgentConnection == asked.lock()) self->launchAgentAnswered_ = true;
                else if (const auto replaced = asked.lock()) replaced->invalidate();
                done(std::move(*endpoint));
            });
        });
    const auto launcher = agent->remoteObjectProxyWithErrorHandler([answer](const outside::Error& error) {
        proxyLog().error("The message to the launch agent failed: {}", {Pub(loggerDescription(error))});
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
        [](const outside::Error& error) { proxyLog().error("The message to Lumora failed: {}", {Pub(loggerDescription(error))}); });
    // As for the launch agent, the interface set on the connection makes this hold here.
    if (!browser.conformsTo(*connection::requestHandlingInterface())) return changeError(KRTAutomaticPasswordChangeErrorCodes::browserUnreachable);
    return browser;
}

void Proxy::lumoraDisconnected() {
    // Nothing more is sent down the connection from now on, and a start made while the session
    // below is still failing connects afresh.
    lumoraConnectionLost_ = true;
    const auto clear = [](Proxy& self, const outside::ipc::Connection::Ptr& gone) {
        if (self.lumoraConnection != gone) return;
        if (gone) endBrowserConnection(*gone);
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

void Proxy::cancelAutomaticPasswordChange(const std::string& savedAccountUniqueID) {
    if (!lumoraConnection) return;
    const auto browser = lumoraRemoteObject();
    if (!browser) return proxyLog().error("Failed to change password change request: {}", {Pub(loggerDescription(browser.error()))});
    proxyLog().info("Sending cancel request to Lumora for ID: {}", {Priv(savedAccountUniqueID)});
    browser->call(std::string(connection::kCancelSelector), {Value(savedAccountUniqueID)});
}

void Proxy::provideManualOneTimeCode(const std::string& code, const std::string& savedAccountUniqueID) {
    const auto browser = lumoraRemoteObject();
    if (!browser) return proxyLog().error("Failed to send manually entered one-time code: {}", {Pub(loggerDescription(browser.error()))});
    proxyLog().info("Sending a manually entered one-time code to Lumora for ID: {}", {Priv(savedAccountUniqueID)});
    browser->call(std::string(connection::kProvideManualOneTimeCodeSelector), {Value(code), Value(savedAccountUniqueID)});
}

void Proxy::cleanUpPostAutomaticPasswordChange(bool success) {
    (void)success;
    systemSleepActivity.reset();
}
