// Security recommendations of the account store: the warning reload, the buckets by
// severity, hiding and showing again, acknowledging, and the counts the interface shows.
#include <algorithm>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using outside::lockwell::onMain;
using Status = VXSecurityRecommendation::Status;

namespace {

// Two warning lists are the same when they are as long and each warning equals (by the
// warnings' object equality) the one at its place.
bool sameWarnings(const std::vector<KRTPasswordWarningPtr>& a, const std::vector<KRTPasswordWarningPtr>& b) {
    // Passing both end iterators makes std::equal compare the lengths too. Two nulls are equal
    // through x == y, a null and a warning are not, and isEqual is never reached with a null on
    // either side.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const KRTPasswordWarningPtr& x, const KRTPasswordWarningPtr& y) { return x == y || (x && y && x->isEqual(*y)); });
}

}  // namespace

// A severity without entries may have no key in the map, so a missing bucket reads as an empty
// list.
std::vector<VXSecurityRecommendation> VXAccountStore::highPrioritySecurityRecommendations() const {
    auto all = prioritizedSecurityRecommendations.get();
    auto it = all.find(KRTPasswordWarningSeverityHighPriority);
    return it == all.end() ? std::vector<VXSecurityRecommendation>{} : it->second;
}

std::vector<VXSecurityRecommendation> VXAccountStore::standardPrioritySecurityRecommendations() const {
    auto all = prioritizedSecurityRecommendations.get();
    auto it = all.find(KRTPasswordWarningSeverityStandard);
    return it == all.end() ? std::vector<VXSecurityRecommendation>{} : it->second;
}

// With the app installed, prioritizeSecurityRecommendations() leaves hidden recommendations in the
// buckets, so they are taken off here: 2 high and 5 standard entries, 3 of them hidden, give 4.
// Without the app it has already kept them out.
int VXAccountStore::numberOfSecurityRecommendations() const {
    int listed = static_cast<int>(highPrioritySecurityRecommendations().size() + standardPrioritySecurityRecommendations().size());
    if (KRTFeatureAvailability::isTallykeepAppInstalled()) listed -= static_cast<int>(hiddenSecurityRecommendations.get().size());
    return listed;
}

