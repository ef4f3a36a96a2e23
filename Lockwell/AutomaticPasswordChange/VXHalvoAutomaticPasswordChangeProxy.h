// The manager's road to the browser: the browser's launch agent readies the browser and names
// its change endpoint; one connection to that endpoint carries the change requests one way and
// the browser's reports back to the manager. While changes run, idle system sleep is held off;
// when the system is about to sleep, or the browser goes away while a task of the session is
// unfinished, the session's accounts fail. A request that cannot be delivered ends as a failed
// change of its account.
//
// The launch agent is the per-user named service `com.zantic.LumoraLaunchAgent`; the browser's
// endpoint is the socket its prewarm reply hands over. The sleep-preventing activity is the
// login manager's lock against idle sleep, and the will-sleep notice its announcement that the
// system is about to sleep (outside::ipc's SystemSleep); without a login manager there is no
// system sleep to hold off or hear of, and the tokens then hold nothing.
//
// The browser connection's exported object is the manager, which takes the browser's reports.
//
// A change of the browser is not timed: the connection stays while the browser keeps it, after
// the clean-up of a session too, and the next change is sent on it.
//
// Main queue only. The browser connection delivers on the main queue; the launch agent's calls
// back on its own queue, and its answers hop to the main queue, holding the proxy weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeApplicationProxy.h"
#include "Outside/Base/Error.h"
#include "Outside/IPC/Connection.h"

class VXAutomaticPasswordChangeManager;

class VXHalvoAutomaticPasswordChangeProxy final : public VXAutomaticPasswordChangeApplicationProxy,
                                                  public std::enable_shared_from_this<VXHalvoAutomaticPasswordChangeProxy> {
public:
    // The manager must outlive the proxy (it holds it).
    static std::shared_ptr<VXHalvoAutomaticPasswordChangeProxy> make(VXAutomaticPasswordChangeManager& manager);
    ~VXHalvoAutomaticPasswordChangeProxy() override;

    VXAutomaticPasswordChangeManager& manager() const { return manager_; }

    void startAutomaticPasswordChange(KRTAutomaticPasswordChangeRequestContext context, VXWindowRef anchor, std::function<void()> started) override;
    void cancelAutomaticPasswordChange(const std::string& savedAccountUniqueID) override;
    void provideManualOneTimeCode(const std::string& code, const std::string& savedAccountUniqueID) override;
    void cleanUpPostAutomaticPasswordChange(bool success) override;

private:
    explicit VXHalvoAutomaticPasswordChangeProxy(VXAutomaticPasswordChangeManager& manager) : manager_(manager) {}
    void ensureLumoraConnection(std::function<void(outside::Result<void>)> done);
    void lookUpLumora(std::function<void(outside::Result<outside::OwnedFd>)> done);
    outside::Result<outside::ipc::RemoteProxy> lumoraRemoteObject();
    void lumoraDisconnected();

    VXAutomaticPasswordChangeManager& manager_;
    outside::ipc::Connection::Ptr launchAgentConnection;
    outside::ipc::Connection::Ptr lumoraConnection;
    std::shared_ptr<void> systemSleepActivity;
    std::shared_ptr<void> sleepObserver;
    // The browser behind `lumoraConnection` went away; the connection is kept until its session
    // has failed, but nothing more is sent down it.
    bool lumoraConnectionLost_ = false;
    // The look-up on `launchAgentConnection` has had its answer.
    bool launchAgentAnswered_ = false;
};
