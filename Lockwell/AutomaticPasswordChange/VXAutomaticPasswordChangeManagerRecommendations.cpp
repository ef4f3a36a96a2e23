// The accounts the manager offers for automatic changes, and whether the language model they
// need can be used.
#include <algorithm>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

namespace {

// Flattens the table in the order of the severity values 1, 2, 3 and keeps the order within each
// one. A severity missing from the table adds nothing: {3: [a], 1: [b, c]} becomes [b, c, a].
std::vector<VXSecurityRecommendation> bySeverity(const VXAccountStore::RecommendationsBySeverity& table) {
    std::vector<VXSecurityRecommendation> all;
    for (KRTPasswordWarningSeverity severity : {KRTPasswordWarningSeverity(1), KRTPasswordWarningSeverity(2), KRTPasswordWarningSeverity(3)}) {
        auto found = table.find(severity);
        if (found != table.end()) all.insert(all.end(), found->second.begin(), found->second.end());
    }
    return all;
}

}  // namespace

// Forcing the feature answers before the model is looked up, so it counts as available even with
// no model. Without forcing, a missing default model gives a default-constructed Availability.
VXAutomaticPasswordChangeManaging::Availability VXAutomaticPasswordChangeManager::availability() const {
    if (isForcingFeatureEnabled()) return Availability::available();
    const auto model = systemDefaultModel();
    return model ? model->availability() : Availability{};
}

// Replaces the candidate list, then recomputes the offers from it. On the first path `done` runs
// before this returns; when warnings are fetched it runs later on the main queue, so callers must
// cope with both.
void VXAutomaticPasswordChangeManager::updateSecurityRecommendations(Done done) {
    const auto store = accountStore().get();
    if (!KRTFeatureAvailability::automaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations()) {
        // No store means an empty list here, and the recompute then works from no candidates.
        setAllSecurityRecommendations(store ? bySeverity(store->prioritizedSecurityRecommendations.get()) : std::vector<VXSecurityRecommendation>{});
        recomputeAutomaticPasswordChangeRecommendations();
        return done();
    }
    const auto warnings = store ? store->passwordWarningManager() : nullptr;
    // Unlike the path above, this leaves the earlier candidates and offers as they were.
    if (!warnings) {
        KRTLog::automaticPasswordChange().error("No password warning manager available for fetching all warnings");
        return done();
    }
    warnings->getAllWarningsForAllSavedAccountsWithCompletionHandler(
        [this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](std::vector<KRTPasswordWarningPtr> all) mutable {
            // The liveness check sits inside the main-queue block because the manager may go away
            // while the block waits; `this` may be used only after it.
            outside::dispatch::Queue::main()->async([this, alive, done = std::move(done), all = std::move(all)]() mutable {
                if (!alive.lock()) return;
                std::vector<VXSecurityRecommendation> candidates;
                for (const auto& warning : all) {
                    const auto saved = warning ? warning->savedAccount() : nullptr;
                    if (!saved) continue;
                    const auto types = saved->credentialTypes();
                    // A bit test on the kinds of credential: an account with a password passes,
                    // but one that also has the recovery key bit set is left out.
                    if ((types & KRTSavedAccountCredentialTypePassword) && !(types & KRTSavedAccountCredentialTypeDiskwardRecoveryKey))
                        candidates.emplace_back(warning);
                }
                // The highest severity score first; equal scores in the saved accounts' own order.
                std::stable_sort(candidates.begin(), candidates.end(), [](const VXSecurityRecommendation& a, const VXSecurityRecommendation& b) {
                    // Scores 5, 9, 5 sort to 9, 5, 5, and the two fives are then ordered by
                    // account. If either account is null the pair counts as equal, and the stable
                    // sort leaves it in place.
                    if (a.originalSeverityScore() != b.originalSeverityScore()) return a.originalSeverityScore() > b.originalSeverityScore();
                    return a.savedAccount() && b.savedAccount() && a.savedAccount()->compare(*b.savedAccount()) < 0;
                });
                setAllSecurityRecommendations(std::move(candidates));
                recomputeAutomaticPasswordChangeRecommendations();
                done();
            });
        });
}

// Every notice queues a full update on the main queue. If the notice itself arrives there, the
// update runs only after the code that sent it has returned.
void VXAutomaticPasswordChangeManager::followRecommendationSources() {
    const auto takeNewCandidates = [this, alive = std::weak_ptr<bool>(alive_)] {
        outside::dispatch::Queue::main()->async([this, alive] {
            if (!alive.lock()) return;
            updateSecurityRecommendations([] {});
        });
    };
    // Only later values: the current one is read by the first load.
    std::vector<outside::Subscription> subscriptions;
    // The store and the debug settings are looked up once, at this call; one that is null now is
    // not followed.
    if (const auto store = accountStore().get()) {
        subscriptions.push_back(
            store->prioritizedSecurityRecommendations.observe([takeNewCandidates](const auto&, const auto&) { takeNewCandidates(); }));
    }
    if (const auto debug = debugSettingsManager().get()) subscriptions.push_back(debug->objectWillChange.subscribe(takeNewCandidates));
    setRecommendationSubscriptions(std::move(subscriptions));
}

