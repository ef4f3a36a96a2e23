// A raw message received on a connection: a dictionary, possibly awaiting a reply. The reply
// is made from the request and travels back to its sender on the connection it came from.
//
// A value type, cheap to copy; reply() may be called from any thread, once.
#pragma once

#include <cstdint>
#include <memory>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::ipc {

class Connection;
class Transaction;

class Message {
public:
    Message() = default;
    // A message awaiting a reply holds a Transaction while any copy of it lives: the service
    // has work in flight for its sender.
    Message(Value body, std::shared_ptr<Connection> connection, std::uint64_t serial, bool expectsReply);

    const Value& body() const { return body_; }
    // The connection the message came from (kept alive by the message).
    const std::shared_ptr<Connection>& connection() const { return connection_; }
    bool expectsReply() const { return expectsReply_; }
    std::uint64_t serial() const { return serial_; }

    // Sends `reply` (a dictionary) as the answer to this message.
    Status reply(Value reply) const;

private:
    Value body_;
    std::shared_ptr<Connection> connection_;
    std::uint64_t serial_ = 0;
    bool expectsReply_ = false;
    std::shared_ptr<Transaction> transaction_;
};

}  // namespace outside::ipc
