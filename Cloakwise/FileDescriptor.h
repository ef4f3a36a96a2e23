// An owned POSIX file descriptor (-1: none), closed when the owner goes away. Move-only.
// Passed by value into SharedMemory::map, so the caller's object closes the descriptor after
// the call; the mapping stays valid. Not synchronised.
#pragma once

#include <utility>

#include "Outside/Base/OwnedFd.h"

namespace Platform {

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    explicit FileDescriptor(outside::OwnedFd fd) : fd_(std::move(fd)) {}

    int get() const { return fd_.get(); }
    bool isValid() const { return fd_.valid(); }
    outside::OwnedFd& owned() { return fd_; }

private:
    outside::OwnedFd fd_;
};

}  // namespace Platform
