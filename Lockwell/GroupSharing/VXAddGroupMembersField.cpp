#include "Lockwell/GroupSharing/VXAddGroupMembersField.h"

#include <algorithm>
#include <chrono>

#include "Lockwell/GroupSharing/VXNormalizedHandle.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/UI/LayoutDirection.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Views.h"

namespace contacts = outside::contacts;
using AddMembersField = VXAddGroupMembersField;

namespace {

std::vector<AddMembersField::Result> fieldContactTokens(const std::vector<AddMembersField::Token>& value) {
    std::vector<AddMembersField::Result> out;
    for (const auto& token : value)
        if (const auto* result = std::get_if<AddMembersField::Result>(&token)) out.push_back(*result);
    return out;
}

int rowPresentationCode(std::optional<bool> availability) {
    if (!availability) return AddMembersField::unknownRow;
    return *availability ? AddMembersField::availableRow : AddMembersField::unavailableRow;
}

}  // namespace

AddMembersField::Coordinator::Coordinator(std::shared_ptr<VXAddGroupMembersViewModel> m, std::shared_ptr<contacts::ContactStore> contacts)
    : model(std::move(m)),
      autocompleteWindow(std::make_shared<contacts::ContactAutocompleteWindow>()),
      autocompleteStore(std::make_shared<contacts::ContactAutocompleteStore>(std::move(contacts))) {
    // Typing quickly asks once for the text the user pauses at.
    autocompleteStore->fetchCoalescingInterval = std::chrono::milliseconds(100);
    autocompleteWindow->store = autocompleteStore;
    autocompleteWindow->maximumDisplayedRows = 5;
}

std::shared_ptr<AddMembersField::Coordinator> AddMembersField::Coordinator::make(std::shared_ptr<VXAddGroupMembersViewModel> model,
                                                             std::shared_ptr<contacts::ContactStore> contacts) {
    std::shared_ptr<Coordinator> coordinator(new Coordinator(std::move(model), std::move(contacts)));
    coordinator->autocompleteWindow->autocompleteDelegate = coordinator;
    coordinator->subscribeToModel();
    return coordinator;
}

void AddMembersField::Coordinator::recomputeUnknownTokens() {
    if (!model || !tokenField) return;
    model->hasUnknownTokens.set(tokenField->value.size() != fieldContactTokens(tokenField->value).size());
}

void AddMembersField::Coordinator::tokenFieldDidChange(std::vector<Token> value) {
    if (tokenField) tokenField->value = value;
    if (model) {
        model->selectedAutocompleteResults.set(fieldContactTokens(value));
        model->hasUnknownTokens.set(value.size() != fieldContactTokens(value).size());
    }
    searchString.clear();
    for (const auto& token : value) {
        if (const auto* text = std::get_if<std::string>(&token)) {
            searchString = *text;
            break;
        }
    }
    searchStringDidChange();
    changed();
}

bool AddMembersField::Coordinator::didChooseResult(const Result& result) {
    if (!model) return false;
    std::size_t position = 0;
    bool appending = true;
    if (tokenField) {
        const auto& value = tokenField->value;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const auto* text = std::get_if<std::string>(&value[i]);
            if (text && *text == searchString) {
                position = i;
                appending = false;
                break;
            }
        }
    }
    const bool inserted = model->insertResult(result, handlesToIgnore, position, appending);
    if (inserted) {
        searchString.clear();
        searchStringDidChange();
    }
    recomputeUnknownTokens();
    changed();
    return inserted;
}

int AddMembersField::Coordinator::willDisplayResult(const Result& result) {
    if (model) model->checkAvailability(result);
    const int code = rowPresentationCode(availability(result));
    const auto& rows = autocompleteWindow->results();
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows[row] == result) autocompleteWindow->setPresentationType(row, code);
    return code;
}

