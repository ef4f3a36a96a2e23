/*
 * Checks saved account records from the outside: each test fills a plain set of fields, builds a
 * record from it and compares what the record derives, stores, orders, finds or reports with
 * written-out values. The storage tests send a record through its CBOR bytes and read it back by
 * up to three roads: straight into fields, through a value tree, and as a record that decodes its
 * texts later. Where no outcome is written down, the roads are held against each other, so a
 * change to one decoder has to be matched in the other. The helpers near the top build the fields,
 * from a bare login to one filled with awkward values. The last tests cover the types around the
 * record: change requests, history entries, upgrade information and the site text shown to a
 * person.
 */
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <span>
#include <thread>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/Coding.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/ProtectionSpaceExtras.h"

using outside::marrowin::ProtectionSpace;

namespace {

// Builds the smallest useful set of fields: one https space on port 443 per host, repeated hosts
// included. The password is always set, so passing "" gives an empty password and not an absent
// one. A test that needs it absent has to reset the field itself.
KRTSavedAccount::Fields login(std::string id, std::string user, std::vector<std::string> hosts, std::string password = "pw") {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = std::move(id);
    f.user = std::move(user);
    f.password = std::move(password);
    for (auto& h : hosts) f.protectionSpaces.push_back(ProtectionSpace{h, 443, "https", ""});
    return f;
}

}  // namespace

// The credential types add up as a set: 1 for a password, 2 for a passkey, 4 for a sign-in record
// and 8 for a recovery key. An empty password adds nothing, which is why the passkey and sign-in
// cases pass "".
TEST(KRTSavedAccount, DerivedPropertiesFollowTheStoredFields) {
    // The first host is given twice so that sites() has to drop the repeat and still keep the
    // order in which the hosts first appear.
    auto plain = login("1", "alice", {"www.example.co.uk", "login.example.co.uk", "www.example.co.uk"});
    auto titled = plain;
    titled.customTitle = "Bank";
    auto passkeyOnly = login("2", "bob", {"passkeys.dev"}, "");
    passkeyOnly.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3});
    // The default password "pw" stays in place here, so the expected types are 1 + 8 = 9. With no
    // host there is no domain and no title, and the monogram falls back to "?".
    auto recovery = login("3", "", {});
    recovery.isDiskwardRecoveryKey = true;
    auto siwz = login("4", "", {}, "");
    siwz.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Notes App"};
    // This record also carries the default password, yet its types must be 0: the never-save
    // marker outweighs the password.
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
        // The identifier marks a failing case in the output. The plain and the titled case share
        // "1", because the second is a copy of the first.
        SCOPED_TRACE(c.fields.uniqueIdentifier);
        KRTSavedAccount a(c.fields);
        EXPECT_EQ(a.sites(), c.sites);
        EXPECT_EQ(a.userVisibleDomain(), c.visibleDomain);
        EXPECT_EQ(a.effectiveTitle(), c.title);
        EXPECT_EQ(a.highLevelDomain(), c.highLevelDomain);
        EXPECT_EQ(a.credentialTypes(), c.types);
        EXPECT_EQ(a.monogramCharacter(), c.monogram);
        // A valid website and a high-level domain go together in these cases, so the expected flag
        // is taken from the optional and not listed a second time.
        EXPECT_EQ(a.hasValidWebsite(), c.highLevelDomain.has_value());
    }
}

// Matching reads each site's registrable domain from the record: the domain of every space's
// host in order (the host itself where it has none, empty for an empty host), the same for a
// copy, and the same when threads ask for it at once.
TEST(KRTSavedAccount, ProtectionSpaceDomainsFollowEachSiteInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> hosts;
        std::vector<std::string> domains;
    };
    const Case cases[] = {
        {"subdomains", {"login.Example.CO.uk", "www.example.com", "www.example.com"}, {"example.co.uk", "example.com", "example.com"}},
        {"trailing dot", {"shop.example.org."}, {"example.org"}},
        {"international", {"b\xc3\xbc" "cher.example"}, {"xn--bcher-kva.example"}},
        {"no registrable domain", {"192.0.2.7", "localhost", "co.uk"}, {"192.0.2.7", "localhost", "co.uk"}},
        {"empty host", {"", "a.example.net"}, {"", "example.net"}},
        {"no spaces", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KRTSavedAccount account(login("1", "alice", c.hosts));
        // The four slots exist before any thread starts, so the vector never reallocates under a
        // running thread. Each thread writes to its own slot, which leaves the record as the only
        // thing they share.
        std::vector<std::vector<std::string>> seen(4);
        std::vector<std::thread> threads;
        for (auto& out : seen) threads.emplace_back([&] { out = account.protectionSpaceDomains(); });
        // All threads must be joined before the slots are read, and before the vector and the
        // record they refer to go out of scope.
        for (auto& t : threads) t.join();
        for (const auto& out : seen) EXPECT_EQ(out, c.domains);
        // Comparing addresses shows that the method returns a reference to a list the record
        // keeps. A list built anew on each call would have equal contents and still fail here.
        EXPECT_EQ(&account.protectionSpaceDomains(), &account.protectionSpaceDomains()) << "worked out once";
        // The copy is taken after the source has worked out its domains, so a copy that took over
        // half of that state would show up here.
        const KRTSavedAccount copy(account);
        EXPECT_EQ(copy.protectionSpaceDomains(), c.domains);
    }
}

// The warnings read every record's domains from the record: the first site's domain without a
// copy, and every site's and additional site's domain once each in order, app links and empty
// hosts left out, as allHighLevelDomains() lists them.
TEST(KRTSavedAccount, KeptDomainsAreTheFirstSitesAndEverySitesOnce) {
    auto fields = login("1", "alice", {"", "www.Example.com", "login.example.com", "192.0.2.7"});
    fields.additionalSites = {"shop.other.example", "app://com.example.notes", "", "other.example"};
    const KRTSavedAccount account(fields);
    // The kept domain is returned as a pointer that is null when there is none, so it has to be
    // checked before it is dereferenced on the next line.
    ASSERT_TRUE(account.keptHighLevelDomain());
    EXPECT_EQ(*account.keptHighLevelDomain(), "example.com");
    EXPECT_EQ(account.highLevelDomain(), "example.com");
    EXPECT_EQ(account.keptAllHighLevelDomains(), (std::vector<std::string>{"192.0.2.7", "example.com", "other.example"}));
    const auto& all = account.keptAllHighLevelDomains();
    EXPECT_EQ(account.allHighLevelDomains(), (std::set<std::string>(all.begin(), all.end())));
    EXPECT_EQ(&account.keptAllHighLevelDomains(), &all) << "worked out once";
    EXPECT_EQ(KRTSavedAccount(account).keptAllHighLevelDomains(), all);

    // A single empty host counts as no site at all: the pointer is null, the optional is absent
    // and the list is empty, instead of any of them holding an empty text.
    const KRTSavedAccount noSite(login("2", "bob", {""}));
    EXPECT_EQ(noSite.keptHighLevelDomain(), nullptr);
    EXPECT_EQ(noSite.highLevelDomain(), std::nullopt);
    EXPECT_TRUE(noSite.keptAllHighLevelDomains().empty());
}

