/*
 * Tests accounts built from two sources, a saved record or demonstration data, and what is derived
 * from each. The helpers build the inputs: login and space fill a set of fields, record turns the
 * fields into a saved record, and mock goes straight to an account. The identity tests compare
 * three identifiers, namely the readable id text, the hashable unique ID and the encodable stable
 * ID, and pin down which fields each one follows. The remaining tests cover computed properties,
 * monograms, ordering, equality and hashing. Each test builds its own accounts, so none depends on
 * another having run first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_set>

#include "Lockwell/Model/VXAccount.h"
#include "Outside/Base/Coding.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"

namespace {

// Fills in one fixed identifier when the fields have none, so two records made this way share it.
// A test that needs records with separate identifiers must set uniqueIdentifier itself before
// calling.
KRTSavedAccountPtr record(KRTSavedAccount::Fields f) {
    if (f.uniqueIdentifier.empty()) f.uniqueIdentifier = "00000000-0000-0000-0000-000000000001";
    return KRTSavedAccount::make(std::move(f));
}

// Sets a password in every case. A test for an account held only through a sign-in service must
// reset it afterwards, because the password decides which layout the id text takes.
KRTSavedAccount::Fields login(std::optional<std::string> user, std::vector<outside::marrowin::ProtectionSpace> spaces = {}) {
    KRTSavedAccount::Fields f;
    f.user = std::move(user);
    f.password = "Pw-123-abc";
    f.protectionSpaces = std::move(spaces);
    return f;
}

// Port 0 and an empty protocol stand for values not given. In the id text the port is then left
// out and the protocol reads https, so space("b.example", 0, "") appears as https:b.example, while
// space("shop", 8443, "http") appears as http:shop:8443.
outside::marrowin::ProtectionSpace space(std::string host, int port = 0, std::string protocol = "https") {
    return {std::move(host), port, std::move(protocol), ""};
}

// Gives every account the same visible domain and leaves password, passkey and group unset, so two
// results can differ only in user, title and sites.
VXAccount mock(std::optional<std::string> user, std::optional<std::string> title = std::nullopt, std::vector<std::string> sites = {}) {
    VXAccount::MockData m;
    m.user = std::move(user);
    m.customTitle = std::move(title);
    m.sites = std::move(sites);
    m.userVisibleDomain = "site.example";
    return VXAccount(m);
}

}  // namespace

// The id text has two layouts, both opening with customTitle and closing with groupID. An account
// holding just a sign-in record lists userID, serviceName, clientID and privateEmail; the others
// list user, protectionSpaces and the two passkey fields. The expected strings are spelled out in
// full, so a change in field order, separators or spacing fails here.
TEST(VXAccountIdentity, TextOfSavedAccounts) {
    struct Case {
        const char* name;
        KRTSavedAccount::Fields fields;
        std::string id;
    };
    auto withTitle = login("user1", {space("shop")});
    withTitle.customTitle = "";
    // Two spaces with different hosts show that the list keeps the order given and joins its
    // entries with a comma and a blank.
    auto grouped = login("user1", {space("shop", 8443, "http"), space("b.example", 0, "")});
    grouped.sharedGroupID = KRTSavedAccount::GroupID{"g1"};
    auto passkey = login(std::nullopt, {space("shop")});
    // The credential bytes are written as lowercase hex with two digits a byte, so AB 01 becomes
    // ab01 and the leading zero of the second byte is kept.
    passkey.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{0xAB, 0x01});
    passkey.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"shop"};
    auto siwz = login(std::nullopt);
    // Without this reset the account would take the combined layout, as siwzWithPassword does
    // below.
    siwz.password.reset();
    siwz.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client.app"}, {""}, "Shop App"};
    siwz.serviceName = "Shop";
    // The name written is the account's own, never its sign-in record's.
    auto siwzUnnamed = siwz;
    // The sign-in record still carries the name Shop App here, yet the expected text says
    // serviceName=nil, which shows that the record's name is not used as a substitute.
    siwzUnnamed.serviceName.reset();
    auto siwzEmptyName = siwz;
    siwzEmptyName.serviceName = "";
    // Has a password and a sign-in record at once. The password wins the choice of layout, and
    // nothing from the sign-in record reaches the text.
    auto siwzWithPassword = login("u", {space("shop")});
    siwzWithPassword.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"c"}, {"x"}, "S"};
    auto siwzHidden = siwz;
    siwzHidden.signInWithZanticAccount->privateEmail = "k2x9@relay.example";
    const Case cases[] = {
        {"the worked example", login("user1", {space("shop")}),
         "customTitle=nil; user=user1; protectionSpaces=[https:shop]; passkey_rpid=nil; passkey_credentialID=nil; groupID=nil;"},
        {"an empty title and user read as absent", withTitle,
         "customTitle=nil; user=user1; protectionSpaces=[https:shop]; passkey_rpid=nil; passkey_credentialID=nil; groupID=nil;"},
        {"ports, protocols and groups", grouped,
         "customTitle=nil; user=user1; protectionSpaces=[http:shop:8443, https:b.example]; passkey_rpid=nil; "
         "passkey_credentialID=nil; groupID=g1;"},
        {"a passkey", passkey,
         "customTitle=nil; user=nil; protectionSpaces=[https:shop]; passkey_rpid=shop; passkey_credentialID=ab01; groupID=nil;"},
        {"a sign-in-service account", siwz,
         "customTitle=nil; userID=; serviceName=Shop; clientID=client.app; privateEmail=nil; groupID=nil;"},
        {"a sign-in-service account without a service name of its own", siwzUnnamed,
         "customTitle=nil; userID=; serviceName=nil; clientID=client.app; privateEmail=nil; groupID=nil;"},
        {"a sign-in-service account with an empty service name", siwzEmptyName,
         "customTitle=nil; userID=; serviceName=; clientID=client.app; privateEmail=nil; groupID=nil;"},
        {"a sign-in-service account with a forwarding address", siwzHidden,
         "customTitle=nil; userID=; serviceName=Shop; clientID=client.app; privateEmail=k2x9@relay.example; groupID=nil;"},
        {"password and sign-in service together stay combined", siwzWithPassword,
         "customTitle=nil; user=u; protectionSpaces=[https:shop]; passkey_rpid=nil; passkey_credentialID=nil; groupID=nil;"},
    };
    for (const auto& c : cases) EXPECT_EQ(VXAccount(record(c.fields)).id(), c.id) << c.name;
}

// An absent value is written as nil, so a user really called nil needs a different spelling. The
// last pair tests that spelling in turn: a user whose name already contains the quotation marks
// must not be taken for the one without them.
TEST(VXAccountIdentity, DifferentAccountsNeverShareAnID) {
    // Each pair would share a text if values were written as they stand.
    const std::pair<VXAccount, VXAccount> pairs[] = {
        {mock("nil"), mock(std::nullopt)},
        {mock("a; user=b"), mock("a", std::nullopt)},
        {mock("u", std::nullopt, {"a, b"}), mock("u", std::nullopt, {"a", "b"})},
        {mock("u", std::nullopt, {""}), mock("u", std::nullopt, {})},
        {mock("u", "nil"), mock("u", std::nullopt)},
        {mock("\"nil\""), mock("nil")},
    };
    // The text and the structured identifier are checked together, since two accounts told apart
    // by one must also be told apart by the other.
    for (const auto& [a, b] : pairs) {
        EXPECT_NE(a.id(), b.id()) << a.id();
        EXPECT_FALSE(a.uniqueID() == b.uniqueID());
    }
    // Ordinary values keep the plain form, an empty mock title included.
    EXPECT_EQ(mock("plain user", "").id(),
              "customTitle=; user=plain user; protectionSpaces=[]; passkey_rpid=nil; passkey_credentialID=nil; groupID=nil;");
}

TEST(VXAccountIdentity, GenerateNewIDChangesOnlyTheGroup) {
    VXAccount account(record(login("user1", {space("shop")})));
    // The account has no group, so asking for the id with no group must give back exactly the id
    // it already has.
    EXPECT_EQ(VXAccount::generateNewID(account, std::nullopt), account.id());
    auto moved = VXAccount::generateNewID(account, KRTSavedAccount::GroupID{"fam"});
    // groupID is the last field, so cutting both texts at its label leaves all the other fields to
    // compare. Adding a field after the group would put it outside this check.
    EXPECT_EQ(moved.substr(0, moved.find("groupID=")), account.id().substr(0, account.id().find("groupID=")));
    EXPECT_TRUE(moved.ends_with("groupID=fam;"));
}

TEST(VXAccountIdentity, ForwardingAddressSurvivesTheRecordsEncoding) {
    auto f = login(std::nullopt);
    f.password.reset();
    f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client.app"}, {"u1"}, "Shop App", "k2x9@relay.example"};
    auto decoded = KRTSavedAccount::decodeFields(record(f)->encoded());
    // Must be an ASSERT: the next line dereferences the result, which is valid only when decoding
    // has succeeded.
    ASSERT_TRUE(decoded);
    const VXAccount account(record(*decoded));
    EXPECT_EQ(account.signInWithZanticAccount()->privateEmail, "k2x9@relay.example");
    EXPECT_NE(account.id().find("privateEmail=k2x9@relay.example;"), std::string::npos);
}

// A sign-in-service account stored before accounts kept a service name of their own was
// identified by its sign-in record's name; read again, by either road, it keeps that
// identifier. Stored now without a name of its own, it is identified with none.
TEST(VXAccountIdentity, AnAccountStoredBeforeItKeptItsOwnServiceNameKeepsItsIdentifier) {
    auto f = login(std::nullopt);
    f.password.reset();
    f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client.app"}, {"u1"}, "Shop App"};
    // Takes a copy of the dictionary within the same expression, while the temporary encoded value
    // it comes from still exists.
    const auto present = *record(f)->encoded().asDictionary();
    auto older = present;
    // The form key is what marks a record as stored in the present way. Removing it is the sole
    // difference between the two inputs, and it moves the expected service name from nil to Shop
    // App.
    older.erase("form");
    // Sends the dictionary through real CBOR bytes and reads them by both roads, makeFromStored on
    // the bytes and decodeFields on the decoded tree. Both must lead to the same id, so a
    // compatibility rule added to one road alone fails here.
    const auto idOf = [](const outside::Value::Dictionary& stored) {
        const auto bytes = *outside::cbor::encode(outside::Value(stored));
        const auto fromStored = KRTSavedAccount::makeFromStored(bytes, "item-1");
        const auto viaTree = KRTSavedAccount::decodeFields(*outside::cbor::decode(bytes));
        EXPECT_TRUE(fromStored && viaTree);
        // EXPECT lets the function run on, and ASSERT cannot be used in a lambda that returns a
        // value, so this return keeps the lines below from using a missing result. The empty text
        // then fails the caller's comparison as well.
        if (!fromStored || !viaTree) return std::string();
        EXPECT_EQ(VXAccount(fromStored).id(), VXAccount(record(*viaTree)).id());
        return VXAccount(fromStored).id();
    };
    EXPECT_EQ(idOf(older), "customTitle=nil; userID=u1; serviceName=Shop App; clientID=client.app; privateEmail=nil; groupID=nil;");
    EXPECT_EQ(idOf(present), "customTitle=nil; userID=u1; serviceName=nil; clientID=client.app; privateEmail=nil; groupID=nil;");
}

TEST(VXAccountIdentity, StableIDFollowsWhatTheAccountIs) {
    auto grouped = login("user1", {space("shop")});
    grouped.sharedGroupID = KRTSavedAccount::GroupID{"g1"};
    auto passkey = login("user1", {space("shop")});
    passkey.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{0xAB});
    auto siwz = login(std::nullopt);
    siwz.password.reset();
    siwz.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client.app"}, {"u1"}, "Shop App"};
    auto otherSiwz = siwz;
    // Changes the user ID alone, so the later comparison of the two sign-in-service accounts shows
    // that this field takes part in the stable ID.
    otherSiwz.signInWithZanticAccount->userID = KRTSavedAccount::SIWZUserID{"u2"};
    const VXAccount base(record(login("user1", {space("shop")})));
    // Differs from base in password and record identifier. A stable ID that took in either would
    // change whenever the password was changed or the account was stored again under a new
    // identifier.
    auto renamed = login("user1", {space("shop")});
    renamed.password = "Another-Pw-9";
    renamed.uniqueIdentifier = "00000000-0000-0000-0000-000000000002";
    // Same user, sites, passkey and group: the same key, whatever else differs.
    EXPECT_EQ(VXAccount(record(renamed)).stableID(), base.stableID());
    const std::pair<const char*, VXAccount> different[] = {
        {"another user", VXAccount(record(login("user2", {space("shop")})))},
        {"another site", VXAccount(record(login("user1", {space("shop2")})))},
        {"no site", VXAccount(record(login("user1")))},
        {"a group", VXAccount(record(grouped))},
        {"a passkey", VXAccount(record(passkey))},
        {"a sign-in-service account", VXAccount(record(siwz))},
    };
    // Apart from the sign-in-service account, each entry departs from base in one respect, so the
    // name printed on failure points to the field that was left out.
    for (const auto& [name, account] : different) EXPECT_NE(account.stableID(), base.stableID()) << name;
    // Only what the account is counts, not where it is kept.
    EXPECT_EQ(mock("user1", std::nullopt, {"shop"}).stableID(), base.stableID());
    EXPECT_NE(VXAccount(record(siwz)).stableID(), VXAccount(record(otherSiwz)).stableID());
    // A demonstration account without sites passes none, which is not an empty list of sites.
    EXPECT_NE(mock("u").stableID(),
              KRTSavedAccount::StableID::make("u", std::vector<std::string>{}, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt));
    EXPECT_EQ(mock("u").stableID(),
              KRTSavedAccount::StableID::make("u", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt));
    // It travels in links.
    EXPECT_EQ(KRTSavedAccount::StableID::decode(base.stableID().encoded()), base.stableID());
}

TEST(VXAccount, ComputedPropertiesOfMockData) {
    VXAccount::MockData m;
    m.user = "";
    m.password = "secret";
    m.customTitle = "";
    m.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1});
    // The account is built from the data as it stands here. The changes made to m further down are
    // meant for the second account.
    VXAccount a(m);
    EXPECT_FALSE(a.userName());
    EXPECT_FALSE(a.customTitle());
    EXPECT_EQ(a.effectiveTitle(), "");
    // No domain has been set, and the monogram falls back to a question mark.
    EXPECT_EQ(a.monogramTitle(), "?");
    // The result is 3 with both a password and a passkey, and 0 below once both have been reset.
    EXPECT_EQ(a.credentialTypes(), 3u);
    EXPECT_EQ(a.highLevelDomain(), std::optional<std::string>(""));
    m.password.reset();
    m.passkeyCredentialID.reset();
    m.userVisibleDomain = "école.example";
    VXAccount b(m);
    EXPECT_EQ(b.credentialTypes(), 0u);
    // The first character takes two bytes in UTF-8, so taking the first byte alone would give a
    // broken string.
    EXPECT_EQ(b.monogramTitle(), "é");
}

// The monogram is the first character as a reader sees it, which may span several code points.
// Cutting after one code point would drop an accent, split a joined emoji or leave half a flag:
// the four regional indicators below make two flags, and the first two are expected back.
TEST(VXAccount, TheMonogramOfMockDataIsItsDomainsFirstCharacterWhole) {
    const std::pair<std::string, std::string> cases[] = {
        {"shop.example", "s"},
        {"e\u0301cole.example", "e\u0301"},                    // a combining accent
        {"\u2764\uFE0F.example", "\u2764\uFE0F"},              // a variation selector
        {"\U0001F469\u200D\U0001F4BB.example", "\U0001F469\u200D\U0001F4BB"},  // joined by a zero-width joiner
        {"\U0001F44B\U0001F3FD.example", "\U0001F44B\U0001F3FD"},  // a skin tone
        {"\u0939\u093F\u0902\u0926\u0940", "\u0939\u093F\u0902"},      // Devanagari: a spacing vowel sign and a nasal mark
        {"\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD", "\u05E9\u05C1\u05B8"},  // Hebrew points
        {"\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F", "\u0645\u064F"},  // an Arabic vowel mark
        {"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", "\U0001F1EB\U0001F1F7"},      // two flags: the first pair
        {"\u1100\u1161\u11A8\u1102", "\u1100\u1161\u11A8"},                     // Hangul jamo of one syllable
        {"\xff\xfe.example", "\xff"},                            // not UTF-8: one byte
        {"\u200D", "\u200D"},
    };
    for (const auto& [domain, monogram] : cases) {
        VXAccount::MockData m;
        m.userVisibleDomain = domain;
        EXPECT_EQ(VXAccount(m).monogramTitle(), monogram) << domain;
    }
}

TEST(VXAccount, SavedRecordReadsThrough) {
    auto f = login("", {space("shop.example")});
    f.password = "";
    // Reading through and judging are separate. password() hands back what the record holds, while
    // userName() and hasPasswordCredential() apply their own rule to it, so a password being
    // present does not by itself make it a credential.
    VXAccount a(record(f));
    EXPECT_FALSE(a.userName());
    EXPECT_EQ(a.password(), std::optional<std::string>(""));
    EXPECT_FALSE(a.hasPasswordCredential());
}

// Only the error code decides. The last case has the flag off and no date and is still reported,
// while a different code with the flag on and a date is not.
TEST(VXAccount, AnIncorrectSavedPasswordIsWhatAnAutomaticChangeFound) {
    using Info = KRTAutomaticSecurityUpgradeInfo;
    using Code = KRTAutomaticPasswordChangeErrorCode;
    struct Case {
        const char* what;
        std::optional<Info> info;
        bool expected;
    };
    const Case cases[] = {
        {"nothing recorded", std::nullopt, false},
        {"recorded without an error", Info{}, false},
        {"the saved password was refused", Info{true, Code{Code::invalidSavedCredentialsRawValue}, outside::Date{5}}, true},
        {"another error", Info{true, Code{101}, outside::Date{5}}, false},
        {"refused, on an account not to be changed automatically", Info{false, Code{104}, std::nullopt}, true},
    };
    for (const auto& c : cases) {
        auto f = login("ann", {space("shop.example")});
        f.automaticSecurityUpgradeInfo = c.info;
        EXPECT_EQ(VXAccount(record(f)).hasIncorrectSavedPassword(), c.expected) << c.what;
    }
    // Demonstration data has no record to hold the outcome of an automatic change, so the answer
    // is false.
    EXPECT_FALSE(mock("ann").hasIncorrectSavedPassword());
}

TEST(VXAccount, SavedRecordsFollowTheirOrderAndDemonstrationDataIsLessThanAnything) {
    auto f1 = login("a", {space("a.example")});
    f1.uniqueIdentifier = "00000000-0000-0000-0000-00000000000a";
    auto f2 = login("b", {space("b.example")});
    f2.uniqueIdentifier = "00000000-0000-0000-0000-00000000000b";
    const VXAccount a(record(f1)), b(record(f2)), m = mock("m");
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(a <= b && b >= a && b > a);
    // With demonstration data on either side `<` and `>` both hold, `<=` and `>=` neither.
    for (const auto& [x, y] : {std::pair{a, m}, std::pair{m, a}, std::pair{m, mock("n")}, std::pair{m, m}}) {
        // Even an account compared with itself satisfies both signs here. Code that takes a < b to
        // rule out b < a goes wrong as soon as demonstration data is involved.
        EXPECT_TRUE(x < y && x > y);
        EXPECT_FALSE(x <= y || x >= y);
    }

    // The account sort stays safe with that: every account comes out once, the saved ones
    // in their records' order.
    std::vector<VXAccount> list;
    // Multiples of three give saved accounts, even ones a and odd ones b; the rest are
    // demonstration accounts with their own user names. That makes 7 of a, 7 of b and 26 others,
    // so saved accounts are separated by demonstration ones throughout.
    for (int i = 0; i < 40; ++i) list.push_back(i % 3 ? mock("m" + std::to_string(i)) : (i % 2 ? b : a));
    auto sorted = list;
    // std::sort needs a strict weak ordering, which the < above does not give once demonstration
    // data is present, and calling it with such a comparison is undefined behaviour. Mixed lists
    // must therefore go through this function.
    VXAccount::sortByAccountOrder(sorted);
    ASSERT_EQ(sorted.size(), list.size());
    // Multisets keep the count of each id. With plain sets, losing one of the seven copies of a
    // would go unnoticed.
    std::multiset<std::string> before, after;
    for (const auto& x : list) before.insert(x.id());
    for (const auto& x : sorted) after.insert(x.id());
    EXPECT_EQ(before, after);
    // The resulting order is compared on saved accounts alone, with repeats, so equal records must
    // end up side by side.
    std::vector<VXAccount> saved = {b, a, b, a};
    VXAccount::sortByAccountOrder(saved);
    EXPECT_EQ(saved, (std::vector<VXAccount>{a, a, b, b}));
}

TEST(VXAccountIdentity, UniqueIDsHashByKindAndEveryField) {
    const auto combined = [](std::optional<std::string> title, std::optional<std::string> user, std::vector<std::string> spaces,
                             std::optional<std::string> group) {
        // The values are given by position, so reordering the members of the struct would change
        // what this builds. The group is set separately because it needs wrapping in its own type.
        VXAccountCombinedUniqueID id{std::move(title), std::move(user), std::move(spaces), std::nullopt, std::nullopt, std::nullopt};
        if (group) id.groupID = KRTSavedAccount::GroupID{*group};
        return VXAccountUniqueID(id);
    };
    const VXAccountUniqueID base = combined("T", "u", {"https:a", "https:b"}, "g");
    EXPECT_EQ(base.hash(), combined("T", "u", {"https:a", "https:b"}, "g").hash());
    // Hashed containers go through std::hash, so it has to agree with the member function.
    EXPECT_EQ(std::hash<VXAccountUniqueID>{}(base), base.hash());
    // The first five each change one field of base. The third merely swaps the two spaces, so
    // their order counts. The last one is picked out below as others[5], and inserting an entry
    // before it would shift that index.
    const VXAccountUniqueID others[] = {
        combined(std::nullopt, "u", {"https:a", "https:b"}, "g"), combined("T", std::nullopt, {"https:a", "https:b"}, "g"),
        combined("T", "u", {"https:b", "https:a"}, "g"),          combined("T", "u", {"https:a"}, "g"),
        combined("T", "u", {"https:a", "https:b"}, std::nullopt),
        // A sign-in-service identifier whose title and group coincide.
        VXAccountUniqueID(VXAccountSIWZUniqueID{"T", "u", std::nullopt, {"c"}, std::nullopt, KRTSavedAccount::GroupID{"g"}}),
    };
    for (const auto& other : others) {
        EXPECT_FALSE(other == base);
        // Unequal identifiers may in principle share a hash. Demanding different values for these
        // fixed inputs is how a field missing from the hash gets noticed.
        EXPECT_NE(other.hash(), base.hash()) << other.description();
    }
    // Keys of a hashed set: equal identifiers are one key.
    const std::unordered_set<VXAccountUniqueID> set = {base, combined("T", "u", {"https:a", "https:b"}, "g"), others[5]};
    EXPECT_EQ(set.size(), 2u);
    // Works on a copy, because elements of a set cannot be changed in place. Taking the group off
    // makes a key the set does not hold, while base must still be found.
    auto moved = base;
    moved.setGroupID(std::nullopt);
    EXPECT_TRUE(set.count(others[5]) && !set.count(moved) && set.count(base));
}

TEST(VXAccount, MockDataIsComparedAndHashedByEveryField) {
    // Each call makes a separate object with equal contents, so the twin below is equal only if
    // generators are compared by value and not by pointer.
    const auto generator = [] {
        return std::make_shared<const KRTTOTPGenerator>(*KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP"));
    };
    VXAccount::MockData base;
    base.user = "ann";
    base.userVisibleDomain = "shop.example";
    base.totpGenerator = generator();
    // Equal generators made apart are the same generator to the account.
    VXAccount::MockData twin = base;
    twin.totpGenerator = generator();
    EXPECT_EQ(VXAccount(base), VXAccount(twin));
    EXPECT_EQ(VXAccount(base).hash(), VXAccount(twin).hash());

    // Changes the id leaves alone: equality and hash both see them.
    const std::pair<const char*, std::function<void(VXAccount::MockData&)>> changes[] = {
        {"password", [](auto& m) { m.password = "Pw-1"; }},
        {"domain", [](auto& m) { m.userVisibleDomain = "other.example"; }},
        {"high-level domain", [](auto& m) { m.highLevelDomain = "example"; }},
        {"notes", [](auto& m) { m.notesEntry = "note"; }},
        {"creation date", [](auto& m) { m.creationDate = outside::Date{7}; }},
        {"sharable", [](auto& m) { m.isOneTimeSharable = true; }},
        {"no generator", [](auto& m) { m.totpGenerator = nullptr; }},
        {"another generator", [](auto& m) {
             m.totpGenerator = std::make_shared<const KRTTOTPGenerator>(*KRTTOTPGenerator::initWithBase32EncodedKey("GEZDGNBVGY3TQOJQGEZDGNBV"));
         }},
        {"user handle", [](auto& m) { m.passkeyUserHandle = "h"; }},
    };
    // Every change starts from a fresh copy of base, so one field differs at a time. The id must
    // stay the same while equality and hash change, so an equal id does not mean equal contents.
    for (const auto& [what, change] : changes) {
        VXAccount::MockData changed = base;
        change(changed);
        VXAccount a(base), b(changed);
        EXPECT_EQ(a.id(), b.id()) << what;
        EXPECT_NE(a, b) << what;
        EXPECT_NE(a.hash(), b.hash()) << what;
    }
}

TEST(VXAccount, EqualityFollowsTheRecommendation) {
    // Both accounts share this one record, which leaves the recommendation as the only thing that
    // can tell them apart.
    auto r = record(login("user1", {space("shop")}));
    VXAccount a(r), b(r);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.securityRecommendation = VXSecurityRecommendation(std::make_shared<const KRTPasswordWarning>(r, KRTPasswordWarningIssueTypeWeak));
    EXPECT_NE(a, b);
    // A recommendation alters equality but not identity, so the account can still be found by its
    // id after a warning is attached.
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(b.rowBadgeKey(), 4);
}
