// Feeds arbitrary packets to the message decoder, as a hostile peer would send them: once as
// they are, and once with everything after the header moved into a sealed memfd (the
// large-message path).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <unistd.h>

#include "Outside/IPC/MessageCodec.h"
#include "Outside/IPC/SharedMemory.h"

using namespace outside;
using namespace outside::ipc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    (void)decodeMessage(bytes, {}, 1u << 20);
    if (size > kHeaderSize) {
        auto memory = SharedMemory::makeSealed(bytes.subspan(kHeaderSize));
        if (memory) {
            std::vector<OwnedFd> fds;
            fds.push_back(OwnedFd(::dup((*memory)->descriptor())));
            (void)decodeMessage(bytes.first(kHeaderSize), std::move(fds), 1u << 20);
        }
    }
    return 0;
}
