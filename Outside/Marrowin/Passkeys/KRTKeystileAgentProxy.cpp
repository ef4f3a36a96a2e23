/*
 * Carries the pickers' requests to the agent and decides which proxy object a caller gets. A
 * request passes through AgentProxy, which turns its arguments and the reply into the forms the
 * agent connection and the picker expect. One Shared state, guarded by its mutex, holds the
 * process's proxy, whether it was set from outside, and a main bundle identifier set by the host.
 * The identifier functions look programs up in the application registry, outside that lock.
 */
#include "Outside/Marrowin/Passkeys/KRTKeystileAgentProxy.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"

namespace {

class AgentProxy final : public KRTKeystileAgentProxy {
public:
    explicit AgentProxy(std::string serviceName) : proxy_(std::move(serviceName)) {}

    // The completion is called without a check, so it must not be empty.
    void getPasskeysForRunningAssertionWithApplicationIdentifier(const std::string& applicationIdentifier,
                                                                const std::optional<std::string>&, PasskeysCompletion completion) override {
        // The running assertion knows its page already; the agent is asked by application.
        proxy_.getAutoFillPasskeysForApplicationIdentifier(
            applicationIdentifier, std::nullopt,
            [completion = std::move(completion)](std::vector<KRTAutoFillPasskey> passkeys, std::optional<outside::Value> nearby) {
                std::optional<KRTPasskeyAutoFillFromNearbyDeviceOptions> options;
                // The agent's words go into options alone; agentEndpoint and operationUUID keep
                // their defaults. Without them the optional stays empty, which tells the picker
                // that no nearby device is on offer.
                if (nearby) options = KRTPasskeyAutoFillFromNearbyDeviceOptions{.options = std::move(*nearby)};
                completion(std::move(passkeys), std::move(options));
            });
    }

    void userSelectedAutoFillPasskey(const KRTAutoFillPasskey& passkey, const std::shared_ptr<const outside::SecureCoding>& context,
                                     const std::shared_ptr<KRTSavedAccountContext>& savedAccountContext,
                                     std::function<void()> completion) override {
        // The context travels as its archive; the agent checks it with the authentication service.
        outside::Value archived;
        // With no context, or one that does not archive, the agent gets a default Value.
        if (context) {
            if (auto data = outside::KeyedArchiver::archivedData(*context)) archived = outside::Value(std::move(*data));
        }
        const std::string contextName = savedAccountContext ? savedAccountContext->name() : KRTSavedAccountContext::defaultContext()->name();
        // The agent's bool is dropped. Unlike the completion above, this one may be empty.
        proxy_.userSelectedAutoFillPasskey(passkey, archived, contextName, [completion = std::move(completion)](bool) {
            if (completion) completion();
        });
    }

private:
    KRTKeyminderProxy proxy_;
};

struct Shared {
    std::mutex mutex;
    std::shared_ptr<KRTKeystileAgentProxy> proxy;
    bool installed = false;  // the proxy is one a host or a test set
    std::optional<std::string> mainBundleApplicationIdentifier;
};

Shared& shared() {
    // Never destroyed, so code that runs during static destruction at exit can still use it.
    static Shared* state = new Shared;
    return *state;
}

}  // namespace

std::shared_ptr<KRTKeystileAgentProxy> KRTKeystileAgentProxy::shared() {
    // The leading :: reaches the file's state; inside the class, plain shared() would name this
    // method.
    std::lock_guard lock(::shared().mutex);
    // installed stays false here, so make() still builds a new proxy after this one exists.
    if (!::shared().proxy) ::shared().proxy = std::make_shared<AgentProxy>(std::string(KRTKeyminderAutoFillServiceName));
    return ::shared().proxy;
}

// Null clears both fields, and the next shared() builds the default again. Callers that already
// hold the earlier proxy keep it.
void KRTKeystileAgentProxy::setShared(std::shared_ptr<KRTKeystileAgentProxy> proxy) {
    std::lock_guard lock(::shared().mutex);
    ::shared().installed = proxy != nullptr;
    ::shared().proxy = std::move(proxy);
}

std::shared_ptr<KRTKeystileAgentProxy> KRTKeystileAgentProxy::make() {
    {
        std::lock_guard lock(::shared().mutex);
        if (::shared().installed) return ::shared().proxy;
    }
    return std::make_shared<AgentProxy>(std::string(KRTKeyminderAutoFillServiceName));
}

std::shared_ptr<KRTKeystileAgentProxy> KRTKeystileAgentProxy::makeForService(std::string serviceName) {
    return std::make_shared<AgentProxy>(std::move(serviceName));
}

std::optional<std::string> KRTMainBundleApplicationIdentifier() {
    {
        std::lock_guard lock(shared().mutex);
        if (shared().mainBundleApplicationIdentifier) return shared().mainBundleApplicationIdentifier;
    }
    // The answer is not stored, so the registry is asked at each call until the host sets an
    // identifier.
    auto record = outside::desktop::ApplicationRegistry::recordOfRunningProgram();
    if (!record) return std::nullopt;
    return record->applicationIdentifier();
}

void KRTSetMainBundleApplicationIdentifier(std::optional<std::string> identifier) {
    std::lock_guard lock(shared().mutex);
    shared().mainBundleApplicationIdentifier = std::move(identifier);
}

std::optional<std::string> KRTApplicationIdentifierFromAuditToken(const std::array<std::uint32_t, 8>& token) {
    const std::uint32_t pid = token[5];
    if (pid == 0) return std::nullopt;
    std::error_code error;
    // On Linux this link names the program the process runs. Reading it fails when the process is
    // gone, and that counts as no identifier.
    const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) return std::nullopt;
    auto registry = outside::desktop::ApplicationRegistry::shared();
    auto record = registry ? registry->recordForExecutable(executable) : std::nullopt;
    if (!record || !record->isApplication()) return std::nullopt;
    return record->applicationIdentifier();
}
