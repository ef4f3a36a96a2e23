#include "Keyminder/ExtensionLauncher.h"

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "Keyminder/UnconfinedHelper.h"
#include "Outside/Base/UUID.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/ExtensionProcess.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/IPC/SeqPacketSocket.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace outside::keyminder {

namespace {

constexpr const char* kLauncherDomain = "com.zantic.Keyminder.ExtensionLauncher";
constexpr std::size_t kMaxMessage = 4096;
// Each message starts with the request's number, which its answer repeats: a late answer is
// never taken for the next request's. The answer goes on with '+' and the request identifier
// (the socket and the pidfd ride along), or '!' and the reason of a refusal.
constexpr std::size_t kNumberLength = sizeof(std::uint64_t);

Error launcherError(std::string text) { return Error::withDescription(kLauncherDomain, 1, std::move(text)); }

struct Started {
    std::string identifier;
    OwnedFd hostSocket;
    std::shared_ptr<desktop::ExtensionProcess> process;
};

// In the helper: the named extension's program, when the registry as it stands now holds it
// registered, enabled and declaring credential update support.
Result<Started> startSupportingExtension(const std::string& name) {
    auto applications = std::make_shared<desktop::ApplicationRegistry>(desktop::ApplicationRegistry::defaultDirectories(),
                                                                        desktop::ApplicationRegistry::defaultElectionsFile());
    auto manager = XJCredentialProviderExtensionManager::make(desktop::ExtensionRegistry::make(applications));
    desktop::ExtensionPtr chosen;
    for (const auto& extension : manager->getEnabledExtensionsSynchronously()) {
        if (extension && extension->identifier() == name &&
            (manager->extensionSupportsCredentialUpdate(*extension) || manager->extensionSupportsPasskeys(*extension)))
            chosen = extension;
    }
    if (!chosen || chosen->record().executable.empty())
        return launcherError("No enabled extension supporting credential updates or passkeys is named " + name);
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return launcherError("socketpair failed");
    Started started{UUID::random().uuidString(), OwnedFd(fds[0]), nullptr};
    desktop::ExtensionProcess::Launch launch;
    launch.executable = chosen->record().executable;
    launch.environment = {{desktop::ExtensionRequestHost::kRequestIdentifierVariable, started.identifier},
                          {desktop::ExtensionRequestHost::kExtensionIdentifierVariable, chosen->identifier()}};
    launch.descriptor = OwnedFd(fds[1]);
    auto process = desktop::ExtensionProcess::start(std::move(launch));
    if (!process) return process.error();
    started.process = *process;
    return started;
}

Status sendText(const ipc::SeqPacketSocket& channel, const std::string& text, std::span<const int> descriptors = {}) {
    return channel.send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), descriptors);
}

// The agent is gone: the programs started for it end too (asked first, killed after the grace).
[[noreturn]] void endAll(const std::vector<std::shared_ptr<desktop::ExtensionProcess>>& running) {
    for (const auto& process : running) process->end();
    for (const auto& process : running) process->waitForExit(desktop::ExtensionProcess::kDefaultExitGrace + std::chrono::seconds(2));
    ::_exit(0);
}

[[noreturn]] void serve(int socket) {
    // This helper outlives the agent for as long as it takes to end the programs it started:
    // it learns of the agent's end from its socket, which the kernel closes with the agent.
    ::prctl(PR_SET_PDEATHSIG, 0);
    const ipc::SeqPacketSocket channel{OwnedFd(socket)};
    // The programs started, kept until they end (dropping one would end it).
    std::vector<std::shared_ptr<desktop::ExtensionProcess>> running;
    for (;;) {
        auto received = channel.receive(kMaxMessage, 0);
        if (!received || received->endOfStream) endAll(running);
        if (received->truncated || received->bytes.size() <= kNumberLength) continue;
        std::erase_if(running, [](const auto& process) { return process->hasExited(); });
        const std::string message(received->bytes.begin(), received->bytes.end());
        const std::string number = message.substr(0, kNumberLength);
        auto started = startSupportingExtension(message.substr(kNumberLength));
        Status sent;
        if (!started) {
            sent = sendText(channel, number + "!" + started.error().localizedDescription());
        } else {
            OwnedFd pidfd = started->process->duplicateProcessDescriptor();
            running.push_back(started->process);
            const int descriptors[] = {started->hostSocket.get(), pidfd.get()};
            sent = pidfd.valid() ? sendText(channel, number + "+" + started->identifier, descriptors)
                                 : sendText(channel, number + "!The extension's program ended at once");
        }
        if (!sent) endAll(running);
    }
}

}  // namespace

Result<std::shared_ptr<ExtensionLauncher>> ExtensionLauncher::spawn() {
    auto helper = forkUnconfinedHelper([](int socket) { serve(socket); }, kLauncherDomain);
    if (!helper) return helper.error();
    ipc::SeqPacketSocket channel(std::move(helper->socket));
    if (auto bounded = channel.setReceiveTimeout(std::chrono::microseconds(kAnswerTimeout).count()); !bounded) return bounded.error();
    return std::shared_ptr<ExtensionLauncher>(new ExtensionLauncher(std::move(channel), helper->child));
}

ExtensionLauncher::~ExtensionLauncher() {
    channel_ = ipc::SeqPacketSocket();
    // The helper first ends the programs it started (each asked, then killed after its grace).
    reapUnconfinedHelper(child_, desktop::ExtensionProcess::kDefaultExitGrace + std::chrono::seconds(4));
}

Result<desktop::ExtensionRequestHost::StartedProgram> ExtensionLauncher::start(const desktop::ExtensionPtr& extension) {
    if (!extension) return launcherError("No extension to start");
    std::lock_guard lock(mutex_);
    const std::uint64_t number = ++requests_;
    const std::string tag(reinterpret_cast<const char*>(&number), kNumberLength);
    const std::string request = tag + extension->identifier();
    if (request.size() > kMaxMessage) return launcherError("The extension's name is too long");
    if (!sendText(channel_, request)) return launcherError("The launcher is gone");
    for (;;) {
        // Each receive waits kAnswerTimeout at most.
        auto received = channel_.receive(kMaxMessage, 2);
        if (!received) return launcherError("The launcher did not answer in time");
        if (received->endOfStream) return launcherError("The launcher is gone");
        const std::string answer(received->bytes.begin(), received->bytes.end());
        if (answer.size() <= kNumberLength || answer.compare(0, kNumberLength, tag) != 0) continue;  // a late answer
        const std::string rest = answer.substr(kNumberLength + 1);
        if (answer[kNumberLength] != '+') return launcherError(rest);
        if (received->fds.size() != 2) return launcherError("The launcher's answer came without the program");
        auto process = desktop::ExtensionProcess::adopt(std::move(received->fds[1]));
        if (!process) return process.error();
        return desktop::ExtensionRequestHost::StartedProgram{rest, std::move(received->fds[0]), *process};
    }
}

}  // namespace outside::keyminder