// The fields go the whole way a stored record does: record, value, bytes, value, fields, and a
// record again.
TEST(KRTSavedAccount, EncodingKeepsEveryField) {
    auto f = login("id-1", "alice", {"example.com"});
    f.revision = 7;
    f.notesEntry = "notes";
    f.customTitle = "Title";
    f.additionalSites = {"extra.example"};
    f.creationDate = outside::Date{100};
    f.recentlyDeletedDate = outside::Date{200};
    f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{9, 8});
    f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"example.com"};
    // A generator whose codes start at another time than the epoch, which no link can hold.
    f.totpGenerators = {*KRTTOTPGenerator::initWithKeyData({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, outside::Date{12345}, 60, 8, 1,
                                                           "Issuer", "alice", std::nullopt)};
    f.sharedGroupID = KRTSavedAccount::GroupID{"group-1"};
    f.hiddenWarningIssueTypes = 3;
    f.historyItems = {{outside::Date{50}, "old", KRTSavedAccountSidecarHistoryItemTypePasswordChanged, "h-1"}};
    f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{
        {"c"}, {"u"}, "S", "hidden@relay.example", "Example Developer", outside::Date{400}, 5, "https://example.com/privacy", true,
        KRTSavedAccount::SignInWithZanticRecord::ShareInfo{"participant-3", {"group-1"}}};
    f.serviceName = "Service";
    // The error code 104 is what makes hasInvalidSavedCredentials() true for the decoded record
    // below; another number here could break that check.
    f.automaticSecurityUpgradeInfo = KRTAutomaticSecurityUpgradeInfo{false, KRTAutomaticPasswordChangeErrorCode{104}, outside::Date{300}};
    f.recoveryKeySerialNumber = "SN-4711";
    f.diskwardRecoveryKeyDeviceInfo = KRTSavedAccount::DiskwardRecoveryKeyDeviceInfo{"Halvobook 13", std::nullopt, "halvobook-13"};
    auto bytes = outside::cbor::encode(KRTSavedAccount(f).encoded());
    ASSERT_TRUE(bytes);
    auto decoded = KRTSavedAccount::decodeFields(*outside::cbor::decode(*bytes));
    ASSERT_TRUE(decoded);
    KRTSavedAccount back(*decoded);
    // Equal encodings cannot reveal a field that encoded() leaves out, since both sides would lack
    // it. The comparisons with f that follow are there to catch such a loss.
    EXPECT_EQ(back.encoded(), KRTSavedAccount(f).encoded());
    EXPECT_EQ(back.historyItems(), f.historyItems);
    EXPECT_EQ(back.automaticSecurityUpgradeInfo(), f.automaticSecurityUpgradeInfo);
    EXPECT_TRUE(back.automaticSecurityUpgradeInfo()->hasInvalidSavedCredentials());
    EXPECT_EQ(back.signInWithZanticAccount(), f.signInWithZanticAccount) << "the sign-in record's app, scopes and share";
    EXPECT_EQ(back.serviceName(), "Service");
    EXPECT_EQ(back.recoveryKeySerialNumber(), "SN-4711");
    EXPECT_EQ(back.diskwardRecoveryKeyDeviceInfo(), f.diskwardRecoveryKeyDeviceInfo) << "an absent variant stays absent";
    EXPECT_EQ(back.totpGenerators(), f.totpGenerators);
    // Asking both generators for the code of one moment after their start at 12345 shows that the
    // decoded one still computes the same codes, beyond comparing equal.
    EXPECT_EQ(back.totpGenerators().front().codeForDate(outside::Date{20000}), f.totpGenerators.front().codeForDate(outside::Date{20000}));
    // Both refusals return no fields instead of a default record: a value that is no map, and a
    // map that holds a user but no identifier.
    EXPECT_FALSE(KRTSavedAccount::decodeFields(outside::Value("not a record")));
    EXPECT_FALSE(KRTSavedAccount::decodeFields(outside::Value(outside::Value::Dictionary{{"user", outside::Value("x")}})));
}

namespace {

// Decodes stored bytes both ways: straight into the fields, and through a value tree.
void expectBothDecodingsAgree(std::span<const std::uint8_t> bytes, const std::string& what) {
    // No expected result is passed in, so a case passes when every road refuses the bytes as well
    // as when every road reads them alike. This lets the callers feed in damaged input without
    // stating what should come of it.
    auto direct = KRTSavedAccount::decodeFieldsFromCBOR(bytes);
    // Bytes that do not parse as a value count as a refusal by the tree road, so the direct
    // decoder has to refuse them too, even when the damage lies after the fields it needs.
    auto value = outside::cbor::decode(bytes);
    auto viaTree = value ? KRTSavedAccount::decodeFields(*value) : std::nullopt;
    // A fatal failure leaves this helper but not the loop of the caller, so the remaining inputs
    // are still tried.
    ASSERT_EQ(direct.has_value(), viaTree.has_value()) << what;
    if (direct) {
        EXPECT_EQ(KRTSavedAccount(*direct).encoded(), KRTSavedAccount(*viaTree).encoded()) << what;
    }
    // A record made from the bytes refuses the same; before its texts are decoded it sorts,
    // titles and counts as the decoded record does, and decoded it holds the same fields.
    auto stored = KRTSavedAccount::makeFromStored(bytes, "item-7");
    ASSERT_EQ(stored != nullptr, viaTree.has_value()) << what;
    if (!stored) return;
    // The persistent identifier is handed to makeFromStored() beside the bytes, so the fields read
    // from the tree need it set by hand before the two records can be equal.
    auto fields = *viaTree;
    fields.persistentIdentifier = "item-7";
    const KRTSavedAccount expected(fields);
    // The order of the checks matters. The views come first, while the stored record has not
    // decoded its texts; moving encoded() or the copy above them would leave that early state
    // untested.
    EXPECT_EQ(stored->uniqueIdentifierView(), expected.uniqueIdentifier()) << what;
    EXPECT_EQ(stored->effectiveTitleView(), expected.effectiveTitleView()) << what;
    EXPECT_EQ(stored->userVisibleDomainView(), expected.userVisibleDomainView()) << what;
    // What a list prints, read before the texts are decoded.
    EXPECT_EQ(stored->userView(), expected.user().value_or("")) << what;
    EXPECT_EQ(stored->userView(), expected.userView()) << what;
    EXPECT_EQ(stored->sharedGroupIDView(), expected.sharedGroupIDView()) << what;
    // Presence is compared apart from content, so that a group with an empty identifier is not
    // mistaken for no group.
    EXPECT_EQ(stored->sharedGroupIDView().has_value(), expected.sharedGroupID().has_value()) << what;
    if (expected.sharedGroupID()) EXPECT_EQ(*stored->sharedGroupIDView(), expected.sharedGroupID()->rawValue) << what;
    // The comparison runs between an undecoded record and a fully built one, which is the mix a
    // sort meets when a list holds both kinds. Equality and the hash have to agree across that mix
    // as well.
    EXPECT_EQ(stored->compare(expected), std::weak_ordering::equivalent) << what;
    EXPECT_TRUE(stored->isEqual(expected)) << what;
    EXPECT_EQ(stored->hash(), expected.hash()) << what;
    EXPECT_EQ(stored->hasTOTPGenerators(), expected.hasTOTPGenerators()) << what;
    EXPECT_EQ(stored->isRecentlyDeleted(), expected.isRecentlyDeleted()) << what;
    EXPECT_EQ(stored->credentialTypes(), expected.credentialTypes()) << what;
    EXPECT_EQ(stored->persistentIdentifier(), "item-7") << what;
    EXPECT_EQ(stored->encoded(), expected.encoded()) << what;
    // Copying from a record that began as bytes must carry over everything, not just the parts
    // read so far.
    EXPECT_EQ(KRTSavedAccount(*stored).encoded(), expected.encoded()) << what;
}

// Gives nearly every stored field a value that a careless decoder would get wrong: set but empty,
// negative, fractional, zero, or too wide for 32 bits. The tests that damage bytes start from this
// record, so a field added here is covered by them as well.
KRTSavedAccount::Fields everyField() {
    auto f = login("id-1", "alice", {"www.example.com", "example.com"});
    // Unlike the spaces made by login(), this one has another port, another protocol and a filled
    // last field, so none of its parts can pass by matching a common value.
    f.protectionSpaces.push_back(ProtectionSpace{"intranet.example", 8443, "http", "Staff"});
    f.revision = 7;
    f.notesEntry = "notes";
    // A title that is set but empty has to stay different from one that is absent.
    f.customTitle = "";
    f.additionalSites = {"extra.example", "app://com.example.app"};
    f.creationDate = outside::Date{100.5};
    // The value -3.25e9 lies below the 32-bit minimum of about -2.15e9, so a date narrowed to 32
    // bits on the way would not come back.
    f.lastModifiedDate = outside::Date{-3.25e9};
    f.creationDateForPasskey = outside::Date{1e-3};
    // Zero is a real date here and must not be read as a missing one.
    f.lastUsedDate = outside::Date{0};
    f.recentlyDeletedDate = outside::Date{200};
    f.isDiskwardRecoveryKey = true;
    f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{9, 8});
    f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"example.com"};
    f.passkeyUserHandle = "handle";
    // Forty bytes exceed the 23 that CBOR can express in the first byte of an item, so this length
    // takes a byte of its own. The byte-by-byte changes later in the tests then hit that form of
    // length too.
    f.passkeyPrivateKey = outside::Data(40, 0x5A);
    f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{
        {"c"}, {"u"}, "S", "hidden@relay.example", "Developer", outside::Date{70}, 7, "https://example.com/p", true,
        KRTSavedAccount::SignInWithZanticRecord::ShareInfo{"participant", {"group-1"}}};
    f.serviceName = "Service";
    f.totpGenerators = {*KRTTOTPGenerator::initWithKeyData({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, outside::Date{12345}, 60, 8, 1,
                                                           "Issuer", "alice", std::nullopt),
                        *KRTTOTPGenerator::initWithKeyData({7, 7, 7, 7, 7, 7, 7, 7, 7, 7}, outside::Date{0}, 30, 6, 0,
                                                           std::nullopt, std::nullopt, std::nullopt)};
    f.sharedGroupID = KRTSavedAccount::GroupID{"group-1"};
    f.originalContributorParticipantID = "participant";
    f.userIsNeverSaveMarker = true;
    // Forty set bits, or 2^40 - 1, check that the set of hidden warnings is kept as a 64-bit
    // number.
    f.hiddenWarningIssueTypes = 0xFFFFFFFFFFull;
    // The first entry has an old password and no event, the second an event and a group name but
    // no old password, so both shapes of the optional tail are stored.
    f.historyItems = {{outside::Date{50}, "old", KRTSavedAccountSidecarHistoryItemTypePasswordChanged, "h-1", "older"},
                      {outside::Date{60}, "", KRTSavedAccountSidecarHistoryItemTypeSharedGroup, "h-2", std::nullopt, "stoppedSharing", "Family"}};
    f.sharedHistoryItems = {{outside::Date{70}, "", KRTSavedAccountSidecarHistoryItemTypeSharedGroup, "h-3", std::nullopt, "startedSharing"}};
    f.isOneTimeSharable = true;
    f.automaticSecurityUpgradeInfo = KRTAutomaticSecurityUpgradeInfo{false, KRTAutomaticPasswordChangeErrorCode{104}, outside::Date{-7.5}};
    f.recoveryKeySerialNumber = "SN-4711";
    f.diskwardRecoveryKeyDeviceInfo = KRTSavedAccount::DiskwardRecoveryKeyDeviceInfo{"Halvobook 14", "Q7", "halvobook-14"};
    return f;
}

