#include "Outside/Base/RandomReserve.h"

#include <pthread.h>
#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace outside {

namespace {

bool fillFromKernel(std::uint8_t* bytes, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t n = getrandom(bytes + filled, size - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::memset(bytes, 0, size);
            return false;
        }
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

// Bumped in the child of every fork: a reserve drawn before it belongs to the parent.
std::atomic<std::uint64_t> forkGeneration{0};
void noteFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

struct Reserve {
    std::array<std::uint8_t, 4096> bytes{};
    std::size_t used = bytes.size();
    std::uint64_t generation = 0;
};

}  // namespace

bool fillNonRepeatingRandom(std::span<std::uint8_t> out) {
    static const bool watchingForks = pthread_atfork(nullptr, nullptr, noteFork) == 0;
    // Without the fork watch a reserve could be shared with a child: each request goes to the kernel.
    if (!watchingForks || out.size() > kMaxReservedRandomSize) return fillFromKernel(out.data(), out.size());
    thread_local Reserve reserve;
    const auto generation = forkGeneration.load(std::memory_order_relaxed);
    if (reserve.generation != generation || reserve.bytes.size() - reserve.used < out.size()) {
        if (!fillFromKernel(reserve.bytes.data(), reserve.bytes.size())) {
            reserve.used = reserve.bytes.size();
            std::memset(out.data(), 0, out.size());
            return false;
        }
        reserve.used = 0;
        reserve.generation = generation;
    }
    std::memcpy(out.data(), reserve.bytes.data() + reserve.used, out.size());
    std::memset(reserve.bytes.data() + reserve.used, 0, out.size());
    reserve.used += out.size();
    return true;
}

}  // namespace outside
