// Verification-code generation per second: KRTTOTPGenerator::codeForDate over consecutive
// 30-second intervals, beside a bare OpenSSL HMAC-SHA-1 over the same counters (the floor any
// generator pays), for SHA-1 and the two longer hashes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include <openssl/evp.h>
#include <openssl/hmac.h>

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

void BM_BaselineBareHMACSHA1(benchmark::State& state) {
    std::uint64_t counter = kFirstCounter;
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    for (auto _ : state) {
        std::array<unsigned char, 8> message{};
        std::uint64_t c = counter++;
        for (int i = 7; i >= 0; --i, c >>= 8) message[static_cast<std::size_t>(i)] = static_cast<unsigned char>(c);
        unsigned int size = 0;
        HMAC(EVP_sha1(), kKey.data(), static_cast<int>(kKey.size()), message.data(), message.size(), mac.data(), &size);
        benchmark::DoNotOptimize(mac);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineBareHMACSHA1);

}  // namespace
