// Decodes arbitrary bytes as a CBOR message with a few descriptors beside it; whatever decodes
// must encode and decode to the same value.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "Outside/Base/Coding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    outside::DecodeLimits limits{.maxDepth = 64, .maxInputBytes = 1u << 20, .maxElements = 1u << 16};
    std::vector<outside::OwnedFd> fds;
    for (int i = 0; i < 3; ++i) fds.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    auto value = outside::cbor::decode(std::span(data, size), limits, &fds);
    if (!value) {
        for (const auto& fd : fds)
            if (!fd.valid()) std::abort();  // a failed decode takes no descriptor
        return 0;
    }
    std::vector<int> sent;
    auto bytes = outside::cbor::encode(*value, &sent);
    if (!bytes) std::abort();
    std::vector<outside::OwnedFd> received;
    for (int fd : sent) received.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    auto again = outside::cbor::decode(*bytes, limits, &received);
    if (!again) std::abort();
    std::vector<int> resent;
    auto reencoded = outside::cbor::encode(*again, &resent);
    if (!reencoded || *reencoded != *bytes) std::abort();  // deterministic: same value, same bytes
    return 0;
}
