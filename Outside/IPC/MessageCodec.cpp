#include "Outside/IPC/MessageCodec.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "Outside/Base/CBOREncodeUpTo.h"
#include "Outside/Base/CBORPlacedBytes.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/RecycledData.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/SharedMemory.h"

namespace outside::ipc {

namespace {

// What a body is first written into: calls, replies and messages of a few fields fit.
constexpr std::size_t kFirstInlineGuess = 256;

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
        case PacketType::Release:
            if (!body.isDictionary() || !body.asDictionary()->empty()) return malformed("release with a body");
            return {};
        case PacketType::Declaration:
            return malformed("a program declaration is no message");
    }
    return malformed("unknown packet type");
}

namespace {

// A lent body's file: a memory file (it answers for seals, so no other kind of file whose
// reads could block or change under us) holding at least the body. It may be writable and
// larger than the body: only the body's length is read, into the receiver's own memory.
Status checkLentBody(int fd, std::uint64_t length) {
    if (::fcntl(fd, F_GET_SEALS) < 0) return malformed("a lent body that is not a memory file");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return malformed("a lent body that is not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) < length) return malformed("a lent body shorter than its announcement");
    return {};
}

}  // namespace

Result<EncodedPacket> encodeMessage(PacketHeader header, const Value& body, std::uint64_t maxBody, BodyPool* pool,
                                    std::vector<std::uint8_t>* reuse) {
    if (auto s = checkBody(header.type, body); !s) return s.error();
    EncodedPacket out;
    // Written once, straight where the bytes travel from: a small body (nearly every one) into
    // the packet's inline body in one pass; a larger one, now measured, into an inline body or
    // a memfd of exactly its size.
    std::vector<int> descriptors;
    if (reuse && reuse->capacity() >= kFirstInlineGuess) out.inlineBody = std::move(*reuse);
    out.inlineBody.resize(kFirstInlineGuess);
    auto size = cbor::encodeUpTo(body, out.inlineBody, &descriptors);
    if (!size) return size.error();
    const bool writtenAlready = *size <= out.inlineBody.size();
    if (*size > maxBody)
        return makeError(ErrorCode::TooLarge, "Message of " + std::to_string(*size) + " bytes is over the cap");
    if (descriptors.size() > kMaxDescriptors) return makeError(ErrorCode::TooLarge, "Too many descriptors in one message");
    header.flags &= PacketFlag::ExpectsReply;
    header.descriptorCount = static_cast<std::uint8_t>(descriptors.size());
    header.bodyLength = *size;
    std::vector<int> written;  // the same descriptors again, from the writing pass
    if (*size > kMaxInlineBody) out.inlineBody = {};
    std::optional<BodyPool::File> lent = *size > kMaxInlineBody && pool ? pool->take(*size) : std::nullopt;
    if (lent) {
        header.flags |= PacketFlag::BodyInMemfd | PacketFlag::ReusableBody;
        std::uint64_t at = 0;
        auto write = [&](std::span<const std::uint8_t> bytes) -> Status {
            if (bytes.size() > *size - at) return makeError(ErrorCode::System, "Message body written past its size");
            if (auto s = BodyPool::writeAt(*lent, at, bytes); !s) return s;
            at += bytes.size();
            return {};
        };
        auto filled = cbor::encodeTo(body, write, &written);
        if (filled && at != *size) filled = makeError(ErrorCode::System, "Message body written short of its size");
        if (!filled) {
            pool->putBack(std::move(*lent));
            return filled.error();
        }
        out.fds.push_back(lent->descriptor());
        out.lentBody = std::move(lent);
        out.memfdSize = *size;
    } else if (*size > kMaxInlineBody) {
        header.flags |= PacketFlag::BodyInMemfd;
        auto memory = SharedMemory::makeSealed(
            *size, [&](const SharedMemory::Write& write) { return cbor::encodeTo(body, write, &written); },
            "lumora-ipc-message");
        if (!memory) return memory.error();
        out.memfdBody = std::move(*memory);
        out.memfdSize = *size;
        out.fds.push_back(out.memfdBody->descriptor());
    } else if (writtenAlready) {
        out.inlineBody.resize(*size);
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
        auto memfd = fds.front().get();
        if (header->reusableBody()) {
            if (auto lent = checkLentBody(memfd, header->bodyLength); !lent) return lent.error();
        } else {
            SharedMemory::MapOptions options;
            options.requireSealed = true;
            options.maxSize = maxBody;
            options.expectedSize = header->bodyLength;
            auto checked = SharedMemory::checkedSize(memfd, options);
            if (!checked) return malformed(checked.error().localizedDescription());
        }
        auto size = static_cast<std::size_t>(header->bodyLength);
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
