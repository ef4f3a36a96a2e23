#include <gtest/gtest.h>

#include "LumoraBookmarksSync/Support/AccountHasher.h"
#include "LumoraBookmarksSync/Support/PrimaryZanticAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::vaultring::CallerIdentity;
using outside::vaultring::Vaultring;

namespace {

const CallerIdentity kCaller{"com.zantic.LumoraBookmarksSyncAgent", {"com.zantic.LumoraBookmarksSyncAgent"}};

std::shared_ptr<Vaultring> openVaultring(const std::filesystem::path& dir) {
    auto v = Vaultring::open({dir, true});
    return v ? *v : nullptr;
}

TEST(AccountHasherTest, KeyedPerInstallationAndStableAcrossLaunches) {
    outside::testing::TemporaryDirectory one, two;
    auto first = openVaultring(one.path());
    ASSERT_TRUE(first);
    auto hasher = AccountHasher::open(*first, kCaller);
    ASSERT_TRUE(hasher);
    auto h = hasher->accountHash("001234");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->size(), AccountHasher::kHashSize);

    // The next launch reads the same secret.
    first.reset();
    auto reopened = openVaultring(one.path());
    auto again = AccountHasher::open(*reopened, kCaller);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->accountHash("001234"), h);

    // Another installation hashes the same account differently: nothing to match it against.
    auto other = openVaultring(two.path());
    auto elsewhere = AccountHasher::open(*other, kCaller);
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(elsewhere->accountHash("001234"), h);

    struct Case {
        const char* name;
        std::optional<outside::Data> got;
        bool present;
    };
    const Case cases[] = {
        {"no identifier", hasher->accountHash(std::nullopt), false},
        {"empty identifier", hasher->accountHash(std::string()), true},
        {"no user name", hasher->deprecatedUsernameAccountHash(std::nullopt), false},
        {"user name", hasher->deprecatedUsernameAccountHash("ada@example.com"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.has_value(), c.present);
    }
    // The two schemes never collide on the same text.
    EXPECT_NE(hasher->accountHash("same"), hasher->deprecatedUsernameAccountHash("same"));

    // A stored hash against the current one: another account of the same secret differs; one
    // made with another secret or by a bare digest of another length cannot tell.
    using Comparison = AccountHasher::Comparison;
    const struct {
        const char* name;
        outside::Data stored;
        Comparison comparison;
    } comparisons[] = {
        {"the same account", *h, Comparison::Same},
        {"another account", *hasher->accountHash("005678"), Comparison::Different},
        {"another secret", *elsewhere->accountHash("001234"), Comparison::CannotTell},
        {"another secret, another account", *elsewhere->accountHash("005678"), Comparison::CannotTell},
        {"a bare digest", outside::Data(20, 0xab), Comparison::CannotTell},
    };
    for (const auto& c : comparisons) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountHasher::compare(c.stored, *h), c.comparison);
    }
}


// The engines' account is the account service's primary account, read again on each question:
// its hashes are those of its alternate directory identifier and of its user name (the primary
// e-mail address); nobody signed in is no account.
TEST(AccountHasherTest, TheEnginesAccountIsTheAccountServicesPrimaryAccount) {
    outside::testing::TemporaryDirectory dir;
    auto vaultring = openVaultring(dir.path() / "vaultring");
    ASSERT_TRUE(vaultring);
    auto hasher = AccountHasher::open(*vaultring, kCaller);
    ASSERT_TRUE(hasher);
    auto accounts = std::make_shared<outside::vendoraccounts::VendorAccountStore>(dir.path() / "accounts");
    PrimaryZanticAccountStore store(accounts, *hasher);
    using outside::vendoraccounts::VendorAccount;
    const struct {
        const char* name;
        std::optional<VendorAccount> signedIn;
    } cases[] = {
        {"nobody", std::nullopt},
        {"ada", VendorAccount{"001234", "Ada", "ada@example.com"}},
        {"another account", VendorAccount{"005678", std::nullopt, "bo@example.com"}},
        {"no user name", VendorAccount{"001234", std::nullopt, std::nullopt}},
        {"signed out again", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(accounts->setPrimaryAccount(c.signedIn));
        auto account = store.lumora_primaryZanticAccount();
        ASSERT_EQ(account.has_value(), c.signedIn.has_value());
        if (!account) continue;
        EXPECT_EQ(account->accountHash, hasher->accountHash(c.signedIn->altDSID));
        EXPECT_TRUE(account->accountHash);
        EXPECT_EQ(account->deprecatedUsernameAccountHash, hasher->deprecatedUsernameAccountHash(c.signedIn->primaryEmail));
        EXPECT_TRUE(account->isBookmarksDataclassEnabled);
    }
}

}  // namespace
