// The caller's side of the peer's exported object: sends invocations of the connection's
// remote interface.
//
// An asynchronous proxy delivers replies and errors on the connection's queue. A synchronous
// proxy blocks the calling thread until the reply (or the error) has been delivered, and runs
// the reply block or the error handler on the calling thread before returning; it waits for a
// reply its timeout at most (kSynchronousReplyTimeout unless the connection was given
// another), then the error handler gets TimedOut and a reply that comes later is dropped.
// Every call with a reply block ends in exactly one of: the reply block, the error handler.
// A value type; thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

namespace outside::ipc {

class Connection;
class Interface;

// How long a synchronous call waits for its reply by default: as long as a client waits for a
// service that stops reading what it sends.
inline constexpr std::chrono::milliseconds kSynchronousReplyTimeout{30000};

class RemoteProxy {
public:
    using ErrorHandler = std::function<void(const Error&)>;
    using Reply = std::function<void(Value::Array)>;

    RemoteProxy() = default;
    RemoteProxy(std::shared_ptr<Connection> connection, ErrorHandler errorHandler, bool synchronous,
                std::chrono::milliseconds timeout = kSynchronousReplyTimeout)
        : connection_(std::move(connection)),
          errorHandler_(std::move(errorHandler)),
          synchronous_(synchronous),
          timeout_(timeout) {}

    explicit operator bool() const { return connection_ != nullptr; }
    // The object stands for one of `protocol`: a proxy of a connection whose remote interface
    // conforms to it (Interface::conformsTo). False for an empty proxy.
    bool conformsTo(const Interface& protocol) const;
    bool isSynchronous() const { return synchronous_; }

    // A one-way call.
    void call(std::string selector, Value::Array arguments) const;
    // A call with a reply block.
    void call(std::string selector, Value::Array arguments, Reply reply) const;

private:
    std::shared_ptr<Connection> connection_;
    ErrorHandler errorHandler_;
    bool synchronous_ = false;
    std::chrono::milliseconds timeout_ = kSynchronousReplyTimeout;  // a synchronous call's
};

}  // namespace outside::ipc
