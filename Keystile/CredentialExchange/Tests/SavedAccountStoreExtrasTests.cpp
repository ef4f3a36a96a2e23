#include <gtest/gtest.h>

#include "Keystile/CredentialExchange/KRTSavedAccountStoreExtras.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using Fields = KRTSavedAccount::Fields;
using Credential = HZImportableCredential;
using FieldType = HZImportableEditableField::FieldType;

KRTTOTPGenerator generator(std::int64_t algorithm) {
    return *KRTTOTPGenerator::initWithKeyData({1, 2, 3, 4, 5}, outside::Date{}, 30, 6, algorithm, std::nullopt, std::nullopt, std::nullopt);
}

HZImportableItem convert(Fields f) {
    auto item = hz_importableItem(*KRTSavedAccount::make(std::move(f)));
    EXPECT_TRUE(item);
    return item.value_or(HZImportableItem{});
}

TEST(SavedAccountExchange, ALoginBecomesOneItemWithPasswordFirstCodeNoteAndPasskeyInThatOrder) {
    Fields f;
    f.user = "alice";
    f.password = "secret";
    f.protectionSpaces = {{"shop.example", 443, "https", ""}};
    f.additionalSites = {"shop.example"};
    f.notesEntry = "door code 1234";
    f.totpGenerators = {generator(1), generator(0)};
    f.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{{9, 8}};
    f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"shop.example"};
    f.passkeyUserHandle = "handle";
    f.passkeyPrivateKey = outside::Data{1, 2, 3};
    f.creationDate = outside::Date{100};
    f.lastModifiedDate = outside::Date{200};
    const HZImportableItem item = convert(std::move(f));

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
    auto* passkey = std::get_if<Credential::Passkey>(&item.credentials[3].value);
    ASSERT_TRUE(passkey);
    EXPECT_EQ(passkey->relyingPartyIdentifier, "shop.example");
    EXPECT_EQ(passkey->userDisplayName, "alice");
    EXPECT_EQ(passkey->userHandle, (outside::Data{'h', 'a', 'n', 'd', 'l', 'e'}));
    EXPECT_EQ(passkey->key, (outside::Data{1, 2, 3}));
}

TEST(SavedAccountExchange, WhatARecordLacksIsLeftOutOfItsItem) {
    Fields bare;
    bare.user = "";
    const HZImportableItem item = convert(bare);
    EXPECT_TRUE(item.credentials.empty());
    EXPECT_FALSE(item.scope);
    ASSERT_TRUE(item.lastModified);
    EXPECT_EQ(item.created, item.lastModified);

    Fields passkeyOnly;
    passkeyOnly.user = "bob";
    passkeyOnly.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{{1}};
    passkeyOnly.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"rp.example"};
    passkeyOnly.passkeyUserHandle = "h";
    passkeyOnly.passkeyPrivateKey = outside::Data{7};
    const HZImportableItem withPasskey = convert(passkeyOnly);
    EXPECT_FALSE(withPasskey.scope);
    ASSERT_EQ(withPasskey.credentials.size(), 1u);
    EXPECT_EQ(withPasskey.credentials[0].typeTag(), "passkey");
}

TEST(SavedAccountExchange, RecordsWithoutUserOrWithoutPasskeyKeyAreSkippedAndTheRestKeepTheirOrder) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    KRTSavedAccountStore::Options options;
    options.directory = dir.path();
    options.externalChangePollInterval = outside::dispatch::Duration(0);
    auto store = KRTSavedAccountStore::makeWithOptions(options);
    ASSERT_TRUE(store);
    std::vector<KRTSavedAccountPtr> records;
    for (const char* user : std::initializer_list<const char*>{"b", nullptr, "a", "lost-key", "c"}) {
        Fields f;
        if (user) f.user = user;
        f.password = "pw";
        f.customTitle = user ? user : "none";
        if (user && std::string(user) == "lost-key") {
            f.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{{1}};
            f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"rp.example"};
            f.passkeyUserHandle = "h";
        }
        records.push_back(KRTSavedAccount::make(std::move(f)));
    }
    std::optional<std::vector<HZImportableItem>> items;
    hz_importableItems(**store, records, [&](std::vector<HZImportableItem> result) { items = std::move(result); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(items);
    std::vector<std::string> titles;
    for (const auto& item : *items) titles.push_back(item.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_NE((*items)[0].id, (*items)[1].id);
}

}  // namespace
