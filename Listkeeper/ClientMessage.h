// A request received from a client of the list service: its body (a message dictionary), the
// connection it came on (an identity only, never dereferenced) and the way to answer it on
// that connection. Answering a client that has gone away loses the answer without notice.
// Immutable; reply() may be called from any thread.
#pragma once

#include <functional>
#include <memory>

#include "Outside/Base/Value.h"

namespace Backend {

class ClientMessage {
public:
    using Replier = std::function<void(outside::Value)>;

    ClientMessage(outside::Value body, const void* connection, Replier replier)
        : body_(std::move(body)), connection_(connection), replier_(std::move(replier)) {}

    const outside::Value& body() const { return body_; }
    const void* connection() const { return connection_; }
    void reply(outside::Value reply) const {
        if (replier_) replier_(std::move(reply));
    }

private:
    outside::Value body_;
    const void* connection_;
    Replier replier_;
};

using ClientMessagePtr = std::shared_ptr<const ClientMessage>;

}  // namespace Backend
