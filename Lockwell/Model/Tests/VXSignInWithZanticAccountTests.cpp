#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

#include "Lockwell/Model/VXSignInWithZanticAccount.h"

namespace {

using Scope = VXSignInWithZanticAccountSharedScope;
using Record = KRTSavedAccount::SignInWithZanticRecord;

Record fullRecord() {
    return Record{{"client.shop"}, {"user-7"}, "Shop", "relay@relay.example", "Shop Makers", outside::Date{1000}, 5,
                  "https://shop.example/privacy", true, Record::ShareInfo{"participant-2", {"family"}}};
}

}  // namespace

// The value copies the record's app, developer, dates and addresses; the scope bits become the
// scopes in the order name, e-mail, private e-mail (other bits and `none` never appear), and
// the share information names the contributor and the group. The owner fields stay absent.
TEST(VXSignInWithZanticAccount, IsBuiltFromTheSignInRecord) {
    const VXSignInWithZanticAccount full(fullRecord());
    EXPECT_EQ(full.userID.rawValue, "user-7");
    EXPECT_EQ(full.clientID.rawValue, "client.shop");
    EXPECT_EQ(full.localizedAppName, "Shop");
    EXPECT_EQ(full.localizedAppDeveloperName, "Shop Makers");
    EXPECT_EQ(full.creationDate, outside::Date{1000});
    EXPECT_EQ(full.privateEmail, "relay@relay.example");
    EXPECT_EQ(full.privacyPolicyURL, "https://shop.example/privacy");
    EXPECT_TRUE(full.hasEULA);
    EXPECT_EQ(full.sharedScopes, (std::vector{Scope::name, Scope::privateEmail}));
    EXPECT_EQ(full.originalContributorParticipantID, "participant-2");
    EXPECT_EQ(full.groupID, KRTSavedAccount::GroupID{"family"});
    EXPECT_FALSE(full.accountOwnerFullName || full.accountOwnerDisplayName || full.accountOwnerPrimaryEmail);

    const struct {
        std::uint64_t bits;
        std::vector<Scope> scopes;
    } scopeCases[] = {{0, {}}, {5, {Scope::name, Scope::privateEmail}}, {7, {Scope::name, Scope::email, Scope::privateEmail}},
                      {2 | 8 | 64, {Scope::email}}};
    for (const auto& c : scopeCases) {
        auto record = fullRecord();
        record.sharedScopes = c.bits;
        EXPECT_EQ(VXSignInWithZanticAccount(record).sharedScopes, c.scopes) << c.bits;
    }

    // A record stored without a user id, date, share or optional texts still makes a value.
    const VXSignInWithZanticAccount bare(Record{{"client.shop"}, {}, "Shop"});
    EXPECT_EQ(bare.userID.rawValue, "");
    EXPECT_FALSE(bare.creationDate || bare.privateEmail || bare.privacyPolicyURL || bare.groupID || bare.originalContributorParticipantID);
    EXPECT_FALSE(bare.hasEULA);
}

// A saved account stored before its sign-in record held the date and the share keeps the
// account's own; one whose record has them reads the record's.
TEST(VXSignInWithZanticAccount, FromASavedAccountFallsBackToTheAccountsDateAndGroup) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "shop";
    f.creationDate = outside::Date{50};
    f.sharedGroupID = KRTSavedAccount::GroupID{"old-group"};
    f.originalContributorParticipantID = "participant-old";
    f.signInWithZanticAccount = Record{{"client.shop"}, {"user-7"}, "Shop"};
    auto older = VXSignInWithZanticAccount::fromSavedAccount(*KRTSavedAccount::make(f));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->creationDate, outside::Date{50});
    EXPECT_EQ(older->groupID, KRTSavedAccount::GroupID{"old-group"});
    EXPECT_EQ(older->originalContributorParticipantID, "participant-old");

    f.signInWithZanticAccount = fullRecord();
    auto current = VXSignInWithZanticAccount::fromSavedAccount(*KRTSavedAccount::make(f));
    ASSERT_TRUE(current);
    EXPECT_EQ(*current, VXSignInWithZanticAccount(fullRecord()));

    f.signInWithZanticAccount.reset();
    EXPECT_FALSE(VXSignInWithZanticAccount::fromSavedAccount(*KRTSavedAccount::make(f)));
}

// Values that differ in any one field are unequal and (here) hash apart; an absent optional
// differs from an empty present one.
TEST(VXSignInWithZanticAccount, EqualityAndHashCoverEveryField) {
    const VXSignInWithZanticAccount base(fullRecord());
    std::vector<std::function<void(VXSignInWithZanticAccount&)>> changes{
        [](auto& a) { a.userID.rawValue = "other"; },
        [](auto& a) { a.clientID.rawValue = "other"; },
        [](auto& a) { a.localizedAppName = "Other"; },
        [](auto& a) { a.creationDate.reset(); },
        [](auto& a) { a.sharedScopes.push_back(Scope::email); },
        [](auto& a) { a.privateEmail = ""; },
        [](auto& a) { a.localizedAppDeveloperName = "Other"; },
        [](auto& a) { a.privacyPolicyURL.reset(); },
        [](auto& a) { a.hasEULA = false; },
        [](auto& a) { a.accountOwnerFullName = ""; },
        [](auto& a) { a.accountOwnerDisplayName = ""; },
        [](auto& a) { a.accountOwnerPrimaryEmail = ""; },
        [](auto& a) { a.originalContributorParticipantID.reset(); },
        [](auto& a) { a.groupID.reset(); },
    };
    std::unordered_set<std::size_t> hashes{base.hash()};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << i;
        hashes.insert(changed.hash());
    }
    EXPECT_EQ(hashes.size(), changes.size() + 1);
    EXPECT_EQ(VXSignInWithZanticAccount(fullRecord()).hash(), base.hash());
}

// A scope converts from its integer (0 to 3) and from its exact case name, and describes
// itself as a coding key.
TEST(VXSignInWithZanticAccountSharedScope, ConvertsFromIntegersAndCaseNames) {
    const struct {
        long long value;
        std::optional<Scope> scope;
    } ints[] = {{0, Scope::none}, {1, Scope::name}, {2, Scope::email}, {3, Scope::privateEmail}, {4, std::nullopt}, {-1, std::nullopt}};
    for (const auto& c : ints) EXPECT_EQ(VXSignInWithZanticAccountSharedScopeFromInt(c.value), c.scope) << c.value;
    const struct {
        const char* text;
        std::optional<Scope> scope;
    } names[] = {{"none", Scope::none}, {"name", Scope::name}, {"email", Scope::email}, {"privateEmail", Scope::privateEmail},
                 {"Email", std::nullopt}, {"privateemail", std::nullopt}, {"", std::nullopt}, {"1", std::nullopt}};
    for (const auto& c : names) EXPECT_EQ(VXSignInWithZanticAccountSharedScopeFromString(c.text), c.scope) << c.text;
    EXPECT_EQ(VXSignInWithZanticAccountSharedScopeString(Scope::privateEmail), "privateEmail");
    EXPECT_EQ(VXSignInWithZanticAccountSharedScopeDescription(Scope::email),
              "VXSignInWithZanticAccountSharedScope(stringValue: \"email\", intValue: 2)");
}
