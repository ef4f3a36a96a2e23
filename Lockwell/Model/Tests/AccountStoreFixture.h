// A fresh saved-account store in a private home, driven by a TestScheduler, with an account
// store over it. Shared by the account store tests.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "Lockwell/Model/VXAccountStore.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Testing/TemporaryDirectory.h"

class AccountStoreFixture : public ::testing::Test {
protected:
    static constexpr auto kPollInterval = std::chrono::milliseconds(100);

    void SetUp() override {
        outside::xdg::setHomeOverrideForTesting(home.path());
        // The settings of this home are fresh: views over the store draw monograms and never
        // start a web engine looking for site icons.
        KRTFeatureAvailability::setIsNetworkFetchingForTallykeepEnabled(false);
        KRTSavedAccountStore::Options options;
        options.directory = storeDirectory();
        options.externalChangePollInterval = kPollInterval;
        auto made = KRTSavedAccountStore::makeWithOptions(options);
        ASSERT_TRUE(made);
        saved = *made;
        store = VXAccountStore::make(saved);
        run();
    }

    void TearDown() override {
        store.reset();
        saved.reset();
        run();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    std::filesystem::path storeDirectory() const { return home.path() / "vaultring"; }
    void run() { scheduler.runUntilIdle(); }

    // Without a password, one of the user's own that no warning finds fault with.
    VXSaveAccountRequest request(std::string user, std::string site, std::string password = "") {
        std::string secret = password.empty() ? "Horse-" + user + "-Battery-7" : std::move(password);
        return VXSaveAccountRequest{.username = std::move(user), .password = std::move(secret), .userTypedWebsite = std::move(site)};
    }

    // Saves through the account store and runs until the reload is applied.
    VXAccount save(std::string user, std::string site, std::string password = "") {
        std::optional<VXAccount> result;
        store->saveAccount(request(std::move(user), std::move(site), std::move(password)),
                           [&](std::optional<VXAccount> a) { result = std::move(a); });
        run();
        EXPECT_TRUE(result);
        return result ? *result : VXAccount(VXAccount::MockData{});
    }

    std::vector<std::string> ids(const std::vector<VXAccount>& list) {
        std::vector<std::string> out;
        for (const auto& a : list) out.push_back(a.id());
        return out;
    }

    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTSavedAccountStore> saved;
    std::shared_ptr<VXAccountStore> store;
};
