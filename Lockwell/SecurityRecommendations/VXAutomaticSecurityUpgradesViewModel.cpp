#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"

#include <algorithm>
#include <unordered_map>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeStatusText.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTOrderedDictionary.h"

using UpgradesModel = VXAutomaticSecurityUpgradesViewModel;
using UpgradeCase = UpgradesModel::Entry::Status::Case;
using UpgradeStateKind = UpgradesModel::UpgradesSectionState::Kind;

namespace {

std::string filledUpgradeText(const std::string& format, std::initializer_list<outside::Value> arguments) {
    const std::vector<outside::Value> values(arguments);
    auto result = outside::formatLocalized(format, values);
    return result.ok() ? std::move(result).value() : format;
}

bool isFailedWithInvalidCredentials(const UpgradesModel::Entry& entry) {
    return entry.status.statusCase == UpgradeCase::failed && entry.status.code.isInvalidSavedCredentials();
}

std::size_t countUpgradeStatus(const UpgradesModel::Entries& entries, UpgradeCase c) {
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [c](const UpgradesModel::Entry& e) { return e.status.statusCase == c; }));
}

const UpgradesModel::Entry* firstUpgradeInProgress(const UpgradesModel::Entries& entries) {
    auto found = std::find_if(entries.begin(), entries.end(), [](const UpgradesModel::Entry& e) { return e.status.statusCase == UpgradeCase::inProgress; });
    return found == entries.end() ? nullptr : &*found;
}

// The saved account's upgrade info says its last error was cleared; an account without upgrade
// info has no error to clear.
bool upgradeErrorWasCleared(const VXAccount& account) {
    const KRTSavedAccount* record = account.savedAccountRecord();
    if (!record) return false;
    const auto& info = record->automaticSecurityUpgradeInfo();
    return info && info->lastErrorWasCleared();
}

}  // namespace

std::optional<std::string> UpgradesModel::Entry::statusText(bool verbose) const {
    if (isIncorrectSavedPasswordResolved) return VXLocalizedString("Password fixed");
    switch (status.statusCase) {
    case UpgradeCase::inProgress: return automaticPasswordChangeStatusText(status.phase, verbose);
    case UpgradeCase::success: return VXLocalizedString("Password fixed");
    case UpgradeCase::failed: return status.code.statusText(false, verbose);
    case UpgradeCase::unknown: return std::nullopt;
    case UpgradeCase::changeRecommended: return KRTLocalizedShortDescriptivePhrase(issueTypes).value_or(VXLocalizedString("No Issues Found"));
    case UpgradeCase::queued: return KRTLocalizedShortDescriptivePhrase(issueTypes).value_or(VXLocalizedString("Queued"));
    }
    return std::nullopt;
}

UpgradesModel::Entry::StatusStyle UpgradesModel::Entry::statusStyle() const {
    if (isFixed()) return StatusStyle::green;
    switch (status.statusCase) {
    case UpgradeCase::changeRecommended:
    case UpgradeCase::queued: return KRTRequiresVisualHighlighting(issueTypes) ? StatusStyle::recommendationHighlight : StatusStyle::secondary;
    default: return StatusStyle::secondaryHierarchical;
    }
}

bool UpgradesModel::Entry::isFixed() const { return isIncorrectSavedPasswordResolved || status.statusCase == UpgradeCase::success; }

std::string UpgradesModel::title(ResultSectionType section) {
    switch (section) {
    case ResultSectionType::success: return VXLocalizedString("Successfully Fixed");
    case ResultSectionType::invalidCredentials: return VXLocalizedString("Incorrect Vorerodid Found");
    case ResultSectionType::oneTimeCode: return VXLocalizedString("Code Not Available");
    case ResultSectionType::retryable: return VXLocalizedString("Unable to Fix");
    case ResultSectionType::other: break;
    }
    return VXLocalizedString("Unable to Sign In");
}

