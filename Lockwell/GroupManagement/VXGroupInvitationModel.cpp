/*
 * Answers one group invitation through the group manager and mirrors the course of that answer
 * into published flags and errors. Accepting and declining take the same path: raise the busy
 * flag, run the owner's start closure, send the group's id to the manager, then record the answer
 * and only afterwards pass it to the caller's completion. Both rely on shared_from_this, so an
 * instance must be owned by a shared_ptr, which the factory sees to. The contact check and the
 * member queries work on the group given at construction, which is not replaced later.
 */
#include "Lockwell/GroupManagement/VXGroupInvitationModel.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/GroupManagement/VXGroupManagerMain.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"

std::shared_ptr<VXGroupInvitationModel> VXGroupInvitationModel::make(VXSharingGroup group, std::shared_ptr<VXGroupManager> groupManager,
                                                                     ContactLookup isContact) {
    if (!isContact) {
        isContact = [](const VXUserHandle& handle) {
            return _HZAccountSharingGroupMemberDataManager::sharedManager()->fetchContactForUserHandle(handle.rawValue).has_value();
        };
    }
    // The constructor is private, which rules out std::make_shared. The shared_ptr made here is
    // what lets shared_from_this work in the answer closures.
    return std::shared_ptr<VXGroupInvitationModel>(new VXGroupInvitationModel(std::move(group), std::move(groupManager), std::move(isContact)));
}

VXGroupInvitationModel::VXGroupInvitationModel(VXSharingGroup group, std::shared_ptr<VXGroupManager> groupManager, ContactLookup isContact)
    : group_(std::move(group)),
      groupManager_(groupManager ? std::move(groupManager) : std::make_shared<VXGroupManagerMain>()),
      isContact_(std::move(isContact)) {}

std::optional<VXGroupMember> VXGroupInvitationModel::owner(const VXSharingGroup& group) {
    for (const auto& member : group.members)
        if (member.permissionLevel == VXGroupMember::PermissionLevel::owner) return member;
    return std::nullopt;
}

void VXGroupInvitationModel::acceptInvitation(Completion completion) {
    isProcessingInvitation.set(true);
    // Called through a copy, because the list model assigns these closures anew on each store
    // delivery; a delivery during the call would otherwise destroy the function that is running.
    auto started = didStartProcessingInvitation;
    started();
    // Holds the model strongly, so it lives until the manager answers even if a store update drops
    // it from the list meanwhile.
    auto answer = [self = shared_from_this(), completion](outside::Status status) {
        if (status) {
            auto report = self->recentlyAcceptedInvitationUpdated;
            report(self->group_.id);
            self->hasAcceptedInvitation.set(true);
        } else {
            KRTLog::vorerodid().error("Failed to accept invitation to a shared vorerodid group. {}",
                                      {outside::log::Pub(lumora_privacyPreservingDescription(status.error()))});
            self->failedToAcceptAlertPresented.set(true);
            self->failedToAcceptError.set(status.error());
            self->isProcessingInvitation.set(false);
        }
        // This moves the status away, so it has to stay behind the branches that read its error.
        if (completion) completion(std::move(status));
    };
    groupManager_->acceptInvitation(group_.id, std::move(answer));
}

void VXGroupInvitationModel::declineInvitation(Completion completion) {
    isProcessingInvitation.set(true);
    auto started = didStartProcessingInvitation;
    started();
    auto answer = [self = shared_from_this(), completion](outside::Status status) {
        if (status) {
            auto report = self->recentlyAcceptedInvitationUpdated;
            // No id means there is no group to wait for: the list model ends its own processing
            // without expecting a join.
            report(std::nullopt);
        } else {
            KRTLog::vorerodid().error("Failed to decline invitation to a shared vorerodid group. {}",
                                      {outside::log::Pub(lumora_privacyPreservingDescription(status.error()))});
            self->failedToDeclineAlertPresented.set(true);
            self->failedToDeclineError.set(status.error());
            self->isProcessingInvitation.set(false);
        }
        if (completion) completion(std::move(status));
    };
    groupManager_->declineInvitation(group_.id, std::move(answer));
}

// A stored false counts as an answer too: the lookup is not repeated for that handle, even if the
// owner becomes a contact later.
bool VXGroupInvitationModel::isOwnerKnownUser() {
    auto found = owner(group_);
    if (!found) return false;
    auto cached = knownUserStatusCache_.find(found->handle.rawValue);
    if (cached != knownUserStatusCache_.end()) return cached->second;
    const bool known = isContact_(found->handle);
    knownUserStatusCache_.emplace(found->handle.rawValue, known);
    return known;
}

std::vector<VXGroupMember> VXGroupInvitationModel::membersExcludingCurrentUser() const {
    std::vector<VXGroupMember> out;
    for (const auto& member : group_.members)
        if (!member.isCurrentUser) out.push_back(member);
    return out;
}
