// The browser road of the app's automatic password changes: readying the browser asks the
// browser's launch agent, on its named service, to prewarm a browser for automatic password
// changes; the agent starts it and replies with its listener endpoint, and the connection made
// to that endpoint carries the change requests to the browser and its reports back to the
// manager. The secrets of a request travel only on that connection, never on a command line or
// in a log.
//
// A browser that ends, or closes its end, disconnects the proxy (which fails the session's
// unfinished changes). A browser that says nothing for `silenceLimit` while a change of it
// runs counts as hung: its connection is ended, which ends it, and so it is disconnected too.
// The limit is not asked of the connection's users: it mends a fault. A browser that hangs
// without closing its end would otherwise never report nor disconnect, so the manager would
// hold the session in processing for good (no other change could start, nothing would fail
// it). The limit is far above the browser's own waits (its longest, for a typed-in one-time
// code, ends within 200 seconds), so a change that still talks is never cut short. Without a
// running change nothing is timed: the connection stays after the clean-up of a session, and
// the next change is sent on it; a browser that hung meanwhile is caught by the limit then.
//
// The sleep-preventing activity is the login manager's lock against idle sleep, and the
// will-sleep notice its announcement that the system is about to sleep (outside::ipc's
// SystemSleep). Without a login manager there is no system sleep to hold off or hear of: the
// tokens are then empty holders and no notice comes.
//
// Main queue only; the connections call back on their own queues and hop to the main queue.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Lockwell/AutomaticPasswordChange/VXHalvoAutomaticPasswordChangeProxy.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeConnection.h"

class VXBrowserHostAutomaticPasswordChangePlatform final : public VXHalvoAutomaticPasswordChangeProxy::Platform,
                                                           public std::enable_shared_from_this<VXBrowserHostAutomaticPasswordChangePlatform> {
public:
    struct Options {
        // The launch agent's named service.
        std::string launchAgentService{KRTAutomaticPasswordChangeConnection::kLaunchAgentServiceName};
        std::chrono::milliseconds silenceLimit{std::chrono::minutes(5)};
    };

    static std::shared_ptr<VXBrowserHostAutomaticPasswordChangePlatform> make();
    static std::shared_ptr<VXBrowserHostAutomaticPasswordChangePlatform> make(Options options);
    ~VXBrowserHostAutomaticPasswordChangePlatform() override;

    void prewarmBrowser(std::function<void(outside::Result<std::string>)> reply) override;
    outside::Result<std::shared_ptr<VXHalvoAutomaticPasswordChangeProxy::BrowserLink>> connect(
        const std::string& endpoint, VXAutomaticPasswordChangeManager& manager, std::function<void()> disconnected) override;
    std::shared_ptr<void> beginSleepPreventingActivity(const std::string& reason) override;
    std::shared_ptr<void> observeSystemWillSleep(std::function<void()> willSleep) override;

    struct State;

private:
    explicit VXBrowserHostAutomaticPasswordChangePlatform(Options options);
    std::shared_ptr<State> state_;
};
