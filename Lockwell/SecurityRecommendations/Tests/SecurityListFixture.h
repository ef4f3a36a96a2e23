// The recommendations list's fixture: a recording mock account store over a saved-account store
// in a temporary directory, app defaults of their own, and recommendations made from real
// password warnings, published as the store publishes them.
#pragma once

#include <gtest/gtest.h>

#include "Lockwell/SecurityRecommendations/Tests/RecommendationsRecordingStore.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/Tests/Support/VXAppSecurityRecommendationsModelTestAccess.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

class SecurityListFixture : public ::testing::Test {
public:
    // A recommendation of a warning with these issues for a new account of `user` at
    // "<user>.example"; `hidden` marks the warning hidden by the user, `onlyOfDomain` says no
    // other account shares the domain.
    static VXSecurityRecommendation warned(const std::string& user, KRTPasswordWarningIssueTypes issues, bool hidden = false,
                                           bool onlyOfDomain = false) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "unique-" + user;
        f.user = user;
        f.password = "pw";
        outside::marrowin::ProtectionSpace space;
        space.host = user + ".example";
        f.protectionSpaces = {space};
        if (hidden) f.hiddenWarningIssueTypes = issues;
        return VXSecurityRecommendation(std::make_shared<const KRTPasswordWarning>(KRTSavedAccount::make(std::move(f)), issues, onlyOfDomain));
    }

protected:
    SecurityListFixture() {
        KRTSavedAccountStore::Options options;
        options.directory = directory.path() / "vaultring";
        options.externalChangePollInterval = outside::dispatch::Duration(0);
        store = RecommendationsRecordingStore::make(*KRTSavedAccountStore::makeWithOptions(options));
        scheduler.runUntilIdle();
    }

    // Publishes the recommendations as the store does: by severity, hidden ones also in the
    // hidden list, and their accounts as the store's accounts.
    void publish(const std::vector<VXSecurityRecommendation>& recommendations) {
        VXAccountStore::RecommendationsBySeverity table;
        std::vector<VXSecurityRecommendation> hidden;
        std::vector<VXAccount> accounts;
        for (const auto& r : recommendations) {
            table[r.warning()->severity()].push_back(r);
            if (r.status() == VXSecurityRecommendation::Status::hidden) hidden.push_back(r);
            accounts.emplace_back(r.savedAccount(), r);
        }
        store->accounts.set(std::move(accounts));
        store->hiddenSecurityRecommendations.set(std::move(hidden));
        store->prioritizedSecurityRecommendations.set(std::move(table));
        store->loadedSecurityRecommendations.set(true);
    }

    std::shared_ptr<VXAppSecurityRecommendationsModel> makeModel() { return VXAppSecurityRecommendationsModelTestAccess::make(store, defaults); }

    static std::vector<std::string> ids(const std::vector<VXSecurityRecommendation>& list) {
        std::vector<std::string> out;
        for (const auto& r : list) out.push_back(r.id());
        return out;
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    std::shared_ptr<RecommendationsRecordingStore> store;
    std::shared_ptr<outside::Defaults> defaults = *outside::Defaults::makeUnshared("test.security-list", directory.path());
};
