#include "Outside/IPC/MessageCodec.h"

#include <algorithm>
#include <string>

#include "Outside/Base/CBORPlacedBytes.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/RecycledData.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/SharedMemory.h"

namespace outside::ipc {

namespace {

Error malformed(std::string why) { return makeError(ErrorCode::MalformedPacket, "Malformed message: " + why); }

DecodeLimits limitsFor(std::uint64_t maxBody) {
    DecodeLimits limits;
    limits.maxInputBytes = static_cast<std::size_t>(maxBody);
    return limits;
}

}  // namespace

Status checkBody(PacketType type, const Value& body) {
    switch (type) {
        case PacketType::Message:
        case PacketType::Reply:
            if (!body.isDictionary()) return malformed("body is not a dictionary");
            return {};
        case PacketType::Invocation: {
            const Value* sel = body.find("sel");
            const Value* args = body.find("args");
            if (!sel || !sel->isString() || sel->asString()->empty()) return malformed("invocation without a selector");
            if (!args || !args->isArray()) return malformed("invocation without arguments");
            return {};
        }
        case PacketType::ErrorReply:
            if (body.type() != Value::Type::Error) return malformed("error reply without an error");
            return {};
    }
    return malformed("unknown packet type");
}

Result<EncodedPacket> encodeMessage(PacketHeader header, const Value& body, std::uint64_t maxBody) {
    if (auto s = checkBody(header.type, body); !s) return s.error();
    EncodedPacket out;
    // Measured first, so the bytes are written once, straight where they travel from: the
    // packet's inline body or a memfd of exactly the body's size.
    std::vector<int> descriptors;
    auto size = cbor::encodedSize(body, &descriptors);
    if (!size) return size.error();
    if (*size > maxBody)
        return makeError(ErrorCode::TooLarge, "Message of " + std::to_string(*size) + " bytes is over the cap");
    if (descriptors.size() > kMaxDescriptors) return makeError(ErrorCode::TooLarge, "Too many descriptors in one message");
    header.flags &= PacketFlag::ExpectsReply;
    header.descriptorCount = static_cast<std::uint8_t>(descriptors.size());
    header.bodyLength = *size;
    std::vector<int> written;  // the same descriptors again, from the writing pass
    if (*size > kMaxInlineBody) {
        header.flags |= PacketFlag::BodyInMemfd;
        auto memory = SharedMemory::makeSealed(
            *size, [&](const SharedMemory::Write& write) { return cbor::encodeTo(body, write, &written); },
            "lumora-ipc-message");
        if (!memory) return memory.error();
        out.memfdBody = std::move(*memory);
        out.fds.push_back(out.memfdBody->descriptor());
    } else {
        out.inlineBody.resize(*size);
        if (auto s = cbor::encodeInto(body, out.inlineBody, &written); !s) return s.error();
    }
    out.fds.insert(out.fds.end(), descriptors.begin(), descriptors.end());
    out.header = encodeHeader(header);
    return out;
}

Result<WireMessage> decodeMessage(std::span<const std::uint8_t> packet, std::vector<OwnedFd> fds, std::uint64_t maxBody) {
    auto header = decodeHeader(packet, maxBody);
    if (!header) return header.error();
    std::size_t expected = header->descriptorCount + (header->bodyInMemfd() ? 1u : 0u);
    if (fds.size() != expected) return malformed("descriptor count does not match the packet");

    std::span<const std::uint8_t> body = packet.subspan(kHeaderSize);
    Result<Value> value = Value();
    if (header->bodyInMemfd()) {
        SharedMemory::MapOptions options;
        options.requireSealed = true;
        options.maxSize = maxBody;
        options.expectedSize = header->bodyLength;
        auto memfd = fds.front().get();
        auto checked = SharedMemory::checkedSize(memfd, options);
        if (!checked) return malformed(checked.error().localizedDescription());
        auto size = static_cast<std::size_t>(*checked);
        // Warm memory for the body, back for reuse once decoded. The first long byte string
        // (typically the one the message carries) is read straight into a buffer of its own
        // that the decoded value keeps; the rest is read around it.
        std::shared_ptr<Data> buffer = recycledData(size);
        const std::size_t start = std::min(size, kMaxInlineBody);
        if (auto read = SharedMemory::readAt(memfd, 0, std::span(*buffer).first(start)); !read)
            return malformed(read.error().localizedDescription());
        cbor::PlacedBytes placed;
        std::size_t restAt = start;
        if (auto found = cbor::findLongByteString(std::span(*buffer).first(start), kRecycledDataMinimum);
            found && found->length <= size - found->offset) {
            auto bytes = recycledData(found->length);
            if (auto read = SharedMemory::readAt(memfd, found->offset, *bytes); !read)
                return malformed(read.error().localizedDescription());
            placed = {found->offset, std::move(bytes)};
            restAt = std::max(start, found->offset + found->length);
        }
        if (auto read = SharedMemory::readAt(memfd, restAt, std::span(*buffer).subspan(restAt)); !read)
            return malformed(read.error().localizedDescription());
        fds.erase(fds.begin());
        value = placed.bytes ? cbor::decode(*buffer, limitsFor(maxBody), &fds, placed)
                             : cbor::decode(*buffer, limitsFor(maxBody), &fds);
    } else {
        value = cbor::decode(body, limitsFor(maxBody), &fds);
    }
    if (!value) return malformed(value.error().localizedDescription());
    for (const auto& fd : fds)
        if (fd.valid()) return malformed("a descriptor was sent that the message does not name");
    if (auto s = checkBody(header->type, *value); !s) return s.error();
    return WireMessage{*header, std::move(*value)};
}

}  // namespace outside::ipc
