#include "Outside/Base/RecycledData.h"

#include <mutex>
#include <vector>

namespace outside {

namespace {

class Pool {
public:
    std::unique_ptr<Data> take(std::size_t size) {
        std::unique_ptr<Data> found;
        {
            std::lock_guard lock(mutex_);
            // The smallest kept buffer that holds `size`: a large one stays for a large need.
            auto best = kept_.end();
            for (auto it = kept_.begin(); it != kept_.end(); ++it)
                if ((*it)->capacity() >= size && (best == kept_.end() || (*it)->capacity() < (*best)->capacity()))
                    best = it;
            if (best != kept_.end()) {
                found = std::move(*best);
                kept_.erase(best);
                keptBytes_ -= found->capacity();
            }
        }
        if (!found) return std::make_unique<Data>(size);
        // Kept with its last size, so a buffer reused at the size it had is not filled again.
        found->resize(size);
        return found;
    }

    void give(Data* data) {
        std::unique_ptr<Data> owned(data);
        std::lock_guard lock(mutex_);
        if (keptBytes_ + owned->capacity() > kRecycledDataMaxKept) return;
        keptBytes_ += owned->capacity();
        kept_.push_back(std::move(owned));
    }

    std::size_t keptBytes() {
        std::lock_guard lock(mutex_);
        return keptBytes_;
    }

private:
    std::mutex mutex_;
    // Guarded by mutex_; keptBytes_ is the sum of the kept buffers' capacities.
    std::vector<std::unique_ptr<Data>> kept_;
    std::size_t keptBytes_ = 0;
};

// Never destroyed: buffers may come back from static destructors after main returns.
Pool& pool() {
    static Pool* shared = new Pool;
    return *shared;
}

}  // namespace

std::shared_ptr<Data> recycledData(std::size_t size) {
    if (size < kRecycledDataMinimum) return std::make_shared<Data>(size);
    return std::shared_ptr<Data>(pool().take(size).release(), [](Data* d) { pool().give(d); });
}

std::size_t recycledDataKeptBytes() { return pool().keptBytes(); }

}  // namespace outside