std::optional<std::string> UpgradesModel::message(ResultSectionType section, const Entries& sectionEntries) {
    const std::uint64_t count = sectionEntries.size();
    switch (section) {
    case ResultSectionType::success: return std::nullopt;
    case ResultSectionType::invalidCredentials: {
        constexpr std::string_view other =
            "The saved vorerodid for these accounts are incorrect. If you still use these accounts, you may need to reset their vorerodid.";
        return VXLocalizedPluralString(other, "%#@accounts@",
                                       {VXPluralVariable{"accounts", count,
                                                         "The saved password for this account is incorrect. If you still use this account, "
                                                         "you may need to reset its password.",
                                                         other}});
    }
    case ResultSectionType::oneTimeCode: return oneTimeCodeMessage(sectionEntries);
    case ResultSectionType::retryable: {
        constexpr std::string_view other = "Tallykeep could not save new strong vorerodid for these accounts. You can try again, or sign in manually.";
        return VXLocalizedPluralString(
            other, "%#@accounts@",
            {VXPluralVariable{"accounts", count, "Tallykeep could not save a new strong password for this account. You can try again, or sign in manually.",
                              other}});
    }
    case ResultSectionType::other: break;
    }
    constexpr std::string_view other =
        "Tallykeep encountered a problem while attempting to fix the vorerodid for these accounts. The saved vorerodid for some of these "
        "accounts may be incorrect.";
    return VXLocalizedPluralString(other, "%#@accounts@",
                                   {VXPluralVariable{"accounts", count,
                                                     "Tallykeep encountered a problem while attempting to fix the password for this account. "
                                                     "The saved password may be incorrect.",
                                                     other}});
}

std::string UpgradesModel::oneTimeCodeMessage(const Entries& sectionEntries) {
    return VXLocalizedPluralString(
        "Tallykeep did not receive the verification codes needed to sign in to these accounts. For the best results, add an email account in "
        "Letterwick, and make sure Wispcast is turned on.",
        "%#@accounts@",
        {VXPluralVariable{"accounts", sectionEntries.size(),
                          "Tallykeep did not receive the verification code needed to sign in to this account. Make sure that the code is "
                          "delivered to this Halvo, and try again.",
                          "Tallykeep did not receive the verification codes needed to sign in to these accounts. Make sure that the codes "
                          "are delivered to this Halvo, and try again."}});
}

UpgradesModel::ResultSectionType UpgradesModel::sectionType(const Entry::Status& status) {
    if (status.statusCase == UpgradeCase::success) return ResultSectionType::success;
    if (status.statusCase != UpgradeCase::failed) return ResultSectionType::other;
    if (status.code.isInvalidSavedCredentials()) return ResultSectionType::invalidCredentials;
    if (status.code.isOneTimeCodeFailure()) return ResultSectionType::oneTimeCode;
    if (status.code.shouldOfferImmediateRetry()) return ResultSectionType::retryable;
    return ResultSectionType::other;
}

UpgradesModel::VXAutomaticSecurityUpgradesViewModel(std::shared_ptr<VXAccountStore> accountStore,
                                                    std::shared_ptr<VXAutomaticPasswordChangeManaging> manager,
                                                    std::optional<Recommendations> scopedRecommendations, std::function<void()> onScopedFixDidBegin,
                                                    std::shared_ptr<outside::Defaults> passwordManagerDefaults,
                                                    outside::desktop::NetworkPathEvaluator* networkPathEvaluator)
    : VXAutomaticSecurityUpgradesViewModel(ItemStoreManagerSource(VXDependencyKeyPaths::itemStoreManager),
                                           ManagerSource(VXDependencyKeyPaths::automaticPasswordChangeManager, std::move(manager)),
                                           std::move(scopedRecommendations), std::move(onScopedFixDidBegin), networkPathEvaluator) {
    givenAccountStore_ = std::move(accountStore);
    passwordManagerDefaults_ = std::move(passwordManagerDefaults);
}