// The value has to be one that encodes, because the result is dereferenced without a check.
outside::Data encodedBytes(const outside::Value& value) { return *outside::cbor::encode(value); }

}  // namespace

// A passkey's credential identifier is kept as its standard Base64 text. A record stored when
// the identifier was kept as its bytes reads, by both roads, as the text of those bytes and is
// written back as text; a record of the text form reads as it was written.
TEST(KRTSavedAccount, APasskeysCredentialIdentifierIsItsBase64TextWhicheverFormTheRecordKeeps) {
    using outside::Value;
    // Worked by hand: 0xFB 0xFF 0x01 is 111110 111111 111100 000001 in groups of six bits, that is
    // 62, 63, 60 and 1, which standard Base64 writes as "+", "/", "8" and "B". The bytes were
    // picked so that 62 and 63 both occur, the two digits in which the URL-safe alphabet differs.
    const struct Case {
        std::string what;
        Value stored;
    } cases[] = {
        {"bytes, as earlier records keep it", Value(outside::Data{0xFB, 0xFF, 0x01})},
        {"its text", Value("+/8B")},
    };
    for (const auto& c : cases) {
        // The dictionary is copied out because the record and its encoded value are temporaries
        // that end with this statement. The copy can then have one key replaced before it is
        // encoded.
        auto d = *KRTSavedAccount(login("id", "alice", {"example.com"})).encoded().asDictionary();
        d["pkID"] = c.stored;
        const auto bytes = encodedBytes(Value(d));
        for (const auto& fields : {KRTSavedAccount::decodeFieldsFromCBOR(bytes), KRTSavedAccount::decodeFields(*outside::cbor::decode(bytes))}) {
            ASSERT_TRUE(fields && fields->passkeyCredentialID) << c.what;
            EXPECT_EQ(fields->passkeyCredentialID->rawValue, "+/8B") << c.what;  // standard Base64, not the URL-safe "-_8B"
            EXPECT_EQ(KRTSavedAccount::passkeyCredentialIDBytes(*fields->passkeyCredentialID), (outside::Data{0xFB, 0xFF, 0x01})) << c.what;
            const auto written = KRTSavedAccount(*fields).encoded();
            // The written value has to be confirmed as text before the next line dereferences it.
            // A record that kept the old form would hold bytes here and stop at this check.
            ASSERT_TRUE(written.asDictionary()->at("pkID").asString()) << c.what;
            EXPECT_EQ(*written.asDictionary()->at("pkID").asString(), "+/8B") << c.what;
        }
    }
    EXPECT_FALSE(KRTSavedAccount::passkeyCredentialIDBytes(KRTSavedAccount::PasskeyCredentialID{"-_8B"})) << "the URL-safe form is no standard Base64";
}

