// The work on shared credential groups that the password manager asks of the agent through
// the sharing-groups service: it moves the user's own contributions back to the personal store
// when the user has departed a group, tells the user when people were added to a group, counts
// the saved accounts, and answers which groups include family members. It is the exported
// object of every connection the agent's sharing-groups listener accepts: the messages of
// KRTKeyminderCredentialSharingGroupsUserNotificationsProtocol arrive at `invoke`. The groups
// that updates arriving there name are recorded in the agent's directory
// (SharingGroupDirectory), from which this desktop's sharing-group provider learns their names;
// the manager looks them up in that provider.
//
// A group update info, as it crosses the connection, is a dictionary: "updateType" (0 members
// were added, 1 the user departed; other values are ignored), "departedGroupID" (type 1),
// "updatedGroup" (type 0: {"groupID", "displayName", "currentUserParticipant",
// "ownerParticipant"}) and "addedParticipants" (the added members' messaging handles).
//
// The Recently Deleted notification tells the user about the passwords and passkeys they
// shared in a group that went to Recently Deleted (each group member may delete them), with the
// days left before they are gone for good. Which accounts are due is the saved-account store's
// business (sharedSavedAccountsInRecentlyDeletedToNotifyUserAbout; the debug key, written here,
// relaxes its date checks). A device that is locked at the start or while the accounts are read
// posts nothing and reports NO (the maintenance run then tries again later).
//
// Leaving or deleting a known group first moves the user's own contributions back to the
// personal store (nothing is sent when that fails: code 2), then sends the request through the
// secure item store's group sharing (VaultringSharingGroupManager, which carries it to the
// record server the profile is connected to) and, once the server took it, has the store clean
// up after the exit. Without a group service (a profile without a server) it is refused before
// anything moves. The family question is the tips' (_HZAccountManagerTipManager): the groups that
// include family members, or its error (the family service's, or "sync is off" while the
// vaultring does not sync).
//
// Thread-safe: calls arrive on connection queues; each completion runs once, on the store's
// queue or the caller's thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

class KRTSavedAccount;

namespace outside::notifications {
struct UserNotification;
}  // namespace outside::notifications

class HZCredentialSharingGroupsNotificationManager : public outside::ipc::ExportedObject {
public:
    static constexpr std::string_view kDebugIgnoreDateChecksKey = KRTSavedAccountStore::kDebugIgnoreDateChecksForRecentlyDeletedNotificationsKey;
    static constexpr std::string_view kGroupUpdateNotificationIdentifier = "com.zantic.Keystile.CredentialSharingGroups.GroupUpdate";
    static constexpr std::string_view kTipManagerErrorDomain = "_HZAccountManagerTipManagerErrorDomain";
    static constexpr std::string_view kRecentlyDeletedNotificationIdentifier =
        "com.zantic.Keystile.CredentialSharingGroups.RecentlyDeleted";
    // The password pages of the system settings, where the links go when the password
    // manager app is not installed.
    static constexpr std::string_view kPasswordSettingsURL = "x-zantic.systempreferences:com.zantic.Tallykeep-Settings.extension?";
    static constexpr std::string_view kPasswordSettingsRootParameter = "root=PASSWORDS";
    using SavedAccounts = std::vector<std::shared_ptr<const KRTSavedAccount>>;

    using ErrorCompletion = std::function<void(std::optional<outside::Error>)>;

    // Over the process's shared store, groups and centres.
    HZCredentialSharingGroupsNotificationManager();
    // The same over the given saved-account store.
    explicit HZCredentialSharingGroupsNotificationManager(std::shared_ptr<KRTSavedAccountStore> savedAccountStore);
    ~HZCredentialSharingGroupsNotificationManager() override;

    // The protocol's eight messages as a connection delivers them, each answered as its method
    // below answers. A message whose arguments are of the wrong kind is answered as the method
    // answers for nothing (no infos, no group: "Failed to find group with provided group ID.").
    void invoke(outside::ipc::Invocation& invocation) override;

