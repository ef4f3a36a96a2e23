// Encoding and decoding whole messages: bodies, descriptors, the large-message path, and the
// packets a hostile peer could send.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/MessageCodec.h"
#include "Outside/IPC/SharedMemory.h"

namespace outside::ipc {
namespace {

// One packet as the receiving side holds it: header and inline body in one run of bytes,
// descriptors apart. The tests move `fds` into decodeMessage(), which then owns them.
struct Sent {
    std::vector<std::uint8_t> packet;
    std::vector<OwnedFd> fds;  // duplicates, as the receiving side would get them
};

// Stands in for the socket: joins the encoded parts without any transfer.
Sent send(const EncodedPacket& p) {
    Sent s;
    s.packet.assign(p.header.begin(), p.header.end());
    s.packet.insert(s.packet.end(), p.inlineBody.begin(), p.inlineBody.end());
    // A duplicate refers to the same open file, so seals, inode and contents are those of the
    // sender's descriptor, while each side can close its own.
    for (int fd : p.fds) s.fds.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    return s;
}

// Fields not given here keep their defaults. A body length is filled in by encodeMessage(), or set
// by hand in rawPacket().
PacketHeader header(PacketType type, std::uint64_t serial = 1, std::uint64_t replyTo = 0) {
    PacketHeader h;
    h.type = type;
    h.serial = serial;
    h.replyTo = replyTo;
    return h;
}

// Wraps a payload in the dictionary a Message carries. Tests get it back as element 0 of "args".
Value messageWith(Value v) { return Value(Value::Dictionary{{"msg", Value(4u)}, {"args", Value(Value::Array{v})}}); }

TEST(MessageCodecTest, RoundTripsEachPacketType) {
    // The two answers have serials of their own, 2 and 3, and name serial 1 in replyTo. An
    // ErrorReply has an error as its body where the others have a dictionary.
    std::vector<std::pair<PacketHeader, Value>> cases = {
        {header(PacketType::Message), messageWith(Value("x"))},
        {header(PacketType::Invocation),
         Value(Value::Dictionary{{"sel", Value("echo:reply:")}, {"args", Value(Value::Array{Value(1)})}})},
        {header(PacketType::Reply, 2, 1), Value(Value::Dictionary{{"args", Value(Value::Array{})}})},
        {header(PacketType::ErrorReply, 3, 1), Value(makeError(ErrorCode::NotEntitled, "no"))},
    };
    for (auto& [h, body] : cases) {
        auto encoded = encodeMessage(h, body);
        ASSERT_TRUE(encoded) << encoded.error().debugDescription();
        auto s = send(*encoded);
        auto decoded = decodeMessage(s.packet, std::move(s.fds));
        ASSERT_TRUE(decoded) << decoded.error().debugDescription();
        EXPECT_EQ(decoded->header.type, h.type);
        EXPECT_EQ(decoded->header.replyTo, h.replyTo);
        EXPECT_EQ(decoded->body, body);
    }
}

// A small body is written in one pass into the buffer it travels from, a mid-sized one after
// it was measured: both are exactly the body's encoding. A buffer handed in for reuse is taken.
TEST(MessageCodecTest, InlineBodiesAreTheEncodingWhateverTheirSizeAndReuseAGivenBuffer) {
    for (std::size_t length : {std::size_t{3}, std::size_t{200}, std::size_t{300}, std::size_t{40000}}) {
        SCOPED_TRACE(length);
        Value body = messageWith(Value(std::string(length, 'x')));
        std::vector<std::uint8_t> reuse;
        // Reserving allocates now, so data() is a real address that can be recognised in the
        // encoded packet later.
        reuse.reserve(1024);
        const auto* buffer = reuse.data();
        auto encoded = encodeMessage(header(PacketType::Message), body, kDefaultMaxBody, nullptr, &reuse);
        ASSERT_TRUE(encoded) << encoded.error().debugDescription();
        auto expected = cbor::encode(body);
        ASSERT_TRUE(expected);
        EXPECT_EQ(encoded->inlineBody, *expected);
        // Only the 3-byte string must come back in the very buffer handed in. For the longer ones
        // just the bytes are compared, since their buffer may be another.
        if (length < 200) {
            EXPECT_EQ(encoded->inlineBody.data(), buffer);
        }
        // Holds for every length: the caller's vector is left empty, whether or not its storage
        // ended up in the packet.
        EXPECT_TRUE(reuse.empty());
        auto s = send(*encoded);
        auto decoded = decodeMessage(s.packet, std::move(s.fds));
        ASSERT_TRUE(decoded) << decoded.error().debugDescription();
        // The test's header left this length unset, so the value seen here is the one the encoder
        // put in.
        EXPECT_EQ(decoded->header.bodyLength, expected->size());
        EXPECT_EQ(decoded->body, body);
    }
}

// One pipe end goes through encoding and decoding while the test keeps the other, so a byte
// passing between them shows that the decoded descriptor belongs to the same pipe.
TEST(MessageCodecTest, DescriptorsTravelBesideTheBody) {
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    OwnedFd readEnd(p[0]);
    auto writeEnd = std::make_shared<const OwnedFd>(p[1]);
    auto encoded = encodeMessage(header(PacketType::Message), messageWith(Value(writeEnd)));
    ASSERT_TRUE(encoded);
    ASSERT_EQ(encoded->fds.size(), 1u);
    auto s = send(*encoded);
    auto decoded = decodeMessage(s.packet, std::move(s.fds));
    ASSERT_TRUE(decoded) << decoded.error().debugDescription();
    const auto* d = decoded->body.find("args")->asArray()->at(0).asDescriptor();
    // Two things can be missing: `d` is null when the value is not a descriptor, `*d` when it
    // holds no handle.
    ASSERT_TRUE(d && *d);
    ASSERT_EQ(::write((*d)->get(), "!", 1), 1);
    char c = 0;
    ASSERT_EQ(::read(readEnd.get(), &c, 1), 1);
    EXPECT_EQ(c, '!');
}

TEST(MessageCodecTest, ALargeBodyTravelsInASealedMemfd) {
    Data big(10u << 20);
    // As 31 is odd, the pattern repeats only after 256 bytes, so zeros or a shift by fewer bytes
    // than that would show.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
    auto encoded = encodeMessage(header(PacketType::Message), messageWith(Value(big)));
    ASSERT_TRUE(encoded);
    EXPECT_TRUE(encoded->inlineBody.empty());
    ASSERT_TRUE(encoded->memfdBody);
    // The memfd with the body is expected as the first descriptor. This payload has no descriptors
    // of its own.
    EXPECT_TRUE(SharedMemory::isSealed(encoded->fds.front()));
    auto s = send(*encoded);
    // The 10 MiB stay out of the packet, which consists of the header alone.
    EXPECT_EQ(s.packet.size(), kHeaderSize);
    auto decoded = decodeMessage(s.packet, std::move(s.fds));
    ASSERT_TRUE(decoded) << decoded.error().debugDescription();
    EXPECT_EQ(*decoded->body.find("args")->asArray()->at(0).asData(), big);
}

// Tells which file is behind a descriptor. Descriptor numbers cannot do that, since they are
// duplicated and reused.
ino_t inodeOf(int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    return st.st_ino;
}

TEST(MessageCodecTest, ALentBodyIsReadUpToItsLengthAndItsFileIsWrittenAgainOnceGivenBack) {
    auto bytes = [](std::size_t size, std::uint8_t seed) {
        Data d(size);
        // The shift changes the pattern every 512 bytes, so that misplaced blocks show: with seed
        // 1, byte 0 is 1 and byte 512 is 2. The seed tells one payload from the next when a file
        // is written again.
        for (std::size_t i = 0; i < size; ++i) d[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 9));
        return d;
    };
    BodyPool pool;
    // Sends one payload through encoding and decoding, and returns the inode of the pool file that
    // carried it, or nothing when a sealed memfd was used. A lent file stays out after the return,
    // until giveBack() or forgetLent().
    auto roundTrip = [&](std::uint64_t serial, const Data& payload) -> std::optional<ino_t> {
        auto encoded = encodeMessage(header(PacketType::Message, serial), messageWith(Value(payload)), kDefaultMaxBody, &pool);
        EXPECT_TRUE(encoded);
        // A plain check with a return, because the ASSERT macros return void and cannot be used in
        // a lambda that returns a value.
        if (!encoded) return std::nullopt;
        std::optional<ino_t> inode;
        if (encoded->lentBody) {
            // A lent file must stay unsealed, or it could not be written again for a later body.
            EXPECT_FALSE(SharedMemory::isSealed(encoded->fds.front()));
            inode = inodeOf(encoded->fds.front());
            // Records the file under the packet's serial, the key by which giveBack() finds it.
            pool.lend(serial, *encoded->lentBody);
        } else {
            EXPECT_TRUE(SharedMemory::isSealed(encoded->fds.front()));  // none to be had: a sealed one
        }
        auto s = send(*encoded);
        auto decoded = decodeMessage(s.packet, std::move(s.fds));
        EXPECT_TRUE(decoded) << decoded.error().debugDescription();
        if (decoded) {
            EXPECT_EQ(*decoded->body.find("args")->asArray()->at(0).asData(), payload);
        }
        return inode;
    };
    auto first = roundTrip(1, bytes(1u << 20, 1));
    auto second = roundTrip(2, bytes(1u << 20, 2));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);  // the first is still out
    ASSERT_TRUE(pool.giveBack(1));
    // The first call already took serial 1 off the loan, so a repeated return is refused.
    EXPECT_FALSE(pool.giveBack(1));
    // A smaller body in the larger file that held the first: only its own bytes come out.
    auto third = roundTrip(3, bytes(200000, 3));
    // Serial 3 travels in the file of serial 1, which has been given back. Its 200000 bytes are
    // fewer than the 1 MiB written there before, so reading to the end of the file would bring up
    // old bytes.
    EXPECT_EQ(third, first);
    // No more than a few out at once; the rest go sealed, as does a body too large to keep.
    roundTrip(4, bytes(100000, 4));
    // Serials 2 and 3 are still out and 4 and 5 may join them. With none of these returned, the
    // sixth must go sealed.
    roundTrip(5, bytes(100000, 5));
    EXPECT_FALSE(roundTrip(6, bytes(100000, 6)));
    // Drops the loans still open without their being given back, after which the pool lends again.
    pool.forgetLent();
    EXPECT_TRUE(roundTrip(7, bytes(100000, 7)));
    // Only serial 7 is out by now, so it is the size that keeps this body from being lent.
    EXPECT_FALSE(roundTrip(8, bytes(BodyPool::kMaxReusedSize + 1, 8)));
}

