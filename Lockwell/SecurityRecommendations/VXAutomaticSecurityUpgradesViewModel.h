// The model behind the screens of automatic password fixes: one account of a fix session as an
// entry with its status, the condensed state the screens switch on, the accounts the person
// unchecked, and the results kept on screen after a session, sorted into result sections with
// their titles and messages, together with the header and status texts of the fix screens.
//
// The results are an ordered table from account id to entry (insertion order is display
// order) with the section recorded for each; they stay in step with the saved accounts through
// updateResultSections(): the result of a deleted account drops out, and an incorrect-password
// result whose saved account no longer records the error is marked as resolved.
//
// The section state and the live entries are read from the automatic password change manager,
// which owns sessions and runs the changes; a scoped model works on the recommendations it was
// made with (those a previous session skipped) until a fix of them begins.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Lockwell/AccountDetailsWindows/VXDeleteItemsAlertConfiguration.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Desktop/NetworkPathEvaluator.h"
#include "Outside/Desktop/NetworkPathMonitor.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/ObservationRegistrar.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningIssueTypes.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeResults.h"
#include "Outside/Marrowin/Support/KRTOrderedDictionary.h"
#include "Outside/Marrowin/Support/KRTOrderedSet.h"

class VXAccountStore;
class VXItemStoreManager;
class VXCombinedAccountDetailsModel;
namespace outside {
class Defaults;
}

class VXAutomaticSecurityUpgradesViewModel : public std::enable_shared_from_this<VXAutomaticSecurityUpgradesViewModel> {
public:
    struct AutomaticUpgradeEntry {
        struct Status {
            enum class Case { unknown, changeRecommended, queued, inProgress, success, failed };
            Case statusCase = Case::unknown;
            // inProgress: only for the account being processed in the live session.
            std::optional<KRTAutomaticPasswordChangePhase> phase;
            // failed only.
            KRTAutomaticPasswordChangeErrorCode code{};
            // success and failed.
            std::optional<outside::Date> completionDate;

            static Status of(Case c) { return {c, std::nullopt, {}, std::nullopt}; }
            static Status inProgress(std::optional<KRTAutomaticPasswordChangePhase> phase) { return {Case::inProgress, phase, {}, std::nullopt}; }
            static Status success(std::optional<outside::Date> date = std::nullopt) { return {Case::success, std::nullopt, {}, date}; }
            static Status failed(KRTAutomaticPasswordChangeErrorCode code, std::optional<outside::Date> date = std::nullopt) {
                return {Case::failed, std::nullopt, code, date};
            }
            friend bool operator==(const Status&, const Status&) = default;
        };

        // The session's id in its canonical (upper-case, hyphenated) form.
        outside::UUID sessionID;
        VXAccount account;
        bool preferShowingUserName = false;
        KRTPasswordWarningIssueTypes issueTypes = 0;
        Status status;
        bool isIncorrectSavedPasswordResolved = false;

        // The session id immediately followed by the account id.
        std::string id() const { return sessionID.uuidString() + account.id(); }
        std::optional<std::string> statusText(bool verbose) const;
        enum class StatusStyle { green, secondaryHierarchical, secondary, recommendationHighlight };
        StatusStyle statusStyle() const;
        bool isFixed() const;
        friend bool operator==(const AutomaticUpgradeEntry&, const AutomaticUpgradeEntry&) = default;
    };
    using Entry = AutomaticUpgradeEntry;
    using Entries = std::vector<Entry>;

    struct UpgradesSectionState {
        enum class Kind { running, finishedSession, unavailable, remoteSession, fixAvailable, nothingToFix };
        Kind kind = Kind::nothingToFix;
        // running: isStopping; finishedSession: isForCurrentDevice; unavailable: isModelNotReady.
        bool flag = false;

        static UpgradesSectionState running(bool isStopping) { return {Kind::running, isStopping}; }
        static UpgradesSectionState finishedSession(bool isForCurrentDevice) { return {Kind::finishedSession, isForCurrentDevice}; }
        static UpgradesSectionState unavailable(bool isModelNotReady) { return {Kind::unavailable, isModelNotReady}; }
        static UpgradesSectionState of(Kind kind) { return {kind, false}; }
        friend bool operator==(const UpgradesSectionState&, const UpgradesSectionState&) = default;
    };

    // In the order of the sections on screen.
    enum class ResultSectionType : std::uint8_t { success, invalidCredentials, oneTimeCode, retryable, other };
    struct ResultSection {
        ResultSectionType sectionType;
        Entries entries;
        ResultSectionType id() const { return sectionType; }
        friend bool operator==(const ResultSection&, const ResultSection&) = default;
    };
    static std::string title(ResultSectionType section);
    static std::optional<std::string> message(ResultSectionType section, const Entries& sectionEntries);
    static std::string oneTimeCodeMessage(const Entries& sectionEntries);
    // The section an entry's status falls in when none is recorded for it.
    static ResultSectionType sectionType(const Entry::Status& status);

