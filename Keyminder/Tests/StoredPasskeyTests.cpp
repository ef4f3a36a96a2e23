// The passkeys a relying party already has: listed for the browser (with the provider
// extensions' ones), deleted one at a time or all at once, over a real passkey store.
#include <gtest/gtest.h>

#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/Passkeys/KRTWebBrowserPasskey.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/Vaultring.h"

namespace {

using outside::Data;
using outside::Status;
using outside::keyminder::ExternalPasskeyIdentity;
using outside::keyminder::PublicKeyCredentialManager;

class StoredPasskeyTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTPasskeyStore> store = std::make_shared<KRTPasskeyStore>(false, nullptr, dir.path() / "vaultring");
    std::shared_ptr<PublicKeyCredentialManager> manager = std::make_shared<PublicKeyCredentialManager>(false, store);

    KRTVaultringPasskey create(const std::string& name, const std::string& rp, std::string_view group = "") {
        auto made = store->createPasskey(name, name, rp, Data(name.begin(), name.end()), group);
        EXPECT_TRUE(made);
        return made ? *made : KRTVaultringPasskey{};
    }
    std::vector<std::string> namesStored(const std::string& rp) {
        std::vector<std::string> names;
        for (const auto& passkey : store->passkeys(rp, false).valueOr({}))
            names.push_back(passkey.metadata.string(KRTVaultringPasskey::Metadata::StringKeys::name).value_or(""));
        return names;
    }
    // The secure item store's own database refuses to remove the oldest item from now on, as a
    // failing disk or a concurrent writer's lock would.
    void refuseRemovingTheOldestItem() {
        auto database = KRTSQLiteDatabase::open(dir.path() / "vaultring" / outside::vaultring::Vaultring::kDatabaseFileName);
        ASSERT_TRUE(database);
        outside::Error error;
        EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(
                      *database, &error,
                      "CREATE TRIGGER refuse_oldest BEFORE DELETE ON items WHEN old.rowid = (SELECT min(rowid) FROM items) "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                  101 /* SQLITE_DONE */);
        (*database)->close();
    }
    Status deleteOne(const std::string& rp, const Data& credentialID) {
        std::optional<Status> answer;
        manager->deletePasskeyForRelyingParty(rp, credentialID, [&](Status status) { answer = std::move(status); });
        EXPECT_TRUE(answer);
        return answer.value_or(Status{});
    }
    Status deleteAll(const std::string& rp) {
        std::optional<Status> answer;
        manager->deleteAllPasskeysForRelyingParty(rp, [&](Status status) { answer = std::move(status); });
        EXPECT_TRUE(answer);
        return answer.value_or(Status{});
    }
    static void expectAuthorizationError(const Status& status, HZAuthorizationErrorCode code, const std::string& reason) {
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().domain, HZAuthorizationErrorDomain);
        EXPECT_EQ(status.error().code, static_cast<std::int64_t>(code));
        EXPECT_EQ(status.error().failureReason(), reason);
    }
};

TEST_F(StoredPasskeyTest, DeletingOnePasskeyFindsItInAnyGroupOfItsRelyingPartyOnly) {
    auto own = create("alice", "example.com");
    auto shared = create("bob", "example.com", "family-group");
    auto foreign = create("carol", "other.example");
    struct Case {
        const char* name;
        Data credentialID;
        bool deleted;
        std::vector<std::string> left;
    } cases[] = {
        {"another relying party's passkey", foreign.credentialID, false, {"alice", "bob"}},
        {"an identifier nobody has", Data(16, 0x5A), false, {"alice", "bob"}},
        {"a passkey in a sharing group", shared.credentialID, true, {"alice"}},
        {"the user's own passkey", own.credentialID, true, {}},
        {"a passkey already deleted", own.credentialID, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto status = deleteOne("example.com", c.credentialID);
        if (c.deleted) {
            EXPECT_TRUE(status);
        } else {
            expectAuthorizationError(status, HZAuthorizationErrorCode::failed, "Could not find expected passkey.");
        }
        EXPECT_EQ(namesStored("example.com"), c.left);
    }
    EXPECT_EQ(namesStored("other.example"), std::vector<std::string>{"carol"});
}

TEST_F(StoredPasskeyTest, DeletingAllTriesEveryPasskeyAndReportsWhatIsLeft) {
    EXPECT_TRUE(deleteAll("example.com")) << "a relying party without passkeys";

    create("alice", "example.com");
    create("bob", "example.com");
    create("carol", "example.com", "family-group");
    create("dave", "other.example");
    refuseRemovingTheOldestItem();
    expectAuthorizationError(deleteAll("example.com"), HZAuthorizationErrorCode::unknown, "Unable to delete some passkeys.");
    EXPECT_EQ(namesStored("example.com"), std::vector<std::string>{"alice"}) << "the later passkeys are deleted all the same";
    EXPECT_EQ(namesStored("other.example"), std::vector<std::string>{"dave"});
}

TEST_F(StoredPasskeyTest, TheBrowserListsStoredPasskeysThenTheProviderExtensionsOnes) {
    create("alice", "example.com");
    create("bob", "example.com", "family-group");
    create("carol", "other.example");
    std::vector<std::string> askedDomains;
    manager->setExternalIdentitySource([&](const std::string& domain, auto answer) {
        askedDomains.push_back(domain);
        answer({ExternalPasskeyIdentity{outside::base64Encode(Data{7, 7, 7}), "erin", outside::base64Encode(Data{9}), domain,
                                        std::nullopt, "Other Keeper", "com.example.keeper"}});
    });

    std::optional<outside::Value::Array> listed;
    manager->browserPasskeysForRelyingParty("example.com", nullptr, [&](outside::Value::Array records) { listed = std::move(records); });
    ASSERT_TRUE(listed);
    std::vector<KRTWebBrowserPasskey> passkeys;
    for (const auto& record : *listed) {
        auto passkey = KRTWebBrowserPasskey::fromDictionaryValue(record);
        ASSERT_TRUE(passkey);
        passkeys.push_back(*passkey);
    }
    ASSERT_EQ(passkeys.size(), 3u);
    EXPECT_EQ(askedDomains, std::vector<std::string>{"example.com"});
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(passkeys[i].name, i == 0 ? "alice" : "bob");
        EXPECT_EQ(passkeys[i].relyingParty, "example.com");
        EXPECT_EQ(passkeys[i].providerName, "Zantic Tallykeep");
        EXPECT_EQ(passkeys[i].userHandle, Data(passkeys[i].name.begin(), passkeys[i].name.end()));
    }
    EXPECT_EQ(passkeys[2], (KRTWebBrowserPasskey{"erin", "", "example.com", Data{7, 7, 7}, Data{9}, "Other Keeper"}));
}

}  // namespace
