#include "Keystile/CredentialExchange/HZCredentialImportManager.h"

#include <atomic>
#include <mutex>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeAgents.h"
#include "Outside/Dispatch/Queue.h"

namespace outside::credentialexchange {
namespace {
std::mutex agentMutex;
std::optional<std::shared_ptr<ImportAgent>>& installedAgent() {
    static std::optional<std::shared_ptr<ImportAgent>> agent;
    return agent;
}

// The installed agent, else one over the agent's service; null: none.
std::shared_ptr<ImportAgent> importAgent() {
    std::lock_guard lock(agentMutex);
    if (!installedAgent()) return std::make_shared<HZAgentCredentialExchangeImportAgent>();
    return *installedAgent();
}
}  // namespace

void setImportAgent(std::optional<std::shared_ptr<ImportAgent>> agent) {
    std::lock_guard lock(agentMutex);
    installedAgent() = std::move(agent);
}

}  // namespace outside::credentialexchange

void HZCredentialImportManager::importCredentials(const outside::UUID& token,
                                                  std::function<void(outside::Result<HZExportedCredentialData>)> completion) {
    using namespace outside::credentialexchange;
    // Once, on the main queue, whichever thread the agent answers on.
    auto called = std::make_shared<std::atomic<bool>>(false);
    auto done = [completion = std::move(completion), called](outside::Result<HZExportedCredentialData> result) {
        if (called->exchange(true)) return;
        outside::dispatch::Queue::main()->async([completion, result = std::move(result)]() mutable {
            if (completion) completion(std::move(result));
        });
    };
    auto agent = importAgent();
    if (!agent) {
        done(HZMakeRequestError("No credential exchange service is available on this system."));
        return;
    }
    agent->importCredentials(token, done);
}
