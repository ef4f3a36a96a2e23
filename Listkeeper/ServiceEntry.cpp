#include "Listkeeper/ServiceEntry.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Cloakwise/Logging.h"
#include "Cloakwise/PathHelpers.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Listener.h"
#include "Outside/IPC/Sandbox.h"
#include "Outside/IPC/ServiceRegistry.h"
#include "Listkeeper/Configuration.h"
#include "Listkeeper/OSVariantHelpers.h"
#include "Listkeeper/Server.h"
#include "Listkeeper/StringConstants.h"

namespace Backend {

using outside::log::Priv;
using outside::log::Pub;
namespace ipc = outside::ipc;

namespace {

// The directory holding the library this code was loaded from (the libraries the service
// loads live there).
outside::Result<std::string> frameworksDirectory() {
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void*>(&UQOSLogServer), &info) == 0 || !info.dli_fname)
        return outside::Error::withDescription("CloakwiseErrorDomain", 1, "Couldn't retrieve framework path");
    std::error_code ec;
    auto path = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) return outside::Error::withDescription("CloakwiseErrorDomain", 1, "Couldn't retrieve framework path");
    return path.parent_path().string();
}

// `failure` is the line to log when the path cannot be resolved; "%d" in it stands for errno.
outside::Result<std::string> realPath(const std::filesystem::path& path, std::string_view failure) {
    std::error_code ec;
    auto real = std::filesystem::canonical(path, ec);
    if (ec) {
        std::string line(failure);
        if (auto at = line.find("%d"); at != std::string::npos) line.replace(at, 2, std::to_string(ec.value()));
        return outside::Error::withDescription("CloakwiseErrorDomain", ec.value(), std::move(line));
    }
    return real.string();
}

class ServiceDelegate final : public ipc::ListenerDelegate {
public:
    explicit ServiceDelegate(Server& server) : server_(server) {}

    bool shouldAcceptNewConnection(ipc::Listener&, const ipc::Connection::Ptr& connection) override {
        // Only this user's processes may ask for lists (the transport checks the same).
        if (connection->effectiveUserIdentifier() != ::geteuid()) {
            UQOSLogIPC().error("Refusing a client of another user: PID[{}]", {Pub(connection->processIdentifier())});
            return false;
        }
        Server& server = server_;
        auto queue = server.workQueue();
        // Connections may outlive the server (its owner decides); their late events do nothing.
        std::weak_ptr<const void> alive = server.lifetime();
        // The connection delivers its events on the work queue, after the server has taken it:
        // the listener resumes it once this answers, and a first message handled before the
        // server installed its handler would be lost.
        connection->setQueue(queue);
        queue->async([&server, alive, connection] {
            if (!alive.expired()) server.handleNewConnection(connection);
        });
        return true;
    }

    void listenerDidReceiveError(ipc::Listener&, const outside::Error& error) override {
        UQOSLogIPC().error("Handled error from client: {}", {Priv(error.localizedDescription())});
    }

private:
    Server& server_;
};

}  // namespace

std::string sandboxProfileText(bool internalBuild, bool withPreferences) {
    std::string profile =
        "# Everything below the user cache directory (the service makes its list directory\n"
        "# there itself), the temporary files, and the libraries the service loads. System\n"
        "# libraries and configuration are readable by default; the network stays open for the\n"
        "# list server.\n"
        "write ${CACHE_DIR}\n"
        "write ${TEMP_DIR}\n"
        "write ${SOCKET_DIR}\n"
        "read ${FRAMEWORKS_DIR}\n"
        "read ${MANAGED_PREFERENCES_DIR}\n";
    // The list server is a setting; only internal builds serve the message that changes it.
    if (withPreferences) profile += internalBuild ? "write ${PREFERENCES_DIR}\n" : "read ${PREFERENCES_DIR}\n";
    return profile;
}

