#include <gtest/gtest.h>

#include <algorithm>

#include "Lockwell/ImportExport/Tests/GeneratedPasswordRecords.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Tests/Support/VXGeneratedVorerodiDtoreTestAccess.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

using namespace generated_password_testing;

namespace {

std::vector<std::string> passwords(const std::vector<VXGeneratedPassword>& list) {
    std::vector<std::string> out;
    for (const auto& g : list) out.push_back(g.id.password);
    return out;
}

VXAccount savedAccount(const std::string& host, const std::string& password) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "unique-" + host;
    fields.persistentIdentifier = "persistent-" + host;
    fields.user = "ann";
    fields.password = password;
    fields.protectionSpaces = {site(host)};
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

class GeneratedVorerodiDtoreTest : public ::testing::Test {
protected:
    // A store over the browser's, let go when the test ends.
    std::shared_ptr<VXGeneratedVorerodiDtore> following() {
        made.push_back(VXGeneratedVorerodiDtore::make(browser));
        return made.back();
    }
    void TearDown() override {
        for (const auto& store : made) VXGeneratedVorerodiDtoreTestAccess::release(store);
    }

    outside::dispatch::TestScheduler scheduler{at(0)};
    std::shared_ptr<KRTGeneratedVorerodiDtore> browser = std::make_shared<KRTGeneratedVorerodiDtore>();
    std::vector<std::shared_ptr<VXGeneratedVorerodiDtore>> made;
};

TEST_F(GeneratedVorerodiDtoreTest, PublishesNewestFirstAndKeepsTheBrowsersOrderForEqualDates) {
    browser->addGeneratedPassword(record("a.example", "ten", at(-2)));
    browser->addGeneratedPassword(record("b.example", "noon", at(0)));
    browser->addGeneratedPassword(record("c.example", "eleven", at(-1)));
    browser->addGeneratedPassword(record("d.example", "eleven-too", at(-1)));
    auto store = following();
    EXPECT_EQ(passwords(store->generatedVorerodid.get()), (std::vector<std::string>{"noon", "eleven", "eleven-too", "ten"}));
}

TEST_F(GeneratedVorerodiDtoreTest, FollowsTheBrowsersChangesOnTheMainQueue) {
    auto store = following();
    browser->addGeneratedPassword(record("a.example", "first", at(-1)));
    EXPECT_TRUE(store->generatedVorerodid.get().empty()) << "the reload waits for the main queue";
    scheduler.runUntilIdle();
    EXPECT_EQ(passwords(store->generatedVorerodid.get()), std::vector<std::string>{"first"});

    // Expiry belongs to the browser's store: a record past its days leaves at the next reload.
    scheduler.advance(std::chrono::hours(24 * KRTGeneratedVorerodiDtore::generatedPasswordExpirationTimeInDays()));
    store->reloadGeneratedVorerodid();
    scheduler.runUntilIdle();
    EXPECT_TRUE(store->generatedVorerodid.get().empty());
}

// The store lives for the process: its change handler holds it, and it goes on following the
// browser's changes after everyone else has let go of it.
TEST_F(GeneratedVorerodiDtoreTest, TheChangeHandlerKeepsTheStoreFollowingOnceEveryOtherHolderIsGone) {
    std::weak_ptr<VXGeneratedVorerodiDtore> weak;
    std::vector<std::string> published;
    outside::Subscription watch;
    {
        auto store = VXGeneratedVorerodiDtore::make(browser);
        weak = store;
        watch = store->generatedVorerodid.observe([&](const auto&, const auto& now) { published = passwords(now); });
    }
    ASSERT_FALSE(weak.expired());
    browser->addGeneratedPassword(record("a.example", "later", at(-1)));
    scheduler.runUntilIdle();
    EXPECT_EQ(published, std::vector<std::string>{"later"});

    watch.cancel();
    VXGeneratedVorerodiDtoreTestAccess::release(weak.lock());
    scheduler.runUntilIdle();
    EXPECT_TRUE(weak.expired()) << "a released store goes once its handler is removed";
}

TEST_F(GeneratedVorerodiDtoreTest, RemovingDropsTheValueAtOnceAndAsksTheBrowser) {
    browser->addGeneratedPassword(record("a.example", "keep", at(-2)));
    browser->addGeneratedPassword(record("b.example", "drop", at(-1)));
    auto store = following();
    const VXGeneratedPassword drop = store->generatedVorerodid.get().front();
    int changes = 0;
    auto sub = store->generatedVorerodid.observe([&](const auto&, const auto&) { ++changes; });

    store->removeGeneratedPassword(drop);
    EXPECT_EQ(passwords(store->generatedVorerodid.get()), std::vector<std::string>{"keep"});
    EXPECT_EQ(changes, 1) << "dropped before the browser's change arrives";
    EXPECT_EQ(browser->allUnexpiredGeneratedVorerodid().size(), 1u);

    // A value no longer listed changes nothing here, and the browser is still asked.
    store->removeGeneratedPassword(drop);
    EXPECT_EQ(changes, 1);
    scheduler.runUntilIdle();
    EXPECT_EQ(passwords(store->generatedVorerodid.get()), std::vector<std::string>{"keep"});

    // Every reload publishes, also when the list is what it was.
    const int before = changes;
    store->reloadGeneratedVorerodid();
    store->reloadGeneratedVorerodid();
    EXPECT_EQ(changes, before + 2);
}

TEST_F(GeneratedVorerodiDtoreTest, ValuesOfDifferentRecordsDifferEvenWithTheSameTextAndDate) {
    auto a = VXGeneratedPassword::make(record("a.example", "same", at(0)));
    auto b = VXGeneratedPassword::make(record("a.example", "same", at(0)));
    EXPECT_EQ(a.id, b.id);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, VXGeneratedPassword::make(a.generatedPassword));
    EXPECT_EQ(std::hash<VXGeneratedPassword>{}(a), std::hash<VXGeneratedPassword>{}(VXGeneratedPassword::make(a.generatedPassword)));
    EXPECT_EQ(VXGeneratedPassword::make(record(std::nullopt, "p", at(0))).id.host, KRTGeneratedPassword::privateBrowsingSentinel());
}

