// Hiding and unhiding the recommendations of the selected accounts.
#include <algorithm>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"

namespace {

std::vector<VXSecurityRecommendation> recommendationsOf(const VXAccountStore& store, const std::set<std::string>& accountIDs) {
    std::vector<VXSecurityRecommendation> found;
    if (accountIDs.empty()) return found;
    // A hidden recommendation can stand both under its severity and among the hidden ones.
    std::set<std::string> seen;
    auto collect = [&](const std::vector<VXSecurityRecommendation>& recommendations) {
        for (const auto& recommendation : recommendations) {
            auto account = store.accountForRecommendation(recommendation);
            if (account && accountIDs.contains(account->id()) && seen.insert(recommendation.id()).second) found.push_back(recommendation);
        }
    };
    for (const auto& [severity, recommendations] : store.prioritizedSecurityRecommendations.get()) collect(recommendations);
    collect(store.hiddenSecurityRecommendations.get());
    return found;
}

std::shared_ptr<VXAccountStore> currentAccountStore() {
    return VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
}

}  // namespace

std::optional<bool> VXAppSecurityRecommendationsModel::allRecommendationsHidden(const AccountIDs& accountIDs) const {
    auto store = currentAccountStore();
    if (!store) return std::nullopt;
    const auto found = recommendationsOf(*store, accountIDs);
    if (found.empty()) return std::nullopt;
    return std::all_of(found.begin(), found.end(),
                       [](const VXSecurityRecommendation& r) { return r.status() == VXSecurityRecommendation::Status::hidden; });
}

void VXAppSecurityRecommendationsModel::unhideRecommendations(const AccountIDs& accountIDs) {
    auto store = currentAccountStore();
    if (!store) return;
    const auto found = recommendationsOf(*store, accountIDs);
    if (!found.empty()) store->unhideSecurityRecommendations(found);
}

void VXAppSecurityRecommendationsModel::hideRecommendations(const AccountIDs& accountIDs, std::function<void()> completion) {
    auto store = currentAccountStore();
    auto found = store ? recommendationsOf(*store, accountIDs) : std::vector<VXSecurityRecommendation>{};
    if (found.empty()) {
        if (completion) completion();
        return;
    }
    store->hideSecurityRecommendations(std::move(found), [completion](auto&&...) {
        if (completion) completion();
    });
}
