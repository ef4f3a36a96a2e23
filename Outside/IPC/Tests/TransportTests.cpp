// The wire layer without connections: packet headers, SOCK_SEQPACKET packets with descriptors,
// sealed shared memory and peer credentials.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Outside/IPC/AuditToken.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/Packet.h"
#include "Outside/IPC/SeqPacketSocket.h"
#include "Outside/IPC/SharedMemory.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace outside::ipc {
namespace {

// Returns the encoded header followed by `inlineBytes` filler bytes. The count is not compared
// with h.bodyLength, so a caller wanting a valid packet has to pass matching numbers, as with
// bodyLength 5 and 5 bytes below.
std::vector<std::uint8_t> packetWith(const PacketHeader& h, std::size_t inlineBytes) {
    auto head = encodeHeader(h);
    std::vector<std::uint8_t> out(head.begin(), head.end());
    out.resize(out.size() + inlineBytes, 0xA5);
    return out;
}

TEST(PacketHeaderTest, RoundTripsEveryField) {
    PacketHeader h;
    h.type = PacketType::Reply;
    h.flags = 0;
    h.descriptorCount = 3;
    // Eight different bytes, so a lost or swapped one shows up in the comparison.
    h.serial = 0x0102030405060708ull;
    h.replyTo = 42;
    h.bodyLength = 5;
    auto decoded = decodeHeader(packetWith(h, 5));
    ASSERT_TRUE(decoded) << decoded.error().debugDescription();
    EXPECT_EQ(decoded->type, PacketType::Reply);
    EXPECT_EQ(decoded->descriptorCount, 3);
    EXPECT_EQ(decoded->serial, h.serial);
    EXPECT_EQ(decoded->replyTo, 42u);
    EXPECT_EQ(decoded->bodyLength, 5u);
    // A round trip alone would also pass if encoder and decoder shared the same wrong byte order,
    // so one raw byte is checked: offset 8 holds the lowest byte of the serial, where big-endian
    // would put 0x01.
    auto bytes = encodeHeader(h);
    EXPECT_EQ(bytes[8], 0x08);  // little-endian serial
}

// Starts from a valid Message with a 4-byte body and damages one copy per case. The mutations
// write to raw offsets: 4 version, 5 type, 6 flags, 7 descriptor count, 8 to 15 serial, 16
// replyTo, 24 onwards the body length. A change of the header layout has to be carried over to
// them.
TEST(PacketHeaderTest, RefusesHostileHeaders) {
    PacketHeader good;
    good.type = PacketType::Message;
    good.serial = 1;
    good.bodyLength = 4;
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> mutate;
        ErrorCode code;
    };
    // The length cases play the claim against the bytes present: 9 claimed with 4 there, then 4
    // claimed with 3 there. For the cap, 0xFF at byte 30 is the seventh length byte, adding 0xFF
    // << 48. The last case keeps the claim of 4 but drops the inline bytes, so a body that small
    // is refused in a memfd.
    std::vector<Case> cases = {
        {"short", [](auto& p) { p.resize(10); }, ErrorCode::MalformedPacket},
        {"magic", [](auto& p) { p[0] = 'X'; }, ErrorCode::MalformedPacket},
        {"version", [](auto& p) { p[4] = 9; }, ErrorCode::MalformedPacket},
        {"type 0", [](auto& p) { p[5] = 0; }, ErrorCode::MalformedPacket},
        {"type 5", [](auto& p) { p[5] = 5; }, ErrorCode::MalformedPacket},
        {"unknown flag", [](auto& p) { p[6] = 0x80; }, ErrorCode::MalformedPacket},
        {"too many descriptors", [](auto& p) { p[7] = 200; }, ErrorCode::MalformedPacket},
        {"serial 0", [](auto& p) { std::memset(&p[8], 0, 8); }, ErrorCode::MalformedPacket},
        {"message with replyTo", [](auto& p) { p[16] = 1; }, ErrorCode::MalformedPacket},
        {"reply without replyTo", [](auto& p) { p[5] = 3; }, ErrorCode::MalformedPacket},
        {"length beyond packet", [](auto& p) { p[24] = 9; }, ErrorCode::MalformedPacket},
        {"truncated body", [](auto& p) { p.pop_back(); }, ErrorCode::MalformedPacket},
        {"claims more than the cap", [](auto& p) { p[30] = 0xFF; p[6] = PacketFlag::BodyInMemfd; }, ErrorCode::TooLarge},
        {"small memfd body", [](auto& p) { p[6] = PacketFlag::BodyInMemfd; p.resize(kHeaderSize); }, ErrorCode::MalformedPacket},
    };
    for (const auto& c : cases) {
        // A fresh packet for each case, so no damage carries over to the next.
        auto p = packetWith(good, 4);
        c.mutate(p);
        auto r = decodeHeader(p);
        // Has to be fatal, because r.error() below needs a failed result.
        ASSERT_FALSE(r) << c.name;
        EXPECT_TRUE(isError(r.error(), c.code)) << c.name << ": " << r.error().debugDescription();
    }
}