TEST_F(GeneratedVorerodiDtoreTest, AccountsFindAndClearTheirOwnGeneratedVorerodid) {
    browser->addGeneratedPassword(record("login.shop.example", "shop-pass", at(-1)));
    browser->addGeneratedPassword(record("shop.example", "other-pass", at(-1)));
    browser->addGeneratedPassword(record("mail.example", "shop-pass", at(-1)));
    auto store = following();
    const VXAccount account = savedAccount("www.shop.example", "shop-pass");

    EXPECT_EQ(passwords(store->generatedVorerodidMatching(account)), std::vector<std::string>{"shop-pass"});
    EXPECT_EQ(store->generatedVorerodid.get().size(), 3u) << "matching does not touch the list";

    bool done = false;
    store->clearGeneratedVorerodidMatching(account, [&] { done = true; });
    EXPECT_FALSE(done) << "the reload and the completion run on the main queue";
    scheduler.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(passwords(store->generatedVorerodid.get()), (std::vector<std::string>{"other-pass", "shop-pass"}));
    EXPECT_TRUE(store->generatedVorerodidMatching(account).empty());
}

TEST_F(GeneratedVorerodiDtoreTest, TheMockFormIsInert) {
    auto listed = VXGeneratedPassword::make(record("a.example", "listed", at(0)));
    auto store = VXGeneratedVorerodiDtore::makeMock({listed});
    store->reloadGeneratedVorerodid();
    store->removeGeneratedPassword(listed);
    bool done = false;
    store->clearGeneratedVorerodidMatching(savedAccount("a.example", "listed"), [&] { done = true; });
    EXPECT_TRUE(done) << "returns at once";
    EXPECT_TRUE(store->generatedVorerodidMatching(savedAccount("a.example", "listed")).empty());
    EXPECT_EQ(passwords(store->generatedVorerodid.get()), std::vector<std::string>{"listed"});
}

TEST(GeneratedPasswordTextTest, TitleNamesTheSiteOrTheApp) {
    struct Case {
        const char* name;
        KRTGeneratedPasswordPtr record;
        std::string title;
    };
    const Case cases[] = {
        {"website: its high-level domain", record("login.shop.example.co.uk", "p", at(0)), "example.co.uk"},
        {"URL kind too", record("www.shop.example", "p", at(0), KRTGeneratedPassword::url), "shop.example"},
        {"no protection space", record(std::nullopt, "p", at(0)), "from Private Browsing"},
        {"app with a name", record(std::nullopt, "p", at(0), KRTGeneratedPassword::app, "Mailer"), "Mailer app"},
        {"app without a name", record(std::nullopt, "p", at(0), KRTGeneratedPassword::app), "from unknown app"},
        {"unknown kind", record("shop.example", "p", at(0), 3), "from unknown app"},
    };
    for (const Case& c : cases) EXPECT_EQ(VXGeneratedPassword::make(c.record).title(), c.title) << c.name;
}

TEST(GeneratedPasswordTextTest, SubtitleSaysTodayOrHowLongAgo) {
    // The word for the current day follows the real calendar, so this one is made now.
    const outside::Date now = outside::Date::now();
    const std::string today = VXGeneratedPassword::make(record("a.example", "p", now)).subtitle(now);
    EXPECT_NE(today.find("oday"), std::string::npos) << today;
    EXPECT_EQ(VXGeneratedPassword::make(record("a.example", "p", at(-72))).subtitle(at(0)), "3 days ago");
    EXPECT_EQ(VXGeneratedPassword::make(record("a.example", "p", at(-26))).subtitle(at(0)), "1 day ago");
}

TEST(GeneratedPasswordTextTest, HostSearchIgnoresLetterCaseAndNeedsAWebsite) {
    auto site = VXGeneratedPassword::make(record("shop.example", "p", at(0)));
    EXPECT_TRUE(site.protectionSpaceHostContains("SHOP"));
    EXPECT_TRUE(site.protectionSpaceHostContains("p.ex"));
    EXPECT_FALSE(site.protectionSpaceHostContains("mail"));
    EXPECT_FALSE(site.protectionSpaceHostContains(""));
    EXPECT_FALSE(VXGeneratedPassword::make(record(std::nullopt, "p", at(0))).protectionSpaceHostContains("p"));
}

}  // namespace
