#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/VendorAccounts/SignInController.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using namespace outside::vendoraccounts;

TEST(VendorAccountFile, ParsesOnlyWellFormedAccounts) {
    struct Case {
        const char* text;
        std::optional<VendorAccount> account;
    };
    const Case cases[] = {
        {R"({"altDSID": "001", "fullName": "Ada Park", "primaryEmail": "ada@example.com"})",
         VendorAccount{"001", "Ada Park", "ada@example.com"}},
        {R"({"altDSID": "001"})", VendorAccount{"001", std::nullopt, std::nullopt}},
        {R"({"altDSID": ""})", std::nullopt},
        {R"({"fullName": "Ada"})", std::nullopt},
        {R"({"altDSID": 7})", std::nullopt},
        {R"({"altDSID": "001", "fullName": ["Ada"]})", std::nullopt},
        {R"(["001"])", std::nullopt},
        {R"({"altDSID": "001")", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = VendorAccount::fromJSON(c.text);
        EXPECT_EQ(parsed ? std::optional<VendorAccount>(*parsed) : std::nullopt, c.account) << c.text;
    }
    VendorAccount account{"002", "Bo", std::nullopt};
    auto again = VendorAccount::fromJSON(account.toJSON());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, account);
}

class VendorAccountStoreTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<VendorAccountStore> store = std::make_shared<VendorAccountStore>(dir / "accounts");

    std::optional<outside::Status> revoke(SignInRequestContext context, bool signOutFirst = false) {
        std::optional<outside::Status> result;
        SignInController(store).revokeWithContext(std::move(context), [&](outside::Status s) { result = std::move(s); });
        if (signOutFirst) {
            EXPECT_TRUE(store->setPrimaryAccount(std::nullopt));
        }
        scheduler.runUntilIdle();
        return result;
    }
};

TEST_F(VendorAccountStoreTest, SignInAndOut) {
    EXPECT_FALSE(store->primaryAccount());
    VendorAccount ada{"001", "Ada Park", "ada@example.com"};
    ASSERT_TRUE(store->setPrimaryAccount(ada));
    EXPECT_EQ(store->primaryAccount(), ada);
    EXPECT_EQ(std::filesystem::status(dir / "accounts" / "primary-account.json").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(store->setPrimaryAccount(std::nullopt));
    EXPECT_FALSE(store->primaryAccount());

    // Another writer's broken file reads as nobody signed in.
    std::ofstream(dir / "accounts" / "primary-account.json") << "{not json";
    EXPECT_FALSE(store->primaryAccount());
}

TEST_F(VendorAccountStoreTest, RevocationNeedsTheSignedInAccountAndASignIn) {
    ASSERT_TRUE(store->setPrimaryAccount(VendorAccount{"001", "Ada Park", std::nullopt}));
    SignInAccount shop{"com.example.shop", "user-7", "Shop"};
    struct Case {
        const char* name;
        SignInRequestContext context;
        bool signOutFirst;
        std::optional<ErrorCode> error;
    };
    const Case cases[] = {
        {"no sign-in", {"001", std::nullopt}, false, ErrorCode::InvalidRequest},
        {"another account", {"999", shop}, false, ErrorCode::NotSignedIn},
        {"signed out before it ran", {"001", shop}, true, ErrorCode::NotSignedIn},
        {"revoked", {"001", shop}, false, std::nullopt},
        {"revoked again", {"001", shop}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        if (!store->primaryAccount()) {
            ASSERT_TRUE(store->setPrimaryAccount(VendorAccount{"001", "Ada Park", std::nullopt}));
        }
        auto result = revoke(c.context, c.signOutFirst);
        ASSERT_TRUE(result) << c.name << ": the completion runs once the queue has run";
        if (c.error) {
            ASSERT_FALSE(*result) << c.name;
            EXPECT_TRUE(result->error().is(kErrorDomain, static_cast<std::int64_t>(*c.error))) << c.name;
        } else {
            EXPECT_TRUE(*result) << c.name;
        }
    }
    EXPECT_EQ(store->revokedSignIns(), (std::vector<RevokedSignIn>{{"001", "com.example.shop", "user-7"}}));
    EXPECT_TRUE(store->isRevoked("com.example.shop", "user-7"));
    EXPECT_FALSE(store->isRevoked("com.example.shop", "user-8"));
}

TEST_F(VendorAccountStoreTest, AnUnreadableRevocationListIsNeverOverwritten) {
    ASSERT_TRUE(outside::createDirectories(dir / "accounts"));
    std::ofstream(dir / "accounts" / "revoked-sign-ins.json") << "[{\"altDSID\": 1}]";
    EXPECT_FALSE(store->recordRevocation({"001", "c", "u"}));
    std::ifstream in(dir / "accounts" / "revoked-sign-ins.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[{\"altDSID\": 1}]");
}