// Fetches the warnings, then hops to the main queue to refresh the cache, the accounts and the
// buckets. Without a warning manager it only logs, and loadedSecurityRecommendations keeps its
// value.
void VXAccountStore::reloadSecurityRecommendations() {
    if (!passwordWarningManager_) {
        KRTLog::vorerodid().notice("Not reloading warnings because this process is not eligible for loading security recommendations");
        return;
    }
    hasUnacknowledgedHighPriorityWarnings.set(passwordWarningManager_->hasUnacknowledgedHighPriorityWarnings());
    auto self = shared_from_this();
    // Shared so that the callback can hold it; it is ended there on success and on failure alike,
    // so the interval covers the whole fetch.
    auto fetch = std::make_shared<const outside::lockwell::Signpost>(KRTLog::vorerodid(), "vxui.warnings.fetch");
    passwordWarningManager_->getAllWarningsForcingUpdate(
        true, [self, fetch](std::optional<std::vector<KRTPasswordWarningPtr>> warnings, std::optional<outside::Error> error) {
            // An answer with neither warnings nor an error changes nothing and logs nothing.
            if (!error && warnings) {
                auto firstStandard = std::find_if(warnings->begin(), warnings->end(), [](const auto& w) {
                    return w->severity() == KRTPasswordWarningSeverityStandard;
                });
                // Sorts only the stretch before the first standard warning; from there on the
                // manager's order stays. For severities high, high, standard, high, just the first
                // two are ordered, and with no standard warning the whole list is. Being stable,
                // the sort keeps equal warnings in their incoming order.
                std::stable_sort(warnings->begin(), firstStandard, [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
                onMain([self, list = std::move(*warnings)]() mutable {
                    // The cache holds the sorted list of the last fetch, so the sort has to come
                    // before this comparison. An unchanged list spares the account rebuild, while
                    // the buckets below are computed again in either case.
                    if (!sameWarnings(list, self->cachedWarnings_)) {
                        self->cachedWarnings_ = std::move(list);
                        self->rebuildAccounts();
                    }
                    self->prioritizeSecurityRecommendations();
                    // Set last, so whoever waits for this flag finds the buckets already filled.
                    // After an error it is left as it was.
                    self->loadedSecurityRecommendations.set(true);
                });
            } else if (error) {
                KRTLog::vorerodid().debug("Error fetching password warnings: {}",
                                          {outside::log::Priv(lumora_privacyPreservingDescription(*error))});
            }
            fetch->end();
        });
}

// Computes the hidden list and the severity buckets afresh from cachedWarnings_ and replaces both,
// so local edits made by hiding or showing again give way to what the warnings themselves say.
void VXAccountStore::prioritizeSecurityRecommendations() {
    RecommendationsBySeverity buckets;
    std::vector<VXSecurityRecommendation> hidden;
    bool appInstalled = KRTFeatureAvailability::isTallykeepAppInstalled();
    for (const auto& warning : cachedWarnings_) {
        // Superseded warnings appear neither in the buckets nor in the hidden list.
        if (warning->isSupersededByInvalidSavedCredentials()) continue;
        VXSecurityRecommendation recommendation(warning);
        // A hidden warning is put on the hidden list first; whether it also gets a bucket entry
        // depends on the app being installed, as the next test decides.
        if (warning->hasBeenHidden()) hidden.push_back(recommendation);
        auto severity = warning->severity();
        if ((warning->hasBeenHidden() && !appInstalled) ||
            (severity != KRTPasswordWarningSeverityHighPriority && severity != KRTPasswordWarningSeverityStandard)) {
            continue;
        }
        // Entries are appended in cache order, so the order made in
        // reloadSecurityRecommendations() carries over into each bucket.
        buckets[severity].push_back(std::move(recommendation));
    }
    hiddenSecurityRecommendations.set(std::move(hidden));
    prioritizedSecurityRecommendations.set(std::move(buckets));
}

// Builds the account from the recommendation's own record without searching `accounts`, and always
// returns a value; an override may answer nullopt, as the mock does.
std::optional<VXAccount> VXAccountStore::accountForRecommendation(const VXSecurityRecommendation& recommendation) const {
    return VXAccount(recommendation.savedAccount(), recommendation);
}

void VXAccountStore::hideOneSecurityRecommendation(const VXSecurityRecommendation& recommendation, Done completion) {
    hideSecurityRecommendations({recommendation}, std::move(completion));
}

// Handles one recommendation after the other. The hidden list grows with each step, while bucket
// changes gather in a local copy that is published once at the end, followed by the accounts and
// the completion.
void VXAccountStore::hideSecurityRecommendations(std::vector<VXSecurityRecommendation> recommendations, Done completion) {
    auto self = shared_from_this();
    auto local = std::make_shared<RecommendationsBySeverity>(prioritizedSecurityRecommendations.get());
    auto list = std::make_shared<std::vector<VXSecurityRecommendation>>(std::move(recommendations));
    outside::lockwell::forEachInTurn(
        list->size(),
        [self, local, list](std::size_t i, std::function<void()> next) {
            const auto& recommendation = (*list)[i];
            const auto& warning = recommendation.warning();
            // Skipped entries must still call next(), or the chain would stop and the completion
            // would never run.
            if (!warning || warning->hasBeenHidden()) return next();
            auto hiddenCopy = recommendation;
            hiddenCopy.setHidden(true);
            // The index operator creates an empty bucket when the severity has none; the erase
            // below takes it out again, so no empty bucket gets published.
            auto& bucket = (*local)[warning->severity()];
            auto found = std::find_if(bucket.begin(), bucket.end(), [&](const auto& r) { return r.id() == recommendation.id(); });
            // Replaced in place and not removed: the bucket keeps its order and length, and only
            // the hidden state differs.
            if (found != bucket.end()) *found = hiddenCopy;
            if (bucket.empty()) local->erase(warning->severity());
            auto hidden = self->hiddenSecurityRecommendations.get();
            hidden.push_back(hiddenCopy);
            self->hiddenSecurityRecommendations.set(std::move(hidden));
            // The next recommendation waits until the store has answered for this marker, so the
            // writes do not overlap. The returned record is not looked at.
            self->accountStore_->saveHideMarker(KRTPasswordWarningHideMarker(warning->issueTypes()), recommendation.savedAccount(),
                                                [next](KRTSavedAccountPtr) { next(); });
        },
        [self, local, list, completion] {
            self->prioritizedSecurityRecommendations.set(*local);
            self->updateAccountRecommendations(*list, true);
            if (completion) completion();
        });
}

void VXAccountStore::unhideOneSecurityRecommendation(const VXSecurityRecommendation& recommendation) {
    unhideSecurityRecommendations({recommendation});
}

// The counterpart of hiding, but without waiting: the markers are removed with no callback, and
// buckets and accounts are updated before the method returns.
void VXAccountStore::unhideSecurityRecommendations(const std::vector<VXSecurityRecommendation>& recommendations) {
    auto local = prioritizedSecurityRecommendations.get();
    for (const auto& recommendation : recommendations) {
        const auto& warning = recommendation.warning();
        if (!warning || !warning->hasBeenHidden()) continue;
        auto copy = recommendation;
        copy.setHidden(false);
        // Uses find and not the index operator, so a severity without a bucket does not gain an
        // empty one.
        if (auto bucket = local.find(warning->severity()); bucket != local.end()) {
            auto found = std::find_if(bucket->second.begin(), bucket->second.end(),
                                      [&](const auto& r) { return r.id() == recommendation.id(); });
            if (found != bucket->second.end()) *found = copy;
        }
        auto hidden = hiddenSecurityRecommendations.get();
        // Removes every hidden entry with this id, so one that was listed twice goes completely.
        std::erase_if(hidden, [&](const auto& r) { return r.id() == recommendation.id(); });
        hiddenSecurityRecommendations.set(std::move(hidden));
        accountStore_->removeHideWarningMarkerForSavedAccount(recommendation.savedAccount());
    }
    prioritizedSecurityRecommendations.set(std::move(local));
    updateAccountRecommendations(recommendations, false);
}

// Matches by id, the recommendation's against the account's, and takes the first match. The
// `hidden` argument overrides the state of each recommendation passed in, so one that the caller's
// loop skipped gets it as well.
void VXAccountStore::updateAccountRecommendations(const std::vector<VXSecurityRecommendation>& recommendations, bool hidden) {
    auto list = accounts.get();
    for (auto& account : list) {
        auto found = std::find_if(recommendations.begin(), recommendations.end(),
                                  [&](const auto& r) { return r.id() == account.id(); });
        if (found == recommendations.end()) continue;
        auto recommendation = *found;
        recommendation.setHidden(hidden);
        account.securityRecommendation = std::move(recommendation);
    }
    // The group index holds copies of the accounts, so it is built again from the edited list;
    // otherwise it would still show the old recommendations. Accounts in no group are left out.
    // This must happen before `list` is moved away below.
    AccountsByGroup byGroup;
    for (const auto& account : list) {
        if (auto group = account.groupID()) byGroup[*group].push_back(account);
    }
    accounts.set(std::move(list));
    accountsByGroupID.set(std::move(byGroup));
}

void VXAccountStore::acknowledgeHighPriorityWarnings() {
    if (!passwordWarningManager_) {
        KRTLog::vorerodid().error(
            "Tried to acknowledge high priority warnings in a process that is not eligible to load security recommendations");
        return;
    }
    passwordWarningManager_->acknowledgeHighPriorityWarnings();
    // Asks the manager again instead of assuming false, so the property shows what the manager now
    // reports.
    hasUnacknowledgedHighPriorityWarnings.set(passwordWarningManager_->hasUnacknowledgedHighPriorityWarnings());
}

// Without a warning manager the answer is false and an error is logged, so false can also mean
// that the check was not possible.
bool VXAccountStore::groupContainsPassword(const std::vector<KRTSavedAccountPtr>& groupAccounts,
                                           const KRTSavedAccountPtr& savedAccount) const {
    if (!passwordWarningManager_) {
        KRTLog::vorerodid().error("Tried to use password warning manager in a process that is not eligible to load security recommendations");
        return false;
    }
    return passwordWarningManager_->savedAccountsFromGroup(groupAccounts, savedAccount);
}

void VXAccountStore::debugAddPasswordBreachResult(const VXAccount& account, std::function<void(bool)> completion) {
    auto record = account.savedAccount();
    // The && binds tighter than the conditional, so the store is asked only when both the record
    // and the manager exist. A missing record, manager or identifier all lead to the same false
    // answer.
    auto persistentIdentifier = record && passwordWarningManager_ ? accountStore_->persistentIdentifierForSavedAccount(record)
                                                                  : std::nullopt;
    if (!persistentIdentifier) return onMain([completion] { completion(false); });
    KRTPasswordBreachResultRecord breach{*persistentIdentifier, KRTPasswordBreachResultRecord::kResultCompromised,
                                         outside::Date::now()};
    auto self = shared_from_this();
    passwordWarningManager_->debug_addPasswordBreachResultRecord(breach, [self, completion](bool added) {
        onMain([self, completion, added] {
            // The reload is only started here; the completion does not wait for the new warnings
            // to arrive.
            if (added) self->reloadSecurityRecommendations();
            completion(added);
        });
    });
}
