// How the client library reaches a record server: over HTTP on loopback to `nimbrad` (push
// hints over a WebSocket connection that is made again when it drops), or straight into a
// server object in the same process (unit tests). A transport sends one operation at a time
// and delivers push hints for its device.
//
// Thread-safe: send() may run on many threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"

namespace outside::nimbra {

class NimbraServer;
struct PushHint;

// Ends the delivery of push hints when destroyed or cancelled.
class PushRegistration {
public:
    virtual ~PushRegistration() = default;
    virtual void cancel() = 0;
};

class NimbraTransport {
public:
    virtual ~NimbraTransport() = default;
    // The server's answer document (JSON text), or NetworkFailure/NetworkUnavailable when it
    // could not be reached.
    virtual Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) = 0;
    // Delivers this device's push hints to `handler` (on a thread of the transport's) until
    // the registration goes away.
    virtual std::unique_ptr<PushRegistration> startPushes(std::function<void(const PushHint&)> handler) = 0;
};

std::shared_ptr<NimbraTransport> makeInProcessTransport(std::shared_ptr<NimbraServer> server, std::string deviceToken);

// The process's own way to its record server, for the containers the process makes by name
// (one each, for its whole life): a transport that passes every call on to the one last given
// to setProcessTransport(). Before any is given, sends fail with NetworkUnavailable and no
// pushes come.
std::shared_ptr<NimbraTransport> processTransport();
void setProcessTransport(std::shared_ptr<NimbraTransport> transport);

struct HTTPTransportOptions {
    // "http://127.0.0.1:<port>"; other hosts are refused.
    std::string baseURL;
    std::string deviceToken;
};
Result<std::shared_ptr<NimbraTransport>> makeHTTPTransport(HTTPTransportOptions options);

}  // namespace outside::nimbra
