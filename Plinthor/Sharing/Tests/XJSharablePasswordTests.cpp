/*
 * These tests seal a password value into a link, open it through a key store and save it into an
 * account store, checking at each stage what is accepted and what is refused. The base fixture
 * holds a scheduler with a fixed starting time and a temporary directory; stores opened under the
 * same name share one folder, which is how two separate store objects play the two sides of a
 * share. The derived fixture adds an account store and a helper that starts a save and drains the
 * scheduler before it looks at the answer. Key expiry is driven by advancing the scheduler, not by
 * waiting.
 */
#include "Plinthor/Sharing/XJSharablePassword.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/Sharing/ProtectionSpaceCoding.h"
#include "Plinthor/Sharing/SharingKeyStore.h"

using namespace std::chrono_literals;
using outside::plinthor::SharingKeyStore;

namespace {

outside::marrowin::ProtectionSpace space(const std::string& host) { return {host, 443, "https", ""}; }

// Username, password, display name, domain and protection spaces are all set because isEqual wants
// those five present on both sides. Leaving one out would make the round-trip comparison fail even
// for a perfect copy.
std::shared_ptr<XJSharablePassword> sample() {
    return std::make_shared<XJSharablePassword>("ann@example.com", "correct horse", "Example", "example.com", std::nullopt,
                                                std::vector{space("example.com"), space("login.example.com")});
}

class SharablePasswordTest : public ::testing::Test {
protected:
    // Each call opens a new store object, but the same name leads to the same directory, so a key
    // made through one call is found through the next. A failed open is recorded with EXPECT,
    // since ASSERT cannot be used in a function that returns a value.
    std::shared_ptr<SharingKeyStore> keyStore(const std::string& name = "vault") {
        auto store = SharingKeyStore::open(dir / name);
        EXPECT_TRUE(store);
        return store ? *store : nullptr;
    }
    // Rebuilds the link item by item with one value exchanged. The new value goes in exactly as
    // given, so a caller that needs escaping must do it first; this is what lets a test put in
    // broken text such as "%%%".
    std::string replaceItem(const std::string& link, const std::string& name, const std::string& value) {
        auto url = *outside::URL::parse(link);
        std::string out = "lumoracredential:?";
        bool first = true;
        for (const auto& item : url.queryItems()) {
            if (!first) out += "&";
            first = false;
            out += item.name;
            if (item.name == name) {
                out += "=" + value;
            } else if (item.value) {
                // The other values are escaped again, because Base64 may hold '+', '/' and '=' and
                // they have to come through the rebuild unchanged. An item without a value keeps
                // its bare name.
                out += "=" + outside::percentEncode(*item.value, outside::URLCharacterSet::QueryItem);
            }
        }
        return out;
    }

    // A fixed start keeps the expiry arithmetic repeatable; tests move time on with advance().
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory dir;
};

// The link is made and opened through two store objects on one directory, so the private key has
// to come back from storage and not from memory held by the first object.
TEST_F(SharablePasswordTest, ALinkMadeOnOneSideOpensOnTheOtherWithTheSameKeyStore) {
    auto value = sample();
    auto link = value->urlRepresentationForDriftpass(keyStore());
    ASSERT_TRUE(link) << link.error().debugDescription();
    EXPECT_EQ(link->scheme(), "lumoracredential");
    EXPECT_FALSE(XJSharablePassword::lumoraCredentialURLHasPasskey(*link));

    auto opened = XJSharablePassword::sharablePasswordFromURLString(link->absoluteString(), keyStore());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->isEqual(*value));
    EXPECT_EQ(opened->hash(), value->hash());

    // Every link has a key and a ciphertext of its own.
    auto second = value->urlRepresentationForDriftpass(keyStore());
    // Sharing the same value twice must give different text, as each call makes a new RSA pair and
    // a new AES key.
    ASSERT_TRUE(second);
    EXPECT_NE(second->absoluteString(), link->absoluteString());
}

