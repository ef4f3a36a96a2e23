// The launch agent's side of automatic password changes: it serves
// `KRTAutomaticPasswordChangeRequestServing` on the agent's named service. Each prewarm request
// starts the browser program (an argument list, never a shell) with the option its change
// requests are served under and one end of a new private socket pair as its descriptor 3, and
// replies with the other end as the browser's listener endpoint; a browser that cannot be
// started is replied as the error. The browser serves that one connection and ends when it
// closes. The connect request, which the password manager never sends, is refused.
//
// Only a program whose manifest grants `kClientEntitlement` may ask: the endpoint lets its
// holder have the person's passwords changed, so another program of the user gets an error and
// no browser.
//
// Thread-safe; the processes it started are ended when it goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"

namespace outside::desktop {
class ExtensionProcess;
}

class KRTAutomaticPasswordChangeBrowserLauncher : public std::enable_shared_from_this<KRTAutomaticPasswordChangeBrowserLauncher> {
public:
    static constexpr const char* kClientEntitlement = "com.zantic.Marrowin.automatic-password-change-client";
    // The option the browser serves the change requests of descriptor 3 under.
    static constexpr const char* kBrowserOption = "--change-password-requests";

    // `browserProgram` is started with `arguments`, then `kBrowserOption`.
    static std::shared_ptr<KRTAutomaticPasswordChangeBrowserLauncher> make(std::filesystem::path browserProgram,
                                                                         std::vector<std::string> arguments = {});
    ~KRTAutomaticPasswordChangeBrowserLauncher();

    // Adds the serving requests to the agent's exported object.
    void addMethods(outside::ipc::MethodTable& table);
    // Readies a browser for `peer` and replies (endpoint or null, error or null).
    void prewarm(const outside::ipc::Connection* peer, outside::ipc::ReplyBlock reply);

    // The browsers started that still run.
    std::vector<pid_t> runningBrowsers() const;

private:
    KRTAutomaticPasswordChangeBrowserLauncher(std::filesystem::path browserProgram, std::vector<std::string> arguments)
        : browserProgram_(std::move(browserProgram)), arguments_(std::move(arguments)) {}

    const std::filesystem::path browserProgram_;
    const std::vector<std::string> arguments_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<outside::desktop::ExtensionProcess>> browsers_;  // guarded by mutex_
};
