/*
 * Makes read-only shared mappings from three sources: new memfds that are filled and then sealed,
 * files opened by path, and descriptors received from elsewhere. Received descriptors go through
 * one set of checks, which yields the size that the mapping or the copy then relies on. Every
 * mapping is made in one last step, which binds it to its descriptor in a shared object; the
 * destructor unmaps it. A new memfd must be filled completely before it is sealed, since its
 * contents and size are fixed from then on.
 */
#include "Outside/IPC/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Outside/Base/RecycledData.h"
#include "Outside/IPC/IPCError.h"

namespace outside::ipc {

namespace {
// Together these fix both contents and length, so a size measured once stays true for as long as
// the file exists.
constexpr int kRequiredSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;

// Writes at the descriptor's file position, so successive calls append. A short write continues
// with the remainder.
Status writeAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return makeSystemError("write memfd", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace



bool SharedMemory::isSealed(int fd) {
    // Files that do not support seals make fcntl return -1, which counts as unsealed.
    int seals = ::fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & kRequiredSeals) == kRequiredSeals;
}

Result<std::shared_ptr<SharedMemory>> SharedMemory::makeSealed(std::span<const std::uint8_t> bytes, const char* name) {
    OwnedFd fd(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd) return makeSystemError("memfd_create", errno);
    if (auto written = writeAll(fd.get(), bytes); !written) return written.error();
    return seal(std::move(fd), bytes.size());
}

Result<std::shared_ptr<SharedMemory>> SharedMemory::makeSealed(std::size_t size, const std::function<Status(const Write&)>& fill,
                                                                const char* name) {
    OwnedFd fd(::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd) return makeSystemError("memfd_create", errno);
    // Written through the descriptor rather than a mapping: the kernel copies into the file's
    // pages directly, with no page faults of a fresh mapping on the way.
    std::size_t written = 0;
    // Holds references to this call's locals, so `fill` must not keep it for use after returning.
    Write write = [&](std::span<const std::uint8_t> bytes) -> Status {
        // `written` never exceeds `size`, so the subtraction cannot wrap, whereas adding first
        // could overflow. With size 10 and 6 written, a piece of 5 exceeds the remaining 4 and is
        // refused before anything is written.
        if (bytes.size() > size - written) return makeError(ErrorCode::System, "Shared memory written past its size");
        written += bytes.size();
        return writeAll(fd.get(), bytes);
    };
    if (auto filled = fill(write); !filled) return filled.error();
    // The memfd starts empty and grows with the writes, so a short fill would leave the file
    // smaller than the `size` that is about to be mapped.
    if (written != size) return makeError(ErrorCode::System, "Shared memory written short of its size");
    return seal(std::move(fd), size);
}

Result<std::shared_ptr<SharedMemory>> SharedMemory::seal(OwnedFd fd, std::size_t size) {
    // F_SEAL_SEAL also closes the set of seals. The kernel refuses the write seal while a writable
    // shared mapping exists, so none may be made before this.
    if (::fcntl(fd.get(), F_ADD_SEALS, kRequiredSeals | F_SEAL_SEAL) != 0) return makeSystemError("seal memfd", errno);
    return adopt(std::move(fd), size);
}

Result<std::shared_ptr<SharedMemory>> SharedMemory::mapFile(const std::filesystem::path& path) {
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) return makeSystemError("open " + path.string(), errno);
    struct stat st {};
    // Asks the open descriptor, not the path, so type and size belong to the very file that gets
    // mapped even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return makeSystemError("fstat", errno);
    if (!S_ISREG(st.st_mode)) return makeError(ErrorCode::System, "Not a regular file: " + path.string());
    return adopt(std::move(fd), static_cast<std::size_t>(st.st_size));
}

Result<std::uint64_t> SharedMemory::check(int fd, const MapOptions& options) {
    if (fd < 0) return makeError(ErrorCode::System, "No descriptor to map");
    // Tested before the size is taken: once the seals are known to be there, the size read below
    // can no longer change.
    if (options.requireSealed && !isSealed(fd))
        return makeError(ErrorCode::MalformedPacket, "Shared memory is not a sealed memfd");
    struct stat st {};
    if (::fstat(fd, &st) != 0) return makeSystemError("fstat", errno);
    if (!S_ISREG(st.st_mode)) return makeError(ErrorCode::MalformedPacket, "Shared memory is not a regular file");
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > options.maxSize) return makeError(ErrorCode::TooLarge, "Shared memory larger than allowed");
    // Without an expected size, any size up to the maximum passes, zero included.
    if (options.expectedSize && *options.expectedSize != size)
        return makeError(ErrorCode::MalformedPacket, "Shared memory size does not match its announcement");
    // A descriptor opened for writing must not be read from an unsealed file: its owner can
    // still change or truncate it (and reading a mapping past a truncation raises SIGBUS).
    int accessMode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    if (accessMode != O_RDONLY && !isSealed(fd))
        return makeError(ErrorCode::MalformedPacket, "Shared memory is writable by its sender and not sealed");
    return size;
}

Result<std::shared_ptr<SharedMemory>> SharedMemory::map(int fd, const MapOptions& options) {
    auto size = check(fd, options);
    if (!size) return size.error();
    // The mapping gets a duplicate of its own; the caller keeps `fd` and still has to close it.
    OwnedFd dup(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!dup) return makeSystemError("dup", errno);
    return adopt(std::move(dup), static_cast<std::size_t>(*size));
}

// Takes the same checks as mapping but returns a private copy, which later changes to the file do
// not reach.
Result<std::shared_ptr<Data>> SharedMemory::read(int fd, const MapOptions& options) {
    auto size = check(fd, options);
    if (!size) return size.error();
    std::shared_ptr<Data> buffer = recycledData(static_cast<std::size_t>(*size));
    if (auto read = readAt(fd, 0, *buffer); !read) return read.error();
    return buffer;
}

Result<std::uint64_t> SharedMemory::checkedSize(int fd, const MapOptions& options) { return check(fd, options); }

// Fills `into` completely or fails. If 100 bytes are wanted and pread gives 60, the next round
// asks for 40 at offset + 60; an empty span succeeds without a read.
Status SharedMemory::readAt(int fd, std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        // At explicit offsets: the sender shares the descriptor's file position.
        ssize_t n = ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return makeSystemError("read shared memory", errno);
        }
        if (n == 0) return makeError(ErrorCode::MalformedPacket, "Shared memory ended before its size");
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Result<std::shared_ptr<SharedMemory>> SharedMemory::map(const Value& value, const MapOptions& options) {
    const Value::Descriptor* d = value.asDescriptor();
    // Covers both a value of another kind and a descriptor value whose pointer is null, which the
    // next line would dereference.
    if (!d || !*d) return makeError(ErrorCode::ReplyInvalid, "Value is not a descriptor");
    return map((*d)->get(), options);
}

SharedMemory::~SharedMemory() {
    if (address_) ::munmap(address_, size_);
}

Result<std::shared_ptr<SharedMemory>> SharedMemory::adopt(OwnedFd fd, std::size_t size) {
    void* address = nullptr;
    // mmap rejects a length of zero, so empty memory is represented by a null address, and the
    // destructor then has nothing to unmap.
    if (size > 0) {
        address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
        if (address == MAP_FAILED) return makeSystemError("mmap", errno);
    }
    return std::shared_ptr<SharedMemory>(
        new SharedMemory(std::make_shared<const OwnedFd>(std::move(fd)), address, size));
}

}  // namespace outside::ipc