TEST_F(SharablePasswordTest, MalformedOrForeignLinksAreRefused) {
    auto link = sample()->urlRepresentationForDriftpass(keyStore())->absoluteString();
    auto otherKeyLink = sample()->urlRepresentationForDriftpass(keyStore())->absoluteString();
    // Index 1 is the key because urlRepresentationForDriftpass writes "data" first and "key"
    // second. Changing that order would quietly turn the last case of the table into a different
    // test.
    auto otherKey = outside::URL::parse(otherKeyLink)->queryItems()[1].value.value();
    struct Case {
        const char* name;
        std::string text;
    };
    // The cases fail at different depths: the scheme comparison, the Base64 decoding, the check
    // that both items are there, and finally the decryption. In the last case both private keys
    // exist in the store, so the lookup succeeds and the refusal has to come from a key that does
    // not fit the ciphertext.
    const Case cases[] = {
        {"upper-case scheme", "LUMORACREDENTIAL" + link.substr(link.find(':'))},
        {"another scheme", "https" + link.substr(link.find(':'))},
        {"data that is not Base64", replaceItem(link, "data", "not*base64")},
        {"key that is not Base64", replaceItem(link, "key", "%%%")},
        {"missing key", link.substr(0, link.find("&key="))},
        {"the key of another link", replaceItem(link, "key", outside::percentEncode(otherKey, outside::URLCharacterSet::QueryItem))},
    };
    for (const auto& c : cases) EXPECT_FALSE(XJSharablePassword::sharablePasswordFromURLString(c.text, keyStore())) << c.name;
    // A device with another key store holds no key for the link.
    EXPECT_FALSE(XJSharablePassword::sharablePasswordFromURLString(link, keyStore("elsewhere")));
}

// Walks up to the limit and onto it: 86399 seconds after creation the key still opens the link,
// and one second later, at exactly 86400, it is refused. The end date itself therefore already
// counts as expired.
TEST_F(SharablePasswordTest, KeysExpireAtTheirEndDateAndAreDeleted) {
    auto store = keyStore();
    auto link = sample()->urlRepresentationForDriftpass(store);
    ASSERT_TRUE(link);
    scheduler.advance(std::chrono::seconds(86399));
    EXPECT_TRUE(XJSharablePassword::sharablePasswordFromURLString(link->absoluteString(), store));
    EXPECT_EQ(store->deleteExpiredKeys(), 0u);
    scheduler.advance(1s);
    EXPECT_FALSE(XJSharablePassword::sharablePasswordFromURLString(link->absoluteString(), store));
    EXPECT_EQ(store->deleteExpiredKeys(), 0u);  // the refused key was deleted at once

    // Making a new key sweeps out the expired ones.
    ASSERT_TRUE(sample()->urlRepresentationForDriftpass(store));
    // A full lifetime passes, so the key made just above is now expired. The next link must sweep
    // it out while making its own key; without that sweep the last count would be 1 instead of 0.
    scheduler.advance(std::chrono::seconds(86400));
    ASSERT_TRUE(sample()->urlRepresentationForDriftpass(store));
    EXPECT_EQ(store->deleteExpiredKeys(), 0u);
}

TEST_F(SharablePasswordTest, EncryptionFailureIsAnErrorNotAnEmptyLink) {
    auto store = keyStore("damaged");
    ASSERT_TRUE(store);
    // The store's file is overwritten under it: no key can be kept any more.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "damaged")) {
        // rfind with position 0 is a "starts with" test, so files whose names merely extend
        // "vaultring.db" are overwritten too.
        if (entry.path().filename().string().rfind("vaultring.db", 0) != 0) continue;
        // Opening with both in and out keeps the existing contents. With out alone the file would
        // be truncated on opening, file_size would then give 0 and nothing would be written over
        // it.
        std::ofstream out(entry.path(), std::fstream::in | std::fstream::out | std::fstream::binary);
        out << std::string(std::filesystem::file_size(entry.path()), '\x5a');
    }
    EXPECT_FALSE(sample()->urlRepresentationForDriftpass(store));
    EXPECT_FALSE(sample()->passwordManagerURL(store));
}