TEST(MessageCodecTest, LargeBodiesDecodedOneAfterAnotherKeepTheirOwnBytes) {
    // Receive buffers are reused once let go; one still held is never handed out again. The
    // first long byte string is read into a buffer of its own unless other items come first
    // for longer than a packet; either way every byte arrives.
    auto bytes = [](std::size_t size, std::uint8_t seed) {
        Data d(size);
        // The shift alters the pattern every 1024 bytes, so a block put in the wrong place does
        // not look like its neighbour.
        for (std::size_t i = 0; i < size; ++i) d[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 10));
        return d;
    };
    // All of these must take the memfd path, which the loop asserts. Even a byte string of exactly
    // kMaxInlineBody does, because the dictionary around it makes the body longer than that.
    const std::vector<std::pair<const char*, Value>> bodies = {
        {"one long byte string", Value(bytes(1u << 20, 1))},
        {"two, and text between", Value(Value::Array{Value(bytes(300000, 2)), Value(std::string(70000, 't')),
                                                     Value(bytes(200000, 3))})},
        {"behind more than a packet of other items",
         Value(Value::Array{Value(std::string(100000, 'u')), Value(bytes(1u << 20, 4))})},
        {"exactly the size that is read first", Value(bytes(kMaxInlineBody, 5))},
    };
    // Keeps every decoded payload alive until the last one is decoded. Comparing inside the loop
    // would miss a receive buffer that was reused while an earlier value still needed it.
    std::vector<Value> held;
    for (const auto& [what, v] : bodies) {
        auto encoded = encodeMessage(header(PacketType::Message), messageWith(v));
        ASSERT_TRUE(encoded) << what;
        ASSERT_TRUE(encoded->memfdBody) << what;
        auto s = send(*encoded);
        auto decoded = decodeMessage(s.packet, std::move(s.fds));
        ASSERT_TRUE(decoded) << what << ": " << decoded.error().debugDescription();
        held.push_back(decoded->body.find("args")->asArray()->at(0));
    }
    for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_TRUE(held[i] == bodies[i].second) << bodies[i].first;
}

