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
#include <vector>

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
// An alone descriptor's token once the loop has taken it back.
constexpr std::uint64_t kAloneTaken = ~std::uint64_t(0);
}  // namespace

// 0 while a thread reads the descriptor; else the token of when it let go (the loop takes the
// descriptor back when it sees the same token at two looks), or kAloneTaken.
struct EventLoop::AloneRead {
    int fd = -1;
    std::atomic<std::uint64_t> token{0};
};

struct EventLoop::Impl {
    int epoll = -1;
    std::mutex mutex;
    std::condition_variable idle;
    // Registered descriptors; an entry is shared so that a running callback survives removal.
    std::map<int, std::shared_ptr<Callback>> callbacks;
    std::map<int, std::shared_ptr<Callback>> writable;  // descriptors watched for room to send
    std::set<int> edgeTriggered;  // descriptors reported only as new packets arrive
    // Descriptors read alone, not reported readable meanwhile.
    std::map<int, Alone> alone;
    // Edge-triggered events of the leader's batch not handled yet: should the leader give the
    // loop up in the middle of it, their descriptors are looked at anew, since their edge would
    // not come again. Points into the leader's stack, valid while it runs a callback.
    const epoll_event* batchRest = nullptr;
    const epoll_event* batchEnd = nullptr;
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
        // Read alone: only a hang-up or room to send is reported, once per edge.
        ev.events = alone.contains(fd) ? EPOLLET : EPOLLIN | EPOLLRDHUP;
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
    // The watch over work the leader runs itself (runLeading) and over descriptors read alone
    // that their reader let go. Started with `mutex` held; woken without.
    void watchMain();
    void startWatch();
    void wakeWatch();
    bool anyAloneLetGo();  // with `mutex` held
    // The loop reports an alone descriptor again; with `mutex` held.
    void takeBack(std::map<int, Alone>::iterator it);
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
                batchRest = events + i + 1;
                batchEnd = events + n;
            }
            if (onWritable) (*onWritable)();
            if (cb) (*cb)();
            {
                std::lock_guard lock(mutex);
                // Handing the loop off looked at the rest of the batch anew (passLeadership).
                if (loopThread != self) return true;
                running = -1;
                batchRest = batchEnd = nullptr;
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
    // Level-triggered events the leader has not handled yet come again to the next leader; an
    // edge would not, so those descriptors are looked at anew now, not once its work is done.
    for (; batchRest && batchRest != batchEnd; ++batchRest)
        if (edgeTriggered.contains(batchRest->data.fd)) watch(batchRest->data.fd);
    batchRest = batchEnd = nullptr;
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
    // Let-go tokens at the last look and at this one, sorted by descriptor; kept between looks,
    // so that a look allocates nothing.
    std::vector<std::pair<int, std::uint64_t>> seenAlone, nowLetGo;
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
        {
            // A descriptor read alone whose reader let it go and has not come back since the
            // last look: the loop reports it again.
            std::lock_guard lock(mutex);
            nowLetGo.clear();
            auto seen = seenAlone.begin();
            for (auto it = alone.begin(); it != alone.end();) {
                std::uint64_t token = it->second->token.load();
                while (seen != seenAlone.end() && seen->first < it->first) ++seen;
                if (token != 0 && seen != seenAlone.end() && seen->first == it->first && seen->second == token &&
                    it->second->token.compare_exchange_strong(token, kAloneTaken)) {
                    auto taken = it++;
                    takeBack(taken);
                    continue;
                }
                if (token != 0) nowLetGo.emplace_back(it->first, token);
                ++it;
            }
            seenAlone.swap(nowLetGo);
        }
        idleTicks = (work == 0 && starts == seenStarts) ? idleTicks + 1 : 0;
        seenWork = work;
        seenStarts = starts;
        if (idleTicks >= kLeaderWorkIdleTicks) {
            // Sleeps for good unless work started meanwhile; the leader, having published its
            // work, then sees the watch asleep and wakes it (both sides are sequentially
            // consistent, so one of them sees the other).
            watchAwake.store(false);
            std::lock_guard lock(mutex);
            if (leaderWork.load() != 0 || anyAloneLetGo()) watchAwake.store(true);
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

void EventLoop::Impl::startWatch() {
    if (watchStarted) return;
    watchStarted = true;
    std::thread([this] { watchMain(); }).detach();
}

void EventLoop::Impl::wakeWatch() {
    if (watchAwake.load()) return;
    {
        std::lock_guard lock(watchMutex);
        watchAwake.store(true);
    }
    watchWake.notify_one();
}

bool EventLoop::runLeading(const Callback& work) {
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->loopThread != std::this_thread::get_id() || impl_->handedOff >= kMaxHandedOff) return false;
        impl_->startWatch();
    }
    const std::uint64_t token = ++impl_->workStarted;
    impl_->leaderWork.store(token);
    impl_->wakeWatch();
    work();
    // Unless the watch took the loop over meanwhile (then the token is gone already).
    std::uint64_t expected = token;
    impl_->leaderWork.compare_exchange_strong(expected, 0);
    return true;
}

bool EventLoop::Impl::anyAloneLetGo() {
    for (auto& [fd, entry] : alone)
        if (entry->token.load() != 0) return true;
    return false;
}

void EventLoop::Impl::takeBack(std::map<int, Alone>::iterator it) {
    const int fd = it->first;
    it->second->token.store(kAloneTaken);
    alone.erase(it);
    if (callbacks.contains(fd)) watch(fd);
}

EventLoop::Alone EventLoop::readAlone(int fd) {
    Alone entry;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->loopThread != std::this_thread::get_id() || impl_->handedOff >= kMaxHandedOff) return nullptr;
        entry = keepAloneLocked(fd);
        if (!entry) return nullptr;
        impl_->passLeadership();
    }
    impl_->idle.notify_all();
    return entry;
}

EventLoop::Alone EventLoop::keepAlone(int fd) {
    std::lock_guard lock(impl_->mutex);
    return keepAloneLocked(fd);
}

EventLoop::Alone EventLoop::keepAloneLocked(int fd) {
    if (impl_->writable.contains(fd) || !impl_->callbacks.contains(fd)) return nullptr;
    impl_->startWatch();
    auto& entry = impl_->alone[fd];
    if (entry) {
        entry->token.store(0);
        return entry;
    }
    entry = std::make_shared<AloneRead>();
    entry->fd = fd;
    impl_->watch(fd);
    return entry;
}

bool EventLoop::attend(const Alone& alone) {
    std::uint64_t token = alone->token.load();
    return token != kAloneTaken && alone->token.compare_exchange_strong(token, 0);
}

void EventLoop::release(const Alone& alone) {
    std::uint64_t token = alone->token.load();
    if (token == kAloneTaken || !alone->token.compare_exchange_strong(token, ++impl_->workStarted)) return;
    impl_->wakeWatch();
}

void EventLoop::endAlone(const Alone& alone) {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->alone.find(alone->fd);
    if (it != impl_->alone.end() && it->second == alone) impl_->takeBack(it);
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
    if (auto a = impl_->alone.find(fd); a != impl_->alone.end()) {
        a->second->token.store(kAloneTaken);
        impl_->alone.erase(a);
    }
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
