// Checking 10,000 saved passwords against a breached-password list of 10 million hashes, a
// generated file in the published form ("HASH:COUNT" lines sorted by hash, upper-case hex;
// random hashes, half of the saved passwords among them): each password hashed and looked up
// through KRTBreachedPasswordList, beside the floor, each password hashed and its hash found by
// a bare binary search over the same file mapped once. The file (about 480 MB) is
// written once into a temporary directory and is in the page cache for both.
//
//   BreachedPasswordListBench --benchmark_filter='CheckSavedPasswords|BareBinarySearch'
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Crypto/Sha1.h"
#include "Outside/Marrowin/PasswordWarnings/KRTBreachedPasswordList.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

constexpr std::size_t kListed = 10'000'000;
constexpr int kPasswords = 10'000;

using Digest = KRTBreachedPasswordList::Digest;

void upperHex(const Digest& digest, char* out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
}

struct Fixture {
    outside::testing::TemporaryDirectory directory;
    std::filesystem::path path = directory / "breached.txt";
    std::vector<std::string> passwords;
    std::vector<Digest> digests;

    Fixture() {
        for (int i = 0; i < kPasswords; ++i) passwords.push_back("Saved-Password-" + std::to_string(i * 7919));
        for (const auto& p : passwords) digests.push_back(outside::crypto::sha1(outside::crypto::asBytes(p)));
        std::vector<Digest> listed;
        listed.reserve(kListed);
        for (int i = 0; i < kPasswords; i += 2) listed.push_back(digests[static_cast<std::size_t>(i)]);
        std::mt19937_64 random(49);
        while (listed.size() < kListed) {
            Digest d;
            for (std::size_t i = 0; i < d.size(); i += 8) {
                const std::uint64_t r = random();
                std::memcpy(d.data() + i, &r, std::min<std::size_t>(8, d.size() - i));
            }
            listed.push_back(d);
        }
        std::sort(listed.begin(), listed.end());
        std::FILE* out = std::fopen(path.c_str(), "wb");
        char line[64];
        std::size_t n = 0;
        for (const auto& d : listed) {
            upperHex(d, line);
            const int tail = std::snprintf(line + 40, sizeof line - 40, ":%zu\r\n", ++n % 1000 + 1);
            std::fwrite(line, 1, 40 + static_cast<std::size_t>(tail), out);
        }
        std::fclose(out);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void CheckSavedPasswords(benchmark::State& state) {
    auto& f = fixture();
    std::size_t found = 0;
    for (auto _ : state) {
        auto list = KRTBreachedPasswordList::open(f.path);
        found = 0;
        for (const auto& p : f.passwords) found += *(*list)->occurrencesOfPassword(p) > 0;
        benchmark::DoNotOptimize(found);
    }
    if (found != kPasswords / 2) state.SkipWithError("wrong number of listed passwords found");
    state.counters["passwords"] = kPasswords;
}

// One line per step: the line after the probe's first newline, compared by its hex digits.
bool bareSearch(std::string_view text, const char (&hex)[40]) {
    std::size_t lo = 0, hi = text.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        std::size_t start = 0;
        if (mid != 0) {
            const std::size_t newline = text.find('\n', mid - 1);
            if (newline == std::string_view::npos) return false;
            start = newline + 1;
        }
        if (start >= hi || start + 42 > text.size()) {
            hi = mid;
            continue;
        }
        const int order = std::memcmp(text.data() + start, hex, 40);
        if (order == 0) return true;
        if (order < 0) {
            const std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) return false;
            lo = end + 1;
        } else {
            hi = mid;
        }
    }
    return false;
}

// The floor: the file opened and mapped once a check, each password hashed and its hash found
// by binary search over the mapped lines.
void BareBinarySearch(benchmark::State& state) {
    auto& f = fixture();
    std::size_t found = 0;
    for (auto _ : state) {
        const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        ::fstat(fd, &info);
        const auto size = static_cast<std::size_t>(info.st_size);
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (mapped == MAP_FAILED) {
            state.SkipWithError("the file could not be mapped");
            break;
        }
        const std::string_view text(static_cast<const char*>(mapped), size);
        found = 0;
        char hex[40];
        for (const auto& p : f.passwords) {
            upperHex(outside::crypto::sha1(outside::crypto::asBytes(p)), hex);
            found += bareSearch(text, hex);
        }
        ::munmap(mapped, size);
        benchmark::DoNotOptimize(found);
    }
    if (found != kPasswords / 2) state.SkipWithError("wrong number of listed passwords found");
    state.counters["passwords"] = kPasswords;
}

}  // namespace

BENCHMARK(CheckSavedPasswords)->Unit(benchmark::kMillisecond);
BENCHMARK(BareBinarySearch)->Unit(benchmark::kMillisecond);
