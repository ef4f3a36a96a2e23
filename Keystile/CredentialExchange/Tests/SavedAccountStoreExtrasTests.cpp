/*
 * Checks how saved-account records and passkey-store passkeys become credential exchange items:
 * which credentials an item gets, in what order, and when a record yields no item. The plain tests
 * feed single records or a separate store to the conversion. The SavedPasskeyExchange tests share
 * a fixture whose account store and passkey store live in one directory and already hold one
 * passkey. Calls that take a callback answer only once the test runs the scheduler, so each such
 * test makes the call, runs the scheduler until idle, then reads what the callback stored. The
 * hz_importableItem overloads return their item directly and need no scheduler.
 */
#include <gtest/gtest.h>


#include "Keystile/CredentialExchange/KRTSavedAccountStoreExtras.h"
#include "Keystile/CredentialExchange/_SavedAccountConversion.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using Fields = KRTSavedAccount::Fields;
using Credential = HZImportableCredential;
using FieldType = HZImportableEditableField::FieldType;

// The factory's result is dereferenced unchecked, so pass only codes it accepts: 0, 1 and 2 give a
// generator, while 7, tried further down, gives none.
KRTTOTPGenerator generator(std::int64_t algorithm) {
    return *KRTTOTPGenerator::initWithKeyData({1, 2, 3, 4, 5}, outside::Date{}, 30, 6, algorithm, std::nullopt, std::nullopt, std::nullopt);
}

// A store of its own in `directory` that never polls for other writers.
outside::Result<std::shared_ptr<KRTSavedAccountStore>> savedAccountStoreIn(const std::filesystem::path& directory) {
    KRTSavedAccountStore::Options options;
    options.directory = directory;
    options.externalChangePollInterval = outside::dispatch::Duration(0);
    return KRTSavedAccountStore::makeWithOptions(options);
}

// Converts without a passkey store, so it suits records with no passkey or with one that does not
// decode. EXPECT is used because a function that returns a value cannot use ASSERT; after a
// failure the caller gets an empty item and its own checks go on.
HZImportableItem convert(Fields f) {
    auto item = hz_importableItem(*KRTSavedAccount::make(std::move(f)));
    EXPECT_TRUE(item);
    return item.value_or(HZImportableItem{});
}

// A record holding a passkey alone, with its key.
Fields passkeyOnly(std::string user, std::uint8_t credentialID) {
    // The user handle decodes and the identifier is built from bytes, so a test can spoil one
    // field and know that this field alone changed the outcome.
    Fields f;
    f.user = std::move(user);
    f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{credentialID});
    f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"rp.example"};
    f.passkeyUserHandle = "aA==";  // standard Base64 of "h"
    // Braces list the bytes themselves: this is one byte of value 7, not seven bytes. The
    // parenthesised form used further down, as in Data(32, 1), is a count and a value.
    f.passkeyPrivateKey = outside::Data{7};
    return f;
}

TEST(SavedAccountExchange, WhatARecordLacksIsLeftOutOfItsItem) {
    Fields bare;
    // The user is empty but present. A record whose user is unset would be skipped, as the next
    // test shows, and convert would then report a failure.
    bare.user = "";
    const HZImportableItem item = convert(bare);
    EXPECT_TRUE(item.credentials.empty());
    EXPECT_FALSE(item.scope);
    // The record sets neither date, yet the item still carries a modification date, and its
    // creation date is the same one.
    ASSERT_TRUE(item.lastModified);
    EXPECT_EQ(item.created, item.lastModified);

    // The record keeps the user handle as standard Base64: one that does not decode takes the
    // passkey out of the item, and the record's other credentials stay.
    Fields garbled = passkeyOnly("dan", 2);
    // The password gives the item a second possible credential, so the count of one below shows
    // that only the passkey was dropped, not the whole record.
    garbled.password = "pw";
    garbled.passkeyUserHandle = "not base64!";
    const HZImportableItem withoutPasskey = convert(garbled);
    ASSERT_EQ(withoutPasskey.credentials.size(), 1u);
    EXPECT_FALSE(std::holds_alternative<Credential::Passkey>(withoutPasskey.credentials[0].value));
}

