// The record server's logic, independent of how requests arrive: `nimbrad` feeds it HTTP
// requests, the in-process transport of unit tests calls it directly. It authenticates each
// request by a per-device token, checks limits, runs the operation in one storage transaction
// and answers with the wire form. After a commit that changed zones it publishes a push hint
// (container, zones, accounts; never record data) through the storage, so every server
// process on the same storage reaches its connected devices.
//
// Thread-safe: handle() may run on many threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Outside/Base/Result.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Server/NimbraStorage.h"

namespace outside::nimbra {

struct ServerLimits {
    std::size_t maximumRecordsPerBatch = 400;
    std::size_t maximumRequestBytes = std::size_t{4} << 20;
    // Record changes of a zone, and changed zones of a database, in one answer; more are
    // announced as coming.
    std::size_t maximumChangesPerFetch = 200;
    // Requests per second one device may make before it is told to retry later; 0: no limit.
    double maximumRequestsPerSecond = 0;
};

struct RequestContext {
    // The device token from the Authorization header ("Bearer <token>").
    std::string token;
    // The end-to-end identity generation the device holds.
    std::int64_t identityGeneration = 0;
};

// A push hint for one device: which container's database changed. Carries no record data.
struct PushHint {
    std::string topic;
    std::string subscriptionID;
    std::string container;
    std::string database;
};

// An error to be produced on demand by the test server. `operation` empty matches every
// operation; `count` requests are affected.
struct InjectedFault {
    std::string operation;
    std::int64_t code = 0;
    std::optional<double> retryAfter;
    int count = 1;
};

class NimbraServer : public std::enable_shared_from_this<NimbraServer> {
public:
    struct Answer {
        int httpStatus = 200;
        std::string body;
    };

    static std::shared_ptr<NimbraServer> make(std::shared_ptr<NimbraStorage> storage, ServerLimits limits = {});
    ~NimbraServer();

    Answer handle(std::string_view operation, std::string_view body, const RequestContext& context);

    // Creates the account if needed, registers a device and returns its fresh token (shown
    // once; the server keeps only its hash).
    Result<std::string> provisionDevice(const std::string& accountName, const std::string& deviceName);
    // Gives the account an e-mail address by which owners of zones find it to share with it
    // (compared without regard to case); an empty address removes it.
    Status setAccountEmail(const std::string& accountName, const std::string& email);
    // Moves the account to a new end-to-end identity generation: devices holding an older one
    // get IdentitiesNeedUpdate until they update.
    Status rotateIdentities(const std::string& accountName);
    // Drops the tombstones of a zone; change tokens from before now have expired.
    Status purgeTombstones(const std::string& container, const std::string& accountName, const std::string& zoneName);

    // Registers a listener for the push hints of the device behind `token`; returns 0 when
    // the token is unknown. Called on a storage thread or a request thread.
    std::uint64_t addPushListener(const std::string& token, std::function<void(const PushHint&)> listener);
    void removePushListener(std::uint64_t id);

    // Test-server switch: the next matching requests fail with the injected error.
    void injectFault(InjectedFault fault);
    void clearFaults();
    // How many injected failures have not happened yet.
    int pendingFaultCount() const;

    const ServerLimits& limits() const { return limits_; }

    struct Impl;

private:
    explicit NimbraServer(std::unique_ptr<Impl> impl, ServerLimits limits);
    std::unique_ptr<Impl> impl_;
    ServerLimits limits_;
};

// The push topic of a container identifier.
std::string QSPushTopicForContainer(std::string_view pushTopicIdentifier);

}  // namespace outside::nimbra
