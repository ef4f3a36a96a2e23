// One pending invitation to a shared password group: accepts or declines it through the group
// manager, publishes the progress and failure state its views bind to (busy indicator, failure
// alerts, the decline confirmation), tells whether the sender is one of the user's contacts,
// and reports to its owner when an answer starts (didStartProcessingInvitation) and when it
// succeeded (recentlyAcceptedInvitationUpdated: the group's id after an accept, none after a
// decline). A failure calls neither, logs, sets the matching alert with its error and ends
// processing; a success leaves processing on until the owner drops the model.
//
// Queue contract: main queue only; the group manager answers there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Lockwell/Model/VXPublished.h"
#include "Outside/Dispatch/Subject.h"

class VXGroupManager;

class VXGroupInvitationModel : public std::enable_shared_from_this<VXGroupInvitationModel> {
public:
    using Completion = std::function<void(outside::Status)>;
    // Whether a handle belongs to one of the user's contacts (the shared member data manager's
    // lookup by default).
    using ContactLookup = std::function<bool(const VXUserHandle&)>;

    static std::shared_ptr<VXGroupInvitationModel> make(VXSharingGroup group, std::shared_ptr<VXGroupManager> groupManager,
                                                        ContactLookup isContact = nullptr);

    const VXSharingGroup& group() const { return group_; }

    // Sent before every write of a published value below, equal or not, while the value still
    // reads as it was; each value's own observers hear only real changes.
    outside::Subject<void> objectWillChange;
    template <class T>
    using Published = VXPublished<T, VXAnnounce::everyWrite>;

    Published<bool> failedToAcceptAlertPresented{objectWillChange, false};
    Published<std::optional<outside::Error>> failedToAcceptError{objectWillChange};
    Published<bool> failedToDeclineAlertPresented{objectWillChange, false};
    Published<std::optional<outside::Error>> failedToDeclineError{objectWillChange};
    Published<bool> isProcessingInvitation{objectWillChange, false};
    Published<bool> hasAcceptedInvitation{objectWillChange, false};
    Published<bool> isDeclineAlertPresented{objectWillChange, false};

    std::function<void()> didStartProcessingInvitation = [] {};
    std::function<void(const std::optional<KRTSavedAccount::GroupID>&)> recentlyAcceptedInvitationUpdated =
        [](const std::optional<KRTSavedAccount::GroupID>&) {};

    // The completion (optional) gets the group manager's answer after the model has recorded it.
    void acceptInvitation(Completion completion = nullptr);
    void declineInvitation(Completion completion = nullptr);
    // Whether the group's owner is one of the user's contacts; false without an owner. The
    // answer is remembered per owner handle for the model's life.
    bool isOwnerKnownUser();
    std::vector<VXGroupMember> membersExcludingCurrentUser() const;

    // The group's first member with the owner permission level.
    static std::optional<VXGroupMember> owner(const VXSharingGroup& group);

private:
    VXGroupInvitationModel(VXSharingGroup group, std::shared_ptr<VXGroupManager> groupManager, ContactLookup isContact);

    VXSharingGroup group_;
    std::shared_ptr<VXGroupManager> groupManager_;
    ContactLookup isContact_;
    std::map<std::string, bool> knownUserStatusCache_;
};
