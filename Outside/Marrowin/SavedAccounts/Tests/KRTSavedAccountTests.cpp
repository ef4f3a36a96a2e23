#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Outside/Base/Coding.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"

using outside::marrowin::ProtectionSpace;

namespace {

KRTSavedAccount::Fields login(std::string id, std::string user, std::vector<std::string> hosts, std::string password = "pw") {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = std::move(id);
    f.user = std::move(user);
    f.password = std::move(password);
    for (auto& h : hosts) f.protectionSpaces.push_back(ProtectionSpace{h, 443, "https", ""});
    return f;
}

}  // namespace

TEST(KRTSavedAccount, DerivedPropertiesFollowTheStoredFields) {
    auto plain = login("1", "alice", {"www.example.co.uk", "login.example.co.uk", "www.example.co.uk"});
    auto titled = plain;
    titled.customTitle = "Bank";
    auto passkeyOnly = login("2", "bob", {"passkeys.dev"}, "");
    passkeyOnly.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{{1, 2, 3}};
    auto recovery = login("3", "", {});
    recovery.isDiskwardRecoveryKey = true;
    auto siwz = login("4", "", {}, "");
    siwz.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Notes App"};
    auto never = login("5", "", {"never.example"});
    never.userIsNeverSaveMarker = true;

    struct Case {
        KRTSavedAccount::Fields fields;
        std::vector<std::string> sites;
        std::string visibleDomain;
        std::string title;
        std::optional<std::string> highLevelDomain;
        KRTSavedAccountCredentialTypes types;
        std::string monogram;
    };
    const Case cases[] = {
        {plain, {"www.example.co.uk", "login.example.co.uk"}, "example.co.uk", "example.co.uk", "example.co.uk", 1, "E"},
        {titled, {"www.example.co.uk", "login.example.co.uk"}, "example.co.uk", "Bank", "example.co.uk", 1, "B"},
        {passkeyOnly, {"passkeys.dev"}, "passkeys.dev", "passkeys.dev", "passkeys.dev", 2, "P"},
        {recovery, {}, "", "", std::nullopt, 9, "?"},
        {siwz, {}, "Notes App", "Notes App", std::nullopt, 4, "N"},
        {never, {"never.example"}, "never.example", "never.example", "never.example", 0, "N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.uniqueIdentifier);
        KRTSavedAccount a(c.fields);
        EXPECT_EQ(a.sites(), c.sites);
        EXPECT_EQ(a.userVisibleDomain(), c.visibleDomain);
        EXPECT_EQ(a.effectiveTitle(), c.title);
        EXPECT_EQ(a.highLevelDomain(), c.highLevelDomain);
        EXPECT_EQ(a.credentialTypes(), c.types);
        EXPECT_EQ(a.monogramCharacter(), c.monogram);
        EXPECT_EQ(a.hasValidWebsite(), c.highLevelDomain.has_value());
    }
}

TEST(KRTSavedAccount, EncodingKeepsEveryField) {
    auto f = login("id-1", "alice", {"example.com"});
    f.revision = 7;
    f.notesEntry = "notes";
    f.customTitle = "Title";
    f.additionalSites = {"extra.example"};
    f.creationDate = outside::Date{100};
    f.recentlyDeletedDate = outside::Date{200};
    f.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{{9, 8}};
    f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"example.com"};
    // A generator whose codes start at another time than the epoch, which no link can hold.
    f.totpGenerators = {*KRTTOTPGenerator::initWithKeyData({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, outside::Date{12345}, 60, 8, 1,
                                                           "Issuer", "alice", std::nullopt)};
    f.sharedGroupID = KRTSavedAccount::GroupID{"group-1"};
    f.hiddenWarningIssueTypes = 3;
    f.historyItems = {{outside::Date{50}, "old", KRTSavedAccountSidecarHistoryItemType::PasswordChanged}};
    f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"c"}, {"u"}, "S"};
    auto bytes = outside::cbor::encode(KRTSavedAccount(f).encoded());
    ASSERT_TRUE(bytes);
    auto decoded = KRTSavedAccount::decodeFields(*outside::cbor::decode(*bytes));
    ASSERT_TRUE(decoded);
    KRTSavedAccount back(*decoded);
    EXPECT_EQ(back.encoded(), KRTSavedAccount(f).encoded());
    EXPECT_EQ(back.historyItems(), f.historyItems);
    EXPECT_EQ(back.totpGenerators(), f.totpGenerators);
    EXPECT_EQ(back.totpGenerators().front().codeForDate(outside::Date{20000}), f.totpGenerators.front().codeForDate(outside::Date{20000}));
    EXPECT_FALSE(KRTSavedAccount::decodeFields(outside::Value("not a record")));
    EXPECT_FALSE(KRTSavedAccount::decodeFields(outside::Value(outside::Value::Dictionary{{"user", outside::Value("x")}})));
}

