// Two people, each with a home of their own, share a group through a real `nimbrad` on SQLite
// and on PostgreSQL; afterwards the server's store is read whole for anything in the clear.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/SealedRecords/SharedGroups.h"
#include "Outside/SealedRecords/Tests/SealedRecordsTestSupport.h"

using namespace outside::sealedrecords;
using namespace outside::nimbra::testing;
using outside::sealedrecords::test::text;
using Permission = SharedGroups::Permission;

namespace {

// Every entry is saved in some account during the test. An entry added here but never saved would
// pass the final search without proving anything.
const char* const kSecrets[] = {"correct-horse-battery", "ana.login@example.org", "shop.example", "edited-by-ben-7731", "after-removal-5309"};

// Builds the JSON by joining strings and escapes nothing, so the arguments must hold no quotes or
// backslashes.
std::string fieldsOf(const char* password, const char* user, const char* site) {
    return std::string(R"({"password":")") + password + R"(","site":")" + site + R"(","user":")" + user + R"("})";
}

std::vector<SharedGroups::Record> one(const std::string& name, const std::string& fields) {
    return {{name, outside::crypto::SecureBytes(fields.begin(), fields.end())}};
}

// A server process on the storage engine named by the parameter, and two people, ana and ben, each
// with a device token, a vaultring, a cache and a nonce file of their own. They share nothing but
// the server.
class SharedGroupsRoadTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        auto description = freshStorage(GetParam(), root.path());
        // An engine that cannot run on this machine skips the test and does not fail it.
        if (!description) GTEST_SKIP() << GetParam() << " storage cannot run here: " << PostgresCluster::shared().unavailableReason();
        storage = *description;
        server = std::make_unique<NimbradProcess>(storage);
        ASSERT_TRUE(server->running());
        for (const char* person : {"ana", "ben"}) {
            // The command prints the new device's token, which the transport below signs in with.
            auto token = runNimbrad({"add-device", "--storage", storage, "--account", person, "--device", "laptop"});
            ASSERT_TRUE(token && !token->empty());
            const std::string handle = std::string(person) + "@example.org";
            // The server must know the same address that options.handle carries, because groups
            // list and invite people by address.
            ASSERT_TRUE(runNimbrad({"set-email", "--storage", storage, "--account", person, "--email", handle}));
            // Each home is a directory below root, while the SQLite files lie directly in root.
            // serverContents relies on this to leave the people's own files out of its search.
            const auto home = root.path() / person;
            auto transport = outside::nimbra::makeHTTPTransport({server->baseURL(), *token});
            ASSERT_TRUE(transport.ok());
            QSContainerOptions containerOptions;
            containerOptions.assetCacheDirectory = home / "cache";
            auto vaultring = outside::vaultring::Vaultring::open({home / "vaultring", true});
            ASSERT_TRUE(vaultring.ok());
            SharedGroups::Options options;
            options.container = QSContainer::make("com.zantic.vorerodid", *transport, containerOptions);
            options.handle = handle;
            options.keys = std::make_shared<MemberKeyStore>(*vaultring, outside::vaultring::CallerIdentity::currentProcess());
            options.usedNoncesFile = home / "used-invitations";
            groups[person] = std::make_unique<SharedGroups>(options);
        }
    }

    SharedGroups& of(const std::string& person) { return *groups.at(person); }

    // Takes a new group all the way to the point where ben can read it, and returns its
    // identifier. Accepting publishes ben's public key, and ana's refresh then wraps the group key
    // to it, so the refresh has to come last. If the group cannot be made the result is empty, and
    // callers stop on that.
    std::string sharedWithBen(const std::string& name) {
        SharedGroups::Member ben;
        ben.handle = "ben@example.org";
        ben.permission = Permission::readWrite;
        auto group = of("ana").createGroup(name, {ben});
        EXPECT_TRUE(group.ok()) << group.error().debugDescription();
        if (!group) return {};
        auto invitations = of("ben").invitations();
        // Exactly one, also for the second group: an invitation accepted earlier is no longer
        // listed.
        EXPECT_TRUE(invitations.ok() && invitations->size() == 1u);
        EXPECT_TRUE(of("ben").acceptInvitation(group->id).ok());
        EXPECT_TRUE(of("ana").refresh(group->id).ok());
        return group->id;
    }

    // Account names with their opened text. A refused fetch gives an empty map just as an empty
    // group does, so an empty result means "nothing to read", whatever the reason.
    std::map<std::string, std::string> readable(const std::string& person, const std::string& id) {
        std::map<std::string, std::string> out;
        auto records = of(person).fetchRecords(id);
        if (!records) return out;
        for (const auto& r : *records) out[r.name] = text(r.plaintext);
        return out;
    }

