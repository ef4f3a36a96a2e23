#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"

#include "Lockwell/AccountStore/VXAccountStore.h"
#include "Lockwell/AppInfrastructure/VXDependency.h"

namespace {

std::shared_ptr<VXAccountStore> accountStore() {
    return VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
}

// The recommendations of these accounts that still carry their password warning.
std::vector<VXSecurityRecommendation> unresolvedRecommendations(const std::set<std::string>& accountIDs) {
    std::vector<VXSecurityRecommendation> out;
    auto store = accountStore();
    if (!store) return out;
    for (const auto& account : store->accounts.get()) {
        if (!accountIDs.contains(account.id()) || !account.securityRecommendation) continue;
        if (account.securityRecommendation->status() == VXSecurityRecommendation::Status::resolved) continue;
        out.push_back(*account.securityRecommendation);
    }
    return out;
}

}  // namespace

std::shared_ptr<VXAppSecurityRecommendationsModel> VXAppSecurityRecommendationsModel::make() {
    std::shared_ptr<VXAppSecurityRecommendationsModel> model(new VXAppSecurityRecommendationsModel());
    model->selectedAccountIDs.observe(model->weak_from_this(), [](VXAppSecurityRecommendationsModel& self, const AccountIDs& old, const AccountIDs& now) {
        auto handler = self.selectionUpdated;
        handler(old, now);
    });
    return model;
}

std::optional<bool> VXAppSecurityRecommendationsModel::areRecommendationsHidden(const AccountIDs& accountIDs) const {
    const auto recommendations = unresolvedRecommendations(accountIDs);
    if (recommendations.empty()) return std::nullopt;
    for (const auto& r : recommendations)
        if (r.status() != VXSecurityRecommendation::Status::hidden) return false;
    return true;
}

void VXAppSecurityRecommendationsModel::hideRecommendations(const AccountIDs& accountIDs, std::function<void()> done) {
    auto store = accountStore();
    std::vector<VXSecurityRecommendation> recommendations;
    for (auto& r : unresolvedRecommendations(accountIDs))
        if (r.status() != VXSecurityRecommendation::Status::hidden) recommendations.push_back(std::move(r));
    if (!store || recommendations.empty()) {
        if (done) done();
        return;
    }
    store->hideSecurityRecommendations(std::move(recommendations), [done = std::move(done)] {
        if (done) done();
    });
}

void VXAppSecurityRecommendationsModel::unhideRecommendations(const AccountIDs& accountIDs) {
    auto store = accountStore();
    if (!store) return;
    std::vector<VXSecurityRecommendation> hidden;
    for (auto& r : unresolvedRecommendations(accountIDs))
        if (r.status() == VXSecurityRecommendation::Status::hidden) hidden.push_back(std::move(r));
    if (!hidden.empty()) store->unhideSecurityRecommendations(hidden);
}
