/*
 * Draws the sheet for choosing people to invite, together with the list of suggested contacts
 * inside it. Both views work on one shared model: they observe its values while building their
 * elements, and their buttons and rows act by calling it. Objects that must outlast a single pass,
 * namely the model and the two coordinators, sit in the context's lazy state, while the rest is
 * rebuilt each time. A suggestion row that appears starts an availability check in the model, and
 * those answers later decide whether "Add" hands out the selection or an alert comes up instead.
 */
#include "Lockwell/GroupSharing/VXAddGroupMembersView.h"

#include <algorithm>

#include "Lockwell/GroupSharing/OngoingCredentialSharingStrings.h"
#include "Lockwell/GroupSharing/VXAddGroupMembersField.h"
#include "Lockwell/GroupSharing/VXNormalizedHandle.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Contacts/ContactAutocompleteStore.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using Reason = VXAddGroupMembersViewModel::AlertContext::Reason;

VXAddGroupMembersSuggestionsView::Coordinator::Coordinator(std::shared_ptr<VXAddGroupMembersViewModel> m,
                                                          std::shared_ptr<outside::contacts::ContactStore> contacts)
    : model(std::move(m)), store(std::make_shared<outside::contacts::ContactAutocompleteStore>(std::move(contacts))) {}

// Brings the lasting coordinator up to the inputs of the current pass. proposedContacts() and the
// marks in body read what is stored here, so this has to run before them.
void VXAddGroupMembersSuggestionsView::Coordinator::update(const std::shared_ptr<VXAddGroupMembersViewModel>& current,
                                                           const std::vector<VXUserHandle>& ignoring) {
    model = current;
    handlesToIgnore = ignoring;
    // With a null model the previous copy of the selection stays in place.
    if (model && model->selectedAutocompleteResults.get() != selectedAutocompleteResults)
        selectedAutocompleteResults = model->selectedAutocompleteResults.get();
    std::vector<std::string> raw;
    for (const auto& h : handlesToIgnore) raw.push_back(h.rawValue);
    // The optional is empty until the first call, so even an empty list is stored then. Later
    // calls assign only on a difference: handing over the same handles twice leaves the stored
    // addresses untouched the second time.
    if (!otherRecipientAddresses || *otherRecipientAddresses != raw) otherRecipientAddresses = std::move(raw);
}

// A store without an answer gives an empty list, so the caller can loop over the result without a
// check. Before the first update() no address is left out.
std::vector<VXAddGroupMembersSuggestionsView::Result> VXAddGroupMembersSuggestionsView::Coordinator::proposedContacts() const {
    auto proposed = store->suggestions(otherRecipientAddresses.value_or(std::vector<std::string>{}));
    return proposed ? *proposed : std::vector<Result>{};
}

// Because appending is true, the model puts the contact at the end of the selection whatever the
// index says. The returned bool is dropped: a single contact that is refused shows through the
// model's alert values.
void VXAddGroupMembersSuggestionsView::Coordinator::didSelect(const Result& result) {
    if (model) model->insertResult(result, handlesToIgnore, 0, true);
}

// Asking as soon as a row appears gives the answer time to arrive before "Add" is pressed, since
// validation counts a handle without an answer as one that cannot join.
void VXAddGroupMembersSuggestionsView::Coordinator::willDrawRecipient(const Result& result) {
    if (model) model->checkAvailability(result);
}

Element VXAddGroupMembersSuggestionsView::body(Context& cx) const {
    // The maker supplies the inputs of the pass that creates the coordinator. update() refreshes
    // the model afterwards, but not the contact store.
    auto coordinator = cx.lazyState<std::shared_ptr<Coordinator>>("coordinator", [this] { return std::make_shared<Coordinator>(model, contacts); }).get();
    if (model) observe(cx, model->selectedAutocompleteResults);
    coordinator->update(model, handlesToIgnore);
    std::vector<Element> rows;
    for (const auto& contact : coordinator->proposedContacts()) {
        // A row is marked only if the whole result equals a chosen one, not merely its address.
        const bool chosen = std::find(coordinator->selectedAutocompleteResults.begin(), coordinator->selectedAutocompleteResults.end(), contact) !=
                            coordinator->selectedAutocompleteResults.end();
        // The actions capture copies of the coordinator pointer and the contact, because they run
        // after this loop and its vector are gone. The id joins identifier and address so that one
        // person with two addresses gets two distinct rows: "c1" with "x" and "y" gives "c1|x" and
        // "c1|y".
        rows.push_back(Button(HStack({Image(chosen ? "checkmark.circle.fill" : "person.crop.circle"),
                                      VStack({Text(contact.displayName.empty() ? contact.address : contact.displayName),
                                              Text(contact.address).font(Font{Font::Style::caption}).foregroundStyle(Color::secondary())},
                                             0, HorizontalAlignment::leading),
                                      Spacer()}),
                              [coordinator, contact] { coordinator->didSelect(contact); })
                           .buttonStyle("plain")
                           .onAppear([coordinator, contact] { coordinator->willDrawRecipient(contact); })
                           .id(AnyTag(contact.identifier + "|" + contact.address))
                           .accessibilityIdentifier(chosen ? "ChosenSuggestedContact" : "SuggestedContact"));
    }
    return ScrollView(VStack(std::move(rows), 6, HorizontalAlignment::leading).padding(EdgeInsets{0, 16, 0, 16}))
        .accessibilityIdentifier("AddGroupMembersSuggestions");
}