    // By account identifier, in display order.
    using DisplayedResults = KRTOrderedDictionary<std::string, Entry>;

    using Session = KRTSavedAccountSecurityUpgradeSession;
    using Recommendations = std::vector<VXSecurityRecommendation>;

    // Where the item store manager (and through it the account store) and the manager come
    // from: the dependency store at every use, or the ones the recommendations model shares or
    // a test gave.
    using ItemStoreManagerSource = VXDependencyOrGiven<std::shared_ptr<VXItemStoreManager>>;
    using AccountStoreSource = VXDependencyOrGiven<std::shared_ptr<VXAccountStore>>;
    using ManagerSource = VXDependencyOrGiven<std::shared_ptr<VXAutomaticPasswordChangeManaging>>;
    using Subscriptions = std::set<std::shared_ptr<outside::Subscription>>;
    // The model's initialiser, over the dependency store's item store manager and automatic
    // password change manager; a scoped model works on the given recommendations only and
    // tells `onScopedFixDidBegin` each time their fix begins. Once made, the manager has been
    // asked to refresh its recommendations and to load its past sessions (unless this device's
    // session has finished), the user's e-mail addresses are being read, and the model follows
    // the manager (each change of what it watches raises the revision and refreshes the
    // displayed results), the account store (each new list of accounts reconciles the results)
    // and the network path, through a path monitor over all interfaces started on the main
    // queue: offline unless the path is satisfied.
    static std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> make(std::optional<Recommendations> scopedRecommendations = std::nullopt,
                                                                      std::function<void()> onScopedFixDidBegin = {});
    // Cancels the network path monitor.
    ~VXAutomaticSecurityUpgradesViewModel();

    // Unless this device's bulk session has finished, the manager loads its past sessions.
    void loadPastSessionStateIfNeeded();

    const std::optional<Recommendations>& scopedRecommendations() const { return scopedRecommendations_; }
    // The manager the fix screens act through.
    std::shared_ptr<VXAutomaticPasswordChangeManaging> automaticPasswordChangeManager() const { return manager(); }
    // Read by no operation here; the fix screens reach the debug switches through it.
    std::shared_ptr<VXDebugSettingsManager> debugSettingsManager() const { return debugSettingsManager_.get(); }


    // May acknowledge, through the manager, a previous session that is due to be. Registers a
    // read of sessionStateRevision, so a tracked caller (a view's body) is evaluated again
    // after each raise.
    UpgradesSectionState sectionState(outside::Date now);
    Entries liveEntries(const UpgradesSectionState& state) const;
    Entries currentSessionEntries() const;
    Entries entries(const std::shared_ptr<Session>& session, bool showingUnfinishedAsInProgress) const;
    Entry entry(const VXSecurityRecommendation& recommendation, const outside::UUID& sessionID) const;
    std::shared_ptr<Session> currentOrLastUnacknowledgedSession() const;
    // The recommendations of the accounts that session skipped.
    Recommendations skippedRecommendations() const;
    // Records the live entries of this device's session as results, or clears the results.
    void refreshDisplayedResults(outside::Date now = outside::Date::now());
    static Entry::Status status(const KRTSavedAccountSecurityUpgradeTask& task, std::optional<KRTAutomaticPasswordChangePhase> phase);

    // Selection of the fix lists, by account id.
    bool isSelected(const std::string& accountID) const;
    void setSelected(bool selected, const std::string& accountID);
    void toggleSelection(const std::string& accountID);
    std::vector<VXAccount> selectedAccounts(const Entries& entries) const;

    // The displayed results, or the live entries of `state` while none are displayed. Both this
    // and entries(section) register reads of sessionStateRevision and displayedResultsByID.
    Entries displayedEntries(const UpgradesSectionState& state) const;
    Entries entries(ResultSectionType section) const;
    // Groups entries into their sections (a recorded section first, else the entry's status),
    // in section order, leaving empty ones out. Reads sectionByID once per entry as a tracked
    // read. resultSections is the same grouping under the name the model's readers use.
    std::vector<ResultSection> groupedResultSections(const Entries& entries) const;
    std::vector<ResultSection> resultSections(const Entries& entries) const;
    void recordDisplayedResults(const Entries& entries, bool assignSections);
    // Acknowledges the finished session, clears the results and reloads the past sessions.
    void dismissResults();

