#include "Cloakwise/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Cloakwise/Logging.h"

namespace Platform {

using outside::log::Pub;

struct SharedMemory::Backing {
    void* address = nullptr;
    std::size_t length = 0;
    outside::Value::Descriptor descriptor;

    ~Backing() {
        if (address) ::munmap(address, length);
    }
};

namespace {

// Maps `fd` (which the backing then owns) read-only; null with errno set on failure.
std::shared_ptr<SharedMemory::Backing> mapDescriptor(outside::OwnedFd fd, std::size_t length) {
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (address == MAP_FAILED) return nullptr;
    auto backing = std::make_shared<SharedMemory::Backing>();
    backing->address = address;
    backing->length = length;
    backing->descriptor = std::make_shared<const outside::OwnedFd>(std::move(fd));
    return backing;
}

}  // namespace

std::shared_ptr<SharedMemory> SharedMemory::fromBacking(std::shared_ptr<const Backing> backing) {
    auto* address = static_cast<const std::uint8_t*>(backing->address);
    std::size_t length = backing->length;
    outside::Value descriptor(backing->descriptor);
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
    // The mapping keeps its own descriptor so that it can travel in messages after the
    // caller has closed the one it passed.
    outside::OwnedFd own = fileDescriptor.owned().duplicate();
    std::shared_ptr<Backing> backing;
    int error = EINVAL;
    if (own && st.st_size > 0) {
        backing = mapDescriptor(std::move(own), static_cast<std::size_t>(st.st_size));
        if (!backing) error = errno;
    } else if (!own) {
        error = errno;
    }
    if (!backing) {
        UQOSLogSharedMemory().error("Failed to mmap file descriptor {}: {}", {Pub(fd), Pub(error)});
        return nullptr;
    }
    return fromBacking(std::move(backing));
}

std::shared_ptr<SharedMemory> SharedMemory::map(const outside::Value& messageObject) {
    const outside::Value::Descriptor* d = messageObject.asDescriptor();
    if (!d || !*d || !(*d)->valid()) return nullptr;
    int fd = (*d)->get();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return nullptr;
    // A descriptor its sender can still write through could be truncated under us (and
    // reading past a truncation raises SIGBUS): only read-only descriptors are mapped.
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) return nullptr;
    outside::OwnedFd own((*d)->duplicate());
    if (!own) return nullptr;
    auto backing = mapDescriptor(std::move(own), static_cast<std::size_t>(st.st_size));
    if (!backing) return nullptr;
    return fromBacking(std::move(backing));
}

}  // namespace Platform
