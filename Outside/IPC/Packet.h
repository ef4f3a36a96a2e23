// The fixed header of one packet of the wire format, and its limits.
//
// Every message is one SOCK_SEQPACKET packet: a 32-byte header followed (for an inline
// message) by the CBOR body. A body larger than `kMaxInlineBody` travels in a sealed memfd
// sent as the first SCM_RIGHTS descriptor of the packet; the header then carries its size.
// A sender may instead lend a memfd it writes again (ReusableBody): the receiver reads the
// body into its own memory before it parses it and then gives the file back, implicitly with
// the reply to a request that expects one, otherwise with a Release packet.
// All integers are little-endian. Pure functions; thread-safe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "Outside/Base/Result.h"

namespace outside::ipc {

inline constexpr std::array<std::uint8_t, 4> kPacketMagic = {'L', 'I', 'P', 'C'};
inline constexpr std::uint8_t kWireVersion = 1;
inline constexpr std::size_t kHeaderSize = 32;
// Largest body sent inline; above it the body goes into a sealed memfd.
inline constexpr std::size_t kMaxInlineBody = 64 * 1024;
// Largest packet a receiver accepts (header + inline body).
inline constexpr std::size_t kMaxPacketSize = kHeaderSize + kMaxInlineBody;
// Most descriptors one message may carry (besides the memfd of a large body).
inline constexpr std::size_t kMaxDescriptors = 32;
// Largest body, inline or in a memfd, unless a connection sets a smaller cap.
inline constexpr std::uint64_t kDefaultMaxBody = 64u << 20;

enum class PacketType : std::uint8_t {
    Message = 1,     // a raw message dictionary
    Invocation = 2,  // a call of a method of the peer's exported object
    Reply = 3,       // the reply to a Message or Invocation (replyTo names the request)
    ErrorReply = 4,  // the request failed; the body is an Error
    Release = 5,     // the receiver has read the lent body of message `replyTo`; an empty body
    // The sender's program, sent first on a connection by a process that is not dumpable
    // (ProgramDeclaration.h); read before the connection's messages, never decoded as one.
    Declaration = 6,
};

namespace PacketFlag {
inline constexpr std::uint8_t ExpectsReply = 0x01;
inline constexpr std::uint8_t BodyInMemfd = 0x02;
// The body's memfd is lent, not sealed: the sender writes it again once the receiver gave it
// back, so it may be larger than the body and is read up to the body's length only.
inline constexpr std::uint8_t ReusableBody = 0x04;
inline constexpr std::uint8_t Known = ExpectsReply | BodyInMemfd | ReusableBody;
}  // namespace PacketFlag

struct PacketHeader {
    PacketType type = PacketType::Message;
    std::uint8_t flags = 0;
    std::uint8_t descriptorCount = 0;  // message descriptors, not counting a body memfd
    std::uint64_t serial = 0;          // non-zero, increasing per sender and connection
    std::uint64_t replyTo = 0;         // serial of the request for replies, else 0
    std::uint64_t bodyLength = 0;

    bool expectsReply() const { return flags & PacketFlag::ExpectsReply; }
    bool bodyInMemfd() const { return flags & PacketFlag::BodyInMemfd; }
    bool reusableBody() const { return flags & PacketFlag::ReusableBody; }
};

std::array<std::uint8_t, kHeaderSize> encodeHeader(const PacketHeader& header);

// Checks everything the header alone can say: magic, version, type, flags, serials, the
// descriptor count, the body length against `maxBody` and, for an inline body, against the
// bytes that follow. `packet` is the whole received packet.
Result<PacketHeader> decodeHeader(std::span<const std::uint8_t> packet, std::uint64_t maxBody = kDefaultMaxBody);

}  // namespace outside::ipc
