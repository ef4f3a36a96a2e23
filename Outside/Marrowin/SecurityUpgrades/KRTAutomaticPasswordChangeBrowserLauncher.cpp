#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeBrowserLauncher.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Outside/Desktop/ExtensionProcess.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeConnection.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using outside::Value;
using outside::log::Pub;
using Launcher = KRTAutomaticPasswordChangeBrowserLauncher;

namespace {
// The browser could not be readied: the code of an unreachable launcher, with why.
outside::Error notReadied(const std::string& why) {
    return KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::launchAgentUnreachable,
                                           {{std::string(outside::ErrorKey::debugDescription), Value(why)}})
        .error();
}
}  // namespace

std::shared_ptr<Launcher> Launcher::make(std::filesystem::path browserProgram, std::vector<std::string> arguments) {
    return std::shared_ptr<Launcher>(new Launcher(std::move(browserProgram), std::move(arguments)));
}

Launcher::~KRTAutomaticPasswordChangeBrowserLauncher() {
    std::lock_guard lock(mutex_);
    for (const auto& browser : browsers_) browser->end();
}

void Launcher::addMethods(outside::ipc::MethodTable& table) {
    namespace connection = KRTAutomaticPasswordChangeConnection;
    std::weak_ptr<Launcher> weak = weak_from_this();
    table.on(std::string(connection::kPrewarmSelector), [weak](outside::ipc::Invocation& invocation) {
        if (auto self = weak.lock()) self->prewarm(invocation.connection.get(), invocation.reply);
    });
    table.on(std::string(connection::kConnectToClientSelector), [](outside::ipc::Invocation&) {
        KRTLog::automaticPasswordChange().error("Ignoring a request to connect the browser to a client endpoint");
    });
}

void Launcher::prewarm(const outside::ipc::Connection* peer, outside::ipc::ReplyBlock reply) {
    const auto fail = [&](const std::string& why) {
        KRTLog::automaticPasswordChange().error("Cannot ready Lumora for automatic password changes: {}", {Pub(why)});
        reply({Value(), Value(notReadied(why))});
    };
    // The endpoint lets its holder have passwords changed: only an entitled client gets one.
    if (!peer || !peer->valueForEntitlement(kClientEntitlement).asBool().value_or(false))
        return fail("the caller may not ask for automatic password changes");
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return fail(std::string("no channel to the browser: ") + std::strerror(errno));
    outside::OwnedFd endpoint(ends[0]);
    outside::desktop::ExtensionProcess::Launch launch;
    launch.executable = browserProgram_;
    launch.arguments = arguments_;
    launch.arguments.push_back(kBrowserOption);
    launch.descriptor = outside::OwnedFd(ends[1]);
    auto started = outside::desktop::ExtensionProcess::start(std::move(launch));
    if (!started) return fail(started.error().localizedDescription());
    auto browser = *started;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(browsers_, [](const auto& b) { return b->hasExited(); });
        browsers_.push_back(browser);
    }
    reply({Value(Value::Descriptor(std::make_shared<const outside::OwnedFd>(std::move(endpoint)))), Value()});
}

std::vector<pid_t> Launcher::runningBrowsers() const {
    std::lock_guard lock(mutex_);
    std::vector<pid_t> running;
    for (const auto& browser : browsers_)
        if (!browser->hasExited()) running.push_back(browser->processIdentifier());
    return running;
}
