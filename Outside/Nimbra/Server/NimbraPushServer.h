// The push listener beside the HTTP front: devices hold a WebSocket connection (RFC 6455) to
// GET /v1/push, authenticated in the handshake by "Authorization: Bearer <token>" (an unknown
// or missing token is answered 401 and never upgraded), and receive each push hint as one text
// message: {"topic","subscriptionID","container","database"}, never record data. Devices
// send nothing but control frames; a frame or message over 4 KiB, or one that breaks the
// protocol, closes the connection. Hints that arrive while a device has no connection wait in
// its mailbox (at most 256) for its next one. Listens on 127.0.0.1 only. Connections take at
// most a quarter of the process's descriptors, and connections still in their handshake a
// share of those, the oldest giving way to new ones; one silent for 2 s is closed.
//
// One thread serves every connection. Thread-safe; the destructor stops.
#pragma once

#include <cstdint>
#include <memory>

#include "Outside/Base/Result.h"

namespace outside::nimbra {

class NimbraServer;

class NimbraPushServer {
public:
    explicit NimbraPushServer(std::shared_ptr<NimbraServer> server);
    ~NimbraPushServer();

    // Binds 127.0.0.1:<port> (0: any free port) and serves on a background thread.
    Result<std::uint16_t> start(std::uint16_t port);
    void stop();
    // Closes every connection now (each device then reconnects); their mailboxes stay.
    void dropConnections();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace outside::nimbra