    // The automatic fix onboarding is on view; completeOnboarding() notes in the password
    // manager's defaults that it was shown and takes it away.
    void completeOnboarding();
    // The account whose details the fix screens show over themselves (a tracked read), and its
    // details model (none while no account of the store has that id). Setting the id is
    // announced only when it differs, but every assignment, also of the id already held, makes
    // the details model anew.
    const std::optional<std::string>& accountIDToPresent() const { return registrar_.read(accountIDToPresent_); }
    void setAccountIDToPresent(std::optional<std::string> accountID);
    void updatePresentedDetailViewModel();
    // Reads the addresses again (the list asks when it appears and when its scene is active).
    void loadUserEmailAddresses();
    // Reads, only to follow them, the manager's last unacknowledged session, whether it has
    // loaded, whether it keeps past sessions, its recommendations, whether it is stopping, the
    // account it is processing and the phase.
    void trackManagerState() const;
    // After a change of one of them, on a later turn of the main queue: raises the revision,
    // refreshes the displayed results and follows the manager again.
    void managerStateDidChange();
    // The network path monitor's update, told on the main queue: offline (any status but
    // satisfied) is set on a later turn of it. The end of the monitor's sequence changes nothing.
    void handleNetworkPathUpdate(const std::optional<outside::desktop::NetworkPathMonitor::Path>& path);
    // Each new list of the account store's accounts reconciles the displayed results.
    void observeAccountChanges();

    using Done = std::function<void()>;
    // After the manager took the accounts of a new fix: a scoped fix acknowledges the finished
    // session, clears the results and tells its owner; the unchecked accounts become the
    // session's skipped accounts and the selection empties.
    void fixDidBegin(Done done);
    // "Never Suggest to Fix": the saved accounts among these ids are no longer recommended,
    // no longer offered for automatic changes (their last error cleared with it), and no longer
    // skipped; then the manager refreshes its recommendations.
    void neverSuggestFix(const std::set<std::string>& accountIDs, Done done);
    // Gives every account the manager recommends a persistent unique identifier.
    void createAccountIdentifiersIfNeeded(Done done = nullptr);
    // Starts deleting them in the account store and empties the selection at once.
    void deleteAccounts(const std::vector<VXAccount>& accounts);
    void updateResultSections(const std::optional<std::vector<VXAccount>>& accounts = std::nullopt);
    bool markResolvedIncorrectVorerodid(const std::vector<VXAccount>& accounts);

    static KRTAutomaticSecurityUpgradeResults upgradeResults(const Entries& entries);
    bool showsOfflineFailure(const UpgradesSectionState& state, const Entries& entries) const;
    // `inSheet`: the automatic fix sheet asks; otherwise the automatic fix card.
    static std::string headerTitle(const UpgradesSectionState& state, const Entries& entries, bool inSheet);
    static std::optional<std::string> headerMessage(const UpgradesSectionState& state, const Entries& entries, bool inSheet);
    // What the "Automatic Fix Already in Progress" alert says: the account the manager is
    // fixing; none while it fixes none.
    static std::optional<std::string> automaticFixInProgressMessage(const VXAutomaticPasswordChangeManaging& manager);

private:
    friend class VXAppSecurityRecommendationsModel;
    friend class VXAutomaticSecurityUpgradesViewModelTestAccess;
    VXAutomaticSecurityUpgradesViewModel(ItemStoreManagerSource itemStoreManager, ManagerSource manager,
                                         std::optional<Recommendations> scopedRecommendations = std::nullopt,
                                         std::function<void()> onScopedFixDidBegin = {},
                                         outside::desktop::NetworkPathEvaluator* networkPathEvaluator = nullptr);
    // Over the given account store (null: none, updateResultSections() then reconciles with
    // nothing) in place of the item store manager's, manager (null: nothing to fix), defaults
    // (null: the password manager's) and path evaluator (null: the system's).
    VXAutomaticSecurityUpgradesViewModel(std::shared_ptr<VXAccountStore> accountStore,
                                         std::shared_ptr<VXAutomaticPasswordChangeManaging> manager,
                                         std::optional<Recommendations> scopedRecommendations, std::function<void()> onScopedFixDidBegin,
                                         std::shared_ptr<outside::Defaults> passwordManagerDefaults,
                                         outside::desktop::NetworkPathEvaluator* networkPathEvaluator);
    // The initialiser's steps after the stored state is set: the path monitor started, the
    // manager's refresh and past sessions asked for, the e-mail addresses read, the manager and
    // the accounts followed.
    void install();
    std::vector<VXAccount> loadedAccounts() const;
    std::shared_ptr<VXAccountStore> accountStore() const;
    // One that runs no sessions where none is given or made.
    std::shared_ptr<VXAutomaticPasswordChangeManaging> manager() const;
    void armManagerObservation();
    // Registers reads for tracked callers: of accountIDToPresent_, of deselectedRecommendationIDs,
    // of scopedFixStarted, of sessionStateRevision and displayedResultsByID, (while grouping) of
    // sectionByID, and of isOffline, whose changes it is told of.
    void registerRead(const void* property) const { registrar_.access(property); }
    // scopedFixStarted, read for a tracked caller.
    bool readScopedFixStarted() const;

