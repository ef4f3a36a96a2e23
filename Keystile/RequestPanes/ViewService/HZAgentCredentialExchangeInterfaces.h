// The inter-process interfaces of the credential exchange, one per protocol, each made once
// per process (thread-safe) and the same object on every later call. The function of a
// protocol is its name with a leading underscore; the protocols and their operations:
//
// HZAgentCredentialExchangeExporterInterface: requestExportForCredentialProvider:completionHandler:,
//   continueExportWithCredentials:completionHandler:
// HZAgentCredentialExchangeImporterInterface: importCredentialsWithToken:completionHandler:
// HZAgentCredentialExchangeViewServiceInterface: didSelectImporterApplicationIdentifier:completionHandler:,
//   getExportedCredentialData:, setTokenForImport:, cancelCurrentOperation
#pragma once

#include <memory>
#include <string_view>

#include "Outside/IPC/Interface.h"

namespace HZAgentCredentialExchangeSelector {
inline constexpr std::string_view requestExportForCredentialProvider = "requestExportForCredentialProvider:completionHandler:";
inline constexpr std::string_view continueExportWithCredentials = "continueExportWithCredentials:completionHandler:";
inline constexpr std::string_view importCredentialsWithToken = "importCredentialsWithToken:completionHandler:";
inline constexpr std::string_view didSelectImporterApplicationIdentifier = "didSelectImporterApplicationIdentifier:completionHandler:";
inline constexpr std::string_view getExportedCredentialData = "getExportedCredentialData:";
inline constexpr std::string_view setTokenForImport = "setTokenForImport:";
inline constexpr std::string_view cancelCurrentOperation = "cancelCurrentOperation";
}  // namespace HZAgentCredentialExchangeSelector

const std::shared_ptr<const outside::ipc::Interface>& _HZAgentCredentialExchangeExporterInterface();
const std::shared_ptr<const outside::ipc::Interface>& _HZAgentCredentialExchangeImporterInterface();
const std::shared_ptr<const outside::ipc::Interface>& _HZAgentCredentialExchangeViewServiceInterface();
