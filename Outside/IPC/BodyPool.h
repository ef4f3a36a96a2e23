// The memory files a connection writes its large message bodies into, written again once the
// peer has read them.
//
// A fresh memfd for every large body costs the kernel a page allocation and a page release
// for each of its pages, several times the copy of the bytes on a virtualised machine. A
// pooled file is lent to the one message it goes with (by that message's serial) and comes
// back when the peer gives it back: with the reply to a request that expects one, otherwise
// with a Release packet. The peer reads a body into its own memory before parsing it, so
// writing the file again afterwards cannot change what it parsed; a peer that keeps or
// writes a lent file only ever sees or spoils bodies sent to itself.
//
// Bounded: at most kMaxLent files out at once (then bodies go in sealed memfds of their own,
// as before), kMaxFree kept for reuse, and none for a body above kMaxReusedSize.
// Thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"

namespace outside::ipc {

class BodyPool {
public:
    static constexpr std::size_t kMaxLent = 4;
    static constexpr std::size_t kMaxFree = 2;
    static constexpr std::size_t kMaxReusedSize = 16u << 20;

    struct File {
        std::shared_ptr<const OwnedFd> fd;
        std::size_t capacity = 0;  // bytes written into it so far (its pages already exist)
        int descriptor() const { return fd ? fd->get() : -1; }
    };

    // A file to write a body of `size` bytes into: a free one (the smallest that holds it, else
    // the largest) or a new one; none when too many are out or the body is too large. The
    // file must then be lent, or put back.
    std::optional<File> take(std::size_t size);
    // Writes `bytes` at `offset` (explicit offsets: the peer shares the file's position).
    static Status writeAt(File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // The file goes out with message `serial`.
    void lend(std::uint64_t serial, File file);
    // A taken file that was not sent after all.
    void putBack(File file);
    // The peer read the body of message `serial`; false when no file was lent with it.
    bool giveBack(std::uint64_t serial);
    // The socket the files were lent over went away: they will not come back.
    void forgetLent();

    std::size_t lentCount() const;

private:
    void keep(File file);  // with mutex_ held

    mutable std::mutex mutex_;
    std::vector<File> free_;
    std::vector<std::pair<std::uint64_t, File>> lent_;
    // lent_'s size, read without the lock: the reply to a request that lent nothing (nearly
    // every one) gives nothing back without taking the lock. A file is lent before its
    // message is sent, so the reply that gives it back always finds it counted.
    std::atomic<std::size_t> lentCount_{0};
    std::size_t taken_ = 0;
};

}  // namespace outside::ipc
