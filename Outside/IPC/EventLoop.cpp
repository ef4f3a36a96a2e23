#include "Outside/IPC/EventLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace outside::ipc {

namespace {
// Threads that handed the loop off and still run their work; beyond this a callback's work
// goes to its queue, as a worker pool would bound it.
constexpr int kMaxHandedOff = 16;
// How often the watch over work run by the leader looks: work seen running at two looks in a
// row (between one and two ticks) has the loop taken over. The watch sleeps for good after
// this many looks at an idle loop, so an idle process does not wake for it.
constexpr auto kLeaderWorkTick = std::chrono::milliseconds(1);
constexpr int kLeaderWorkIdleTicks = 200;
}  // namespace

struct EventLoop::Impl {
    int epoll = -1;
    std::mutex mutex;
    std::condition_variable idle;
    // Registered descriptors; an entry is shared so that a running callback survives removal.
    std::map<int, std::shared_ptr<Callback>> callbacks;
    std::map<int, std::shared_ptr<Callback>> writable;  // descriptors watched for room to send
    std::set<int> edgeTriggered;  // descriptors reported only as new packets arrive
    // All below guarded by `mutex`. Exactly one thread leads (waits in epoll_wait and runs
    // callbacks); `running` is the descriptor whose callback the leader runs now, and a
    // callback that hands off stops counting as running.
    int running = -1;
    std::thread::id loopThread;
    int spares = 0;            // threads waiting to lead
    bool leaderWanted = false;  // a spare is to lead now
    int handedOff = 0;         // threads that handed off and have not come back yet
    std::condition_variable spareWake;

    // Work the leader runs itself (runLeading): the token of the work running now, 0 when none;
    // `workStarted` counts every start. Written by the leader without the mutex, so that
    // short work costs no lock and wakes nobody; the watch thread reads them.
    std::atomic<std::uint64_t> leaderWork{0};
    std::atomic<std::uint64_t> workStarted{0};
    std::atomic<bool> watchAwake{false};
    bool watchStarted = false;  // guarded by `mutex`
    std::mutex watchMutex;
    std::condition_variable watchWake;

    // A loop thread's life: lead until it hands off, then wait as a spare until wanted again.
    void threadMain() {
        for (;;) {
            if (!lead()) return;
            std::unique_lock lock(mutex);
            --handedOff;
            ++spares;
            spareWake.wait(lock, [&] { return leaderWanted; });
            leaderWanted = false;
            --spares;
            loopThread = std::this_thread::get_id();
        }
    }

    // What the loop waits for on an added descriptor; called with `mutex` held.
    void watch(int fd) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        if (edgeTriggered.contains(fd)) ev.events |= EPOLLET;
        if (writable.contains(fd)) ev.events |= EPOLLOUT;
        ev.data.fd = fd;
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev);
    }

    // Returns once this thread has handed the loop off; events it had not handled yet are
    // reported again to the next leader. False when waiting fails for good.
    bool lead();
    // Makes another thread lead: a spare if one waits, else a new one. With `mutex` held.
    void passLeadership();
    // The watch over work the leader runs itself (runLeading).
    void watchMain();
};

bool EventLoop::Impl::lead() {
    const auto self = std::this_thread::get_id();
    epoll_event events[32];
    while (true) {
        int n = ::epoll_wait(epoll, events, 32, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            std::shared_ptr<Callback> cb;
            std::shared_ptr<Callback> onWritable;
            {
                std::lock_guard lock(mutex);
                auto it = callbacks.find(fd);
                if (it == callbacks.end()) continue;  // removed after epoll_wait returned
                if (events[i].events & ~std::uint32_t(EPOLLOUT)) cb = it->second;
                if (events[i].events & EPOLLOUT) {
                    auto w = writable.find(fd);
                    if (w != writable.end()) onWritable = w->second;
                }
                running = fd;
            }
            if (onWritable) (*onWritable)();
            if (cb) (*cb)();
            {
                std::lock_guard lock(mutex);
                if (loopThread != self) {
                    // Level-triggered events not handled yet come again to the next leader;
                    // an edge would not, so those descriptors are looked at anew.
                    for (int j = i + 1; j < n; ++j)
                        if (edgeTriggered.contains(events[j].data.fd)) watch(events[j].data.fd);
                    return true;
                }
                running = -1;
            }
            idle.notify_all();
        }
    }
}

EventLoop& EventLoop::shared() {
    // Never destroyed: connections may still be registered while the process exits.
    static EventLoop* loop = new EventLoop();
    return *loop;
}

EventLoop::EventLoop() : impl_(new Impl) {
    impl_->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::lock_guard lock(impl_->mutex);
    std::thread thread([impl = impl_] { impl->threadMain(); });
    impl_->loopThread = thread.get_id();
    thread.detach();
}

