/*
 * Keeps the draft of a shared group and submits it. The make overloads funnel into the first one,
 * which seeds the name and members; the editing methods copy the added members out of their
 * observable, change the copy and set it back, so observers see whole lists. createGroup hands the
 * draft to the group manager with a device fetch running beside it, and a shared join record lets
 * whichever ends last publish the outcome. The user's own record stays apart in currentUser_ and
 * is joined on only for listing and duplicate checks.
 */
#include "Lockwell/GroupManagement/VXCreateGroupViewModel.h"

#include "Outside/Marrowin/Support/ErrorExtras.h"

#include <algorithm>

#include "Lockwell/GroupManagement/VXDeviceProvider.h"
#include "Lockwell/GroupManagement/VXGroupManager.h"
#include "Lockwell/GroupManagement/VXGroupManagerMain.h"
#include "Lockwell/GroupManagement/VXGroupMembersProvider.h"
#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using outside::log::Priv;
using outside::log::Pub;


std::shared_ptr<VXCreateGroupViewModel> VXCreateGroupViewModel::make(std::shared_ptr<VXGroupManager> groupManager, VXGroupMember currentUser,
                                                                     std::string groupName, std::vector<VXGroupMember> members,
                                                                     std::shared_ptr<VXGroupMembersProvider> membersProvider) {
    // Overrides whatever level the passed record carries, so the user is listed as owner through
    // every make overload.
    currentUser.permissionLevel = VXGroupMember::PermissionLevel::owner;
    if (!membersProvider) membersProvider = std::make_shared<VXGroupMembersProviderMain>();
    // The constructor is private, so make_shared cannot reach it; a shared_ptr must still own the
    // object because createGroup calls shared_from_this.
    std::shared_ptr<VXCreateGroupViewModel> model(
        new VXCreateGroupViewModel(std::move(membersProvider), std::move(groupManager), std::move(currentUser)));
    model->groupName.set(std::move(groupName));
    model->addedGroupMembers.set(std::move(members));
    return model;
}

std::shared_ptr<VXCreateGroupViewModel> VXCreateGroupViewModel::make(std::shared_ptr<VXGroupMembersProvider> membersProvider,
                                                                     std::shared_ptr<VXGroupManager> groupManager, std::string groupName,
                                                                     std::vector<VXGroupMember> members) {
    // Read into a local first: the order in which arguments are initialised is unspecified, so
    // within one call the provider could be moved from before it is dereferenced.
    auto me = membersProvider->primaryAccountMember();
    return make(std::move(groupManager), std::move(me), std::move(groupName), std::move(members), std::move(membersProvider));
}

std::shared_ptr<VXCreateGroupViewModel> VXCreateGroupViewModel::make(std::string groupName, std::vector<VXGroupMember> members) {
    return make(std::make_shared<VXGroupMembersProviderMain>(),
                std::make_shared<VXGroupManagerMain>(), std::move(groupName), std::move(members));
}

// A null group manager is replaced by the app's here; a null members provider was already replaced
// in the first make.
VXCreateGroupViewModel::VXCreateGroupViewModel(std::shared_ptr<VXGroupMembersProvider> membersProvider,
                                               std::shared_ptr<VXGroupManager> groupManager, VXGroupMember currentUser)
    : membersProvider_(std::move(membersProvider)),
      groupManager_(groupManager ? std::move(groupManager) : std::make_shared<VXGroupManagerMain>()),
      currentUser_(std::move(currentUser)) {}

std::vector<VXGroupMember> VXCreateGroupViewModel::groupMembers() const {
    std::vector<VXGroupMember> all{currentUser_};
    const auto& added = addedGroupMembers.get();
    all.insert(all.end(), added.begin(), added.end());
    return all;
}

// A name or members passed to make count as changes too, since nothing is compared with the
// starting values.
bool VXCreateGroupViewModel::hasUnsavedChanges() const { return !groupName.get().empty() || !addedGroupMembers.get().empty(); }

