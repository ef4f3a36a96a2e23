#include "Outside/Desktop/ExtensionRequestHost.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "Outside/Base/UUID.h"

namespace outside::desktop {

namespace {

constexpr const char* kRequestHostDomain = "com.zantic.outside.Desktop.ExtensionRequestHost";

// Never destroyed: watcher threads may report a request's end while the process exits.
std::mutex& sharedLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::shared_ptr<ExtensionRequestHost>& sharedHost() {
    static auto* host = new std::shared_ptr<ExtensionRequestHost>;
    return *host;
}

}  // namespace

std::shared_ptr<ExtensionRequestHost> ExtensionRequestHost::make() {
    return std::shared_ptr<ExtensionRequestHost>(new ExtensionRequestHost());
}

std::shared_ptr<ExtensionRequestHost> ExtensionRequestHost::shared() {
    std::lock_guard lock(sharedLock());
    if (!sharedHost()) sharedHost() = make();
    return sharedHost();
}

void ExtensionRequestHost::setShared(std::shared_ptr<ExtensionRequestHost> host) {
    std::lock_guard lock(sharedLock());
    sharedHost() = std::move(host);
}

void ExtensionRequestHost::setProgramStarter(ProgramStarter starter) {
    std::lock_guard lock(mutex_);
    starter_ = std::move(starter);
}

Result<ExtensionRequestHost::BegunRequest> ExtensionRequestHost::beginExtensionRequest(const ExtensionPtr& extension) {
    if (!extension) return Error::withDescription(kRequestHostDomain, 1, "No extension to run");
    const auto& executable = extension->record().executable;
    if (executable.empty()) return Error::withDescription(kRequestHostDomain, 2, "The extension " + extension->identifier() + " has no program");
    ProgramStarter starter;
    {
        std::lock_guard lock(mutex_);
        starter = starter_;
    }
    if (starter) {
        auto started = starter(extension);
        if (!started) return started.error();
        if (!started->process || !started->hostSocket.valid())
            return Error::withDescription(kRequestHostDomain, 3, "The extension " + extension->identifier() + " was not started");
        return track(extension, started->identifier, started->process, std::move(started->hostSocket));
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        return Error::withDescription(kRequestHostDomain, errno, std::string("Could not make the request's connection: ") + std::strerror(errno));
    }
    OwnedFd hostEnd(fds[0]);
    OwnedFd childEnd(fds[1]);
    const std::string identifier = UUID::random().uuidString();

    ExtensionProcess::Launch launch;
    launch.executable = executable;
    launch.environment = {{kRequestIdentifierVariable, identifier}, {kExtensionIdentifierVariable, extension->identifier()}};
    launch.descriptor = std::move(childEnd);
    auto process = ExtensionProcess::start(std::move(launch));
    if (!process) return process.error();
    return track(extension, identifier, *process, std::move(hostEnd));
}

ExtensionRequestHost::BegunRequest ExtensionRequestHost::track(const ExtensionPtr& extension, const std::string& identifier,
                                                               const std::shared_ptr<ExtensionProcess>& process, OwnedFd hostSocket) {
    {
        std::lock_guard lock(mutex_);
        running_[identifier] = Running{extension, process};
    }
    std::weak_ptr<ExtensionRequestHost> weak = weak_from_this();
    process->setExitHandler([weak, identifier](int) {
        if (auto host = weak.lock()) host->processEnded(identifier);
    });
    return BegunRequest{identifier, std::move(hostSocket)};
}

std::optional<ExtensionRequestHost::Running> ExtensionRequestHost::take(const std::string& requestIdentifier) {
    std::lock_guard lock(mutex_);
    auto it = running_.find(requestIdentifier);
    if (it == running_.end()) return std::nullopt;
    Running running = std::move(it->second);
    running_.erase(it);
    return running;
}

void ExtensionRequestHost::requestCompleted(const std::string& requestIdentifier, const Value::Array& items) {
    auto running = take(requestIdentifier);
    if (!running) return;
    // The program is let go: it ends with its request, given the time to exit by itself.
    running->process->end();
    if (auto extension = running->extension.lock()) extension->requestCompleted(requestIdentifier, items);
}

void ExtensionRequestHost::requestCancelled(const std::string& requestIdentifier, const Error& error) {
    auto running = take(requestIdentifier);
    if (!running) return;
    running->process->end();
    if (auto extension = running->extension.lock()) extension->requestCancelled(requestIdentifier, error);
}

void ExtensionRequestHost::processEnded(const std::string& requestIdentifier) {
    auto running = take(requestIdentifier);
    if (!running) return;
    if (auto extension = running->extension.lock()) extension->requestInterrupted(requestIdentifier);
}

bool ExtensionRequestHost::endProcessForRequest(const std::string& requestIdentifier, std::chrono::milliseconds grace) {
    std::shared_ptr<ExtensionProcess> process;
    {
        std::lock_guard lock(mutex_);
        auto it = running_.find(requestIdentifier);
        if (it == running_.end()) return false;
        process = it->second.process;
    }
    process->end(grace);
    return true;
}

std::optional<pid_t> ExtensionRequestHost::processIdentifierForRequest(const std::string& requestIdentifier) const {
    std::lock_guard lock(mutex_);
    auto it = running_.find(requestIdentifier);
    if (it == running_.end()) return std::nullopt;
    return it->second.process->processIdentifier();
}

std::size_t ExtensionRequestHost::runningRequestCount() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

}  // namespace outside::desktop