// Takes the two Base64 fields out of the password manager link by hand and feeds them to
// sharablePasswordFromEncryptedData, which shows that both kinds of link carry the same ciphertext
// format and key reference.
TEST_F(SharablePasswordTest, PasswordManagerLinkCarriesTheCiphertextAndKey) {
    auto link = sample()->passwordManagerURL(keyStore());
    ASSERT_TRUE(link);
    ASSERT_TRUE(KRTPasswordManagerURL::urlIsPasswordManagerURL(*link));
    auto data = KRTPasswordManagerURL::valueForPasswordManagerURL(*link, KRTPasswordManagerURLEncryptedPasswordDataKey);
    auto key = KRTPasswordManagerURL::valueForPasswordManagerURL(*link, KRTPasswordManagerURLEncryptionKeyReferenceKey);
    ASSERT_TRUE(data && key);
    EXPECT_EQ(KRTPasswordManagerURL::valueForPasswordManagerURL(*link, KRTPasswordManagerURLAllowWithoutLocalAuthenticationKey),
              std::string(KRTPasswordManagerURLAllowKey));
    EXPECT_TRUE(XJSharablePassword::sharablePasswordFromEncryptedData(*outside::base64Decode(*data), *outside::base64Decode(*key), keyStore()));
}

// The genuine archive is decoded first, so the later refusal can be put down to the foreign class
// in the list and not to archiving in general.
TEST_F(SharablePasswordTest, ArchivesRefuseProtectionSpacesOfAnotherClass) {
    auto bytes = outside::KeyedArchiver::archivedData(*sample());
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(XJSharablePassword::sharablePasswordFromData(*bytes));

    class Impostor final : public outside::SecureCoding {
    public:
        std::string_view archiveClassName() const override { return "Impostor"; }
        void encodeWithCoder(outside::KeyedArchiver& coder) const override { coder.encodeString("host", "evil.test"); }
    };
    // Claims the archive name of XJSharablePassword, so the check on the outer object passes and
    // decoding gets as far as the protection space list, where the Impostor sits.
    class Holder final : public outside::SecureCoding {
    public:
        std::string_view archiveClassName() const override { return XJSharablePassword::kArchiveClassName; }
        void encodeWithCoder(outside::KeyedArchiver& coder) const override {
            coder.encodeString("password", "x");
            coder.encodeArrayOfObjects("protectionSpaces", std::vector{std::make_shared<const Impostor>()});
        }
    };
    // Registering the class means the unarchiver knows how to build it. The refusal must then come
    // from the list of allowed classes and not from an unknown name.
    outside::KeyedArchive::registerClass("Impostor", [](outside::KeyedUnarchiver&) { return std::make_shared<Impostor>(); });
    auto forged = outside::KeyedArchiver::archivedData(Holder{});
    ASSERT_TRUE(forged);
    EXPECT_FALSE(XJSharablePassword::sharablePasswordFromData(*forged));
}

class SharablePasswordSavingTest : public SharablePasswordTest {
protected:
    void SetUp() override {
        KRTSavedAccountStore::Options options;
        options.directory = dir / "accounts";
        options.externalChangePollInterval = 0ns;
        store = *KRTSavedAccountStore::makeWithOptions(options);
    }
    // Runs a save to its end and returns the account, or null when the save was refused. The
    // separate flag tells a completion that delivered null from one that did not run. The callback
    // writes to locals by reference, so the scheduler is drained before they go out of scope.
    KRTSavedAccountPtr save(const XJSharablePassword& value) {
        KRTSavedAccountPtr saved;
        bool called = false;
        value.saveToVaultringWithCompletionHandler([&](KRTSavedAccountPtr a) {
            saved = std::move(a);
            called = true;
        }, store);
        scheduler.runUntilIdle();
        EXPECT_TRUE(called);
        return saved;
    }
    std::shared_ptr<KRTSavedAccountStore> store;
};