TEST(KRTSavedAccount, CompareIsAStrictWeakOrderingAndEqualityFollowsRevisions) {
    std::vector<KRTSavedAccountPtr> records;
    // Ties in title, in title and user, and in everything but the identifier.
    for (auto [id, user, host] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"c", "bob", "b.example"}, {"a", "Bob", "b.example"}, {"b", "alice", "b.example"},
             {"d", "", "A.example"}, {"e", "zed", "www.b.example"}, {"f", "bob", "c.example"}}) {
        records.push_back(KRTSavedAccount::make(login(id, user, {host})));
    }
    for (const auto& a : records) {
        EXPECT_FALSE(a->compare(*a) < 0) << "irreflexive";
        for (const auto& b : records) {
            if (a->compare(*b) < 0) {
                EXPECT_FALSE(b->compare(*a) < 0) << "asymmetric";
            }
            for (const auto& c : records) {
                if (a->compare(*b) < 0 && b->compare(*c) < 0) {
                    EXPECT_TRUE(a->compare(*c) < 0) << "transitive";
                }
            }
        }
    }
    auto shuffled = records;
    std::reverse(shuffled.begin(), shuffled.end());
    std::sort(records.begin(), records.end(), KRTSavedAccountLess{});
    std::sort(shuffled.begin(), shuffled.end(), KRTSavedAccountLess{});
    EXPECT_EQ(records, shuffled) << "the order does not depend on the input order";

    auto fields = login("x", "u", {"x.example"});
    auto first = KRTSavedAccount::make(fields);
    auto sameAgain = KRTSavedAccount::make(fields);
    ++fields.revision;
    auto changed = KRTSavedAccount::make(fields);
    EXPECT_TRUE(first->isEqual(*sameAgain));
    EXPECT_EQ(first->hash(), sameAgain->hash());
    EXPECT_FALSE(first->isEqual(*changed));
}

TEST(KRTSavedAccount, SearchMatchesTitleSitesUserAndNotesButNeverThePassword) {
    auto f = login("1", "alice.smith@mail.example", {"www.shop.example.com"}, "zebra-password");
    f.customTitle = "Corner Shop";
    f.notesEntry = "pin in drawer";
    f.additionalSites = {"checkout.example.net"};
    KRTSavedAccount a(f);
    struct Case {
        std::string pattern;
        std::optional<int> score;
    };
    const Case cases[] = {
        {"corner shop", 80 + 75},
        {"CORNER", 80},
        {"shop.example.com", 90},
        {"checkout", 75},
        {"alice", 60},
        {"smith", 55},
        {"drawer", 10},
        {"zebra", std::nullopt},
        {"corner zebra", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        auto match = a.searchMatchForUserTypedSearchPattern(c.pattern);
        ASSERT_EQ(match.has_value(), c.score.has_value()) << c.pattern;
        if (match) {
            EXPECT_EQ(match->score, *c.score) << c.pattern;
        }
    }
    EXPECT_FALSE(a.searchMatchForUserTypedSearchPattern("partner"));
    auto associated = a.searchMatchForUserTypedSearchPattern("partner", {"partner.example"});
    ASSERT_TRUE(associated);
    EXPECT_EQ(associated->score, 30);
    EXPECT_EQ(a.searchMatchForUserTypedSearchPattern("shop")->matchingRanges,
              (std::vector<std::pair<std::size_t, std::size_t>>{{7, 4}}));
}

TEST(KRTSavedAccountChangeRequest, HasChangesAndADescriptionWithoutSecrets) {
    auto f = login("acct-1", "secret-user-name", {"example.com"}, "Secret-Password-1");
    f.notesEntry = "secret notes";
    f.totpGenerators = {*KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP")};
    auto account = KRTSavedAccount::make(f);

    struct Case {
        const char* name;
        std::function<void(KRTSavedAccountChangeRequest&)> fill;
        bool hasChanges;
    };
    const Case cases[] = {
        {"nothing", [](auto&) {}, false},
        {"same password", [](auto& r) { r.password = "Secret-Password-1"; }, false},
        {"new password", [](auto& r) { r.password = "Secret-Password-2"; }, true},
        {"same user", [](auto& r) { r.user = "secret-user-name"; }, false},
        {"notes", [](auto& r) { r.notesEntry = "other"; }, true},
        {"empty title on none", [](auto& r) { r.customTitle = ""; }, false},
        {"same sites", [](auto& r) { r.sites = std::vector<std::string>{"example.com"}; }, false},
        {"new sites", [](auto& r) { r.sites = std::vector<std::string>{"example.org"}; }, true},
        {"generator removed", [](auto& r) { r.removesTOTPGenerators = true; }, true},
        {"same generator", [](auto& r) { r.totpGenerator = KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP"); }, false},
        {"other generator", [](auto& r) { r.totpGenerator = KRTTOTPGenerator::initWithBase32EncodedKey("GEZDGNBVGY3TQOJQ"); }, true},
    };
    for (const auto& c : cases) {
        KRTSavedAccountChangeRequest r;
        r.setSavedAccount(account);
        c.fill(r);
        EXPECT_EQ(r.hasChanges(), c.hasChanges) << c.name;
    }

    KRTSavedAccountChangeRequest everything;
    everything.setSavedAccount(account);
    everything.user = "New-Secret-User";
    everything.password = "New-Secret-Password";
    everything.notesEntry = "New secret notes";
    const auto text = everything.description();
    for (const auto* secret : {"Secret-Password", "secret-user-name", "New-Secret-User", "New-Secret-Password", "secret notes"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(text.find("acct-1"), std::string::npos);
    EXPECT_NE(text.find("password"), std::string::npos) << "names the changed field";

    KRTSavedAccountChangeRequest empty;
    empty.password = "x";
    EXPECT_FALSE(empty.hasChanges()) << "a request without an account changes nothing";
}
