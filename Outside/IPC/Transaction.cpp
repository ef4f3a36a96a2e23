#include "Outside/IPC/Transaction.h"

#include <atomic>
#include <mutex>

#include "Outside/Dispatch/Queue.h"

namespace outside::ipc {

namespace {

struct Counter {
    // Counted without the lock (every call awaiting a reply opens and ends one); the lock
    // guards the idle handler.
    std::atomic<std::size_t> count{0};
    // lastEnded() as a count of dispatch::Duration ticks.
    std::atomic<dispatch::Duration::rep> lastEnded{0};
    std::mutex mutex;
    std::shared_ptr<dispatch::Queue> queue;
    std::function<void()> idle;
    // Whether an idle handler is set: without one, the last transaction's end takes no lock
    // (in a service answering one caller at a time, every reply ends the last).
    std::atomic<bool> watched{false};
};

Counter& counter() {
    static Counter* c = new Counter();  // outlives every transaction, even at exit
    return *c;
}

}  // namespace

std::shared_ptr<Transaction> Transaction::begin(std::string name) {
    counter().count.fetch_add(1);
    // One allocation for the transaction and its count.
    struct Made : Transaction {
        explicit Made(std::string n) : Transaction(std::move(n)) {}
    };
    return std::make_shared<Made>(std::move(name));
}

Transaction::~Transaction() {
    if (counter().count.fetch_sub(1) != 1) return;
    counter().lastEnded.store(dispatch::now().time_since_epoch().count());
    if (!counter().watched.load()) return;
    std::shared_ptr<dispatch::Queue> queue;
    std::function<void()> idle;
    {
        std::lock_guard lock(counter().mutex);
        queue = counter().queue;
        idle = counter().idle;
    }
    if (idle && queue) queue->async(idle);
}

std::size_t Transaction::activeCount() { return counter().count.load(); }

dispatch::TimePoint Transaction::lastEnded() { return dispatch::TimePoint(dispatch::Duration(counter().lastEnded.load())); }

void Transaction::setIdleHandler(std::shared_ptr<dispatch::Queue> queue, std::function<void()> handler) {
    std::lock_guard lock(counter().mutex);
    counter().watched.store(queue && handler);
    counter().queue = std::move(queue);
    counter().idle = std::move(handler);
}

}  // namespace outside::ipc