TEST(SavedAccountExchange, RecordsWithoutUserOrWithoutPasskeyKeyAreSkippedAndTheRestKeepTheirOrder) {
    // Locals are destroyed in reverse order: the store goes first, then the directory it writes
    // to, then the scheduler its queue depends on.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    auto store = savedAccountStoreIn(dir.path());
    ASSERT_TRUE(store);
    std::vector<KRTSavedAccountPtr> records;
    // The element type is spelled out because a braced list that mixes string literals with
    // nullptr has no single type to deduce. The null entry stands for a record without a user.
    for (const char* user : std::initializer_list<const char*>{"b", nullptr, "a", "lost-key", "c"}) {
        Fields f;
        if (user) f.user = user;
        f.password = "pw";
        // The titles are what the result is compared by. If the record without a user were not
        // skipped, "none" would show up between "b" and "a".
        f.customTitle = user ? user : "none";
        // This record has a well-formed passkey but no key, and the new store has none for its
        // identifier either. The whole record is left out, even though its password alone would
        // have made an item.
        if (user && std::string(user) == "lost-key") {
            f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1});
            f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"rp.example"};
            f.passkeyUserHandle = "aA==";  // standard Base64 of "h"
        }
        records.push_back(KRTSavedAccount::make(std::move(f)));
    }
    // An empty optional means the callback never ran, which an empty list could not be told apart
    // from.
    std::optional<std::vector<HZImportableItem>> items;
    hz_importableItems(**store, records, [&](std::vector<HZImportableItem> result) { items = std::move(result); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(items);
    std::vector<std::string> titles;
    for (const auto& item : *items) titles.push_back(item.title);
    // Five records go in and three come out: the second and fourth are dropped, and the others
    // keep their relative order.
    EXPECT_EQ(titles, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_NE((*items)[0].id, (*items)[1].id);
}

TEST(SavedAccountExchange, APasskeyOfThePasskeyStoreTravelsWithItsKeyAndItsLargeBlobOnly) {
    outside::testing::TemporaryDirectory dir;
    KRTPasskeyStore store(true, nullptr, dir.path());
    auto plain = store.createPasskey("eve", "Eve", "rp.example", {'e'}, KRTOngoingSharingGroupIDNone);
    auto withBlob = store.createPasskey("fay", "Fay", "rp.example", {'f'}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(plain && withBlob);
    // Setting the blob changes only this copy of the passkey; save writes it to the store. The
    // passkey is then read back, so the export below works from what the store kept.
    withBlob->metadata.setData(KRTVaultringPasskey::Metadata::DataKeys::largeBlob, outside::Data{1, 2, 3});
    ASSERT_TRUE(store.save(*withBlob));
    auto kept = store.passkey(withBlob->credentialID, KRTOngoingSharingGroupIDNone, false);
    ASSERT_TRUE(kept);

    auto first = hz_importableItem(*plain, store);
    ASSERT_TRUE(first);
    // The reference points into first, which has to outlive it. std::get throws if the credential
    // is of another kind, and that also fails the test.
    const auto& passkey = std::get<Credential::Passkey>(first->credentials.at(0).value);
    EXPECT_EQ(passkey.userName, "eve");
    EXPECT_EQ(passkey.userDisplayName, "Eve");
    EXPECT_EQ(passkey.userHandle, outside::Data{'e'});
    EXPECT_FALSE(passkey.fido2Extensions) << "neither secret nor blob: no extensions at all";
    EXPECT_TRUE(outside::crypto::P256PrivateKey::fromPkcs8Der(passkey.key));

    // This passkey has a blob but no PRF secret. The extensions are therefore present, with the
    // HMAC part left out, and the size is 3 for the three bytes saved above.
    auto second = hz_importableItem(*kept, store);
    ASSERT_TRUE(second);
    const auto& blobbed = std::get<Credential::Passkey>(second->credentials.at(0).value);
    ASSERT_TRUE(blobbed.fido2Extensions && blobbed.fido2Extensions->largeBlob);
    EXPECT_FALSE(blobbed.fido2Extensions->hmacCredentials);
    EXPECT_EQ(blobbed.fido2Extensions->largeBlob->uncompressedSize, 3);

    // Only the identifier differs from a passkey that converts, so the missing key is the one
    // reason for getting no item.
    KRTVaultringPasskey missing = *plain;
    missing.credentialID = {0xFF};
    EXPECT_FALSE(hz_importableItem(missing, store)) << "a passkey whose key the store cannot give";
}

TEST(SavedAccountExchange, TheFirstGeneratorsAlgorithmCodeChoosesTheCodesAlgorithm) {
    const std::pair<std::int64_t, Credential::TOTP::Algorithm> cases[] = {
        {0, Credential::TOTP::Algorithm::sha1},
        {1, Credential::TOTP::Algorithm::sha256},
        {2, Credential::TOTP::Algorithm::sha512},
    };
    // The store's generators know no other code: one is refused where it is made.
    EXPECT_FALSE(KRTTOTPGenerator::initWithKeyData({1}, outside::Date{}, 30, 6, 7, std::nullopt, std::nullopt, std::nullopt));
    for (const auto& [code, algorithm] : cases) {
        Fields f;
        f.user = "u";
        // The second generator is fixed at code 1, SHA-256. If the conversion took the last
        // generator instead of the first, the cases for codes 0 and 2 would fail; the case for
        // code 1 could not tell.
        f.totpGenerators = {generator(code), generator(1)};
        const HZImportableItem item = convert(std::move(f));
        // Two generators yield a single code credential, and a user without a password adds no
        // login credential beside it.
        ASSERT_EQ(item.credentials.size(), 1u) << code;
        EXPECT_EQ(std::get<Credential::TOTP>(item.credentials[0].value).algorithm, algorithm) << code;
    }
}

// Starts each test with one passkey, for user "gil" at "rp.example", created in the passkey store
// that belongs to the account store. The helpers build a record that refers to this passkey, find
// a passkey in an item, and turn the asynchronous exports into plain return values by running the
// scheduler.
class SavedPasskeyExchange : public ::testing::Test {
protected:
    // The members below are initialised before this body runs, so the store is ready here. A
    // constructor cannot use ASSERT, so a failed creation is reported and leaves a default
    // passkey.
    SavedPasskeyExchange() {
        auto made = store.createPasskey("gil", "Gil", "rp.example", {'g'}, KRTOngoingSharingGroupIDNone);
        EXPECT_TRUE(made);
        passkey = made.valueOr(KRTVaultringPasskey{});
    }
    // Builds a record that names the fixture's passkey. With nullopt the key exists only in the
    // passkey store; with a value the record carries a key of its own as well.
    KRTSavedAccountPtr account(std::optional<outside::Data> keyInTheRecord) const {
        Fields f;
        f.user = "gil";
        f.password = "pw";
        f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(passkey.credentialID);
        f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"rp.example"};
        f.passkeyUserHandle = "Zw==";  // standard Base64 of "g"
        f.passkeyPrivateKey = std::move(keyInTheRecord);
        return KRTSavedAccount::make(std::move(f));
    }
    // Looks only at the last credential, because the conversion puts the passkey after password,
    // code and note. The result is null when the item is empty or ends in another kind. The
    // pointer leads into the item, so keep the item in a variable while using it.
    const Credential::Passkey* passkeyOf(const HZImportableItem& item) const {
        if (item.credentials.empty()) return nullptr;
        return std::get_if<Credential::Passkey>(&item.credentials.back().value);
    }
    const Credential::Passkey* passkeyOf(const std::optional<HZImportableItem>& item) const { return item ? passkeyOf(*item) : nullptr; }

    // The store's queue answers only when the test runs it.
    using Exported = std::pair<std::optional<outside::crypto::SecureBytes>, std::optional<HZImportableFIDO2Extensions>>;
    // Collects the answers in a vector rather than a single variable, so that a callback run twice
    // is caught as well as one that never runs. With no answer the pair is empty, which reads like
    // an export that found nothing, but the count check has already failed by then.
    Exported exported(const KRTSavedAccount::PasskeyCredentialID& credentialID) {
        std::vector<Exported> answers;
        hz_exportPasskey(*accounts, credentialID, [&](auto key, auto extensions) { answers.emplace_back(std::move(key), std::move(extensions)); });
        scheduler.runUntilIdle();
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? Exported{} : std::move(answers.front());
    }
    // Goes through the call that exports the key alone, so tests can compare its result with the
    // key that exported returns.
    std::optional<outside::crypto::SecureBytes> exportedKey(const KRTSavedAccount::PasskeyCredentialID& credentialID) {
        std::vector<std::optional<outside::crypto::SecureBytes>> answers;
        hz_exportPasskeyPrivateKey(*accounts, credentialID, [&](auto key) { answers.push_back(std::move(key)); });
        scheduler.runUntilIdle();
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? std::nullopt : std::move(answers.front());
    }
    std::vector<HZImportableItem> converted(std::vector<KRTSavedAccountPtr> records) {
        std::vector<std::vector<HZImportableItem>> answers;
        hz_importableItems(*accounts, std::move(records), [&](auto items) { answers.push_back(std::move(items)); });
        scheduler.runUntilIdle();
        EXPECT_EQ(answers.size(), 1u);
        return answers.empty() ? std::vector<HZImportableItem>{} : std::move(answers.front());
    }

    // The order of these members matters. The scheduler and the directory must exist before the
    // account store is opened, the passkey store comes from the account store, and the reference
    // binds to the passkey store. Destruction runs the other way, so the stores are released
    // before their directory is removed.
    outside::dispatch::TestScheduler scheduler;
    // The saved-account store and its own passkey store, beside it in the same directory.
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTSavedAccountStore> accounts = savedAccountStoreIn(dir.path()).valueOr(nullptr);
    std::shared_ptr<KRTPasskeyStore> passkeys = accounts->passkeyStore();
    KRTPasskeyStore& store = *passkeys;
    KRTVaultringPasskey passkey;
};

TEST_F(SavedPasskeyExchange, ASavedPasskeyTakesTheStoresKeyAndBothPRFSecretsMakingTheSecondOne) {
    // Asks for the secret with user verification only, so the other one does not exist yet when
    // the export starts. The result is checked twice: once for success of the call and once for a
    // value inside it.
    auto withUV = store.getCredRandomValue(passkey.credentialID, KRTOngoingSharingGroupIDNone, true, false);
    ASSERT_TRUE(withUV && *withUV);
    passkey.metadata.setData(KRTVaultringPasskey::Metadata::DataKeys::largeBlob, outside::Data{4, 5});
    // The fixture's copy of the passkey was taken before the secret was made. The check of
    // credentialWithUV below therefore also depends on this save leaving the stored secret in
    // place.
    ASSERT_TRUE(store.save(passkey));

    const auto items = converted({account(std::nullopt)});
    ASSERT_EQ(items.size(), 1u);
    const Credential::Passkey* exported = passkeyOf(items.front());
    ASSERT_TRUE(exported);
    EXPECT_TRUE(outside::crypto::P256PrivateKey::fromPkcs8Der(exported->key)) << "the key the store exports";
    ASSERT_TRUE(exported->fido2Extensions && exported->fido2Extensions->hmacCredentials && exported->fido2Extensions->largeBlob);
    const auto& hmac = *exported->fido2Extensions->hmacCredentials;
    EXPECT_EQ(hmac.algorithm, HZImportableFIDO2HMACCredential::Algorithm::sha256);
    EXPECT_EQ(hmac.credentialWithUV, outside::Data((*withUV)->begin(), (*withUV)->end()));
    // Read only after the conversion, since the conversion is what makes this secret. Reading the
    // stored value back shows that the exported one was kept and not thrown away.
    auto withoutUV = store.getCredRandomWithoutUVValue(passkey.credentialID, false);
    ASSERT_TRUE(withoutUV && *withoutUV) << "made by the export and kept";
    EXPECT_EQ(hmac.credentialWithoutUV, outside::Data((*withoutUV)->begin(), (*withoutUV)->end()));
    EXPECT_EQ(exported->fido2Extensions->largeBlob->uncompressedSize, 2);

    // A record that also keeps a key of its own exports the passkey store's, as every passkey does.
    const auto own = converted({account(outside::Data{7})}).at(0);
    // The item was copied out of the temporary list that converted returned, so the pointers
    // passkeyOf gives stay valid.
    ASSERT_TRUE(passkeyOf(own));
    EXPECT_EQ(passkeyOf(own)->key, exported->key);
    EXPECT_EQ(passkeyOf(own)->fido2Extensions, exported->fido2Extensions);
}

TEST_F(SavedPasskeyExchange, ALoginBecomesOneItemWithPasswordFirstCodeNoteAndPasskeyInThatOrder) {
    Fields f;
    f.user = "alice";
    f.password = "secret";
    f.protectionSpaces = {{"shop.example", 443, "https", ""}};
    f.additionalSites = {"shop.example"};
    f.notesEntry = "door code 1234";
    // The two codes differ on purpose: SHA-256 is expected below because code 1 comes first.
    f.totpGenerators = {generator(1), generator(0)};
    f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(passkey.credentialID);
    // The relying party and the user handle differ from those the store's passkey was created
    // with, "rp.example" and "g". The checks at the end expect the record's values, so only the
    // key is taken from the store.
    f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"shop.example"};
    f.passkeyUserHandle = "aGFuZGxl";  // standard Base64 of "handle"
    f.creationDate = outside::Date{100};
    f.lastModifiedDate = outside::Date{200};
    // Given the passkey store directly, the conversion answers at once and the scheduler is not
    // needed.
    const auto converted = hz_importableItem(*KRTSavedAccount::make(std::move(f)), &store);
    ASSERT_TRUE(converted);
    const HZImportableItem& item = *converted;

    EXPECT_EQ(item.id.size(), 16u);
    EXPECT_EQ(item.created, outside::Date{100});
    EXPECT_EQ(item.lastModified, outside::Date{200});
    // A site in both lists gives two equal addresses.
    EXPECT_EQ(item.urls(), (std::vector<std::string>{"https://shop.example/", "https://shop.example/"}));
    ASSERT_EQ(item.credentials.size(), 4u);
    auto* login = std::get_if<Credential::BasicAuthentication>(&item.credentials[0].value);
    ASSERT_TRUE(login && login->userName && login->password);
    EXPECT_EQ(login->userName->value, "alice");
    EXPECT_EQ(login->userName->fieldType, FieldType::string);
    EXPECT_EQ(login->password->value, "secret");
    EXPECT_EQ(login->password->fieldType, FieldType::concealedString);
    // The two fields and the item each carry an identifier, and a field must not reuse that of the
    // other field or of the item.
    EXPECT_NE(login->userName->id, login->password->id);
    EXPECT_NE(login->userName->id, item.id);
    auto* totp = std::get_if<Credential::TOTP>(&item.credentials[1].value);
    ASSERT_TRUE(totp);
    EXPECT_EQ(totp->algorithm, Credential::TOTP::Algorithm::sha256);
    EXPECT_EQ(totp->userName, "alice");
    EXPECT_EQ(totp->digits, 6);
    auto* note = std::get_if<Credential::Note>(&item.credentials[2].value);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->content.value, "door code 1234");
    auto* exported = std::get_if<Credential::Passkey>(&item.credentials[3].value);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->relyingPartyIdentifier, "shop.example");
    // The display name is the record's user, not "Gil", the name the store's passkey was created
    // with.
    EXPECT_EQ(exported->userDisplayName, "alice");
    EXPECT_EQ(exported->userHandle, (outside::Data{'h', 'a', 'n', 'd', 'l', 'e'}));
    const auto key = store.exportPrivateKey(passkey.credentialID);
    ASSERT_TRUE(key && *key);
    EXPECT_EQ(exported->key, outside::Data((*key)->begin(), (*key)->end())) << "the key the passkey store exports";
}

