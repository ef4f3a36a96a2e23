#include "Outside/IPC/Transaction.h"

#include <mutex>

#include "Outside/Dispatch/Queue.h"

namespace outside::ipc {

namespace {

struct Counter {
    std::mutex mutex;
    std::size_t count = 0;
    std::shared_ptr<dispatch::Queue> queue;
    std::function<void()> idle;
};

Counter& counter() {
    static Counter* c = new Counter();  // outlives every transaction, even at exit
    return *c;
}

}  // namespace

std::shared_ptr<Transaction> Transaction::begin(std::string name) {
    {
        std::lock_guard lock(counter().mutex);
        ++counter().count;
    }
    return std::shared_ptr<Transaction>(new Transaction(std::move(name)));
}

Transaction::~Transaction() {
    std::shared_ptr<dispatch::Queue> queue;
    std::function<void()> idle;
    {
        std::lock_guard lock(counter().mutex);
        if (--counter().count == 0) {
            queue = counter().queue;
            idle = counter().idle;
        }
    }
    if (idle && queue) queue->async(idle);
}

std::size_t Transaction::activeCount() {
    std::lock_guard lock(counter().mutex);
    return counter().count;
}

void Transaction::setIdleHandler(std::shared_ptr<dispatch::Queue> queue, std::function<void()> handler) {
    std::lock_guard lock(counter().mutex);
    counter().queue = std::move(queue);
    counter().idle = std::move(handler);
}

}  // namespace outside::ipc
