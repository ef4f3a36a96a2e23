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
#include <memory>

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
    // Reading a descriptor alone: the loop does not report it readable while one thread reads
    // it (a blocking read is one system call where the loop's wait and read are two, and no
    // second thread is woken per packet). Between reads the thread lets it go; the loop takes
    // it back unless a reader attends to it again within about two milliseconds.
    struct AloneRead;
    using Alone = std::shared_ptr<AloneRead>;
    // From a callback on the loop thread: `fd` is read alone by this thread, attended, and
    // another thread takes the loop over. Null, and nothing changes, when this is not the loop
    // thread, `fd` is watched for room to send, or too many threads are busy with handed-off work.
    Alone readAlone(int fd);
    // From any thread: `fd` is read alone by this thread (the one it already was, if any),
    // attended. Null when `fd` is watched for room to send or not added.
    Alone keepAlone(int fd);
    // The descriptor is read alone again by this thread: false once the loop took it back.
    bool attend(const Alone& alone);
    // This thread stops reading for now (it runs other work, or leaves).
    void release(const Alone& alone);
    // The loop takes the descriptor back at once (reporting it at once when it is readable).
    void endAlone(const Alone& alone);

    struct Impl;

private:
    EventLoop();
    Alone keepAloneLocked(int fd);
    Impl* impl_;
};

}  // namespace outside::ipc
