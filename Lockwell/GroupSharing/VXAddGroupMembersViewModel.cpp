/*
 * Holds the chosen autocomplete results, the known availability of handles and the state of three
 * alerts, and decides from these who can be invited. insertResult admits people after looking them
 * up in the contacts, checkAvailability fills the availability map asynchronously, and
 * validateSelection and eligibleSelectedHandles read selection and map together. A handle without
 * an entry in the map is treated like one that cannot join, so the checks need to have answered
 * before those methods are called. A refusal is reported by setting an alert's context and then
 * its flag.
 */
#include "Lockwell/GroupSharing/VXAddGroupMembersViewModel.h"

#include <algorithm>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/GroupManagement/VXChirplineAvailabilityProvider.h"
#include "Lockwell/GroupSharing/VXNormalizedHandle.h"
#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"

using outside::lockwell::onMain;

namespace {

// Empty if the result yields no normalized handle. handlesOf drops such results, while
// validateSelection counts them as problems.
std::optional<VXUserHandle> handleOf(const VXAddGroupMembersViewModel::Result& result) {
    auto handle = normalizedHandle(result);
    if (!handle) return std::nullopt;
    return VXUserHandle{std::move(*handle)};
}

// The handles of the members that have one, in member order.
std::vector<VXUserHandle> handlesOf(const std::vector<VXAddGroupMembersViewModel::Result>& members) {
    std::vector<VXUserHandle> out;
    for (const auto& m : members) {
        if (auto h = handleOf(m)) out.push_back(std::move(*h));
    }
    return out;
}

}  // namespace

// A null manager is replaced by the shared one. The model has to be owned by a shared_ptr, because
// checkAvailability calls shared_from_this().
std::shared_ptr<VXAddGroupMembersViewModel> VXAddGroupMembersViewModel::make(
    std::shared_ptr<_HZAccountSharingGroupMemberDataManager> memberDataManager,
    std::shared_ptr<VaultringSharingGroupManager> sharingGroupManager) {
    if (!memberDataManager) memberDataManager = _HZAccountSharingGroupMemberDataManager::sharedManager();
    if (!sharingGroupManager) sharingGroupManager = VaultringSharingGroupManager::sharedManager();
    return std::shared_ptr<VXAddGroupMembersViewModel>(
        new VXAddGroupMembersViewModel(std::move(memberDataManager), std::move(sharingGroupManager)));
}

VXAddGroupMembersViewModel::VXAddGroupMembersViewModel(std::shared_ptr<_HZAccountSharingGroupMemberDataManager> memberDataManager,
                                                       std::shared_ptr<VaultringSharingGroupManager> sharingGroupManager)
    : memberDataManager_(std::move(memberDataManager)),
      sharingGroupManager_(std::move(sharingGroupManager)),
      availabilityProvider_(std::make_shared<VXGroupUserAvailabilityProviderMain>()) {}

// Can be shorter than the selection, as results without a handle are left out.
std::vector<VXUserHandle> VXAddGroupMembersViewModel::selectedHandles() const { return handlesOf(selectedAutocompleteResults.get()); }

// Keeps the order of the selection. If A is available, B is not and C has no answer yet, only A is
// returned.
std::vector<VXUserHandle> VXAddGroupMembersViewModel::eligibleSelectedHandles() const {
    const auto& availability = handleAvailability.get();
    std::vector<VXUserHandle> out;
    // selectedHandles() returns a new vector, so moving its elements out does not touch the
    // selection.
    for (auto& h : selectedHandles()) {
        auto it = availability.find(h);
        if (it != availability.end() && it->second) out.push_back(std::move(h));
    }
    return out;
}