TEST(MessageCodecTest, RefusesBodiesThatDoNotSuitTheirPacket) {
    EXPECT_FALSE(encodeMessage(header(PacketType::Message), Value("not a dictionary")));
    // The dictionary alone is not enough: an invocation also needs a selector that is not empty.
    EXPECT_FALSE(encodeMessage(header(PacketType::Invocation), Value(Value::Dictionary{{"sel", Value("")}})));
    EXPECT_FALSE(encodeMessage(header(PacketType::ErrorReply, 2, 1), Value(Value::Dictionary{})));
    // 5000 bytes against a cap of 1000. Here the error code matters too, so that a caller can tell
    // an oversized body from a malformed one.
    auto capped = encodeMessage(header(PacketType::Message), messageWith(Value(Data(5000))), 1000);
    ASSERT_FALSE(capped);
    EXPECT_TRUE(isError(capped.error(), ErrorCode::TooLarge));
}

// Builds a raw packet: header fields as given, body bytes inline or in a memfd.
Sent rawPacket(PacketType type, std::uint8_t flags, std::uint8_t descriptorCount, const Data& body,
               std::optional<std::uint64_t> announcedLength = std::nullopt) {
    // Answering types get a replyTo of 1, so that a missing reference is not a second flaw beside
    // the one a case is about.
    bool answers = type == PacketType::Reply || type == PacketType::ErrorReply || type == PacketType::Release;
    PacketHeader h = header(type, 1, answers ? 1 : 0);
    h.flags = flags;
    h.descriptorCount = descriptorCount;
    // An announced length may differ from the real one, which is how the cases below claim more
    // bytes than they deliver.
    h.bodyLength = announcedLength.value_or(body.size());
    auto head = encodeHeader(h);
    Sent s;
    s.packet.assign(head.begin(), head.end());
    // With BodyInMemfd the bytes are left out, and the caller adds the descriptor that holds them
    // to `fds`.
    if (!(flags & PacketFlag::BodyInMemfd)) s.packet.insert(s.packet.end(), body.begin(), body.end());
    return s;
}

