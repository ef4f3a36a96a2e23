#include "Keystile/CredentialExchange/HZAgentCredentialExchangeAgents.h"

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListenerProxy.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"

using outside::Error;
using outside::Value;
using Proxy = _HZAgentCredentialExchangeListenerProxy;

namespace {

Error managerError(HZAuthorizationErrorCode code, std::optional<std::string> reason = std::nullopt) {
    Error error(std::string(HZAuthorizationErrorDomain), static_cast<std::int64_t>(code));
    if (reason) error.set(outside::ErrorKey::localizedFailureReason, Value(*reason));
    return error;
}

std::optional<HZExportedCredentialDataFormatVersion> formatVersionOfRawText(const std::optional<std::string>& text) {
    return text ? HZExportedCredentialDataFormatVersion::fromRawValue(*text) : std::nullopt;
}

}  // namespace

Error HZAgentCredentialExchangeCoding::publicError(const Error& agentError) {
    if (agentError.domain == JWXAuthorizationErrorDomain && (agentError.code == 18 || agentError.code == 19)) {
        Error mapped(std::string(HZAuthorizationErrorDomain), agentError.code == 18 ? 1007 : 1008, agentError.userInfo);
        return mapped;
    }
    return managerError(HZAuthorizationErrorCode::failed);
}

HZAgentCredentialExchangeExportAgent::HZAgentCredentialExchangeExportAgent(HZAgentCredentialExchangeCoding::Encoder encoder,
                                                                           ProxyFactory proxyFactory, PresenterFactory presenterFactory)
    : encoder_(std::move(encoder)), presenterFactory_(std::move(presenterFactory)) {
    if (!encoder_)
        encoder_ = [](const HZExportedCredentialData& data) -> outside::Result<outside::Data> {
            auto text = data.encodeJSON();
            if (!text) return text.error();
            return outside::Data(text->begin(), text->end());
        };
    proxyFactory_ = proxyFactory ? std::move(proxyFactory) : ProxyFactory([] { return std::make_shared<Proxy>(Proxy::Mode::exporter); });
    if (!presenterFactory_) presenterFactory_ = [] { return std::make_shared<JWXAuthorizationRemotePresenter>(); };
}

HZAgentCredentialExchangeExportAgent::~HZAgentCredentialExchangeExportAgent() = default;

void HZAgentCredentialExchangeExportAgent::requestExport(const std::optional<outside::credentialexchange::PresentationAnchor>& anchor,
                                                         const std::optional<std::string>& providerIdentifier,
                                                         std::function<void(outside::Result<HZExportedCredentialDataFormatVersion>)> completion) {
    if (!anchor || anchor->empty()) {
        completion(managerError(HZAuthorizationErrorCode(1008), "Unable to get window for presenting export UI"));
        return;
    }
    std::shared_ptr<JWXAuthorizationRemotePresenter> presenter = presenterFactory_();
    // Each export is a new exporter to the agent: a connection is admitted as one when it is made.
    auto proxy = proxyFactory_();
    {
        std::lock_guard lock(presenterLock_);
        remotePresenter_ = presenter;
        proxy_ = proxy;
    }
    auto window = std::make_shared<const JWXPresentationAnchor>(JWXPresentationAnchor{*anchor, std::string()});
    proxy->requestExportForCredentialProvider(providerIdentifier, [proxy, presenter, window, completion](std::optional<std::string> endpoint,
                                                                                                    std::optional<Error> error) {
        if (error || !endpoint) {
            proxy->invalidate();
            return completion(error.value_or(managerError(HZAuthorizationErrorCode::failed)));
        }
        presenter->presentExportFlowWithWindow(window, *endpoint, [proxy, completion](std::optional<std::string> text, std::optional<Error> error) {
            if (error) {
                proxy->invalidate();
                return completion(*error);
            }
            auto version = formatVersionOfRawText(text);
            if (!version) {
                KRTOSLogAuthorization().error("Received unexpected format version: {}", {outside::log::Pub(text.value_or("<nil>"))});
                proxy->invalidate();
                return completion(managerError(HZAuthorizationErrorCode::failed, "Received unexpected export options."));
            }
            completion(*version);
        });
    });
}

void HZAgentCredentialExchangeExportAgent::exportCredentials(const HZExportedCredentialData& data, std::function<void(outside::Status)> completion) {
    if (data.allItems().empty()) return completion(managerError(HZAuthorizationErrorCode(1008), "No credentials selected for export."));
    auto bytes = encoder_(data);
    if (!bytes) return completion(bytes.error());
    std::shared_ptr<Proxy> proxy;
    {
        std::lock_guard lock(presenterLock_);
        proxy = proxy_;
    }
    if (!proxy) return completion(HZAgentCredentialExchangeCoding::publicError(JWXMakeAuthorizationError(JWXAuthorizationErrorCode::unknown, "No export was requested.")));
    proxy->continueExportWithCredentials(*bytes, [completion](std::optional<Error> error) {
        if (error) return completion(HZAgentCredentialExchangeCoding::publicError(*error));
        completion(outside::Status());
    });
}

void HZAgentCredentialExchangeExportAgent::cancel() {
    std::shared_ptr<JWXAuthorizationRemotePresenter> presenter;
    {
        std::lock_guard lock(presenterLock_);
        presenter = remotePresenter_;
    }
    // Outside the lock: the flow may report its end at once.
    if (presenter) presenter->cancelExportFlow();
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
