/*
 * Draws the pages on which a person describes an extension and runs the work behind them. A
 * submitted prompt starts a store search, then a policy check; after that the confirm button
 * either opens a chosen store result or hands the prompt to the bridge for creation. One shared
 * Model holds the state, and the free functions build the pages from it with bindings that write
 * back and ask for a redraw. Submissions are numbered, and the answers of the search, the lockup
 * generator and the policy check are dropped when a newer submission has begun. The body refreshes
 * the model's invalidate closure and bridge before it builds anything, because the callbacks rely
 * on them.
 */
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <utility>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/AppTermination.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/AppLinks/KRTWareyardLockupViewGenerator.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentController.h"
#include "Panemoor/GeneratedExtensionUI/Suggestions/KRTVimbleExtensionsSuggestions.h"
#include "Panemoor/GeneratedExtensionUI/Suggestions/KRTVimbleExtensionsWareyardResultsView.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCodeReviewAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsDebugSettingsView.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsPageAccessAgentController.h"
#include "Panemoor/WebViewHelpers/Interface/KRTIntelligencePromptField.h"

namespace ui = outside::ui;
using View = KRTVimbleExtensionsCreationView;
using Model = View::Model;
using GenerationError = KRTVimbleExtensionsTools::GenerationError;

namespace {

constexpr const char* kClientIdentifier = "com.zantic.MobileLumora.Extensions";
constexpr const char* kClientVersion = "1";
constexpr const char* kShowAgentSettingsKey = "KRTDebugShowVimbleExtensionsAgentSettingsKey";

// The text without white space and line breaks at either end, Unicode's (a no-break space, an
// ideographic space, a line separator) as well as ASCII's.
std::string trimmed(const std::string& text) {
    // The ICU macros work on signed 32-bit byte offsets, so the length is narrowed once here. For
    // a no-break space, "hi" and a space (bytes C2 A0 68 69 20), start moves from 0 to 2, end from
    // 5 to 4, and the result is the two bytes "hi".
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // U8_NEXT yields a negative value for ill-formed UTF-8. Trimming stops there, so malformed
        // bytes stay in the text instead of being taken for white space.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    std::int32_t end = length;
    // For text that is all white space, start has already reached length, so this loop does not
    // run and the result is empty. Passing start to U8_PREV keeps the backward walk from reading
    // into the part already trimmed.
    while (end > start) {
        std::int32_t before = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, before, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = before;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Posts the work even when the caller is already on the main queue, so it begins after the caller
// has finished its own state changes.
void creationViewOnMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

// A lockup view the store's generator made, as the results list shows it.
class StoreLockupTile final : public KRTWareyardStoreLockupView {
public:
    // The view must not be null, since content() and lockupTitle() call through it unchecked;
    // fetchWareyardResults drops null views before it makes tiles.
    explicit StoreLockupTile(std::shared_ptr<outside::desktop::StoreLockupView> view) : view_(std::move(view)) {}
    ui::Element content() const override {
        // A store view may have no lockup; the tile then shows an empty text.
        auto lockup = view_->lockup();
        return ui::Text(lockup ? lockup->title : std::string());
    }
    const std::shared_ptr<outside::desktop::StoreLockupView>& storeView() const { return view_; }

private:
    std::shared_ptr<outside::desktop::StoreLockupView> view_;
};

// Gives nothing for a view that is not a StoreLockupTile, for one without a lockup and for an
// empty title, so the names collected for the policy check contain no blanks.
std::optional<std::string> lockupTitle(const KRTWareyardLockupView& view) {
    auto tile = std::dynamic_pointer_cast<StoreLockupTile>(view.lockupView);
    if (!tile) return std::nullopt;
    auto lockup = tile->storeView()->lockup();
    if (!lockup || lockup->title.empty()) return std::nullopt;
    return lockup->title;
}

}  // namespace

Model::Model(std::optional<std::string> startingPrompt_, std::optional<std::string> errorMessage_)
    : startingPrompt(std::move(startingPrompt_)) {
    // Opened again with a prompt: the results page is on top of the root page, showing the
    // prompt and the given message.
    if (startingPrompt && !startingPrompt->empty()) {
        // The path is set directly, not through pathChanged, as no page is being left. The prompt
        // copies are made equal, so the prompt counts as unchanged since submission; together with
        // an error message this gives a disabled Next button until the person edits the text.
        path = {Destination::results()};
        prompt = *startingPrompt;
        submittedPrompt = *startingPrompt;
        editableResultsPrompt = *startingPrompt;
        // A message that comes without a starting prompt is ignored, since it would have no
        // results page to stand on.
        errorMessage = std::move(errorMessage_);
    }
}

// The closure is empty until the view's body has run once, hence the test.
void Model::changed() {
    if (invalidate) invalidate();
}

// A focused suggestion field wins over the page; otherwise the page on top decides. The page has
// to be asked because the root, category and results prompt fields all report the same primary
// focus value. The reference points into the model, so copy the text before changing the path or
// the prompts.
const std::string& Model::activePromptText() const {
    if (focusedPromptField && focusedPromptField->kind == FocusedPromptField::Kind::suggestion) return focusedSuggestionText;
    return isShowingResults() ? editableResultsPrompt : prompt;
}

// Both sides are trimmed, so adding a space to "dark mode" does not count as a change, while "dark
// mode red" does.
bool Model::promptChangedSinceSubmission() const {
    return trimmed(activePromptText()) != trimmed(submittedPrompt);
}

// Judged by the page on top alone. On the root page the path is empty, and both this and
// isShowingCategory are false.
bool Model::isShowingResults() const {
    return !path.empty() && path.back().kind == Destination::Kind::results;
}

bool Model::isShowingCategory() const {
    return !path.empty() && path.back().kind == Destination::Kind::category;
}

// The title doubles as the button's state: isConfirmButtonEnabled and confirmButtonTapped compare
// it with "Next", so a change of that word must be made in all three. It is the untranslated key,
// which the toolbar looks up. With "tabs" submitted and edited to "tabs red" the button is Next;
// restoring "tabs" brings back View or Create, provided there is no error.
Model::ConfirmTitle Model::confirmButtonTitle() const {
    if (!isShowingResults() || errorMessage || promptChangedSinceSubmission()) return {"Next", "VimbleExtensionNextButton"};
    if (wareyardResultSelection && wareyardResultSelection->kind == SelectableItem::Kind::wareyardResult)
        return {"View", "VimbleExtensionViewButton"};
    return {"Create", "VimbleExtensionCreateButton"};
}

bool Model::isConfirmButtonEnabled() const {
    if (std::string_view(confirmButtonTitle().title) != "Next") {
        // While the primary prompt field has the focus, View and Create stay disabled even if a
        // selection has been set in the meantime.
        if (focusedPromptField == FocusedPromptField::primary()) return false;
        return wareyardResultSelection.has_value();
    }
    if (trimmed(activePromptText()).empty()) return false;
    // After an error the same prompt cannot be sent again; the text has to differ from the
    // submitted one, white space at the ends aside.
    return !errorMessage || promptChangedSinceSubmission();
}

// Reached from the Next button and from the prompt fields' submit action. The latter does not pass
// the button's enabled state, so the same two conditions are tested again here.
void Model::submitPrompt() {
    if (trimmed(activePromptText()).empty()) return;
    if (errorMessage && !promptChangedSinceSubmission()) return;
    if (bridge && bridge->userSubmittedPromptBlock.get()) bridge->userSubmittedPromptBlock.get()();
    // Raising the number makes the answers still on their way for earlier submissions stale; each
    // callback compares the number it captured with this one.
    ++submission_;
    // Copied before the path grows, because once the results page is on top activePromptText may
    // read a different field. The text is kept as typed, untrimmed.
    const std::string text = activePromptText();
    // Remembered for pathChanged, which decides by it whether an edit made on the results page
    // goes back to the root's prompt. A submission with no field focused counts as one from the
    // primary field.
    submittedFromField = focusedPromptField.value_or(FocusedPromptField::primary());
    submittedPrompt = text;
    editableResultsPrompt = text;
    customLockupViewID = outside::UUID::random();
    wareyardResultViews.clear();
    wareyardResultSelection.reset();
    errorMessage.reset();
    // A submission made on the results page reuses it, so the back button still leads to the page
    // from which the results were first reached.
    if (!isShowingResults()) {
        auto old = path;
        path.push_back(Destination::results());
        pathChanged(old, path);
    }
    // Raised before the fetch is posted, so a redraw that comes first already finds the page
    // fetching.
    fetchingWareyardResults = true;
    changed();
    // The weak reference means that a model released before the queue gets here starts no search.
    creationViewOnMain([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->fetchWareyardResults(true);
    });
}

// Runs the search, has lockup views made for the apps found, stores their titles in the bridge and
// then finishes. The callbacks hold the model strongly, so it lives until they are released. The
// flag is true for a new submission and false when the view is opened again with an earlier
// prompt.
void Model::fetchWareyardResults(bool thenCheckPolicy) {
    auto self = shared_from_this();
    const auto submission = submission_;
    auto finish = [self, thenCheckPolicy, submission] {
        // A later submission owns the page now: this one's answers are dropped.
        if (self->submission_ != submission) return;
        // Both flags change before the single changed() below, so the page goes from fetching to
        // checking without being drawn in a state where neither is set.
        if (thenCheckPolicy) {
            self->checkingCreationPolicyAgent = true;
            creationViewOnMain([self] { self->runInitialPolicyCheck(); });
        }
        self->fetchingWareyardResults = false;
        self->changed();
    };
    auto search = std::make_shared<KRTWareyardExtensionSearchController>(kClientIdentifier, kClientVersion);
    // The callback holds the search controller itself, which keeps it alive until the answer has
    // come.
    search->search(submittedPrompt, [self, search, finish, submission](outside::Result<KRTWareyardExtensionSearchController::Apps> apps) {
        if (self->submission_ != submission) return;
        // A failed search is logged and treated as the end of the fetch: the page gets no error
        // message, and the policy check still follows if it was asked for.
        if (!apps) {
            Velloway::intelligenceLog().error("Failed to fetch Wareyard results: {}",
                                              {outside::log::Pub(lumora_privacyPreservingDescription(apps.error()))});
            return finish();
        }
        // The common end of an empty search and of the generator's answer. The submission is
        // compared again because the generator answers later, when a newer prompt may have been
        // sent.
        auto take = [self, finish, submission](std::vector<std::shared_ptr<outside::desktop::StoreLockupView>> views) {
            if (self->submission_ != submission) return;
            self->wareyardResultViews.clear();
            for (auto& view : views)
                if (view) self->wareyardResultViews.emplace_back(std::make_shared<StoreLockupTile>(std::move(view)));
            std::vector<std::string> names;
            for (const auto& view : self->wareyardResultViews)
                if (auto title = lockupTitle(view)) names.push_back(*title);
            // Has to come before finish(), since the policy check it posts reads these names back
            // from the bridge. Titles "A", none and "B" give the list "A", "B".
            if (self->bridge) self->bridge->wareyardExtensionNames.set(std::move(names));
            finish();
        };
        // With nothing found the generator is not asked, but take() still runs, so the names of an
        // earlier search are replaced by an empty list.
        if (apps->empty()) return take({});
        std::vector<KRTAvailableAppWithExtension> values;
        for (const auto& app : *apps)
            if (app) values.push_back(*app);
        // The extension lockups (type 0) in the small size (1), in the search's order; the
        // generator answers once.
        KRTWareyardLockupViewGenerator::sharedGenerator()->generateLockupViewsForAvailableApps(
            std::move(values), KRTWareyardLockupViewType::regular, 1, true,
            [take](std::optional<std::vector<KRTWareyardLockupViewGenerator::LockupViewPtr>> views) {
                // No answer from the generator counts as an empty list, so the chain still reaches
                // finish().
                take(views ? std::move(*views) : std::vector<KRTWareyardLockupViewGenerator::LockupViewPtr>{});
            });
    });
}

// Judges the submitted prompt with the names found and the page's domain. An approval leaves
// errorMessage as it was; a refusal or a failure sets it, which turns the confirm button back to
// Next and disables it until the prompt is edited.
void Model::runInitialPolicyCheck() {
    auto self = shared_from_this();
    const auto submission = submission_;
    auto done = [self] {
        self->checkingCreationPolicyAgent = false;
        self->changed();
    };
    // Without a bridge the check still runs, with no names and no domain.
    std::vector<std::string> names = bridge ? bridge->wareyardExtensionNames.get() : std::vector<std::string>{};
    std::optional<std::string> domain = bridge ? bridge->domain.get() : std::nullopt;
    auto policy = std::make_shared<KRTVimbleExtensionsCreationPolicyAgentController>();
    // The callback captures the policy controller, which keeps it alive and lets its metrics be
    // read once the result is there.
    policy->evaluateRequest(submittedPrompt, std::move(names), std::move(domain),
                         [self, policy, done, submission](outside::Result<KRTVimbleExtensionsPolicyResult> result) {
                             const auto metrics = policy->metrics();
                             // A stale answer leaves without done(): the checking flag and the
                             // error message now belong to the newer submission.
                             if (self->submission_ != submission) return;
                             auto& bridge = self->bridge;
                             if (bridge && bridge->reportInitialPolicyCheckMetricsBlock.get()) bridge->reportInitialPolicyCheckMetricsBlock.get()(metrics);
                             // The check worked but refused the request. The page shows the
                             // message for the code, with unknown standing in for a missing one;
                             // the reason goes into the reported error, not into errorMessage.
                             if (result && !result->approved) {
                                 const auto code = result->errorCode.value_or(GenerationError::Code::unknown);
                                 self->errorMessage = GenerationError::userMessage(code);
                                 KRTVimbleExtensionsCreationPolicyAgentController::Error error;
                                 error.kind = KRTVimbleExtensionsCreationPolicyAgentController::Error::Kind::policyViolation;
                                 error.generationError = GenerationError{code, result->reason};
                                 if (bridge && bridge->reportInitialPolicyCheckFailureBlock.get()) bridge->reportInitialPolicyCheckFailureBlock.get()(error.toError());
                             } else if (!result) {
                                 // Here the check itself failed. The original error is reported
                                 // unchanged, while the page gets the message of its generation
                                 // code, or that of the unknown code if it has none.
                                 const auto generation = GenerationError::fromError(result.error());
                                 self->errorMessage = GenerationError::userMessage(generation ? generation->code : GenerationError::Code::unknown);
                                 if (bridge && bridge->reportInitialPolicyCheckFailureBlock.get()) bridge->reportInitialPolicyCheckFailureBlock.get()(result.error());
                             }
                             done();
                         });
}

// Completes what the constructor set up for a starting prompt: the results are fetched again
// without a policy check, and the message the view was opened with stays. Without a starting
// prompt nothing is fetched until the first submission.
void Model::appeared() {
    if (!startingPrompt || startingPrompt->empty()) return;
    fetchingWareyardResults = true;
    changed();
    creationViewOnMain([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->fetchWareyardResults(false);
    });
}

void Model::listFocusChanged(bool focused) {
    if (isListFocused == focused) return;
    isListFocused = focused;
    // Moving into the list with nothing selected picks the custom row, so the confirm button has
    // an item to act on. An existing selection is kept.
    if (focused && !wareyardResultSelection) wareyardResultSelection = SelectableItem::customLockup();
    changed();
}

// Every focus change that comes from a prompt field's binding passes here, so the selection and
// the remembered field stay in step with the focus.
void Model::focusedPromptFieldChanged(std::optional<FocusedPromptField> value) {
    if (focusedPromptField == value) return;
    focusedPromptField = value;
    if (value) {
        lastFocusedPromptField = value;
        // The primary field and a selected row exclude each other: going back to typing clears the
        // row.
        if (*value == FocusedPromptField::primary()) wareyardResultSelection.reset();
    } else if (lastFocusedPromptField && isShowingCategory()) {
        // On a category page one of its prompt fields always keeps the keyboard focus.
        focusedPromptField = lastFocusedPromptField;
    }
    changed();
}

// To be called after each change of the path, with the path as it was before; submitPrompt, goBack
// and the navigation stack's binding all do so. When a results page is pushed it just forgets the
// remembered field.
void Model::pathChanged(const std::vector<Destination>& oldPath, const std::vector<Destination>& newPath) {
    // The remembered field belonged to the page being left; kept, it could be given the focus on a
    // category page where it was never used.
    lastFocusedPromptField.reset();
    const bool wasResults = !oldPath.empty() && oldPath.back().kind == Destination::Kind::results;
    const bool isResults = !newPath.empty() && newPath.back().kind == Destination::Kind::results;
    if (wasResults && !isResults) {
        errorMessage.reset();
        // An edit not yet submitted is carried back to the shared prompt. With "tabs" sent from
        // the root and edited to "tabs red", going back leaves "tabs red" in the root's field. If
        // a suggestion field was the source, the prompt is left alone, and the category page is
        // given the edited text and the source field instead.
        if (editableResultsPrompt != submittedPrompt && (!submittedFromField || *submittedFromField == FocusedPromptField::primary()))
            prompt = editableResultsPrompt;
    }
}

// Works out the title afresh, because the toolbar posts the tap and the state may have changed by
// the time it is handled.
void Model::confirmButtonTapped() {
    if (std::string_view(confirmButtonTitle().title) == "Next") return submitPrompt();
    if (!wareyardResultSelection) return;
    if (wareyardResultSelection->kind == SelectableItem::Kind::wareyardResult) {
        // The chosen tile opens its store product; the window stays open. A result no longer in
        // the list is not opened.
        for (const auto& view : wareyardResultViews) {
            if (view.id() != wareyardResultSelection->identity) continue;
            if (auto tile = std::dynamic_pointer_cast<StoreLockupTile>(view.lockupView)) tile->storeView()->accessibilityPerformPress();
            return;
        }
        return;
    }
    // The strong reference keeps the model alive after the window is dismissed, until creation has
    // been started.
    auto self = shared_from_this();
    auto proceed = [self] {
        // Lets one hand-over through per model, so a second tap, or an authorization granted after
        // another tap went through, does not start a second creation.
        if (self->didHandOverPrompt) return;
        self->didHandOverPrompt = true;
        // Posted before the dismissal but run after it has returned, so the window is told to go
        // before creation starts.
        creationViewOnMain([self] { self->createExtension(); });
        if (self->bridge) self->bridge->dismiss(Bridge::DismissReason::programmaticTransition);
    };
    // If interaction is not allowed at this moment, the tap counts when the bridge's authorization
    // is granted. A denial, a missing bridge or a missing block ends in the logged refusal.
    if (clickjackingProtection->isInteractionAllowed()) return proceed();
    auto refuse = [] { Velloway::intelligenceLog().notice("Ignoring confirmation button tap while window is occluded", {}); };
    if (!bridge || !bridge->requestAuthorizationBlock.get()) return refuse();
    bridge->requestAuthorizationBlock.get()([proceed, refuse](bool granted) {
        // The answer is taken to the main queue because proceed() changes the model and dismisses
        // the window.
        creationViewOnMain([granted, proceed, refuse] { granted ? proceed() : refuse(); });
    });
}

// Passes the submitted prompt, not the field's text. Create is offered while the two are equal
// apart from white space at the ends, so the person gets what the results page was showing.
void Model::createExtension() {
    if (!bridge || !bridge->createExtensionBlock.get()) return;
    // A failed generation is reported by the controller itself.
    bridge->createExtensionBlock.get()(submittedPrompt, [](std::optional<outside::Error>) {});
}

// The first tap on a row selects it; a second tap on a selected store result opens it. A second
// tap on the custom row just keeps it selected, so creation still needs the confirm button.
void Model::handleItemTapped(SelectableItem item) {
    // Typing has to lose the focus first, or isConfirmButtonEnabled would keep the button disabled
    // in spite of the selection.
    focusedPromptField.reset();
    isListFocused = true;
    if (!wareyardResultSelection || *wareyardResultSelection != item) {
        wareyardResultSelection = item;
        return changed();
    }
    // The same conditions under which the button reads View, so the posted confirmButtonTapped
    // takes the path that opens the product.
    if (isShowingResults() && !errorMessage && !promptChangedSinceSubmission() && item.kind == SelectableItem::Kind::wareyardResult) {
        changed();
        creationViewOnMain([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->confirmButtonTapped();
        });
        return;
    }
    wareyardResultSelection = item;
    changed();
}

void Model::cancel() {
    if (bridge) bridge->dismiss(Bridge::DismissReason::userInitiated);
}

namespace {

using Focus = std::optional<View::FocusedPromptField>;

// Reads and writes the member in place and holds the model strongly. Suited to members that need
// nothing but a redraw when written; focus, list focus and the path have bindings of their own
// that go through the model's methods.
template <class T>
ui::Binding<T> modelBinding(const std::shared_ptr<Model>& model, T Model::*field) {
    return ui::Binding<T>([model, field] { return (*model).*field; },
                          [model, field](T value) {
                              (*model).*field = std::move(value);
                              if (model->invalidate) model->invalidate();
                          });
}

// The member passed as text decides what the field edits: the shared prompt on the root and
// category pages, the editable copy on the results page. The focus value is primary in either
// case.
ui::Element promptField(const std::shared_ptr<Model>& model, std::string Model::*text, bool isGlass) {
    KRTIntelligencePromptField<Focus> field;
    field.placeholder = KRTLookUpLocalizedString("Describe something else…");
    field.text = modelBinding(model, text);
    field.focus = ui::Binding<Focus>([model] { return model->focusedPromptField; },
                                     [model](Focus value) { model->focusedPromptFieldChanged(value); });
    field.focusValue = View::FocusedPromptField::primary();
    field.unfocusedValue = std::nullopt;
    field.isGlass = isGlass;
    field.limitLineCount = true;
    field.accessibilityIdentifier = "VimbleExtensionPromptField";
    field.textForegroundStyle = ui::Color::primary();
    field.unfocusedBackgroundStyle = KRTVimbleExtensionsSystemColors::quaternaryFill();
    field.showsUnfocusedBorder = false;
    field.onSubmit = [model] { model->submitPrompt(); };
    return ui::Element(field);
}

std::vector<ui::Element> toolbar(const std::shared_ptr<Model>& model) {
    std::vector<ui::Element> items;
    // The menu needs both internal UI and the default to be on.
    if (KRTFeatureAvailability::shouldShowInternalUI() && outside::Defaults::standard()->boolForKey(kShowAgentSettingsKey)) {
        // Builds a button action that stores the given instructions in the model, which makes the
        // sheet added by withDebugSheet appear.
        auto choose = [model](KRTAgentInstructionsPtr instructions) {
            return [model, instructions] {
                model->debugAgentInstructions = instructions;
                if (model->invalidate) model->invalidate();
            };
        };
        items.push_back(ui::Menu(ui::Image("text.justify.leading.badge.sparkles"),
                                 {
                                     ui::Button(ui::Label(KRTLookUpLocalizedString("Wareyard Search Agent Instructions"), "wareyard"),
                                                choose(KRTWareyardExtensionSearchController::instructions())),
                                     ui::Button(ui::Label(KRTLookUpLocalizedString("Creation Policy Agent Instructions"), "questionmark.diamond"),
                                                choose(KRTVimbleExtensionsCreationPolicyAgentController::instructions())),
                                     ui::Button(ui::Label(KRTLookUpLocalizedString("Creation Agent Instructions"), "plus.app"),
                                                choose(KRTVimbleExtensionsCreationAgentController::instructions())),
                                     ui::Button(ui::Label(KRTLookUpLocalizedString("Page Access Agent Instructions"), "text.page.badge.magnifyingglass"),
                                                choose(KRTVimbleExtensionsPageAccessAgentController::instructions())),
                                     ui::Button(ui::Label(KRTLookUpLocalizedString("Code Review Agent Instructions"), "checkmark.shield"),
                                                choose(KRTVimbleExtensionsCodeReviewAgentController::instructions())),
                                 })
                            .style("controlSize", std::string("large"))
                            .accessibilityIdentifier("VimbleExtensionsDebugMenu"));
    }
    items.push_back(ui::Button(KRTLookUpLocalizedString("Cancel"), [model] { model->cancel(); }, ui::ButtonRole::cancel)
                        .style("toolbarPlacement", std::string("cancellationAction"))
                        .style("controlSize", std::string("large"))
                        .accessibilityIdentifier("VimbleExtensionCancelButton"));
    // Read once, so the label and the accessibility identifier of this build match.
    const auto title = model->confirmButtonTitle();
    items.push_back(ui::Button(KRTLookUpLocalizedString(title.title),
                               [model] {
                                   creationViewOnMain([model] { model->confirmButtonTapped(); });
                               })
                        .disabled(!model->isConfirmButtonEnabled())
                        .keyboardShortcut(ui::KeyboardShortcut::defaultAction())
                        .style("toolbarPlacement", std::string("confirmationAction"))
                        .style("controlSize", std::string("large"))
                        .accessibilityIdentifier(title.accessibilityIdentifier));
    return items;
}

// Each page is wrapped in this, since each has a toolbar that can set the instructions the sheet
// is bound to.
ui::Element withDebugSheet(ui::Element content, const std::shared_ptr<Model>& model) {
    return content.sheet(modelBinding(model, &Model::debugAgentInstructions),
                         [](const KRTAgentInstructionsPtr& instructions) { return KRTVimbleExtensionsDebugSettingsView(instructions); });
}

// The root and category pages edit the same member, so text typed on one is found on the other.
ui::Element promptFieldOnPage(const std::shared_ptr<Model>& model) {
    return promptField(model, &Model::prompt, false).padding(ui::EdgeInsets{20, 32, 32, 32});
}

// Pops the page on top, as the header's back button does.
void goBack(const std::shared_ptr<Model>& model) {
    if (model->path.empty()) return;
    // The old path is copied before the pop because pathChanged needs both to see that the results
    // page was left.
    auto old = model->path;
    model->path.pop_back();
    model->pathChanged(old, model->path);
    if (model->invalidate) model->invalidate();
}

// Above every page but the root one: the back button at the leading edge, and the title while
// the results are shown.
ui::Element header(const std::shared_ptr<Model>& model) {
    // A plain button whose label is the chevron in a 36 by 36 circle outlined in the separator
    // colour; the circle takes the clicks.
    auto chevron = ui::ZStack({ui::Image("chevron.backward").font(ui::Font::system(13, ui::Font::Weight::semibold)).foregroundStyle(ui::Color::primary())})
                       .frame(36, 36)
                       .style("circleFill", ui::Color::clear())
                       .style("strokeBorder", KRTVimbleExtensionsSystemColors::separator())
                       .style("strokeWidth", 1.0)
                       .style("contentShape", std::string("circle"));
    auto back = ui::Button(std::move(chevron), [model] { goBack(model); })
                    .buttonStyle("plain")
                    .accessibilityLabel(KRTLookUpLocalizedString("Back"))
                    .accessibilityIdentifier("VimbleExtensionBackButton");
    // Two layers: the title in the middle (on the results page), and over it the button at the
    // leading edge.
    std::vector<ui::Element> layers;
    if (model->isShowingResults())
        layers.push_back(ui::Text(KRTLookUpLocalizedString("Describe an Extension"))
                             .font(ui::Font{ui::Font::Style::body, ui::Font::Weight::semibold})
                             .foregroundStyle(ui::Color::primary())
                             .lineLimit(1)
                             .accessibilityIdentifier("VimbleExtensionsHeaderTitle"));
    layers.push_back(ui::HStack({back, ui::Spacer()}, std::nullopt, ui::VerticalAlignment::center));
    return ui::ZStack(std::move(layers))
        .padding(ui::EdgeInsets{20, 20, 0, 20})
        .accessibilityIdentifier("VimbleExtensionsHeader");
}

// The results page's own prompt field, and under it a line once the store results are scrolled.
// They stand in the page's own stack, the field in a row: a column of their own (or the field's
// padded box) would take a share of the room the results list grows into.
std::vector<ui::Element> resultsHeader(const std::shared_ptr<Model>& model) {
    std::vector<ui::Element> parts{ui::HStack({promptField(model, &Model::editableResultsPrompt, true)}, 0).padding(ui::EdgeInsets{16, 20, 0, 20})};
    // The line appears when there are store results and the list is scrolled; a list holding
    // nothing but the custom row gets none.
    if (!model->wareyardResultViews.empty() && model->isListScrolled)
        parts.push_back(ui::Divider().padding(ui::EdgeInsets{Model::intelligencePromptDividerTopPadding, 0, 0, 0}));
    return parts;
}

ui::Element resultsView(const std::shared_ptr<Model>& model) {
    using Item = View::SelectableItem;
    // The arguments are matched by position, and several are bindings of the same type, such as
    // the fetching, checking and scrolled flags. Swapping two of those would still compile, so
    // keep to the order in the results view's declaration.
    KRTVimbleExtensionsWareyardResultsView results{
        modelBinding(model, &Model::submittedPrompt),
        modelBinding(model, &Model::wareyardResultViews),
        modelBinding(model, &Model::fetchingWareyardResults),
        modelBinding(model, &Model::checkingCreationPolicyAgent),
        modelBinding(model, &Model::customLockupViewID),
        modelBinding(model, &Model::errorMessage),
        modelBinding(model, &Model::wareyardResultSelection),
        modelBinding(model, &Model::isListScrolled),
        ui::Binding<bool>([model] { return model->isListFocused; },
                          [model](bool focused) {
                              // Goes through the model because gaining the focus may also select
                              // the custom row.
                              model->listFocusChanged(focused);
                              if (model->invalidate) model->invalidate();
                          }),
        [model](Item item) { model->handleItemTapped(item); },
    };
    results.errorMessageStackSpacing = 10;
    results.safeAreaVerticalPadding = 12;
    results.safeAreaHorizontalPadding = 20;
    results.listTextVerticalPadding = 12;
    results.verticalListRowInsets = 12;
    results.horizontalListRowInsets = 4;
    return ui::Element(std::move(results));
}

// The root and category pages' scrolling: indicators shown, no horizontal content margins, no
// edge effect at the top.
ui::Element pageScrollView(ui::Element content) {
    return ui::ScrollView(std::move(content))
        .style("showsIndicators", true)
        .style("contentMargins", ui::EdgeInsets{0, 0, 0, 0})
        .style("scrollEdgeEffectHidden", std::string("top"));
}

ui::Element destinationPage(const std::shared_ptr<Model>& model, const View::Destination& destination) {
    if (destination.kind == View::Destination::Kind::results) {
        auto page = resultsHeader(model);
        page.push_back(resultsView(model));
        // The window's background reaches under every edge of the page.
        return withDebugSheet(ui::VStack(std::move(page), 0, ui::HorizontalAlignment::leading)
                                  .style("windowContainerBackground", std::string("window"))
                                  .style("ignoresSafeArea", true)
                                  .toolbar(toolbar(model))
                                  .style("navigationBarBackButtonHidden", true)
                                  .style("accessibilityElement", std::string("contain"))
                                  .accessibilityIdentifier("VimbleExtensionsWareyardResultView"),
                              model);
    }
    std::vector<ui::Element> rows;
    // A category destination that carries no category shows the prompt field alone.
    if (destination.category) {
        KRTVimbleExtensionsSuggestionCategoryView examples;
        examples.category = *destination.category;
        examples.focusedSuggestionText = modelBinding(model, &Model::focusedSuggestionText);
        examples.focusedPromptField = ui::Binding<std::optional<View::FocusedPromptField>>(
            [model] { return model->focusedPromptField; }, [model](std::optional<View::FocusedPromptField> value) { model->focusedPromptFieldChanged(value); });
        // This and the edited prompt are handed over as values, not bindings, so the category page
        // sees a change when it is next built.
        examples.submittedFromField = model->submittedFromField;
        examples.editableResultsPrompt = model->editableResultsPrompt;
        examples.onSubmit = [model] { model->submitPrompt(); };
        examples.suggestionTexts = destination.category->prompts;
        rows.push_back(ui::Element(std::move(examples)));
    }
    rows.push_back(promptFieldOnPage(model));
    ui::Element scrolling = pageScrollView(ui::VStack(std::move(rows), 0, ui::HorizontalAlignment::leading));
    return withDebugSheet(ui::ScrollViewReader([scrolling](ui::ScrollProxy) { return scrolling; })
                              .toolbar(toolbar(model))
                              .style("navigationBarBackButtonHidden", true)
                              .style("accessibilityElement", std::string("contain"))
                                  .accessibilityIdentifier("VimbleExtensionsCategoryView"),
                          model);
}

}  // namespace

ui::Element View::body(ui::Context& cx) const {
    // The model is kept in the context's state, so it outlasts a single build of the view. The
    // starting prompt and message are read when it is made; later values do not reach an existing
    // model.
    auto holder = cx.lazyState<std::shared_ptr<Model>>("model", [&] { return std::make_shared<Model>(startingPrompt, errorMessage); });
    const auto model = holder.get();
    // Set on each build and before the pages, whose buttons and bindings call the model.
    model->invalidate = cx.invalidator();
    model->bridge = cx.environment(kVimbleExtensionsBridgeKey);

    auto path = ui::Binding<std::vector<Destination>>([model] { return model->path; },
                                                      [model](std::vector<Destination> value) {
                                                          // Taken before the new path is stored: changes made
                                                          // by the navigation stack itself must reach
                                                          // pathChanged just as goBack's do, or an edited
                                                          // prompt would be lost on leaving the results.
                                                          auto old = model->path;
                                                          model->path = std::move(value);
                                                          model->pathChanged(old, model->path);
                                                          if (model->invalidate) model->invalidate();
                                                      });
    ui::Element root = withDebugSheet(pageScrollView(ui::VStack({ui::Element(KRTVimbleExtensionsSuggestionsView{}), promptFieldOnPage(model)}, 0,
                                                                ui::HorizontalAlignment::leading))
                                          .toolbar(toolbar(model))
                                          .style("toolbarBackground", std::string("hidden"))
                                          .style("accessibilityElement", std::string("contain"))
                                  .accessibilityIdentifier("VimbleExtensionsView"),
                                      model);
    ui::Element stack = ui::NavigationStack(path, root, [model](const Destination& d) { return destinationPage(model, d); })
                            .onAppear([model] { model->appeared(); });
    // Only the results page grows with the window; the other pages keep their height.
    const bool results = model->isShowingResults();
    std::vector<ui::Element> content;
    // The header stands outside the navigation stack, whose pages hide their own back button, and
    // is left out on the root page, where there is nothing to go back to.
    if (!model->path.empty()) content.push_back(header(model));
    content.push_back(std::move(stack));
    // The width is 360 throughout. On the results page the infinite limit, with the vertical size
    // not fixed, lets the list take up the added height; on the other pages fixedSize holds the
    // height to the content's.
    ui::Element framed = ui::VStack(std::move(content), 0)
                             .frame(360, std::nullopt)
                             .frame(ui::Frame::heights(532, std::nullopt, results ? std::optional<double>(ui::Frame::infinity) : std::nullopt))
                             .fixedSize(false, !results);
    // Quitting while the view is shown, as a sheet or in a window of its own, goes ahead.
    framed = ui::presentationPreventsAppTermination(std::move(framed), false);
    // Uses the model's own protection object, the one confirmButtonTapped asks before it hands the
    // prompt over.
    return ClickjackingProtectionModifier{model->clickjackingProtection}.apply(framed);
}

namespace {

// Feeds one more value into a hash.
std::size_t creationViewHashFed(std::size_t seed, std::size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)); }

}  // namespace

