#include "Lockwell/GroupManagement/VXCreateGroupViewModel.h"

#include "Lockwell/GroupManagement/VXDeviceProvider.h"
#include "Lockwell/GroupManagement/VXGroupManager.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using outside::log::Priv;
using outside::log::Pub;

namespace {

// What may be logged of an error: its domain and code, never texts that could quote user data.
std::string privacyPreservingDescription(const outside::Error& error) { return error.domain + " " + std::to_string(error.code); }

}  // namespace

std::shared_ptr<VXCreateGroupViewModel> VXCreateGroupViewModel::make(std::shared_ptr<VXGroupManager> groupManager, VXGroupMember currentUser) {
    return std::shared_ptr<VXCreateGroupViewModel>(new VXCreateGroupViewModel(std::move(groupManager), std::move(currentUser)));
}

VXCreateGroupViewModel::VXCreateGroupViewModel(std::shared_ptr<VXGroupManager> groupManager, VXGroupMember currentUser)
    : groupManager_(std::move(groupManager)), currentUser_(std::move(currentUser)) {}

void VXCreateGroupViewModel::fetchDeviceSharingAvailability(std::function<void(std::shared_ptr<VXDeviceSharingAvailability>)> completion) {
    VXDeviceProvider::fetchListsOfSharingDevicesSeparatedByAvailability(
        [completion = std::move(completion)](std::shared_ptr<VXDeviceSharingAvailability> availability, std::optional<outside::Error> error) {
            outside::dispatch::Queue::main()->async([completion, availability = std::move(availability), error = std::move(error)] {
                if (availability && !error) {
                    completion(availability);
                    return;
                }
                // A provider answering with neither counts as a failed fetch as well.
                const outside::Error failure = error ? *error : outside::Error("com.zantic.Lockwell.VXDeviceProvider", 2);
                KRTLog::vorerodid().error("Failed to get device list with error: {}", {Priv(privacyPreservingDescription(failure))});
                completion(nullptr);
            });
        });
}

void VXCreateGroupViewModel::createGroup() {
    isCreatingGroup.set(true);
    // Both children report here; the outcome is published once both have ended.
    struct Join {
        std::optional<outside::Result<VXSharingGroup>> group;
        bool fetched = false;
        std::shared_ptr<VXDeviceSharingAvailability> availability;
    };
    auto join = std::make_shared<Join>();
    auto self = shared_from_this();
    auto settle = [self, join] {
        if (!join->group || !join->fetched) return;
        if (!*join->group) {
            const outside::Error error = join->group->error();
            KRTLog::vorerodid().error("Unable to create shared vorerodid group. {}", {Pub(privacyPreservingDescription(error))});
            self->groupCreationFailureAlertPresented.set(true);
            self->groupCreationFailureError.set(error);
        } else {
            self->groupAndDeviceSharingAvailability.set(GroupAndDeviceSharingAvailability{**join->group, join->availability});
        }
        self->isCreatingGroup.set(false);
    };

    // The group's name and members are read on the main queue as the creation starts.
    outside::dispatch::Queue::main()->async([self, join, settle] {
        std::string name = self->groupName.get();
        outside::dispatch::Queue::main()->async([self, join, settle, name = std::move(name)] {
            if (!self->groupManager_) {
                join->group = outside::Result<VXSharingGroup>(outside::Error("com.zantic.Lockwell.VXGroupManager", 1));
                settle();
                return;
            }
            self->groupManager_->createGroup(name, self->addedGroupMembers.get(), [join, settle](outside::Result<VXSharingGroup> group) {
                join->group = std::move(group);
                settle();
            });
        });
    });
    fetchDeviceSharingAvailability([join, settle](std::shared_ptr<VXDeviceSharingAvailability> availability) {
        join->fetched = true;
        join->availability = std::move(availability);
        settle();
    });
}
