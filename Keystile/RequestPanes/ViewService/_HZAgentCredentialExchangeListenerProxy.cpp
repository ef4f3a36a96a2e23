/*
 * Relays the credential exchange calls to the agent over one IPC connection. The mode given at
 * construction picks the remote interface, and the connection is resumed then and invalidated at
 * destruction. Calls that expect an answer wrap their callback so that a connection error and a
 * reply share it and only the first to arrive is passed on. The other calls send a message and
 * report nothing back.
 */
#include "Keystile/RequestPanes/ViewService/_HZAgentCredentialExchangeListenerProxy.h"

#include "Keystile/RequestPanes/ViewService/HZAgentCredentialExchangeInterfaces.h"

namespace selector = HZAgentCredentialExchangeSelector;
using outside::Value;

namespace {

std::shared_ptr<const outside::ipc::Interface> interfaceOfMode(_HZAgentCredentialExchangeListenerProxy::Mode mode) {
    switch (mode) {
    case _HZAgentCredentialExchangeListenerProxy::Mode::exporter: return _HZAgentCredentialExchangeExporterInterface();
    case _HZAgentCredentialExchangeListenerProxy::Mode::importer: return _HZAgentCredentialExchangeImporterInterface();
    case _HZAgentCredentialExchangeListenerProxy::Mode::viewService: break;
    }
    // The view-service case breaks out of the switch to here, and so would a value cast from an
    // integer outside the three modes, so the result is never left unset.
    return _HZAgentCredentialExchangeViewServiceInterface();
}

}  // namespace

_HZAgentCredentialExchangeListenerProxy::_HZAgentCredentialExchangeListenerProxy(Mode mode, const std::string& endpoint)
    : _HZAgentCredentialExchangeListenerProxy(mode, outside::ipc::Connection::makeForService(endpoint)) {}

_HZAgentCredentialExchangeListenerProxy::_HZAgentCredentialExchangeListenerProxy(Mode mode, outside::ipc::Connection::Ptr connection)
    : mode_(mode), connection_(std::move(connection)) {
    if (!connection_) return;
    // The interface has to be set before resume, since messages may flow from that point on. A
    // null connection returns above, leaving an object that just knows its mode.
    connection_->setRemoteObjectInterface(interfaceOfMode(mode));
    connection_->resume();
}

_HZAgentCredentialExchangeListenerProxy::~_HZAgentCredentialExchangeListenerProxy() {
    if (connection_) connection_->invalidate();
}

void _HZAgentCredentialExchangeListenerProxy::didSelectImporterApplicationIdentifier(
    const std::string& applicationIdentifier, std::function<void(std::optional<std::string>, std::optional<outside::Error>)> completion) {
    // The error handler and the reply handler each hold a copy of the closure, so the callback
    // lives in one shared slot that both of them see.
    auto shared = std::make_shared<decltype(completion)>(std::move(completion));
    auto once = [shared](std::optional<std::string> version, std::optional<outside::Error> error) {
        if (!*shared) return;
        // Empties the slot before calling, so a second arrival finds nothing and returns, even if
        // it comes from within the callback.
        auto call = std::exchange(*shared, nullptr);
        call(std::move(version), std::move(error));
    };
    connection_->remoteObjectProxyWithErrorHandler([once](const outside::Error& error) { once(std::nullopt, error); })
        .call(std::string(selector::didSelectImporterApplicationIdentifier), {Value(applicationIdentifier)}, [once](Value::Array reply) {
            const std::string* version = reply.empty() ? nullptr : reply[0].asString();
            std::optional<outside::Error> error;
            if (reply.size() > 1)
                if (auto e = reply[1].asError()) error = *e;
            // Ensures the caller gets a version or an error, never neither: an empty reply ends
            // here with code 1, while a reply whose second item is an error keeps that error.
            if (!version && !error) error = outside::Error::withDescription("HZCredentialExchangeErrorDomain", 1, "The agent answered without a format version.");
            once(version ? std::optional<std::string>(*version) : std::nullopt, std::move(error));
        });
}

void _HZAgentCredentialExchangeListenerProxy::getExportedCredentialData(std::function<void(std::optional<outside::Data>)> reply) {
    auto shared = std::make_shared<decltype(reply)>(std::move(reply));
    auto once = [shared](std::optional<outside::Data> data) {
        if (!*shared) return;
        auto call = std::exchange(*shared, nullptr);
        call(std::move(data));
    };
    // The reply type has no room for an error, so a failed connection, an empty answer and an
    // answer without data all reach the caller as nullopt.
    connection_->remoteObjectProxyWithErrorHandler([once](const outside::Error&) { once(std::nullopt); })
        .call(std::string(selector::getExportedCredentialData), {}, [once](Value::Array answer) {
            const outside::Data* data = answer.empty() ? nullptr : answer[0].asData();
            once(data ? std::optional<outside::Data>(*data) : std::nullopt);
        });
}

void _HZAgentCredentialExchangeListenerProxy::setTokenForImport(const outside::UUID& token) {
    // The token travels as its text form. No error handler is attached, so the caller does not
    // learn whether it arrived.
    connection_->remoteObjectProxy().call(std::string(selector::setTokenForImport), {Value(token.uuidString())});
}

void _HZAgentCredentialExchangeListenerProxy::cancelCurrentOperation() {
    connection_->remoteObjectProxy().call(std::string(selector::cancelCurrentOperation), {});
}
