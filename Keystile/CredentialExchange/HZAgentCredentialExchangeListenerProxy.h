// A party's connection to the agent's credential exchange service, in one of three roles: the
// exporting app (export manager), the importing app (import manager) and the export sheet of
// the view service (connected to the endpoint the exporter received). It forwards each call
// with the interface of its role; when the connection is interrupted or ends it is dropped,
// and the next call connects again, always to the named service. A call that cannot reach the
// agent gets its completion with the error and no result; the one-way calls only log.
//
// Errors are passed on as the agent or the connection gave them; the managers map them.
//
// Thread-safe; replies arrive on the connection's queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/RemoteProxy.h"
#include "Outside/Log/Log.h"

class _HZAgentCredentialExchangeListenerProxy {
public:
    enum class Mode : std::uint64_t { exporter = 0, importer = 1, viewService = 2 };
    static constexpr const char* activityName = "Credential Exchange listener";

    // Connects to the agent's named service (`serviceName`, the agent's own when empty).
    explicit _HZAgentCredentialExchangeListenerProxy(Mode mode, std::string serviceName = {});
    // Connects to the service at `endpoint` (an exporter's anonymous listener); reconnections
    // go to the named service.
    _HZAgentCredentialExchangeListenerProxy(Mode mode, const std::string& endpoint, std::string serviceName);
    // Over a connection made elsewhere (not yet resumed); none: not connected until needed.
    _HZAgentCredentialExchangeListenerProxy(Mode mode, outside::ipc::Connection::Ptr connection);
    virtual ~_HZAgentCredentialExchangeListenerProxy();

    Mode mode() const { return mode_; }
    // Ends the current connection; the next call connects again.
    virtual void invalidate();
    // Whether a connection is open now, and to which service.
    bool isConnected() const;
    std::string connectedServiceName() const;

    using EndpointReply = std::function<void(std::optional<std::string> endpoint, std::optional<outside::Error>)>;
    using ErrorReply = std::function<void(std::optional<outside::Error>)>;
    using DataReply = std::function<void(std::optional<outside::Data>, std::optional<outside::Error>)>;
    using VersionReply = std::function<void(std::optional<std::string>, std::optional<outside::Error>)>;

    // Exporter.
    virtual void requestExportForCredentialProvider(const std::optional<std::string>& bundleIdentifier, EndpointReply completion);
    virtual void continueExportWithCredentials(const outside::Data& credentials, ErrorReply completion);
    // Importer.
    virtual void importCredentialsWithToken(const outside::UUID& token, DataReply completion);
    // View service. The reply carries the negotiated format version, or the error. Each
    // completion is called once.
    virtual void didSelectImporterApplicationIdentifier(const std::string& applicationIdentifier, VersionReply completion);
    virtual void getExportedCredentialData(std::function<void(std::optional<outside::Data>)> reply);
    virtual void setTokenForImport(const outside::UUID& token);
    virtual void cancelCurrentOperation();

private:
    struct State;
    void setUpConnection(outside::ipc::Connection::Ptr connection);
    outside::ipc::Connection::Ptr reconnectIfNecessary();
    // The remote object, or none after calling `handler` with the reason.
    std::optional<outside::ipc::RemoteProxy> remoteObjectProxyWithErrorHandler(std::string_view selector,
                                                                               std::function<void(const outside::Error&)> handler);

    Mode mode_;
    std::string serviceName_;
    std::shared_ptr<State> state_;
    outside::log::Activity activity_;
};