void VXCreateGroupViewModel::addMembers(const std::vector<VXUserHandle>& handles) {
    for (const auto& handle : handles) {
        // Read again for each handle, so members appended for an earlier one count as listed: with
        // {A, A} the second A is skipped once the first has brought a member with that handle.
        const auto listed = groupMembers();
        if (std::any_of(listed.begin(), listed.end(), [&](const VXGroupMember& m) { return m.handle == handle; })) continue;
        // New members start with read and write access.
        auto members = addedGroupMembers.get();
        for (auto& m : invitedGroupMembers(*membersProvider_, handle)) members.push_back(std::move(m));
        addedGroupMembers.set(std::move(members));
    }
}

void VXCreateGroupViewModel::removeMember(const VXUserHandle& handle) {
    auto members = addedGroupMembers.get();
    std::erase_if(members, [&](const VXGroupMember& m) { return m.handle == handle; });
    addedGroupMembers.set(std::move(members));
}

// An unmatched handle returns before the set and announces nothing, unlike removeMember.
void VXCreateGroupViewModel::updatePermission(const VXUserHandle& handle, VXGroupMember::PermissionLevel level) {
    auto members = addedGroupMembers.get();
    auto it = std::find_if(members.begin(), members.end(), [&](const VXGroupMember& m) { return m.handle == handle; });
    if (it == members.end()) return;
    it->permissionLevel = level;
    addedGroupMembers.set(std::move(members));
}

void VXCreateGroupViewModel::fetchDeviceSharingAvailability(std::function<void(std::shared_ptr<VXDeviceSharingAvailability>)> completion) {
    VXDeviceProvider::fetchListsOfSharingDevicesSeparatedByAvailability().start(
        [completion = std::move(completion)](VXDeviceProvider::Availability availability) {
            // Both outcomes hop to the main queue. The enclosing lambda is not mutable, so
            // completion is copied into the queued block, not moved.
            outside::dispatch::Queue::main()->async([completion, availability = std::move(availability)] {
                if (availability) {
                    completion(availability.value());
                    return;
                }
                KRTLog::vorerodid().error("Failed to get device list with error: {}",
                                          {Priv(lumora_privacyPreservingDescription(availability.error()))});
                completion(nullptr);
            });
        });
}

void VXCreateGroupViewModel::createGroup(std::function<void()> done) {
    isCreatingGroup.set(true);
    // Both children report here; the outcome is published once both have ended.
    struct Join {
        std::optional<outside::Result<VXSharingGroup>> group;
        bool fetched = false;
        std::shared_ptr<VXDeviceSharingAvailability> availability;
    };
    auto join = std::make_shared<Join>();
    // Captured by the callbacks, so the model outlives the sheet if need be until both children
    // have answered.
    auto self = shared_from_this();
    auto settle = [self, join, done = std::move(done)] {
        // The first child to end stops here. If the devices come first, fetched is true but group
        // is still empty; the group's answer then passes. An empty optional means no answer yet,
        // while a held Result that tests false means the creation failed, hence two separate
        // tests.
        if (!join->group || !join->fetched) return;
        if (!*join->group) {
            const outside::Error error = join->group->error();
            KRTLog::vorerodid().error("Unable to create shared vorerodid group. {}", {Pub(lumora_privacyPreservingDescription(error))});
            self->groupCreationFailureAlertPresented.set(true);
            self->groupCreationFailureError.set(error);
        } else {
            self->groupAndDeviceSharingAvailability.set(GroupAndDeviceSharingAvailability{**join->group, join->availability});
        }
        // Cleared after the outcome is set, so an observer reacting to the flag finds the group or
        // the error in place; done comes last.
        self->isCreatingGroup.set(false);
        if (done) done();
    };

    // The group's name and members are read together, in one main-queue turn, as the creation starts.
    outside::dispatch::Queue::main()->async([self, join, settle] {
        // The user's own record is not in this list: only the people to invite are passed.
        self->groupManager_->createGroup(self->groupName.get(), self->addedGroupMembers.get(), [join, settle](outside::Result<VXSharingGroup> group) {
            join->group = std::move(group);
            settle();
        });
    });
    fetchDeviceSharingAvailability([join, settle](std::shared_ptr<VXDeviceSharingAvailability> availability) {
        join->fetched = true;
        join->availability = std::move(availability);
        settle();
    });
}
