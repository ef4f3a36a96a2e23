/*
 * Follows the groups store and turns its deliveries, together with the answers of the single
 * invitation models, into two kinds of action for the owner. A successful accept and the arrival
 * of its group among the user's groups can come in either order, so the accepted id is stored and
 * checked whenever either side changes. The action for an empty list is held back while an answer
 * runs or an accepted group is still awaited. The invitation models report here through closures
 * that are assigned again on every delivery.
 */
#include "Lockwell/GroupManagement/VXGroupInvitationsListModel.h"

#include <algorithm>

#include "Lockwell/GroupManagement/VXGroupInvitationModel.h"
#include "Lockwell/GroupManagement/VXGroupManagerMain.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"

std::shared_ptr<VXGroupInvitationsListModel> VXGroupInvitationsListModel::make(std::shared_ptr<VXGroupsStore> groupsStore,
                                                                              std::optional<GroupID> groupIDForInvitationToPresent,
                                                                              GroupManagerMaker makeGroupManager) {
    if (!makeGroupManager) makeGroupManager = [] { return std::make_shared<VXGroupManagerMain>(); };
    // The shared_ptr has to exist before the store is observed: the subscription takes
    // weak_from_this and may deliver at once, and handling a delivery calls shared_from_this.
    std::shared_ptr<VXGroupInvitationsListModel> model(new VXGroupInvitationsListModel(std::move(makeGroupManager)));
    if (groupsStore) model->observeGroupsStore(groupsStore);
    model->groupIDForInvitationToPresent.set(std::move(groupIDForInvitationToPresent));
    return model;
}

std::shared_ptr<VXGroupInvitationsListModel> VXGroupInvitationsListModel::make(std::optional<GroupID> groupIDForInvitationToPresent) {
    return make(VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get(), std::move(groupIDForInvitationToPresent));
}

void VXGroupInvitationsListModel::observeGroupsStore(const std::shared_ptr<VXGroupsStore>& store) {
    std::weak_ptr<VXGroupInvitationsListModel> weak = weak_from_this();
    // One delivery per pair the store applies (its current pair at once), on the store's queue.
    subscriptions_.push_back(store->invitationsAndGroupsPublisher.subscribe([weak](const VXSharingGroupsSnapshot& pair) {
        if (auto self = weak.lock()) self->handleGroupsStoreUpdate(pair.invitations, pair.groups);
    }));
}

void VXGroupInvitationsListModel::handleGroupsStoreUpdate(const std::vector<VXSharingGroup>& pending, const std::vector<VXSharingGroup>& groups) {
    auto keep = shared_from_this();  // an action may release the owner's last reference
    // Both lists are replaced before either check runs, so the checks see one consistent delivery.
    // The accepted check comes first, so that the owner hears of the joined group before it hears
    // that the list is empty.
    rebuildInvitations(pending);
    std::vector<GroupID> ids;
    ids.reserve(groups.size());
    for (const auto& group : groups) ids.push_back(group.id);
    groupIDs.set(std::move(ids));
    sendAcceptedActionIfGroupJoined();
    sendRemovedAllInvitationsIfNeeded();
}

void VXGroupInvitationsListModel::rebuildInvitations(const std::vector<VXSharingGroup>& pending) {
    // A copy, because the index is overwritten below while its models are still needed for reuse.
    const auto previous = invitationsByID.get();
    std::weak_ptr<VXGroupInvitationsListModel> weak = weak_from_this();
    std::vector<Invitation> rebuilt;
    rebuilt.reserve(pending.size());
    for (const auto& group : pending) {
        auto found = previous.find(group.id);
        // A model that is kept still holds the group it was made with, while the entry carries the
        // newly delivered one. The id is the same, so answers still reach the right group.
        auto model = found != previous.end() ? found->second.model : VXGroupInvitationModel::make(group, makeGroupManager_());
        model->didStartProcessingInvitation = [weak] {
            if (auto self = weak.lock()) self->isProcessingInvitation.set(true);
        };
        model->recentlyAcceptedInvitationUpdated = [weak](const std::optional<GroupID>& groupID) {
            auto self = weak.lock();
            if (!self) return;
            // The busy flag falls only after this call. If the store has already delivered the
            // group and an empty list, this sends the accepted action while the flag still holds
            // the other one back; the last line of the closure then sends that.
            self->setGroupIDForRecentlyAcceptedInvitation(groupID);
            self->isProcessingInvitation.set(false);
            self->sendRemovedAllInvitationsIfNeeded();
        };
        rebuilt.push_back(Invitation{group, std::move(model)});
    }
    // Index first, so that observers of the list find every listed invitation's model.
    std::map<GroupID, Invitation> byID;
    for (const auto& invitation : rebuilt) byID.insert_or_assign(invitation.group.id, invitation);  // a later duplicate wins
    invitationsByID.set(std::move(byID));
    invitations.set(std::move(rebuilt));
}

// Null means the invitation is not listed, which the list view uses as its test before it opens
// one.
std::shared_ptr<VXGroupInvitationModel> VXGroupInvitationsListModel::invitationModel(const GroupID& groupID) const {
    const auto& byID = invitationsByID.get();
    auto found = byID.find(groupID);
    return found == byID.end() ? nullptr : found->second.model;
}

void VXGroupInvitationsListModel::setGroupIDForRecentlyAcceptedInvitation(std::optional<GroupID> groupID) {
    groupIDForRecentlyAcceptedInvitation.set(std::move(groupID));
    sendAcceptedActionIfGroupJoined();
}

// Example: A is accepted while the groups are still [B], so the id waits. A delivery with groups
// [B, A] then finds it, sends the action and clears the id.
void VXGroupInvitationsListModel::sendAcceptedActionIfGroupJoined() {
    const auto accepted = groupIDForRecentlyAcceptedInvitation.get();
    if (!accepted) return;
    const auto& ids = groupIDs.get();
    if (std::find(ids.begin(), ids.end(), *accepted) == ids.end()) return;
    perform(Action{Action::Accepted{*accepted}});
    // The setter calls this method again; with the id now empty, that inner call returns at the
    // first check, which ends the recursion.
    setGroupIDForRecentlyAcceptedInvitation(std::nullopt);
    sendRemovedAllInvitationsIfNeeded();
}

// Nothing records that the action was sent: every call that finds the three conditions met sends
// it, so a handler can receive it more than once.
void VXGroupInvitationsListModel::sendRemovedAllInvitationsIfNeeded() {
    if (invitations.get().empty() && !groupIDForRecentlyAcceptedInvitation.get() && !isProcessingInvitation.get())
        perform(Action{Action::RemovedAllInvitations{}});
}

void VXGroupInvitationsListModel::perform(const Action& action) {
    auto handler = actionPerformed;  // the handler may replace itself while it runs
    handler(action);
}