// A passkey brought from another credential manager is saved as an account that keeps its key,
// PRF secrets and large blob: the passkey store answers for it, and it exports as any other.
TEST_F(SavedPasskeyExchange, APasskeyKeptInItsRecordExportsThroughThePasskeyStore) {
    // A stated size of 0 stands for none given. In the first case the stored blob has 3 bytes and
    // 3 is expected; in the second 12 is stated for 2 bytes and 2 is expected, so the stated size
    // does not reach the item.
    const struct Case {
        const char* what;
        std::optional<outside::Data> blob;
        std::uint64_t statedSize;
        std::optional<outside::Data> withUV, withoutUV;
    } cases[] = {
        {"a blob without a stated size, the secret with user verification alone", outside::Data{5, 5, 5}, 0, outside::Data(32, 1), std::nullopt},
        {"a blob with another stated size, both secrets", outside::Data{5, 5}, 12, outside::Data(32, 1), outside::Data(32, 2)},
        {"neither", std::nullopt, 0, std::nullopt, std::nullopt},
    };
    // Each case gets an identifier of its own, sixteen bytes of 0x40, then 0x41, then 0x42,
    // because the cases share one store and must not meet each other's records.
    std::uint8_t next = 0x40;
    for (const auto& c : cases) {
        KRTSavedAccountStore::PasskeyToSave toSave{"kim", KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data(16, next++)),
                                                   {"rp.example"}, "aw==", outside::Data{3, 1, 4}, std::nullopt};
        toSave.largeBlob = c.blob;
        toSave.largeBlobUncompressedSize = c.statedSize;
        toSave.prfCredRandomWithUV = c.withUV;
        toSave.prfCredRandomWithoutUV = c.withoutUV;
        KRTSavedAccountPtr saved;
        // The save answers on the scheduler too. If it fails, saved is still null after the run
        // and the test stops before converting.
        accounts->_saveUser(toSave, [&](KRTSavedAccountPtr account) { saved = std::move(account); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(saved) << c.what;

        const auto items = converted({saved});
        ASSERT_EQ(items.size(), 1u) << c.what;
        const Credential::Passkey* got = passkeyOf(items.front());
        ASSERT_TRUE(got) << c.what;
        EXPECT_FALSE(items.front().scope) << c.what << ": no password, no scope";
        EXPECT_EQ(items.front().credentials.size(), 1u) << c.what;
        // The key comes back byte for byte. Three bytes are no real private key, so this also
        // shows that the export hands on the record's key without parsing it.
        EXPECT_EQ(got->key, (outside::Data{3, 1, 4})) << c.what;
        const auto key = exportedKey(toSave.credentialID);
        ASSERT_TRUE(key) << c.what;
        EXPECT_EQ(outside::Data(key->begin(), key->end()), (outside::Data{3, 1, 4})) << c.what;
        // The case without blob and secret has to leave the loop here, since the checks below
        // dereference both. They also expect both parts of the extensions, so a new case with only
        // one of the two would need checks of its own.
        if (!c.blob && !c.withUV) {
            EXPECT_FALSE(got->fido2Extensions) << c.what;
            continue;
        }
        ASSERT_TRUE(got->fido2Extensions && got->fido2Extensions->largeBlob && got->fido2Extensions->hmacCredentials) << c.what;
        // The uncompressed size is the number of bytes stored.
        EXPECT_EQ(got->fido2Extensions->largeBlob->uncompressedSize, static_cast<std::int64_t>(c.blob->size())) << c.what;
        EXPECT_EQ(got->fido2Extensions->largeBlob->data, *c.blob) << c.what;
        const auto& hmac = *got->fido2Extensions->hmacCredentials;
        EXPECT_EQ(hmac.credentialWithUV, *c.withUV) << c.what;
        // The second secret is the record's, or made by the export and kept in the record.
        const auto kept = accounts->savedAccountForUniqueIdentifier(saved->uniqueIdentifier());
        // The record is looked up again by its identifier because saved was handed out before the
        // export could add a second secret.
        ASSERT_TRUE(kept && kept->passkeyPRFWithoutUV()) << c.what;
        EXPECT_EQ(hmac.credentialWithoutUV, *kept->passkeyPRFWithoutUV()) << c.what;
        // Only the second case supplies this secret, 32 bytes of value 2, and must get it back. In
        // the first case its value cannot be known beforehand, so just its length and its stored
        // copy are compared.
        if (c.withoutUV) EXPECT_EQ(hmac.credentialWithoutUV, *c.withoutUV) << c.what;
        EXPECT_EQ(hmac.credentialWithoutUV.size(), KRTPasskeyStore::kCredRandomLength) << c.what;
        EXPECT_EQ(exported(toSave.credentialID).second, got->fido2Extensions) << c.what << ": the same secrets a second time";
    }
}

TEST_F(SavedPasskeyExchange, APasskeyWhoseKeyNoOneHasTakesItsItemWithIt) {
    // The identifier has the length the store uses and encodes properly, so it passes the decoding
    // checks and the conversion fails only for want of a key.
    const auto unknown = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data(KRTPasskeyStore::kCredentialIDLength, 0xEE));
    Fields f;
    f.user = "gil";
    f.password = "pw";
    f.passkeyCredentialID = unknown;
    f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"rp.example"};
    f.passkeyUserHandle = "Zw==";  // standard Base64 of "g"
    EXPECT_FALSE(hz_importableItem(*KRTSavedAccount::make(std::move(f)), &store));
    // Without a PRF secret or blob the passkey has no extensions at all.
    const auto item = hz_importableItem(*account(std::nullopt), &store);
    const Credential::Passkey* plain = passkeyOf(item);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->fido2Extensions);
    // The call itself succeeds and holds an empty optional. The conversion just above must not
    // have made a second secret, as this passkey never had a first.
    EXPECT_FALSE(store.getCredRandomWithoutUVValue(passkey.credentialID, false).value()) << "no second secret made without a first";
}

