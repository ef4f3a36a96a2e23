// The process's one I/O thread for the inter-process layer: it waits (epoll) on every
// listener and connection socket and runs their read callbacks. Callbacks must be short: they
// read and decode one packet and hand the work to a dispatch queue.
//
// Thread-safe. `remove` waits for a running callback of that descriptor to finish, unless it
// is called from the loop thread itself.
#pragma once

#include <cstdint>
#include <functional>

namespace outside::ipc {

class EventLoop {
public:
    using Callback = std::function<void()>;

    static EventLoop& shared();

    // Calls `onReadable` on the loop thread whenever `fd` is readable or hung up.
    void add(int fd, Callback onReadable);
    // While set, calls `onWritable` on the loop thread whenever the added `fd` has room to
    // send; a null callback stops watching. For senders that never block on a full peer.
    void setWritableHandler(int fd, Callback onWritable);
    // While paused, the loop leaves the added `fd`'s incoming packets alone: a thread waiting
    // for a reply reads them itself. Hang-ups are still reported.
    void pauseReading(int fd, bool paused);
    void remove(int fd);
    bool isLoopThread() const;

    struct Impl;

private:
    EventLoop();
    Impl* impl_;
};

}  // namespace outside::ipc