TEST(SeqPacketSocketTest, CarriesPacketsAndDescriptorsAndReportsTruncation) {
    auto pair = SeqPacketSocket::pair();
    ASSERT_TRUE(pair);
    auto& [a, b] = *pair;
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // Owned from here on, so both ends are closed even when an assertion returns early.
    OwnedFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    std::vector<std::uint8_t> payload = {1, 2, 3};
    // Only the number is handed over; writeEnd keeps its own descriptor, and the receiver gets a
    // new one for the same open pipe.
    int toSend[] = {writeEnd.get()};
    ASSERT_TRUE(a.send(payload, toSend));
    auto got = b.receive(16, 4);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, payload);
    ASSERT_EQ(got->fds.size(), 1u);
    EXPECT_FALSE(got->truncated);
    // Close-on-exec belongs to a descriptor, not to the open file, so the sender's flag does not
    // travel. The receiving side has to set it, or the descriptor would leak into programs
    // executed later.
    EXPECT_TRUE(::fcntl(got->fds[0].get(), F_GETFD) & FD_CLOEXEC);
    ASSERT_EQ(::write(got->fds[0].get(), "x", 1), 1);  // the received descriptor is the pipe
    char c = 0;
    ASSERT_EQ(::read(readEnd.get(), &c, 1), 1);
    EXPECT_EQ(c, 'x');

    // 100 bytes meet room for 16. A SEQPACKET socket discards the rest of a packet that does not
    // fit, so the flag is the reader's only sign of the loss.
    std::vector<std::uint8_t> big(100, 7);
    ASSERT_TRUE(a.send(big));
    auto cut = b.receive(16, 4);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->truncated);

    // The end of the stream comes back as a successful result with a flag, not as an error.
    a.shutdown();
    auto end = b.receive(16, 4);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->endOfStream);
}

TEST(SeqPacketSocketTest, ListenRefusesALiveListenerAndReplacesAStaleSocket) {
    testing::TemporaryDirectory dir;
    auto path = dir / "svc";
    {
        // The inner scope ends the listener's life, which sets up the stale socket file for the
        // second half.
        auto first = SeqPacketSocket::listen(path);
        ASSERT_TRUE(first);
        EXPECT_FALSE(SeqPacketSocket::listen(path));
        // Connecting after the refused listen() shows that the attempt left the live listener's
        // socket file in place.
        auto client = SeqPacketSocket::connect(path);
        ASSERT_TRUE(client);
        auto accepted = first->accept();
        ASSERT_TRUE(accepted);
    }
    // The listener is gone but its socket file stays: the next one takes its place.
    EXPECT_TRUE(SeqPacketSocket::listen(path));
    auto missing = SeqPacketSocket::connect(dir / "nobody");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().userInfo.at("errno").asInt64(), ENOENT);
}

TEST(SharedMemoryTest, SealedMemoryMapsReadOnlyOnTheOtherSide) {
    std::vector<std::uint8_t> bytes(10000);
    // The cast keeps the low 8 bits: index 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    auto made = SharedMemory::makeSealed(bytes);
    ASSERT_TRUE(made) << made.error().debugDescription();
    EXPECT_TRUE(SharedMemory::isSealed((*made)->descriptor()));
    SharedMemory::MapOptions strict;
    strict.requireSealed = true;
    // 10000 is not a multiple of the page size, so this also checks that the exact length is
    // reported and not one rounded up to whole pages.
    strict.expectedSize = bytes.size();
    auto mapped = SharedMemory::map((*made)->toValue(), strict);
    ASSERT_TRUE(mapped);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), (*mapped)->data()));
    // The sender cannot change what the reader sees.
    EXPECT_LT(::write((*made)->descriptor(), "x", 1), 0);
    EXPECT_NE(::ftruncate((*made)->descriptor(), 1), 0);
}

