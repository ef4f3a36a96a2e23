// The process's I/O loop for the inter-process layer: one thread at a time (the loop thread)
// waits (epoll) on every listener and connection socket and runs their read callbacks.
// Callbacks must be short: they read and decode one packet and hand the work to a dispatch
// queue, or run it themselves while still leading (runLeading): a short request then wakes
// no second thread at all, and one that runs long has the loop taken over by another thread
// after a bound, so the other descriptors never wait long.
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
    // From now on reports `fd` only when new packets arrive (edge-triggered), not for as long
    // as some are waiting: its callback must then read until nothing is left. Lets a thread
    // other than the loop block reading the socket without the loop spinning on it.
    void setEdgeTriggered(int fd);
    // While set, calls `onWritable` on the loop thread whenever the added `fd` has room to
    // send; a null callback stops watching. For senders that never block on a full peer.
    void setWritableHandler(int fd, Callback onWritable);
    void remove(int fd);
    bool isLoopThread() const;
    // From a callback on the loop thread: another thread takes over the loop at once, and this
    // one, no longer the loop thread, may run longer work before its callback returns (it then
    // waits to lead again). False, and nothing changes, when too many threads are already
    // busy that way; the caller then hands its work to a queue as usual.
    bool handOff();
    // From a callback on the loop thread: runs `work` here. Should it take longer than about a
    // millisecond, another thread takes over the loop meanwhile, as handOff would (no thread
    // is woken for work that returns sooner). False, and `work` does not run, when this is not
    // the loop thread or too many threads are already busy with handed-off work.
    bool runLeading(const Callback& work);

    struct Impl;

private:
    EventLoop();
    Impl* impl_;
};

}  // namespace outside::ipc
