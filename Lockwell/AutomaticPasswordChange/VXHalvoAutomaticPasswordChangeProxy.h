// The manager's road to the browser: the browser's launch agent readies the browser and names
// its change endpoint; one connection to that endpoint carries the change requests one way and
// the browser's reports back to the manager. While changes run, idle system sleep is held off;
// when the system is about to sleep, or the browser goes away while a task of the session is
// unfinished, the session's accounts fail. A request that cannot be delivered ends as a failed
// change of its account.
//
// What lies outside (the launch agent, the connection, the system's activities and sleep) is
// reached through `Platform`: make(manager) builds the proxy over the app's own road (the
// browser host's launch agent and change endpoint, over the inter-process connections, and the
// login manager's sleep lock), which the app sets as the manager's proxy. Main queue only; the
// platform may call back on any queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeApplicationProxy.h"
#include "Outside/Base/Error.h"

class VXAutomaticPasswordChangeManager;

class VXHalvoAutomaticPasswordChangeProxy final : public VXAutomaticPasswordChangeApplicationProxy,
                                                  public std::enable_shared_from_this<VXHalvoAutomaticPasswordChangeProxy> {
public:
    // The browser's change endpoint, connected.
    class BrowserLink {
    public:
        virtual ~BrowserLink() = default;
        virtual void startAutomaticPasswordChange(const KRTAutomaticPasswordChangeRequestContext& context) = 0;
        virtual void cancelAutomaticPasswordChange(const std::string& savedAccountUniqueID) = 0;
        virtual void provideManualOneTimeCode(const std::string& code, const std::string& savedAccountUniqueID) = 0;
        // The browser's object stands for a change request handler.
        virtual bool remoteObjectConforms() const = 0;
    };
    class Platform {
    public:
        virtual ~Platform() = default;
        // Asks the launch agent to ready the browser; answers once with its change endpoint or why not.
        virtual void prewarmBrowser(std::function<void(outside::Result<std::string>)> reply) = 0;
        // Connects to the endpoint, with the manager receiving the browser's reports;
        // `disconnected` runs once when the connection is interrupted or invalidated.
        virtual outside::Result<std::shared_ptr<BrowserLink>> connect(const std::string& endpoint, VXAutomaticPasswordChangeManager& manager,
                                                                       std::function<void()> disconnected) = 0;
        // Held while changes run; releasing it ends the activity.
        virtual std::shared_ptr<void> beginSleepPreventingActivity(const std::string& reason) = 0;
        // Until the token goes, `willSleep` runs on the main queue each time the system is about to sleep.
        virtual std::shared_ptr<void> observeSystemWillSleep(std::function<void()> willSleep) = 0;
    };

    // The manager must outlive the proxy (it holds it). The proxy over the browser host program.
    static std::shared_ptr<VXHalvoAutomaticPasswordChangeProxy> make(VXAutomaticPasswordChangeManager& manager);
    // The same over another road to the browser.
    static std::shared_ptr<VXHalvoAutomaticPasswordChangeProxy> make(VXAutomaticPasswordChangeManager& manager, std::shared_ptr<Platform> platform);

    VXAutomaticPasswordChangeManager& manager() const { return manager_; }

    void startAutomaticPasswordChange(KRTAutomaticPasswordChangeRequestContext context, VXWindowRef anchor, std::function<void()> started) override;
    void cancelAutomaticPasswordChange(const std::string& savedAccountUniqueID) override;
    void provideManualOneTimeCode(const std::string& code, const std::string& savedAccountUniqueID) override;
    void cleanUpPostAutomaticPasswordChange(bool success) override;

private:
    VXHalvoAutomaticPasswordChangeProxy(VXAutomaticPasswordChangeManager& manager, std::shared_ptr<Platform> platform)
        : manager_(manager), platform_(std::move(platform)) {}
    void ensureConnection(std::function<void(outside::Result<void>)> done);
    outside::Result<std::shared_ptr<BrowserLink>> browser() const;
    void browserDisconnected();

    VXAutomaticPasswordChangeManager& manager_;
    const std::shared_ptr<Platform> platform_;
    std::shared_ptr<BrowserLink> link_;
    // The browser behind `link_` went away; the link is kept until its session has failed.
    bool linkLost_ = false;
    std::shared_ptr<void> systemSleepActivity_;
    std::shared_ptr<void> sleepObserver_;
};