namespace {

// If formatting fails, the text is shown with its placeholder still in it rather than being lost.
std::string filledWithName(const std::string& format, const std::string& name) {
    auto filled = outside::formatLocalized(format, {outside::Value(name)});
    return filled ? *filled : format;
}

// The sheet builds this title on each pass, also while no alert is up, so a missing context or
// name has to work and simply leaves the name blank.
std::string singleContactTitle(const std::optional<VXAddGroupMembersViewModel::AlertContext>& context) {
    const std::string name = context && context->name ? *context->name : std::string();
    return filledWithName(VXLocalizedString("Unable to invite %@"), name);
}

// The reason is tested first: a person outside the contacts gets that explanation even when a name
// is known. Only then does the name choose between the personal and the general device text.
std::string singleContactMessage(const std::optional<VXAddGroupMembersViewModel::AlertContext>& context) {
    if (context && context->reason == Reason::notInContacts) return VXLocalizedString("You can only invite people that are in your contacts.");
    if (context && context->name && !context->name->empty())
        return OngoingCredentialSharingStrings::unableToInviteContactBecauseOfUnsupportedDevicesAlertMessageWithContactName(*context->name);
    return VXLocalizedString("The participant does not have devices that can join the group. Shared Vorerodid require release 1 of the "
                             "desktop, phone or tablet system, or later.");
}

// A context set by validation carries the reason unavailable and gets the device text; a group
// refused on insertion for members outside the contacts gets the first one.
std::string groupMessage(const std::optional<VXAddGroupMembersViewModel::AlertContext>& context) {
    if (context && context->reason == Reason::notInContacts)
        return VXLocalizedString("Not all group members are in your contacts. You can only invite people that are in your contacts.");
    return OngoingCredentialSharingStrings::unableToInviteAllParticipantsBecauseOfUnsupportedDevicesAlertMessage();
}

}  // namespace