    // Everything the server stores: its SQLite files, or a dump of its PostgreSQL database.
    std::string serverContents() {
        std::string all;
        if (GetParam() == "sqlite") {
            // Not recursive on purpose: the homes of ana and ben are directories here and hold
            // keys and caches that are not the server's.
            for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
                if (!entry.is_regular_file()) continue;
                std::ifstream in(entry.path(), std::ifstream::binary);
                all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            return all;
        }
        std::string dump;
        // Looks through the installed versions and keeps the last pg_dump found. With none the
        // result is empty, and the test's search for the group name then fails instead of passing
        // on nothing.
        for (const auto& version : std::filesystem::directory_iterator("/usr/lib/postgresql")) {
            if (std::filesystem::exists(version.path() / "bin" / "pg_dump")) dump = (version.path() / "bin" / "pg_dump").string();
        }
        if (dump.empty()) return all;
        // Drops the "postgresql:" prefix, so what pg_dump gets is the bare connection string. It
        // goes to a shell in single quotes and so must contain none; the time limit keeps a stuck
        // dump from hanging the test.
        const std::string command = "timeout 60 " + dump + " --data-only -d '" + storage.substr(std::string("postgresql:").size()) + "'";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe) return all;
        char buffer[4096];
        // Appends by the count read and not as a C string, so zero bytes do not cut the text
        // short.
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) all.append(buffer, n);
        return all;
    }

    // Declared first and so destroyed last: the clients go, then the server process, and only then
    // the directory they used.
    outside::testing::TemporaryDirectory root;
    std::string storage;
    std::unique_ptr<NimbradProcess> server;
    std::map<std::string, std::unique_ptr<SharedGroups>> groups;
};

}  // namespace

TEST_P(SharedGroupsRoadTest, TwoPeopleShareEditRemoveAndLeaveWhileTheServerSeesOnlyCiphertext) {
    // Create, invite, accept; the owner's accounts go in and reach the other side.
    const auto first = sharedWithBen("Household");
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(of("ana").saveRecords(first, one("account.1", fieldsOf(kSecrets[0], kSecrets[1], kSecrets[2]))).ok());
    // at() throws if the account is missing, so a failed fetch cannot pass for a match.
    EXPECT_EQ(readable("ben", first).at("account.1"), fieldsOf(kSecrets[0], kSecrets[1], kSecrets[2]));

    // An edit on either side reaches the other.
    const auto bensEdit = fieldsOf(kSecrets[3], kSecrets[1], kSecrets[2]);
    ASSERT_TRUE(of("ben").saveRecords(first, one("account.1", bensEdit)).ok());
    EXPECT_EQ(readable("ana", first).at("account.1"), bensEdit);

    // Removed, ben reads nothing saved afterwards; ana keeps everything.
    auto updated = of("ana").updateGroup(first, "Household", {});
    ASSERT_TRUE(updated.ok()) << updated.error().debugDescription();
    const auto later = fieldsOf(kSecrets[4], kSecrets[1], kSecrets[2]);
    ASSERT_TRUE(of("ana").saveRecords(first, one("account.2", later)).ok());
    EXPECT_TRUE(readable("ben", first).empty());
    EXPECT_TRUE(of("ben").groups()->empty());
    // account.1 was sealed again by the rotation and account.2 was saved after it; ana must still
    // open both.
    EXPECT_EQ(readable("ana", first).size(), 2u);

    // In a second group ben leaves; the owner's next pass removes him.
    const auto second = sharedWithBen("Travel");
    ASSERT_FALSE(second.empty());
    ASSERT_TRUE(of("ana").saveRecords(second, one("account.3", later)).ok());
    EXPECT_EQ(readable("ben", second).size(), 1u);
    ASSERT_TRUE(of("ben").leaveGroup(second).ok());
    auto bens = of("ben").groups();
    ASSERT_TRUE(bens.ok());
    EXPECT_TRUE(bens->empty()) << "a group left is gone at once for the one who left";
    // Leaving only posts a notice. The owner's refresh acts on it by taking ben off the share and
    // rotating the key.
    ASSERT_TRUE(of("ana").refresh(second).ok());
    EXPECT_TRUE(readable("ben", second).empty());
    auto anas = of("ana").groups();
    ASSERT_TRUE(anas.ok());
    ASSERT_EQ(anas->size(), 2u);
    // One member is ana herself: both ways out of a group, removal and leaving, end with ben off
    // the list.
    for (const auto& g : *anas) EXPECT_EQ(g.members.size(), 1u) << g.name;

    const auto contents = serverContents();
    // The group's name is the share's title and is stored unsealed. Finding it shows that the
    // search below looks at real contents and not at an empty string.
    ASSERT_NE(contents.find("Household"), std::string::npos) << "the server's store was read";
    for (const char* secret : kSecrets) EXPECT_EQ(contents.find(secret), std::string::npos) << secret;
}

// The parameter also ends the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, SharedGroupsRoadTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