// A record's type is stored as the number the store has always kept for it, and read back as
// that type; a number this version does not know is read as its decimal text and written back
// unchanged.
TEST(KRTSavedAccount, HistoryRecordTypesAreStoredAsTheirNumbersAndUnknownNumbersSurvive) {
    using outside::Value;
    const struct Case {
        std::int64_t stored;
        std::string_view type;
    } cases[] = {
        {0, KRTSavedAccountSidecarHistoryItemTypePassword},
        {1, KRTSavedAccountSidecarHistoryItemTypePasswordChanged},
        {2, KRTSavedAccountSidecarHistoryItemTypePasswordCreated},
        {3, KRTSavedAccountSidecarHistoryItemTypePasswordGenerated},
        {4, KRTSavedAccountSidecarHistoryItemTypeSharedGroup},
        {5, KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass},
        {9, "9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        auto d = *KRTSavedAccount(login("id", "alice", {"example.com"})).encoded().asDictionary();
        // The item has only a type and an identifier, so decoding must also cope with a history
        // entry that has no date and no password.
        d["history"] = Value(Value::Array{Value(Value::Dictionary{{"type", Value(c.stored)}, {"id", Value("h-1")}})});
        const auto bytes = encodedBytes(Value(d));
        for (const auto& fields : {KRTSavedAccount::decodeFieldsFromCBOR(bytes), KRTSavedAccount::decodeFields(*outside::cbor::decode(bytes))}) {
            ASSERT_TRUE(fields);
            // The size is asserted first because the next line indexes the list; an entry dropped
            // by a decoder would otherwise be read out of range.
            ASSERT_EQ(fields->historyItems.size(), 1u);
            EXPECT_EQ(fields->historyItems[0].type(), c.type);
            const auto written = KRTSavedAccount(*fields).encoded();
            const auto* history = written.asDictionary()->at("history").asArray();
            ASSERT_TRUE(history && history->size() == 1u);
            EXPECT_EQ(history->front().asDictionary()->at("type").asInt64(), c.stored);
        }
    }
}

// A history record keeps the identifier it was stored with; one stored without any (or with
// an empty one) is known by its position in the account's history.
TEST(KRTSavedAccount, HistoryRecordsStoredWithoutIdentifiersAreKnownByTheirPosition) {
    using outside::Value;
    auto d = *KRTSavedAccount(login("id", "alice", {"example.com"})).encoded().asDictionary();
    d["history"] = Value(Value::Array{Value(Value::Dictionary{{"type", Value(1)}}), Value(Value::Dictionary{{"id", Value("h-9")}}),
                                      Value(Value::Dictionary{{"id", Value("")}})});
    const auto bytes = encodedBytes(Value(d));
    // Positions count every entry, not just the nameless ones: the third is "history-2" although
    // only one nameless entry comes before it. Numbering the nameless ones by themselves would
    // give "history-1".
    const std::vector<std::string> expected{"history-0", "h-9", "history-2"};
    // Both decoders have to make up the same identifiers. If they differed, an entry would change
    // its identity with the road by which its record was read.
    for (const auto& fields : {KRTSavedAccount::decodeFieldsFromCBOR(bytes), KRTSavedAccount::decodeFields(*outside::cbor::decode(bytes))}) {
        ASSERT_TRUE(fields);
        std::vector<std::string> identifiers;
        for (const auto& item : fields->historyItems) identifiers.push_back(item.identifier());
        EXPECT_EQ(identifiers, expected);
    }
}

TEST(KRTSavedAccount, DecodingStoredBytesStraightIntoFieldsAgreesWithTheValueTree) {
    using outside::Value;
    // Each case below differs from this value in one place, so a disagreement points at the key
    // that was touched.
    const auto full = KRTSavedAccount(everyField()).encoded();
    // Records as the store writes them, and values of shapes it never writes (each of which
    // the tree reads in its own way: defaults, skipped entries, refusals).
    auto with = [&](std::string key, Value v) {
        // Works on a copy, so the cases do not build on each other. Assigning through the key
        // replaces the value if the key is there and adds it if it is not, which is how the
        // unknown key gets in.
        auto d = *full.asDictionary();
        d[key] = std::move(v);
        return Value(std::move(d));
    };
    auto without = [&](std::string key) {
        auto d = *full.asDictionary();
        d.erase(key);
        return Value(std::move(d));
    };
    const std::vector<std::pair<std::string, Value>> values{
        {"every field", full},
        {"a plain login", KRTSavedAccount(login("id-2", "bob", {"example.org"})).encoded()},
        {"only an identifier", Value(Value::Dictionary{{"id", Value("x")}})},
        {"no identifier", without("id")},
        {"an empty identifier", with("id", Value(""))},
        {"an unknown key", with("later", Value(1))},
        {"a null", with("notes", Value())},
        {"a number for a text", with("user", Value(5))},
        {"a text for a number", with("rev", Value("7"))},
        {"a negative revision", with("rev", Value(-1))},
        {"the largest revision", with("rev", Value(std::numeric_limits<std::uint64_t>::max()))},
        {"a negative hidden set", with("hidden", Value(-2))},
        {"a number for a date", with("created", Value(5.0))},
        {"a text for a flag", with("neverSave", Value("yes"))},
        {"text for bytes", with("pkID", Value("abc"))},
        {"an identifier kept as bytes", with("pkID", Value(outside::Data{1, 2, 3}))},
        {"a space that is no map", with("spaces", Value(Value::Array{Value("host")}))},
        {"a space without port or protocol", with("spaces", Value(Value::Array{Value(Value::Dictionary{{"host", Value("h")}})}))},
        {"a port beyond int64", with("spaces", Value(Value::Array{Value(Value::Dictionary{
                                    {"port", Value(std::numeric_limits<std::uint64_t>::max())}})}))},
        {"a negative port", with("spaces", Value(Value::Array{Value(Value::Dictionary{{"port", Value(-443)}})}))},
        {"a site that is no text", with("extraSites", Value(Value::Array{Value("a"), Value(2), Value("b")}))},
        {"a generator that makes no generator", with("totp", Value(Value::Array{Value(Value::Dictionary{{"digits", Value(3)}})}))},
        {"a generator without its dates", with("totp", Value(Value::Array{Value(Value::Dictionary{
                                            {"key", Value(outside::Data{1, 2, 3, 4, 5})}})}))},
        {"a history item with a real type", with("history", Value(Value::Array{Value(Value::Dictionary{{"type", Value(1.0)}})}))},
        {"history items stored without identifiers", with("history", Value(Value::Array{Value(Value::Dictionary{{"type", Value(1)}}),
                                                                                       Value(Value::Dictionary{{"id", Value("h-9")}}),
                                                                                       Value(Value::Dictionary{{"id", Value("")}})}))},
        {"an empty sign-in record", with("siwz", Value(Value::Dictionary{}))},
        {"a record of the first form", without("form")},
        {"a record of the first form without a service name", [&] {
             // Removing the form alone would leave the record's own service name in place. With
             // that gone too, a first-form record takes the name of its sign-in record, here "S",
             // and both decoders have to make the same substitution.
             auto d = *full.asDictionary();
             d.erase("form");
             d.erase("service");
             return Value(std::move(d));
         }()},
        {"a form that is a text", with("form", Value("2"))},
        {"a form that is negative", with("form", Value(-2))},
        {"a later form", with("form", Value(3))},
        {"a service name that is a number", with("service", Value(3))},
        {"an empty upgrade record", with("upgrade", Value(Value::Dictionary{}))},
        {"an upgrade record that is no map", with("upgrade", Value(true))},
        {"an upgrade error that is a text", with("upgrade", Value(Value::Dictionary{{"error", Value("104")}}))},
        {"an upgrade flag that is a number", with("upgrade", Value(Value::Dictionary{{"supported", Value(0)}}))},
        {"an upgrade record with an unknown key", with("upgrade", Value(Value::Dictionary{{"later", Value(1)}}))},
        {"device information without a variant", with("rkDevice", Value(Value::Dictionary{{"model", Value("M")}, {"type", Value("T")}}))},
        {"device information that is no map", with("rkDevice", Value("Halvobook"))},
        {"a device model that is a number", with("rkDevice", Value(Value::Dictionary{{"model", Value(5)}}))},
        {"device information with an unknown key", with("rkDevice", Value(Value::Dictionary{{"later", Value(1)}}))},
        {"a serial number that is a number", with("rkSerial", Value(7))},
        {"no map at all", Value(Value::Array{Value("id"), Value("x")})},
    };
    // These values are all well-formed CBOR, so a disagreement here is about how a field is
    // interpreted and not about parsing.
    for (const auto& [what, value] : values) expectBothDecodingsAgree(encodedBytes(value), what);

    // Forms encoders of values do not write.
    const std::vector<std::pair<std::string, outside::Data>> raw{
        {"a repeated key", {0xA2, 0x62, 'i', 'd', 0x61, 'a', 0x62, 'i', 'd', 0x61, 'b'}},
        {"a repeated key of a space",
         {0xA2, 0x62, 'i', 'd', 0x61, 'a', 0x66, 's', 'p', 'a', 'c', 'e', 's', 0x81, 0xA2, 0x64, 'h', 'o', 's', 't', 0x60,
          0x64, 'h', 'o', 's', 't', 0x60}},
        {"invalid UTF-8", {0xA1, 0x62, 'i', 'd', 0x62, 0xC3, 0x28}},
        {"invalid UTF-8 in a key", {0xA2, 0x62, 'i', 'd', 0x61, 'a', 0x62, 0xFF, 0xFE, 0x60}},
        {"an epoch date", {0xA2, 0x62, 'i', 'd', 0x61, 'a', 0x67, 'c', 'r', 'e', 'a', 't', 'e', 'd', 0xC1, 0x1A, 0x5F, 0, 0, 0}},
        {"a date that is not finite", {0xA2, 0x62, 'i', 'd', 0x61, 'a', 0x67, 'c', 'r', 'e', 'a', 't', 'e', 'd', 0xDA, 0x6F,
                                       0x75, 0, 1, 0xF9, 0x7C, 0x00}},
        {"an indefinite map", {0xBF, 0x62, 'i', 'd', 0x61, 'a', 0xFF}},
        {"trailing bytes", {0xA1, 0x62, 'i', 'd', 0x61, 'a', 0x00}},
        {"a count beyond the input", {0xB9, 0xFF, 0xFF, 0x62, 'i', 'd', 0x61, 'a'}},
        {"nothing", {}},
    };
    for (const auto& [what, bytes] : raw) expectBothDecodingsAgree(bytes, what);

    // Prefixes and one-byte changes of a full record: each byte gets one of the changes in
    // turn (a null, a break, a flipped bit, a shifted major type, ...).
    const auto bytes = encodedBytes(full);
    // A step of five keeps the number of runs down while still cutting inside keys, lengths and
    // contents. It begins with no bytes at all, and the whole record is left out because it was
    // compared above.
    for (std::size_t n = 0; n < bytes.size(); n += 5) {
        expectBothDecodingsAgree(std::span(bytes).first(n), "the first " + std::to_string(n) + " bytes");
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const std::uint8_t b = bytes[at];
        // In CBOR the top three bits of an item's first byte give its type. For 0x61, a text of
        // one byte, flipping 0x20 gives 0x41, a byte string of one byte, and adding 0x40 gives
        // 0xA1, a map of one pair. The casts keep the sums to one byte, so 0xF5 + 0x40 wraps to
        // 0x35.
        const std::uint8_t changes[] = {0x00, 0xF6, 0xFF, static_cast<std::uint8_t>(b ^ 0x01), static_cast<std::uint8_t>(b ^ 0x20),
                                        static_cast<std::uint8_t>(b + 0x40)};
        // A fresh copy for each position keeps the damage to one byte, so a failure can be
        // repeated from the position and value in its message.
        auto changed = bytes;
        // The position picks the change, so each byte costs one run instead of six: byte 0 becomes
        // 0x00, byte 4 has 0x20 flipped, and byte 6 starts over with 0x00. A byte that already
        // holds its new value stays as it was.
        changed[at] = changes[at % std::size(changes)];
        expectBothDecodingsAgree(changed, "byte " + std::to_string(at) + " set to " + std::to_string(changed[at]));
    }
}

// An account's own service name is stored apart from its sign-in record's: absent, empty or
// set, with or without a sign-in record, it reads back as it was by every road. A record of
// the first form, written before accounts kept a name of their own, reads with its sign-in
// record's name as its own, the name it was shown by; a record of the present form keeps an
// absent name absent.
TEST(KRTSavedAccount, TheAccountsOwnServiceNameIsStoredApartFromItsSignInRecords) {
    using outside::Value;
    // Returns the name found by each road in a fixed order. A road that refuses the record adds
    // nothing, so the list comes out shorter than three and the comparison fails as well.
    const auto readBack = [](const Value& value) {
        const auto bytes = encodedBytes(value);
        auto direct = KRTSavedAccount::decodeFieldsFromCBOR(bytes);
        auto viaTree = KRTSavedAccount::decodeFields(*outside::cbor::decode(bytes));
        auto stored = KRTSavedAccount::makeFromStored(bytes, "item-1");
        EXPECT_TRUE(direct && viaTree && stored);
        std::vector<std::optional<std::string>> names;
        if (direct) names.push_back(direct->serviceName);
        if (viaTree) names.push_back(viaTree->serviceName);
        if (stored) names.push_back(stored->serviceName());
        return names;
    };
    // An empty name is listed beside the absent one because the two must not merge: the first was
    // set by someone, the second never was.
    const std::optional<std::string> ownNames[] = {std::nullopt, std::string(), std::string("Tide Notes")};
    for (const bool signIn : {false, true}) {
        for (const auto& own : ownNames) {
            SCOPED_TRACE(std::string(signIn ? "with" : "without") + " a sign-in record, own name " + own.value_or("(none)"));
            auto f = login("id-1", "", {}, "");
            // The sign-in record's name differs from the account's own name used above, so a value
            // read from the wrong place cannot pass.
            if (signIn) f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Tide Notes App"};
            f.serviceName = own;
            const auto record = KRTSavedAccount::make(f);
            EXPECT_EQ(record->serviceName(), own);
            const auto encoded = record->encoded();
            ASSERT_NE(encoded.find("form"), nullptr);
            EXPECT_EQ(encoded.find("form")->asUInt64(), KRTSavedAccount::encodedForm);
            // Three equal entries are expected, one for each road. In the case of a sign-in record
            // without an own name, this shows that the present form does not borrow the other
            // name.
            EXPECT_EQ(readBack(encoded), std::vector<std::optional<std::string>>(3, own));
            if (signIn) {
                const auto stored = KRTSavedAccount::makeFromStored(encodedBytes(encoded), "item-1");
                ASSERT_TRUE(stored);
                EXPECT_EQ(stored->signInWithZanticAccount()->serviceName, "Tide Notes App");
            }

            // The same account as the first form stored it: no marker, no name of its own.
            if (own) continue;
            // Only the absent name gets this far. An empty own name is also a set optional, so it
            // was skipped too: the form without a marker had no place for it.
            auto older = *encoded.asDictionary();
            older.erase("form");
            // The substitute is the sign-in record's name, "Tide Notes App". Without a sign-in
            // record there is nothing to borrow, and the name stays absent.
            const std::optional<std::string> shown = signIn ? std::optional<std::string>("Tide Notes App") : std::nullopt;
            EXPECT_EQ(readBack(Value(older)), std::vector<std::optional<std::string>>(3, shown));
            // A marker that says 1 has to mean the same as no marker at all.
            older["form"] = Value(1);
            EXPECT_EQ(readBack(Value(older)), std::vector<std::optional<std::string>>(3, shown)) << "form 1 named";
        }
    }
}

// Sorting with std::sort requires a strict weak ordering; a comparison that breaks one of its
// rules gives undefined behaviour, not merely a wrong order. The rules are therefore tried on
// every pair and triple of the records before any sort runs.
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
    // By title, user and identifier the order is d, b, a, c, e, f: a.example first, then b.example
    // with alice, the two bobs by identifier and zed, then c.example.
    std::sort(records.begin(), records.end(), KRTSavedAccountLess{});
    std::sort(shuffled.begin(), shuffled.end(), KRTSavedAccountLess{});
    // std::sort does not keep equal elements in place, so the two results agree only if no two
    // different records compare as equivalent. The distinct identifiers see to that.
    EXPECT_EQ(records, shuffled) << "the order does not depend on the input order";

    auto fields = login("x", "u", {"x.example"});
    auto first = KRTSavedAccount::make(fields);
    auto sameAgain = KRTSavedAccount::make(fields);
    // Nothing but the revision changes, which shows that it alone makes two records unequal. The
    // hash of the changed record is not compared, since unequal records may share one.
    ++fields.revision;
    auto changed = KRTSavedAccount::make(fields);
    EXPECT_TRUE(first->isEqual(*sameAgain));
    EXPECT_EQ(first->hash(), sameAgain->hash());
    EXPECT_FALSE(first->isEqual(*changed));
}