TEST(SharedMemoryTest, RefusesUnsealedOversizedAndMisannouncedMemory) {
    OwnedFd unsealed(::memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // Gives the memory a real size, so the refusals below are not down to its being empty.
    ASSERT_EQ(::ftruncate(unsealed.get(), 4096), 0);
    SharedMemory::MapOptions strict;
    strict.requireSealed = true;
    EXPECT_FALSE(SharedMemory::map(unsealed.get(), strict));
    // Even without the seal requirement, a writable unsealed descriptor could be truncated
    // under the reader.
    EXPECT_FALSE(SharedMemory::map(unsealed.get(), SharedMemory::MapOptions{}));

    std::vector<std::uint8_t> bytes(4096, 1);
    auto made = SharedMemory::makeSealed(bytes);
    ASSERT_TRUE(made);
    SharedMemory::MapOptions small;
    // The cap is below the 4096 bytes made above, and this refusal has its own code, TooLarge.
    small.maxSize = 1024;
    auto tooBig = SharedMemory::map((*made)->descriptor(), small);
    ASSERT_FALSE(tooBig);
    EXPECT_TRUE(isError(tooBig.error(), ErrorCode::TooLarge));
    SharedMemory::MapOptions wrong;
    // Sealed and under the default cap, yet refused, because 4096 is not the 10 bytes announced.
    wrong.expectedSize = 10;
    EXPECT_FALSE(SharedMemory::map((*made)->descriptor(), wrong));
    EXPECT_FALSE(SharedMemory::map(Value("not a descriptor"), {}));
}

TEST(SharedMemoryTest, MapsAFileReadOnly) {
    testing::TemporaryDirectory dir;
    auto path = dir / "list.bin";
    {
        // The writing descriptor is closed at the end of this scope, before the file is mapped.
        OwnedFd fd(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        ASSERT_EQ(::write(fd.get(), "hello", 5), 5);
    }
    auto mapped = SharedMemory::mapFile(path);
    ASSERT_TRUE(mapped);
    // The size is passed explicitly because the mapped bytes carry no terminating NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>((*mapped)->data()), (*mapped)->size()), "hello");
    // Its descriptor is read-only, so a receiver may map it without seals.
    auto again = SharedMemory::map((*mapped)->toValue(), {});
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)->size(), 5u);
}

TEST(AuditTokenTest, NamesThePeerAndItsExecutable) {
    auto pair = SeqPacketSocket::pair();
    ASSERT_TRUE(pair);
    // The peer of a socketpair is the process that made it, so the token has to name this very
    // process.
    auto token = AuditToken::fromSocket(pair->first.fd());
    ASSERT_TRUE(token) << token.error().debugDescription();
    EXPECT_EQ(token->pid, ::getpid());
    EXPECT_EQ(token->uid, ::getuid());
    EXPECT_TRUE(token->isAlive());
    auto exe = token->executablePath();
    ASSERT_TRUE(exe);
    // Ties the test to the name of its binary; renaming the test target means changing this too.
    EXPECT_EQ(exe->filename(), "OutsideIPCTests");
}

// A child that waits until `gate` is closed, then runs `then` (which exits or execs), and a
// token pinned to it with a pidfd.
struct GatedChild {
    // Stays -1 when the pipe or the fork fails, which the tests catch with ASSERT_GT.
    pid_t pid = -1;
    // The write end of the pipe, a plain int that the test itself has to close.
    int gate = -1;
    AuditToken token;
};

// The child blocks in a read on the pipe, and closing the gate ends that read with end-of-file.
// This needs the child to close its own copy of the write end first, or the read would never
// return.
GatedChild forkGated(void (*then)()) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    GatedChild child;
    child.pid = ::fork();
    if (child.pid == 0) {
        char c;
        ::close(fds[1]);
        (void)::read(fds[0], &c, 1);
        // Should `then` come back, as after a failed exec, the _exit below keeps the child from
        // running on into the test code.
        then();
        ::_exit(127);
    }
    ::close(fds[0]);
    child.gate = fds[1];
    child.token.pid = child.pid;
    // The child cannot have been reaped yet, as only this process waits for it, so the pid still
    // means the child when the pidfd is opened.
    child.token.pidfd = std::make_shared<const OwnedFd>(static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0)));
    return child;
}

