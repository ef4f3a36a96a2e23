// The model behind the field in which the user picks people to invite to a shared password
// group: the chosen suggestions, what is known of each person's availability, and the alerts
// that explain why someone cannot be invited. Its three choosing operations decide which
// contact suggestions are offered, ask ahead for the availability of the people suggested,
// and add a chosen suggestion (a contact group adds its eligible members).
//
// Queue contract: the main queue. Each change of a published value is announced before it
// takes effect; availability answers are recorded there too. An alert context is always
// written before its flag.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Lockwell/Model/VXUserHandle.h"
#include "Outside/Contacts/ContactAutocompleteResult.h"
#include "Outside/Dispatch/Published.h"
#include "Outside/Dispatch/Subject.h"

class _HZAccountSharingGroupMemberDataManager;
class VaultringSharingGroupManager;
class VXGroupUserAvailabilityProvider;

class VXAddGroupMembersViewModel : public std::enable_shared_from_this<VXAddGroupMembersViewModel> {
public:
    using Result = outside::contacts::ContactAutocompleteResult;

    struct AlertContext {
        enum class Reason { unavailable, notInContacts };
        std::optional<std::string> name;
        Reason reason = Reason::unavailable;
        friend bool operator==(const AlertContext&, const AlertContext&) = default;
    };

    // Null managers mean the shared ones.
    static std::shared_ptr<VXAddGroupMembersViewModel> make(
        std::shared_ptr<_HZAccountSharingGroupMemberDataManager> memberDataManager = nullptr,
        std::shared_ptr<VaultringSharingGroupManager> sharingGroupManager = nullptr);

    // Sent before each change of a published value below takes effect, while the value still
    // reads as it was (each value's observeWillSet gives the incoming value then).
    outside::Subject<void> objectWillChange;
    outside::Published<std::vector<Result>> selectedAutocompleteResults{objectWillChange};
    // True while the field holds typed text that did not become a contact.
    outside::Published<bool> hasUnknownTokens{objectWillChange, false};
    outside::Published<std::map<VXUserHandle, bool>> handleAvailability{objectWillChange};
    outside::Published<std::optional<AlertContext>> unableToInviteSingleContactAlertContext{objectWillChange};
    outside::Published<bool> unableToInviteSingleContactAlertPresented{objectWillChange, false};
    outside::Published<std::optional<AlertContext>> unableToInviteMultipleContactsAlertContext{objectWillChange};
    outside::Published<bool> unableToInviteMultipleContactsAlertPresented{objectWillChange, false};
    outside::Published<std::optional<AlertContext>> unableToInviteGroupAlertContext{objectWillChange};
    outside::Published<bool> unableToInviteGroupAlertPresented{objectWillChange, false};
    // Names the people of an alert (not published).
    outside::contacts::ContactAutocompleteResultNamer autocompleteResultNamer;

    // Whether a fetched suggestion is offered: a single contact always; a contact group only
    // when it would add somebody and every member with a handle is in the contacts.
    bool canAddGroupResult(const Result& result, const std::vector<VXUserHandle>& handlesToIgnore);
    // Starts the availability check for the suggestion's people and returns at once.
    void checkAvailability(const Result& result);
    // Adds the suggestion (a contact in the contacts) or a group's new, known and available
    // members at `index`, or at the end when appending or when the index is past the end.
    // True when somebody was added.
    bool insertResult(const Result& result, const std::vector<VXUserHandle>& handlesToIgnore, std::size_t index, bool appending);

    // The group flows' user availability provider, the main one; nothing asks it yet.
    const std::shared_ptr<const VXGroupUserAvailabilityProvider>& availabilityProvider() const { return availabilityProvider_; }

    std::vector<VXUserHandle> selectedHandles() const;
    // The chosen people known to be able to join a shared group.
    std::vector<VXUserHandle> eligibleSelectedHandles() const;
    // True when every chosen person is known to be able to join; otherwise raises the alert
    // that explains who cannot (one person, some of them, or all of several) and is false.
    bool validateSelection();
    std::set<VXUserHandle> existingHandles(const std::vector<VXUserHandle>& handlesToIgnore) const;
    bool isInContacts(const Result& result);
    void presentUnableToInviteAlert(const Result& result, AlertContext::Reason reason);
    // Asks about each handle not yet in handleAvailability, one after the other, recording
    // each answer; `done` (optional) runs after the last one.
    void checkAvailability(std::vector<VXUserHandle> handles, std::function<void()> done = nullptr);

private:
    VXAddGroupMembersViewModel(std::shared_ptr<_HZAccountSharingGroupMemberDataManager> memberDataManager,
                               std::shared_ptr<VaultringSharingGroupManager> sharingGroupManager);
    bool hasContact(const VXUserHandle& handle);
    void insert(std::vector<Result> results, std::size_t index, bool appending);

    std::shared_ptr<_HZAccountSharingGroupMemberDataManager> memberDataManager_;
    std::shared_ptr<VaultringSharingGroupManager> sharingGroupManager_;
    std::shared_ptr<const VXGroupUserAvailabilityProvider> availabilityProvider_;
};