// Records keep their occasional fields apart, and only when one is set: each set alone must
// still be stored.
TEST(KRTSavedAccount, EachOccasionalFieldAloneIsKept) {
    // Each entry pairs the key under which a field is stored with a function that sets just that
    // field. Several set an empty text or a default record on purpose: what counts is that the
    // field is set, not that it holds something. A new occasional field needs an entry here.
    const std::vector<std::pair<std::string, std::function<void(KRTSavedAccount::Fields&)>>> cases{
        {"notes", [](auto& f) { f.notesEntry = ""; }},
        {"passkeyCreated", [](auto& f) { f.creationDateForPasskey = outside::Date{1}; }},
        {"pkShared", [](auto& f) { f.lastOneTimeShareDateForPasskey = outside::Date{2}; }},
        {"pkID", [](auto& f) { f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1}); }},
        {"pkRP", [](auto& f) { f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"rp.example"}; }},
        {"pkUser", [](auto& f) { f.passkeyUserHandle = "handle"; }},
        {"pkKey", [](auto& f) { f.passkeyPrivateKey = outside::Data{2}; }},
        {"pkBlob", [](auto& f) { f.passkeyLargeBlob = outside::Data{3}; }},
        {"pkBlobSize", [](auto& f) { f.passkeyLargeBlobSize = 7; }},
        {"pkPRF", [](auto& f) { f.passkeyPRFWithUV = outside::Data{4}; }},
        {"pkPRFNoUV", [](auto& f) { f.passkeyPRFWithoutUV = outside::Data{5}; }},
        {"siwz", [](auto& f) { f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"c"}, {"u"}, "S"}; }},
        {"service", [](auto& f) { f.serviceName = ""; }},
        {"group", [](auto& f) { f.sharedGroupID = KRTSavedAccount::GroupID{"g"}; }},
        {"contributor", [](auto& f) { f.originalContributorParticipantID = "p"; }},
        {"history", [](auto& f) { f.historyItems = {{outside::Date{5}, "old", KRTSavedAccountSidecarHistoryItemTypePasswordChanged, "h-1"}}; }},
        {"sharedHistory", [](auto& f) { f.sharedHistoryItems = {{outside::Date{5}, "new", KRTSavedAccountSidecarHistoryItemTypePasswordChanged, "h-1", "old"}}; }},
        {"upgrade", [](auto& f) { f.automaticSecurityUpgradeInfo = KRTAutomaticSecurityUpgradeInfo{}; }},
        {"rkSerial", [](auto& f) { f.recoveryKeySerialNumber = ""; }},
        {"rkDevice", [](auto& f) { f.diskwardRecoveryKeyDeviceInfo = KRTSavedAccount::DiskwardRecoveryKeyDeviceInfo{}; }},
    };
    for (const auto& [key, set] : cases) {
        auto f = login("id", "alice", {"example.com"});
        set(f);
        const auto record = KRTSavedAccount::make(f);
        // The lookup by key shows that the field was written at all; the comparison below could
        // not, if both encodings dropped it.
        EXPECT_NE(record->encoded().find(key), nullptr) << key;
        // This goes back through fields(), which has to put the occasional fields together with
        // the rest again.
        EXPECT_EQ(KRTSavedAccount(record->fields()).encoded(), KRTSavedAccount(f).encoded()) << key;
    }
    // With no occasional field set, the getters still have to answer: absent, an empty list, or,
    // for the contributor, that the current user is the original one.
    const auto plain = KRTSavedAccount::make(login("id", "alice", {"example.com"}));
    EXPECT_FALSE(plain->notesEntry());
    EXPECT_TRUE(plain->historyItems().empty());
    EXPECT_TRUE(plain->isCurrentUserOriginalContributor());
    EXPECT_FALSE(plain->automaticSecurityUpgradeInfo());
}