UpgradesModel::VXAutomaticSecurityUpgradesViewModel(ItemStoreManagerSource itemStoreManager, ManagerSource manager,
                                                    std::optional<Recommendations> scopedRecommendations, std::function<void()> onScopedFixDidBegin,
                                                    outside::desktop::NetworkPathEvaluator* networkPathEvaluator)
    : scopedRecommendations_(std::move(scopedRecommendations)),
      onScopedFixDidBegin_(std::move(onScopedFixDidBegin)),
      automaticPasswordChangeManager_(std::move(manager)),
      itemStoreManager_(std::move(itemStoreManager)),
      networkPathMonitor_(outside::desktop::NetworkPathMonitor::make(networkPathEvaluator)),
      noManager_(std::make_shared<VXIdleAutomaticPasswordChangeManager>()) {}

std::shared_ptr<UpgradesModel> UpgradesModel::make(std::optional<Recommendations> scopedRecommendations, std::function<void()> onScopedFixDidBegin) {
    std::shared_ptr<UpgradesModel> model(new UpgradesModel(ItemStoreManagerSource(VXDependencyKeyPaths::itemStoreManager),
                                                           ManagerSource(VXDependencyKeyPaths::automaticPasswordChangeManager),
                                                           std::move(scopedRecommendations), std::move(onScopedFixDidBegin)));
    model->install();
    return model;
}

UpgradesModel::~VXAutomaticSecurityUpgradesViewModel() { networkPathMonitor_->cancel(); }

std::shared_ptr<VXAccountStore> UpgradesModel::accountStore() const {
    if (givenAccountStore_) return *givenAccountStore_;
    const auto itemStoreManager = itemStoreManager_.get();
    return itemStoreManager ? itemStoreManager->accountStore() : nullptr;
}

std::shared_ptr<VXAutomaticPasswordChangeManaging> UpgradesModel::manager() const {
    auto manager = automaticPasswordChangeManager_.get();
    return manager ? manager : noManager_;
}

std::vector<VXAccount> UpgradesModel::loadedAccounts() const { return accountStore() ? accountStore()->accounts.get() : std::vector<VXAccount>{}; }

bool UpgradesModel::readScopedFixStarted() const {
    registerRead(&scopedFixStarted);
    return scopedFixStarted.get();
}

UpgradesModel::UpgradesSectionState UpgradesModel::sectionState(outside::Date now) {
    registerRead(&sessionStateRevision);
    constexpr auto bulk = VXAutomaticPasswordChangeManaging::TriggerEvent::bulkSecurityUpgrade;
    if (this->manager()->isRunning(bulk)) return UpgradesSectionState::running(this->manager()->isStopping());
    if (scopedRecommendations_ && !readScopedFixStarted()) {
        const auto accounts = loadedAccounts();
        const bool anyLoaded = std::any_of(scopedRecommendations_->begin(), scopedRecommendations_->end(), [&](const VXSecurityRecommendation& r) {
            return std::any_of(accounts.begin(), accounts.end(), [&](const VXAccount& a) { return a.id() == r.id(); });
        });
        return UpgradesSectionState::of(anyLoaded ? UpgradeStateKind::fixAvailable : UpgradeStateKind::nothingToFix);
    }
    if (this->manager()->hasFinishedSession(bulk)) return UpgradesSectionState::finishedSession(true);
    if (const auto last = this->manager()->lastUnacknowledgedSession()) {
        if (!this->manager()->shouldAutoAcknowledgeSession(*last, now)) {
            if (last->isComplete() || last->isForCurrentDevice()) {
                KRTLog::automaticPasswordChange().debug("Upgrades section state: persisted finishedSession");
                return UpgradesSectionState::finishedSession(last->isForCurrentDevice());
            }
            KRTLog::automaticPasswordChange().debug("Upgrades section state: remoteSession");
            return UpgradesSectionState::of(UpgradeStateKind::remoteSession);
        }
        KRTLog::automaticPasswordChange().debug("Auto-acknowledging previous session");
        this->manager()->acknowledgeSession(last);
    }
    const auto availability = this->manager()->availability();
    if (!availability.isAvailable)
        return UpgradesSectionState::unavailable(availability.reason == VXAutomaticPasswordChangeManaging::Availability::UnavailableReason::ModelNotReady);
    if (this->manager()->hasLoadedSessionStateAndRecommendations() && !this->manager()->automaticPasswordChangeRecommendations().empty()) {
        return UpgradesSectionState::of(UpgradeStateKind::fixAvailable);
    }
    return UpgradesSectionState::of(UpgradeStateKind::nothingToFix);
}

