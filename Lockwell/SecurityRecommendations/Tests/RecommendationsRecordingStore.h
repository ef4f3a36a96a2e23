// A mock account store whose recommendations name their accounts and which records what was
// hidden and unhidden; for the tests of the recommendation commands.
#pragma once

#include <string>
#include <vector>

#include "Lockwell/Tests/Support/VXAccountStoreMock.h"

class RecommendationsRecordingStore final : public VXAccountStoreMock {
public:
    static std::shared_ptr<RecommendationsRecordingStore> make(std::shared_ptr<KRTSavedAccountStore> saved) {
        std::shared_ptr<RecommendationsRecordingStore> store(new RecommendationsRecordingStore(std::move(saved), nullptr));
        store->start();
        return store;
    }
    std::optional<VXAccount> accountForRecommendation(const VXSecurityRecommendation& r) const override {
        return VXAccount(r.savedAccount(), r);
    }
    void hideSecurityRecommendations(std::vector<VXSecurityRecommendation> recommendations, Done completion) override {
        for (const auto& r : recommendations) hidden.push_back(r.id());
        VXAccountStoreMock::hideSecurityRecommendations({}, std::move(completion));
    }
    void unhideSecurityRecommendations(const std::vector<VXSecurityRecommendation>& recommendations) override {
        for (const auto& r : recommendations) unhidden.push_back(r.id());
    }
    std::vector<std::string> hidden, unhidden;

private:
    using VXAccountStoreMock::VXAccountStoreMock;
};