// Returns true if each chosen result has a handle known to be available, which also holds for an
// empty selection. Otherwise it raises exactly one alert and returns false.
bool VXAddGroupMembersViewModel::validateSelection() {
    const auto selected = selectedAutocompleteResults.get();
    const auto& availability = handleAvailability.get();
    std::vector<Result> problems;
    for (const auto& result : selected) {
        auto handle = handleOf(result);
        // A result without a handle takes the end iterator and so becomes a problem without a
        // lookup.
        auto it = handle ? availability.find(*handle) : availability.end();
        if (it == availability.end() || !it->second) problems.push_back(result);
    }
    if (problems.empty()) return true;
    // The test for a single problem comes first, so one failing person chosen alone gets the alert
    // with the name, not the group one. Of three chosen people, one failure gives the single
    // alert, two the alert for several and three the group alert.
    if (problems.size() == 1) {
        presentUnableToInviteAlert(problems.front(), AlertContext::Reason::unavailable);
    } else if (problems.size() == selected.size()) {
        unableToInviteGroupAlertContext.set(AlertContext{std::nullopt, AlertContext::Reason::unavailable});
        unableToInviteGroupAlertPresented.set(true);
    } else {
        unableToInviteMultipleContactsAlertContext.set(AlertContext{std::nullopt, AlertContext::Reason::unavailable});
        unableToInviteMultipleContactsAlertPresented.set(true);
    }
    return false;
}

// Joins the group's members and the current selection, so that a person in either counts as
// already present.
std::set<VXUserHandle> VXAddGroupMembersViewModel::existingHandles(const std::vector<VXUserHandle>& handlesToIgnore) const {
    std::set<VXUserHandle> present(handlesToIgnore.begin(), handlesToIgnore.end());
    for (auto& h : selectedHandles()) present.insert(std::move(h));
    return present;
}

bool VXAddGroupMembersViewModel::hasContact(const VXUserHandle& handle) {
    return memberDataManager_->fetchContactForUserHandle(handle.rawValue).has_value();
}

// A group passes only if each member that has a handle is a contact; if its members cannot be
// read, it does not pass.
bool VXAddGroupMembersViewModel::isInContacts(const Result& result) {
    if (!result.isGroup()) {
        auto handle = handleOf(result);
        return handle && hasContact(*handle);
    }
    auto members = result.members();
    if (!members) return false;
    auto handles = handlesOf(*members);
    return std::all_of(handles.begin(), handles.end(), [&](const VXUserHandle& h) { return hasContact(h); });
}

// The kind of result picks the alert. The context is set before the flag so that the alert finds
// its text when it comes up. Only a single person falls back to the address when the display name
// is empty.
void VXAddGroupMembersViewModel::presentUnableToInviteAlert(const Result& result, AlertContext::Reason reason) {
    std::string name = autocompleteResultNamer.displayString(result);
    if (result.isGroup()) {
        unableToInviteGroupAlertContext.set(AlertContext{name, reason});
        unableToInviteGroupAlertPresented.set(true);
        return;
    }
    if (name.empty()) name = result.address;
    unableToInviteSingleContactAlertContext.set(AlertContext{name, reason});
    unableToInviteSingleContactAlertPresented.set(true);
}

// Tells whether a group is worth proposing; single people pass unchecked. For members A and B with
// A already present, B is new, so the answer is true if both are contacts: A is looked up too.
bool VXAddGroupMembersViewModel::canAddGroupResult(const Result& result, const std::vector<VXUserHandle>& handlesToIgnore) {
    if (!result.isGroup()) return true;
    auto members = result.members();
    if (!members) return false;
    auto handles = handlesOf(*members);
    if (handles.empty()) return false;
    auto present = existingHandles(handlesToIgnore);
    // A group that would add nobody is not worth offering.
    if (std::all_of(handles.begin(), handles.end(), [&](const VXUserHandle& h) { return present.count(h) > 0; })) return false;
    return std::all_of(handles.begin(), handles.end(), [&](const VXUserHandle& h) { return hasContact(h); });
}

// Reduces a person or a group to handles and passes them through onMain to the other overload.
// Without readable members or a handle nothing is asked.
void VXAddGroupMembersViewModel::checkAvailability(const Result& result) {
    std::vector<VXUserHandle> handles;
    if (result.isGroup()) {
        auto members = result.members();
        if (!members) return;
        handles = handlesOf(*members);
    } else {
        auto handle = handleOf(result);
        if (!handle) return;
        handles.push_back(std::move(*handle));
    }
    // The task holds the model until its checks are done.
    onMain([self = shared_from_this(), handles = std::move(handles)]() mutable { self->checkAvailability(std::move(handles)); });
}

