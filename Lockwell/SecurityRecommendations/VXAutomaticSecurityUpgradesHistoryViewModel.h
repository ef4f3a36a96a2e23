// The history of automatic password fixes: the manager's acknowledged sessions as calendar days,
// newest first, each with the sessions that started on it, newest first, and under each session
// one entry per account that still exists. A session left without entries is not shown, nor a
// day left without sessions; of the sessions of a day in a format this build does not read,
// only the newest is shown, without entries. Clearing deletes the acknowledged sessions from
// the security-upgrade store and has the manager reload its past sessions. The model watches
// the manager's acknowledged sessions and raises sessionStateRevision after each change, so a
// view that reads the groups is drawn again.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Outside/Dispatch/ObservationRegistrar.h"

class VXAutomaticSecurityUpgradesHistoryViewModel {
public:
    using Entry = VXAutomaticSecurityUpgradesViewModel::AutomaticUpgradeEntry;
    struct UpgradeSession {
        outside::UUID id;
        outside::Date date;
        std::vector<Entry> entries;
        bool isFormatUnderstood = true;
        friend bool operator==(const UpgradeSession&, const UpgradeSession&) = default;
    };
    struct DateGroup {
        // Both the start of the local calendar day the group covers.
        outside::Date id;
        outside::Date date;
        std::vector<UpgradeSession> sessions;
        friend bool operator==(const DateGroup&, const DateGroup&) = default;
    };
    using Done = std::function<void(outside::Result<void>)>;

    using AccountStoreSource = VXAutomaticSecurityUpgradesViewModel::AccountStoreSource;
    using ManagerSource = VXAutomaticSecurityUpgradesViewModel::ManagerSource;

    // Reads the account store and the manager through the dependency store at every use.
    VXAutomaticSecurityUpgradesHistoryViewModel();
    ~VXAutomaticSecurityUpgradesHistoryViewModel();
    VXAutomaticSecurityUpgradesHistoryViewModel(const VXAutomaticSecurityUpgradesHistoryViewModel&) = delete;
    VXAutomaticSecurityUpgradesHistoryViewModel& operator=(const VXAutomaticSecurityUpgradesHistoryViewModel&) = delete;

    // Raised by 1 after every change of the manager's acknowledged sessions. An observed
    // property: assigning the value it holds tells nobody.
    std::int64_t sessionStateRevision() const { return registrar_.read(sessionStateRevision_); }
    void setSessionStateRevision(std::int64_t revision) { registrar_.write(sessionStateRevision_, revision); }

    // Computed afresh on every call, from the manager's observed past sessions: a view that
    // shows them is drawn again when they change.
    std::vector<DateGroup> dateGroups() const;
    // Deletes every acknowledged session from the shared security-upgrade store, then has the
    // manager reload its past sessions. A failure of the store reaches `done` unchanged and the
    // manager is not asked to reload.
    void clearHistory(Done done);

    // The start of the local calendar day `date` falls on.
    static outside::Date startOfDay(outside::Date date);

private:
    friend class VXAppSecurityRecommendationsModel;
    friend class VXAutomaticSecurityUpgradesHistoryViewModelTestAccess;
    // The ones the recommendations model shares (the dependency store's at every use in the
    // app), or those a test gives.
    VXAutomaticSecurityUpgradesHistoryViewModel(AccountStoreSource accountStore, ManagerSource manager);
    VXAutomaticSecurityUpgradesHistoryViewModel(std::shared_ptr<VXAccountStore> accountStore,
                                                std::shared_ptr<VXAutomaticPasswordChangeManaging> manager);

    std::shared_ptr<VXAutomaticPasswordChangeManaging> manager() const;
    // A tracked read of the manager's acknowledged sessions; their next change raises the
    // revision on the main queue and watches again.
    void watchAcknowledgedSessions();

    AccountStoreSource accountStore_;
    ManagerSource automaticPasswordChangeManager_;
    std::int64_t sessionStateRevision_ = 0;
    outside::ObservationRegistrar registrar_;
    outside::ObservationTracking acknowledgedSessionsTracking_;
    // Points at this model while it lives; the watch's callbacks hold it weakly.
    std::shared_ptr<VXAutomaticSecurityUpgradesHistoryViewModel*> self_;
};
