/*
 * Builds the errors the export and import managers report, translating two agent refusals and
 * folding every other failure into one code.
 */
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeAgents.h"

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

using outside::Error;
using outside::Value;

Error HZAgentCredentialExchangeCoding::managerError(HZAuthorizationErrorCode code, std::optional<std::string> reason) {
    Error error(std::string(HZAuthorizationErrorDomain), static_cast<std::int64_t>(code));
    if (reason) error.set(outside::ErrorKey::localizedFailureReason, Value(*reason));
    return error;
}

Error HZAgentCredentialExchangeCoding::publicError(const Error& agentError) {
    // Both domain and code must match: code 18 in another domain becomes failed, and that path
    // drops the agent's userInfo.
    if (agentError.domain == JWXAuthorizationErrorDomain && (agentError.code == 18 || agentError.code == 19)) {
        Error mapped(std::string(HZAuthorizationErrorDomain), agentError.code == 18 ? 1007 : 1008, agentError.userInfo);
        return mapped;
    }
    return managerError(HZAuthorizationErrorCode::failed);
}