void EventLoop::Impl::passLeadership() {
    leaderWork.store(0);  // whatever this leader runs is no longer the loop's
    ++handedOff;
    running = -1;
    if (spares > 0) {
        leaderWanted = true;
        loopThread = {};  // the spare names itself when it wakes
        spareWake.notify_one();
    } else {
        std::thread thread([this] { threadMain(); });
        loopThread = thread.get_id();
        thread.detach();
    }
}

void EventLoop::Impl::watchMain() {
    std::uint64_t seenWork = 0;
    std::uint64_t seenStarts = 0;
    int idleTicks = 0;
    for (;;) {
        {
            std::unique_lock lock(watchMutex);
            watchWake.wait(lock, [&] { return watchAwake.load(); });
        }
        std::this_thread::sleep_for(kLeaderWorkTick);
        const std::uint64_t work = leaderWork.load();
        const std::uint64_t starts = workStarted.load();
        if (work != 0 && work == seenWork) {
            bool tookOver = false;
            {
                std::lock_guard lock(mutex);
                // Still the same work, still on the leader: someone else leads meanwhile.
                if (leaderWork.load() == work) {
                    passLeadership();
                    tookOver = true;
                }
            }
            if (tookOver) idle.notify_all();
        }
        idleTicks = (work == 0 && starts == seenStarts) ? idleTicks + 1 : 0;
        seenWork = work;
        seenStarts = starts;
        if (idleTicks >= kLeaderWorkIdleTicks) {
            // Sleeps for good unless work started meanwhile; the leader, having published its
            // work, then sees the watch asleep and wakes it (both sides are sequentially
            // consistent, so one of them sees the other).
            watchAwake.store(false);
            if (leaderWork.load() != 0) watchAwake.store(true);
            idleTicks = 0;
        }
    }
}

bool EventLoop::handOff() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->loopThread != std::this_thread::get_id() || impl_->handedOff >= kMaxHandedOff) return false;
        impl_->passLeadership();
    }
    impl_->idle.notify_all();
    return true;
}

bool EventLoop::runLeading(const Callback& work) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->loopThread != std::this_thread::get_id() || impl_->handedOff >= kMaxHandedOff) return false;
        if (!impl_->watchStarted) {
            impl_->watchStarted = true;
            std::thread([impl = impl_] { impl->watchMain(); }).detach();
        }
    }
    const std::uint64_t token = ++impl_->workStarted;
    impl_->leaderWork.store(token);
    if (!impl_->watchAwake.load()) {
        {
            std::lock_guard lock(impl_->watchMutex);
            impl_->watchAwake.store(true);
        }
        impl_->watchWake.notify_one();
    }
    work();
    // Unless the watch took the loop over meanwhile (then the token is gone already).
    std::uint64_t expected = token;
    impl_->leaderWork.compare_exchange_strong(expected, 0);
    return true;
}

void EventLoop::add(int fd, Callback onReadable) {
    std::lock_guard lock(impl_->mutex);
    impl_->callbacks[fd] = std::make_shared<Callback>(std::move(onReadable));
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    ::epoll_ctl(impl_->epoll, EPOLL_CTL_ADD, fd, &ev);
}

void EventLoop::setWritableHandler(int fd, Callback onWritable) {
    std::shared_ptr<Callback> doomed;  // released outside the lock
    std::lock_guard lock(impl_->mutex);
    if (!impl_->callbacks.contains(fd)) return;
    if (onWritable) {
        impl_->writable[fd] = std::make_shared<Callback>(std::move(onWritable));
    } else if (auto it = impl_->writable.find(fd); it != impl_->writable.end()) {
        doomed = std::move(it->second);
        impl_->writable.erase(it);
    }
    impl_->watch(fd);
}

void EventLoop::setEdgeTriggered(int fd) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->callbacks.contains(fd) || !impl_->edgeTriggered.insert(fd).second) return;
    impl_->watch(fd);
}

void EventLoop::remove(int fd) {
    std::shared_ptr<Callback> doomed;  // released outside the lock
    std::shared_ptr<Callback> doomedWritable;
    std::unique_lock lock(impl_->mutex);
    ::epoll_ctl(impl_->epoll, EPOLL_CTL_DEL, fd, nullptr);
    impl_->edgeTriggered.erase(fd);
    if (auto w = impl_->writable.find(fd); w != impl_->writable.end()) {
        doomedWritable = std::move(w->second);
        impl_->writable.erase(w);
    }
    auto it = impl_->callbacks.find(fd);
    if (it == impl_->callbacks.end()) return;
    doomed = std::move(it->second);
    impl_->callbacks.erase(it);
    if (std::this_thread::get_id() != impl_->loopThread) impl_->idle.wait(lock, [&] { return impl_->running != fd; });
    lock.unlock();
}

bool EventLoop::isLoopThread() const {
    std::lock_guard lock(impl_->mutex);
    return std::this_thread::get_id() == impl_->loopThread;
}

}  // namespace outside::ipc
