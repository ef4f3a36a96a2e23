/*
 * Passes a descriptor of the running program to a peer that could not read it from /proc, and
 * takes such a descriptor in on the other side. The sender emits a bare header with one descriptor
 * attached. The receiver peeks at the first packet and consumes it only when the header marks a
 * declaration, then checks its shape and sending pid before the token sees the descriptor.
 */
#include "Outside/IPC/ProgramDeclaration.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/Packet.h"

namespace outside::ipc {

namespace {

std::array<std::uint8_t, kHeaderSize> declarationHeader() {
    std::array<std::uint8_t, kHeaderSize> header{};
    // Bytes not set below stay zero.
    std::copy(kPacketMagic.begin(), kPacketMagic.end(), header.begin());
    header[4] = kWireVersion;
    header[5] = static_cast<std::uint8_t>(PacketType::Declaration);
    header[7] = 1;  // one descriptor
    return header;
}

}  // namespace

bool isDeclarationPacket(std::span<const std::uint8_t> packet) {
    // The size test runs first, so reading bytes 4 and 5 never leaves the packet.
    return packet.size() >= kHeaderSize && std::equal(kPacketMagic.begin(), kPacketMagic.end(), packet.begin()) &&
           packet[4] == kWireVersion && packet[5] == static_cast<std::uint8_t>(PacketType::Declaration);
}

Status declareProgram(const SeqPacketSocket& socket) {
    const int dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    if (dumpable != 0) return {};
    // O_PATH needs no read permission on the executable. This descriptor closes on return, by
    // which time the queued packet holds its own reference.
    OwnedFd program(::open("/proc/self/exe", O_PATH | O_CLOEXEC));
    if (!program.valid()) return makeSystemError("open /proc/self/exe", errno);
    return sendDeclaration(socket, program.get());
}

Status sendDeclaration(const SeqPacketSocket& socket, int program) {
    const auto header = declarationHeader();
    const int fds[] = {program};
    return socket.send(std::span<const std::uint8_t>(header), fds);
}

Status awaitDeclaredProgram(const SeqPacketSocket& socket, AuditToken& token, std::chrono::milliseconds wait) {
    if (!token.needsDeclaredProgram()) return {};
    // The deadline is fixed once, so interruptions do not extend the wait: with 2000 ms allowed
    // and a signal after 500, the next poll gets at most 1500.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd p{socket.fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return makeSystemError("poll", errno);
        if (ready <= 0) continue;
        // Look before taking: a first packet that is no declaration stays for the reader.
        std::uint8_t head[kHeaderSize];
        const ssize_t peeked = ::recv(socket.fd(), head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
        if (peeked < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // A closed connection or a socket error also ends the wait without an error here; the next
        // reader of the socket meets it.
        if (peeked <= 0 || !isDeclarationPacket(std::span<const std::uint8_t>(head, static_cast<std::size_t>(peeked))))
            return {};
        // With kHeaderSize as the limit, a declaration that carries a body comes back truncated
        // and is refused below.
        auto received = socket.receive(kHeaderSize, 1, /*nonBlocking=*/true);
        if (!received) return received.error();
        if (received->truncated || received->fds.size() != 1) return makeError(ErrorCode::MalformedPacket, "A malformed program declaration");
        if (received->sender && received->sender->pid != token.pid)
            return makeError(ErrorCode::NotEntitled, "A program declaration from process " + std::to_string(received->sender->pid) +
                                                         ", not from the connected process " + std::to_string(token.pid));
        return token.acceptDeclaredProgram(std::move(received->fds.front()));
    }
}

}  // namespace outside::ipc