TEST_F(SavedPasskeyExchange, AnIdentifierOrHandleThatIsNoStandardBase64KeepsTheItemWithoutItsPasskeyWhateverTheKey) {
    // Both are checked before the key is asked for: a passkey no one has the key of, but whose
    // identifier or handle does not decode, leaves the item with its password. The identifier
    // of the store's own passkey in the URL-safe form is no standard Base64 either.
    const std::string known = KRTSavedAccount::passkeyCredentialIDWithBytes(passkey.credentialID).rawValue;
    std::string urlSafe = known;
    // Swaps the two characters in which the alphabets differ: '+' becomes '-', '/' becomes '_',
    // and others stay.
    for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    // Cuts the padding by erasing from just after the last character that is not '='. For "Zw=="
    // that character is at index 1, so erasing starts at 2 and leaves "Zw"; text without padding
    // is unchanged.
    urlSafe.erase(urlSafe.find_last_not_of('=') + 1);
    const struct Case {
        std::string what, credentialID, userHandle;
    } cases[] = {
        {"a handle that is no Base64", KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data(KRTPasskeyStore::kCredentialIDLength, 0xEE)).rawValue,
         "not base64!"},
        {"an identifier that is no Base64", "not base64!", "Zw=="},
        {"the store's passkey named in the URL-safe form", urlSafe, "Zw=="},
    };
    for (const auto& c : cases) {
        Fields f;
        f.user = "gil";
        f.password = "pw";
        f.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{c.credentialID};
        f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"rp.example"};
        f.passkeyUserHandle = c.userHandle;
        const auto item = hz_importableItem(*KRTSavedAccount::make(std::move(f)), &store);
        ASSERT_TRUE(item) << c.what;
        // One credential means that the password survived and the passkey did not. In the previous
        // test a well-formed passkey without a key removed the entire item.
        ASSERT_EQ(item->credentials.size(), 1u) << c.what;
        EXPECT_TRUE(std::holds_alternative<Credential::BasicAuthentication>(item->credentials[0].value)) << c.what;
        EXPECT_FALSE(exported(KRTSavedAccount::PasskeyCredentialID{c.credentialID}).first) << c.what;
    }
    // The identifier's own text names the passkey.
    EXPECT_TRUE(exported(KRTSavedAccount::PasskeyCredentialID{known}).first);
}

