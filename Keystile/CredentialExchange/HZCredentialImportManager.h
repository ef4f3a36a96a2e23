// The receiving side of a credential exchange: an app started with an import token turns the
// token into the credentials another credential manager offered for it.
//
// The system's exchange service hands the data over. There is no such service on Linux: a
// host that has one installs it as the process's ImportAgent; without an agent every import
// fails with `notAvailable` (never with an empty success, which would look like an export of
// nothing).
//
// Queue contract: called on the main queue; the completion runs on the main queue, exactly
// once. The agent may answer on any thread.
#pragma once

#include <functional>
#include <memory>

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

// The process's agent; null (the default) means none. Main queue.
void setImportAgent(std::shared_ptr<ImportAgent> agent);
std::shared_ptr<ImportAgent> importAgent();

}  // namespace outside::credentialexchange

class HZCredentialImportManager {
public:
    // The data offered for `token`, or why there is none (the agent's error as it gave it).
    void importCredentials(const outside::UUID& token, std::function<void(outside::Result<HZExportedCredentialData>)> completion);
};