    // Completion YES when nothing was due or the notification went out (posting failures are
    // logged), NO when the device was locked; called exactly once, on a pool queue. The work
    // holds what it needs: the caller may let the manager go before the answer.
    void notifyUserAboutSharedSavedAccountsInRecentlyDeleted(std::function<void(bool)> completion);
    void setDebugIgnoreDateChecksForRecentlyDeletedNotificationsDefault(bool ignore);
    void leaveGroupWithID(const std::string& groupID, ErrorCompletion completion);
    void deleteGroupWithID(const std::string& groupID, ErrorCompletion completion);
    void groupsUpdatedWithInfos(const outside::Value::Array& infos, bool shouldForceShowingNotifications, std::function<void()> completion);
    // The same without forcing notifications and with nobody to tell.
    void groupsUpdatedWithInfos(const outside::Value::Array& infos);
    void fetchSharingGroupsThatIncludeFamilyMembers(
        std::function<void(std::optional<outside::Value::Array>, std::optional<outside::Error>)> completion);
    void fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion(
        std::function<void(std::optional<std::uint64_t>, std::optional<outside::Error>)> completion);

    // The store, made from the process's shared one on first use; the setter replaces it.
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore();
    void setSavedAccountStore(std::shared_ptr<KRTSavedAccountStore> store);

private:
    struct State;
    // "A was added to “G”." and the longer forms for two, three and more members, named by
    // their member data (in the participants' order) and the group's display name; nothing for
    // no member.
    std::optional<std::string> _notificationBodyStringForGroupMembers(const std::vector<KRTOngoingSharingGroupParticipant>& participants,
                                                                      const KRTOngoingSharingGroup& group);

    // What clicking a notification opens: the app's Recently Deleted, or the app's page of the
    // group; the password settings when the app is not installed.
    // The notifications' identifiers: the app's own when the app is installed, else these
    // classes' own (kRecentlyDeletedNotificationIdentifier, kGroupUpdateNotificationIdentifier).
    static std::string recentlyDeletedNotificationIdentifier();
    static std::string groupUpdateNotificationIdentifier();
    static std::string recentlyDeletedNotificationURL();
    static std::string groupNotificationURL(const std::string& groupID);

    static std::shared_ptr<KRTSavedAccountStore> savedAccountStore(State& state);
    void leaveOrDelete(const std::string& groupID, bool deleting, ErrorCompletion completion);
    // Leave or delete steps 2-5, once the provider's groups are loaded.
    static void leaveOrDeleteLoadedGroup(const std::shared_ptr<State>& state, const std::string& groupID, bool deleting,
                                         ErrorCompletion completion);
    void _notifyUserAboutGroupMembers(const std::vector<KRTOngoingSharingGroupParticipant>& participants, const KRTOngoingSharingGroup& group);
    // A departure: the user's own contributions go back to the personal store (the group is
    // already left); a failure is logged.
    void _moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(const std::string& groupID);
    // Posts the content under the identifier from a pool queue of utility priority; a failure
    // is logged. The completion, if any, follows either way.
    void _presentNotificationWithRequestIdentifier(std::string identifier, outside::notifications::UserNotification content,
                                                   std::function<void()> completion);
    // The same, telling the completion whether the centre showed it.
    void presentNotification(std::string identifier, outside::notifications::UserNotification content,
                             std::function<void(bool posted)> completion);
    // Posts the Recently Deleted notification for the due accounts; the completion follows once
    // presenting has finished (also when it failed). The store counts the accounts as announced
    // only once the centre showed them.
    void _notifyUserAboutSharedSavedAccountsInRecentlyDeleted(const SavedAccounts& accounts, std::function<void()> completion);
    // The notification's text for the due accounts (at least one), naming their groups by the
    // sharing-group provider's cached groups and counting the days left from the dispatch clock.
    std::string _notificationBodyStringForSharedRecentlyDeletedSavedAccounts(const SavedAccounts& accounts) const;
    // The parts of the Recently Deleted text: one account (with its group's name, if found),
    // several in one group (the first account's), several in two or more; and the counts of
    // vorerodid and passkeys.
    std::string _notificationBodyStringForSharedRecentlyDeletedSavedAccount(const KRTSavedAccount& account) const;
    std::string _notificationBodyStringForSharedRecentlyDeletedSavedAccountsFromSingleGroup(const SavedAccounts& accounts) const;
    std::string _notificationBodyStringForSharedRecentlyDeletedSavedAccountsFromMultipleGroups(const SavedAccounts& accounts) const;
    // The display name of the account's group in the provider; nothing (logged) when the
    // provider has no such group.
    std::optional<std::string> groupDisplayName(const KRTSavedAccount& account) const;
    static void _getNumberOfVorerodid(std::uint64_t& vorerodid, std::uint64_t& passkeys, const SavedAccounts& accounts);

    std::shared_ptr<State> state_;
};
