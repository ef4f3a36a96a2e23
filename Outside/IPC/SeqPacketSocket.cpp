/*
 * Wraps Unix sequenced-packet sockets, which keep message boundaries and can carry descriptors and
 * sender credentials next to the bytes. Endpoints come from a pair, a filesystem path or an
 * abstract name, and each descriptor is held by an owner that closes it. Sending tries without
 * blocking and then waits a bounded time for room. Receiving takes ownership of all passed
 * descriptors before it judges the packet, and reports an oversized one as truncated instead of
 * failing.
 */
#include "Outside/IPC/SeqPacketSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/ProcessHardening.h"

namespace outside::ipc {

namespace {

// The path needs room for its terminating zero: where sun_path has 108 bytes, 107 characters are
// the most that fit. An empty path is refused with the same error, because an address starting
// with a zero byte belongs to the abstract namespace.
Result<sockaddr_un> addressFor(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& s = path.native();
    if (s.empty() || s.size() >= sizeof(addr.sun_path)) {
        auto tooLong = makeError(ErrorCode::System, "Socket path too long: " + s);
        tooLong.set("errno", static_cast<std::int64_t>(ENAMETOOLONG));
        return tooLong;
    }
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return addr;
}

// The abstract address of `name`: a zero byte, then the name (not terminated); its length
// goes with it.
Result<std::pair<sockaddr_un, socklen_t>> abstractAddressFor(std::string_view name) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (name.empty() || name.size() + 1 > sizeof(addr.sun_path)) {
        auto tooLong = makeError(ErrorCode::System, "Abstract socket name too long");
        tooLong.set("errno", static_cast<std::int64_t>(ENAMETOOLONG));
        return tooLong;
    }
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    // Every byte within the length counts as part of an abstract name, trailing zeros included, so
    // the exact length must be passed. For a 7-byte name and a 2-byte family field it is 2 + 1 + 7
    // = 10.
    return std::pair{addr, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
}

// How long a send waits for a peer whose receive queue is full.
constexpr int kSendStallMilliseconds = 30000;

OwnedFd newSocket() { return OwnedFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)); }

}  // namespace

Result<std::pair<SeqPacketSocket, SeqPacketSocket>> SeqPacketSocket::pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return makeSystemError("socketpair", errno);
    return std::pair{SeqPacketSocket(OwnedFd(fds[0])), SeqPacketSocket(OwnedFd(fds[1]))};
}

namespace {

// A new socket connected to `addr` (of `length` bytes); `what` names it in an error.
Result<SeqPacketSocket> connectTo(const sockaddr_un& addr, socklen_t length, const std::string& what) {
    // On failure the new descriptor closes with its owner on return.
    OwnedFd fd = newSocket();
    if (!fd) return makeSystemError("socket", errno);
    int rc;
    {
        // The credentials the service reads of this end are recorded now.
        IdentityGroupScope identity;
        do {
            rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), length);
        } while (rc != 0 && errno == EINTR);
    }
    if (rc != 0) return makeSystemError(what, errno);
    return SeqPacketSocket(std::move(fd));
}

}  // namespace

Result<SeqPacketSocket> SeqPacketSocket::connect(const std::filesystem::path& path) {
    auto addr = addressFor(path);
    if (!addr) return addr.error();
    return connectTo(*addr, sizeof(sockaddr_un), "connect " + path.string());
}

Result<SeqPacketSocket> SeqPacketSocket::listen(const std::filesystem::path& path, int backlog) {
    auto addr = addressFor(path);
    if (!addr) return addr.error();
    OwnedFd fd = newSocket();
    if (!fd) return makeSystemError("socket", errno);
    // bind never replaces an existing file, and a socket file outlives the process that made it.
    // So an address in use is probed with a connection; when nobody answers, the file is removed
    // and bind gets one more try.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0) {
        if (errno != EADDRINUSE) return makeSystemError("bind " + path.string(), errno);
        // A socket file is there: live listener, or left by a process that died?
        if (auto probe = connect(path)) {
            auto served = makeError(ErrorCode::System, "A listener already serves " + path.string());
            served.set("errno", static_cast<std::int64_t>(EADDRINUSE));
            return served;
        }
        ::unlink(path.c_str());
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0)
            return makeSystemError("bind " + path.string(), errno);
    }
    // The credentials clients read of this service are recorded now.
    if (IdentityGroupScope identity; ::listen(fd.get(), backlog) != 0) return makeSystemError("listen", errno);
    return SeqPacketSocket(std::move(fd));
}

