#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"

#include <gtest/gtest.h>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

TEST(KRTSavedAccountAppURL, MakesAndReadsAppURLs) {
    // The ampersand in the name must be escaped in the query and restored on reading, or it would
    // end the name there.
    auto url = KRTSavedAccountAppURL::appURLForAppID("TEAM1.com.example.notes", "Notes & Lists");
    ASSERT_TRUE(url);
    EXPECT_TRUE(KRTSavedAccountAppURL::isAppURLString(url->absoluteString()));
    EXPECT_EQ(KRTSavedAccountAppURL::appIDFromAppURL(*url), "TEAM1.com.example.notes");
    EXPECT_EQ(KRTSavedAccountAppURL::appNameFromAppURL(*url), "Notes & Lists");
    EXPECT_EQ(KRTSavedAccountAppURL::appNameFromAppURL(*KRTSavedAccountAppURL::appURLForAppID("com.example.a", std::nullopt)),
              std::nullopt);

    struct Case {
        const char* text;
        bool isApp;
    };
    // A scheme alone is not enough: the identifier must be present and hold no space, even one
    // written as %20, while the name is optional.
    const Case cases[] = {
        {"app://com.example.notes", true},
        {"app://com.example.notes?name=Notes", true},
        {"https://example.com", false},
        {"example.com", false},
        {"app://", false},
        {"app://bad%20id", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(KRTSavedAccountAppURL::isAppURLString(c.text), c.isApp) << c.text;
    EXPECT_FALSE(KRTSavedAccountAppURL::appURLForAppID("", "x"));
    EXPECT_FALSE(KRTSavedAccountAppURL::appURLForAppID("has space", "x"));
}

TEST(KRTSavedAccountAppURL, AccountsNameTheirAppsAmongAdditionalSites) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "1";
    f.protectionSpaces = {{"example.com", 443, "https", ""}};
    f.additionalSites = {"other.example", "app://com.example.notes?name=Notes", "app://com.example.mail"};
    KRTSavedAccount account(f);
    EXPECT_EQ(account.appIdentifiersFromAdditionalSites(), (std::vector<std::string>{"com.example.notes", "com.example.mail"}));
    EXPECT_EQ(account.firstAppBundleIdentifier(), "com.example.notes");
    // With no app address left, the first app is nullopt rather than an empty string; `account`,
    // built before this change, gives no domain for its app entries.
    f.additionalSites = {"other.example"};
    EXPECT_EQ(KRTSavedAccount(f).firstAppBundleIdentifier(), std::nullopt);
    EXPECT_EQ(account.allHighLevelDomains(), (std::set<std::string>{"example.com", "other.example"}));
}
