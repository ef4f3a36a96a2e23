// Read-only memory shared between processes: a sealed memfd (made from bytes) or a read-only
// descriptor of a file, mapped PROT_READ. Both sides hold the mapping by shared ownership; the
// mapping and its descriptor go when the last holder lets go. It travels in a message as its
// descriptor (`toValue()`); the receiver maps it with `map()`.
//
// Immutable after creation; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::ipc {

class SharedMemory {
public:
    struct MapOptions {
        // Refuse a descriptor that is not a memfd sealed against writing, growing and shrinking
        // (the sender could otherwise change or truncate the bytes under the reader).
        bool requireSealed = false;
        std::uint64_t maxSize = std::uint64_t(1) << 32;
        // When set, the mapping must have exactly this size.
        std::optional<std::uint64_t> expectedSize;
    };

    // Copies `bytes` into a new memfd, seals it and maps it.
    static Result<std::shared_ptr<SharedMemory>> makeSealed(std::span<const std::uint8_t> bytes,
                                                             const char* name = "lumora-shared");
    // A new memfd that `fill` writes through the function it is given (pieces in order, no
    // buffer of the whole in between), which must come to exactly `size` bytes; then sealed
    // and mapped read-only. A failing `fill` fails the whole.
    using Write = std::function<Status(std::span<const std::uint8_t>)>;
    static Result<std::shared_ptr<SharedMemory>> makeSealed(std::size_t size, const std::function<Status(const Write&)>& fill,
                                                             const char* name = "lumora-shared");
    // Maps a file read-only.
    static Result<std::shared_ptr<SharedMemory>> mapFile(const std::filesystem::path& path);
    // Maps a received descriptor read-only after the checks of `options`. Takes a duplicate,
    // so the caller keeps its descriptor.
    static Result<std::shared_ptr<SharedMemory>> map(int fd, const MapOptions& options);
    static Result<std::shared_ptr<SharedMemory>> map(const Value& descriptorValue, const MapOptions& options);
    // Reads all of a received descriptor after the same checks as map(). For a reader that
    // goes through every byte once this costs less than setting up a mapping for it. A large
    // result is a recycled buffer (RecycledData.h), so repeated reads reuse warm memory.
    static Result<std::shared_ptr<Data>> read(int fd, const MapOptions& options);
    // For a reader that reads the parts of a received descriptor itself: its size after the
    // checks of map(), then its bytes from `offset` on, exactly filling `into`.
    static Result<std::uint64_t> checkedSize(int fd, const MapOptions& options);
    static Status readAt(int fd, std::uint64_t offset, std::span<std::uint8_t> into);

    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    const std::uint8_t* data() const { return static_cast<const std::uint8_t*>(address_); }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> bytes() const { return {data(), size_}; }
    // The descriptor to send (a Value of type Descriptor; shares the descriptor).
    Value toValue() const { return Value(descriptor_); }
    int descriptor() const { return descriptor_ ? descriptor_->get() : -1; }

    // True when `fd` is a memfd carrying the write, grow and shrink seals.
    static bool isSealed(int fd);

private:
    static Result<std::shared_ptr<SharedMemory>> adopt(OwnedFd fd, std::size_t size);
    static Result<std::shared_ptr<SharedMemory>> seal(OwnedFd fd, std::size_t size);
    // The size of a received descriptor that passes the checks of `options`.
    static Result<std::uint64_t> check(int fd, const MapOptions& options);
    SharedMemory(Value::Descriptor fd, void* address, std::size_t size)
        : descriptor_(std::move(fd)), address_(address), size_(size) {}

    Value::Descriptor descriptor_;
    void* address_ = nullptr;  // null for an empty mapping
    std::size_t size_ = 0;
};

}  // namespace outside::ipc
