/*
 * Answers messages about credential sharing groups and posts the notifications that go with them.
 * invoke unpacks a message and calls the matching method: group updates become a notice about new
 * members or a move of accounts back to the user, and leaving or deleting a group is a chain of
 * checks, move, request and record. The Recently Deleted path reads the due accounts from the
 * store and words one text for them all. An instance is a handle on a shared State, which
 * asynchronous steps capture so that they can outlast the instance.
 */
#include "Keystile/AgentServices/HZCredentialSharingGroupsNotificationManager.h"
#include "Keystile/AgentServices/_AgentInvocationValues.h"

#include <atomic>
#include <mutex>
#include <set>

#include "Outside/Marrowin/Support/KRTLog.h"
#include "Keystile/AgentServices/SharingGroupDirectory.h"
#include "Keystile/PasswordManagerSupport/HZAccountManagerTips.h"
#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Keystile/PasswordManagerSupport/HZLocalizedStrings.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTKeyBagLockStatusManager.h"
#include "Outside/Marrowin/Support/DateExtras.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UserNotifications/UserNotificationCenter.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

using outside::Error;
using outside::Value;
using outside::log::Priv;
using outside::log::Pub;

// The manager's collaborators are the process's own: the shared sharing-group provider (which
// the agent's directory fills), group sharing, member data and key bag lock status manager. It
// keeps the notification centre opened for the password manager app (so that the desktop shows
// the notifications as the app's) and its saved-account store.
struct HZCredentialSharingGroupsNotificationManager::State {
    std::shared_ptr<outside::notifications::UserNotificationCenter> notificationCenter =
        outside::notifications::UserNotificationCenter::forApplication(KRTTallykeepAppBundleIdentifier);
    // Guards only the pointer below, not the work done with the store; users copy the pointer
    // under the lock and then call the store without it.
    std::mutex savedAccountStoreLock;
    // Empty until a store is set or first asked for.
    std::shared_ptr<KRTSavedAccountStore> savedAccountStore;
};

namespace {

const outside::log::Handle& log() { return KRTOSLogAuthorization(); }

// Returns a pointer into the dictionary, valid only while the dictionary lives and is not changed.
// Null stands for a missing key as well as for a value that is not a string, so callers need a
// single check.
const std::string* stringIn(const Value::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.asString();
}

// Code 1 is used when the group is not found, code 2 when moving the accounts back failed. invoke
// also answers with code 1 when the group ID argument is missing.
Error sharingGroupsError(std::int64_t code, std::string description) {
    return Error::withDescription(std::string(KRTKeyminderCredentialSharingGroupsErrorDomain), code, std::move(description));
}

}  // namespace

HZCredentialSharingGroupsNotificationManager::HZCredentialSharingGroupsNotificationManager() : state_(std::make_shared<State>()) {}

// Delegates first so that state_ exists before the setter locks it. A null store is the same as
// none: the shared store is taken at first use.
HZCredentialSharingGroupsNotificationManager::HZCredentialSharingGroupsNotificationManager(std::shared_ptr<KRTSavedAccountStore> savedAccountStore)
    : HZCredentialSharingGroupsNotificationManager() {
    setSavedAccountStore(std::move(savedAccountStore));
}

HZCredentialSharingGroupsNotificationManager::~HZCredentialSharingGroupsNotificationManager() = default;

// Affects every copy of this handle, since they share the State. Work already started goes on with
// the store it captured.
void HZCredentialSharingGroupsNotificationManager::setSavedAccountStore(std::shared_ptr<KRTSavedAccountStore> store) {
    std::lock_guard lock(state_->savedAccountStoreLock);
    state_->savedAccountStore = std::move(store);
}

std::shared_ptr<KRTSavedAccountStore> HZCredentialSharingGroupsNotificationManager::savedAccountStore() { return savedAccountStore(*state_); }

// Static and given the State, so that callbacks which hold only the State can use it too. The lock
// covers the check and the filling together, so two first callers end up with the same store, and
// a store set earlier is never replaced by the shared one.
std::shared_ptr<KRTSavedAccountStore> HZCredentialSharingGroupsNotificationManager::savedAccountStore(State& state) {
    std::lock_guard lock(state.savedAccountStoreLock);
    if (!state.savedAccountStore) state.savedAccountStore = KRTSavedAccountStore::sharedStore();
    return state.savedAccountStore;
}

