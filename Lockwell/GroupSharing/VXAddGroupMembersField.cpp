#include "Lockwell/GroupSharing/VXAddGroupMembersField.h"

#include <algorithm>
#include <chrono>

#include "Lockwell/GroupSharing/VXNormalizedHandle.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/UI/LayoutDirection.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Views.h"

namespace contacts = outside::contacts;
namespace ui = outside::ui;
using AddMembersField = VXAddGroupMembersField;
using Cell = VXAddGroupMembersTokenAttachmentCell;

namespace {

// The result window's row look: each row a name over its address, the list inset all round.
constexpr double kResultRowHeight = 36;
constexpr double kResultListInset = 6;

int rowPresentationCode(std::optional<bool> availability) {
    if (!availability) return AddMembersField::unknownRow;
    return *availability ? AddMembersField::availableRow : AddMembersField::unavailableRow;
}

std::vector<AddMembersField::Result> contactTokensOf(const std::vector<std::any>& value) {
    std::vector<AddMembersField::Result> out;
    for (const auto& token : value)
        if (const auto* result = std::any_cast<AddMembersField::Result>(&token)) out.push_back(*result);
    return out;
}

}  // namespace

std::optional<ui::LayoutSize> VXTokenField::intrinsicContentSize() const {
    const ui::ViewRect alignment = alignmentRectForFrame(frame);
    const ui::LayoutSize needed = cellSizeForBounds({0, 0, alignment.width, 0});
    const ui::ViewRect back = frameForAlignmentRect({0, 0, alignment.width, needed.height});
    if (back.width > 0 && back.height > 0) return ui::LayoutSize{back.width, back.height};
    return ui::LayoutSize{0, 0};
}

Cell::VXAddGroupMembersTokenAttachmentCell(std::string text) : TokenAttachmentCell(std::move(text)) {
    progressIndicator = nullptr;
    isAvailable = std::nullopt;
    makeProgressIndicator();
}

Cell::VXAddGroupMembersTokenAttachmentCell(const Archive& archive) : TokenAttachmentCell(archive) {
    progressIndicator = nullptr;
    isAvailable = std::nullopt;
    makeProgressIndicator();
}

void Cell::makeProgressIndicator() {
    progressIndicator = std::make_shared<ui::ProgressIndicator>();
    progressIndicator->style = ui::ProgressIndicator::Style::spinning;
    progressIndicator->controlSize = ui::ProgressIndicator::ControlSize::small;
    progressIndicator->isIndeterminate = true;
    progressIndicator->startAnimation();
}

// The colour the base cell fills its token's decoration with, whatever the cell's state. A
// text token's cell has the plain-text style, which the base cell draws without decoration, so
// the tint shows on contact tokens only.
std::optional<std::pair<ui::Color, double>> Cell::tint() const { return std::pair{ui::Color::primary(), kFillOpacity}; }

ui::Color Cell::textColor() const {
    if (!isAvailable) return ui::Color::gray();
    return *isAvailable ? ui::Color::accent() : ui::Color::red();
}

ui::LayoutSize Cell::cellSize() const {
    ui::LayoutSize size = TokenAttachmentCell::cellSize();
    if (showsSpinner()) size.width += kSpinnerRoom;
    return size;
}

ui::ViewRect Cell::titleRect(const ui::ViewRect& bounds) const {
    ui::ViewRect rect = TokenAttachmentCell::titleRect(bounds);
    if (showsSpinner()) rect.x -= kTextShift;
    return rect;
}

void Cell::draw(const ui::ViewRect& frame, ui::TokenField& view, ui::TokenPainter& painter) {
    TokenAttachmentCell::draw(frame, view, painter);
    if (!showsSpinner()) return;
    // The field draws with y growing downwards, so the middle is the same either way.
    progressIndicator->setFrame({frame.x + frame.width - (kSpinnerSize + kSpinnerTrailingMargin), frame.y + frame.height / 2 - kSpinnerSize / 2,
                                 kSpinnerSize, kSpinnerSize});
    if (progressIndicator->superview() != &view) {
        view.addSubview(progressIndicator);
        progressIndicator->setSuperview(&view);
    }
}