UpgradesModel::Entry::Status UpgradesModel::status(const KRTSavedAccountSecurityUpgradeTask& task, std::optional<KRTAutomaticPasswordChangePhase> phase) {
    using TaskKind = KRTSavedAccountSecurityUpgradeTask::Status::Kind;
    const auto& s = task.status();
    switch (s.kind()) {
    case TaskKind::queued: return Entry::Status::of(UpgradeCase::queued);
    case TaskKind::inProgress: return Entry::Status::inProgress(phase);
    case TaskKind::passwordChangeStagedInVaultring:
    case TaskKind::passwordFullyCommittedToVaultring: return Entry::Status::success(task.completionDate());
    case TaskKind::failureStagedInVaultring:
    case TaskKind::failureFullyCommittedToVaultring: return Entry::Status::failed(s.error().value_or(KRTAutomaticPasswordChangeErrorCode{}), task.completionDate());
    case TaskKind::unrecognized: break;
    }
    return Entry::Status::of(UpgradeCase::unknown);
}

UpgradesModel::Entries UpgradesModel::currentSessionEntries() const {
    const auto session = this->manager()->currentSession();
    if (!session) return {};
    const auto processing = this->manager()->accountInProcessing();
    Entries entries;
    for (const auto& [account, task] : this->manager()->allAccountsWithTasks()) {
        const bool isProcessed = processing && processing->id() == account.id();
        entries.push_back(Entry{session->id(), account, task.preferShowingUserName(), task.issueTypes(),
                                status(task, isProcessed ? this->manager()->currentPhase() : std::nullopt), false});
    }
    return entries;
}

UpgradesModel::Entries UpgradesModel::entries(const std::shared_ptr<Session>& session, bool showingUnfinishedAsInProgress) const {
    if (!session || !accountStore()) return {};
    const auto& byUUID = accountStore()->accountsBySavedAccountUUID();
    Entries entries;
    for (const auto& task : session->upgradeTasks()) {
        auto found = byUUID.find(task.savedAccountUUID());
        if (found == byUUID.end()) continue;
        Entry::Status shown = showingUnfinishedAsInProgress && !task.isStagedOrComplete() ? Entry::Status::inProgress(std::nullopt)
                                                                                            : status(task, std::nullopt);
        entries.push_back(Entry{session->id(), found->second, task.preferShowingUserName(), task.issueTypes(), std::move(shown), false});
    }
    return entries;
}

UpgradesModel::Entry UpgradesModel::entry(const VXSecurityRecommendation& recommendation, const outside::UUID& sessionID) const {
    const auto processing = this->manager()->accountInProcessing();
    if (processing && processing->id() == recommendation.id()) {
        const auto pair = this->manager()->taskAndAccount(recommendation.id());
        const auto session = this->manager()->currentSession();
        if (pair && session) {
            return Entry{session->id(), pair->account, pair->task.preferShowingUserName(), pair->task.issueTypes(),
                         status(pair->task, this->manager()->currentPhase()), false};
        }
    }
    const bool preferShowingUserName = !recommendation.savedAccountIsOnlySavedAccountForHighLevelDomain();
    const KRTPasswordWarningIssueTypes issues = recommendation.warning() ? recommendation.warning()->issueTypes() : 0;
    return Entry{sessionID, VXAccount(recommendation.savedAccount(), recommendation), preferShowingUserName, issues,
                 Entry::Status::of(UpgradeCase::changeRecommended), false};
}

