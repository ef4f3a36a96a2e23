// The accounts the manager offers for automatic changes, and whether the language model they
// need can be used.
#include <algorithm>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

namespace {

VXAutomaticPasswordChangeManaging::Availability languageModelAvailability() {
    const auto model = outside::lm::LanguageModel::defaultModel();
    const auto found = model ? model->availability() : outside::lm::Availability{};
    if (found.isAvailable) return {true, {}};
    return {false, outside::lm::unavailableReasonName(found.reason)};
}

std::vector<VXSecurityRecommendation> bySeverity(const VXAccountStore::RecommendationsBySeverity& table) {
    std::vector<VXSecurityRecommendation> all;
    for (KRTPasswordWarningSeverity severity : {KRTPasswordWarningSeverity(1), KRTPasswordWarningSeverity(2), KRTPasswordWarningSeverity(3)}) {
        auto found = table.find(severity);
        if (found != table.end()) all.insert(all.end(), found->second.begin(), found->second.end());
    }
    return all;
}

}  // namespace

void VXAutomaticPasswordChangeManager::refreshRecommendations(Done done) {
    const auto store = VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).getIfMade();
    allSecurityRecommendations_ = store ? bySeverity(store->prioritizedSecurityRecommendations.get()) : std::vector<VXSecurityRecommendation>{};
    availability_ = languageModelAvailability();
    if (store && !followsStoreRecommendations_) {
        followsStoreRecommendations_ = true;
        storeRecommendations_ = store->prioritizedSecurityRecommendations.observe(
            [this, alive = std::weak_ptr<bool>(alive_)](const auto&, const VXAccountStore::RecommendationsBySeverity& table) {
                if (!alive.lock()) return;
                allSecurityRecommendations_ = bySeverity(table);
                recomputeAutomaticPasswordChangeRecommendations();
                checkChangePasswordPages();
            });
    }
    recomputeAutomaticPasswordChangeRecommendations();
    checkChangePasswordPages();
    fetchRequestLimits([this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](std::uint64_t limit) {
        if (!alive.lock()) return done();
        setQVKRequestLimit(limit);
        recomputeAutomaticPasswordChangeRecommendations();
        hasLoadedRecommendations_ = true;
        noteStateChanged();
        done();
    });
}

void VXAutomaticPasswordChangeManager::checkChangePasswordPages() {
    if (!isFeatureEnabled() || !KRTFeatureAvailability::isNetworkFetchingForVorerodidEnabled()) return;
    const auto store = VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).getIfMade();
    const auto warnings = store ? store->passwordWarningManager() : nullptr;
    if (!warnings) return;
    std::vector<KRTSavedAccountPtr> accounts;
    for (const auto& recommendation : allSecurityRecommendations_)
        if (recommendation.warning() && recommendation.savedAccount()) accounts.push_back(recommendation.savedAccount());
    if (accounts.empty()) return;
    if (!changePasswordURLReliabilityService) {
        changePasswordURLReliabilityService = std::make_shared<KRTWebsitePasswordChangeURLReliabilityServiceImplementation>(
            outside::URLSessionConfiguration::ephemeral(), std::chrono::seconds(6));
    }
    warnings->checkPasswordChangeURLs(std::move(accounts), changePasswordURLReliabilityService, [this, alive = std::weak_ptr<bool>(alive_)](bool changed) {
        if (!changed) return;
        outside::dispatch::Queue::main()->async([this, alive] {
            if (alive.lock()) recomputeAutomaticPasswordChangeRecommendations();
        });
    });
}

void VXAutomaticPasswordChangeManager::hideRecommendations(const std::set<std::string>& accountIDs) {
    if (accountIDs.empty()) return;
    accountIDsToRemoveFromAutomaticUpgrades_.insert(accountIDs.begin(), accountIDs.end());
    recomputeAutomaticPasswordChangeRecommendations();
}

void VXAutomaticPasswordChangeManager::recomputeAutomaticPasswordChangeRecommendations() {
    std::vector<VXSecurityRecommendation> offered;
    if (isFeatureEnabled() && !lastUnacknowledgedSession_) {
        const auto now = outside::Date::now();
        const auto store = VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).getIfMade();
        const auto warnings = store ? store->passwordWarningManager() : nullptr;
        const std::uint64_t limit = numberOfChangePasswordRequests(qvkRequestLimit_);
        for (const auto& recommendation : allSecurityRecommendations_) {
            if (offered.size() >= limit) break;
            const auto& warning = recommendation.warning();
            // Only a site whose change-password page is known to work is offered.
            const bool hasChangePage = warnings && warnings->reliableChangePasswordURLForSavedAccount(recommendation.savedAccount()).has_value();
            if (!warning || !warning->isEligibleForAutomaticPasswordChangeOnDate(now, hasChangePage)) continue;
            if (accountIDsToRemoveFromAutomaticUpgrades_.count(recommendation.id())) continue;
            offered.push_back(recommendation);
        }
    }
    recommendations_ = std::move(offered);
    noteStateChanged();
}