AddMembersField::Coordinator::Coordinator(std::shared_ptr<VXAddGroupMembersViewModel> m, std::shared_ptr<contacts::ContactStore> contacts)
    : model(std::move(m)),
      autocompleteWindow(std::make_shared<contacts::ContactAutocompleteWindow>()),
      autocompleteStore(std::make_shared<contacts::ContactAutocompleteStore>(std::move(contacts))) {
    // Typing quickly asks once for the text the user pauses at.
    autocompleteStore->fetchCoalescingInterval = std::chrono::milliseconds(100);
    autocompleteWindow->store = autocompleteStore;
    autocompleteWindow->maximumDisplayedRows = 5;
    // Tall enough to show that many rows at once; more rows scroll.
    autocompleteWindow->frame.height = kResultRowHeight * autocompleteWindow->maximumDisplayedRows + 2 * kResultListInset;
}

std::shared_ptr<AddMembersField::Coordinator> AddMembersField::Coordinator::make(std::shared_ptr<VXAddGroupMembersViewModel> model,
                                                                                 std::shared_ptr<contacts::ContactStore> contacts) {
    std::shared_ptr<Coordinator> coordinator(new Coordinator(std::move(model), std::move(contacts)));
    coordinator->autocompleteWindow->delegate = coordinator;
    coordinator->subscribeToModel();
    return coordinator;
}

std::vector<AddMembersField::Result> AddMembersField::Coordinator::contactTokens() const {
    return tokenField ? contactTokensOf(tokenField->objectValue()) : std::vector<Result>{};
}

void AddMembersField::Coordinator::recomputeUnknownTokens() {
    if (!model || !tokenField) return;
    const auto value = tokenField->objectValue();
    model->hasUnknownTokens.set(value.size() != contactTokensOf(value).size());
}

void AddMembersField::Coordinator::controlTextDidChange(ui::TokenField&) {
    if (!tokenField) return;
    const auto value = tokenField->objectValue();
    const auto chosen = contactTokensOf(value);
    if (model) {
        model->selectedAutocompleteResults.set(chosen);
        model->hasUnknownTokens.set(value.size() != chosen.size());
    }
    searchString.clear();
    for (const auto& token : value) {
        if (const auto* text = std::any_cast<std::string>(&token)) {
            searchString = *text;
            break;
        }
    }
    scheduleFetch();
    tokenField->invalidateIntrinsicContentSize();
    changed();
}

bool AddMembersField::Coordinator::doCommand(ui::TokenField&, const std::string& selector) {
    if (!autocompleteWindow->isVisible()) return false;
    if (selector == "moveUp:" || selector == "moveDown:") {
        autocompleteWindow->moveSelection(selector == "moveUp:" ? -1 : 1);
        changed();
        return true;
    }
    if (selector == "cancelOperation:") {
        hideAutocompleteWindow();
        return true;
    }
    if (selector == "insertNewline:") {
        if (autocompleteWindow->chooseSelectedResult()) return true;
    }
    return false;
}

std::any AddMembersField::Coordinator::representedObjectForEditingString(ui::TokenField&, const std::string& editingString) {
    // Typed text stays text until a result is chosen for it.
    return editingString;
}

ui::TokenStyle AddMembersField::Coordinator::styleForRepresentedObject(ui::TokenField&, const std::any& object) {
    return std::any_cast<Result>(&object) ? ui::TokenStyle::squared : ui::TokenStyle::none;
}

std::optional<std::string> AddMembersField::Coordinator::displayStringForRepresentedObject(ui::TokenField&, const std::any& object) {
    if (const auto* result = std::any_cast<Result>(&object)) return result->displayName;
    return std::nullopt;
}

std::optional<std::string> AddMembersField::Coordinator::editingStringForRepresentedObject(ui::TokenField&, const std::any& object) {
    if (const auto* result = std::any_cast<Result>(&object)) return result->displayName;
    return std::nullopt;
}