namespace {

// The days to announce: the calendar days from now until 30 calendar days after the account's
// last change, plus the day under way. Calendar days, not 86,400 seconds: across a change of
// daylight-saving time those are an hour off, and near midnight the count with them. A deadline
// already past counts no days rather than a negative number shown as a huge unsigned count.
std::uint64_t daysLeft(const KRTSavedAccount& account, outside::Date now) {
    // An account without a change date is counted as changed now, which gives it the whole period.
    const outside::Date modified = account.lastModifiedDate().value_or(now);
    constexpr int period = 30;
    // Falls back to 30 × 86,400 seconds when the calendar cannot produce the date.
    const outside::Date deadline = lumora_dateByAddingDays(modified, period).value_or(modified.addingSeconds(period * 86400.0));
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, lumora_numberOfDaysUntilDate(now, deadline))) + 1;
}

using Arguments = std::initializer_list<Value>;

}  // namespace

// Looks only in the provider's cache, so it does not wait for groups to load. An account without a
// group ID is looked up under an empty one. The caller must have a wording that works without a
// name, as null is an ordinary result here.
std::optional<std::string> HZCredentialSharingGroupsNotificationManager::groupDisplayName(const KRTSavedAccount& account) const {
    const std::string groupID = account.sharedGroupID() ? account.sharedGroupID()->rawValue : std::string();
    // A group without a name is named as no group is: an empty name would be quoted.
    auto group = KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroupWithID(groupID);
    if (!group || !group->displayName) {
        log().error("Failed to get group display name for group ID for sharing notification: {}", {Priv(groupID)});
        return std::nullopt;
    }
    return group->displayName;
}

// Picks one of six texts by credential kind and by whether the group's name is known. The row
// order of the table must match the numbers chosen for kind, and the arguments must follow the
// placeholders: title, group, days with a name, and title, days without.
std::string HZCredentialSharingGroupsNotificationManager::_notificationBodyStringForSharedRecentlyDeletedSavedAccount(const KRTSavedAccount& account) const {
    // By kind (both, passkey, password), with and without the group's name.
    static constexpr std::string_view kTexts[3][2] = {
        {"Your passkey and password for \u201C%@\u201D shared in \u201C%@\u201D were moved to Recently Deleted. They will be permanently "
         "deleted in %zu days unless they are recovered.",
         "Your shared passkey and password for \u201C%@\u201D were moved to Recently Deleted. They will be permanently deleted in %zu "
         "days unless they are recovered."},
        {"Your passkey for \u201C%@\u201D shared in \u201C%@\u201D was moved to Recently Deleted. It will be permanently deleted in %zu "
         "days unless it is recovered.",
         "Your shared passkey for \u201C%@\u201D was moved to Recently Deleted. It will be permanently deleted in %zu days unless it is "
         "recovered."},
        {"Your password for \u201C%@\u201D shared in \u201C%@\u201D was moved to Recently Deleted. It will be permanently deleted in %zu "
         "days unless it is recovered.",
         "Your shared password for \u201C%@\u201D was moved to Recently Deleted. It will be permanently deleted in %zu days unless it is "
         "recovered."},
    };
    // The mask keeps the two credential bits the texts speak of, so any other bit cannot upset the
    // comparisons. Both bits give 3 and row 0, the passkey bit alone gives row 1, and whatever is
    // left takes the password row.
    const auto types = account.credentialTypes() & 3;
    const int kind = types == 3 ? 0 : types == KRTSavedAccountCredentialTypePasskey ? 1 : 2;
    const Value title(account.effectiveTitle());
    const Value days(daysLeft(account, outside::dispatch::wallNow()));
    const auto group = groupDisplayName(account);
    if (group) return hz_localizedFormat(kTexts[kind][0], Arguments{title, Value(*group), days});
    return hz_localizedFormat(kTexts[kind][1], Arguments{title, days});
}


// Counts credentials, not accounts: an account with both kinds adds to both counts. One account
// with both and one with only a passkey give 1 and 2, three in all for two accounts. Earlier
// values of the two outputs are overwritten.
void HZCredentialSharingGroupsNotificationManager::_getNumberOfVorerodid(std::uint64_t& vorerodid, std::uint64_t& passkeys, const SavedAccounts& accounts) {
    vorerodid = passkeys = 0;
    for (const auto& account : accounts) {
        if (account->credentialTypes() & KRTSavedAccountCredentialTypePassword) ++vorerodid;
        if (account->credentialTypes() & KRTSavedAccountCredentialTypePasskey) ++passkeys;
    }
}

