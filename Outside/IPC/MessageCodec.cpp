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
    Data memfdBody;
    if (header->bodyInMemfd()) {
        SharedMemory::MapOptions options;
        options.requireSealed = true;
        options.maxSize = maxBody;
        options.expectedSize = header->bodyLength;
        auto read = SharedMemory::read(fds.front().get(), options);
        if (!read) return malformed(read.error().localizedDescription());
        memfdBody = std::move(*read);
        body = memfdBody;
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