std::shared_ptr<ui::TokenAttachmentCell> AddMembersField::Coordinator::attachmentCellForRepresentedObject(
    ui::TokenField& field, const std::any& object, std::shared_ptr<ui::TokenAttachmentCell> proposed) {
    auto cell = std::make_shared<Cell>("");
    cell->controlView = field.weak_from_this();
    cell->representedObject = object;
    if (proposed) {
        cell->title = proposed->title;
        cell->tokenStyle = proposed->tokenStyle;
    }
    if (const auto* result = std::any_cast<Result>(&object)) {
        cell->isAvailable = availability(*result, announcedAvailability_);
        if (cell->progressIndicator) cell->progressIndicator->isHidden = cell->isAvailable.has_value();
    }
    return cell;
}

bool AddMembersField::Coordinator::didChooseResult(const Result& result) {
    if (!model) return false;
    std::size_t position = 0;
    bool appending = true;
    std::optional<std::size_t> caretFromEnd;
    if (tokenField) {
        const auto value = tokenField->objectValue();
        for (std::size_t i = 0; i < value.size(); ++i) {
            const auto* text = std::any_cast<std::string>(&value[i]);
            if (text && *text == searchString) {
                position = i;
                appending = false;
                break;
            }
        }
        const auto selection = tokenField->selectedRange();
        if (selection.length == 0) caretFromEnd = tokenField->editorLength() - selection.location;
    }
    const bool inserted = model->insertResult(result, handlesToIgnore, position, appending);
    if (inserted) {
        searchString.clear();
        scheduleFetch();
        if (caretFromEnd && tokenField) {
            const std::size_t length = tokenField->editorLength();
            tokenField->setSelectedRange({length - std::min(*caretFromEnd, length), 0});
        }
    }
    recomputeUnknownTokens();
    changed();
    return inserted;
}

int AddMembersField::Coordinator::willDisplayResult(const Result& result) {
    if (model) model->checkAvailability(result);
    const int code = rowPresentationCode(availability(result));
    const auto& rows = autocompleteWindow->results();
    bool redraw = false;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row] != result || autocompleteWindow->presentationType(row) == code) continue;
        autocompleteWindow->setPresentationType(row, code);
        redraw = true;
    }
    // The row is drawn with its new presentation.
    if (redraw) changed();
    return code;
}

void AddMembersField::Coordinator::willDisplayResult(contacts::ContactAutocompleteWindow& window, std::size_t row) {
    if (row < window.results().size()) willDisplayResult(Result(window.results()[row]));
}

void AddMembersField::Coordinator::didChooseResult(contacts::ContactAutocompleteWindow&, const Result& result) { didChooseResult(result); }