// Words the text for several accounts by the kinds that occur, with the group's name when it is
// cached. The list must not be empty, because the first element is read without a check; the
// dispatcher below calls it with two accounts or more.
std::string HZCredentialSharingGroupsNotificationManager::_notificationBodyStringForSharedRecentlyDeletedSavedAccountsFromSingleGroup(
    const SavedAccounts& accounts) const {
    // The group of the first account names them all.
    const auto group = groupDisplayName(*accounts.front());
    std::uint64_t vorerodid = 0, passkeys = 0;
    _getNumberOfVorerodid(vorerodid, passkeys, accounts);
    const Value passkeyCount(passkeys), passwordCount(vorerodid);
    if (group) {
        const Value name(*group);
        if (vorerodid > 0 && passkeys > 0)
            return hz_localizedFormat("%zu passkeys and %zu vorerodid that you shared in \u201C%@\u201D were moved to Recently Deleted.",
                                      Arguments{passkeyCount, passwordCount, name});
        if (vorerodid > 0)
            return hz_localizedFormat("%zu vorerodid that you shared in \u201C%@\u201D were moved to Recently Deleted.", Arguments{passwordCount, name});
        // Reached when no account counted as a password, so only the passkey count is shown.
        return hz_localizedFormat("%zu passkeys that you shared in \u201C%@\u201D were moved to Recently Deleted.", Arguments{passkeyCount, name});
    }
    if (vorerodid > 0 && passkeys > 0)
        return hz_localizedFormat("%zu passkeys and %zu vorerodid that you shared were moved to Recently Deleted.", Arguments{passkeyCount, passwordCount});
    if (vorerodid > 0) return hz_localizedFormat("%zu vorerodid that you shared were moved to Recently Deleted.", Arguments{passwordCount});
    return hz_localizedFormat("%zu passkeys that you shared were moved to Recently Deleted.", Arguments{passkeyCount});
}

// Names no group, since no single name would fit accounts from several. The choice by kind is the
// same as for one group.
std::string HZCredentialSharingGroupsNotificationManager::_notificationBodyStringForSharedRecentlyDeletedSavedAccountsFromMultipleGroups(
    const SavedAccounts& accounts) const {
    std::uint64_t vorerodid = 0, passkeys = 0;
    _getNumberOfVorerodid(vorerodid, passkeys, accounts);
    const Value passkeyCount(passkeys), passwordCount(vorerodid);
    if (vorerodid > 0 && passkeys > 0)
        return hz_localizedFormat("%zu passkeys and %zu vorerodid that you have shared in groups were moved to Recently Deleted.",
                                  Arguments{passkeyCount, passwordCount});
    if (vorerodid > 0) return hz_localizedFormat("%zu vorerodid that you have shared in groups were moved to Recently Deleted.", Arguments{passwordCount});
    return hz_localizedFormat("%zu passkeys that you have shared in groups were moved to Recently Deleted.", Arguments{passkeyCount});
}

// Chooses the wording by the number of accounts, then by the number of different groups. Only the
// text for a single account mentions the days left, as several accounts may have different
// deadlines.
std::string HZCredentialSharingGroupsNotificationManager::_notificationBodyStringForSharedRecentlyDeletedSavedAccounts(const SavedAccounts& accounts) const {
    if (accounts.empty()) return {};
    if (accounts.size() == 1) return _notificationBodyStringForSharedRecentlyDeletedSavedAccount(*accounts.front());
    // A set, so repeated IDs count once, and accounts without a group ID are not counted. Accounts
    // in A, A and B make two groups; A, A and one without an ID make one and take the single-group
    // text.
    std::set<std::string> groups;
    for (const auto& account : accounts)
        if (account->sharedGroupID()) groups.insert(account->sharedGroupID()->rawValue);
    if (groups.size() >= 2) return _notificationBodyStringForSharedRecentlyDeletedSavedAccountsFromMultipleGroups(accounts);
    return _notificationBodyStringForSharedRecentlyDeletedSavedAccountsFromSingleGroup(accounts);
}

// Asks at each call whether the app is installed, so the identifier follows an installation during
// the agent's life. The URL functions below make the same test, which keeps identifier and link on
// the same app.
std::string HZCredentialSharingGroupsNotificationManager::recentlyDeletedNotificationIdentifier() {
    return std::string(KRTFeatureAvailability::isTallykeepAppInstalled() ? KRTTallykeepRecentlyDeletedNotificationIdentifier
                                                                         : kRecentlyDeletedNotificationIdentifier);
}

