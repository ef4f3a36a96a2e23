#include <gtest/gtest.h>

#include "LumoraBookmarksSync/Support/AccountHasher.h"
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
    EXPECT_EQ(h->size(), 32u);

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
        {"empty identifier", hasher->accountHash(std::string()), false},
        {"no user name", hasher->deprecatedUsernameAccountHash(std::nullopt), false},
        {"user name", hasher->deprecatedUsernameAccountHash("ada@example.com"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got.has_value(), c.present);
    }
    // The two schemes never collide on the same text.
    EXPECT_NE(hasher->accountHash("same"), hasher->deprecatedUsernameAccountHash("same"));
}

}  // namespace