void AddMembersField::Coordinator::scheduleFetch() {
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
    // The field stands in its window at its frame.
    const ui::ViewRect bounds = tokenField->frame;
    auto& frame = autocompleteWindow->frame;
    const double x = tokenField->rightToLeft ? bounds.x + bounds.width - frame.width : bounds.x;
    // Its window's content area on the screen.
    const double originX = tokenField->window ? tokenField->window->frame.x : 0;
    const double originY = tokenField->window ? tokenField->window->frame.y : 0;
    // Hangs right under the field: its top edge on the field's bottom edge.
    frame.x = x + originX;
    frame.y = bounds.y + originY - frame.height;
    changed();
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
    for (const auto& token : contactTokens())
        if (auto handle = normalizedHandle(token)) request.alreadyChosenAddresses.push_back(*handle);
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

void AddMembersField::Coordinator::handleAvailabilityDidChange(const std::map<VXUserHandle, bool>& availabilityMap) {
    const auto& rows = autocompleteWindow->results();
    for (std::size_t row = 0; row < rows.size(); ++row)
        autocompleteWindow->setPresentationType(row, rowPresentationCode(availability(rows[row], &availabilityMap)));
    if (tokenField) {
        // Every token gets a new cell, drawn with the new answers. The model still holds the
        // old map while the change is announced, so the cells made now read the announced one.
        const auto value = tokenField->objectValue();
        tokenField->setObjectValue({});
        announcedAvailability_ = &availabilityMap;
        tokenField->setObjectValue(value);
        announcedAvailability_ = nullptr;
        tokenField->setSelectedRange({tokenField->editorLength(), 0});
    }
    changed();
}

void AddMembersField::Coordinator::selectedAutocompleteResultsDidChange(const std::vector<Result>& results) {
    if (!tokenField) return;
    if (contactTokens() == results) return;
    // The model's list replaces the value; typed text goes with it, and so do the mark of text
    // that is no contact and the results that text was looked up for (else "Add" would stay
    // disabled for text that is no longer there).
    tokenField->setObjectValue(std::vector<std::any>(results.begin(), results.end()));
    if (model) model->hasUnknownTokens.set(false);
    if (!searchString.empty()) {
        searchString.clear();
        scheduleFetch();
    }
    tokenField->invalidateIntrinsicContentSize();
    changed();
}

void AddMembersField::Coordinator::showResults(const std::shared_ptr<contacts::ContactAutocompleteRequestHandle>& handle,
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
    auto host = tokenField ? std::dynamic_pointer_cast<contacts::ChildWindowHost>(tokenField->window) : nullptr;
    if (!autocompleteWindow->parentWindow() && host) {
        host->addChildWindow(autocompleteWindow);
        positionAutocompleteWindow();
        // Brought to the front, but the keyboard stays with the field: the field's commands
        // (Up, Down, Escape, Return) are what drive the window while it shows, and a window
        // taking the keyboard would stop the typing that the next fetch searches for.
        autocompleteWindow->orderFront();
    }
    changed();
}

void AddMembersField::Coordinator::fetchDidEnd(const std::shared_ptr<contacts::ContactAutocompleteRequestHandle>& handle) {
    if (displayedCompletionResults && displayedCompletionResults->requestHandle == handle) return;
    displayedCompletionResults.reset();
    hideAutocompleteWindow();
}

void AddMembersField::Coordinator::fetchDidFail() {
    displayedCompletionResults.reset();
    hideAutocompleteWindow();
}

// The store may answer on any queue: every answer moves to the main queue before it touches the
// coordinator or the model (a failure is logged first, where it arrives).
void AddMembersField::Coordinator::didReceiveResults(const std::shared_ptr<contacts::ContactAutocompleteRequestHandle>& handle,
                                                     const std::vector<Result>& results) {
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), handle, results] {
        if (auto self = weak.lock()) self->showResults(handle, results);
    });
}

void AddMembersField::Coordinator::didFinishFetch(const std::shared_ptr<contacts::ContactAutocompleteRequestHandle>& handle) {
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), handle] {
        if (auto self = weak.lock()) self->fetchDidEnd(handle);
    });
}

void AddMembersField::Coordinator::didFailFetch(const outside::Error& error) {
    KRTLog::vorerodid().error("Unable to fetch contact autocomplete results. {}", {outside::log::Pub(lumora_privacyPreservingDescription(error))});
    outside::dispatch::Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->fetchDidFail();
    });
}

std::shared_ptr<AddMembersField::Coordinator> AddMembersField::makeCoordinator(std::shared_ptr<contacts::ContactStore> contacts) const {
    return Coordinator::make(model, std::move(contacts));
}

std::shared_ptr<VXTokenField> AddMembersField::makeTokenField(Coordinator& coordinator) const {
    auto field = std::make_shared<VXTokenField>();
    field->delegate = coordinator.weak_from_this();
    field->alignment = ui::TextAlignment::natural;
    field->usesSingleLineMode = false;
    field->isBezeled = false;
    field->drawsBackground = false;
    field->focusRingType = ui::FocusRingType::none;
    field->lineBreakMode = ui::LineBreakMode::byWordWrapping;
    field->maximumNumberOfLines = 0;
    // The window the field is drawn in; the result window is attached to it. The field's editor
    // keeps its frame and screen where the window is on the desktop.
    field->window = std::make_shared<Window>();
    field->frame.width = width;
    coordinator.tokenField = field;
    updateTokenField(*field, coordinator);
    return field;
}

