// Links given to a later start of the password manager reach the one already running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Hosts/PasswordManager/LinkHandOver.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside::passwordmanager;

namespace {

// Gives each test a socket folder of its own inside a temporary directory, named through
// LUMORA_IPC_DIR before any receiver starts and unset afterwards. Sender and receiver both run in
// this one process, so a test plays the earlier and the later start in turn.
class LinkHandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(directory.path() / "sockets");
        ::setenv("LUMORA_IPC_DIR", (directory.path() / "sockets").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("LUMORA_IPC_DIR"); }

    // What reached the running app's windows, once the main queue has run what is on it.
    std::vector<std::string> opened() {
        // The stop is queued behind whatever a hand-over has already put on the main queue, so
        // that work runs first and runMain() then returns. Without it the loop would have nothing
        // to end it. The list returned is everything received so far, not just what is new since
        // the last call.
        outside::dispatch::Queue::main()->async([] { outside::dispatch::stopMain(0); });
        outside::dispatch::runMain();
        return received;
    }

    outside::testing::TemporaryDirectory directory;
    std::vector<std::string> received;
    const std::string service = "test.links";
};

}  // namespace

TEST_F(LinkHandOverTest, ALaterStartHandsItsLinksToTheRunningApp) {
    const std::vector<std::string> links{"otpauth://totp/Example:alice?secret=GEZDGNBVGY3TQOJQ&issuer=Example", "https://example.com/b"};
    EXPECT_FALSE(handLinksToRunningApp(links, service)) << "nothing runs yet: the start opens them itself";

    auto receiver = LinkReceiver::start([this](const std::string& url) { received.push_back(url); }, service);
    ASSERT_TRUE(receiver);
    EXPECT_TRUE(handLinksToRunningApp(links, service));
    EXPECT_EQ(opened(), links) << "in order";

    struct Case {
        const char* name;
        std::vector<std::string> links;
    };
    // The receiver is still running here, so a false answer comes from the list itself. The two
    // oversized cases stand exactly one past their limit: kMaxHandedOverLinks + 1 short links, and
    // a single link of kMaxHandedOverLinkBytes + 1 characters.
    const Case refused[] = {
        {"no link", {}},
        {"more links than one hand-over holds", std::vector<std::string>(kMaxHandedOverLinks + 1, "https://example.com/b")},
        {"a link longer than one hand-over holds", {std::string(kMaxHandedOverLinkBytes + 1, 'a')}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // The two links accepted above are still in the list and would make the check for
        // emptiness fail.
        received.clear();
        EXPECT_FALSE(handLinksToRunningApp(c.links, service));
        EXPECT_TRUE(opened().empty());
    }

    // The same links were taken while the receiver lived, so its end is the only thing that
    // changes the answer.
    receiver.reset();
    EXPECT_FALSE(handLinksToRunningApp(links, service)) << "the app that ended takes no more links";
}

TEST_F(LinkHandOverTest, ALaterStartHandsItsCredentialImportsToTheRunningApp) {
    const auto first = outside::UUID::random(), second = outside::UUID::random();
    const std::vector<std::string> links{"https://example.com/b"};
    auto receiver = LinkReceiver::start([this](const std::string& url) { received.push_back(url); }, service);
    ASSERT_TRUE(receiver);
    // No import handler is set yet, so the token is refused although the receiver runs and takes
    // links.
    EXPECT_FALSE(handToRunningApp({}, {first}, service)) << "an app that takes no imports does not take the token";
    EXPECT_TRUE(opened().empty());

    std::vector<outside::UUID> accepted;
    receiver->setImportTokenHandler([&](const outside::UUID& token) { accepted.push_back(token); });
    EXPECT_TRUE(handToRunningApp(links, {first, second}, service));
    // Running the main queue comes before reading the accepted tokens, so those delivered through
    // it are counted.
    EXPECT_EQ(opened(), links);
    EXPECT_EQ(accepted, (std::vector<outside::UUID>{first, second})) << "in order, as the same UUIDs";

    accepted.clear();
    EXPECT_FALSE(handToRunningApp({}, std::vector<outside::UUID>(kMaxHandedOverLinks + 1, first), service)) << "more than one hand-over holds";
    EXPECT_FALSE(handToRunningApp({}, {}, service)) << "nothing to hand over";
    // Called only to drain the main queue: a token queued in spite of the refusal would then show
    // up in the check below.
    opened();
    EXPECT_TRUE(accepted.empty());
}