Result<SeqPacketSocket> SeqPacketSocket::connectAbstract(std::string_view name) {
    auto addr = abstractAddressFor(name);
    if (!addr) return addr.error();
    return connectTo(addr->first, addr->second, "connect");
}

Result<SeqPacketSocket> SeqPacketSocket::listenAbstract(std::string_view name, int backlog) {
    auto addr = abstractAddressFor(name);
    if (!addr) return addr.error();
    OwnedFd fd = newSocket();
    if (!fd) return makeSystemError("socket", errno);
    // Abstract names leave no file behind and vanish with their socket, so there is no stale entry
    // to probe for: a name in use is simply an error.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr->first), addr->second) != 0) return makeSystemError("bind", errno);
    if (IdentityGroupScope identity; ::listen(fd.get(), backlog) != 0) return makeSystemError("listen", errno);
    return SeqPacketSocket(std::move(fd));
}

Result<SeqPacketSocket> SeqPacketSocket::accept() const {
    int fd;
    do {
        // accept4 sets close-on-exec in the same step, since an accepted socket does not inherit
        // that flag from the listener.
        fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return makeSystemError("accept", errno);
    return SeqPacketSocket(OwnedFd(fd));
}

// Makes one attempt at a whole packet. False means there was no room and nothing was sent: a
// packet goes out entirely or not at all, so the caller can repeat the call with the same
// arguments.
Result<bool> SeqPacketSocket::trySend(std::span<const std::span<const std::uint8_t>> pieces, std::span<const int> fds) const {
    // A header and a body are the usual pieces: their vector lives on the stack.
    iovec local[4];
    std::vector<iovec> many;
    iovec* iov = local;
    if (pieces.size() > std::size(local)) {
        many.resize(pieces.size());
        iov = many.data();
    }
    // Empty pieces are left out, so `count` may be smaller than the number of pieces.
    std::size_t count = 0;
    for (auto p : pieces)
        if (!p.empty()) iov[count++] = {const_cast<std::uint8_t*>(p.data()), p.size()};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = count;
    std::vector<std::uint8_t> control;
    if (!fds.empty()) {
        // The buffer is sized with CMSG_SPACE, which includes trailing padding, while the header's
        // length uses CMSG_LEN, which does not. For one descriptor on a 64-bit system these are 24
        // and 20 bytes.
        control.assign(CMSG_SPACE(sizeof(int) * fds.size()), 0);
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    while (true) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end
        // the process. MSG_DONTWAIT makes this call non-blocking whatever the socket's own mode.
        ssize_t n = ::sendmsg(fd_.get(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return true;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        return makeSystemError("sendmsg", errno);
    }
}

Status SeqPacketSocket::send(std::span<const std::span<const std::uint8_t>> pieces, std::span<const int> fds) const {
    // A peer that stops reading must not block the sender for ever: wait a bounded time for
    // room, then give the peer up.
    while (true) {
        auto sent = trySend(pieces, fds);
        if (!sent) return sent.error();
        if (*sent) return {};
        pollfd p{fd_.get(), POLLOUT, 0};
        // The limit covers a single wait and starts anew after a wakeup that still finds no room.
        // A peer that hangs up also ends the wait, and the next attempt then reports the error.
        int r = ::poll(&p, 1, kSendStallMilliseconds);
        if (r == 0) return makeSystemError("sendmsg (peer not reading)", ETIMEDOUT);
        if (r < 0 && errno != EINTR) return makeSystemError("poll", errno);
    }
}

Status SeqPacketSocket::send(std::span<const std::uint8_t> bytes, std::span<const int> fds) const {
    std::span<const std::uint8_t> one[] = {bytes};
    return send(std::span<const std::span<const std::uint8_t>>(one), fds);
}

Result<SeqPacketSocket::Received> SeqPacketSocket::receive(std::size_t maxBytes, std::size_t maxFds, bool nonBlocking) const {
    std::vector<std::uint8_t> bytes(maxBytes + 1);  // one spare byte tells an exact fit from a longer packet
    auto out = receive(bytes, maxFds, nonBlocking);
    if (out) {
        // Cut down to what arrived; for a truncated packet that can include the spare byte.
        bytes.resize(out->length);
        out->bytes = std::move(bytes);
    }
    return out;
}

// When nothing is available, the result has no length, no descriptors and no end mark. Callers
// must therefore check `endOfStream` and `truncated` as well as the error.
Result<SeqPacketSocket::Received> SeqPacketSocket::receive(std::span<std::uint8_t> buffer, std::size_t maxFds,
                                                           bool nonBlocking) const {
    Received out;
    if (buffer.empty()) return makeError(ErrorCode::System, "No room to receive a packet");
    // The last byte of the buffer only detects overflow: a 101-byte buffer accepts packets of up
    // to 100 bytes, and one of 101 or more fills it and is marked truncated.
    const std::size_t maxBytes = buffer.size() - 1;
    iovec iov{buffer.data(), buffer.size()};
    // Room for the descriptors asked for (one more tells too many from just enough) and the
    // sender's credentials; on the stack for every count the IPC layer asks for.
    const std::size_t controlSize = CMSG_SPACE(sizeof(int) * (maxFds + 1)) + CMSG_SPACE(sizeof(ucred));
    // The buffer is read through cmsghdr pointers, so it needs that type's alignment, which a
    // plain byte array does not promise.
    alignas(cmsghdr) std::uint8_t local[CMSG_SPACE(sizeof(int) * 64) + CMSG_SPACE(sizeof(ucred))];
    std::vector<std::uint8_t> large;
    std::uint8_t* control = local;
    if (controlSize > sizeof local) {
        large.resize(controlSize);  // the allocator's alignment suits cmsghdr
        control = large.data();
    }
    std::memset(control, 0, controlSize);
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = controlSize;
    ssize_t n;
    do {
        // MSG_CMSG_CLOEXEC marks incoming descriptors as they are installed, leaving no moment in
        // which another thread's fork and exec could inherit them.
        n = ::recvmsg(fd_.get(), &msg, MSG_CMSG_CLOEXEC | (nonBlocking ? MSG_DONTWAIT : 0));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return out;  // nothing yet, or the timeout passed
        // A peer that closed with unread data in its queue causes this reset; for the reader it is
        // an end of the connection like any other.
        if (errno == ECONNRESET) {
            out.endOfStream = true;
            return out;
        }
        return makeSystemError("recvmsg", errno);
    }
    // Take every descriptor first so that none leaks whatever happens next.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred cred{};
            std::memcpy(&cred, CMSG_DATA(c), sizeof(cred));
            out.sender = Sender{cred.pid, cred.uid, cred.gid};
            continue;
        }
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // The count comes from the message length: with a 16-byte header, a length of 24 leaves 8
        // bytes, which is two descriptors. They are copied out with memcpy and each gets an owner
        // at once.
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            out.fds.emplace_back(fd);
        }
    }
    // A packet without bytes looks the same as a closed connection, so only one that brings
    // descriptors is told apart from the end.
    if (n == 0 && out.fds.empty()) {
        out.endOfStream = true;
        return out;
    }
    // One descriptor too many still fits the control buffer and is caught by the count, while a
    // larger excess makes the kernel set MSG_CTRUNC. The descriptors that did arrive stay in `out`
    // and close with it.
    out.truncated = (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || static_cast<std::size_t>(n) > maxBytes ||
                    out.fds.size() > maxFds;
    out.length = static_cast<std::size_t>(n);
    return out;
}

// Once this is set, the kernel attaches the sender's pid, uid and gid to received packets, which
// is where receive() gets `sender` from.
Status SeqPacketSocket::setPassCredentials() const {
    int on = 1;
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0) return makeSystemError("SO_PASSCRED", errno);
    return {};
}

Status SeqPacketSocket::setReceiveTimeout(long microseconds) const {
    // 2500000 microseconds become 2 s and 500000 µs. Zero means no limit. When the time runs out,
    // receive() returns an empty result, not an error.
    timeval bound{microseconds / 1000000, microseconds % 1000000};
    if (::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound)) != 0)
        return makeSystemError("SO_RCVTIMEO", errno);
    return {};
}

void SeqPacketSocket::shutdown() const {
    // This ends both directions but keeps the descriptor open, so a thread blocked in receive()
    // wakes to an end of stream and the descriptor number cannot be reused under it.
    if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace outside::ipc
