// Turns a message (packet type, serials, body value) into one packet and back.
//
// The body is the CBOR encoding of an outside::Value. Descriptors inside the value travel as
// SCM_RIGHTS descriptors of the packet, referenced from the CBOR by index. A body larger than
// kMaxInlineBody is written to a sealed memfd that goes as the packet's first descriptor.
//
// The decoder takes outside input: every packet that breaks the format (bad header, truncated
// or malformed CBOR, a body of the wrong type for its packet type, a descriptor count that does
// not match, a descriptor nobody references, an unsealed or mis-sized memfd, a body above the
// cap) is refused with an Error and all its descriptors are closed.
// Stateless; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Outside/Base/OwnedFd.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/IPC/BodyPool.h"
#include "Outside/IPC/Packet.h"

namespace outside::ipc {

class SharedMemory;

struct WireMessage {
    PacketHeader header;
    Value body;
};

struct EncodedPacket {
    std::array<std::uint8_t, kHeaderSize> header{};
    std::vector<std::uint8_t> inlineBody;
    std::shared_ptr<SharedMemory> memfdBody;  // set for a large body in a sealed memfd of its own
    std::optional<BodyPool::File> lentBody;   // or for one in a pooled file, to lend with the packet
    std::size_t memfdSize = 0;                // the large body's length
    std::vector<int> fds;                     // memfd first (if any), then the body's descriptors
};

// `header.flags` may carry ExpectsReply; the codec sets BodyInMemfd (and ReusableBody), the
// descriptor count and the body length. The body must suit the packet type (see checkBody).
// With a `pool`, a large body goes into a file taken from it when one is to be had; the
// caller then lends `lentBody` under the packet's serial (or puts it back if it is not sent).
// With `reuse`, a small body is written into that buffer (taken, when it has room for one)
// rather than into a new one; a sender hands the buffer of a packet it sent back there.
Result<EncodedPacket> encodeMessage(PacketHeader header, const Value& body, std::uint64_t maxBody = kDefaultMaxBody,
                                    BodyPool* pool = nullptr, std::vector<std::uint8_t>* reuse = nullptr);
Result<WireMessage> decodeMessage(std::span<const std::uint8_t> packet, std::vector<OwnedFd> fds,
                                  std::uint64_t maxBody = kDefaultMaxBody);

// Body shape by packet type: Message, Reply and Release carry a dictionary (a Release an empty
// one); Invocation a dictionary with "sel" (string) and "args" (array); ErrorReply an Error.
Status checkBody(PacketType type, const Value& body);

}  // namespace outside::ipc
