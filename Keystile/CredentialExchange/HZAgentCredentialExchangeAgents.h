// The import side of the exchange through the authentication agent: the import turns a token
// into the data the agent holds for it, one import agent (and connection) per import. The export
// side is the export manager's own (HZCredentialExportManager: its proxy and remote presenter).
//
// The agent's refusals reach the caller in HZAuthorizationErrorDomain (publicError): an importer
// the person did not pick gets 1007, an export that cannot run 1008 (both with the agent's
// reason), any other failure 1004.
//
// Thread-safe; completions run on the connection's or the picker's queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Keystile/CredentialExchange/HZCredentialImportManager.h"

class _HZAgentCredentialExchangeListenerProxy;

namespace HZAgentCredentialExchangeCoding {
// The data of an exchange JSON.
using Decoder = std::function<outside::Result<HZExportedCredentialData>(const outside::Data&)>;
// The agent's error as the managers report it.
outside::Error publicError(const outside::Error& agentError);
// An error the managers make themselves, with the failure reason when one is given.
outside::Error managerError(HZAuthorizationErrorCode code, std::optional<std::string> reason = std::nullopt);
}  // namespace HZAgentCredentialExchangeCoding

class HZAgentCredentialExchangeImportAgent : public outside::credentialexchange::ImportAgent {
public:
    // One proxy per import, the agent's unless given; the exchange JSON reader is the
    // library's unless given.
    using ProxyFactory = std::function<std::shared_ptr<_HZAgentCredentialExchangeListenerProxy>()>;
    explicit HZAgentCredentialExchangeImportAgent(HZAgentCredentialExchangeCoding::Decoder decoder = nullptr, ProxyFactory proxyFactory = nullptr);

    void importCredentials(const outside::UUID& token, std::function<void(outside::Result<HZExportedCredentialData>)> completion) override;

private:
    HZAgentCredentialExchangeCoding::Decoder decoder_;
    ProxyFactory proxyFactory_;
};
