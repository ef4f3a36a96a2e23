// The sheet in which the user picks the people to invite into a shared password group: the
// title, the "To:" row with the member field, the suggested contacts, and "Cancel" / "Add".
// The model decides everything (which tokens count, who may join, which alert applies); the
// sheet shows its state, wires the user's actions to it and hands the chosen handles to
// `selection`, at most once, before it dismisses itself: all chosen handles after "Add" passed
// the model's validation, or only those that can join after "Add Eligible Participants".
//
// The desktop has no contact suggestions controller, so VXAddGroupMembersSuggestionsView lists
// the contacts the autocompletion proposes before anything is typed (leaving out the group's
// other members), marks the chosen ones, asks the model about the availability of every
// contact it shows, and inserts a chosen contact through the model at the front, appended.
//
// View values; main queue.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Lockwell/GroupSharing/VXAddGroupMembersViewModel.h"
#include "Lockwell/Model/VXGroupMember.h"
#include "Lockwell/Model/VXUserHandle.h"
#include "Outside/UI/UI.h"

namespace outside::contacts {
class ContactAutocompleteStore;
class ContactStore;
}  // namespace outside::contacts

struct VXAddGroupMembersSuggestionsView {
    using Result = outside::contacts::ContactAutocompleteResult;

    // The suggestions' delegate: what was last handed to the list and what it answers.
    class Coordinator {
    public:
        explicit Coordinator(std::shared_ptr<VXAddGroupMembersViewModel> model,
                             std::shared_ptr<outside::contacts::ContactStore> contacts = nullptr);

        std::shared_ptr<VXAddGroupMembersViewModel> model;
        std::vector<Result> selectedAutocompleteResults;
        std::vector<VXUserHandle> handlesToIgnore;
        // The list's addresses to leave out (the raw handles of handlesToIgnore).
        std::optional<std::vector<std::string>> otherRecipientAddresses;
        std::shared_ptr<outside::contacts::ContactAutocompleteStore> store;

        // The update step with the view's current inputs.
        void update(const std::shared_ptr<VXAddGroupMembersViewModel>& model, const std::vector<VXUserHandle>& handlesToIgnore);
        // The contacts the list proposes now.
        std::vector<Result> proposedContacts() const;
        void didSelect(const Result& result);
        // The list is about to draw the contact: its availability is asked for; no image.
        void willDrawRecipient(const Result& result);
    };

    std::vector<VXUserHandle> handlesToIgnore;
    std::shared_ptr<VXAddGroupMembersViewModel> model;
    std::shared_ptr<outside::contacts::ContactStore> contacts;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct VXAddGroupMembersView {
    std::vector<VXGroupMember> existingMembers;
    std::function<void(std::vector<VXUserHandle>)> selection;
    // What the sheet works with; null: a new model on the shared managers, the user's contacts.
    std::shared_ptr<VXAddGroupMembersViewModel> model;
    std::shared_ptr<outside::contacts::ContactStore> contacts;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
