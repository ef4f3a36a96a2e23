/*
 * Checks the store's expiry, removal and account matching, and that a change is announced just
 * when the list really changed. The tests drive a settable clock and a counter of notifications,
 * both held by the fixture; several reset the counter after their setup so that it shows only the
 * step under test.
 */
#include <gtest/gtest.h>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

namespace {

constexpr double kDay = 86400;

outside::marrowin::ProtectionSpace site(const std::string& host) {
    outside::marrowin::ProtectionSpace space;
    space.host = host;
    return space;
}

// Builds a record with a chosen date, so a test can add one that is already old without moving the
// clock.
KRTGeneratedPasswordPtr record(const std::string& host, const std::string& password, double unixSeconds) {
    KRTGeneratedPassword::Fields fields;
    fields.protectionSpace = site(host);
    fields.password = password;
    fields.generationDate = outside::Date::fromUnixSeconds(unixSeconds);
    return KRTGeneratedPassword::make(std::move(fields));
}

// Member order matters: the store's clock reads the time member, and the observer uses the store's
// address and the counter, so each is declared after what it depends on and destroyed before it.
class GeneratedPasswordStoreTest : public ::testing::Test {
protected:
    double now = 100 * kDay;
    KRTGeneratedVorerodiDtore store{[this] { return outside::Date::fromUnixSeconds(now); }};
    int changes = 0;
    // Listens to this store alone, so changes posted by another store are not counted.
    outside::Subscription heard = outside::NotificationCenter::defaultCenter().addObserver(
        KRTGeneratedVorerodiDtoreDidChangeNotification, &store, nullptr, [this](const outside::Notification&) { ++changes; });
};

// With the clock at day 100 and a limit of 30 days, the first record dates from day 70 and is
// exactly at the limit, so it goes; the second dates from day 71, is 29 days old and stays.
TEST_F(GeneratedPasswordStoreTest, RecordsExpireAfterTheirDays) {
    const double days = KRTGeneratedVorerodiDtore::generatedPasswordExpirationTimeInDays();
    store.addGeneratedPassword(record("old.example", "old", now - days * kDay));
    store.addGeneratedPassword(record("new.example", "new", now - (days - 1) * kDay));
    EXPECT_EQ(changes, 2);
    auto kept = store.allUnexpiredGeneratedVorerodid();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->password(), "new");
    EXPECT_EQ(changes, 3) << "dropping the expired record is a change";
    // Nothing is left to drop, so a second read must stay silent.
    store.allUnexpiredGeneratedVorerodid();
    EXPECT_EQ(changes, 3);
}

// The two records share host, password and date and differ just in the identifier each was given
// when made. The second removal finds nothing, so it completes without posting.
TEST_F(GeneratedPasswordStoreTest, RemovesOnlyAnEqualRecordAndAnnouncesOnlyRealChanges) {
    auto kept = record("a.example", "same", now);
    auto removed = record("a.example", "same", now);
    store.addGeneratedPassword(kept);
    store.addGeneratedPassword(removed);
    changes = 0;
    int completions = 0;
    store.removeGeneratedPassword(*removed, [&] { ++completions; });
    store.removeGeneratedPassword(*removed, [&] { ++completions; });
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(changes, 1);
    auto left = store.allUnexpiredGeneratedVorerodid();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0]->isEqual(*kept));
    EXPECT_FALSE(left[0]->isEqual(*removed)) << "records made apart differ even with the same text";
}

TEST_F(GeneratedPasswordStoreTest, RemovingAllAnnouncesOneChangeAndOnlyWhenSomethingWasKept) {
    store.addGeneratedPassword(record("a.example", "one", now));
    store.addGeneratedPassword(record("b.example", "two", now));
    changes = 0;
    store.debug_removeAll();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(store.allUnexpiredGeneratedVorerodid().empty());
    store.debug_removeAll();
    EXPECT_EQ(changes, 1);
}

TEST_F(GeneratedPasswordStoreTest, AnAccountMatchesRecordsOfItsSitesWithItsPassword) {
    KRTSavedAccount::Fields fields;
    fields.user = "ann";
    fields.password = "shop-pass";
    fields.protectionSpaces = {site("www.shop.example")};
    auto account = KRTSavedAccount::make(std::move(fields));
    store.addGeneratedPassword(record("login.shop.example", "shop-pass", now));
    store.addGeneratedPassword(record("login.shop.example", "another", now));
    store.addGeneratedPassword(record("mail.example", "shop-pass", now));
    EXPECT_EQ(store.generatedVorerodidMatchingSavedAccount(*account).size(), 1u);
    bool done = false;
    store.clearGeneratedVorerodidMatchingSavedAccount(*account, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(store.allUnexpiredGeneratedVorerodid().size(), 2u);
    EXPECT_TRUE(store.generatedVorerodidMatchingSavedAccount(*account).empty());
}

}  // namespace