Element VXAddGroupMembersView::body(Context& cx) const {
    // A model handed in is used, otherwise one is made; the state then keeps it, so the selection
    // survives later passes.
    auto shared = cx.lazyState<std::shared_ptr<VXAddGroupMembersViewModel>>("model", [this] {
                        return model ? model : VXAddGroupMembersViewModel::make();
                    }).get();
    const DismissAction dismiss = cx.environment(env::dismiss);

    std::vector<VXUserHandle> fieldIgnores, suggestionIgnores;
    // With members A (the current user) and B, the field ignores A and B while the suggestions
    // ignore only B.
    for (const auto& member : existingMembers) {
        fieldIgnores.push_back(member.handle);
        // The user's own handle stays out of the field but is no reason to hide a suggestion.
        if (!member.isCurrentUser) suggestionIgnores.push_back(member.handle);
    }
    // The sheet is 380 points wide: its row's padding (8 on each side), the "To:" label and
    // the row's spacing leave the field 330.
    const VXAddGroupMembersField field{VXLocalizedString("Enter a name, email, or phone number"), fieldIgnores, shared, 330};
    // The token field is created together with its coordinator and lives as long as it does. The
    // maker captures locals by reference, so it must run before lazyState returns.
    auto coordinator = cx.lazyState<std::shared_ptr<VXAddGroupMembersField::Coordinator>>("fieldCoordinator", [&] {
                             auto made = field.makeCoordinator(contacts);
                             field.makeTokenField(*made);
                             return made;
                         }).get();
    // The field value is new on each pass while the token field persists, so the current inputs
    // have to be carried over here.
    if (coordinator->tokenField) field.updateTokenField(*coordinator->tokenField, *coordinator);

    const auto chosen = observe(cx, shared->selectedAutocompleteResults);
    const bool unknownTokens = observe(cx, shared->hasUnknownTokens);
    // Observed without using the value here: the button actions read the availability from the
    // model when pressed.
    observe(cx, shared->handleAvailability);
    const auto singleContext = observe(cx, shared->unableToInviteSingleContactAlertContext);
    const auto groupContext = observe(cx, shared->unableToInviteGroupAlertContext);
    // The text of this alert is fixed, so its context is not needed below.
    observe(cx, shared->unableToInviteMultipleContactsAlertContext);
    // The model's methods only ever raise these three flags; lowering them is left to the alerts
    // through the bindings.
    const Binding<bool> singlePresented = binding(cx, shared, &VXAddGroupMembersViewModel::unableToInviteSingleContactAlertPresented);
    const Binding<bool> somePresented = binding(cx, shared, &VXAddGroupMembersViewModel::unableToInviteMultipleContactsAlertPresented);
    const Binding<bool> groupPresented = binding(cx, shared, &VXAddGroupMembersViewModel::unableToInviteGroupAlertPresented);

    // A local copy lets the actions capture the callback itself instead of `this`, a view value
    // that may be gone when a button is pressed.
    const auto selection = this->selection;
    // Filters at the time of the press, so answers that arrived while the alert was open still
    // count.
    auto addEligible = [shared, selection, dismiss] {
        if (selection) selection(shared->eligibleSelectedHandles());
        dismiss();
    };
    // When validation fails, the sheet stays open and the model has already raised the matching
    // alert.
    auto add = [shared, selection, dismiss] {
        if (!shared->validateSelection()) return;
        if (selection) selection(shared->selectedHandles());
        dismiss();
    };
    // Counts handles rather than results, so a selection in which nothing yields a handle keeps
    // "Add" disabled. One unknown token disables it too, even next to valid ones.
    const bool addDisabled = shared->selectedHandles().empty() || unknownTokens;
    auto stretched = [](Element label) { return label.frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity)); };

    Element title = Text(VXLocalizedString("Add People", "Add People (Title)"))
                        .font(Font{Font::Style::body, Font::Weight::semibold})
                        .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity))
                        .padding();
    Element recipients = HStack({Text(VXLocalizedString("To:")), field.body(cx, coordinator)}, std::nullopt, VerticalAlignment::top)
                             .padding(EdgeInsets{0, 8, 0, 8});
    // The list works on the same model as the field, so tapped and typed people end up in one
    // selection.
    Element suggestions = VStack({Text(VXLocalizedString("Suggested", "Suggested (add group member view suggested contacs section label)"))
                                      .font(Font{Font::Style::body, Font::Weight::medium})
                                      .padding(EdgeInsets{0, 8, 0, 8}),
                                  Element(VXAddGroupMembersSuggestionsView{suggestionIgnores, shared, contacts}).frame(std::nullopt, 200)},
                                 std::nullopt, HorizontalAlignment::leading)
                              // Keeps its room while people are chosen.
                              .opacity(chosen.empty() ? 1 : 0)
                              .accessibilityIdentifier("SuggestedContactsSection");
    // "Cancel" only dismisses; `selection` is not called.
    Element buttons = HStack({Spacer(),
                              Button(stretched(Text(VXLocalizedString("Cancel"))), [dismiss] { dismiss(); }, ButtonRole::cancel)
                                  .accessibilityIdentifier("CancelAddMembersButton"),
                              Button(stretched(Text(VXLocalizedString("Add", "Add (add group members)"))), add)
                                  .keyboardShortcut(KeyboardShortcut::defaultAction())
                                  .disabled(addDisabled)
                                  .accessibilityIdentifier("AddMembersButton")})
                          .padding();

    // Shared by the alerts for one and for several people. "Edit Participants" has an empty
    // action, so the selection stays as it was for the user to change.
    const std::vector<Element> eligibleOrEdit{
        Button(VXLocalizedString("Add Eligible Participants"), addEligible).accessibilityIdentifier("AddEligibleParticipantsButton"),
        Button(VXLocalizedString("Edit Participants"), [] {}, ButtonRole::cancel).accessibilityIdentifier("EditParticipantsButton")};
    // The group alert offers only "OK": validation raises it when every chosen result is a
    // problem, which leaves no eligible participants to add.
    return VStack({title, recipients, Divider(), suggestions, buttons})
        .frame(380, std::nullopt)
        .alert(singleContactTitle(singleContext), singlePresented, eligibleOrEdit, Text(singleContactMessage(singleContext)))
        .alert(VXLocalizedString("Unable to Invite Some Participants"), somePresented, eligibleOrEdit,
               Text(OngoingCredentialSharingStrings::unableToInviteMultipleContactsBecauseOfUnsupportedDevicesAlertMessage()))
        .alert(VXLocalizedString("Unable to Invite Participants"), groupPresented, {Button(VXLocalizedString("OK"), [] {})},
               Text(groupMessage(groupContext)))
        .accessibilityIdentifier("AddGroupMembersSheet");
}