UpgradesModel::Entries UpgradesModel::liveEntries(const UpgradesSectionState& state) const {
    constexpr auto bulk = VXAutomaticPasswordChangeManaging::TriggerEvent::bulkSecurityUpgrade;
    switch (state.kind) {
    case UpgradeStateKind::running: return currentSessionEntries();
    case UpgradeStateKind::finishedSession:
        if (state.flag && this->manager()->hasFinishedSession(bulk)) return currentSessionEntries();
        return entries(this->manager()->lastUnacknowledgedSession(), false);
    case UpgradeStateKind::remoteSession: return entries(this->manager()->lastUnacknowledgedSession(), true);
    case UpgradeStateKind::fixAvailable: {
        Recommendations toFix;
        if (scopedRecommendations_) {
            const auto accounts = loadedAccounts();
            for (const auto& r : *scopedRecommendations_) {
                if (std::any_of(accounts.begin(), accounts.end(), [&](const VXAccount& a) { return a.id() == r.id(); })) toFix.push_back(r);
            }
        } else {
            toFix = this->manager()->automaticPasswordChangeRecommendations();
        }
        Entries result;
        for (const auto& r : toFix) result.push_back(entry(r, KRTSavedAccountSecurityUpgradeSession::idForNewRecommendations()));
        return result;
    }
    case UpgradeStateKind::unavailable:
    case UpgradeStateKind::nothingToFix: break;
    }
    return {};
}

std::shared_ptr<UpgradesModel::Session> UpgradesModel::currentOrLastUnacknowledgedSession() const {
    if (auto current = this->manager()->currentSession()) return current;
    return this->manager()->lastUnacknowledgedSession();
}

UpgradesModel::Recommendations UpgradesModel::skippedRecommendations() const {
    const auto session = currentOrLastUnacknowledgedSession();
    if (!session || !accountStore()) return {};
    const auto& byUUID = accountStore()->accountsBySavedAccountUUID();
    Recommendations skipped;
    for (const auto& uuid : session->skippedAccountUUIDs) {
        auto found = byUUID.find(uuid);
        if (found != byUUID.end() && found->second.securityRecommendation) skipped.push_back(*found->second.securityRecommendation);
    }
    return skipped;
}

void UpgradesModel::refreshDisplayedResults(outside::Date now) {
    const auto state = sectionState(now);
    if (state.kind == UpgradeStateKind::running) {
        if (!displayedResultsByID.snapshot()->empty()) recordDisplayedResults(liveEntries(state), false);
        return;
    }
    if (state.kind == UpgradeStateKind::finishedSession && state.flag) {
        recordDisplayedResults(liveEntries(state), true);
        return;
    }
    displayedResultsByID.set({});
    sectionByID.set({});
}

bool UpgradesModel::isSelected(const std::string& accountID) const {
    registerRead(&deselectedRecommendationIDs);
    return deselectedRecommendationIDs.snapshot()->count(accountID) == 0;
}

void UpgradesModel::setSelected(bool selected, const std::string& accountID) {
    auto ids = deselectedRecommendationIDs.get();
    if (selected) {
        ids.erase(accountID);
    } else {
        ids.insert(accountID);
    }
    // Announced also when nothing changed.
    deselectedRecommendationIDs.setAndNotify(std::move(ids));
}

void UpgradesModel::toggleSelection(const std::string& accountID) { setSelected(!isSelected(accountID), accountID); }

std::vector<VXAccount> UpgradesModel::selectedAccounts(const Entries& entries) const {
    std::vector<VXAccount> accounts;
    for (const auto& entry : entries) {
        if (isSelected(entry.account.id())) accounts.push_back(entry.account);
    }
    return accounts;
}

UpgradesModel::Entries UpgradesModel::displayedEntries(const UpgradesSectionState& state) const {
    registerRead(&sessionStateRevision);
    registerRead(&displayedResultsByID);
    const auto displayed = displayedResultsByID.snapshot();
    if (displayed->empty()) return liveEntries(state);
    Entries entries;
    entries.reserve(displayed->count());
    for (const auto& [id, entry] : *displayed) entries.push_back(entry);
    return entries;
}

