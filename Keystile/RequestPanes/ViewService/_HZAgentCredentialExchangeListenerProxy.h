// The connection to the agent's credential exchange service. In its view-service mode it
// relays what the export sheet decides (the importer, the import token, cancellation) and
// fetches the exported data for it.
//
// Thread-safe; replies arrive on the connection's queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Base/UUID.h"
#include "Outside/Base/Value.h"
#include "Outside/IPC/Connection.h"

class _HZAgentCredentialExchangeListenerProxy {
public:
    enum class Mode : std::int64_t { exporter = 0, importer = 1, viewService = 2 };

    // Connects to the service at `endpoint` (its listener's name) with the interface of the mode.
    _HZAgentCredentialExchangeListenerProxy(Mode mode, const std::string& endpoint);
    // Over a connection made elsewhere (not yet resumed).
    _HZAgentCredentialExchangeListenerProxy(Mode mode, outside::ipc::Connection::Ptr connection);
    virtual ~_HZAgentCredentialExchangeListenerProxy();

    Mode mode() const { return mode_; }

    // The reply carries the negotiated format version, or the error. Called once.
    virtual void didSelectImporterApplicationIdentifier(const std::string& applicationIdentifier,
                                                        std::function<void(std::optional<std::string>, std::optional<outside::Error>)> completion);
    virtual void getExportedCredentialData(std::function<void(std::optional<outside::Data>)> reply);
    virtual void setTokenForImport(const outside::UUID& token);
    virtual void cancelCurrentOperation();

private:
    Mode mode_;
    outside::ipc::Connection::Ptr connection_;
};
