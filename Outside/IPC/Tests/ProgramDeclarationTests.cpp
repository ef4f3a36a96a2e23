// What a peer that is not dumpable declares about its program, and which declarations count.
// The peer is a child of this test that made itself not dumpable and declares over a socket
// pair; run by root, the test reads /proc itself and takes no declaration at all.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Outside/IPC/AuditToken.h"
#include "Outside/IPC/EntitlementPolicy.h"
#include "Outside/IPC/ProgramDeclaration.h"
#include "Outside/IPC/SeqPacketSocket.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace outside::ipc {
namespace {

struct Declared {
    Status status;
    std::shared_ptr<const AuditToken::DeclaredProgram> program;
};

// A child declares `path` ("" for its own program) on one end of a pair; with `byGrandchild`
// a process it forks sends the declaration on the child's connection.
Declared declareFromChild(const std::string& path, bool notDumpable, bool byGrandchild) {
    // A socket the child connects to: the peer of a socket pair would be this process.
    outside::testing::TemporaryDirectory dir;
    auto listening = SeqPacketSocket::listen(dir.path() / "s");
    EXPECT_TRUE(listening);
    if (!listening) return {};
    int go[2];
    EXPECT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(go[1]);
        auto connected = SeqPacketSocket::connect(dir.path() / "s");
        char wait;
        if (!connected || ::read(go[0], &wait, 1) != 1) ::_exit(2);  // the parent has the child's token
        if (notDumpable) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
        auto send = [&] {
            int program = ::open(path.empty() ? "/proc/self/exe" : path.c_str(), O_PATH | O_CLOEXEC);
            ::_exit(program >= 0 && sendDeclaration(*connected, program) ? 0 : 1);
        };
        if (!byGrandchild) send();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) send();
        int status = 0;
        ::waitpid(grandchild, &status, 0);
        ::pause();  // stays the connected process until the parent is done
        ::_exit(0);
    }
    ::close(go[0]);
    auto ours = listening->accept();
    EXPECT_TRUE(ours);
    Declared out;
    if (ours) {
        EXPECT_TRUE(ours->setPassCredentials());
        auto token = AuditToken::fromSocket(ours->fd());
        EXPECT_TRUE(token);
        EXPECT_EQ(::write(go[1], "g", 1), 1);
        // Give a child that hides its program the time to do so before looking at it.
        for (int i = 0; notDumpable && token && i < 400 && !token->needsDeclaredProgram() && ::geteuid() != 0; ++i) ::usleep(5000);
        if (token) {
            out.status = awaitDeclaredProgram(*ours, *token, std::chrono::milliseconds(3000));
            out.program = token->declaredProgram;
        }
    }
    ::close(go[1]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return out;
}

TEST(ProgramDeclarationTest, OnlyTheConnectedProcessDeclaresAndOnlyWhatCounts) {
    const bool root = ::geteuid() == 0;
    const auto saved = EntitlementPolicy::current();
#ifdef LUMORA_IPC_DEVELOPMENT_ENTITLEMENTS_ON
    const bool inTree = true;  // this test program lies in the development tree
#else
    const bool inTree = false;
#endif
    struct Case {
        const char* what;
        std::string path;
        bool notDumpable;
        bool byGrandchild;
        std::optional<gid_t> identityGroup;
        bool taken;                 // for a process that is not root
        const char* refusal;        // in the error, when refused with one
    };
    const std::vector<Case> cases = {
        {"its own program", "", true, false, std::nullopt, inTree, inTree ? nullptr : "identity group"},
        {"a program it does not run, outside the development tree", "/bin/true", true, false, std::nullopt, false,
         "no identity group"},
        {"its own program, declared by a process it forked", "", true, true, std::nullopt, false, "not from the connected process"},
        {"a directory", "/tmp", true, false, std::nullopt, false, "not a regular file"},
        {"a program of the identity group's processes that is not set-group-ID to it", "/bin/true", true, false,
         ::getgid(), false, "not set-group-ID"},
        {"a dumpable process, whose program the kernel tells", "/bin/true", false, false, std::nullopt, false, nullptr},
    };
    for (const auto& c : cases) {
        auto policy = saved;
        policy.identityGroup = c.identityGroup;
        EntitlementPolicy::setCurrent(policy);
        auto declared = declareFromChild(c.path, c.notDumpable, c.byGrandchild);
        EXPECT_EQ(declared.program != nullptr, c.taken && !root) << c.what;
        if (!root && c.refusal) {
            ASSERT_FALSE(declared.status) << c.what;
            EXPECT_NE(declared.status.error().localizedDescription().find(c.refusal), std::string::npos)
                << c.what << ": " << declared.status.error().localizedDescription();
        }
    }
    EntitlementPolicy::setCurrent(saved);
}

}  // namespace
}  // namespace outside::ipc
