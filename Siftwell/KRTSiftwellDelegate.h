// Accepts every connection to the CSV extraction service and serves KRTSiftwell on it. Runs on
// the listener's queue.
#pragma once

#include "Outside/IPC/Listener.h"

namespace outside::siftwell {

class KRTSiftwellDelegate : public outside::ipc::ListenerDelegate {
public:
    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;
};

}  // namespace outside::siftwell
