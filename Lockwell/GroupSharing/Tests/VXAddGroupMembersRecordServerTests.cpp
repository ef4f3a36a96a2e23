// Whether a person can be invited, for a profile connected to a record server: the add-members
// model asks the sharing service, and the service asks the server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Keystile/PasswordManagerSupport/Tests/MemberDataManagerTesting.h"
#include "Lockwell/GroupSharing/VXAddGroupMembersViewModel.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Lockwell/Model/Tests/GroupPeopleSupport.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

using outside::lockwell::RecordServerSharingGroups;

namespace {

// The add-members model of a profile whose sharing service answers from `connection`.
std::shared_ptr<VXAddGroupMembersViewModel> modelOnServer(const std::shared_ptr<RecordServerSharingGroups>& connection,
                                                          const std::filesystem::path& home) {
    auto contacts = std::make_shared<outside::contacts::ContactStore>(home / "contacts.json");
    auto sharing = std::make_shared<VaultringSharingGroupManager>(
        home / "availability.json", [connection](const std::string& handle) { return connection->canInvite(handle); });
    return VXAddGroupMembersViewModel::make(HZAccountSharingGroupMemberDataManagerTesting::make(contacts), sharing);
}

// Runs the main queue until the model has asked about every handle, at most a minute. The
// loop stops once what the model left on the main queue has run too: work left there would
// hold back, behind it, the main-queue work of the tests after this one.
std::map<VXUserHandle, bool> availabilityAfterAsking(VXAddGroupMembersViewModel& model, std::vector<VXUserHandle> handles) {
    auto waiting = std::make_shared<std::atomic<bool>>(true);
    bool done = false;
    model.checkAvailability(std::move(handles), [&, waiting] {
        done = true;
        waiting->store(false);
        outside::dispatch::Queue::main()->async([] { outside::dispatch::stopMain(); });
    });
    outside::dispatch::Queue::global()->after(std::chrono::seconds(60), [waiting] {
        if (waiting->exchange(false)) outside::dispatch::stopMain(1);
    });
    outside::dispatch::runMain();
    waiting->store(false);
    EXPECT_TRUE(done) << "every handle was answered in time";
    return model.handleAvailability.get();
}

// A loopback port nothing listens on (taken from the system, then let go).
int closedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

}  // namespace

TEST(AddGroupMembersAvailabilityOnRecordServer, IsWhetherTheServerHasAnAccountWithTheAddress) {
    outside::nimbra::testing::InProcessFixture fx;
    ASSERT_TRUE(fx.ok());
    auto alice = outside::lockwell::testing::personOnServer(fx, "alice", fx.container("alice/phone"));
    ASSERT_TRUE(alice);
    ASSERT_TRUE(outside::lockwell::testing::personOnServer(fx, "bob", fx.container("bob/tablet"), "Bob.Stone@example.org"));
    auto connection = std::make_shared<RecordServerSharingGroups>(alice, "alice@example.org");

    struct Case {
        const char* handle;
        bool available;
    };
    const Case cases[] = {
        {"bob.stone@example.org", true},
        {"  BOB.Stone@Example.org ", true},  // compared as handles are
        {"carol@example.org", false},        // no account has the address
        {"alice@example.org", false},        // the user herself
        {"Alice@Example.org", false},
        {"+14155550100", false},  // phone numbers are not on the server
        {"not an address", false},
    };
    for (const auto& c : cases) {
        auto answer = connection->canInvite(c.handle);
        ASSERT_TRUE(answer.ok()) << c.handle << ": " << answer.error().debugDescription();
        EXPECT_EQ(*answer, c.available) << c.handle;
    }

    // The model of the connected profile records the server's answers, with no availability
    // list anywhere.
    auto model = modelOnServer(connection, fx.home.path() / "alice");
    const std::map<VXUserHandle, bool> expected{{{"bob.stone@example.org"}, true}, {{"carol@example.org"}, false}};
    EXPECT_EQ(availabilityAfterAsking(*model, {VXUserHandle{"bob.stone@example.org"}, VXUserHandle{"carol@example.org"}}), expected);
}

TEST(AddGroupMembersAvailabilityOnRecordServer, AnUnreachableServerLeavesThePersonUnknown) {
    outside::nimbra::testing::InProcessFixture fx;
    ASSERT_TRUE(fx.ok());
    const int port = closedLoopbackPort();
    ASSERT_NE(port, 0);
    auto transport = outside::nimbra::makeHTTPTransport({"http://127.0.0.1:" + std::to_string(port), fx.tokens.at("alice/phone")});
    ASSERT_TRUE(transport.ok()) << transport.error().debugDescription();
    auto alice = outside::lockwell::testing::personOnServer(fx, "alice", QSContainer::make(RecordServerSharingGroups::kContainerIdentifier, *transport));
    ASSERT_TRUE(alice);
    auto connection = std::make_shared<RecordServerSharingGroups>(alice, "alice@example.org");

    EXPECT_FALSE(connection->canInvite("bob@example.org").ok()) << "an error, not a person who cannot join";
    auto phone = connection->canInvite("+14155550100");
    EXPECT_TRUE(phone.ok() && !*phone) << "a phone number needs no server";
    auto model = modelOnServer(connection, fx.home.path() / "alice");
    EXPECT_TRUE(availabilityAfterAsking(*model, {VXUserHandle{"bob@example.org"}}).empty());
}
