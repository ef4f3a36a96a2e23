// The observable store of the user's shared groups and pending invitations. It follows the
// stream of its provider from creation: until the first pair arrives both lists are empty
// and hasLoadedGroups is false. For each pair it sets the invitations, the groups (in each list
// found by group(for:), the later of two entries with one id being the one found), takes
// hasLoadedGroups from the core library's sharing group provider
// (KRTOngoingSharingGroupProvider::sharedProvider) at that moment, sends the pair through
// invitationsAndGroupsPublisher, drops the settings pane's kept paths that lead to the
// invitations when none is left or to a group the user is no longer in, and has the provider
// of the tips store (read through the dependency wrapper at that moment) refresh its tips.
// The observation ends with the store.
//
// Queue contract: the main queue; the provider's pairs are applied there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXSharingGroupsProvider.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Subject.h"

// A group the new-group flow has just created, and the account it moved into it (if any).
struct VXNewlyCreatedGroup {
    KRTSavedAccount::GroupID groupID;
    std::optional<std::string> movedAccountID;
    friend bool operator==(const VXNewlyCreatedGroup&, const VXNewlyCreatedGroup&) = default;
};

// The current pair of (invitations, groups), sent to every subscriber on each pair the store
// applies, equal or not; a new subscriber gets the current pair at once. Main queue only.
class VXInvitationsAndGroupsPublisher {
public:
    using Subscriber = std::function<void(const VXSharingGroupsSnapshot&)>;
    const VXSharingGroupsSnapshot& value() const { return value_; }
    void send(VXSharingGroupsSnapshot pair) {
        value_ = std::move(pair);
        subject_.send(value_);
    }
    [[nodiscard]] outside::Subscription subscribe(Subscriber subscriber) {
        subscriber(value_);
        return subject_.subscribe(std::move(subscriber));
    }

private:
    VXSharingGroupsSnapshot value_;
    outside::Subject<VXSharingGroupsSnapshot> subject_;
};

class VXGroupsStore : public std::enable_shared_from_this<VXGroupsStore> {
public:
    // Without a provider the store follows the app's (VXSharingGroupsProviderMain).
    static std::shared_ptr<VXGroupsStore> make(std::shared_ptr<VXSharingGroupsProvider> provider = nullptr);

    VXDependency<std::shared_ptr<VXTipsStore>> tipsStore{VXDependencyKeyPaths::tipsStore};
    outside::Observable<std::vector<VXSharingGroup>> invitations;
    outside::Observable<std::vector<VXSharingGroup>> groups;
    outside::Observable<bool> hasLoadedGroups{false};
    // Both lists as one value, for those who need them together; (empty, empty) at first.
    VXInvitationsAndGroupsPublisher invitationsAndGroupsPublisher;
    // Set by the new-group flow; cleared by whoever brought the group on screen.
    outside::Observable<std::optional<VXNewlyCreatedGroup>> newlyCreatedGroup;

    const std::shared_ptr<VXSharingGroupsProvider>& provider() const { return provider_; }
    // The group the user is in with this id, else the pending invitation with it.
    std::optional<VXSharingGroup> group(const KRTSavedAccount::GroupID& id) const;
    // `groups` and `invitations` by id, rebuilt whenever the list is set (by whoever sets it):
    // of two entries with one id, the later one.
    const std::map<KRTSavedAccount::GroupID, VXSharingGroup>& groupsByID() const { return groupsByID_; }
    const std::map<KRTSavedAccount::GroupID, VXSharingGroup>& invitationsByID() const { return invitationsByID_; }

private:
    explicit VXGroupsStore(std::shared_ptr<VXSharingGroupsProvider> provider) : provider_(std::move(provider)) {}
    void apply(VXSharingGroupsSnapshot snapshot);

    std::shared_ptr<VXSharingGroupsProvider> provider_;
    outside::Subscription observeGroupsHandle_;
    // Each holds exactly the entries of its list, keyed by id.
    std::map<KRTSavedAccount::GroupID, VXSharingGroup> groupsByID_;
    std::map<KRTSavedAccount::GroupID, VXSharingGroup> invitationsByID_;
    std::vector<outside::Subscription> indexing_;
};