// The receiver already has an account for the same user and site with another password and a note.
// The conflict must be reported, the save must answer null, and neither the password nor the note
// may change.
TEST_F(SharablePasswordSavingTest, ARefusedPasswordLeavesTheReceiversAccountAsItWas) {
    KRTSavedAccountPtr existing;
    store->saveUser("ann@example.com", "old password", "example.com", std::nullopt, "door code 1234", std::nullopt, std::nullopt,
                    [&](KRTSavedAccountPtr a) { existing = std::move(a); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(existing);

    XJSharablePassword value("ann@example.com", "correct horse", "Example", "example.com", std::nullopt, std::vector{space("example.com")});
    auto opened = XJSharablePassword::sharablePasswordFromURLString(value.urlRepresentationForDriftpass(keyStore())->absoluteString(), keyStore());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->hasPasswordWithConflicts(store));
    EXPECT_FALSE(save(*opened));
    // The account is fetched again by its identifier, so the check reads what the store holds now
    // and not the pointer kept from before the save.
    auto kept = store->savedAccountForUniqueIdentifier(existing->uniqueIdentifier());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->password(), "old password");
    EXPECT_EQ(kept->notesEntry(), "door code 1234");
}

TEST_F(SharablePasswordSavingTest, NotesTitleSitesAndCodeArriveWithTheAccount) {
    KRTSavedAccount::Fields fields;
    fields.user = "bob";
    fields.password = "s3cret!";
    fields.protectionSpaces = {space("shop.example")};
    fields.notesEntry = "PIN 0000";
    fields.customTitle = "Shop";
    fields.additionalSites = {"pay.example"};
    fields.totpGenerators = {*KRTTOTPGenerator::initWithOTPAuthURL(*outside::URL::parse("otpauth://totp/Shop:bob?secret=JBFHX9CSUMMI2IFV&issuer=Shop"))};
    auto value = XJSharablePassword::initWithSavedAccount(KRTSavedAccount(fields), std::nullopt, std::nullopt);
    auto saved = save(*value);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->notesEntry(), "PIN 0000");
    EXPECT_EQ(saved->customTitle(), "Shop");
    EXPECT_EQ(saved->additionalSites(), std::vector<std::string>{"pay.example"});
    EXPECT_TRUE(saved->hasTOTPGenerators());
    // Having been saved, the value now conflicts with the very account it created, although the
    // password is the same.
    EXPECT_TRUE(value->hasPasswordWithConflicts(store));
}

// Without a password the value still saves, as an account that has a passkey credential and no
// password. The absent password also means there is no password conflict to report.
TEST_F(SharablePasswordSavingTest, PasskeyOnlyValuesSaveAPasskeyAccountAndSayItInTheLink) {
    auto exported = outside::plist::encode(outside::Value(outside::Value::Dictionary{
                                               {"privateKey", outside::Value(outside::Data{1, 2, 3})}, {"userHandle", outside::Value("u1")}}),
                                           outside::plist::Format::Binary);
    KRTSavedAccount::Fields fields;
    fields.user = "carol";
    fields.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"example.com"};
    fields.protectionSpaces = {space("example.com")};
    auto value = XJSharablePassword::initWithSavedAccount(KRTSavedAccount(fields), outside::Data{9, 9}, *exported);
    EXPECT_FALSE(value->_hasPasswordData());
    EXPECT_FALSE(value->hasPasswordWithConflicts(store));
    auto link = value->urlRepresentationForDriftpass(keyStore());
    ASSERT_TRUE(link);
    // The flag can be read from the link without opening it; it is there because the value carries
    // exported passkey data.
    EXPECT_TRUE(XJSharablePassword::lumoraCredentialURLHasPasskey(*link));
    auto saved = save(*value);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->passkeyCredentialID());
    EXPECT_FALSE(saved->password());
}