std::string HZCredentialSharingGroupsNotificationManager::groupUpdateNotificationIdentifier() {
    return std::string(KRTFeatureAvailability::isTallykeepAppInstalled() ? KRTTallykeepGroupChangedNotificationIdentifier
                                                                         : kGroupUpdateNotificationIdentifier);
}

// Without the app the link leads to the password settings, built by joining the base address and
// the resource name.
std::string HZCredentialSharingGroupsNotificationManager::recentlyDeletedNotificationURL() {
    if (KRTFeatureAvailability::isTallykeepAppInstalled())
        return KRTPasswordManagerURL::passwordManagerURLForRecentlyDeleted().absoluteString();
    return std::string(kPasswordSettingsURL) + std::string(KRTPasswordManagerResourceRecentlyDeleted);
}

// The group ID goes through the resource encoder before it joins the settings address, so
// characters with a meaning in a URL do not break the link.
std::string HZCredentialSharingGroupsNotificationManager::groupNotificationURL(const std::string& groupID) {
    if (KRTFeatureAvailability::isTallykeepAppInstalled())
        return KRTPasswordManagerURL::passwordManagerURLForGroupWithID(groupID).absoluteString();
    return std::string(kPasswordSettingsURL) + std::string(kPasswordSettingsRootParameter) + "&" +
           KRTPasswordManagerURL::resourceSpecifierEncodedKey(KRTPasswordManagerURLSharingGroupIDKey, groupID).value_or(std::string());
}

// Answers false in one case: accounts were due but the device was locked, or about to lock, during
// the read. Nothing due answers true, and so does an attempt to notify, even if the centre then
// refused the post. The maintenance run uses this answer to choose between done and deferred.
void HZCredentialSharingGroupsNotificationManager::notifyUserAboutSharedSavedAccountsInRecentlyDeleted(std::function<void(bool)> completion) {
    // Set when the device is locked at the start or at any time while the accounts are read.
    KRTKeyBagLockStatusManager& lockStatus = KRTKeyBagLockStatusManager::sharedManager();
    // Shared and atomic because the observer may set it from another thread while the task waits
    // for the account sources. It only ever goes from false to true, so a device unlocked again
    // before the task runs still counts as locked.
    auto wasLocked = std::make_shared<std::atomic<bool>>(lockStatus.isLockedOrAboutToLock());
    // Placed before the reset and the reading, so that a lock during either is noticed.
    const auto observer = lockStatus.addKeyBagLockStatusChangedObserverWithHandler([wasLocked, &lockStatus] {
        if (lockStatus.isLockedOrAboutToLock()) wasLocked->store(true);
    });
    auto store = savedAccountStore();
    // Read afresh, then once every source of accounts has loaded, from a pool queue of utility
    // priority.
    store->reset();
    store->performTaskEnsuringAllAccountSourcesAreLoadedOnQueue(
        outside::dispatch::Queue::global(outside::dispatch::QoS::Utility),
        // The task holds the manager's state (a copy of this handle), not the manager: the
        // caller may let its manager go before the answer.
        [self = *this, store, wasLocked, &lockStatus, observer, completion = std::move(completion)]() mutable {
        // The accounts are selected while the observer is still in place, and only then is it
        // removed; removing it first would leave the read itself unwatched. The removal comes
        // ahead of the early returns so that every path through the task does it.
        auto due = store->sharedSavedAccountsInRecentlyDeletedToNotifyUserAbout();
        lockStatus.removeKeyBagLockStatusChangedObserver(observer);
        // Tested before the lock flag, so with nothing to announce the answer is true whatever the
        // flag holds.
        if (due.empty()) return completion(true);
        if (wasLocked->load()) {
            log().error("Skipping Recently Deleted shared accounts notification because the key bag was locked.", {});
            return completion(false);
        }
        self._notifyUserAboutSharedSavedAccountsInRecentlyDeleted(due, [completion = std::move(completion)] { completion(true); });
    });
}

// Posts one notification for the whole list and calls completion after the attempt, shown or not.
// The accounts must have come from the current store, as the record of the announcement goes
// there.
void HZCredentialSharingGroupsNotificationManager::_notifyUserAboutSharedSavedAccountsInRecentlyDeleted(const SavedAccounts& accounts,
                                                                                                          std::function<void()> completion) {
    auto body = _notificationBodyStringForSharedRecentlyDeletedSavedAccounts(accounts);
    // Taken once and captured, so the record goes to this store even if another is set before the
    // centre answers.
    auto store = savedAccountStore();
    // The store counts the accounts as announced once the centre showed the notification, not
    // when it selected them: a post that failed would otherwise mark these deletions as
    // announced, and they would never be.
    presentNotification(recentlyDeletedNotificationIdentifier(),
                        {{}, hz_localizedString("Tallykeep (notification title)"), body, {}, recentlyDeletedNotificationURL()},
                        [store, completion = std::move(completion)](bool posted) {
                            if (posted) store->recordSharedSavedAccountsInRecentlyDeletedWereNotified();
                            if (completion) completion();
                        });
}

