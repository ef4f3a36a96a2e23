#include "Cloakwise/SharedMemory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Cloakwise/Logging.h"
#include "Outside/IPC/SharedMemory.h"

namespace Platform {

using outside::log::Pub;

namespace {
// Far above any list; a larger file is not read into memory.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;
}  // namespace

// The mapping is Outside/IPC's read-only shared memory: it owns the descriptor that travels
// in messages and unmaps when the last holder lets go.
struct SharedMemory::Backing {
    std::shared_ptr<outside::ipc::SharedMemory> memory;
};

std::shared_ptr<SharedMemory> SharedMemory::fromBacking(std::shared_ptr<const Backing> backing) {
    const std::uint8_t* address = backing->memory->data();
    std::size_t length = backing->memory->size();
    outside::Value descriptor = backing->memory->toValue();
    return std::shared_ptr<SharedMemory>(new SharedMemory(std::move(backing), address, length, std::move(descriptor)));
}

SharedMemory::~SharedMemory() = default;

std::shared_ptr<SharedMemory> SharedMemory::map(outside::OwnedFd fileDescriptor) {
    if (!fileDescriptor.valid()) {
        std::fprintf(stderr, "Platform::SharedMemory::map: invalid fileDescriptor\n");
        std::abort();
    }
    int fd = fileDescriptor.get();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        UQOSLogSharedMemory().error("Failed to fstat file descriptor {}: {}", {Pub(fd), Pub(error)});
        return nullptr;
    }
    // A mapped file can be truncated under its readers, who then die of SIGBUS. The file is
    // read into a sealed memfd instead, which nobody can shrink: a file cut short meanwhile
    // is just shorter (and then fails its checksum), never a signal.
    std::vector<std::uint8_t> bytes;
    int errorNumber = 0;
    if (st.st_size <= 0) {
        errorNumber = EINVAL;  // an empty file cannot be mapped
    } else if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
        errorNumber = EFBIG;
    } else {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                errorNumber = errno;
                break;
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        if (!errorNumber && bytes.empty()) errorNumber = EINVAL;
    }
    auto memory = errorNumber ? outside::Result<std::shared_ptr<outside::ipc::SharedMemory>>(
                                    outside::Error("SharedMemory", 0, {{"errno", outside::Value(errorNumber)}}))
                              : outside::ipc::SharedMemory::makeSealed(bytes, "cloakwise-list");
    if (!memory) {
        const outside::Value* error = memory.error().userInfo.count("errno") ? &memory.error().userInfo.at("errno") : nullptr;
        std::int64_t reported = error ? error->asInt64().value_or(EINVAL) : EINVAL;
        UQOSLogSharedMemory().error("Failed to mmap file descriptor {}: {}", {Pub(fd), Pub(reported)});
        return nullptr;
    }
    auto backing = std::make_shared<Backing>();
    backing->memory = std::move(*memory);
    return fromBacking(std::move(backing));
}

std::shared_ptr<SharedMemory> SharedMemory::map(const outside::Value& messageObject) {
    if (messageObject.type() != outside::Value::Type::Descriptor) return nullptr;
    // Only sealed memory: a sender's file could be truncated under this reader (SIGBUS).
    outside::ipc::SharedMemory::MapOptions options;
    options.requireSealed = true;
    auto memory = outside::ipc::SharedMemory::map(messageObject, options);
    if (!memory || (*memory)->size() == 0) return nullptr;
    auto backing = std::make_shared<Backing>();
    backing->memory = std::move(*memory);
    return fromBacking(std::move(backing));
}

}  // namespace Platform
