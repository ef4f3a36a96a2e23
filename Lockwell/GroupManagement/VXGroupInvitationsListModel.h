// The model of the list of pending shared-group invitations. It follows the groups store: one
// entry per pending invitation (the group as last delivered and its invitation model, kept for
// as long as the invitation stays pending, so its progress and alerts survive updates), the
// ids of the user's groups, and which invitation is being answered. It tells its owner,
// through the one settable actionPerformed closure, that an accepted invitation's group has
// joined the user's groups, and that no invitation is left (none listed, none being answered).
// It also carries the owner's request to open one invitation's details.
//
// Every closure that reaches the model (the store observations and each invitation model's
// callbacks) holds it weakly.
//
// Queue contract: main queue only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subscription.h"

class VXGroupsStore;
class VXGroupManager;
class VXGroupInvitationModel;

class VXGroupInvitationsListModel : public std::enable_shared_from_this<VXGroupInvitationsListModel> {
public:
    using GroupID = KRTSavedAccount::GroupID;

    struct Invitation {
        VXSharingGroup group;
        std::shared_ptr<VXGroupInvitationModel> model;
        const GroupID& id() const { return group.id; }
        friend bool operator==(const Invitation&, const Invitation&) = default;
    };

    struct Action {
        struct Accepted {
            GroupID groupID;
            friend bool operator==(const Accepted&, const Accepted&) = default;
        };
        struct RemovedAllInvitations {
            friend bool operator==(RemovedAllInvitations, RemovedAllInvitations) { return true; }
        };
        std::variant<Accepted, RemovedAllInvitations> value;
        friend bool operator==(const Action&, const Action&) = default;
    };

    // Makes the group manager of each new invitation model.
    using GroupManagerMaker = std::function<std::shared_ptr<VXGroupManager>()>;

    // Follows `groupsStore` (none: nothing to follow; its current pair is handled before this
    // returns, while actionPerformed still does nothing), then sets the request.
    // `makeGroupManager` defaults to the manager of the groups kept on this device.
    static std::shared_ptr<VXGroupInvitationsListModel> make(std::shared_ptr<VXGroupsStore> groupsStore,
                                                            std::optional<GroupID> groupIDForInvitationToPresent,
                                                            GroupManagerMaker makeGroupManager = nullptr);
    // The same over the dependency store's groups store (groupsStore), with the production
    // group manager: how the app's navigation makes it.
    static std::shared_ptr<VXGroupInvitationsListModel> make(std::optional<GroupID> groupIDForInvitationToPresent);

    outside::Observable<std::vector<GroupID>> groupIDs;
    outside::Observable<std::vector<Invitation>> invitations;
    outside::Observable<std::map<GroupID, Invitation>> invitationsByID;
    // Set by the owner, cleared by the list view once it has opened that invitation.
    outside::Observable<std::optional<GroupID>> groupIDForInvitationToPresent;
    // The group of the invitation last reported accepted, until that group is among groupIDs.
    outside::Observable<std::optional<GroupID>> groupIDForRecentlyAcceptedInvitation;
    outside::Observable<bool> isProcessingInvitation{false};

    std::function<void(const Action&)> actionPerformed = [](const Action&) {};

    std::shared_ptr<VXGroupInvitationModel> invitationModel(const GroupID& groupID) const;

    // Handles one delivery of the groups store (invitations, then groups).
    void handleGroupsStoreUpdate(const std::vector<VXSharingGroup>& invitations, const std::vector<VXSharingGroup>& groups);
    // Sets groupIDForRecentlyAcceptedInvitation and runs the accepted check, on every write.
    void setGroupIDForRecentlyAcceptedInvitation(std::optional<GroupID> groupID);

private:
    explicit VXGroupInvitationsListModel(GroupManagerMaker makeGroupManager) : makeGroupManager_(std::move(makeGroupManager)) {}
    void observeGroupsStore(const std::shared_ptr<VXGroupsStore>& store);
    void rebuildInvitations(const std::vector<VXSharingGroup>& pending);
    void sendAcceptedActionIfGroupJoined();
    void sendRemovedAllInvitationsIfNeeded();
    void perform(const Action& action);

    GroupManagerMaker makeGroupManager_;
    std::vector<outside::Subscription> subscriptions_;
};
