// A mock account store whose recommendations name their accounts, which searches as the real
// store does and which records what was hidden, unhidden and deleted; for the tests of the
// recommendation commands and of the recommendations list.
#pragma once

#include <string>
#include <vector>

#include "Lockwell/Tests/Support/VXAccountStoreMock.h"

// Ids pile up in the order of the calls and nothing here clears them, so a test of several steps
// empties the vectors itself or expects the sum. Hiding and unhiding change no recommendation: its
// status stays until a test publishes anew.
class RecommendationsRecordingStore final : public VXAccountStoreMock {
public:
    // Calls start() only once a shared_ptr owns the finished object; from a base constructor,
    // virtual calls would not reach the overrides below.
    static std::shared_ptr<RecommendationsRecordingStore> make(std::shared_ptr<KRTSavedAccountStore> saved) {
        std::shared_ptr<RecommendationsRecordingStore> store(new RecommendationsRecordingStore(std::move(saved), nullptr));
        store->start();
        return store;
    }
    std::optional<VXAccount> accountForRecommendation(const VXSecurityRecommendation& r) const override {
        return VXAccount(r.savedAccount(), r);
    }
    // The qualified call bypasses virtual dispatch, so the base store's own matching runs.
    std::vector<VXAccount> filter(const std::vector<VXAccount>& accounts, std::string_view searchText) const override {
        return VXAccountStore::filter(accounts, searchText, nullptr).accounts;
    }
    // Records the ids, then hands the mock an empty list: the mock deals with the completion but
    // is given nothing to hide.
    void hideSecurityRecommendations(std::vector<VXSecurityRecommendation> recommendations, Done completion) override {
        for (const auto& r : recommendations) hidden.push_back(r.id());
        VXAccountStoreMock::hideSecurityRecommendations({}, std::move(completion));
    }
    void hideOneSecurityRecommendation(const VXSecurityRecommendation& recommendation, Done completion) override {
        hideSecurityRecommendations({recommendation}, std::move(completion));
    }
    void unhideSecurityRecommendations(const std::vector<VXSecurityRecommendation>& recommendations) override {
        for (const auto& r : recommendations) unhidden.push_back(r.id());
    }
    void unhideOneSecurityRecommendation(const VXSecurityRecommendation& recommendation) override { unhideSecurityRecommendations({recommendation}); }
    // Adds one inner vector per call, so two accounts deleted together differ from two separate
    // deletes. The ids are read before the accounts are moved on.
    VXBulkOperationProgressPtr deleteAccounts(std::vector<VXAccount> accounts, VXBulkOperationProgress::Completion completion) override {
        std::vector<std::string> ids;
        for (const auto& a : accounts) ids.push_back(a.id());
        deleted.push_back(std::move(ids));
        return VXAccountStoreMock::deleteAccounts(std::move(accounts), std::move(completion));
    }
    std::vector<std::string> hidden, unhidden;
    std::vector<std::vector<std::string>> deleted;

private:
    using VXAccountStoreMock::VXAccountStoreMock;
};
