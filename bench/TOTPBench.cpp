// Verification-code generation per second: KRTTOTPGenerator::codeForDate over consecutive
// 30-second intervals, beside the floor any generator pays, measured in the same run: Nettle's
// HMAC over the same counters with the key set once, and the code's truncation to six digits;
// for SHA-1 and the two longer hashes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include <nettle/hmac.h>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

namespace {

const outside::Data kKey = [] {
    const std::string key = "12345678901234567890";
    return outside::Data(key.begin(), key.end());
}();

constexpr std::uint64_t kFirstCounter = 1111111111 / 30;

void BM_CodeForDate(benchmark::State& state) {
    const auto generator = KRTTOTPGenerator::initWithKeyData(kKey, outside::Date::fromUnixSeconds(0), 30, 6,
                                                             state.range(0), "Example", "alice", std::nullopt);
    std::uint64_t counter = kFirstCounter;
    for (auto _ : state) {
        auto code = generator->codeForDate(outside::Date::fromUnixSeconds(static_cast<double>(counter++ * 30)));
        benchmark::DoNotOptimize(code);
    }
    state.SetItemsProcessed(state.iterations());
}
// The argument is the algorithm code: 0 SHA-1, 1 SHA-256, 2 SHA-512.
BENCHMARK(BM_CodeForDate)->ArgName("algorithm")->Arg(0)->Arg(1)->Arg(2);

// The six-digit code of an HMAC: dynamic truncation of the digest.
std::uint32_t truncated(const std::uint8_t* mac, std::size_t size) {
    const std::size_t offset = mac[size - 1] & 0x0f;
    const std::uint32_t binary = (std::uint32_t(mac[offset] & 0x7f) << 24) | (std::uint32_t(mac[offset + 1]) << 16) |
                                 (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
    return binary % 1000000;
}

template <typename Context, std::size_t DigestSize>
void bareHMAC(benchmark::State& state, void (*setKey)(Context*, std::size_t, const std::uint8_t*),
              void (*update)(Context*, std::size_t, const std::uint8_t*), void (*digest)(Context*, std::size_t, std::uint8_t*)) {
    Context context;
    setKey(&context, kKey.size(), kKey.data());
    std::uint64_t counter = kFirstCounter;
    std::array<std::uint8_t, DigestSize> mac{};
    for (auto _ : state) {
        std::array<std::uint8_t, 8> message{};
        std::uint64_t c = counter++;
        for (int i = 7; i >= 0; --i, c >>= 8) message[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c);
        update(&context, message.size(), message.data());
        digest(&context, mac.size(), mac.data());  // leaves the context keyed for the next message
        benchmark::DoNotOptimize(truncated(mac.data(), mac.size()));
    }
    state.SetItemsProcessed(state.iterations());
}

// The same argument as BM_CodeForDate.
void BM_FloorNettleHMAC(benchmark::State& state) {
    switch (state.range(0)) {
        case 0: return bareHMAC<hmac_sha1_ctx, SHA1_DIGEST_SIZE>(state, hmac_sha1_set_key, hmac_sha1_update, hmac_sha1_digest);
        case 1: return bareHMAC<hmac_sha256_ctx, SHA256_DIGEST_SIZE>(state, hmac_sha256_set_key, hmac_sha256_update, hmac_sha256_digest);
        default: return bareHMAC<hmac_sha512_ctx, SHA512_DIGEST_SIZE>(state, hmac_sha512_set_key, hmac_sha512_update, hmac_sha512_digest);
    }
}
BENCHMARK(BM_FloorNettleHMAC)->ArgName("algorithm")->Arg(0)->Arg(1)->Arg(2);

}  // namespace
