// The exchange service as the export and import managers see it, through the authentication
// agent: the export asks the agent for an exchange operation, lets the platform's picker
// (the remote presenter's export flow) settle the destination and the format version, and
// hands the encoded data to the agent; the import turns a token into the data the agent holds
// for it. Each export manager makes one export agent of its own; each import makes an import
// agent.
//
// The agent's refusals reach the caller in HZAuthorizationErrorDomain: an importer the person
// did not pick gets 1007, an export that cannot run 1008 (both with the agent's reason), any
// other failure 1004. The picker's and the agent's answers to the export request pass
// unchanged.
//
// Thread-safe; completions run on the connection's or the picker's queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Keystile/CredentialExchange/HZCredentialImportManager.h"

class _HZAgentCredentialExchangeListenerProxy;
class JWXAuthorizationRemotePresenter;

namespace HZAgentCredentialExchangeCoding {
// The exchange JSON of the data, and the data of an exchange JSON.
using Encoder = std::function<outside::Result<outside::Data>(const HZExportedCredentialData&)>;
using Decoder = std::function<outside::Result<HZExportedCredentialData>(const outside::Data&)>;
// The agent's error as the managers report it.
outside::Error publicError(const outside::Error& agentError);
}  // namespace HZAgentCredentialExchangeCoding

class HZAgentCredentialExchangeExportAgent : public outside::credentialexchange::ExportAgent {
public:
    using ProxyFactory = std::function<std::shared_ptr<_HZAgentCredentialExchangeListenerProxy>()>;
    using PresenterFactory = std::function<std::shared_ptr<JWXAuthorizationRemotePresenter>()>;

    // The exchange JSON writer, the proxies (one per request) and the presenters are the
    // library's, the agent's and the platform's unless given. Nothing connects before a request.
    explicit HZAgentCredentialExchangeExportAgent(HZAgentCredentialExchangeCoding::Encoder encoder = nullptr, ProxyFactory proxyFactory = nullptr,
                                                  PresenterFactory presenterFactory = nullptr);
    ~HZAgentCredentialExchangeExportAgent() override;

    void requestExport(const std::optional<outside::credentialexchange::PresentationAnchor>& anchor,
                       const std::optional<std::string>& providerIdentifier,
                       std::function<void(outside::Result<HZExportedCredentialDataFormatVersion>)> completion) override;
    void exportCredentials(const HZExportedCredentialData& data, std::function<void(outside::Status)> completion) override;
    void cancel() override;

private:
    HZAgentCredentialExchangeCoding::Encoder encoder_;
    ProxyFactory proxyFactory_;
    PresenterFactory presenterFactory_;
    // The latest request's: one connection per export (the agent admits each new connection as
    // the exporter of a new exchange), and its picker. Guarded by the lock.
    std::mutex presenterLock_;
    std::shared_ptr<_HZAgentCredentialExchangeListenerProxy> proxy_;
    std::shared_ptr<JWXAuthorizationRemotePresenter> remotePresenter_;
};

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