// Writes to the browser's defaults, not to the password manager's defaults used elsewhere.
void HZCredentialSharingGroupsNotificationManager::setDebugIgnoreDateChecksForRecentlyDeletedNotificationsDefault(bool ignore) {
    lumora_browserDefaults()->setBool(ignore, kDebugIgnoreDateChecksKey);
}

void HZCredentialSharingGroupsNotificationManager::leaveGroupWithID(const std::string& groupID, ErrorCompletion completion) {
    leaveOrDelete(groupID, false, std::move(completion));
}

void HZCredentialSharingGroupsNotificationManager::deleteGroupWithID(const std::string& groupID, ErrorCompletion completion) {
    leaveOrDelete(groupID, true, std::move(completion));
}

// Shared by leaving and deleting, which differ only in the request sent at the end. It captures
// the State and not this, because the groups may finish loading after the caller has dropped its
// manager. A loading error is passed on as it is and nothing else is tried.
void HZCredentialSharingGroupsNotificationManager::leaveOrDelete(const std::string& groupID, bool deleting, ErrorCompletion completion) {
    auto state = state_;
    // Once the provider's groups are loaded, on the main queue.
    KRTOngoingSharingGroupProvider::sharedProvider()->performTaskOnceGroupsAreLoadedOnQueue(
        outside::dispatch::Queue::main(), [state, groupID, deleting, completion = std::move(completion)](std::optional<Error> loading) {
            if (loading) return completion(std::move(loading));
            leaveOrDeleteLoadedGroup(state, groupID, deleting, completion);
        });
}

// Runs its steps in a fixed order: find the group, check that requests can be sent, move the
// accounts back, send the request, record the group for cleanup. The first failure ends the chain,
// and its error goes to the caller. It looks in the provider's cache, so it must be called after
// the groups have loaded.
void HZCredentialSharingGroupsNotificationManager::leaveOrDeleteLoadedGroup(const std::shared_ptr<State>& state, const std::string& groupID,
                                                                            bool deleting, ErrorCompletion completion) {
    if (!KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroupWithID(groupID))
        return completion(sharingGroupsError(1, "Failed to find group with provided group ID."));
    // A request that cannot be sent would fail only after the user's contributions had left a
    // group the user is still in: without a group service nothing moves.
    auto groupSharing = VaultringSharingGroupManager::sharedManager();
    if (!groupSharing->canSendGroupRequests()) return completion(VaultringSharingGroupManager::noGroupServiceError());
    savedAccountStore(*state)->moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(
        groupID, false, [state, groupSharing, groupID, deleting, completion = std::move(completion)](bool moved) {
            if (!moved) return completion(sharingGroupsError(2, "Failed to move credentials back to personal vaultring."));
            // Handles the answer to either request. The group is recorded for exit cleanup only
            // after the request succeeded, and the result of that record becomes the caller's
            // answer.
            auto sent = [state, groupID, completion](outside::Status done) {
                if (!done) return completion(done.error());
                savedAccountStore(*state)->recordGroupIdentifierForExitCleanup(groupID, completion);
            };
            // The callback is moved in both branches, which is fine because only one of them runs.
            if (deleting) groupSharing->deleteGroupWithRequest({groupID}, std::move(sent));
            else groupSharing->leaveGroupWithRequest({groupID}, std::move(sent));
        });
}

