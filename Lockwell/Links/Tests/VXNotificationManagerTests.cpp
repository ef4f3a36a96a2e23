/*
 * Checks how the notification manager turns a response to a notification into published state: an
 * account for kinds 8 and 9, a raised flag for kinds 10 and 11. The first test goes the whole way,
 * posting a notification and opening it; the others hand the manager a response directly. The
 * changes arrive on the main queue, so run() has to come before the final outcome is read.
 */
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"

using NotificationManagerTest = AppInfrastructureFixture;

namespace {

// Without an identifier the passkey key is left out altogether, not stored empty, so such a
// payload names its account by domain and user name alone.
outside::Value::Dictionary accountPayload(std::string domain, std::string user, std::optional<std::string> passkeyID = std::nullopt) {
    outside::Value::Dictionary payload{{"highLevelDomain", outside::Value(std::move(domain))}, {"userName", outside::Value(std::move(user))}};
    if (passkeyID) payload.emplace("passkeyCredentialID", outside::Value(*passkeyID));
    return payload;
}

}  // namespace

TEST_F(NotificationManagerTest, OpeningANotificationAboutAnAccountPublishesThatAccount) {
    // ada is saved under a subdomain while the payload names example.com, and grace sits on
    // example.com itself. Matching by exact host would miss ada, and matching by domain alone
    // could pick grace.
    save("ada", "accounts.example.com");
    save("grace", "example.com");
    run();
    auto manager = store->notificationManager();
    for (std::int64_t kind : {8, 9}) {
        SCOPED_TRACE(kind);
        // Cleared so that kind 9 can't succeed on the account that kind 8 published.
        manager->notifiedAccount.set(std::nullopt);
        outsideNotificationManager->postNotification(kind, "Tallykeep", "A sign-in needs attention", accountPayload("example.com", "ada"));
        notificationCenter->open();
        run();
        ASSERT_TRUE(manager->notifiedAccount.get());
        EXPECT_EQ(manager->notifiedAccount.get()->userName(), "ada");
    }
}

TEST_F(NotificationManagerTest, PayloadsThatNameNoAccountChangeNothing) {
    save("ada", "example.com");
    auto manager = store->notificationManager();
    struct Case {
        const char* name;
        std::int64_t response;
        outside::Value::Dictionary payload;
    };
    // The first payload is complete and would find ada, so only its response can hold it back. The
    // other rows use response 1 and spoil the payload instead.
    const Case cases[] = {
        {"dismissed", 2, accountPayload("example.com", "ada")},
        {"no user name", 1, {{"highLevelDomain", outside::Value("example.com")}}},
        {"domain not text", 1, {{"highLevelDomain", outside::Value(std::int64_t{4})}, {"userName", outside::Value("ada")}}},
        {"not a website", 1, accountPayload("two words", "ada")},
        {"no such user", 1, accountPayload("example.com", "bob")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager->notificationManagerDidReceiveResponse(*outsideNotificationManager, c.response, 8, c.payload);
        run();
        EXPECT_FALSE(manager->notifiedAccount.get());
    }
}

TEST_F(NotificationManagerTest, AnInvalidPasskeyIdentifierDoesNotStopTheLookup) {
    save("ada", "example.com");
    auto manager = store->notificationManager();
    // The domain and user name still lead to ada, so an unreadable identifier must not void the
    // rest of the payload.
    manager->notificationManagerDidReceiveResponse(*outsideNotificationManager, 1, 9, accountPayload("example.com", "ada", "%%%"));
    run();
    EXPECT_TRUE(manager->notifiedAccount.get());
}

TEST_F(NotificationManagerTest, KindsTenAndElevenRaiseTheirFlagsOnce) {
    auto manager = store->notificationManager();
    int changes = 0;
    auto sub = manager->shouldAskForOneTimeCode.observe([&](bool, bool) { ++changes; });
    manager->notificationManagerDidReceiveResponse(*outsideNotificationManager, 1, 10, {});
    manager->notificationManagerDidReceiveResponse(*outsideNotificationManager, 1, 11, {});
    manager->notificationManagerDidReceiveResponse(*outsideNotificationManager, 1, 11, {});
    manager->notificationManagerDidReceiveResponse(*outsideNotificationManager, 1, 3, {});
    EXPECT_FALSE(manager->shouldAskForOneTimeCode.get());  // changes happen on the main queue
    run();
    EXPECT_TRUE(manager->shouldNavigateToAutomaticSecurityUpgrades.get());
    EXPECT_TRUE(manager->shouldAskForOneTimeCode.get());
    EXPECT_FALSE(manager->shouldNavigateToSecurityRecommendations.get());
    // Kind 11 came twice before the queue ran, yet the observer hears one change: a flag that is
    // already up isn't announced again.
    EXPECT_EQ(changes, 1);
}
