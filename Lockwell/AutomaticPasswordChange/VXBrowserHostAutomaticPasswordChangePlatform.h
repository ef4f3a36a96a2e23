// The browser road of the app's automatic password changes: readying the browser starts the
// browser host program as this process's child (an argument list, never a shell) with one end
// of a private socket pair as its descriptor 3, and the connection over the other end carries
// the change requests to the browser and its reports back to the manager. The secrets of a
// request travel only on that connection, never on a command line or in a log.
//
// A browser that ends, or closes its end, disconnects the proxy (which fails the session's
// unfinished changes). A browser that says nothing for `silenceLimit` while a change of it
// runs counts as hung: it is ended (asked first, then killed) and so disconnected too. Without
// running changes the browser is let go after `idleLimit`.
//
// System sleep and the sleep-preventing activity have no stand-in here: the tokens are empty
// holders and no will-sleep notice comes.
//
// Main queue only; the process and the connection call back on their own threads and hop to
// the main queue.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/AutomaticPasswordChange/VXHalvoAutomaticPasswordChangeProxy.h"

class VXBrowserHostAutomaticPasswordChangePlatform final : public VXHalvoAutomaticPasswordChangeProxy::Platform,
                                                           public std::enable_shared_from_this<VXBrowserHostAutomaticPasswordChangePlatform> {
public:
    // The option the browser host serves the requests of descriptor 3 under.
    static constexpr const char* kBrowserOption = "--change-password-requests";
    // The defaults key (the app's own domain) naming another browser host program.
    static constexpr const char* kBrowserProgramDefaultsKey = "AutomaticPasswordChangeBrowserProgram";

    struct Options {
        // The browser host program; `defaultBrowserProgram()` when empty.
        std::filesystem::path browserProgram;
        // Arguments given to it before `kBrowserOption`.
        std::vector<std::string> arguments;
        std::chrono::milliseconds silenceLimit{std::chrono::minutes(5)};
        std::chrono::milliseconds idleLimit{std::chrono::minutes(2)};
    };

    static std::shared_ptr<VXBrowserHostAutomaticPasswordChangePlatform> make();
    static std::shared_ptr<VXBrowserHostAutomaticPasswordChangePlatform> make(Options options);
    ~VXBrowserHostAutomaticPasswordChangePlatform() override;

    // The program named by the defaults key when set, else "lumora-browser" beside this
    // process's own program.
    static std::filesystem::path defaultBrowserProgram();

    void prewarmBrowser(std::function<void(outside::Result<std::string>)> reply) override;
    outside::Result<std::shared_ptr<VXHalvoAutomaticPasswordChangeProxy::BrowserLink>> connect(
        const std::string& endpoint, VXAutomaticPasswordChangeManager& manager, std::function<void()> disconnected) override;
    std::shared_ptr<void> beginSleepPreventingActivity(const std::string& reason) override;
    std::shared_ptr<void> observeSystemWillSleep(std::function<void()> willSleep) override;

    // The running browser's process identifier, when one runs.
    std::optional<int> browserProcessIdentifier() const;

    struct State;

private:
    explicit VXBrowserHostAutomaticPasswordChangePlatform(Options options);
    std::shared_ptr<State> state_;
};

// Gives the manager its browser road over the browser host program.
void VXInstallBrowserHostAutomaticPasswordChangeProxy(VXAutomaticPasswordChangeManager& manager);