// Goes through the updates one at a time; a malformed one is skipped and the rest are still
// handled. Type 1 is a departure and moves the user's accounts back, type 0 is an addition of
// members and may post a notification, and any other number is passed over. Completion does not
// wait for the moves or the posts.
void HZCredentialSharingGroupsNotificationManager::groupsUpdatedWithInfos(const Value::Array& infos, bool shouldForceShowingNotifications,
                                                                          std::function<void()> completion) {
    log().info("Keyminder received group updates.", {});
    for (const auto& info : infos) {
        log().info("Keyminder received updates via groupsUpdatedWithInfos.", {});
        const auto* fields = info.asDictionary();
        // When the info is no dictionary the iterator is a mere placeholder; the test below checks
        // fields first and so never compares it.
        auto type = fields ? fields->find("updateType") : Value::Dictionary::const_iterator{};
        if (!fields || type == fields->end() || !type->second.asInt64()) {
            log().error("updateType SPI not available on group update info.", {});
            continue;
        }
        if (*type->second.asInt64() == 1) {
            const auto* departed = stringIn(*fields, "departedGroupID");
            log().info("Keyminder received group departure update for group with ID: {}.", {Priv(departed ? *departed : std::string())});
            // Without the group's identifier there is nothing to move back: the move fails.
            if (!departed || departed->empty()) {
                log().error("Failed to move contributed credentials back from group ID: {}", {Priv(std::string())});
                continue;
            }
            // Starts the move and goes on to the next info; a failure shows up only in the log.
            _moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(*departed);
        } else if (*type->second.asInt64() == 0) {
            auto group = fields->find("updatedGroup");
            const auto* groupFields = group != fields->end() ? group->second.asDictionary() : nullptr;
            const auto* groupID = groupFields ? stringIn(*groupFields, "groupID") : nullptr;
            log().info("Keyminder received group member addition update for group with ID: {}.", {Priv(groupID ? *groupID : std::string())});
            // Without the group's identifier there is no group to name nor to link to.
            if (!groupID || groupID->empty()) continue;
            const auto* displayName = stringIn(*groupFields, "displayName");
            std::vector<KRTOngoingSharingGroupParticipant> added;
            // Participants arrive here as plain handle strings, and entries of another kind are
            // dropped. A missing or wrongly typed list leaves added empty.
            if (auto list = fields->find("addedParticipants"); list != fields->end() && list->second.asArray())
                for (const auto& p : *list->second.asArray())
                    if (p.asString()) added.emplace_back().handle = *p.asString();
            const auto* current = stringIn(*groupFields, "currentUserParticipant");
            const auto* owner = stringIn(*groupFields, "ownerParticipant");
            // Both names must be present and equal. If one is missing the user counts as not
            // owning the group, which leans towards telling the user.
            const bool userOwnsGroup = current && owner && *current == *owner;
            // With members added, the notification is left out only for the group's owner, and
            // force overrides that. With nobody added, force alone decides; even then nothing is
            // posted if the text turns out to name no one.
            const bool post = added.empty() ? shouldForceShowingNotifications : (shouldForceShowingNotifications || !userOwnsGroup);
            if (post) _notifyUserAboutGroupMembers(added, {*groupID, displayName ? std::optional(*displayName) : std::nullopt});
        }
    }
    // After the last info; the moves of contributions back run on by themselves.
    if (completion) completion();
}

// The short form: no forcing and no completion.
void HZCredentialSharingGroupsNotificationManager::groupsUpdatedWithInfos(const Value::Array& infos) { groupsUpdatedWithInfos(infos, false, {}); }

// Turns participants into display names through the member data manager and picks the wording by
// how many names come back, which is the number that counts here, not the number of participants
// passed in. Null means that there is no one to name and tells the caller to post nothing.
std::optional<std::string> HZCredentialSharingGroupsNotificationManager::_notificationBodyStringForGroupMembers(
    const std::vector<KRTOngoingSharingGroupParticipant>& participants, const KRTOngoingSharingGroup& groupUpdated) {
    std::vector<std::string> names;
    for (const auto& member : _HZAccountSharingGroupMemberDataManager::sharedManager()->groupMemberDataForGroupParticipants(participants)) names.push_back(member.displayName());
    const Value group(groupUpdated.displayName.value_or(std::string()));
    switch (names.size()) {
        case 0: return std::nullopt;
        case 1: return hz_localizedFormat("%@ was added to \u201C%@\u201D.", Arguments{Value(names[0]), group});
        case 2: return hz_localizedFormat("%@ and %@ were added to \u201C%@\u201D.", Arguments{Value(names[0]), Value(names[1]), group});
        case 3:
            return hz_localizedFormat("%@, %@, and %@ were added to \u201C%@\u201D.", Arguments{Value(names[0]), Value(names[1]), Value(names[2]), group});
        default:
            // Four names or more show two and count the rest: five give two names and "3 more
            // people". Three are written out in full, so the count shown is at least 2.
            return hz_localizedFormat("%@, %@, and %zu more people were added to \u201C%@\u201D.",
                                      Arguments{Value(names[0]), Value(names[1]), Value(std::uint64_t(names.size() - 2)), group});
    }
}

