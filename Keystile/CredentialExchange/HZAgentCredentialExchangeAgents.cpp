#include "Keystile/CredentialExchange/HZAgentCredentialExchangeAgents.h"

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListenerProxy.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

using outside::Error;
using outside::Value;
using Proxy = _HZAgentCredentialExchangeListenerProxy;

Error HZAgentCredentialExchangeCoding::managerError(HZAuthorizationErrorCode code, std::optional<std::string> reason) {
    Error error(std::string(HZAuthorizationErrorDomain), static_cast<std::int64_t>(code));
    if (reason) error.set(outside::ErrorKey::localizedFailureReason, Value(*reason));
    return error;
}

Error HZAgentCredentialExchangeCoding::publicError(const Error& agentError) {
    if (agentError.domain == JWXAuthorizationErrorDomain && (agentError.code == 18 || agentError.code == 19)) {
        Error mapped(std::string(HZAuthorizationErrorDomain), agentError.code == 18 ? 1007 : 1008, agentError.userInfo);
        return mapped;
    }
    return managerError(HZAuthorizationErrorCode::failed);
}

HZAgentCredentialExchangeImportAgent::HZAgentCredentialExchangeImportAgent(HZAgentCredentialExchangeCoding::Decoder decoder,
                                                                           ProxyFactory proxyFactory)
    : decoder_(std::move(decoder)), proxyFactory_(std::move(proxyFactory)) {
    if (!decoder_)
        decoder_ = [](const outside::Data& bytes) {
            return HZExportedCredentialData::decodeJSON(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        };
    if (!proxyFactory_) proxyFactory_ = [] { return std::make_shared<Proxy>(Proxy::Mode::importer); };
}

void HZAgentCredentialExchangeImportAgent::importCredentials(const outside::UUID& token,
                                                             std::function<void(outside::Result<HZExportedCredentialData>)> completion) {
    auto proxy = proxyFactory_();
    auto decoder = decoder_;
    // The reply holds the proxy: its connection lives until the answer is in, and ends then.
    proxy->importCredentialsWithToken(token, [proxy, decoder, completion](std::optional<outside::Data> bytes, std::optional<Error> error) mutable {
        auto keep = std::move(proxy);
        if (error || !bytes) return completion(HZAgentCredentialExchangeCoding::publicError(error.value_or(Error())));
        completion(decoder(*bytes));
    });
}
