// The process's I/O loop for the inter-process layer: one thread at a time (the loop thread)
// waits (epoll) on every listener and connection socket and runs their read callbacks.
// Callbacks must be short: they read and decode one packet and hand the work to a dispatch
// queue, or hand the loop off (handOff) and go on with the work themselves, which saves
// waking a second thread for a request.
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
    // From a callback on the loop thread: another thread takes over the loop at once, and this
    // one, no longer the loop thread, may run longer work before its callback returns (it then
    // waits to lead again). False, and nothing changes, when too many threads are already
    // busy that way; the caller then hands its work to a queue as usual.
    bool handOff();

    struct Impl;

private:
    EventLoop();
    Impl* impl_;
};

}  // namespace outside::ipc