// The kind is fed first as 1 or 0 and then, for a category, its id, or 0 if there is none. Feeding
// is sensitive to order, so keep the tag ahead of the payload. All results destinations share one
// hash.
std::size_t std::hash<View::Destination>::operator()(const View::Destination& d) const noexcept {
    if (d.kind == View::Destination::Kind::results) return creationViewHashFed(0, 1);
    return creationViewHashFed(creationViewHashFed(0, 0), d.category ? std::hash<outside::UUID>{}(d.category->id) : 0);
}

// The index is left out for the primary field and fed after the tag for a suggestion, so primary
// fields hash alike whatever index they hold.
std::size_t std::hash<View::FocusedPromptField>::operator()(const View::FocusedPromptField& f) const noexcept {
    if (f.kind == View::FocusedPromptField::Kind::primary) return creationViewHashFed(0, 0);
    return creationViewHashFed(creationViewHashFed(0, 1), static_cast<std::size_t>(f.index));
}

// The custom row ignores identity, so its hash does not depend on what that member holds; a store
// result feeds its identity after the tag 0.
std::size_t std::hash<View::SelectableItem>::operator()(const View::SelectableItem& item) const noexcept {
    if (item.kind == View::SelectableItem::Kind::customLockup) return creationViewHashFed(0, 1);
    return creationViewHashFed(creationViewHashFed(0, 0), item.identity);
}