TEST_F(SavedPasskeyExchange, ExportingAPasskeyOrItsKeyGivesNothingForAnUnknownOne) {
    const auto known = KRTSavedAccount::passkeyCredentialIDWithBytes(passkey.credentialID);
    const auto unknown = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data(KRTPasskeyStore::kCredentialIDLength, 0xEE));
    // For the known passkey the pair has a key but no extensions, because the fixture gives it
    // neither a secret nor a blob.
    auto [key, extensions] = exported(known);
    ASSERT_TRUE(key);
    EXPECT_EQ(key, store.exportPrivateKey(passkey.credentialID).value());
    EXPECT_FALSE(extensions);
    EXPECT_EQ(exportedKey(known), key);

    std::vector<std::string> logged;
    // The sink writes to a local vector, so it has to be removed before the test returns. That is
    // why only EXPECT is used until then: a failing ASSERT would return early and leave the sink
    // pointing at a destroyed vector.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        // Other levels and categories are ignored, so unrelated log lines do not disturb the count
        // of two below.
        if (r.level == outside::log::Level::Error && r.category == "authorization") logged.push_back(r.message);
    });
    auto none = exported(unknown);
    EXPECT_FALSE(none.first);
    EXPECT_FALSE(none.second);
    EXPECT_FALSE(exportedKey(unknown));
    outside::log::setSinkForTesting(nullptr);
    // One message comes from each of the two failed exports, in the order they were called.
    // Searching backwards from position 0 with rfind matches only at the start, so the text after
    // the error code is left open.
    ASSERT_EQ(logged.size(), 2u);
    // The error's description is public.
    EXPECT_EQ(logged[0].rfind("Failed to export passkey: Error Domain=com.zantic.Marrowin.PasskeyStore Code=1", 0), 0u) << logged[0];
    EXPECT_EQ(logged[1].rfind("Failed to export passkey private key: Error Domain=com.zantic.Marrowin.PasskeyStore Code=1", 0), 0u) << logged[1];
}

