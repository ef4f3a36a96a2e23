// A Unix-domain SOCK_SEQPACKET socket: one packet per message, descriptors as SCM_RIGHTS.
// A thin owner of the descriptor with the few operations the layer needs; every descriptor it
// makes or receives is close-on-exec.
//
// Not synchronised: one thread sends and one thread receives at a time (sendmsg and recvmsg
// on one socket from two threads are fine).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"

namespace outside::ipc {

class SeqPacketSocket {
public:
    SeqPacketSocket() = default;
    explicit SeqPacketSocket(OwnedFd fd) : fd_(std::move(fd)) {}

    static Result<std::pair<SeqPacketSocket, SeqPacketSocket>> pair();
    // Connects to the socket at `path`. ENOENT and ECONNREFUSED (no listener) come back as the
    // System error with that errno, so callers can tell "nobody there" from other failures.
    static Result<SeqPacketSocket> connect(const std::filesystem::path& path);
    // Binds and listens at `path`, replacing a stale socket file that nobody listens on;
    // refuses when a live listener already answers there.
    static Result<SeqPacketSocket> listen(const std::filesystem::path& path, int backlog = 64);
    Result<SeqPacketSocket> accept() const;
    // The same two in the abstract namespace, by a name without the leading zero byte: no file
    // is made, and the name goes with the listening socket. Peers of every user may reach such
    // a name, so whoever listens at one must still check who connected.
    static Result<SeqPacketSocket> connectAbstract(std::string_view name);
    static Result<SeqPacketSocket> listenAbstract(std::string_view name, int backlog = 64);

    // Sends one packet made of the gathered pieces with `fds` attached (not closed here). Waits
    // while the peer's queue is full, but gives up (ETIMEDOUT) on a peer that stops reading.
    Status send(std::span<const std::span<const std::uint8_t>> pieces, std::span<const int> fds = {}) const;
    Status send(std::span<const std::uint8_t> bytes, std::span<const int> fds = {}) const;
    // Sends one packet without waiting: false when the peer's queue is full (nothing sent).
    Result<bool> trySend(std::span<const std::span<const std::uint8_t>> pieces, std::span<const int> fds = {}) const;

    // The process that sent one packet, as the kernel recorded it at sendmsg time.
    struct Sender {
        pid_t pid = 0;
        uid_t uid = static_cast<uid_t>(-1);
        gid_t gid = static_cast<gid_t>(-1);
    };
    struct Received {
        std::vector<std::uint8_t> bytes;
        std::vector<OwnedFd> fds;
        std::optional<Sender> sender;  // present when credential passing is on (SO_PASSCRED)
        bool endOfStream = false;   // the peer closed its end
        bool truncated = false;     // the packet or its descriptors did not fit
        std::size_t length = 0;     // bytes of the packet received
    };
    // Receives one packet of at most `maxBytes` (a longer one is reported truncated) with at
    // most `maxFds` descriptors. With `nonBlocking`, or once a receive timeout has passed,
    // answers EAGAIN as an empty, non-final result.
    Result<Received> receive(std::size_t maxBytes, std::size_t maxFds, bool nonBlocking = false) const;
    // The same into the caller's `buffer`, for a reader that receives often (bytes stay
    // empty; the packet is the first `length` bytes of the buffer). A packet longer than
    // all but the buffer's last byte is reported truncated.
    Result<Received> receive(std::span<std::uint8_t> buffer, std::size_t maxFds, bool nonBlocking = false) const;

    // Asks the kernel to attach the sending process's credentials to every packet received
    // from now on (a listening socket passes this on to the sockets it accepts).
    Status setPassCredentials() const;
    // Bounds every blocking receive from now on: after `microseconds` without a packet it
    // returns an empty, non-final result.
    Status setReceiveTimeout(long microseconds) const;

    int fd() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }
    OwnedFd release() { return std::move(fd_); }
    void shutdown() const;

private:
    OwnedFd fd_;
};

}  // namespace outside::ipc
