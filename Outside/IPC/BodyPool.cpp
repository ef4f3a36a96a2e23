/*
 * Moves body files between a free list, a sender's hands and a lent list keyed by message serial.
 * A taken file is on neither list, so writeAt() fills it without the lock; lend() or putBack()
 * must follow to settle the taken count. giveBack() returns a lent file for reuse, while
 * forgetLent() drops them all.
 */
#include "Outside/IPC/BodyPool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Outside/IPC/IPCError.h"

namespace outside::ipc {

std::optional<BodyPool::File> BodyPool::take(std::size_t size) {
    std::lock_guard lock(mutex_);
    // Files taken but not yet lent count too, so concurrent senders cannot pass the limit
    // together: with 3 lent and 1 taken, the next gets none.
    if (size > kMaxReusedSize || lent_.size() + taken_ >= kMaxLent) return std::nullopt;
    if (!free_.empty()) {
        // The smallest file that holds the body, else the largest (it grows once).
        auto best = free_.end();
        // With 1 MiB and 8 MiB free, in that order, a 4 MiB body moves the choice to the second.
        for (auto it = free_.begin(); it != free_.end(); ++it) {
            bool holds = it->capacity >= size;
            if (best == free_.end()) {
                best = it;
            } else if (holds && (best->capacity < size || it->capacity < best->capacity)) {
                best = it;
            } else if (!holds && best->capacity < size && it->capacity > best->capacity) {
                best = it;
            }
        }
        File file = std::move(*best);
        free_.erase(best);
        ++taken_;
        return file;
    }
    // Not sealable: the peer, which holds the same open file, cannot seal it against our next
    // write. It still answers F_GET_SEALS, which tells a receiver it is a memory file.
    OwnedFd fd(::memfd_create("lumora-ipc-body", MFD_CLOEXEC));
    if (!fd) return std::nullopt;
    ++taken_;
    return File{std::make_shared<const OwnedFd>(std::move(fd)), 0};
}

Status BodyPool::writeAt(File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(file.descriptor(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return makeSystemError("write a message body", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // A shorter body never lowers the capacity: 1 MiB written into an 8 MiB file leaves 8 MiB.
    file.capacity = std::max<std::size_t>(file.capacity, static_cast<std::size_t>(offset + done));
    return {};
}

void BodyPool::lend(std::uint64_t serial, File file) {
    std::lock_guard lock(mutex_);
    if (taken_ > 0) --taken_;
    lent_.emplace_back(serial, std::move(file));
    lentCount_.store(lent_.size());
}

void BodyPool::putBack(File file) {
    std::lock_guard lock(mutex_);
    if (taken_ > 0) --taken_;
    keep(std::move(file));
}

bool BodyPool::giveBack(std::uint64_t serial) {
    if (lentCount_.load() == 0) return false;
    std::lock_guard lock(mutex_);
    auto it = std::find_if(lent_.begin(), lent_.end(), [&](const auto& entry) { return entry.first == serial; });
    // A repeated give-back of one serial ends here, since the first erased the entry.
    if (it == lent_.end()) return false;
    File file = std::move(it->second);
    lent_.erase(it);
    lentCount_.store(lent_.size());
    keep(std::move(file));
    return true;
}

void BodyPool::forgetLent() {
    std::lock_guard lock(mutex_);
    // taken_ stays: those files are still with their senders.
    lent_.clear();
    lentCount_.store(0);
}

std::size_t BodyPool::lentCount() const {
    std::lock_guard lock(mutex_);
    return lent_.size();
}

void BodyPool::keep(File file) {
    if (free_.size() < kMaxFree) {
        free_.push_back(std::move(file));
        return;
    }
    // Keep the larger files: a small one would grow again for the next large body.
    auto smallest = std::min_element(free_.begin(), free_.end(),
                                     [](const File& a, const File& b) { return a.capacity < b.capacity; });
    // With 1 MiB and 8 MiB kept, a returning 4 MiB file replaces the 1 MiB one; a 512 KiB file is
    // dropped.
    if (smallest->capacity < file.capacity) *smallest = std::move(file);
}

}  // namespace outside::ipc