// The order is that of the lower-case title, then user, then identifier, whatever the case,
// the length (around the sixteen title bytes and eight user bytes compared as numbers first),
// zero bytes (which pad the numbers) or the bytes past ASCII.
TEST(KRTSavedAccount, CompareOrdersByLowerCaseTitleUserAndIdentifier) {
    using namespace std::string_literals;
    // The lengths sit on the borders: "shop number 1234" has exactly sixteen bytes and "user0000"
    // exactly eight, so their longer neighbours differ only past the part compared as numbers.
    // "ab" and "ab" with a zero byte pad to the same number, so the texts themselves have to break
    // the tie.
    const std::vector<std::pair<std::string, std::string>> titlesAndUsers{
        {"b", "x"},         {"B", "w"},         {"ab", ""},           {"abcdefgh", "Bob"}, {"abcdefgh", "alice"},
        {"ABCDEFGHA", "a"}, {"abcdefghb", "a"}, {"abcdefgh\xff", "a"}, {"\xc3\xa9t\xc3\xa9", "a"}, {"Zeta", "z"},
        {"abc", "ALICE"},   {"abc", "alicf"},   {"abcdefgh", "Bob"},  {"", "u"},
        {"Shop number 1234", "z"}, {"shop number 1234", "Y"}, {"Shop number 12345", "a"}, {"shop number 12344", "b"},
        {"shop number 123", "c"},  {"Shop Number 1234", "user0000a"}, {"shop number 1234", "USER0000B"},
        {"shop number 1234", "user0000"}, {"ab\0"s, "a"}, {"ab\0\0"s, "a"}, {"ab", "\0"s}, {"ab", "a\0b"s},
        {"abcdefghijklmnop\0"s, "a"}, {"abcdefghijklmnop", "zz"}};
    std::vector<KRTSavedAccountPtr> records;
    for (std::size_t i = 0; i < titlesAndUsers.size(); ++i) {
        // The identifiers run downwards so that input order cannot pass for the right order.
        // "abcdefgh" with "Bob" stands at positions 3 and 12 and gets "id-97" and "id-88", so the
        // later one must come first.
        auto f = login("id-" + std::to_string(100 - i), titlesAndUsers[i].second, {"host.example"});
        f.customTitle = titlesAndUsers[i].first;
        records.push_back(KRTSavedAccount::make(std::move(f)));
    }
    // States the order in its plainest form, as whole texts, to hold the faster comparison
    // against. Strings compare their bytes as unsigned, so "abcdefgh\xff" belongs after
    // "abcdefghb"; a comparison with signed bytes would put it before.
    auto key = [](const KRTSavedAccountPtr& r) {
        return std::tuple(outside::asciiLowercase(r->effectiveTitle()), outside::asciiLowercase(r->user().value_or("")),
                          r->uniqueIdentifier());
    };
    auto expected = records;
    // Both sorts may be compared element by element because the identifiers are distinct, so there
    // is just one right order.
    std::sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    std::sort(records.begin(), records.end(), KRTSavedAccountLess{});
    EXPECT_EQ(records, expected);
    // One row has an empty custom title, which would sort ahead of "ab" if it were used as it is.
    // That "ab" comes first shows the empty title giving way to the one taken from the host.
    EXPECT_EQ(records.front()->effectiveTitleForSorting(), "ab");
    EXPECT_EQ(KRTSavedAccount::make(login("i", "u", {"Www.Mixed.Example"}))->effectiveTitleForSorting(), "www.mixed.example");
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
    // Every word has to match somewhere, and the scores of the words add up: "corner" gives 80 and
    // "shop" 75, so both give 155. "corner zebra" finds nothing although "corner" alone would,
    // because "zebra" occurs only in the password. A pattern with no words matches nothing, rather
    // than everything.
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
        // Whether there is a match is settled first, so that the score is read only from a result
        // that exists.
        ASSERT_EQ(match.has_value(), c.score.has_value()) << c.pattern;
        if (match) {
            EXPECT_EQ(match->score, *c.score) << c.pattern;
        }
    }
    EXPECT_FALSE(a.searchMatchForUserTypedSearchPattern("partner"));
    // The same word finds the record only when the caller passes associated domains. Its score of
    // 30 ranks below the matches in title, site and user above, and over the 10 for the notes.
    auto associated = a.searchMatchForUserTypedSearchPattern("partner", {"partner.example"});
    ASSERT_TRUE(associated);
    EXPECT_EQ(associated->score, 30);
    // A range is a start and an end, not a start and a length: "Shop" takes the positions 7 to 10
    // of "Corner Shop", and 11 is one past its last character.
    EXPECT_EQ(a.searchMatchForUserTypedSearchPattern("shop")->matchingRanges,
              (std::vector<std::pair<std::size_t, std::size_t>>{{7, 11}}));
}