// The request limit is fetched only after the candidates have been updated. If the manager is gone
// when either callback here runs, that callback calls `done` without touching `this`.
void VXAutomaticPasswordChangeManager::refreshRecommendations(Done done) {
    updateSecurityRecommendations([this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)]() mutable {
        if (!alive.lock()) return done();
        fetchRequestLimits([this, alive, done = std::move(done)](std::uint64_t limit) mutable {
            if (!alive.lock()) return done();
            setQVKRequestLimit(limit);
            done();
        });
    });
}

// Adds to the hidden set, so hiding an account twice changes nothing. The recompute prunes the
// set: with A hidden, hiding A and B leaves only A if B is not eligible.
void VXAutomaticPasswordChangeManager::hideRecommendations(const std::set<std::string>& accountIDs) {
    if (accountIDs.empty()) return;
    auto hidden = accountIDsToRemoveFromAutomaticUpgrades();
    hidden.insert(accountIDs.begin(), accountIDs.end());
    setAccountIDsToRemoveFromAutomaticUpgrades(std::move(hidden));
    recomputeAutomaticPasswordChangeRecommendations();
}

// The cooldown runs from the start of the last completed session, not its end, and has elapsed at
// exactly its length. With no such session the answer is yes only once the stored state is loaded,
// so that a history not yet read is not taken for an empty one.
bool VXAutomaticPasswordChangeManager::isCompleteSessionCooldownElapsed(outside::Date on) const {
    const auto debug = debugSettingsManager().get();
    if (debug && debug->automaticPasswordChangeShouldAlwaysRecommend()) return true;
    if (const auto start = lastCompletedSessionStartDateAcrossAllDevices()) return on.secondsSince(*start) >= completeSessionCooldown;
    return hasLoadedSessionStateAndRecommendations();
}

// Not a plain query: it may acknowledge a finished session on the way. The candidates' order is
// kept.
std::vector<VXSecurityRecommendation> VXAutomaticPasswordChangeManager::eligibleSecurityRecommendations() {
    if (const auto waiting = lastUnacknowledgedSession()) {
        // Nothing new is offered while a finished session waits for the user.
        if (!shouldAutoAcknowledgeSession(*waiting, outside::dispatch::wallNow())) return {};
        acknowledgeSession(waiting);
    }
    const auto now = outside::dispatch::wallNow();
    if (!isCompleteSessionCooldownElapsed(now)) return {};
    // Forcing skips only the checks on each warning; the waiting session and the cooldown above
    // still hold offers back.
    const bool forced = isForcingFeatureEnabled();
    const auto store = accountStore().get();
    const auto warnings = store ? store->passwordWarningManager() : nullptr;
    std::vector<VXSecurityRecommendation> eligible;
    for (const auto& recommendation : allSecurityRecommendations()) {
        if (!forced) {
            const auto& warning = recommendation.warning();
            if (!warning) continue;
            // Only a site whose change-password page is known to work is offered: the warning
            // manager answers from the verdicts the agent's daily maintenance keeps.
            const bool hasChangePage = warnings && warnings->reliableChangePasswordURLForSavedAccount(recommendation.savedAccount()).has_value();
            // Without a warning manager hasChangePage is false for every account, and the warning
            // decides with that.
            if (!warning->isEligibleForAutomaticPasswordChangeOnDate(now, hasChangePage)) continue;
        }
        eligible.push_back(recommendation);
    }
    return eligible;
}

// Rebuilds the offers from the stored candidates; with the feature off, both the hidden set and
// the offers are emptied.
void VXAutomaticPasswordChangeManager::recomputeAutomaticPasswordChangeRecommendations() {
    std::vector<VXSecurityRecommendation> offered;
    if (!isFeatureEnabled()) {
        setAccountIDsToRemoveFromAutomaticUpgrades({});
    } else {
        const auto eligible = eligibleSecurityRecommendations();
        // A hidden account that is no longer eligible is forgotten.
        auto hidden = accountIDsToRemoveFromAutomaticUpgrades();
        // When nothing is eligible, as during the cooldown, this forgets every hidden account.
        std::erase_if(hidden, [&](const std::string& id) {
            return std::none_of(eligible.begin(), eligible.end(), [&](const VXSecurityRecommendation& r) { return r.id() == id; });
        });
        setAccountIDsToRemoveFromAutomaticUpgrades(hidden);
        const std::uint64_t limit = numberOfChangePasswordRequests(qvkRequestLimit());
        for (const auto& recommendation : eligible) {
            // The limit counts offers, so hidden accounts use up no places: eligible A, B, C, D
            // with B hidden and a limit of 2 gives A, C.
            if (offered.size() >= limit) break;
            if (!hidden.count(recommendation.id())) offered.push_back(recommendation);
        }
        // E-mail providers' accounts last: a changed mail password is the hardest to recover from.
        const auto providers = emailProviderDomains();
        // Runs after the cut, so it changes the order but not which accounts are offered. Accounts
        // without a domain stay in front, and both groups keep their order: [mail, x, y] becomes
        // [x, y, mail].
        std::stable_partition(offered.begin(), offered.end(), [&](const VXSecurityRecommendation& r) {
            const auto domain = r.savedAccount() ? r.savedAccount()->highLevelDomain() : std::nullopt;
            return !domain || !providers.count(*domain);
        });
    }
    setAutomaticPasswordChangeRecommendations(std::move(offered));
}
