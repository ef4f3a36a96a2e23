#include "Cloakwise/SharedMemory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Cloakwise/Logging.h"
#include "Outside/IPC/SharedMemory.h"

namespace Platform {

using outside::log::Pub;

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

std::shared_ptr<SharedMemory> SharedMemory::map(FileDescriptor fileDescriptor) {
    if (!fileDescriptor.isValid()) {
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
    // An empty file cannot be mapped.
    auto memory = st.st_size > 0 ? outside::ipc::SharedMemory::map(fd, {})
                                 : outside::Result<std::shared_ptr<outside::ipc::SharedMemory>>(
                                       outside::Error("SharedMemory", 0, {{"errno", outside::Value(EINVAL)}}));
    if (!memory) {
        const outside::Value* error = memory.error().userInfo.count("errno") ? &memory.error().userInfo.at("errno") : nullptr;
        std::int64_t errorNumber = error ? error->asInt64().value_or(EINVAL) : EINVAL;
        UQOSLogSharedMemory().error("Failed to mmap file descriptor {}: {}", {Pub(fd), Pub(errorNumber)});
        return nullptr;
    }
    auto backing = std::make_shared<Backing>();
    backing->memory = std::move(*memory);
    return fromBacking(std::move(backing));
}

std::shared_ptr<SharedMemory> SharedMemory::map(const outside::Value& messageObject) {
    if (messageObject.type() != outside::Value::Type::Descriptor) return nullptr;
    auto memory = outside::ipc::SharedMemory::map(messageObject, {});
    if (!memory || (*memory)->size() == 0) return nullptr;
    auto backing = std::make_shared<Backing>();
    backing->memory = std::move(*memory);
    return fromBacking(std::move(backing));
}

}  // namespace Platform