TEST_F(SavedPasskeyExchange, EachOperationAnswersOnceOnTheStoresQueueAfterTheCallHasReturned) {
    const auto known = KRTSavedAccount::passkeyCredentialIDWithBytes(passkey.credentialID);
    std::vector<std::string> answered;
    // Called from each callback, it checks that the callback runs on the account store's queue and
    // not on the main one, then records the order of arrival.
    auto note = [&](const char* what) {
        EXPECT_TRUE(accounts->queue()->isCurrent()) << what;
        EXPECT_FALSE(outside::dispatch::Queue::main()->isCurrent()) << what;
        answered.emplace_back(what);
    };
    hz_importableItems(*accounts, {account(std::nullopt)}, [&](auto items) {
        EXPECT_EQ(items.size(), 1u);
        note("items");
    });
    hz_exportPasskey(*accounts, known, [&](auto key, auto) {
        EXPECT_TRUE(key);
        note("passkey");
    });
    hz_exportPasskeyPrivateKey(*accounts, known, [&](auto key) {
        EXPECT_TRUE(key);
        note("key");
    });
    // Checked before the scheduler runs: if a call answered straight away, its name would already
    // be in the list.
    EXPECT_TRUE(answered.empty()) << "nothing is answered on the caller's thread";
    scheduler.runUntilIdle();
    // The items were requested first but arrive last, because converting the records needs the
    // passkey's export to finish beforehand.
    EXPECT_EQ(answered, (std::vector<std::string>{"passkey", "key", "items"})) << "the records' export waits for their passkeys'";
}

TEST_F(SavedPasskeyExchange, TheStoresOwnPasskeysJoinTheItemsOnceAndTheirKeysAreWipedAfterUse) {
    // This passkey has no account record, so it can reach the list only through
    // hz_appendPasskeyStoreItems.
    auto other = store.createPasskey("hal", "Hal", "rp.example", {'h'}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(other);
    std::vector<HZImportableItem> items;
    items.push_back(*hz_importableItem(*account(std::nullopt), &store));
    // The store holds two passkeys, gil's and hal's. The list already contains gil's through the
    // account, so one item is added, giving two with hal's last.
    ASSERT_TRUE(hz_appendPasskeyStoreItems(store, items));
    ASSERT_EQ(items.size(), 2u) << "the account's passkey is not taken twice";
    ASSERT_TRUE(passkeyOf(items[1]));
    EXPECT_EQ(passkeyOf(items[1])->credentialID, other->credentialID);

    hz_wipeKeyMaterial(items);
    // Wiping works on the items in place: each passkey credential remains and just its key bytes
    // are gone.
    for (const auto& item : items) EXPECT_TRUE(passkeyOf(item)->key.empty());
}

}  // namespace
