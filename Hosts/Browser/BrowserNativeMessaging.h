// The browser's end of its extensions' native messages. The engine reaches a native
// application only through a host manifest of its own, so the browser writes one per app that
// contains a loaded extension (named after the app's bundle identifier, lower case) into the
// engine's profile, each naming the relay program and allowing that app's extensions. The relay
// hands each message to the browser at a socket of a folder only this user may enter, named to
// the engine's programs in LUMORA_NATIVE_MESSAGING_SOCKET; a connection from another user is
// closed unread. Each message of an extension the engine runs goes to the extensions
// controller as the engine's `sendMessage` callback, which sends it on to the application
// extension that contains the extension; the reply (or the error) goes back through the relay.
//
// The engine starts the relay the same way for runtime.sendNativeMessage and for
// runtime.connectNative and tells it neither the name the extension used nor which of the two
// it was: every message is answered on its own, and the application identifier the controller
// is given is empty (the controller does not use it).
//
// Made and used on the main queue; the socket is served on threads of its own.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"

class KRTWebExtensionsController;

namespace lumora::browser {

class BrowserNativeMessaging : public std::enable_shared_from_this<BrowserNativeMessaging> {
public:
    // Listens in a new private folder under `runtimeDirectory` and names the socket in this
    // process's environment, which the engine (started later) and its programs inherit.
    // `manifestsDirectory`: the engine's folder of host manifests; `relay`: the relay program.
    static outside::Result<std::shared_ptr<BrowserNativeMessaging>> start(std::shared_ptr<KRTWebExtensionsController> controller,
                                                                          const std::filesystem::path& runtimeDirectory,
                                                                          std::filesystem::path manifestsDirectory,
                                                                          std::filesystem::path relay);
    // The relay beside this program.
    static std::filesystem::path relayBesideThisProgram();
    // The folder for the socket: $XDG_RUNTIME_DIR when set, else the temporary folder.
    static std::filesystem::path defaultRuntimeDirectory();
    ~BrowserNativeMessaging();

    // Writes the host manifests for the extensions the engine runs now, and removes those of
    // apps that have none any more.
    void registerHosts();
    const std::filesystem::path& socketPath() const { return socketPath_; }

    BrowserNativeMessaging() = default;

private:
    struct Session;
    void acceptConnections();
    void serve(std::shared_ptr<Session> session);
    void deliver(const std::shared_ptr<Session>& session, std::string text);

    std::weak_ptr<KRTWebExtensionsController> controller_;
    std::filesystem::path folder_;
    std::filesystem::path socketPath_;
    std::filesystem::path manifestsDirectory_;
    std::filesystem::path relay_;
    outside::OwnedFd listener_;
    outside::OwnedFd wake_[2];
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    std::set<std::string> writtenManifests_;
    // The connections being served, ended with this object.
    std::mutex sessionsLock_;
    std::vector<std::weak_ptr<Session>> sessions_;
};

}  // namespace lumora::browser
