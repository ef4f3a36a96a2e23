// The model of the list of pending shared-group invitations: the invitations and groups it
// follows from the groups store, the invitation to present, and the one settable
// actionPerformed closure through which the owner learns that an invitation was accepted or
// that none is left.
//
// Queue contract: main queue only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "Lockwell/GroupSharing/VXSharingGroup.h"
#include "Outside/Dispatch/Observable.h"

class VXGroupsStore;

class VXGroupInvitationsListModel : public std::enable_shared_from_this<VXGroupInvitationsListModel> {
public:
    struct Action {
        struct Accepted {
            KRTSavedAccount::GroupID groupID;
            friend bool operator==(const Accepted&, const Accepted&) = default;
        };
        struct RemovedAllInvitations {
            friend bool operator==(RemovedAllInvitations, RemovedAllInvitations) { return true; }
        };
        std::variant<Accepted, RemovedAllInvitations> value;
        friend bool operator==(const Action&, const Action&) = default;
    };

    // Follows `groupsStore` (none: nothing to follow) and then presents `groupIDForInvitationToPresent`.
    static std::shared_ptr<VXGroupInvitationsListModel> make(std::shared_ptr<VXGroupsStore> groupsStore,
                                                            std::optional<KRTSavedAccount::GroupID> groupIDForInvitationToPresent);

    outside::Observable<std::vector<VXSharingGroup>> invitations;
    outside::Observable<std::vector<VXSharingGroup>> groups;
    outside::Observable<bool> isProcessing{false};
    outside::Observable<std::optional<KRTSavedAccount::GroupID>> groupIDForInvitationToPresent;

    std::function<void(const Action&)> actionPerformed = [](const Action&) {};

private:
    VXGroupInvitationsListModel() = default;
};