TEST(AuditTokenTest, AnExitedPeerIsNoLongerAlive) {
    auto [child, gate, token] = forkGated([] { ::_exit(0); });
    ASSERT_GT(child, 0);
    EXPECT_TRUE(token.isAlive());
    EXPECT_TRUE(token.executablePath());
    auto running = token.executableIdentity();
    ASSERT_TRUE(running) << running.error().debugDescription();
    // Copied before checkedExecutable is set, so this token has no program to be compared with and
    // passes as long as the process lives.
    AuditToken unchecked = token;
    token.checkedExecutable = *running;
    // The same token read through the process's pinned /proc directory answers alike.
    AuditToken pinned = token;
    pinned.pinDirectory();
    ASSERT_TRUE(pinned.procDirectory);
    // The zero pair turns a failed read into a plain mismatch instead of an access to a missing
    // value.
    EXPECT_EQ(pinned.executableIdentity().valueOr(std::pair<dev_t, ino_t>{}), *running);
    EXPECT_TRUE(token.runsCheckedExecutable());
    EXPECT_TRUE(unchecked.runsCheckedExecutable());
    EXPECT_TRUE(pinned.runsCheckedExecutable());
    for (AuditToken otherProgram : {token, pinned}) {
        // Same device, next inode: a recorded inode of 500 becomes 501, which stands for another
        // program. The loop works on copies, so `token` and `pinned` keep the right identity for
        // the checks after the exit.
        otherProgram.checkedExecutable = std::pair{running->first, running->second + 1};
        auto refused = otherProgram.runsCheckedExecutable();
        ASSERT_FALSE(refused);
        EXPECT_TRUE(isError(refused.error(), ErrorCode::NotEntitled)) << refused.error().debugDescription();
    }
    ::close(gate);
    int status = 0;
    // Reaping matters here: until then the exited child is a zombie that still holds its pid.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Once the pinned process is gone nothing is answered for its pid, which may be reused.
    EXPECT_FALSE(token.isAlive());
    EXPECT_FALSE(token.executablePath());
    EXPECT_FALSE(pinned.executableIdentity());
    // Checked program or not, an exited sender is refused as gone.
    for (const auto& gone : {token, unchecked, pinned}) {
        auto check = gone.runsCheckedExecutable();
        ASSERT_FALSE(check);
        // Interrupted says the sender is gone, NotEntitled above that it runs the wrong program;
        // callers can tell the two apart.
        EXPECT_TRUE(isError(check.error(), ErrorCode::Interrupted)) << check.error().debugDescription();
    }
}

TEST(AuditTokenTest, APeerThatExecsAnotherProgramIsRefusedThroughItsPinnedDirectory) {
    // A successful exec does not return and keeps the pid, so the token's pidfd goes on naming
    // this process.
    auto [child, gate, token] = forkGated([] { ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr)); });
    ASSERT_GT(child, 0);
    token.pinDirectory();
    ASSERT_TRUE(token.procDirectory);
    auto before = token.executableIdentity();
    ASSERT_TRUE(before) << before.error().debugDescription();
    token.checkedExecutable = *before;
    EXPECT_TRUE(token.runsCheckedExecutable());
    AuditToken unpinned = token;
    // Without the directory this copy has to read the process by its pid.
    unpinned.procDirectory.reset();
    ::close(gate);
    // Same process, same pid and pidfd, another program: both ways of reading it see the exec.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Closing the gate only lets the child go; the exec follows some time later. A failed read
    // counts as "not yet" through valueOr, and the deadline turns an exec that never happens into
    // failing checks below.
    while (token.executableIdentity().valueOr(*before) == *before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const auto& execed : {token, unpinned}) {
        EXPECT_TRUE(execed.isAlive());
        auto check = execed.runsCheckedExecutable();
        ASSERT_FALSE(check);
        EXPECT_TRUE(isError(check.error(), ErrorCode::NotEntitled)) << check.error().debugDescription();
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
}

// A child with `extra` threads besides its first, each waiting for its turn; once told, the
// thread it names (0 the first, k the k-th made) execs another program or (`x`) ends. A token
// pinned to it, its directory opened.
struct ThreadedChild {
    pid_t pid = -1;
    // The write end for orders. Closing it without sending one makes the child's read fall short,
    // and the child exits.
    int command = -1;
    AuditToken token;
};

