// The receiving side of a credential exchange: an app started with an import token turns the
// token into the credentials another credential manager offered for it, through the agent's
// exchange service (one connection per import). Failures are in HZAuthorizationErrorDomain:
// 1007 for an importer the person did not pick, 1008 for an export that is over, 1004 else;
// data that is not a valid exchange document fails with the decoding error.
//
// Queue contract: called on any queue; the agent's answer is awaited on the connection's queue
// and the completion runs on the main queue, exactly once.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Keystile/CredentialExchange/HZExportedCredentialData.h"

class HZCredentialImportManager {
public:
    // The data offered for `token`, or why there is none: over a connection of its own to the
    // agent (an importer's), released once the answer is in.
    void importCredentials(const outside::UUID& token, std::function<void(outside::Result<HZExportedCredentialData>)> completion);
};
