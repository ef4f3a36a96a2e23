#include "Lockwell/GroupManagement/VXGroupInvitationsListModel.h"

#include "Lockwell/GroupSharing/VXGroupsStore.h"

std::shared_ptr<VXGroupInvitationsListModel> VXGroupInvitationsListModel::make(
    std::shared_ptr<VXGroupsStore> groupsStore, std::optional<KRTSavedAccount::GroupID> groupIDForInvitationToPresent) {
    std::shared_ptr<VXGroupInvitationsListModel> model(new VXGroupInvitationsListModel());
    if (groupsStore) {
        model->invitations.set(groupsStore->invitations.get());
        model->groups.set(groupsStore->groups.get());
        groupsStore->invitations.observe(model->weak_from_this(), [](VXGroupInvitationsListModel& self, const auto&, const auto& now) {
            self.invitations.set(now);
        });
        groupsStore->groups.observe(model->weak_from_this(), [](VXGroupInvitationsListModel& self, const auto&, const auto& now) {
            self.groups.set(now);
        });
    }
    model->groupIDForInvitationToPresent.set(std::move(groupIDForInvitationToPresent));
    return model;
}