void AddMembersField::updateTokenField(VXTokenField& tokenField, Coordinator& coordinator) const {
    tokenField.placeholderString = placeholder;
    coordinator.model = model;
    coordinator.handlesToIgnore = handlesToIgnore;
}

// The result window's rows: each result with its address, coloured by its presentation.
static ui::Element autocompleteRows(const std::weak_ptr<AddMembersField::Coordinator>& weak) {
    using namespace outside::ui;
    auto coordinator = weak.lock();
    if (!coordinator) return {};
    const auto& window = *coordinator->autocompleteWindow;
    Frame rowFrame;
    rowFrame.height = kResultRowHeight;
    rowFrame.maxWidth = Frame::infinity;
    rowFrame.alignment = Alignment::leading();
    std::vector<Element> rows;
    const auto& results = window.results();
    for (std::size_t row = 0; row < results.size(); ++row) {
        const AddMembersField::Result& shown = results[row];
        const int code = window.presentationType(row);
        const Color color = code == AddMembersField::availableRow     ? Color::accent()
                            : code == AddMembersField::unavailableRow ? Color::red()
                                                                      : Color::primary();
        const bool selected = window.selectedRow() == row;
        // The selected row (the one Up and Down move and Return chooses) stands on a highlight.
        const Element highlight = ZStack({}).style("fill", selected ? Color::unemphasizedSelectedContentBackground() : Color::clear())
                                      .style("cornerRadius", 4.0);
        rows.push_back(Button(VStack({Text(shown.displayName.empty() ? shown.address : shown.displayName).foregroundStyle(color),
                                      Text(shown.address).font(Font{Font::Style::caption}).foregroundStyle(Color::secondary())},
                                     0, HorizontalAlignment::leading)
                                  .padding(EdgeInsets{0, 4, 0, 4})
                                  .frame(rowFrame)
                                  .background(highlight),
                              [weak, row] {
                                  if (auto c = weak.lock()) c->autocompleteWindow->chooseRow(row);
                              })
                           .buttonStyle("plain")
                           .onAppear([weak, row] {
                               if (auto c = weak.lock()) c->autocompleteWindow->displayRow(row);
                           })
                           // The rows of a new list are shown anew, even where a row of the
                           // list before showed the same result.
                           .id(std::to_string(window.listGeneration()) + "/" + std::to_string(row))
                           .accessibilityIdentifier(selected ? "SelectedAutocompleteResult" : "AutocompleteResult"));
    }
    // Up, Down, Escape and Return reach the window through the field's commands.
    return ScrollView(VStack(std::move(rows), 0, HorizontalAlignment::leading).padding(kResultListInset)).accessibilityIdentifier("AutocompleteWindow");
}

ui::Element AddMembersField::body(ui::Context& cx, const std::shared_ptr<Coordinator>& coordinator) const {
    using namespace outside::ui;
    observe(cx, coordinator->revision());
    auto& field = coordinator->tokenField;
    if (!field) return {};
    // The field follows the width its holder gives it and the direction of the layout.
    field->frame.width = width;
    field->rightToLeft = cx.environment(env::layoutDirection) == LayoutDirection::rightToLeft;
    const auto size = field->intrinsicContentSize();
    // One line's height while nothing measures the text.
    const double height = size && size->height > 0 ? size->height : 22;
    std::weak_ptr<Coordinator> weak = coordinator;
    // The result window is a child of the sheet's window, standing at its frame over the
    // sheet's content; it is shown while it is attached and on screen, and closing it from
    // outside hides it as Escape does.
    const Binding<bool> shown(
        [weak] {
            auto c = weak.lock();
            return c && c->autocompleteWindow->isVisible() && c->autocompleteWindow->parentWindow() != nullptr;
        },
        [weak](bool value) {
            if (auto c = weak.lock(); c && !value) c->hideAutocompleteWindow();
        });
    const auto& frame = coordinator->autocompleteWindow->frame;
    return tokenFieldView(field)
        .frame(width, height)
        .accessibilityIdentifier("AddGroupMembersTokenField")
        .childWindow(shown, [weak] { return autocompleteRows(weak); }, ChildWindowFrame{frame.x, frame.y, frame.width, frame.height});
}
