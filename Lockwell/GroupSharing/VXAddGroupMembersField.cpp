#include "Lockwell/GroupSharing/VXAddGroupMembersField.h"

#include <chrono>

#include "Outside/UI/Views.h"

namespace contacts = outside::contacts;

VXAddGroupMembersField::Coordinator::Coordinator(std::shared_ptr<VXAddGroupMembersViewModel> m,
                                                 std::shared_ptr<contacts::ContactStore> contacts)
    : model(std::move(m)),
      autocompleteWindow(std::make_shared<contacts::ContactAutocompleteWindow>()),
      autocompleteStore(std::make_shared<contacts::ContactAutocompleteStore>(std::move(contacts))) {
    // Typing quickly asks once for the text the user pauses at.
    autocompleteStore->fetchCoalescingInterval = std::chrono::milliseconds(100);
    autocompleteWindow->store = autocompleteStore;
    autocompleteWindow->maximumDisplayedRows = 5;
}

std::shared_ptr<VXAddGroupMembersField::Coordinator> VXAddGroupMembersField::Coordinator::make(
    std::shared_ptr<VXAddGroupMembersViewModel> model, std::shared_ptr<contacts::ContactStore> contacts) {
    std::shared_ptr<Coordinator> coordinator(new Coordinator(std::move(model), std::move(contacts)));
    coordinator->autocompleteWindow->autocompleteDelegate = coordinator;
    coordinator->subscribeToModel();
    return coordinator;
}

void VXAddGroupMembersField::Coordinator::tokenFieldDidChange(std::vector<Result> tokens, std::string text) {
    if (tokenField) tokenField->tokens = tokens;
    if (model) model->selectedAutocompleteResults.set(std::move(tokens));
    searchString = std::move(text);
    searchStringDidChange();
}

bool VXAddGroupMembersField::Coordinator::didPick(const Result& result) {
    if (!model) return false;
    const std::size_t end = model->selectedAutocompleteResults.get().size();
    if (!model->addResult(result, handlesToIgnore, end, true)) return false;
    searchString.clear();
    searchStringDidChange();
    return true;
}

void VXAddGroupMembersField::Coordinator::searchStringDidChange() {
    // The cancelled handle stays until a new one replaces it.
    if (scheduledRequest) scheduledRequest->cancel();
    if (!searchString.empty()) {
        scheduledRequest = autocompleteStore->scheduleFetchRequest(makeAutocompleteFetchRequest(), weak_from_this());
        return;
    }
    if (!autocompleteWindow->parentWindow()) return;
    if (tokenField && tokenField->window) tokenField->window->removeChildWindow(autocompleteWindow);
    autocompleteWindow->orderOut();
}

void VXAddGroupMembersField::Coordinator::subscribeToModel() {
    if (!model) return;
    // Weakly held: the subscriptions must not keep the coordinator alive, and a value that
    // arrives after it is gone is dropped.
    std::weak_ptr<Coordinator> weak = weak_from_this();
    subscriptions.push_back(model->handleAvailability.observe(
        [weak](const std::map<VXUserHandle, bool>&, const std::map<VXUserHandle, bool>& value) {
            if (auto self = weak.lock()) self->handleAvailabilityDidChange(value);
        }));
    subscriptions.push_back(model->selectedAutocompleteResults.observe(
        [weak](const std::vector<Result>&, const std::vector<Result>& value) {
            if (auto self = weak.lock()) self->selectedAutocompleteResultsDidChange(value);
        }));
    // A subscriber starts from the current values.
    handleAvailabilityDidChange(model->handleAvailability.get());
    selectedAutocompleteResultsDidChange(model->selectedAutocompleteResults.get());
}

contacts::ContactAutocompleteFetchRequest VXAddGroupMembersField::Coordinator::makeAutocompleteFetchRequest() const {
    contacts::ContactAutocompleteFetchRequest request;
    request.searchString = searchString;
    for (const auto& handle : handlesToIgnore) request.alreadyChosenAddresses.push_back(handle.rawValue);
    if (tokenField) {
        for (const auto& token : tokenField->tokens)
            if (!token.address.empty()) request.alreadyChosenAddresses.push_back(token.address);
    }
    return request;
}

void VXAddGroupMembersField::Coordinator::handleAvailabilityDidChange(const std::map<VXUserHandle, bool>& availability) {
    if (tokenField) tokenField->tokenAvailability = availability;
}

void VXAddGroupMembersField::Coordinator::selectedAutocompleteResultsDidChange(const std::vector<Result>& results) {
    if (tokenField) tokenField->tokens = results;
}

void VXAddGroupMembersField::Coordinator::autocompleteFetchDidFinish(
    const std::shared_ptr<contacts::ContactAutocompleteRequestHandle>& handle,
    const outside::Result<std::vector<Result>>& results) {
    // Only the answer to the latest request is shown; an unreadable contacts file shows none.
    if (handle != scheduledRequest || !results) return;
    DisplayedResults shown{handle, {}};
    for (const auto& result : *results)
        if (!model || model->shouldShowResult(result, handlesToIgnore)) shown.results.push_back(result);
    const bool any = !shown.results.empty();
    displayedCompletionResults = std::move(shown);
    if (any && tokenField && tokenField->window) {
        tokenField->window->addChildWindow(autocompleteWindow);
        autocompleteWindow->orderFront();
    }
}

std::shared_ptr<VXAddGroupMembersField::Coordinator> VXAddGroupMembersField::makeCoordinator(
    std::shared_ptr<contacts::ContactStore> contacts) const {
    return Coordinator::make(model, std::move(contacts));
}

std::shared_ptr<VXAddGroupMembersField::TokenField> VXAddGroupMembersField::makeTokenField(Coordinator& coordinator) const {
    auto field = std::make_shared<TokenField>();
    if (model) field->tokens = model->selectedAutocompleteResults.get();
    coordinator.tokenField = field;
    updateTokenField(*field, coordinator);
    return field;
}

void VXAddGroupMembersField::updateTokenField(TokenField& tokenField, Coordinator& coordinator) const {
    tokenField.placeholderString = placeholder;
    coordinator.model = model;
    coordinator.handlesToIgnore = handlesToIgnore;
}

outside::ui::Element VXAddGroupMembersField::body(const std::shared_ptr<Coordinator>& coordinator) const {
    std::vector<outside::ui::Element> rows;
    std::vector<Result> tokens = coordinator->tokenField ? coordinator->tokenField->tokens : std::vector<Result>{};
    for (const auto& token : tokens) rows.push_back(outside::ui::Text(token.displayName.empty() ? token.address : token.displayName));
    std::weak_ptr<Coordinator> weak = coordinator;
    rows.push_back(outside::ui::TextField(
        placeholder, outside::ui::Binding<std::string>(
                         [weak] { auto c = weak.lock(); return c ? c->searchString : std::string(); },
                         [weak, tokens](std::string text) {
                             if (auto c = weak.lock()) c->tokenFieldDidChange(tokens, std::move(text));
                         })));
    return outside::ui::VStack(std::move(rows));
}
