#include "Lockwell/AutomaticPasswordChange/VXHalvoAutomaticPasswordChangeProxy.h"

#include <algorithm>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Lockwell/AutomaticPasswordChange/VXBrowserHostAutomaticPasswordChangePlatform.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using outside::log::Priv;
using outside::log::Pub;
using Proxy = VXHalvoAutomaticPasswordChangeProxy;

namespace {
const outside::log::Handle& proxyLog() { return KRTLog::automaticPasswordChange(); }

outside::Error changeError(std::int64_t code) { return KRTAutomaticPasswordChangeError(code).error(); }

// Runs `work` on the main queue with the proxy, if it still lives.
void onMain(const std::weak_ptr<Proxy>& weak, std::function<void(Proxy&)> work) {
    outside::dispatch::Queue::main()->async([weak, work = std::move(work)] {
        if (auto proxy = weak.lock()) work(*proxy);
    });
}
}  // namespace

std::shared_ptr<Proxy> Proxy::make(VXAutomaticPasswordChangeManager& manager) {
    return make(manager, VXBrowserHostAutomaticPasswordChangePlatform::make());
}

std::shared_ptr<Proxy> Proxy::make(VXAutomaticPasswordChangeManager& manager, std::shared_ptr<Platform> platform) {
    std::shared_ptr<Proxy> proxy(new Proxy(manager, std::move(platform)));
    proxy->sleepObserver_ = proxy->platform_->observeSystemWillSleep([weak = std::weak_ptr<Proxy>(proxy)] {
        onMain(weak, [](Proxy& self) {
            if (!self.manager_.isRunning()) return;
            proxyLog().info("System is going to sleep; failing all pending password changes");
            self.manager_.failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::systemSleep), [] {});
        });
    });
    return proxy;
}

void Proxy::startAutomaticPasswordChange(KRTAutomaticPasswordChangeRequestContext context, VXWindowRef anchor, std::function<void()> started) {
    (void)anchor;
    if (!systemSleepActivity_) systemSleepActivity_ = platform_->beginSleepPreventingActivity("Automatically changing vorerodid");
    // The wait for the launch agent holds the proxy weakly: a proxy released meanwhile sends
    // and reports nothing, and only lets the caller's wait end.
    ensureConnection([weak = weak_from_this(), context = std::move(context), started = std::move(started)](outside::Result<void> connected) {
        const auto self = weak.lock();
        if (!self) return started();
        auto link = connected ? self->browser() : outside::Result<std::shared_ptr<BrowserLink>>(connected.error());
        if (link) {
            proxyLog().info("Sending password change request to Lumora for URL: {}", {Priv(context.url.absoluteString())});
            (*link)->startAutomaticPasswordChange(context);
            return started();
        }
        proxyLog().error("Failed to send password change request: {}", {Pub(link.error().debugDescription())});
        self->manager_.automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(context.savedAccountUUID, link.error()));
        started();
    });
}

void Proxy::ensureConnection(std::function<void(outside::Result<void>)> done) {
    if (link_ && !linkLost_) return done({});
    platform_->prewarmBrowser([weak = weak_from_this(), done = std::move(done)](outside::Result<std::string> endpoint) mutable {
        outside::dispatch::Queue::main()->async([weak, endpoint = std::move(endpoint), done = std::move(done)]() mutable {
            // A proxy gone by the reply connects nothing; `done` still runs, so the wait ends.
            const auto self = weak.lock();
            if (!self) return done(changeError(KRTAutomaticPasswordChangeErrorCodes::browserUnreachable));
            if (!endpoint) return done(endpoint.error());
            auto link = self->platform_->connect(*endpoint, self->manager_, [weak] {
                onMain(weak, [](Proxy& proxy) { proxy.browserDisconnected(); });
            });
            if (!link) return done(link.error());
            self->link_ = std::move(*link);
            self->linkLost_ = false;
            done({});
        });
    });
}

outside::Result<std::shared_ptr<Proxy::BrowserLink>> Proxy::browser() const {
    if (!link_ || linkLost_ || !link_->remoteObjectConforms()) return changeError(KRTAutomaticPasswordChangeErrorCodes::browserUnreachable);
    return link_;
}

void Proxy::browserDisconnected() {
    // The link is dead from now on: nothing more is sent down it, and a start made while the
    // session below is still failing connects afresh (the old connection tells of its end
    // only once, so a request sent down it would never be answered).
    linkLost_ = true;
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
            // The link is cleared once the failing has finished, not while it runs.
            manager_.failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::browserConnectionLost),
                                     [weak = weak_from_this(), gone = link_] {
                                         if (auto self = weak.lock(); self && self->link_ == gone) {
                                             self->link_.reset();
                                             self->linkLost_ = false;
                                         }
                                     });
            return;
        }
    }
    link_.reset();
    linkLost_ = false;
}

void Proxy::cancelAutomaticPasswordChange(const std::string& savedAccountUniqueID) {
    if (!link_) return;
    const auto link = browser();
    if (!link) return proxyLog().error("Failed to change password change request: {}", {Pub(link.error().debugDescription())});
    proxyLog().info("Sending cancel request to Lumora for ID: {}", {Priv(savedAccountUniqueID)});
    (*link)->cancelAutomaticPasswordChange(savedAccountUniqueID);
}

void Proxy::provideManualOneTimeCode(const std::string& code, const std::string& savedAccountUniqueID) {
    const auto link = browser();
    if (!link) return proxyLog().error("Failed to send manually entered one-time code: {}", {Pub(link.error().debugDescription())});
    proxyLog().info("Sending a manually entered one-time code to Lumora for ID: {}", {Priv(savedAccountUniqueID)});
    (*link)->provideManualOneTimeCode(code, savedAccountUniqueID);
}

void Proxy::cleanUpPostAutomaticPasswordChange(bool success) {
    (void)success;
    systemSleepActivity_.reset();
}