    // The stored state, in its order. Observed values announce a write only when it differs
    // from the value held, except where said otherwise.
public:
    // The unchecked accounts. An assignment is announced only when the set differs; every
    // selection operation (setSelected, toggleSelection) is announced, also one that changes
    // nothing.
    outside::Observable<std::set<std::string>> deselectedRecommendationIDs;

private:
    const std::optional<Recommendations> scopedRecommendations_;

public:
    // Becomes true when a scoped fix begins; never reset.
    outside::Observable<bool> scopedFixStarted{false};

private:
    std::function<void()> onScopedFixDidBegin_;

public:
    // The delete confirmation the fix screens show.
    outside::Observable<std::optional<VXDeleteItemsAlertConfiguration>> deleteItemsAlertConfiguration;
    // The alert that an automatic fix already runs.
    outside::Observable<bool> showUpgradeAlreadyRunningAlert{false};
    outside::Observable<bool> isShowingOnboarding{false};

private:
    std::optional<std::string> accountIDToPresent_;

public:
    // Every write is announced.
    outside::Observable<std::shared_ptr<VXCombinedAccountDetailsModel>> presentedDetailViewModel{outside::Notify::always};
    outside::Observable<bool> isCreatingAccountIdentifiers{false};
    outside::Observable<bool> isOffline{false};
    // The user's e-mail addresses, in order and without repeats: the user names of the mail
    // accounts among the desktop's internet accounts, loaded by the initialiser (empty without any).
    outside::Observable<KRTOrderedSet<std::string>> userEmailAddresses;

private:
    ManagerSource automaticPasswordChangeManager_;
    ItemStoreManagerSource itemStoreManager_;
    VXDependency<std::shared_ptr<VXDebugSettingsManager>> debugSettingsManager_{VXDependencyKeyPaths::debugSettingsManager};
    // Over all interfaces; made with the model, started by the initialiser on the main queue,
    // cancelled with the model.
    const std::shared_ptr<outside::desktop::NetworkPathMonitor> networkPathMonitor_;
    // Holds the subscription to the account store's accounts.
    Subscriptions subscriptions_;

public:
    // Raised whenever the displayed results change in a way the screens must notice.
    outside::Observable<std::int64_t> sessionStateRevision{0};
    // Every assignment is announced, also an unchanged one.
    outside::Observable<DisplayedResults> displayedResultsByID{outside::Notify::always};
    outside::Observable<std::map<std::string, ResultSectionType>> sectionByID;

private:
    outside::ObservationRegistrar registrar_;
    // A check box is evaluated again when the unchecked accounts change, and a scoped model's
    // section state when its fix begins.
    outside::Subscription deselectionChanges_ =
        deselectedRecommendationIDs.observeChanges([this] { registrar_.didSet(&deselectedRecommendationIDs); });
    outside::Subscription scopedFixStartedChanges_ = scopedFixStarted.observeChanges([this] { registrar_.didSet(&scopedFixStarted); });
    outside::Subscription revisionChanges_ = sessionStateRevision.observeChanges([this] { registrar_.didSet(&sessionStateRevision); });
    outside::Subscription displayedResultsChanges_ =
        displayedResultsByID.observeChanges([this] { registrar_.didSet(&displayedResultsByID); });
    // A view that groups is evaluated again when the recorded sections change.
    outside::Subscription sectionByIDChanges_ = sectionByID.observeChanges([this] { registrar_.didSet(&sectionByID); });
    // A screen that reports a network failure is evaluated again when the path comes or goes.
    outside::Subscription offlineChanges_ = isOffline.observeChanges([this] { registrar_.didSet(&isOffline); });
    // The arming of the manager observation in place.
    outside::ObservationTracking managerTracking_;
    // What a test gave in place of the item store manager's account store, the idle manager and
    // the password manager's defaults.
    std::optional<std::shared_ptr<VXAccountStore>> givenAccountStore_;
    std::shared_ptr<VXAutomaticPasswordChangeManaging> noManager_;
    std::shared_ptr<outside::Defaults> passwordManagerDefaults_;
};
