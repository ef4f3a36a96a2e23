#include "Plinthor/Suggestions/XJSuggestedUserProvider.h"

#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace std::chrono_literals;

namespace {

class SuggestedUserProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        KRTSavedAccountStore::Options options;
        options.directory = dir.path();
        options.externalChangePollInterval = 0ns;
        store = *KRTSavedAccountStore::makeWithOptions(options);
        provider = XJSuggestedUserProvider::makeWithStore(store);
    }
    void save(const std::string& user, const std::string& site) {
        store->saveUser(user, "pw", site, std::nullopt, std::nullopt, std::nullopt, std::nullopt, [](KRTSavedAccountPtr) {});
        scheduler.runUntilIdle();
    }
    std::vector<std::string> ask(XJSuggestedUserType type, std::optional<std::string> text = std::nullopt, std::size_t limit = 10) {
        std::vector<std::string> out;
        provider->suggestedUsersOfType(type, text, limit, [&](std::vector<XJSuggestedUserPtr> users) {
            for (auto& u : users) out.push_back(u->value());
        });
        scheduler.runUntilIdle();
        return out;
    }
    std::vector<std::string> forPage(const char* url, std::optional<std::string> text, std::size_t limit) {
        std::vector<std::string> out;
        provider->suggestedUsersPrioritizingExistingUsersForURL(*outside::URL::parse(url), text, limit, [&](std::vector<XJSuggestedUserPtr> users) {
            for (auto& u : users) out.push_back(u->value());
        });
        scheduler.runUntilIdle();
        return out;
    }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<XJSuggestedUserProvider> provider;
};

TEST_F(SuggestedUserProviderTest, MostUsedNamesComeFirstByKind) {
    for (int i = 0; i < 5; ++i) save("a-very-long-name@example.com", "site" + std::to_string(i) + ".example");
    for (int i = 0; i < 2; ++i) save("jo@example.com", "other" + std::to_string(i) + ".example");
    save("Jo", "shop.example");
    save("jo", "bank.example");
    EXPECT_EQ(ask(XJSuggestedUserTypeEmail), (std::vector<std::string>{"a-very-long-name@example.com", "jo@example.com"}));
    EXPECT_EQ(ask(XJSuggestedUserTypeNonEmail), (std::vector<std::string>{"Jo", "jo"}));
    EXPECT_EQ(ask(XJSuggestedUserTypeAll, std::nullopt, 3), (std::vector<std::string>{"a-very-long-name@example.com", "jo@example.com", "Jo"}));
}

TEST_F(SuggestedUserProviderTest, TypedTextFiltersByPrefixButNeverSuggestsItself) {
    save("jo@example.com", "a.example");
    save("joan@example.com", "b.example");
    EXPECT_EQ(ask(XJSuggestedUserTypeAll, "JO"), (std::vector<std::string>{"jo@example.com", "joan@example.com"}));
    EXPECT_EQ(ask(XJSuggestedUserTypeAll, "Jo@Example.com"), std::vector<std::string>{});
    // Case is folded beyond ASCII.
    save("Élodie@example.com", "d.example");
    EXPECT_EQ(ask(XJSuggestedUserTypeAll, "él"), std::vector<std::string>{"Élodie@example.com"});
    EXPECT_EQ(ask(XJSuggestedUserTypeAll, "ÉLODIE@EXAMPLE.COM"), std::vector<std::string>{});
    std::vector<std::string> defaultLimit;
    provider->suggestedUsersOfType(XJSuggestedUserTypeAll, [&](auto users) { defaultLimit.resize(users.size()); });
    save("jim@example.com", "c.example");
    scheduler.runUntilIdle();
    EXPECT_EQ(defaultLimit.size(), 2u);
}

TEST_F(SuggestedUserProviderTest, AStoreChangeReloadsTheCaches) {
    EXPECT_TRUE(ask(XJSuggestedUserTypeAll).empty());
    save("new@example.com", "a.example");
    EXPECT_EQ(ask(XJSuggestedUserTypeAll), std::vector<std::string>{"new@example.com"});
}

TEST_F(SuggestedUserProviderTest, ThePagesOwnNamesComeFirst) {
    save("page-user", "login.example.com");
    save("other@example.com", "a.example");
    save("other@example.com", "b.example");
    EXPECT_EQ(forPage("https://login.example.com/", std::nullopt, 0), std::vector<std::string>{"page-user"});
    EXPECT_EQ(forPage("https://login.example.com/", "p", 5), std::vector<std::string>{"page-user"});
    EXPECT_EQ(forPage("https://login.example.com/", "o", 5), std::vector<std::string>{"other@example.com"});
    EXPECT_EQ(forPage("https://nothing.example/", std::nullopt, 1), std::vector<std::string>{"other@example.com"});

    // With typed text only the page's name typed in full leads; the page's other names keep
    // their rank among the rest.
    save("pat", "login.example.com");
    save("paul", "a.example");
    save("paul", "b.example");
    EXPECT_EQ(forPage("https://login.example.com/", "pa", 5), (std::vector<std::string>{"paul", "pat", "page-user"}));
    EXPECT_EQ(forPage("https://login.example.com/", "pat", 5), std::vector<std::string>{"pat"});
}

TEST(XJSuggestedUserTest, ArchivesAndComparesByValue) {
    XJSuggestedUser::registerArchiveClass();
    XJSuggestedUser user("ann", XJSuggestedUserTypeNonEmail);
    user.setUsageFrequency(3);
    auto back = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJSuggestedUser>(*outside::KeyedArchiver::archivedData(user),
                                                                                    {XJSuggestedUser::kArchiveClassName});
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)->type(), XJSuggestedUserTypeNonEmail);
    EXPECT_EQ((*back)->usageFrequency(), 3);
    EXPECT_TRUE((*back)->isEqual(XJSuggestedUser("ann", XJSuggestedUserTypeEmail)));

    class Forged final : public outside::SecureCoding {
    public:
        std::string_view archiveClassName() const override { return XJSuggestedUser::kArchiveClassName; }
        void encodeWithCoder(outside::KeyedArchiver& c) const override {
            c.encodeString("suggestedUserValue", "x");
            c.encodeInt64("suggestedUserType", -1);
        }
    };
    auto forged = outside::KeyedUnarchiver::unarchivedObjectOfClasses<XJSuggestedUser>(*outside::KeyedArchiver::archivedData(Forged{}),
                                                                                      {XJSuggestedUser::kArchiveClassName});
    ASSERT_TRUE(forged);
    EXPECT_EQ((*forged)->type(), XJSuggestedUserTypeAll);
}

}  // namespace