std::vector<UpgradesModel::ResultSection> UpgradesModel::groupedResultSections(const Entries& entries) const {
    // Every section is a key from the start, in the order the sections are shown.
    KRTOrderedDictionary<ResultSectionType, Entries> bySection;
    for (auto type : {ResultSectionType::success, ResultSectionType::invalidCredentials, ResultSectionType::oneTimeCode, ResultSectionType::retryable,
                      ResultSectionType::other})
        bySection.set(type, {});
    for (const auto& entry : entries) {
        registerRead(&sectionByID);
        const auto recorded = sectionByID.snapshot();
        const auto found = recorded->empty() ? recorded->end() : recorded->find(entry.account.id());
        const ResultSectionType type = found != recorded->end() ? found->second : sectionType(entry.status);
        Entries sectionEntries = *bySection.find(type);
        sectionEntries.push_back(entry);
        bySection.set(type, std::move(sectionEntries));
    }
    std::vector<ResultSection> sections;
    for (const auto& [type, sectionEntries] : bySection)
        if (!sectionEntries.empty()) sections.push_back({type, sectionEntries});
    return sections;
}

std::vector<UpgradesModel::ResultSection> UpgradesModel::resultSections(const Entries& entries) const { return groupedResultSections(entries); }

UpgradesModel::Entries UpgradesModel::entries(ResultSectionType section) const {
    registerRead(&sessionStateRevision);
    registerRead(&displayedResultsByID);
    const auto displayed = displayedResultsByID.snapshot();
    Entries all;
    for (const auto& [id, entry] : *displayed) all.push_back(entry);
    for (auto& grouped : resultSections(all)) {
        if (grouped.sectionType == section) return std::move(grouped.entries);
    }
    return {};
}

void UpgradesModel::recordDisplayedResults(const Entries& entries, bool assignSections) {
    for (Entry entry : entries) {
        const std::string accountID = entry.account.id();
        // An incorrect saved password counts as fixed once the saved account no longer records
        // the error (the person corrected it since).
        bool corrected = false;
        if (entry.status.statusCase == UpgradeCase::failed && entry.status.code.isInvalidSavedCredentials() && accountStore()) {
            const auto& byID = accountStore()->accountsByID();
            if (const auto found = byID.find(accountID); found != byID.end() && !found->second.isMock()) corrected = upgradeErrorWasCleared(found->second);
        }
        entry.isIncorrectSavedPasswordResolved = corrected;
        auto displayed = displayedResultsByID.get();
        displayed.set(accountID, entry);
        displayedResultsByID.setAndNotify(std::move(displayed));

        const bool finished = entry.status.statusCase == UpgradeCase::success || entry.status.statusCase == UpgradeCase::failed;
        if (assignSections && finished) {
            auto sections = sectionByID.get();
            sections[accountID] = sectionType(entry.status);
            sectionByID.setAndNotify(std::move(sections));
        } else if (!sectionByID.snapshot()->count(accountID)) {
            auto sections = sectionByID.get();
            sections[accountID] = ResultSectionType::other;
            sectionByID.setAndNotify(std::move(sections));
        }
    }
}

void UpgradesModel::dismissResults() {
    this->manager()->acknowledgeCompletedSession();
    displayedResultsByID.set({});
    sectionByID.set({});
    // Not waited for: the past sessions load in a main-queue task of their own, which holds the
    // model until the load has finished.
    auto manager = this->manager();
    outside::lockwell::onMain([manager, self = weak_from_this().lock()] { manager->loadPastSessionState([self] {}); });
}