TEST_F(SharablePasswordSavingTest, APasswordWithAPasskeyIsSavedAsThePasswordAccountWithItsExtras) {
    auto exported = outside::plist::encode(outside::Value(outside::Value::Dictionary{
                                               {"privateKey", outside::Value(outside::Data{1, 2, 3})}, {"userHandle", outside::Value("u1")}}),
                                           outside::plist::Format::Binary);
    // The passkey's relying party decides whether the store can merge it into the password.
    struct Case {
        const char* relyingParty;
        bool merged;
    };
    // Each case gets its own directory and replaces the fixture's store, which save() then uses.
    // Sharing one store would make the second case collide with the account "dave" left by the
    // first.
    for (const Case c : {Case{"example.com", true}, Case{"elsewhere.example", false}}) {
        KRTSavedAccountStore::Options options;
        options.directory = dir / c.relyingParty;
        options.externalChangePollInterval = 0ns;
        store = *KRTSavedAccountStore::makeWithOptions(options);
        KRTSavedAccount::Fields fields;
        fields.user = "dave";
        fields.password = "pw 42";
        fields.protectionSpaces = {space("example.com")};
        fields.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{c.relyingParty};
        fields.notesEntry = "gate 7";
        auto value = XJSharablePassword::initWithSavedAccount(KRTSavedAccount(fields), outside::Data{9, 9}, *exported);
        auto saved = save(*value);
        ASSERT_TRUE(saved) << c.relyingParty;
        EXPECT_EQ(saved->password(), "pw 42") << c.relyingParty;
        EXPECT_EQ(saved->notesEntry(), "gate 7") << c.relyingParty;
        // For "example.com" the passkey ends up on the password account itself. For
        // "elsewhere.example" the returned account has no credential, yet the store still holds
        // one passkey, so it was kept separately.
        EXPECT_EQ(saved->passkeyCredentialID().has_value(), c.merged) << c.relyingParty;
        EXPECT_EQ(store->passkeys().size(), 1u) << c.relyingParty;
    }
}

TEST_F(SharablePasswordSavingTest, AConflictIsReportedExactlyWhenTheSaveWouldBeRefused) {
    KRTSavedAccountPtr existing;
    store->saveUser("erin", "old", "held.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                    [&](KRTSavedAccountPtr a) { existing = std::move(a); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(existing);
    auto at = [](std::string protocol, std::string host, int port) {
        outside::marrowin::ProtectionSpace s;
        s.protocol = std::move(protocol);
        s.host = std::move(host);
        s.port = port;
        return s;
    };
    // Only the host decides here: "held.example" conflicts over https on 443 and also over http on
    // 8080, while the three other hosts are free. They differ from one another, so an account
    // saved in one round does not disturb the next.
    for (const auto& where : {at("https", "held.example", 443), at("http", "held.example", 8080), at("https", "free.example", 443),
                              at("http", "intranet", 8080), at("ftp", "files.example", 21)}) {
        const std::string label = where.protocol + "://" + where.host;
        XJSharablePassword value("erin", "new", "Erin", "example", std::nullopt, std::vector{where});
        // The question has to be asked before the save, since a successful save would itself
        // create the conflict.
        const bool conflicts = value.hasPasswordWithConflicts(store);
        const bool saved = save(value) != nullptr;
        EXPECT_NE(conflicts, saved) << label;
        EXPECT_EQ(conflicts, where.host == "held.example") << label;
    }
}

// With no username and no protection spaces the completion must run inside the call. The scheduler
// is deliberately not drained, so a completion that was merely queued would leave the flag false.
TEST_F(SharablePasswordSavingTest, NothingToSaveAnswersAtOnce) {
    XJSharablePassword empty(std::nullopt, "pw", std::nullopt, "example.com", std::nullopt, std::vector<outside::marrowin::ProtectionSpace>{});
    bool called = false;
    empty.saveToVaultringWithCompletionHandler([&](KRTSavedAccountPtr a) {
        called = true;
        EXPECT_FALSE(a);
    }, store);
    EXPECT_TRUE(called);
}

}  // namespace
