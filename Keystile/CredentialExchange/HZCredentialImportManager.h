// The receiving side of a credential exchange: an app started with an import token turns the
// token into the credentials another credential manager offered for it, through the agent's
// exchange service (one connection per import). Failures are in HZAuthorizationErrorDomain:
// 1007 for an importer the person did not pick, 1008 for an export that is over, 1004 else;
// data that is not a valid exchange document fails with the decoding error.
//
// Queue contract: called on the main queue; the completion runs on the main queue, exactly
// once. The agent may answer on any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Keystile/CredentialExchange/HZExportedCredentialData.h"

namespace outside::credentialexchange {

// The system's exchange service as the import manager sees it.
class ImportAgent {
public:
    virtual ~ImportAgent() = default;
    virtual void importCredentials(const UUID& token, std::function<void(Result<HZExportedCredentialData>)> completion) = 0;
};

// Makes every import from now on go to `agent` (a host's own exchange service, a test's
// double); null: none, and every import fails with 1004. Without one (the default, and after
// std::nullopt) imports go to the agent. Main queue.
void setImportAgent(std::optional<std::shared_ptr<ImportAgent>> agent);

}  // namespace outside::credentialexchange

class HZCredentialImportManager {
public:
    // The data offered for `token`, or why there is none.
    void importCredentials(const outside::UUID& token, std::function<void(outside::Result<HZExportedCredentialData>)> completion);
};