TEST(KRTSavedAccount, PrefetchingForASearchChangesNothingOfWhatTheSearchFinds) {
    // Every stage, on a record never searched and on the same record once searched: the
    // scores and the record's search keys stay what a record left alone has.
    auto f = login("1", "alice.smith@mail.example", {"www.shop.example.com"}, "zebra-password");
    f.customTitle = "Corner Shop";
    // Two records from the same fields, of which one is never prefetched, so any trace that
    // prefetching leaves shows up as a difference between them.
    const KRTSavedAccount prefetched(f), untouched(f);
    auto prefetchAll = [&] {
        for (int stage = 0; stage < 3; ++stage) prefetched.prefetchForSearch(stage);
    };
    // The first round meets a record that has built nothing for searching yet. The call at the end
    // of the loop repeats it after a search, when there may be something to disturb.
    prefetchAll();
    for (const char* text : {"corner", "alice", "shop.example.com", "zebra"}) {
        SCOPED_TRACE(text);
        const KRTSavedAccount::SearchPattern pattern(text);
        // One pattern object serves both records, so a difference can come only from the records.
        // "zebra" is in the password alone, so the pair must also agree on not finding it.
        EXPECT_EQ(prefetched.searchScoreForUserTypedSearchPattern(pattern), untouched.searchScoreForUserTypedSearchPattern(pattern));
        prefetchAll();
    }
    EXPECT_EQ(prefetched.credentialTypesForSearch(), untouched.credentialTypesForSearch());
    EXPECT_EQ(prefetched.highLevelDomainForSearch(), untouched.highLevelDomainForSearch());
    // A fixed number ends the test, because the comparisons above would also hold if both records
    // found nothing.
    EXPECT_EQ(prefetched.searchScoreForUserTypedSearchPattern(KRTSavedAccount::SearchPattern("corner")), 80);
}