OwnedFd memfdWith(const Data& bytes, int seals) {
    // Without MFD_ALLOW_SEALING a memfd refuses seals, and F_ADD_SEALS below would fail.
    OwnedFd fd(::memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    (void)!::write(fd.get(), bytes.data(), bytes.size());
    // Seals come after the write, since F_SEAL_WRITE would block it. Passing 0 leaves the file
    // unsealed.
    if (seals) ::fcntl(fd.get(), F_ADD_SEALS, seals);
    return fd;
}

// Together these fix contents and size. If a sender could still shrink a file, a reader that has
// it mapped would get SIGBUS beyond the new end.
constexpr int kAllSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK;

TEST(MessageCodecTest, RefusesHostilePackets) {
    auto goodBody = *cbor::encode(messageWith(Value(1)));
    Data bigBody = *cbor::encode(messageWith(Value(Data(100000))));
    // The CBOR breaks off in the middle, while rawPacket() announces the shortened length, so the
    // length itself agrees.
    Data truncated(goodBody.begin(), goodBody.end() - 3);
    Data wrongType = *cbor::encode(Value(Value::Array{Value(1)}));
    Data noSelector = *cbor::encode(Value(Value::Dictionary{{"args", Value(Value::Array{})}}));
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    // The read end serves as a descriptor that is no memfd, the write end as a stray one whose
    // copies are accounted for at the end of the test.
    OwnedFd pr(p[0]), pw(p[1]);

    struct Case {
        const char* name;
        // A function rather than a finished packet, so a case's descriptors are created when its
        // turn comes and are handed straight to the decoder.
        std::function<Sent()> make;
    };
    std::vector<Case> cases = {
        {"truncated CBOR", [&] { return rawPacket(PacketType::Message, 0, 0, truncated); }},
        {"message that is not a dictionary", [&] { return rawPacket(PacketType::Message, 0, 0, wrongType); }},
        {"invocation without selector", [&] { return rawPacket(PacketType::Invocation, 0, 0, noSelector); }},
        {"error reply carrying a dictionary", [&] { return rawPacket(PacketType::ErrorReply, 0, 0, goodBody); }},
        {"descriptor where none is expected",
         [&] {
             // The header announces no descriptors, yet one arrives.
             auto s = rawPacket(PacketType::Message, 0, 0, goodBody);
             s.fds.push_back(pw.duplicate());
             return s;
         }},
        {"announced descriptor never named by the body",
         [&] {
             // Here header and descriptors agree on one, but the body holds just the number 1 and
             // refers to none.
             auto s = rawPacket(PacketType::Message, 0, 1, goodBody);
             s.fds.push_back(pw.duplicate());
             return s;
         }},
        {"announced descriptor missing", [&] { return rawPacket(PacketType::Message, 0, 1, goodBody); }},
        {"unsealed memfd",
         [&] {
             auto s = rawPacket(PacketType::Message, PacketFlag::BodyInMemfd, 0, bigBody);
             // The file has the right bytes and length. Without the ReusableBody flag, missing
             // seals alone must be enough to refuse it.
             s.fds.push_back(memfdWith(bigBody, 0));
             return s;
         }},
        {"memfd that may still shrink",
         [&] {
             auto s = rawPacket(PacketType::Message, PacketFlag::BodyInMemfd, 0, bigBody);
             // Without F_SEAL_SHRINK the sender could cut the file short while it is being read.
             s.fds.push_back(memfdWith(bigBody, F_SEAL_WRITE | F_SEAL_GROW));
             return s;
         }},
        {"memfd that may still be written",
         [&] {
             auto s = rawPacket(PacketType::Message, PacketFlag::BodyInMemfd, 0, bigBody);
             // Without F_SEAL_WRITE the bytes could change after they were checked.
             s.fds.push_back(memfdWith(bigBody, F_SEAL_GROW | F_SEAL_SHRINK));
             return s;
         }},
        {"memfd smaller than announced",
         [&] {
             // Announces 10 bytes more than the file holds. All seals are set, so only the length
             // is wrong.
             auto s = rawPacket(PacketType::Message, PacketFlag::BodyInMemfd, 0, bigBody, bigBody.size() + 10);
             s.fds.push_back(memfdWith(bigBody, kAllSeals));
             return s;
         }},
        {"pipe in place of a memfd",
         [&] {
             auto s = rawPacket(PacketType::Message, PacketFlag::BodyInMemfd, 0, bigBody);
             s.fds.push_back(pr.duplicate());
             return s;
         }},
        {"lent body in a file on disk",
         [&] {
             // ReusableBody lifts the demand for seals, as the lent bodies above show, so it is
             // the kind of file that must get this one refused: the running program is a regular
             // file, but not a memfd.
             auto s = rawPacket(PacketType::Message, PacketFlag::BodyInMemfd | PacketFlag::ReusableBody, 0, bigBody);
             s.fds.emplace_back(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
             return s;
         }},
        {"lent body in a pipe",
         [&] {
             auto s = rawPacket(PacketType::Message, PacketFlag::BodyInMemfd | PacketFlag::ReusableBody, 0, bigBody);
             s.fds.push_back(pr.duplicate());
             return s;
         }},
        {"lent body shorter than announced",
         [&] {
             auto s = rawPacket(PacketType::Message, PacketFlag::BodyInMemfd | PacketFlag::ReusableBody, 0, bigBody,
                                bigBody.size() + 10);
             // Unsealed, as a lent file is meant to be, which leaves the 10 missing bytes as the
             // flaw.
             s.fds.push_back(memfdWith(bigBody, 0));
             return s;
         }},
        {"reusable body announced inline",
         [&] { return rawPacket(PacketType::Message, PacketFlag::ReusableBody, 0, goodBody); }},
        {"release carrying a body", [&] { return rawPacket(PacketType::Release, 0, 0, goodBody); }},
        {"release carrying a memfd",
         [&] {
             auto s = rawPacket(PacketType::Release, PacketFlag::BodyInMemfd, 0, bigBody);
             // The memfd would do for a Message: sealed, and as long as announced. A Release must
             // not have a body at all.
             s.fds.push_back(memfdWith(bigBody, kAllSeals));
             return s;
         }},
        {"body claiming more than the cap",
         [&] {
             // The header claims one byte more than the cap, while the file is only as long as
             // bigBody, so the test need not create a body of that size.
             auto s = rawPacket(PacketType::Message, PacketFlag::BodyInMemfd, 0, bigBody, kDefaultMaxBody + 1);
             s.fds.push_back(memfdWith(bigBody, kAllSeals));
             return s;
         }},
    };
    for (auto& c : cases) {
        auto s = c.make();
        // The descriptors are moved in, so closing them after a refusal is up to the decoder. The
        // read at the end depends on it.
        auto decoded = decodeMessage(s.packet, std::move(s.fds));
        EXPECT_FALSE(decoded) << c.name;
    }
    // The pipe's write end was only duplicated into refused packets: all copies are closed
    // again, so closing ours makes the read end see the end.
    pw.reset();
    char c;
    // A pipe reports its end, a read of 0, once no write end is open. With a copy of `pw` left
    // open this read would block instead of returning, so a leak shows as a test that hangs.
    EXPECT_EQ(::read(pr.get(), &c, 1), 0);
}

}  // namespace
}  // namespace outside::ipc
