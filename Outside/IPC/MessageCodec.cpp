#include "Outside/IPC/MessageCodec.h"

#include <string>

#include "Outside/Base/Coding.h"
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
    std::vector<int> descriptors;
    auto bytes = cbor::encode(body, &descriptors);
    if (!bytes) return bytes.error();
    if (bytes->size() > maxBody)
        return makeError(ErrorCode::TooLarge, "Message of " + std::to_string(bytes->size()) + " bytes is over the cap");
    if (descriptors.size() > kMaxDescriptors) return makeError(ErrorCode::TooLarge, "Too many descriptors in one message");
    header.flags &= PacketFlag::ExpectsReply;
    header.descriptorCount = static_cast<std::uint8_t>(descriptors.size());
    header.bodyLength = bytes->size();
    if (bytes->size() > kMaxInlineBody) {
        header.flags |= PacketFlag::BodyInMemfd;
        auto memory = SharedMemory::makeSealed(*bytes, "lumora-ipc-message");
        if (!memory) return memory.error();
        out.memfdBody = std::move(*memory);
        out.fds.push_back(out.memfdBody->descriptor());
    } else {
        out.inlineBody = std::move(*bytes);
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

    std::shared_ptr<SharedMemory> memory;
    std::span<const std::uint8_t> body = packet.subspan(kHeaderSize);
    if (header->bodyInMemfd()) {
        SharedMemory::MapOptions options;
        options.requireSealed = true;
        options.maxSize = maxBody;
        options.expectedSize = header->bodyLength;
        auto mapped = SharedMemory::map(fds.front().get(), options);
        if (!mapped) return malformed(mapped.error().localizedDescription());
        memory = std::move(*mapped);
        body = memory->bytes();
        fds.erase(fds.begin());
    }
    auto value = cbor::decode(body, limitsFor(maxBody), &fds);
    if (!value) return malformed(value.error().localizedDescription());
    for (const auto& fd : fds)
        if (fd.valid()) return malformed("a descriptor was sent that the message does not name");
    if (auto s = checkBody(header->type, *value); !s) return s.error();
    return WireMessage{*header, std::move(*value)};
}

}  // namespace outside::ipc