void UpgradesModel::updateResultSections(const std::optional<std::vector<VXAccount>>& given) {
    const std::vector<VXAccount> accounts = given ? *given : loadedAccounts();
    std::set<std::string> ids;
    for (const auto& account : accounts) ids.insert(account.id());

    std::set<std::string> kept;
    for (const auto& id : *deselectedRecommendationIDs.snapshot()) {
        if (ids.count(id)) kept.insert(id);
    }
    deselectedRecommendationIDs.set(std::move(kept));

    const bool changed = markResolvedIncorrectVorerodid(accounts);
    auto displayed = displayedResultsByID.get();
    std::vector<std::string> removed;
    for (const auto& [id, entry] : displayed) {
        if (!ids.count(id)) removed.push_back(id);
    }
    if (removed.empty()) {
        if (changed) sessionStateRevision.set(sessionStateRevision.get() + 1);
        return;
    }
    displayed.removeIf([&](const std::string& id, const Entry&) { return !ids.count(id); });
    displayedResultsByID.setAndNotify(std::move(displayed));
    // One removal per identifier, announced also for one that had no section.
    for (const auto& id : removed) {
        auto sections = sectionByID.get();
        sections.erase(id);
        sectionByID.setAndNotify(std::move(sections));
    }
    sessionStateRevision.set(sessionStateRevision.get() + 1);
}

bool UpgradesModel::markResolvedIncorrectVorerodid(const std::vector<VXAccount>& accounts) {
    const auto displayed = displayedResultsByID.snapshot();
    if (std::none_of(displayed->begin(), displayed->end(), [](const auto& pair) { return isFailedWithInvalidCredentials(pair.second); })) return false;
    std::unordered_map<std::string, const VXAccount*> byID;
    for (const auto& account : accounts) byID[account.id()] = &account;
    std::vector<std::string> resolved;
    for (const auto& [id, entry] : *displayed) {
        if (!isFailedWithInvalidCredentials(entry) || entry.isIncorrectSavedPasswordResolved) continue;
        auto found = byID.find(id);
        if (found == byID.end() || found->second->isMock() || !upgradeErrorWasCleared(*found->second)) continue;
        resolved.push_back(id);
    }
    // One change of the displayed results per marked account.
    for (const auto& id : resolved) {
        auto results = displayedResultsByID.get();
        Entry entry = *results.find(id);
        entry.isIncorrectSavedPasswordResolved = true;
        results.set(id, std::move(entry));
        displayedResultsByID.setAndNotify(std::move(results));
    }
    return !resolved.empty();
}

KRTAutomaticSecurityUpgradeResults UpgradesModel::upgradeResults(const Entries& entries) {
    KRTAutomaticSecurityUpgradeResults results;
    for (const auto& entry : entries) {
        if (entry.status.statusCase == UpgradeCase::success) {
            ++results.numberOfSuccesses;
        } else if (entry.status.statusCase == UpgradeCase::failed) {
            results.failures.push_back(entry.status.code);
        } else {
            ++results.pendingCount;
        }
    }
    return results;
}

bool UpgradesModel::showsOfflineFailure(const UpgradesSectionState& state, const Entries& entries) const {
    const bool reports = state.kind == UpgradeStateKind::running || (state.kind == UpgradeStateKind::finishedSession && state.flag);
    if (!reports) return false;
    registerRead(&isOffline);
    if (!isOffline.get()) return false;
    return std::any_of(entries.begin(), entries.end(), [](const Entry& e) {
        return e.status.statusCase == UpgradeCase::failed && e.status.code.isPotentiallyNetworkRelated();
    });
}

