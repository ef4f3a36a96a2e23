// The observable store of the user's shared groups and pending invitations. It follows the
// stream of its provider from creation: until the first pair arrives both lists are empty
// and hasLoadedGroups is false. The observation ends with the store.
//
// Queue contract: the main queue; the provider's pairs are applied there.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Lockwell/GroupSharing/VXSharingGroupsProvider.h"
#include "Outside/Dispatch/Observable.h"

class VXGroupsStore : public std::enable_shared_from_this<VXGroupsStore> {
public:
    static std::shared_ptr<VXGroupsStore> make(std::shared_ptr<VXSharingGroupsProvider> provider);

    outside::Observable<std::vector<VXSharingGroup>> invitations;
    outside::Observable<std::vector<VXSharingGroup>> groups;
    outside::Observable<bool> hasLoadedGroups{false};

    const std::shared_ptr<VXSharingGroupsProvider>& provider() const { return provider_; }
    std::optional<VXSharingGroup> group(const KRTSavedAccount::GroupID& id) const;

private:
    explicit VXGroupsStore(std::shared_ptr<VXSharingGroupsProvider> provider) : provider_(std::move(provider)) {}

    std::shared_ptr<VXSharingGroupsProvider> provider_;
    outside::Subscription observeGroupsHandle_;
};
