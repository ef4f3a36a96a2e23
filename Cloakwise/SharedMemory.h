// One read-only shared copy of a whole file, handed around by shared ownership: the list
// service copies each list file once into sealed memory (a memfd that cannot be written,
// grown or shrunk) and sends it; every client maps what it receives, and only sealed memory.
// A file truncated while a mapping of it is read would kill the reader with SIGBUS; a sealed
// copy cannot change. The region is unmapped when the last owner lets go.
//
// It travels in an inter-process message as its descriptor (messageObject()); the receiver
// maps it with map(const Value&).
//
// Immutable after creation; any thread may read it while owners come and go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Cloakwise/ArrayView.h"
#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Value.h"

namespace Platform {

class SharedMemory {
public:
    // Copies the whole file behind `fileDescriptor` into sealed memory and maps it read-only.
    // The descriptor must be valid (a programming error otherwise). Nothing, after an error
    // line on the "SharedMemory" log, when the file cannot be read or the mapping fails; an
    // empty file cannot be mapped.
    static std::shared_ptr<SharedMemory> map(outside::OwnedFd fileDescriptor);
    // Maps a shared-memory object received in a message. Nothing, without logging, for any
    // other object, for memory that is not sealed, or for an object that cannot be mapped or
    // is empty.
    static std::shared_ptr<SharedMemory> map(const outside::Value& messageObject);

    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory();

    const std::uint8_t* address() const { return address_; }
    std::size_t length() const { return length_; }
    ByteView view() const { return {address_, length_}; }
    // The object to put in a message: the mapping's descriptor.
    outside::Value messageObject() const { return descriptor_; }

    struct Backing;

private:
    SharedMemory(std::shared_ptr<const Backing> backing, const std::uint8_t* address, std::size_t length,
                 outside::Value descriptor)
        : backing_(std::move(backing)), address_(address), length_(length), descriptor_(std::move(descriptor)) {}
    static std::shared_ptr<SharedMemory> fromBacking(std::shared_ptr<const Backing> backing);

    // Owns the mapping; address_ and length_ stay valid while it lives.
    std::shared_ptr<const Backing> backing_;
    const std::uint8_t* address_ = nullptr;
    std::size_t length_ = 0;
    outside::Value descriptor_;
};

}  // namespace Platform