bool AddMembersField::Coordinator::doCommand(Command command) {
    if (!autocompleteWindow->isVisible()) return false;
    switch (command) {
        case Command::moveUp:
        case Command::moveDown:
            autocompleteWindow->moveSelection(command == Command::moveUp ? -1 : 1);
            changed();
            return true;
        case Command::cancelOperation:
            hideAutocompleteWindow();
            return true;
        case Command::insertNewline:
            if (const Result* chosen = autocompleteWindow->selectedResult()) {
                didChooseResult(Result(*chosen));
                return true;
            }
            return false;
        case Command::other:
            return false;
    }
    return false;
}

void AddMembersField::Coordinator::searchStringDidChange() {
    // The cancelled handle stays until a new one replaces it.
    if (scheduledRequest) scheduledRequest->cancel();
    if (searchString.empty()) {
        hideAutocompleteWindow();
        return;
    }
    scheduledRequest = autocompleteStore->scheduleFetchRequest(makeAutocompleteFetchRequest(), weak_from_this());
}

void AddMembersField::Coordinator::hideAutocompleteWindow() {
    auto parent = autocompleteWindow->parentWindow();
    if (!parent) return;
    parent->removeChildWindow(autocompleteWindow);
    autocompleteWindow->orderOut();
    changed();
}

void AddMembersField::Coordinator::positionAutocompleteWindow() {
    if (!tokenField) return;
    const auto& bounds = tokenField->frameInWindow;
    auto& frame = autocompleteWindow->frame;
    const double x = tokenField->rightToLeft ? bounds.x + bounds.width - frame.width : bounds.x;
    const double originX = tokenField->window ? tokenField->window->originX : 0;
    const double originY = tokenField->window ? tokenField->window->originY : 0;
    // Hangs right under the field: its top edge on the field's bottom edge.
    frame.x = x + originX;
    frame.y = bounds.y + originY - frame.height;
}

void AddMembersField::Coordinator::subscribeToModel() {
    if (!model) return;
    // Weakly held: the subscriptions must not keep the coordinator alive, and a value that
    // arrives after it is gone is dropped.
    std::weak_ptr<Coordinator> weak = weak_from_this();
    // Each change is handled as it is announced, with the incoming value, while the model still
    // holds the one before it.
    subscriptions.push_back(model->handleAvailability.observeWillSet([weak](const std::map<VXUserHandle, bool>& value) {
        if (auto self = weak.lock()) self->handleAvailabilityDidChange(value);
    }));
    subscriptions.push_back(model->selectedAutocompleteResults.observeWillSet([weak](const std::vector<Result>& value) {
        if (auto self = weak.lock()) self->selectedAutocompleteResultsDidChange(value);
    }));
    // A subscriber starts from the current values.
    handleAvailabilityDidChange(model->handleAvailability.get());
    selectedAutocompleteResultsDidChange(model->selectedAutocompleteResults.get());
}

contacts::ContactAutocompleteFetchRequest AddMembersField::Coordinator::makeAutocompleteFetchRequest() const {
    contacts::ContactAutocompleteFetchRequest request;
    request.searchString = searchString;
    request.searchType = 1;
    request.includeContacts = true;
    request.includePredictions = true;
    request.includeGroups = true;
    for (const auto& handle : handlesToIgnore) request.alreadyChosenAddresses.push_back(handle.rawValue);
    if (tokenField) {
        for (const auto& token : fieldContactTokens(tokenField->value))
            if (auto handle = normalizedHandle(token)) request.alreadyChosenAddresses.push_back(*handle);
    }
    return request;
}

std::optional<bool> AddMembersField::Coordinator::availability(const Result& result, const std::map<VXUserHandle, bool>* map) const {
    std::map<VXUserHandle, bool> current;
    if (!map) {
        if (model) current = model->handleAvailability.get();
        map = &current;
    }
    if (result.isGroup()) {
        auto members = result.members();
        if (!members) return std::nullopt;
        bool anyUnknown = false;
        for (const auto& member : *members) {
            auto answer = availability(member, map);
            if (answer && *answer) return true;
            if (!answer) anyUnknown = true;
        }
        if (anyUnknown) return std::nullopt;
        return false;
    }
    auto handle = normalizedHandle(result);
    if (!handle) return std::nullopt;
    auto it = map->find(VXUserHandle{*handle});
    if (it == map->end()) return std::nullopt;
    return it->second;
}

