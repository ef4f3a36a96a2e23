#include <gtest/gtest.h>

#include "Keystile/CredentialExchange/KRTSavedAccountStoreExtras.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using Fields = KRTSavedAccount::Fields;

TEST(SavedAccountExchange, ARecordBecomesOneItemWithEachOfItsCredentials) {
    Fields f;
    f.uniqueIdentifier = "id-1";
    f.user = "alice";
    f.password = "secret";
    f.protectionSpaces = {{"shop.example", 443, "https", ""}};
    f.notesEntry = "door code 1234";
    f.totpGenerators = {*KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP")};
    f.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{{9, 8}};
    f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"shop.example"};
    f.passkeyPrivateKey = outside::Data{1, 2, 3};
    const HZImportableItem item = hz_importableItem(*KRTSavedAccount::make(std::move(f)));

    EXPECT_EQ(item.id, (outside::Data{'i', 'd', '-', '1'}));
    EXPECT_EQ(item.urls, std::vector<std::string>{"https://shop.example"});
    ASSERT_EQ(item.credentials.size(), 4u);
    auto* login = std::get_if<HZImportableCredential::BasicAuthentication>(&item.credentials[0].value);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->userName, "alice");
    EXPECT_EQ(login->password, "secret");
    auto* passkey = std::get_if<HZImportableCredential::Passkey>(&item.credentials[1].value);
    ASSERT_TRUE(passkey);
    EXPECT_EQ(passkey->relyingPartyIdentifier, "shop.example");
    EXPECT_EQ(passkey->key, (outside::Data{1, 2, 3}));
    auto* totp = std::get_if<HZImportableCredential::TOTP>(&item.credentials[2].value);
    ASSERT_TRUE(totp);
    EXPECT_EQ(totp->algorithm, "sha1");
    EXPECT_EQ(totp->digits, 6);
    auto* note = std::get_if<HZImportableCredential::Note>(&item.credentials[3].value);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->content, "door code 1234");
}

TEST(SavedAccountExchange, ItemsKeepTheOrderOfTheRecordsGiven) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    KRTSavedAccountStore::Options options;
    options.directory = dir.path();
    options.externalChangePollInterval = outside::dispatch::Duration(0);
    auto store = KRTSavedAccountStore::makeWithOptions(options);
    ASSERT_TRUE(store);
    std::vector<KRTSavedAccountPtr> records;
    for (const char* id : {"b", "a", "c"}) {
        Fields f;
        f.uniqueIdentifier = id;
        records.push_back(KRTSavedAccount::make(std::move(f)));
    }
    std::optional<std::vector<HZImportableItem>> items;
    hz_importableItems(**store, records, [&](std::vector<HZImportableItem> result) { items = std::move(result); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[0].id, outside::Data{'b'});
    EXPECT_EQ((*items)[1].id, outside::Data{'a'});
    EXPECT_EQ((*items)[2].id, outside::Data{'c'});
    EXPECT_TRUE((*items)[0].credentials.empty());
}

}  // namespace
