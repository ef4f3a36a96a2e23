// The observable store of the user's shared groups and pending invitations. It follows the
// stream of its provider from creation: until the first pair arrives both lists are empty
// and hasLoadedGroups is false. The observation ends with the store.
//
// Queue contract: the main queue; the provider's pairs are applied there.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXSharingGroupsProvider.h"
#include "Outside/Dispatch/Observable.h"

// A group the new-group flow has just created, and the account it moved into it (if any).
struct VXNewlyCreatedGroup {
    KRTSavedAccount::GroupID groupID;
    std::optional<std::string> movedAccountID;
    friend bool operator==(const VXNewlyCreatedGroup&, const VXNewlyCreatedGroup&) = default;
};

class VXGroupsStore : public std::enable_shared_from_this<VXGroupsStore> {
public:
    static std::shared_ptr<VXGroupsStore> make(std::shared_ptr<VXSharingGroupsProvider> provider);

    outside::Observable<std::vector<VXSharingGroup>> invitations;
    outside::Observable<std::vector<VXSharingGroup>> groups;
    outside::Observable<bool> hasLoadedGroups{false};
    // Set by the new-group flow; cleared by whoever brought the group on screen.
    outside::Observable<std::optional<VXNewlyCreatedGroup>> newlyCreatedGroup;

    const std::shared_ptr<VXSharingGroupsProvider>& provider() const { return provider_; }
    std::optional<VXSharingGroup> group(const KRTSavedAccount::GroupID& id) const;

private:
    explicit VXGroupsStore(std::shared_ptr<VXSharingGroupsProvider> provider) : provider_(std::move(provider)) {}

    std::shared_ptr<VXSharingGroupsProvider> provider_;
    outside::Subscription observeGroupsHandle_;
};