// A position counts what a reader sees as one character, so whoever highlights a match can use it
// without knowing the encoding.
TEST(KRTSavedAccount, SearchRangesCountTheTitlesCharactersNotItsBytes) {
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        const char* name;
        std::string title, pattern;
        Ranges ranges;
    };
    // The emoji takes four bytes, so "Shop" starts at byte 5 but at character 2. The e and its
    // accent count as one character, which puts "Shop" at 5 and not 6, and the two-byte line break
    // counts as one as well, which puts it at 4. In the last case the pattern ends between the e
    // and its accent, and the range still covers the whole letter.
    const Case cases[] = {
        {"ASCII", "Corner Shop", "corner shop", Ranges{{0, 6}, {7, 11}}},
        {"an emoji before the match", "\U0001F600 Shop", "shop", Ranges{{2, 6}}},
        {"an accent combined with the letter before", "Cafe\xCC\x81 Shop", "shop", Ranges{{5, 9}}},
        {"a line break of two bytes before", "Two\r\nShop", "shop", Ranges{{4, 8}}},
        {"a match ending inside a combined letter takes all of it", "Cafe\xCC\x81", "cafe", Ranges{{0, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = login("1", "user", {"shop.example.com"}, "pw");
        f.customTitle = c.title;
        const auto match = KRTSavedAccount(f).searchMatchForUserTypedSearchPattern(c.pattern);
        ASSERT_TRUE(match);
        EXPECT_EQ(match->matchingRanges, c.ranges);
    }
}

TEST(KRTSavedAccountChangeRequest, HasChangesAndADescriptionWithoutSecrets) {
    // The values are distinctive words, so that finding one in a description can only mean that
    // the value itself was printed.
    auto f = login("acct-1", "secret-user-name", {"example.com"}, "Secret-Password-1");
    f.notesEntry = "secret notes";
    f.totpGenerators = {*KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP")};
    auto account = KRTSavedAccount::make(f);

    struct Case {
        const char* name;
        std::function<void(KRTSavedAccountChangeRequest&)> fill;
        bool hasChanges;
    };
    // Setting a field is not yet a change: the value has to differ from the account's. The same
    // password, user, sites or generator count as nothing, and so does an empty title where the
    // account has none.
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
        // The account goes in before the fields are filled, since it is what hasChanges() compares
        // them with.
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
    // The search texts are chosen to cover old and new values together: "Secret-Password" is part
    // of both passwords, and "secret notes" is part of both notes. The search respects case, so
    // the user names need an entry each.
    for (const auto* secret : {"Secret-Password", "secret-user-name", "New-Secret-User", "New-Secret-Password", "secret notes"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    // Leaving out the values must not empty the description: it still has to say which account and
    // which fields are concerned.
    EXPECT_NE(text.find("acct-1"), std::string::npos);
    EXPECT_NE(text.find("password"), std::string::npos) << "names the changed field";

    KRTSavedAccountChangeRequest empty;
    empty.password = "x";
    EXPECT_FALSE(empty.hasChanges()) << "a request without an account changes nothing";
}

// The person's own history and the group's are two lists whatever the account's group; an
// older record's single history list is the person's own. Each stored record reads back as an
// entry of its kind.
// The entry of a send to a nearby device, made without arguments, is dated when it is made and
// stored as a send record without a password; read back, it is the same entry.
TEST(KRTSavedAccountDriftpassHistoryItem, AFreshEntryIsDatedNowAndStoredAsASendRecord) {
    // The clock is read on both sides of the construction because the entry's own moment cannot be
    // known exactly. The bounds include equality, since readings taken this close together may be
    // the same.
    const auto before = outside::Date::now();
    const KRTSavedAccountDriftpassHistoryItem sent;
    const auto after = outside::Date::now();
    EXPECT_LE(before.unixSeconds(), sent.date().unixSeconds());
    EXPECT_LE(sent.date().unixSeconds(), after.unixSeconds());
    // The identifier is given here so that the entry read back can be compared as a whole with a
    // known value.
    const KRTSavedAccountDriftpassHistoryItem stored{sent.date(), "h-9"};
    const auto record = stored.historyItem();
    EXPECT_EQ(record.type(), KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass);
    EXPECT_TRUE(record.password.empty());
    EXPECT_EQ(KRTSavedAccountDriftpassHistoryItem::fromHistoryItem(record), stored);
}

TEST(KRTSavedAccount, PersonalAndSharedHistoryAreTwoListsOfEntriesOfTheirKinds) {
    // The three entries stand for the three kinds that the lists tell apart: a password entry, a
    // send to a device and a group event. Their dates and identifiers differ, so a mix-up shows.
    KRTSavedAccountPasswordHistoryItem changed{outside::Date{50}, "new", KRTSavedAccountSidecarHistoryItemTypePasswordChanged, "h-1"};
    changed.oldPassword = "old";
    const KRTSavedAccountPasswordHistoryItem share{outside::Date{40}, "", KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass, "h-2"};
    const KRTSavedAccountSharedGroupHistoryItem joined{std::string(KRTSavedAccountHistorySharedGroupEventTypeStartedSharing), "Family",
                                                       outside::Date{30}, "h-3"};
    // The fields are the same in both rounds except for the group, so belonging to one must not
    // move an entry from one list to the other.
    for (const bool inGroup : {false, true}) {
        SCOPED_TRACE(inGroup ? "in a group" : "in no group");
        auto f = login("id-1", "alice", {"example.com"});
        // The send is put in as a general password entry, and it is its type that makes the record
        // hand it out as a send entry below. An entry that kept its general kind would not compare
        // equal.
        f.historyItems = {changed, share};
        f.sharedHistoryItems = {joined.historyItem()};
        if (inGroup) f.sharedGroupID = KRTSavedAccount::GroupID{"group-1"};
        const KRTSavedAccount account(f);
        EXPECT_EQ(account.personalHistoryItems(),
                  (std::vector<KRTSavedAccountHistoryEntry>{changed, KRTSavedAccountDriftpassHistoryItem{outside::Date{40}, "h-2"}}));
        EXPECT_EQ(account.sharedHistoryItems(), std::vector<KRTSavedAccountHistoryEntry>{joined});
        const auto bytes = encodedBytes(account.encoded());
        for (const auto& fields : {KRTSavedAccount::decodeFieldsFromCBOR(bytes), KRTSavedAccount::decodeFields(*outside::cbor::decode(bytes))}) {
            ASSERT_TRUE(fields);
            const KRTSavedAccount back(*fields);
            EXPECT_EQ(back.personalHistoryItems(), account.personalHistoryItems());
            EXPECT_EQ(back.sharedHistoryItems(), account.sharedHistoryItems());
        }
    }

    // Either history is something a person would lose with the record.
    for (const bool shared : {false, true}) {
        auto f = login("id-2", "alice", {"example.com"});
        (shared ? f.sharedHistoryItems : f.historyItems) = {changed};
        EXPECT_TRUE(KRTSavedAccount(f).hasSidecarData()) << (shared ? "shared history" : "own history");
    }
    // The counterpart to the cases around it: a user, a password and a site alone are not such
    // data.
    EXPECT_FALSE(KRTSavedAccount(login("id-3", "alice", {"example.com"})).hasSidecarData());
    // So is the account's own service name, an empty one too.
    for (const char* name : {"Harbour", ""}) {
        auto f = login("id-4", "alice", {"example.com"});
        f.serviceName = name;
        EXPECT_TRUE(KRTSavedAccount(f).hasSidecarData()) << '"' << name << '"';
    }

    // A record written before there were two lists and old passwords.
    using outside::Value;
    auto d = *KRTSavedAccount(login("id", "alice", {"example.com"})).encoded().asDictionary();
    // The group is set so that the single history list could be mistaken for the group's; it has
    // to come out as the person's own all the same.
    d["group"] = Value("group-1");
    d["history"] = Value(Value::Array{Value(Value::Dictionary{{"date", Value(outside::Date{50})}, {"password", Value("before")},
                                                              {"type", Value(1)}, {"id", Value("h-1")}})});
    const auto bytes = encodedBytes(Value(d));
    for (const auto& fields : {KRTSavedAccount::decodeFieldsFromCBOR(bytes), KRTSavedAccount::decodeFields(*outside::cbor::decode(bytes))}) {
        ASSERT_TRUE(fields);
        const KRTSavedAccount older(*fields);
        // The stored item has no old password, and the expected entry is built without one, so the
        // decoder must leave it absent and not fill in "before" or an empty text.
        EXPECT_EQ(older.personalHistoryItems(), (std::vector<KRTSavedAccountHistoryEntry>{
                                                    KRTSavedAccountPasswordHistoryItem{outside::Date{50}, "before", KRTSavedAccountSidecarHistoryItemTypePasswordChanged, "h-1"}}));
        EXPECT_TRUE(older.sharedHistoryItems().empty());
    }
}

TEST(KRTAutomaticSecurityUpgradeInfo, APasswordChangeDropsOnlyEarlierErrorsAndACloneKeepsWhatIsNotGiven) {
    const KRTAutomaticPasswordChangeErrorCode incorrect{104};
    const KRTAutomaticSecurityUpgradeInfo found{false, incorrect, outside::Date{300}};
    // The error dates from 300 and the password changed at 400, so the error and its date both go,
    // while the flag, which has nothing to do with the password, stays false.
    EXPECT_EQ(found.infoAfterPasswordChangeOnDate(outside::Date{400}), (KRTAutomaticSecurityUpgradeInfo{false, std::nullopt, std::nullopt}));
    EXPECT_EQ(found.infoAfterPasswordChangeOnDate(outside::Date{200}), found) << "an error found after the change still holds";
    // An error without a date counts as earlier than any change: even a change at date 0 drops it.
    EXPECT_EQ((KRTAutomaticSecurityUpgradeInfo{true, incorrect, std::nullopt}).infoAfterPasswordChangeOnDate(outside::Date{0}),
              (KRTAutomaticSecurityUpgradeInfo{true, std::nullopt, std::nullopt}));

    // An absent argument means "keep", so clone() cannot be used to clear a value. Here the flag
    // is kept and the error and date are replaced; the next check does the reverse.
    EXPECT_EQ(found.clone(std::nullopt, KRTAutomaticPasswordChangeErrorCode{7}, outside::Date{500}),
              (KRTAutomaticSecurityUpgradeInfo{false, KRTAutomaticPasswordChangeErrorCode{7}, outside::Date{500}}));
    EXPECT_EQ(found.clone(true, std::nullopt, std::nullopt), (KRTAutomaticSecurityUpgradeInfo{true, incorrect, outside::Date{300}}));
}

// What automatic password changes recorded decides the account's own eligibility; its site
// takes a change only where that is eligible, the page is known and there is a live password.
TEST(KRTSavedAccount, AutomaticPasswordChangeEligibilityFollowsWhatWasRecordedAndTheSite) {
    struct Case {
        const char* name;
        std::function<void(KRTSavedAccount::Fields&)> change;
        std::int64_t accountLevel;
        bool siteWithPage;
    };
    // The level is 0 when nothing was recorded, 1 when a record allows changes and 2 when it
    // refuses them. The site's answer needs level 1, so the first case fails it despite having a
    // live password.
    const std::vector<Case> cases = {
        {"nothing recorded", [](auto&) {}, 0, false},
        {"eligible", [](auto& f) { f.automaticSecurityUpgradeInfo = KRTAutomaticSecurityUpgradeInfo{}; }, 1, true},
        {"asked never to", [](auto& f) { f.automaticSecurityUpgradeInfo.emplace().supportsAutomaticUpgrades = false; }, 2, false},
        {"eligible, no password",
         [](auto& f) {
             // The recorded information stays and only the password goes, so the level is still 1
             // and the site alone says no. The deleted account below separates the two answers in
             // the same way.
             f.automaticSecurityUpgradeInfo = KRTAutomaticSecurityUpgradeInfo{};
             f.password.reset();
         },
         1, false},
        {"eligible, deleted",
         [](auto& f) {
             f.automaticSecurityUpgradeInfo = KRTAutomaticSecurityUpgradeInfo{};
             f.recentlyDeletedDate = outside::Date{1};
         },
         1, false},
    };
    for (const auto& c : cases) {
        auto f = login("id", "alice", {"example.com"});
        c.change(f);
        // The same record answers both questions, and the site is asked once with a known page and
        // once without, so the page is the only difference between those two answers.
        const auto record = KRTSavedAccount::make(f);
        EXPECT_EQ(record->automaticPasswordChangeAccountLevelEligibility(), c.accountLevel) << c.name;
        EXPECT_EQ(record->automaticPasswordChangeSiteEligibilityWithHasReliableChangePasswordURL(true), c.siteWithPage) << c.name;
        EXPECT_FALSE(record->automaticPasswordChangeSiteEligibilityWithHasReliableChangePasswordURL(false)) << c.name << ": no known page";
    }
}

TEST(ProtectionSpaceExtras, TheUserVisibleSiteLeavesOutWhatThePersonNeedNotRead) {
    struct Case {
        outside::marrowin::ProtectionSpace space;
        const char* visible;
    };
    const Case cases[] = {
        {{"www.shop.example", 443, "https", ""}, "shop.example"},
        {{"shop.example", 8443, "https", ""}, "shop.example:8443"},
        {{"intranet", 80, "http", ""}, "http://intranet"},
        {{"intranet", 8080, "http", ""}, "http://intranet:8080"},
        {{"www.", 443, "https", ""}, "www."},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_userVisibleSiteForProtectionSpace(c.space), c.visible) << c.space.host;
}