VXAddGroupMembersTokenAttachmentCell AddMembersField::Coordinator::tokenCell(const Token& token) const {
    VXAddGroupMembersTokenAttachmentCell cell;
    if (const auto* result = std::get_if<Result>(&token)) {
        cell.isAvailable = availability(*result);
        cell.spinnerHidden = cell.isAvailable.has_value();
    }
    return cell;
}

void AddMembersField::Coordinator::handleAvailabilityDidChange(const std::map<VXUserHandle, bool>& availabilityMap) {
    const auto& rows = autocompleteWindow->results();
    for (std::size_t row = 0; row < rows.size(); ++row)
        autocompleteWindow->setPresentationType(row, rowPresentationCode(availability(rows[row], &availabilityMap)));
    // Every token is drawn anew with the new answers.
    if (tokenField) tokenField->tokenAvailability = availabilityMap;
    changed();
}

void AddMembersField::Coordinator::selectedAutocompleteResultsDidChange(const std::vector<Result>& results) {
    if (!tokenField) return;
    if (fieldContactTokens(tokenField->value) == results) return;
    // The model's list replaces the value; typed text goes with it, and so do the mark of text
    // that is no contact and the results that text was looked up for.
    tokenField->value.assign(results.begin(), results.end());
    recomputeUnknownTokens();
    if (!searchString.empty()) {
        searchString.clear();
        searchStringDidChange();
    }
    changed();
}

void AddMembersField::Coordinator::didReceiveResults(const std::shared_ptr<contacts::ContactAutocompleteRequestHandle>& handle,
                                           const std::vector<Result>& results) {
    std::vector<Result> kept;
    for (const auto& result : results)
        if (!model || model->canAddGroupResult(result, handlesToIgnore)) kept.push_back(result);
    if (displayedCompletionResults && displayedCompletionResults->requestHandle == handle) {
        auto& shown = displayedCompletionResults->results;
        shown.insert(shown.end(), kept.begin(), kept.end());
    } else {
        displayedCompletionResults = DisplayedResults{handle, std::move(kept)};
    }
    if (displayedCompletionResults->results.empty()) {
        hideAutocompleteWindow();
        return;
    }
    autocompleteWindow->setResults(displayedCompletionResults->results);
    if (!autocompleteWindow->parentWindow() && tokenField && tokenField->window) {
        tokenField->window->addChildWindow(autocompleteWindow);
        positionAutocompleteWindow();
        autocompleteWindow->orderFront();
    }
    changed();
}

void AddMembersField::Coordinator::didFinishFetch(const std::shared_ptr<contacts::ContactAutocompleteRequestHandle>& handle) {
    if (displayedCompletionResults && displayedCompletionResults->requestHandle == handle) return;
    displayedCompletionResults.reset();
    hideAutocompleteWindow();
}

void AddMembersField::Coordinator::didFailFetch(const outside::Error& error) {
    KRTLog::vorerodid().error("Unable to fetch contact autocomplete results. {}", {outside::log::Pub(lumora_privacyPreservingDescription(error))});
    displayedCompletionResults.reset();
    hideAutocompleteWindow();
}

void AddMembersField::Coordinator::autocompleteFetchDidFinish(const std::shared_ptr<contacts::ContactAutocompleteRequestHandle>& handle,
                                                    const outside::Result<std::vector<Result>>& results) {
    if (!results) {
        didFailFetch(results.error());
        return;
    }
    didReceiveResults(handle, *results);
    didFinishFetch(handle);
}

std::shared_ptr<AddMembersField::Coordinator> AddMembersField::makeCoordinator(std::shared_ptr<contacts::ContactStore> contacts) const {
    return Coordinator::make(model, std::move(contacts));
}