// Uses a `ready` pipe from child to parent, a `command` pipe back, and inside the child one pipe
// per extra thread. The first thread reads the order, acts on it itself or passes it on to the
// thread named, then pauses until it is killed or replaced by an exec.
ThreadedChild forkThreaded(int extra) {
    int command[2], ready[2];
    if (::pipe2(command, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0) return {};
    ThreadedChild child;
    child.pid = ::fork();
    if (child.pid == 0) {
        ::close(command[1]);
        ::close(ready[0]);
        std::vector<int> turns;
        for (int k = 0; k < extra; ++k) {
            int turn[2];
            if (::pipe2(turn, O_CLOEXEC) != 0) ::_exit(1);
            turns.push_back(turn[1]);
            std::thread([fd = turn[0]] {
                char what = 0;
                // Returning ends just this thread; the byte `x` has the same effect by matching
                // nothing below.
                if (::read(fd, &what, 1) != 1) return;
                if (what == 'e') ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            }).detach();
        }
        // Every thread is made (and has its id) once the parent hears this.
        if (::write(ready[1], "r", 1) != 1) ::_exit(1);
        char order[2];
        if (::read(command[0], order, 2) != 2) ::_exit(0);
        // The order "2e" gives who = 2, so 'e' goes to turns[1], the second thread made.
        const int who = order[0] - '0';
        if (who == 0 && order[1] == 'e') ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        if (who > 0 && who <= extra && ::write(turns[static_cast<std::size_t>(who - 1)], &order[1], 1) != 1) ::_exit(1);
        while (true) ::pause();
    }
    ::close(command[0]);
    ::close(ready[1]);
    char r = 0;
    // If the child dies before reporting, its end of the pipe closes and this read returns 0. The
    // caller then gets a token without a procDirectory.
    const bool made = ::read(ready[0], &r, 1) == 1;
    ::close(ready[0]);
    child.command = command[1];
    if (!made) return child;
    child.token.pid = child.pid;
    child.token.pidfd = std::make_shared<const OwnedFd>(static_cast<int>(::syscall(SYS_pidfd_open, child.pid, 0)));
    child.token.pinDirectory();
    return child;
}

// A watch on a thread other than the first ends with every exec of the process, whichever of
// its threads execs (the one that does takes the pid), and with that thread's own end; it stays
// while nothing happens. A process with its first thread only has nothing to watch.
TEST(AuditTokenTest, AWatchOnAnotherThreadEndsWhenTheProcessRunsAnotherProgram) {
    struct Case {
        const char* what;
        int extra;
        const char* order;  // who and what; null: nothing happens
        bool ends;
    };
    const Case cases[] = {
        {"the first thread execs", 1, "0e", true},
        {"the one other thread (the watched one) execs", 1, "1e", true},
        {"the first of two other threads execs", 2, "1e", true},
        {"the second of two other threads execs", 2, "2e", true},
        {"the one other thread ends without an exec", 1, "1x", true},
        {"nothing happens", 2, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto child = forkThreaded(c.extra);
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(child.token.procDirectory);
        const OwnedFd watch = child.token.watchOtherThread();
        // Tells a kernel without the feature from a real failure: thread pidfds are asked for with
        // the O_EXCL bit, and a kernel that does not know it answers EINVAL. An invalid watch for
        // another reason falls through to the assertion below.
        if (!watch.valid() && !OwnedFd(static_cast<int>(::syscall(SYS_pidfd_open, child.pid, O_EXCL))).valid() &&
            errno == EINVAL) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, nullptr, 0);
            GTEST_SKIP() << "this kernel has no thread pidfds";
        }
        ASSERT_TRUE(watch.valid());
        EXPECT_FALSE(AuditToken::threadWatchEnded(watch));
        auto before = child.token.executableIdentity();
        ASSERT_TRUE(before) << before.error().debugDescription();
        // With a null order nothing is sent or waited for, and the watch is checked straight away.
        if (c.order) {
            ASSERT_EQ(::write(child.command, c.order, 2), 2);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!AuditToken::threadWatchEnded(watch) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(AuditToken::threadWatchEnded(watch), c.ends);
        if (c.order && c.order[1] == 'e') {
            // Whichever thread exec'd, the process comes to run the other program; the watch
            // ends on the way there, before it does.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // A second wait is needed because the end of the watch does not yet mean that the new
            // program is in place.
            while (child.token.executableIdentity().valueOr(*before) == *before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto after = child.token.executableIdentity();
            ASSERT_TRUE(after) << after.error().debugDescription();
            EXPECT_NE(*after, *before);
            EXPECT_FALSE(child.token.watchOtherThread().valid()) << "sleep has no thread but its first";
        }
        ::close(child.command);
        ::kill(child.pid, SIGKILL);
        // Reaps the child, so that the check below meets a process that no longer exists.
        ASSERT_EQ(::waitpid(child.pid, nullptr, 0), child.pid);
        // Nor is anything watched in a process that has gone.
        EXPECT_FALSE(child.token.watchOtherThread().valid());
    }
    // With no extra threads the child reports ready at once, leaving a live process in which there
    // is no second thread to watch.
    auto alone = forkThreaded(0);
    ASSERT_GT(alone.pid, 0);
    EXPECT_FALSE(alone.token.watchOtherThread().valid());
    ::close(alone.command);
    ::kill(alone.pid, SIGKILL);
    ASSERT_EQ(::waitpid(alone.pid, nullptr, 0), alone.pid);
}

}  // namespace
}  // namespace outside::ipc
