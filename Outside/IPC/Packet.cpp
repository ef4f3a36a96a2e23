/*
 * Writes and reads the packet header byte by byte at fixed offsets, so the layout depends on
 * neither struct padding nor the machine's byte order. encodeHeader() copies the fields as given
 * and checks nothing. decodeHeader() takes received bytes and returns an error at the first rule
 * they break. Both must keep the same offsets.
 */
#include "Outside/IPC/Packet.h"

#include <algorithm>
#include <string>

#include "Outside/IPC/IPCError.h"

namespace outside::ipc {

namespace {

void put64(std::uint8_t* p, std::uint64_t v) {
    // The cast keeps the low eight bits of each shift: 0x0102 is stored as 02 01 and six zeros.
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    // Runs from the last byte down, so p[0] ends up lowest, undoing put64().
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

Error malformed(std::string why) { return makeError(ErrorCode::MalformedPacket, "Malformed packet: " + why); }

}  // namespace

std::array<std::uint8_t, kHeaderSize> encodeHeader(const PacketHeader& h) {
    std::array<std::uint8_t, kHeaderSize> out{};
    std::copy(kPacketMagic.begin(), kPacketMagic.end(), out.begin());
    out[4] = kWireVersion;
    out[5] = static_cast<std::uint8_t>(h.type);
    out[6] = h.flags;
    out[7] = h.descriptorCount;
    put64(&out[8], h.serial);
    put64(&out[16], h.replyTo);
    put64(&out[24], h.bodyLength);
    return out;
}

Result<PacketHeader> decodeHeader(std::span<const std::uint8_t> packet, std::uint64_t maxBody) {
    // Has to come first: the reads below index up to byte 31 unchecked, and the subtraction for
    // inlineBytes would wrap.
    if (packet.size() < kHeaderSize) return malformed("shorter than its header");
    if (!std::equal(kPacketMagic.begin(), kPacketMagic.end(), packet.begin())) return malformed("bad magic");
    if (packet[4] != kWireVersion) return malformed("unknown version " + std::to_string(packet[4]));
    PacketHeader h;
    std::uint8_t type = packet[5];
    // Declaration (6) is refused here too, although the enum has it.
    if (type < 1 || type > 5) return malformed("unknown type " + std::to_string(type));
    h.type = static_cast<PacketType>(type);
    h.flags = packet[6];
    if (h.flags & ~PacketFlag::Known) return malformed("unknown flags");
    h.descriptorCount = packet[7];
    if (h.descriptorCount > kMaxDescriptors) return malformed("too many descriptors");
    h.serial = get64(&packet[8]);
    h.replyTo = get64(&packet[16]);
    h.bodyLength = get64(&packet[24]);
    if (h.serial == 0) return malformed("serial 0");
    bool isRelease = h.type == PacketType::Release;
    bool isReply = h.type == PacketType::Reply || h.type == PacketType::ErrorReply;
    // Compares two truths: a Message with replyTo 7 fails, and so does a Reply with replyTo 0.
    if ((isReply || isRelease) != (h.replyTo != 0)) return malformed("reply serial does not match the type");
    if ((isReply || isRelease) && h.expectsReply()) return malformed("a reply cannot expect a reply");
    if (h.reusableBody() && !h.bodyInMemfd()) return malformed("a reusable body that is not in a memfd");
    if (isRelease && (h.bodyInMemfd() || h.descriptorCount != 0)) return malformed("a release with a body");
    // Reported as TooLarge, not MalformedPacket, so a caller can tell the two apart.
    if (h.bodyLength > maxBody)
        return makeError(ErrorCode::TooLarge, "Message body of " + std::to_string(h.bodyLength) + " bytes is over the cap");
    std::size_t inlineBytes = packet.size() - kHeaderSize;
    if (h.bodyInMemfd()) {
        if (inlineBytes != 0) return malformed("inline bytes after a memfd body");
        // Matches the encoder's limit: 65536 bytes must come inline, 65537 may use a memfd.
        if (h.bodyLength <= kMaxInlineBody) return malformed("memfd body small enough to be inline");
    } else if (h.bodyLength != inlineBytes) {
        return malformed("body length does not match the packet");
    }
    return h;
}

}  // namespace outside::ipc
