#include "Outside/Dispatch/Parallel.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "Outside/Dispatch/TestScheduler.h"

using namespace outside::dispatch;

namespace {

// Pins the calling thread to its first usable processor while it lives.
class PinnedToOneProcessor {
public:
    PinnedToOneProcessor() {
        ::sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        ::sched_setaffinity(0, sizeof one, &one);
    }
    ~PinnedToOneProcessor() { ::sched_setaffinity(0, sizeof before_, &before_); }

private:
    cpu_set_t before_;
};

}  // namespace

// Every iteration runs once, on more than one thread where the process may run on more than
// one processor, and all on the calling thread under a TestScheduler, on one processor and
// when one thread is asked for.
TEST(ConcurrentPerform, RunsEachIterationOnceOnTheThreadsItMay) {
    struct Case {
        const char* name;
        std::size_t threads;
        bool withScheduler, pinned;
    };
    for (const auto& c : {Case{"four threads", 4, false, false}, Case{"one thread", 1, false, false},
                          Case{"under a test scheduler", 4, true, false}, Case{"on one processor", 4, false, true}}) {
        SCOPED_TRACE(c.name);
        std::optional<TestScheduler> scheduler;
        if (c.withScheduler) scheduler.emplace();
        std::optional<PinnedToOneProcessor> pinned;
        if (c.pinned) pinned.emplace();
        const bool alone = c.threads == 1 || c.withScheduler || c.pinned || usableProcessorCount() == 1;
        constexpr std::size_t kIterations = 64;
        std::vector<std::atomic<int>> runs(kIterations);
        std::mutex mutex;
        std::condition_variable joined;
        std::set<std::thread::id> threads;
        concurrentPerform(kIterations, c.threads, [&](std::size_t i) {
            ++runs[i];
            std::unique_lock lock(mutex);
            threads.insert(std::this_thread::get_id());
            joined.notify_all();
            // Where threads may help, the first waits for a second (the time is only reached
            // when none comes).
            if (!alone) joined.wait_for(lock, std::chrono::seconds(20), [&] { return threads.size() > 1; });
        });
        for (std::size_t i = 0; i < kIterations; ++i) EXPECT_EQ(runs[i], 1) << i;
        if (alone) {
            EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        } else {
            EXPECT_GT(threads.size(), 1u);
            EXPECT_LE(threads.size(), 4u);
        }
    }
    concurrentPerform(0, 4, [](std::size_t) { ADD_FAILURE(); });
}

// A sort in parts gives std::sort's order for any size around the part boundaries and any
// number of threads, also with many equal keys (told apart by their first positions).
TEST(ParallelSort, SortsAsStdSortDoes) {
    std::mt19937 random(7);
    for (const std::size_t size : {0u, 1u, 2047u, 4096u, 4097u, 10000u, 65537u}) {
        for (const std::size_t keys : {size + 1, std::size_t{5}}) {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> values(size);
            for (std::size_t i = 0; i < size; ++i) {
                values[i] = {static_cast<std::uint32_t>(random() % keys), static_cast<std::uint32_t>(i)};
            }
            auto expected = values;
            std::sort(expected.begin(), expected.end());
            for (const std::size_t threads : {1u, 2u, 3u, 4u, 8u}) {
                auto sorted = values;
                parallelSort(sorted.begin(), sorted.end(), std::less<>{}, threads);
                EXPECT_EQ(sorted, expected) << size << " values, " << keys << " keys, " << threads << " threads";
            }
        }
    }
}
