/*
 * Turns an import token into decoded credentials with one call to the agent. Each call makes its
 * own proxy, the reply callback keeps that proxy alive, and the bytes are decoded there, before
 * the result moves to the main queue.
 */
#include "Keystile/CredentialExchange/HZCredentialImportManager.h"

#include <atomic>

#include "Keystile/CredentialExchange/HZAgentCredentialExchangeAgents.h"
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListenerProxy.h"
#include "Outside/Dispatch/Queue.h"

void HZCredentialImportManager::importCredentials(const outside::UUID& token,
                                                  std::function<void(outside::Result<HZExportedCredentialData>)> completion) {
    // Once, on the main queue, whichever thread the agent answers on.
    auto called = std::make_shared<std::atomic<bool>>(false);
    auto done = [completion = std::move(completion), called](outside::Result<HZExportedCredentialData> result) {
        if (called->exchange(true)) return;
        outside::dispatch::Queue::main()->async([completion, result = std::move(result)]() mutable {
            if (completion) completion(std::move(result));
        });
    };
    auto proxy = std::make_shared<_HZAgentCredentialExchangeListenerProxy>(_HZAgentCredentialExchangeListenerProxy::Mode::importer);
    // The reply holds the proxy: its connection lives until the answer is in, and ends then.
    proxy->importCredentialsWithToken(token, [proxy, done](std::optional<outside::Data> bytes, std::optional<outside::Error> error) mutable {
        // Moved out of the callback into a local, so the proxy is let go when this call returns,
        // even if the proxy itself still stores the callback.
        auto keep = std::move(proxy);
        if (error || !bytes) return done(HZAgentCredentialExchangeCoding::publicError(error.value_or(outside::Error())));
        // Decoding a large document happens on the answering queue, which keeps the main queue
        // free.
        done(HZExportedCredentialData::decodeJSON(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
    });
}
