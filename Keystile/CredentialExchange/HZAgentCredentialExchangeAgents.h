// The errors of the export and import managers (HZCredentialExportManager,
// HZCredentialImportManager): the agent's refusals reach the caller in
// HZAuthorizationErrorDomain (publicError): an importer the person did not pick gets 1007, an
// export that cannot run 1008 (both with the agent's reason), any other failure 1004.
#pragma once

#include <optional>
#include <string>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Outside/Base/Error.h"

namespace HZAgentCredentialExchangeCoding {
// The agent's error as the managers report it.
outside::Error publicError(const outside::Error& agentError);
// An error the managers make themselves, with the failure reason when one is given.
outside::Error managerError(HZAuthorizationErrorCode code, std::optional<std::string> reason = std::nullopt);
}  // namespace HZAgentCredentialExchangeCoding