// Asks only about handles that have no answer yet. `done` runs after the last one, and also when
// nothing is pending, since the first step then finds i equal to the size 0.
void VXAddGroupMembersViewModel::checkAvailability(std::vector<VXUserHandle> handles, std::function<void()> done) {
    const auto known = handleAvailability.get();
    auto pending = std::make_shared<std::vector<VXUserHandle>>();
    for (auto& h : handles) {
        if (!known.count(h)) pending->push_back(std::move(h));
    }
    auto self = shared_from_this();
    // The function captures the pointer to itself so that each reply can start the following step.
    // For A and B, step 0 asks about A, its reply starts step 1 for B, and step 2 finishes. This
    // cycle keeps the loop alive until the last step clears it.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    // One question at a time; the loop holds the model until it has asked about every handle.
    *next = [self, pending, next, done](std::size_t i) {
        if (i == pending->size()) {
            // Let the loop go once this call has returned (it cannot drop itself while it runs).
            onMain([next] { *next = nullptr; });
            if (done) done();
            return;
        }
        const auto handle = (*pending)[i];
        self->sharingGroupManager_->checkAvailabilityForHandle(handle.rawValue, [self, next, handle, i](bool available, std::optional<outside::Error> error) {
            // The reply is passed on through onMain, so the map is changed there whichever thread
            // answers.
            onMain([self, next, handle, i, available, error = std::move(error)] {
                if (!error) {
                    // Reads the map again instead of using `known`, so that answers stored by
                    // other loops in the meantime are kept.
                    auto map = self->handleAvailability.get();
                    map[handle] = available;
                    self->handleAvailability.set(std::move(map));
                } else {
                    // Domains and codes only: the error's texts may quote the handle.
                    KRTLog::vorerodid().error("Unable to check vorerodid sharing availability for user. {}",
                                              {outside::log::Pub(lumora_privacyPreservingDescription(*error))});
                }
                // Goes on after an error as well. The failed handle gets no entry, so a later call
                // asks about it again.
                if (*next) (*next)(i + 1);
            });
        });
    };
    (*next)(0);
}

// In a list of two, index 1 inserts between them, while index 5 or appending adds at the end. The
// list is set once for the whole batch, and not at all when there is nothing to insert.
void VXAddGroupMembersViewModel::insert(std::vector<Result> results, std::size_t index, bool appending) {
    if (results.empty()) return;
    auto list = selectedAutocompleteResults.get();
    auto at = !appending && index <= list.size() ? list.begin() + static_cast<std::ptrdiff_t>(index) : list.end();
    list.insert(at, std::make_move_iterator(results.begin()), std::make_move_iterator(results.end()));
    selectedAutocompleteResults.set(std::move(list));
}

// Adds a person who is in the contacts, whatever the availability, which validateSelection looks
// at later. A group is replaced by those of its members that are new, in the contacts and known to
// be available. With A present, B available, C unanswered and D not a contact, only B is added,
// the alert for D is raised and the result is true.
bool VXAddGroupMembersViewModel::insertResult(const Result& result, const std::vector<VXUserHandle>& handlesToIgnore, std::size_t index,
                                           bool appending) {
    if (!result.isGroup()) {
        if (!isInContacts(result)) {
            presentUnableToInviteAlert(result, AlertContext::Reason::notInContacts);
            return false;
        }
        insert({result}, index, appending);
        return true;
    }
    auto read = result.members();
    const auto members = read ? *read : std::vector<Result>{};
    const auto present = existingHandles(handlesToIgnore);
    std::vector<Result> newMembers;
    for (const auto& m : members) {
        if (auto h = handleOf(m); h && !present.count(*h)) newMembers.push_back(m);
    }
    std::vector<Result> knownMembers;
    for (const auto& m : newMembers) {
        if (isInContacts(m)) knownMembers.push_back(m);
    }
    // Members without an answer are left out, so the group's availability check has to finish
    // before the insertion for them to be added.
    const auto availability = handleAvailability.get();
    std::vector<Result> addable;
    for (const auto& m : knownMembers) {
        // The handle can be dereferenced because the first loop kept only members that have one.
        auto it = availability.find(*handleOf(m));
        if (it != availability.end() && it->second) addable.push_back(m);
    }
    // Has to be read before the next line moves the vector away.
    const bool added = !addable.empty();
    insert(std::move(addable), index, appending);
    // Differing sizes mean that at least one new member is not a contact; the alert is raised even
    // if others were added.
    if (knownMembers.size() != newMembers.size()) presentUnableToInviteAlert(result, AlertContext::Reason::notInContacts);
    return added;
}
