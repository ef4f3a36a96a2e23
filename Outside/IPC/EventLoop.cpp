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

namespace outside::ipc {

namespace {
// Threads that handed the loop off and still run their work; beyond this a callback's work
// goes to its queue, as a worker pool would bound it.
constexpr int kMaxHandedOff = 16;
}  // namespace

struct EventLoop::Impl {
    int epoll = -1;
    std::mutex mutex;
    std::condition_variable idle;
    // Registered descriptors; an entry is shared so that a running callback survives removal.
    std::map<int, std::shared_ptr<Callback>> callbacks;
    std::map<int, std::shared_ptr<Callback>> writable;  // descriptors watched for room to send
    std::set<int> paused;  // descriptors whose packets a waiting caller reads
    // All below guarded by `mutex`. Exactly one thread leads (waits in epoll_wait and runs
    // callbacks); `running` is the descriptor whose callback the leader runs now, and a
    // callback that hands off stops counting as running.
    int running = -1;
    std::thread::id loopThread;
    int spares = 0;            // threads waiting to lead
    bool leaderWanted = false;  // a spare is to lead now
    int handedOff = 0;         // threads that handed off and have not come back yet
    std::condition_variable spareWake;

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
        ev.events = paused.contains(fd) ? 0 : EPOLLIN | EPOLLRDHUP;
        if (writable.contains(fd)) ev.events |= EPOLLOUT;
        ev.data.fd = fd;
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &ev);
    }

    // Returns once this thread has handed the loop off; events it had not handled yet are
    // reported again to the next leader (the epoll set is level-triggered).
    // False when waiting fails for good.
    bool lead() {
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
                    if (loopThread != self) return true;
                    running = -1;
                }
                idle.notify_all();
            }
        }
    }
};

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

bool EventLoop::handOff() {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->loopThread != std::this_thread::get_id() || impl_->handedOff >= kMaxHandedOff) return false;
        ++impl_->handedOff;
        impl_->running = -1;
        if (impl_->spares > 0) {
            impl_->leaderWanted = true;
            impl_->loopThread = {};  // the spare names itself when it wakes
            impl_->spareWake.notify_one();
        } else {
            std::thread thread([impl = impl_] { impl->threadMain(); });
            impl_->loopThread = thread.get_id();
            thread.detach();
        }
    }
    impl_->idle.notify_all();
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

void EventLoop::pauseReading(int fd, bool paused) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->callbacks.contains(fd)) return;
    if (paused ? !impl_->paused.insert(fd).second : impl_->paused.erase(fd) == 0) return;
    impl_->watch(fd);
}

void EventLoop::remove(int fd) {
    std::shared_ptr<Callback> doomed;  // released outside the lock
    std::shared_ptr<Callback> doomedWritable;
    std::unique_lock lock(impl_->mutex);
    ::epoll_ctl(impl_->epoll, EPOLL_CTL_DEL, fd, nullptr);
    impl_->paused.erase(fd);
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
