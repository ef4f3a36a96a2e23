#include <gtest/gtest.h>

#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/CallerIdentity.h"
#include "Plinthor/AppCredentials/XJSharablePassword.h"

namespace {

class SharablePasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::xdg::setHomeOverrideForTesting(home.path());
        previousCaller = outside::vaultring::CallerIdentity::currentProcess();
        auto caller = previousCaller;
        caller.accessGroups.push_back(std::string(XJSharablePassword::kKeyAccessGroup));
        outside::vaultring::CallerIdentity::setCurrentProcess(caller);
        options.directory = home.path() / "vaultring";
    }
    void TearDown() override {
        store.reset();
        scheduler.runUntilIdle();
        outside::vaultring::CallerIdentity::setCurrentProcess(previousCaller);
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    std::shared_ptr<KRTSavedAccountStore> savedAccountStore() {
        if (!store) {
            KRTSavedAccountStore::Options o;
            o.directory = options.directory;
            o.externalChangePollInterval = std::chrono::milliseconds(0);
            store = *KRTSavedAccountStore::makeWithOptions(o);
        }
        return store;
    }

    static XJSharablePassword sample() {
        XJSharablePassword::Fields f;
        f.username = "ada";
        f.password = "Horse-Battery-Staple-7";
        f.displayName = "example.com";
        f.highLevelDomain = "example.com";
        f.protectionSpaces = {{"example.com", 443, "https", ""}};
        f.notesEntry = "front door";
        f.additionalSites = {"login.example.com"};
        return XJSharablePassword(f);
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    outside::vaultring::CallerIdentity previousCaller;
    XJSharablePassword::KeyStoreOptions options;
    std::shared_ptr<KRTSavedAccountStore> store;
};

}  // namespace

TEST_F(SharablePasswordTest, ReadsBackOnlyWithAKeyOfThisDeviceAndOnlyOnce) {
    const auto original = sample();
    auto information = original.encryptionInformationWithNewKey(options);
    ASSERT_TRUE(information);
    auto read = XJSharablePassword::sharablePasswordFromEncryptedData(information->encryptedPasswordData,
                                                                      information->encryptionKeyReference, options);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, original);
    EXPECT_FALSE(XJSharablePassword::sharablePasswordFromEncryptedData(information->encryptedPasswordData,
                                                                       information->encryptionKeyReference, options))
        << "a key serves one transfer";
}

TEST_F(SharablePasswordTest, RefusesWhatNoSessionOfThisDeviceMade) {
    const auto original = sample();
    auto a = original.encryptionInformationWithNewKey(options);
    auto b = original.encryptionInformationWithNewKey(options);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->encryptedPasswordData, b->encryptedPasswordData);
    EXPECT_NE(a->encryptionKeyReference, b->encryptionKeyReference);

    auto tampered = a->encryptedPasswordData;
    tampered.back() ^= 1;
    EXPECT_FALSE(XJSharablePassword::sharablePasswordFromEncryptedData(tampered, a->encryptionKeyReference, options));
    const outside::Data foreign{'n', 'o', 't', '-', 'o', 'u', 'r', 's'};
    EXPECT_FALSE(XJSharablePassword::sharablePasswordFromEncryptedData(b->encryptedPasswordData, foreign, options));

    auto expiring = options;
    expiring.keyLifetimeSeconds = -1;
    auto expired = original.encryptionInformationWithNewKey(expiring);
    ASSERT_TRUE(expired);
    EXPECT_FALSE(XJSharablePassword::sharablePasswordFromEncryptedData(expired->encryptedPasswordData,
                                                                       expired->encryptionKeyReference, options));

    outside::vaultring::CallerIdentity::setCurrentProcess(previousCaller);  // not entitled to sharing keys
    EXPECT_FALSE(XJSharablePassword::sharablePasswordFromEncryptedData(b->encryptedPasswordData, b->encryptionKeyReference, options));
    EXPECT_FALSE(original.encryptionInformationWithNewKey(options));
}

TEST_F(SharablePasswordTest, ArchivesAcceptOnlyTheirFieldKinds) {
    auto data = sample().archivedData();
    ASSERT_TRUE(data);
    auto back = XJSharablePassword::sharablePasswordFromData(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sample());
    EXPECT_FALSE(XJSharablePassword::sharablePasswordFromData(outside::Data{1, 2, 3}));
}

TEST_F(SharablePasswordTest, CredentialDataAndSaving) {
    XJSharablePassword::Fields noSpaces = sample().fields();
    noSpaces.protectionSpaces.clear();
    EXPECT_FALSE(XJSharablePassword(noSpaces).hasAnyCredentialData());
    EXPECT_FALSE(XJSharablePassword(noSpaces).hasPasswordWithConflicts(*savedAccountStore()));

    const auto shared = sample();
    EXPECT_TRUE(shared.hasAnyCredentialData());
    EXPECT_FALSE(shared.hasPasswordWithConflicts(*savedAccountStore()));
    KRTSavedAccountPtr saved;
    bool done = false;
    shared.saveToVaultring(savedAccountStore(), [&](KRTSavedAccountPtr account) {
        saved = account;
        done = true;
    });
    ASSERT_TRUE(scheduler.runUntil([&] { return done; }));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->user(), "ada");
    EXPECT_EQ(saved->notesEntry(), "front door");
    EXPECT_EQ(saved->additionalSites(), std::vector<std::string>{"login.example.com"});
    EXPECT_TRUE(shared.hasPasswordWithConflicts(*savedAccountStore())) << "the same account is there now";
}