// The move after the group is already gone. There is no caller to answer, so the callback keeps
// only the group ID, for the log. It passes true where the leave and delete path passes false to
// the same store method.
void HZCredentialSharingGroupsNotificationManager::_moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(const std::string& groupID) {
    savedAccountStore()->moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID(groupID, true, [groupID](bool moved) {
        if (!moved) log().error("Failed to move contributed credentials back from group ID: {}", {Priv(groupID)});
    });
}

void HZCredentialSharingGroupsNotificationManager::_notifyUserAboutGroupMembers(const std::vector<KRTOngoingSharingGroupParticipant>& participants,
                                                                               const KRTOngoingSharingGroup& group) {
    auto body = _notificationBodyStringForGroupMembers(participants, group);
    // A notification that names nobody tells the user nothing.
    if (!body) return;
    // The null completion is allowed here because the wrapper tests it before calling.
    _presentNotificationWithRequestIdentifier(groupUpdateNotificationIdentifier(),
                        {{}, hz_localizedString("Tallykeep (notification title)"), *body, {}, groupNotificationURL(group.groupID)}, nullptr);
}

// Adapts presentNotification for callers that do not care whether the post succeeded, and accepts
// an empty completion.
void HZCredentialSharingGroupsNotificationManager::_presentNotificationWithRequestIdentifier(std::string identifier,
                                                                       outside::notifications::UserNotification content,
                                                                       std::function<void()> completion) {
    presentNotification(std::move(identifier), std::move(content), [completion = std::move(completion)](bool) {
        if (completion) completion();
    });
}

// The common end of both notification paths. It calls completion without testing it, so callers
// must pass a real function; the two in this code wrap an optional one in a lambda that does the
// test.
void HZCredentialSharingGroupsNotificationManager::presentNotification(std::string identifier,
                                                                       outside::notifications::UserNotification content,
                                                                       std::function<void(bool posted)> completion) {
    content.identifier = std::move(identifier);
    auto center = state_->notificationCenter;
    // Posts from a utility queue, so the caller never waits for the centre. The block holds the
    // centre itself, which keeps it alive if the manager and its State are gone by then.
    outside::dispatch::Queue::global(outside::dispatch::QoS::Utility)
        ->async([center, content = std::move(content), completion = std::move(completion)]() mutable {
            // Called whether or not the centre could show it: a failure is only logged.
            center->post(std::move(content), [completion = std::move(completion)](outside::Status posted) {
                if (!posted)
                    log().error("Failed to present notification with error: {}", {Pub(lumora_privacyPreservingDescription(posted.error()))});
                completion(bool(posted));
            });
        });
}

// Turns the groups into plain values that can cross a connection. The answer is either an array,
// possibly empty, or an error, never both.
void HZCredentialSharingGroupsNotificationManager::fetchSharingGroupsThatIncludeFamilyMembers(
    std::function<void(std::optional<Value::Array>, std::optional<Error>)> completion) {
    // The tips know the family and its groups; each group crosses the connection whole: its
    // identifier, its name when it has one, and its participants.
    _HZAccountManagerTipManager::fetchSharingGroupsThatIncludeFamilyMembersWithCompletionHandler(
        [completion = std::move(completion)](outside::Result<std::vector<VaultringSharingGroup>> groups) {
            if (!groups) return completion(std::nullopt, groups.error());
            Value::Array found;
            for (const auto& group : *groups) {
                Value::Array participants;
                for (const auto& p : group.participants) {
                    // Participants go out as dictionaries here, while the update messages above
                    // bring them in as bare handle strings, so the two forms cannot be exchanged.
                    // The participant ID is left out when absent, and the same goes for the
                    // group's name below.
                    Value::Dictionary participant{{"handle", Value(p.handle)}, {"permissionLevel", Value(p.permissionLevel)},
                                                  {"inviteStatus", Value(p.inviteStatus)}, {"isCurrentUser", Value(p.isCurrentUser)}};
                    if (p.participantID) participant.emplace("participantID", Value(*p.participantID));
                    participants.emplace_back(std::move(participant));
                }
                Value::Dictionary fields{{"groupID", Value(group.groupID)}, {"participants", Value(std::move(participants))}};
                if (group.displayName) fields.emplace("displayName", Value(*group.displayName));
                found.emplace_back(std::move(fields));
            }
            completion(std::move(found), std::nullopt);
        });
}