outside::Result<std::map<std::string, std::string>> sandboxParameters([[maybe_unused]] bool internalBuild) {
    std::map<std::string, std::string> parameters;
    auto temp = realPath(outside::xdg::tempDir(), "Error calling realpath on the private temporary directory path with error: %d");
    if (!temp) return temp.error();
    auto cache = Platform::getUserCacheDirectory();
    if (!cache)
        return outside::Error::withDescription("CloakwiseErrorDomain", cache.error().code,
                                               "Couldn't retrieve private cache directory path with error: " +
                                                   std::to_string(cache.error().code));
    // A user's cache directory need not exist yet here (nothing makes it at login), and its
    // real path needs it: it is made first, the list directory below it is left to the
    // server. One that cannot be made fails the real-path step below.
    (void)Platform::createDirectoryWithIntermediateDirectories(*cache);
    auto realCache = realPath(*cache, "Error calling realpath on the private cache directory path with error: %d.");
    if (!realCache) return realCache.error();
    auto home = realPath(outside::xdg::home(), "Error calling realpath on the home directory.");
    if (!home) return home.error();
    auto sockets = outside::ipc::ServiceRegistry::socketDirectory();
    if (!sockets) return sockets.error();
    auto frameworks = frameworksDirectory();
    if (!frameworks) return frameworks.error();
    parameters["HOME_DIR"] = *home;
    parameters["CACHE_DIR"] = *realCache;
    parameters["TEMP_DIR"] = *temp;
    parameters["FRAMEWORKS_DIR"] = *frameworks;
    parameters["SOCKET_DIR"] = sockets->string();
    // The preferences folder is named in the profile only when it exists (a rule needs its
    // path): one that cannot be made holds no preferences to read, and the service starts with
    // the defaults' own values.
    auto preferences = outside::Defaults::defaultsDirectory();
    if (outside::createDirectories(preferences)) parameters["PREFERENCES_DIR"] = preferences.string();
    parameters["MANAGED_PREFERENCES_DIR"] = Configuration::managedPreferencesDirectory().string();
    return parameters;
}

outside::Status setUpSandbox() {
    bool internal = Platform::isZanticInternalInstall();
    auto parameters = sandboxParameters(internal);
    if (!parameters) return parameters.error();
    auto initialized = ipc::Sandbox::initialize(sandboxProfileText(internal, parameters->count("PREFERENCES_DIR") > 0), *parameters);
    if (!initialized)
        return outside::Error::withDescription("CloakwiseErrorDomain", initialized.error().code,
                                               "Could not initialize the sandbox with error: " +
                                                   initialized.error().localizedDescription());
    return initialized;
}

ServiceListener serveClients(Server& server, std::shared_ptr<ipc::Listener> listener) {
    ServiceListener result{std::move(listener), std::make_shared<ServiceDelegate>(server)};
    result.listener->setDelegate(result.delegate);
    result.listener->resume();
    return result;
}

outside::Result<ServiceListener> listenForClients(Server& server, std::string serviceName) {
    auto listener = ipc::Listener::makeForService(std::move(serviceName));
    if (!listener) return listener.error();
    return serveClients(server, *listener);
}

void Server::start(const char* serviceName, ConnectionProvider provider) {
    // A state-dump request (SIGUSR1) is read by the dump's watcher alone: it is blocked here,
    // while this is the process's only thread, so that every thread started later (the lists'
    // workers among them) has it blocked too and the signal never ends the process.
    sigset_t dumpRequest;
    sigemptyset(&dumpRequest);
    sigaddset(&dumpRequest, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &dumpRequest, nullptr);
    ::setenv("LS_PROCESS_WILL_BE_SANDBOXED", "1", 1);
    // Landlock confines the calling thread and the threads it starts later, so the sandbox is
    // set up first, while this is the process's only thread; everything else starts after it.
    // File quarantine has no counterpart here: the confinement is the whole of the sandbox.
    if (auto sandbox = setUpSandbox(); !sandbox) {
        // The error's text is the whole line: which step failed, and how.
        UQOSLogSandbox().error("{}", {Pub(sandbox.error().localizedDescription())});
        std::exit(1);
    }
    Server& server = Server::shared();
    static std::once_flag activated;
    std::call_once(activated, [&] {
        // Kept, with what serves it, for the life of the process.
        static ServiceListener serving;
        auto connection = provider(serviceName);
        if (!connection) {
            UQOSLogServer().fault("Failed to listen as {}", {Pub(std::string(serviceName))});
            std::exit(1);
        }
        serving = serveClients(server, std::move(connection));
    });
}

void setUpIPCService(std::shared_ptr<ipc::Listener> connection) {
    Server::start(kServiceName.data(), [connection](const char*) {
        connection->setQueue(outside::dispatch::Queue::main());
        return connection;
    });
}

int runService() {
    // The name is taken before anything else: a copy that finds it served by another ends
    // here, before the server is built or any thread has started.
    auto listener = ipc::Listener::makeForService(std::string(kServiceName));
    if (!listener) {
        UQOSLogServer().fault("Failed to listen as {}: {}", {Pub(kServiceName), Pub(listener.error().localizedDescription())});
        return 1;
    }
    setUpIPCService(std::move(*listener));
    // Started on demand, it then lives as long as the system keeps it running: it does not end
    // itself when idle (its lists' retry state lives in this process), and it never returns
    // from here; the system ends it with a signal.
    return outside::dispatch::runMain();
}

}  // namespace Backend