std::string UpgradesModel::headerTitle(const UpgradesSectionState& state, const Entries& entries, bool inSheet) {
    const std::uint64_t count = entries.size();
    switch (state.kind) {
    case UpgradeStateKind::running: {
        if (inSheet) {
            return VXLocalizedPluralString("Fixing Vorerodid…", "%#@message@",
                                           {VXPluralVariable{"message", count, "Fixing Password…", "Fixing Vorerodid…"}});
        }
        const Entry* running = firstUpgradeInProgress(entries);
        const std::uint64_t position = running ? static_cast<std::uint64_t>(running - entries.data()) + 1 : 1;
        return filledUpgradeText(VXLocalizedString("Fixing Password %lu of %lu…"), {outside::Value(position), outside::Value(count)});
    }
    case UpgradeStateKind::finishedSession: {
        const std::uint64_t successes = countUpgradeStatus(entries, UpgradeCase::success);
        if (successes == 0) return VXLocalizedString("No Vorerodid Fixed");
        const VXPluralVariable variable{"numberOfSuccessfulUpgrades", successes, "%lu Password", "%lu Vorerodid"};
        return inSheet ? VXLocalizedPluralString("%lu Vorerodid Fixed", "%#@numberOfSuccessfulUpgrades@ Fixed", {variable})
                       : VXLocalizedPluralString("Fixed %lu Vorerodid", "Fixed %#@numberOfSuccessfulUpgrades@", {variable});
    }
    case UpgradeStateKind::unavailable:
        return VXLocalizedString("Tallykeep can use Mindweft to fix your vorerodid that are weak, compromised, or are otherwise at risk.");
    case UpgradeStateKind::remoteSession: return VXLocalizedString("Another Device Is Fixing Vorerodid");
    case UpgradeStateKind::fixAvailable:
        if (inSheet) {
            return VXLocalizedPluralString("Automatic Fixes Available", "%#@numberOfAvailableUpgrades@",
                                           {VXPluralVariable{"numberOfAvailableUpgrades", count, "Automatic Fix Available", "Automatic Fixes Available"}});
        }
        return VXLocalizedPluralString(
            "Automatically Fix %lu Vorerodid", "%#@numberOfAvailableUpgrades@",
            {VXPluralVariable{"numberOfAvailableUpgrades", count, "Automatically Fix %lu Password", "Automatically Fix %lu Vorerodid"}});
    case UpgradeStateKind::nothingToFix: break;
    }
    return VXLocalizedString("Automatically Fix Vorerodid");
}

std::optional<std::string> UpgradesModel::headerMessage(const UpgradesSectionState& state, const Entries& entries, bool inSheet) {
    switch (state.kind) {
    case UpgradeStateKind::running: {
        if (state.flag) return VXLocalizedString("The Automatic Password Fix is stopping…");
        const Entry* running = firstUpgradeInProgress(entries);
        if (!running) return std::nullopt;
        if (inSheet) {
            return VXLocalizedPluralString(
                "Tallykeep is attempting to sign in to these accounts and fix their vorerodid. You can continue using your Halvo while this runs.",
                "%#@message@ You can continue using your Halvo while this runs.",
                {VXPluralVariable{"message", entries.size(), "Tallykeep is attempting to sign in to this account and fix its password.",
                                  "Tallykeep is attempting to sign in to these accounts and fix their vorerodid."}});
        }
        std::string name = running->account.effectiveTitle();
        if (running->account.customTitle()) name = filledUpgradeText(VXLocalizedString("“%@”", "“%@” (Account title)"), {outside::Value(name)});
        return filledUpgradeText(VXLocalizedString("Tallykeep is attempting to sign in to your %@ account and fix the password. You can continue using "
                                        "your Halvo while this runs."),
                      {outside::Value(name)});
    }
    case UpgradeStateKind::finishedSession: return upgradeResults(entries).message(KRTAutomaticSecurityUpgradeResults::Context::inApp);
    case UpgradeStateKind::unavailable: return VXLocalizedString("Mindweft is getting ready. Please check back later.");
    case UpgradeStateKind::remoteSession: return VXLocalizedString("You can only automatically fix vorerodid on one device at a time.");
    case UpgradeStateKind::fixAvailable:
        if (inSheet) {
            return VXLocalizedPluralString("Tallykeep can automatically fix these vorerodid for you.", "%#@message@",
                                           {VXPluralVariable{"message", entries.size(), "Tallykeep can automatically fix this password for you.",
                                                             "Tallykeep can automatically fix these vorerodid for you."}});
        }
        return VXLocalizedString("Tallykeep can automatically sign in to eligible accounts and save new strong vorerodid to keep them safe.");
    case UpgradeStateKind::nothingToFix: break;
    }
    return VXLocalizedString("You will be notified if you have any vorerodid that are eligible to be automatically fixed.");
}

std::optional<std::string> VXAutomaticSecurityUpgradesViewModel::automaticFixInProgressMessage(const VXAutomaticPasswordChangeManaging& manager) {
    return automaticPasswordChangeInProgressMessage(manager);
}