std::shared_ptr<AddMembersField::TokenField> AddMembersField::makeTokenField(Coordinator& coordinator) const {
    auto field = std::make_shared<TokenField>();
    // The window the field is drawn in; the result window is attached to it.
    field->window = std::make_shared<contacts::ChildWindowHost>();
    if (model) {
        const auto chosen = model->selectedAutocompleteResults.get();
        field->value.assign(chosen.begin(), chosen.end());
    }
    coordinator.tokenField = field;
    updateTokenField(*field, coordinator);
    return field;
}

void AddMembersField::updateTokenField(TokenField& tokenField, Coordinator& coordinator) const {
    tokenField.placeholderString = placeholder;
    coordinator.model = model;
    coordinator.handlesToIgnore = handlesToIgnore;
}

std::vector<std::vector<std::size_t>> AddMembersField::wrappedLines(const std::vector<double>& widths, double lineWidth, double spacing) {
    std::vector<std::vector<std::size_t>> lines;
    double used = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (lines.empty() || (!lines.back().empty() && used + spacing + widths[i] > lineWidth)) {
            lines.emplace_back();
            used = -spacing;
        }
        lines.back().push_back(i);
        used += spacing + widths[i];
    }
    return lines;
}

double AddMembersField::estimatedChipWidth(const std::string& name, const VXAddGroupMembersTokenAttachmentCell& cell) {
    // Characters (not bytes) at an average 7 points, the paddings, the remove button.
    const auto characters = static_cast<double>(std::count_if(name.begin(), name.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    return 7 * characters + 12 + 2 + 16 + cell.extraWidth();
}

outside::ui::Element AddMembersField::body(outside::ui::Context& cx, const std::shared_ptr<Coordinator>& coordinator) const {
    using namespace outside::ui;
    observe(cx, coordinator->revision);
    // The field's frame follows what its holder gives it and the direction of the layout.
    if (auto& field = coordinator->tokenField) {
        field->frameInWindow.width = width;
        field->rightToLeft = cx.environment(env::layoutDirection) == LayoutDirection::rightToLeft;
    }
    const std::vector<Token> value = coordinator->tokenField ? coordinator->tokenField->value : std::vector<Token>{};
    std::weak_ptr<Coordinator> weak = coordinator;

    using Cell = VXAddGroupMembersTokenAttachmentCell;
    std::vector<Element> chips;
    std::vector<double> widths;
    std::string typed;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto* result = std::get_if<Result>(&value[i]);
        if (!result) {
            typed += std::get<std::string>(value[i]);
            continue;
        }
        const auto cell = coordinator->tokenCell(value[i]);
        const std::string name = result->displayName.empty() ? result->address : result->displayName;
        std::vector<Element> parts{Text(name).foregroundStyle(cell.textColor()).offset(cell.textOffset(), 0)};
        // Removing a token is an edit of the field's value.
        parts.push_back(Button(Image("xmark.circle.fill"), [weak, value, i] {
                            auto c = weak.lock();
                            if (!c) return;
                            auto edited = value;
                            edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(i));
                            c->tokenFieldDidChange(std::move(edited));
                        })
                            .buttonStyle("plain")
                            .offset(cell.textOffset(), 0)
                            .accessibilityIdentifier("RemoveTokenButton"));
        Element fill = ZStack({}).style("fill", Color::primary()).style("cornerRadius", 4.0).opacity(Cell::kFillOpacity);
        Element chip = HStack(std::move(parts), 2).padding(EdgeInsets{2, 6, 2, 6 + cell.extraWidth()}).background(std::move(fill));
        if (cell.showsSpinner())
            chip = chip.overlay(HStack({Spacer(), ProgressView()
                                                      .frame(Cell::kSpinnerSize, Cell::kSpinnerSize)
                                                      .padding(EdgeInsets{0, 0, 0, Cell::kSpinnerTrailingMargin})
                                                      .accessibilityIdentifier("TokenSpinner")}));
        chips.push_back(chip.id(AnyTag(result->identifier + "|" + result->address)).accessibilityIdentifier("MemberToken"));
        widths.push_back(estimatedChipWidth(name, cell));
    }
    Element textField = TextField(placeholder, Binding<std::string>([typed] { return typed; },
                                                                     [weak, value](std::string text) {
                                                                         auto c = weak.lock();
                                                                         if (!c) return;
                                                                         std::vector<Token> edited;
                                                                         for (const auto& r : fieldContactTokens(value)) edited.emplace_back(r);
                                                                         if (!text.empty()) edited.emplace_back(std::move(text));
                                                                         c->tokenFieldDidChange(std::move(edited));
                                                                     }))
                            .onSubmit([weak] {
                                if (auto c = weak.lock()) c->doCommand(Command::insertNewline);
                            })
                            .accessibilityIdentifier("AddGroupMembersTextField");
    chips.push_back(std::move(textField));
    widths.push_back(kMinimumTextFieldWidth);
    const double lineWidth = coordinator->tokenField ? coordinator->tokenField->frameInWindow.width : 0;
    std::vector<Element> lines;
    for (const auto& line : wrappedLines(widths, lineWidth, 4)) {
        std::vector<Element> items;
        for (auto index : line) items.push_back(std::move(chips[index]));
        lines.push_back(HStack(std::move(items), 4));
    }
    std::vector<Element> column{VStack(std::move(lines), 4, HorizontalAlignment::leading).accessibilityIdentifier("TokenLines")};

    const auto& window = *coordinator->autocompleteWindow;
    if (window.isVisible()) {
        std::vector<Element> rows;
        const auto& results = window.results();
        for (std::size_t row = 0; row < results.size(); ++row) {
            const Result shown = results[row];
            const int code = window.presentationType(row);
            const Color color = code == availableRow ? Color::accent() : code == unavailableRow ? Color::red() : Color::primary();
            Element rowButton = Button(VStack({Text(shown.displayName.empty() ? shown.address : shown.displayName).foregroundStyle(color),
                                               Text(shown.address).font(Font{Font::Style::caption}).foregroundStyle(Color::secondary())},
                                              0, HorizontalAlignment::leading),
                                       [weak, shown] {
                                           if (auto c = weak.lock()) c->didChooseResult(shown);
                                       })
                                    .buttonStyle("plain")
                                    .onAppear([weak, shown] {
                                        if (auto c = weak.lock()) c->willDisplayResult(shown);
                                    })
                                    .accessibilityIdentifier(window.selectedRow() == row ? "SelectedAutocompleteResult" : "AutocompleteResult");
            // Return chooses the selected row while the list shows.
            if (window.selectedRow() == row) rowButton = rowButton.keyboardShortcut(KeyboardShortcut::defaultAction());
            rows.push_back(std::move(rowButton));
        }
        auto command = [weak](Command c) {
            return [weak, c] {
                if (auto self = weak.lock()) self->doCommand(c);
            };
        };
        rows.push_back(HStack({Button("", command(Command::moveUp)).keyboardShortcut({"upArrow", EventModifiers::none}),
                               Button("", command(Command::moveDown)).keyboardShortcut({"downArrow", EventModifiers::none}),
                               Button("", command(Command::cancelOperation)).keyboardShortcut(KeyboardShortcut::cancelAction())})
                           .frame(0, 0)
                           .opacity(0));
        const double height = 36.0 * static_cast<double>(std::min<std::size_t>(results.size(), static_cast<std::size_t>(window.maximumDisplayedRows)));
        column.push_back(ScrollView(VStack(std::move(rows), 4, HorizontalAlignment::leading)).frame(window.frame.width, height)
                             .accessibilityIdentifier("AutocompleteWindow"));
    }
    return VStack(std::move(column), 4, HorizontalAlignment::leading);
}
