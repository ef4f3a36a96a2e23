#include "Outside/Crypto/Random.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstring>

#include <openssl/rand.h>

#include "Outside/Crypto/OpenSslSupport.h"

namespace outside::crypto {

Status fillRandom(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
            if (!out.empty()) std::memset(out.data(), 0, out.size());
            return detail::opensslError(CryptoErrorCode::randomUnavailable,
                                        "The secure random generator could not deliver bytes");
        }
        done += chunk;
    }
    return {};
}

namespace {

// Bumped in the child of every fork: a reserve drawn before it belongs to the parent.
std::atomic<std::uint64_t> forkGeneration{0};

void noteFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

struct NonceReserve {
    std::array<std::uint8_t, 4096> bytes{};
    std::size_t used = bytes.size();
    std::uint64_t generation = 0;
};

}  // namespace

Status fillNonce(std::span<std::uint8_t> out) {
    if (out.size() > kMaxNonceSize) return fillRandom(out);
    static const bool watchingForks = pthread_atfork(nullptr, nullptr, noteFork) == 0;
    // Without the fork watch a reserve could be shared with a child: draw each nonce fresh.
    if (!watchingForks) return fillRandom(out);
    thread_local NonceReserve reserve;
    const auto generation = forkGeneration.load(std::memory_order_relaxed);
    if (reserve.generation != generation || reserve.bytes.size() - reserve.used < out.size()) {
        if (auto status = fillRandom(reserve.bytes); !status) {
            reserve.used = reserve.bytes.size();
            if (!out.empty()) std::memset(out.data(), 0, out.size());
            return status;
        }
        reserve.used = 0;
        reserve.generation = generation;
    }
    std::memcpy(out.data(), reserve.bytes.data() + reserve.used, out.size());
    std::memset(reserve.bytes.data() + reserve.used, 0, out.size());
    reserve.used += out.size();
    return {};
}

Result<Data> randomBytes(std::size_t count) {
    Data bytes(count);
    if (auto status = fillRandom(bytes); !status) return std::move(status).error();
    return bytes;
}

}  // namespace outside::crypto