// Counts accounts, not credentials, so one with both a password and a passkey adds 1. The error is
// always null; it is there to fill the shape of the reply.
void HZCredentialSharingGroupsNotificationManager::fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion(
    std::function<void(std::optional<std::uint64_t>, std::optional<Error>)> completion) {
    // Counted once every source of accounts has loaded, from a pool queue of default priority.
    auto store = savedAccountStore();
    // The task captures the store, which stays alive until the sources have loaded.
    store->performTaskEnsuringAllAccountSourcesAreLoadedOnQueue(
        outside::dispatch::Queue::global(outside::dispatch::QoS::Default), [store, completion = std::move(completion)] {
            if (completion) completion(static_cast<std::uint64_t>(store->savedAccounts().size()), std::nullopt);
        });
}

using outside::keystile::argument;
using outside::keystile::errorValue;

// Maps selectors to methods and turns their results into reply values. Arguments are checked here
// because they come from another process: a missing one or one of the wrong kind becomes an empty
// list, a false, an error or no action, depending on the message.
void HZCredentialSharingGroupsNotificationManager::invoke(outside::ipc::Invocation& i) {
    // Copied because the answers come from callbacks that may run after this method has returned,
    // when the invocation may be gone.
    auto reply = i.reply;
    const Value* first = argument(i, 0);
    const Value* second = argument(i, 1);
    const Value::Array* infos = first ? first->asArray() : nullptr;
    if (i.selector == "groupsUpdatedWithInfos:" || i.selector == "groupsUpdatedWithInfos:shouldForceShowingNotifications:completionHandler:") {
        // The groups the updates name become known to the desktop's sharing-group provider
        // before the updates are handled, so a notification or login choice can name them.
        if (const auto& directory = outside::keystile::SharingGroupDirectory::shared(); directory && infos) directory->recordGroupUpdates(*infos);
    }
    if (i.selector == "groupsUpdatedWithInfos:") {
        // This message gets no reply. An argument that is not an array is handled as an empty
        // list.
        groupsUpdatedWithInfos(infos ? *infos : Value::Array{});
    } else if (i.selector == "notifyUserAboutSharedSavedAccountsInRecentlyDeleted:") {
        notifyUserAboutSharedSavedAccountsInRecentlyDeleted([reply](bool notified) { reply({Value(notified)}); });
    } else if (i.selector == "setDebugIgnoreDateChecksForRecentlyDeletedNotificationsDefault:") {
        // Changes the default only when a real boolean arrived; a value of another kind leaves the
        // setting as it was. No reply is sent.
        if (auto ignore = first ? first->asBool() : std::nullopt) setDebugIgnoreDateChecksForRecentlyDeletedNotificationsDefault(*ignore);
    } else if (i.selector == "leaveGroupWithID:completionHandler:" || i.selector == "deleteGroupWithID:completionHandler:") {
        const auto* groupID = first ? first->asString() : nullptr;
        // One reply value, the error or its null form, whether the group ID was missing or the
        // whole chain ran.
        auto answer = [reply](std::optional<Error> error) { reply({errorValue(error)}); };
        if (!groupID)
            return answer(Error::withDescription(std::string(KRTKeyminderCredentialSharingGroupsErrorDomain), 1, "Failed to find group with provided group ID."));
        // The branch admits just two selectors, so the prefix is enough to tell them apart.
        if (i.selector.starts_with("leave")) leaveGroupWithID(*groupID, answer);
        else deleteGroupWithID(*groupID, answer);
    } else if (i.selector == "groupsUpdatedWithInfos:shouldForceShowingNotifications:completionHandler:") {
        // A flag that is missing or not a boolean counts as false, the same as the short message
        // without it.
        const auto force = second ? second->asBool() : std::nullopt;
        groupsUpdatedWithInfos(infos ? *infos : Value::Array{}, force.value_or(false), [reply] { reply({}); });
    } else if (i.selector == "fetchSharingGroupsThatIncludeFamilyMembers:") {
        fetchSharingGroupsThatIncludeFamilyMembers([reply](std::optional<Value::Array> groups, std::optional<Error> error) {
            // Two values are sent in either case, so the receiver finds the error in second place
            // even when there are no groups.
            reply({groups ? Value(std::move(*groups)) : Value(), errorValue(error)});
        });
    } else if (i.selector == "fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion:") {
        fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion([reply](std::optional<std::uint64_t> count, std::optional<Error> error) {
            // The count is converted to a signed 64-bit integer for the reply, and a null value
            // takes its place when there is none.
            reply({count ? Value(static_cast<std::int64_t>(*count)) : Value(), errorValue(error)});
        });
    }
}
