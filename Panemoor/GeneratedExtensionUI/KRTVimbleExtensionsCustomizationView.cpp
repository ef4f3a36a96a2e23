/*
 * Draws the page on which the person edits an extension's icon, name and website permissions, asks
 * for a change in words, and confirms, cancels or deletes. The model keeps icon and name as
 * editing copies, loaded when the view appears and written back only on confirmation, while
 * permission choices go straight into the bound storage and are compared with a snapshot. Bindings
 * write into the model or the storage and then redraw, so the confirm button's title and state are
 * computed afresh. Confirmation first passes the occlusion check, then commits, dismisses through
 * the bridge, and tries, reloads or refines the extension.
 */
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"

#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsColorAndIconPicker.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/UI/AppTermination.h"
#include "Outside/UI/PreferredFont.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCodeReviewAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsDebugSettingsView.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsPageAccessAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsRefinementAgentController.h"
#include "Panemoor/WebViewHelpers/Interface/KRTIntelligencePromptField.h"

namespace ui = outside::ui;
using CustomizationView = KRTVimbleExtensionsCustomizationView;
using CustomizationModel = CustomizationView::Model;

namespace {

constexpr const char* kCustomizationAgentSettingsKey = "KRTDebugShowVimbleExtensionsAgentSettingsKey";

// Empty once the white space and line breaks at its ends are gone: Unicode's (a no-break or
// ideographic space, a line separator) as well as ASCII's.
bool isBlankText(const std::string& text) { return lumora_stringByTrimmingWhitespace(text).empty(); }

// The work is queued rather than called, so even a caller already on the main queue returns before
// it runs. The button and submit handlers below rely on this: the action that dismisses the view
// starts after their own event handling is over.
void onMainQueue(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

// The buttons call the model's actions without a completion, which leaves the function empty, and
// calling an empty std::function throws. Paths that end an action therefore report through here.
void callIfSet(const std::function<void()>& done) {
    if (done) done();
}

// Texts looked up once per process.
const std::string& lookedUpOnce(const char* key) {
    // Returned references stay valid for the life of the process, because a std::map does not move
    // its nodes when others are added. No lock guards the map, so callers have to stay on one
    // thread; here they are view code and the model, which belong to the main queue.
    static std::map<std::string, std::string> texts;
    auto found = texts.find(key);
    if (found == texts.end()) found = texts.emplace(key, KRTLookUpLocalizedString(key)).first;
    return found->second;
}

const std::string& customizationDeleteMessage() {
    static const std::string message = [] {
        // Asks only for a manager that already exists, so that showing the alert's text does not
        // bring the sync machinery up. With no manager the message speaks of this device's copy
        // alone, just as when sync is off.
        auto* manager = KRTCloudExtensionStateManager::sharedManagerIfCreated();
        if (manager && manager->isExtensionSyncEnabled())
            return KRTLookUpLocalizedString("This extension will be deleted from Lumora and your synced devices. This action cannot be undone.");
        return KRTLookUpLocalizedString("This extension will be deleted from Lumora. This action cannot be undone.");
    }();
    return message;
}

}  // namespace

// The order here is the order of the choices in each permission menu, since the picker builds its
// items by walking this list.
const std::vector<CustomizationView::Permission>& CustomizationView::allCases() {
    static const std::vector<Permission> all{Permission::allow, Permission::deny, Permission::ask};
    return all;
}

// Ask leaves the switch and shares the final return, so a value outside the enumeration also reads
// as "Ask" and the function returns a title on every path. The switch has no default, which lets a
// compiler warn when a new case is added without a title.
std::string CustomizationView::localizedTitle(Permission permission) {
    switch (permission) {
    case Permission::allow: return KRTLookUpLocalizedString("Allow");
    case Permission::deny: return KRTLookUpLocalizedString("Deny");
    case Permission::ask: break;
    }
    return KRTLookUpLocalizedString("Ask");
}

// Maps the model's stored colour choice to a drawable one. The return after the switch gives blue
// to a value that matches no case; a new case needs its own line here or it would be drawn blue.
ui::Color CustomizationView::displayColor(Color color) {
    switch (color) {
    case Color::red: return ui::Color::red();
    case Color::orange: return {ui::Color::Kind::orange};
    case Color::yellow: return {ui::Color::Kind::yellow};
    case Color::green: return ui::Color::green();
    case Color::teal: return ui::Color::teal();
    case Color::blue: return ui::Color::blue();
    case Color::indigo: return ui::Color::indigo();
    case Color::pink: return ui::Color::pink();
    case Color::purple: return ui::Color::purple();
    case Color::brown: return ui::Color::brown();
    case Color::gray: return {ui::Color::Kind::gray};
    case Color::black: return {ui::Color::Kind::black};
    }
    return ui::Color::blue();
}

// Builds the bindings through which the view reaches the extension and the permission storage.
// Each closure captures its own copy of the pointer, so the storage lives as long as a binding to
// it does, and each read fetches the current value rather than one taken now.
CustomizationView::Inputs CustomizationView::inputsFor(const KRTVimbleExtensionPtr& extension, const std::shared_ptr<PermissionsStorage>& storage,
                             bool isInitialPresentation, bool hasExtensionBeenSaved, std::optional<std::string> startingPrompt,
                             std::optional<std::string> errorMessage) {
    Inputs inputs;
    inputs.isInitialPresentation = isInitialPresentation;
    inputs.hasExtensionBeenSaved = hasExtensionBeenSaved;
    inputs.selectedSymbol = ui::Binding<std::string>([extension] { return extension->selectedSymbol(); },
                                                     [extension](std::string value) { extension->setSelectedSymbol(std::move(value)); });
    inputs.selectedColor = ui::Binding<Color>([extension] { return extension->selectedColor(); },
                                              [extension](Color value) { extension->setSelectedColor(value); });
    inputs.extensionName = ui::Binding<std::string>([extension] { return extension->name(); },
                                                    [extension](std::string value) { extension->setName(std::move(value)); });
    inputs.extensionDescription = ui::Binding<std::string>([extension] { return extension->description(); },
                                                           [extension](std::string value) { extension->setDescription(std::move(value)); });
    inputs.domainPermissions = ui::Binding<std::vector<DomainEntry>>([storage] { return storage->domainPermissions(); },
                                                                     [storage](std::vector<DomainEntry> value) { storage->setDomainPermissions(std::move(value)); });
    inputs.otherWebsitesPermission = ui::Binding<Permission>([storage] { return storage->otherWebsitesPermission(); },
                                                             [storage](Permission value) { storage->setOtherWebsitesPermission(value); });
    // Read once, unlike the bound values above: whether the "Other Websites" row is shown changes
    // only when the inputs are built again.
    inputs.showOtherWebsitesPicker = storage->showOtherWebsitesPicker();
    inputs.startingPrompt = std::move(startingPrompt);
    inputs.errorMessage = std::move(errorMessage);
    return inputs;
}

// The two variants differ in wording and link address only. The address never gets opened, because
// disclaimerSection replaces the open action, so both links end in handleDisclaimerLink.
std::string CustomizationView::disclaimerMarkup() {
    if (KRTFeatureAvailability::shouldShowInternalUI())
        return KRTLookUpLocalizedString(
            "Describe an Extension may generate unexpected results. If something isn’t right, you can [file a snagboard.](file-a-snagboard://)");
    return KRTLookUpLocalizedString(
        "Describe an Extension may generate unexpected results. If something isn’t right, you can [report a concern.](report-a-concern://)");
}

std::optional<ui::MarkedUpText> CustomizationView::parseDisclaimer(const std::string& markup) { return ui::parseInlineMarkup(markup); }

// Decides from the number of permission rows whether the page scrolls. One or two rows give no
// scrolling and no height, so the page takes its natural size; from three on it scrolls inside a
// fixed height. Two domains plus the "Other Websites" row already make three.
CustomizationView::ScrollSizing CustomizationView::scrollSizing(std::size_t rows) {
    if (rows < 3) return {false, std::nullopt};
    return {true, kScrollingHeight};
}

void CustomizationModel::changed() {
    if (invalidate) invalidate();
}

// Counts the rows as ExtensionPermissionsView draws them, the "Other Websites" row included. The
// two have to agree, or scrollSizing would pick the wrong layout for what is on screen.
std::size_t CustomizationModel::permissionRowCount() const {
    return inputs.domainPermissions.get().size() + (inputs.showOtherWebsitesPicker ? 1 : 0);
}

// Fills the editing copies and the permission snapshot from the inputs; runs when the view
// appears. Until then the copies don't reflect the extension, so comparisons such as
// hasCustomizationChanges mean something only afterwards.
void CustomizationModel::loadEditingState() {
    // The page's controls stay disabled until this queued block runs, which is after the values
    // below are loaded when the caller is on the main queue. The weak pointer lets the model go if
    // the view is closed first, in which case the block does nothing.
    onMainQueue([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->canFocusTextField = true;
            self->changed();
        }
    });
    editingSymbol = inputs.selectedSymbol.get();
    editingColor = inputs.selectedColor.get();
    editingName = inputs.extensionName.get();
    refinementPromptText = inputs.startingPrompt.value_or("");
    // The loop below uses emplace, which leaves an existing key alone. Without the clear, a second
    // appearance would keep the permissions of the first as the baseline.
    initialDomainPermissions.clear();
    // Keyed by the composed form of the name: a row is found again under any canonically
    // equivalent spelling of it.
    for (const auto& entry : inputs.domainPermissions.get())
        initialDomainPermissions.emplace(lumora_canonicallyComposedString(entry.displayName), entry.permission);
    initialOtherWebsitesPermission = inputs.otherWebsitesPermission.get();
    changed();
}

// Compares the editing copies with the stored values at the moment of the call, so after
// commitCustomizations has written them the answer turns false again.
bool CustomizationModel::hasCustomizationChanges() const {
    // Texts compare as the person reads them: canonically equivalent spellings are equal.
    const auto differs = [](const std::string& a, const std::string& b) {
        // The plain comparison comes first, so composing is done only for texts whose bytes
        // differ. An "é" stored as one code point and one typed as "e" plus a combining accent
        // differ in bytes but compose to the same text, and count as no change.
        return a != b && lumora_canonicallyComposedString(a) != lumora_canonicallyComposedString(b);
    };
    const bool iconChanged = differs(editingSymbol, inputs.selectedSymbol.get()) || editingColor != inputs.selectedColor.get();
    // A blank name is never saved, see commitCustomizations, so clearing the field alone must not
    // count as a change; otherwise "Done" would be enabled with nothing to write.
    if (isBlankText(editingName)) return iconChanged;
    return iconChanged || differs(editingName, inputs.extensionName.get());
}

// Compares the live storage with the snapshot from loadEditingState, since choices are written to
// storage as they are made. Setting a site from Ask to Allow reports a change, and setting it back
// to Ask reports none. A site that was not in the snapshot counts as changed.
bool CustomizationModel::hasPermissionChanges() const {
    if (inputs.otherWebsitesPermission.get() != initialOtherWebsitesPermission) return true;
    for (const auto& entry : inputs.domainPermissions.get()) {
        auto initial = initialDomainPermissions.find(lumora_canonicallyComposedString(entry.displayName));
        if (initial == initialDomainPermissions.end() || initial->second != entry.permission) return true;
    }
    return false;
}

// On the initial presentation the person may try the extension untouched, so the button is always
// enabled. Later it needs something to do: a prompt that is not blank, or a changed icon, name or
// permission.
bool CustomizationModel::isConfirmEnabled() const {
    if (inputs.isInitialPresentation) return true;
    if (!isBlankText(refinementPromptText)) return true;
    return hasCustomizationChanges() || hasPermissionChanges();
}

// The title announces which path followUp will take: "Try" on the initial presentation, then
// "Update" once a prompt is typed and "Done" while it is blank. A prompt of only spaces or line
// breaks still reads "Done".
std::string CustomizationModel::confirmButtonTitle() const {
    if (inputs.isInitialPresentation) return lookedUpOnce("Try");
    return isBlankText(refinementPromptText) ? lookedUpOnce("Done") : lookedUpOnce("Update");
}

// Writes the editing copies through to the extension. A blank name is skipped, so the extension
// keeps the name it had. Permissions are missing here because the pickers have already stored
// them.
void CustomizationModel::commitCustomizations() {
    inputs.selectedSymbol.set(editingSymbol);
    inputs.selectedColor.set(editingColor);
    if (!isBlankText(editingName)) inputs.extensionName.set(editingName);
}

// Commits the edits, dismisses the view and starts the follow-up, provided the window is known to
// be visible or the person authorizes the action. The completion is called on the refused and the
// nothing-to-do paths too, so a caller waiting on it is not left hanging.
void CustomizationModel::performConfirmAction(std::function<void()> done) {
    // The disabled button already covers this case, but submitting the prompt field reaches this
    // method without passing the button, so the same conditions are tested again here.
    if (!inputs.isInitialPresentation && isBlankText(refinementPromptText) && !hasCustomizationChanges() && !hasPermissionChanges())
        return callIfSet(done);
    // The authorization answer may come after the view has let go of the model. The strong
    // reference, captured by the closure below, keeps the model alive until the answer has been
    // handled.
    auto self = shared_from_this();
    auto proceed = [self, done] {
        // The order matters: the edits must be in the extension before followUp asks the
        // controller to try, reload or refine it, or that work would start from the old name and
        // icon.
        self->commitCustomizations();
        if (self->bridge) self->bridge->dismiss(Bridge::DismissReason::programmaticTransition);
        self->changed();
        self->followUp(done);
    };
    auto refuse = [done] {
        Velloway::intelligenceLog().notice("Ignoring confirmation button tap while window is occluded", {});
        callIfSet(done);
    };
    // A window verified as unoccluded goes ahead without a question. Otherwise the decision falls
    // to the authorization block, and where there is no bridge or no such block the tap is
    // refused, with nothing committed and the view left open.
    if (clickjackingProtection->isVerifiedUnoccluded()) return proceed();
    if (!bridge || !bridge->requestAuthorizationBlock.get()) return refuse();
    bridge->requestAuthorizationBlock.get()([proceed, refuse](bool granted) { granted ? proceed() : refuse(); });
}

// Chooses what the controller does next. A blank prompt on the initial presentation tries the
// extension; a blank prompt on a saved one reloads it, so that edits take effect; the remaining
// cases go to refinement with the prompt. Where the chosen block is not set the completion runs at
// once.
void CustomizationModel::followUp(std::function<void()> done) {
    // The prompt as it stands now, not as it stood when the button was pressed.
    const bool blank = isBlankText(refinementPromptText);
    auto finished = [done] { callIfSet(done); };
    if (!bridge) return finished();
    // Tested before the saved case, so an initial presentation with a blank prompt is tried even
    // if the extension has been saved before.
    if (inputs.isInitialPresentation && blank) {
        if (bridge->tryExtensionBlock.get()) return bridge->tryExtensionBlock.get()(finished);
        return finished();
    }
    if (inputs.hasExtensionBeenSaved && blank) {
        if (bridge->reloadExtensionBlock.get()) return bridge->reloadExtensionBlock.get()(finished);
        return finished();
    }
    // The completion runs with or without an error, which is dropped here: the view has already
    // been dismissed by the time refinement answers.
    if (bridge->refineExtensionBlock.get()) return bridge->refineExtensionBlock.get()(refinementPromptText, [finished](std::optional<outside::Error>) { finished(); });
    finished();
}

// Editing copies are simply abandoned, since nothing but commitCustomizations writes them back.
// Permission choices were stored when they were made, and this method does not touch them.
void CustomizationModel::cancel() {
    if (bridge) bridge->dismiss(Bridge::DismissReason::userInitiated);
}

// Runs once the alert has been confirmed. The view is dismissed from the deletion's own callback,
// so it stays up while the deletion is under way; without a bridge or a delete block it is
// dismissed straight away. The strong reference keeps the model, and through it the bridge, until
// then.
void CustomizationModel::confirmDelete(std::function<void()> done) {
    auto self = shared_from_this();
    auto dismiss = [self, done] {
        if (self->bridge) self->bridge->dismiss(Bridge::DismissReason::userInitiated);
        callIfSet(done);
    };
    if (bridge && bridge->deleteExtensionBlock.get()) return bridge->deleteExtensionBlock.get()(dismiss);
    dismiss();
}

void CustomizationModel::handleDisclaimerLink() {
    if (bridge && bridge->reportFeedbackBlock.get()) bridge->reportFeedbackBlock.get()(CustomizationView::kReportConcernAction);
}

namespace {

// Makes a binding to one field of the model, named by a member pointer. The setter also redraws,
// because titles, enabled states, sheets and alerts are computed from these fields in body and
// would otherwise keep showing the old state.
template <class T>
ui::Binding<T> customizationBinding(const std::shared_ptr<CustomizationModel>& model, T CustomizationModel::*field) {
    return ui::Binding<T>([model, field] { return (*model).*field; },
                          [model, field](T value) {
                              (*model).*field = std::move(value);
                              if (model->invalidate) model->invalidate();
                          });
}

// A binding into the controller's storage that also draws the view again once written.
template <class T>
ui::Binding<T> redrawing(const std::shared_ptr<CustomizationModel>& model, ui::Binding<T> stored) {
    // The bindings from inputsFor only call the storage's setter and know nothing of the view.
    // Adding the redraw here updates the picker's label and lets isConfirmEnabled see the changed
    // permission.
    return ui::Binding<T>([stored] { return stored.get(); },
                          [stored, model](T value) {
                              stored.set(std::move(value));
                              if (model->invalidate) model->invalidate();
                          });
}

ui::Element refinementPromptField(const std::shared_ptr<CustomizationModel>& model) {
    KRTIntelligencePromptField<bool> field;
    field.placeholder = lookedUpOnce("Describe a change…");
    field.text = customizationBinding(model, &CustomizationModel::refinementPromptText);
    field.focus = customizationBinding(model, &CustomizationModel::isPromptFocused);
    field.focusValue = true;
    field.unfocusedValue = false;
    field.isGlass = true;
    field.showClearTextButton = false;
    field.showProgressView = false;
    field.limitLineCount = true;
    field.collapsesWhenUnfocused = true;
    field.showsUnfocusedBorder = true;
    // Pressing Return does what the confirm button does, whichever title that button shows at the
    // time. With nothing to confirm, performConfirmAction returns without dismissing.
    field.onSubmit = [model] {
        onMainQueue([model] { model->performConfirmAction(); });
    };
    return ui::Element(field);
}

ui::Element disclaimerSection(const std::shared_ptr<CustomizationModel>& model) {
    auto parsed = CustomizationView::parseDisclaimer(CustomizationView::disclaimerMarkup());
    // Markup that cannot be parsed, such as a broken translation, leaves an empty section instead
    // of raw link syntax on the page.
    if (!parsed) return ui::Section({});
    // The sentence as its markup draws it, its link inline; following the link, whatever its
    // address, is the view's own business (a concern report), so nothing is opened.
    return ui::Section({ui::MarkupText(*parsed)
                            .environment(ui::env::openURL, ui::OpenURLAction{[model](const std::string&) { model->handleDisclaimerLink(); }})
                            .font(ui::Font{ui::Font::Style::footnote})
                            .foregroundStyle(ui::Color::secondary())
                            .frame(ui::Frame::widths(std::nullopt, std::nullopt, ui::Frame::infinity).aligned(ui::Alignment::leading()))
                            .fixedSize(false, true)
                            .accessibilityIdentifier("VimbleExtensionCustomizationDisclaimer")
                            .padding(ui::EdgeInsets{0, 10, 0, 10})});
}

std::vector<ui::Element> customizationToolbar(const std::shared_ptr<CustomizationModel>& model) {
    std::vector<ui::Element> items;
    // The menu needs both the internal interface and the stored setting; either one alone leaves
    // it out.
    if (KRTFeatureAvailability::shouldShowInternalUI() && outside::Defaults::standard()->boolForKey(kCustomizationAgentSettingsKey)) {
        // Returns a handler for one agent's instructions. Storing them in the model is what
        // presents the debug sheet, as the sheet in body is bound to that field, and the redraw
        // makes it appear.
        auto choose = [model](KRTAgentInstructionsPtr instructions) {
            return [model, instructions] {
                model->debugAgentInstructions = instructions;
                if (model->invalidate) model->invalidate();
            };
        };
        // The label is one of the system's internal symbols.
        items.push_back(ui::Menu(ui::Image("text.justify.leading.badge.sparkles").style("includesInternalSymbols", true),
                                 {
                                     ui::Button(ui::Label(KRTLookUpLocalizedString("Refinement Agent Instructions"), "slider.horizontal.2.square"),
                                                choose(KRTVimbleExtensionsRefinementAgentController::instructions())),
                                     ui::Button(ui::Label(KRTLookUpLocalizedString("Page Access Agent Instructions"), "text.page.badge.magnifyingglass"),
                                                choose(KRTVimbleExtensionsPageAccessAgentController::instructions())),
                                     ui::Button(ui::Label(KRTLookUpLocalizedString("Code Review Agent Instructions"), "checkmark.shield"),
                                                choose(KRTVimbleExtensionsCodeReviewAgentController::instructions())),
                                 })
                            .style("controlSize", std::string("large"))
                            .accessibilityIdentifier("VimbleExtensionsDebugMenu"));
    }
    items.push_back(ui::Button(KRTLookUpLocalizedString("Delete"),
                               [model] {
                                   // Only raises the alert; the deletion itself waits for the
                                   // alert's own "Delete" button, which calls confirmDelete.
                                   model->showDeleteConfirmation = true;
                                   if (model->invalidate) model->invalidate();
                               },
                               ui::ButtonRole::destructive)
                        .style("toolbarPlacement", std::string("destructiveAction"))
                        .style("controlSize", std::string("large"))
                        .accessibilityIdentifier("VimbleExtensionCustomizationDeleteButton"));
    items.push_back(ui::Button(KRTLookUpLocalizedString("Cancel"), [model] { model->cancel(); }, ui::ButtonRole::cancel)
                        .style("toolbarPlacement", std::string("cancellationAction"))
                        .style("controlSize", std::string("large")));
    // Title and enabled state are plain values taken while the toolbar is built, not bindings.
    // They stay right only because each edit that affects them invalidates the view.
    items.push_back(ui::Button(model->confirmButtonTitle(), [model] { onMainQueue([model] { model->performConfirmAction(); }); }, ui::ButtonRole::confirm)
                        .disabled(!model->isConfirmEnabled())
                        .keyboardShortcut(ui::KeyboardShortcut::defaultAction())
                        .style("toolbarPlacement", std::string("confirmationAction"))
                        .style("controlSize", std::string("large"))
                        .accessibilityIdentifier("VimbleExtensionCustomizationTryButton"));
    return items;
}

// Replaces the first "%@" only, by plain text substitution rather than by a formatting function. A
// name that itself contains a percent sign or "%@" is inserted as typed, and a translation without
// the placeholder is returned unchanged.
std::string replacingFormatPlaceholder(std::string format, const std::string& value) {
    const auto at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, value);
    return format;
}

}  // namespace

double CustomizationView::ExtensionIconView::scaledPencilButtonHalfHeight(ui::DynamicTypeSize size) {
    // Scaled as body text is, as the pencil's symbol is drawn.
    return ui::scaledMetric(defaultPencilButtonHalfHeight, size);
}

ui::Color CustomizationView::ExtensionIconView::pencilButtonBackground(ui::ColorScheme scheme) {
    // The dark appearance's unemphasized selection, else the window background: both follow
    // the appearance they are drawn in.
    const auto base = scheme == ui::ColorScheme::dark ? ui::Color::unemphasizedSelectedContentBackground() : ui::Color::background();
    return base.withOpacity(backgroundColorOpacity);
}

// Draws the coloured tile with the pencil button on its corner and the picker popover behind it.
// Picks go through the bindings into the model's editing copies, so the tile shows a new symbol or
// colour at once while the extension changes only on confirmation.
ui::Element CustomizationView::ExtensionIconView::body(ui::Context& cx) const {
    auto showIconPicker = cx.state<bool>("showIconPicker", false);
    const auto scheme = cx.environment(ui::env::colorScheme);
    const double half = scaledPencilButtonHalfHeight(cx.environment(ui::env::dynamicTypeSize));
    // The pencil grows with the text size and hangs further below the tile, so the growth is added
    // as space underneath to keep it off the name field. If the half-height scales up by 6 points,
    // the tile gets 6 points of padding; a smaller text size gives zero, never a negative value.
    const double below = std::max(0.0, half - defaultPencilButtonHalfHeight);
    auto tile = ui::ZStack({ui::Image(selectedSymbol.get())
                                .style("includesInternalSymbols", true)
                                .style("resizable", true)
                                .style("aspectRatio", std::string("fit"))
                                .foregroundStyle({ui::Color::Kind::white})
                                .frame(innerFrameSize, innerFrameSize)})
                    .frame(outerFrameSize, outerFrameSize)
                    .style("fill", displayColor(selectedColor.get()))
                    .style("cornerRadius", clipShape.cornerRadius)
                    .style("continuousCorners", clipShape.continuousCorners)
                    .accessibilityIdentifier("VimbleExtensionCustomizationIcon");
    // Copies of the bindings for the popover's closure, which may run after this view value is
    // gone and so must not reach through it.
    auto symbol = selectedSymbol;
    auto color = selectedColor;
    auto pencil = ui::Button(ui::Image("pencil")
                                 .foregroundStyle(ui::Color::primary())
                                 .padding(padding)
                                 .style("circleFill", pencilButtonBackground(scheme))
                                 .shadow(shadowColor, shadowRadius, 0, shadowYOffset),
                             [showIconPicker] { showIconPicker.set(true); })
                      .buttonStyle("plain")
                      .accessibilityIdentifier("VimbleExtensionCustomizationIconPencil")
                      // Its arrow at the pencil's top edge; it cannot be dragged away.
                      .popover(showIconPicker.binding(), [symbol, color] { return ui::Element(ColorAndIconPickerView{symbol, color}); },
                               ui::PopoverOptions{ui::Edge::top, false});
    // The pencil's centre stands on the tile's bottom-trailing corner, then moves `padding`
    // points up and towards the leading side, whatever size its symbol draws it at.
    auto placed = pencil.alignmentGuide(ui::HorizontalAlignment::trailing, [](ui::ViewDimensions d) { return d.width / 2; })
                      .alignmentGuide(ui::VerticalAlignment::bottom, [](ui::ViewDimensions d) { return d.height / 2; })
                      .offset(-padding, -padding);
    return tile.overlay(placed, ui::Alignment::bottomTrailing()).padding(ui::EdgeInsets{0, 0, below, 0});
}

double CustomizationView::ExtensionNameTextField::easedInOut(double x) {
    // The cubic curve through (0, 0) and (1, 1) with control points (0.42, 0) and (0.58, 1):
    // its time t for the part x of the duration (found by halving), then its value there.
    x = std::clamp(x, 0.0, 1.0);
    // One coordinate of a cubic Bézier curve whose end points are 0 and 1, at time t, with p1 and
    // p2 as the control values. It serves twice: with 0.42 and 0.58 for the horizontal coordinate,
    // and with 0 and 1 for the vertical one.
    const auto curve = [](double t, double p1, double p2) { return 3 * (1 - t) * (1 - t) * t * p1 + 3 * (1 - t) * t * t * p2 + t * t * t; };
    double low = 0, high = 1;
    // The horizontal coordinate rises steadily with t, so halving the interval closes in on the t
    // that gives x; forty rounds narrow it to about one part in a trillion. For x = 0.5 this finds
    // t = 0.5 and a value of 0.5; for x = 0.25, t is near 0.225 and the value near 0.13, the slow
    // start of the ease.
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (curve(mid, 0.42, 0.58) < x ? low : high) = mid;
    }
    return curve((low + high) / 2, 0, 1);
}

ui::Element CustomizationView::ExtensionNameTextField::body(ui::Context& cx) const {
    const bool focused = isFocused.get();
    // How far the border has gone from its unfocused look (0) to its focused one (1): each
    // change of focus eases it there from where it stands, drawn again each frame until done.
    struct FocusEase {
        double from = 0, to = 0;
        outside::dispatch::TimePoint start{};
        bool frameAsked = false;
        // Elapsed time beyond the duration is clamped by easedInOut, so the value rests at the
        // target. When both ends are equal the result is that value whatever the start time, which
        // is why a new ease may leave its start unset.
        double at(outside::dispatch::TimePoint now) const {
            const double elapsed = std::chrono::duration<double>(now - start).count();
            return from + (to - from) * easedInOut(elapsed / animation);
        }
    };
    // The ease is kept behind a shared pointer in the view's state, so successive draws and the
    // pending frame work on the same object. It starts at rest in the current focus state, so a
    // field that appears focused shows its full border without animating.
    auto easeState = cx.lazyState<std::shared_ptr<FocusEase>>("focusEase", [focused] {
        auto ease = std::make_shared<FocusEase>();
        ease->from = ease->to = focused ? 1 : 0;
        return ease;
    });
    const auto ease = easeState.get();
    const auto now = outside::dispatch::now();
    // The focus has changed since the last draw. The new ease starts from the present position,
    // not from an end: if focus is lost at 0.6, the border runs from 0.6 back to 0 without a jump.
    // The position has to be read before the target and start time are overwritten.
    if ((ease->to == 1) != focused) {
        ease->from = ease->at(now);
        ease->to = focused ? 1 : 0;
        ease->start = now;
    }
    const double progress = ease->at(now);
    // The flag allows one pending frame at a time. Without it, each redraw for another reason
    // during the animation, a typed letter for example, would start a further chain of timers.
    if (progress != ease->to && !ease->frameAsked) {
        ease->frameAsked = true;
        outside::dispatch::Queue::main()->after(std::chrono::milliseconds(16), [ease, redraw = cx.invalidator()] {
            // Cleared before the redraw so that the next draw can ask for another frame; otherwise
            // the animation would stop after one step. The shared pointer keeps the ease valid
            // even if the view has gone by now.
            ease->frameAsked = false;
            redraw();
        });
    }

    // The default background: the window's colour in the appearance the field is drawn in.
    const auto background = ui::Color::background();
    // Moves in a straight line between the two border widths: a progress of 0.25 gives the
    // unfocused width plus a quarter of the difference.
    const double width = unfocusedBorderWidth + (focusedBorderWidth - unfocusedBorderWidth) * progress;
    auto focus = isFocused;
    auto field = ui::TextField("", name)
                     .style("textFieldStyle", std::string("plain"))
                     .font(ui::Font{ui::Font::Style::title, ui::Font::Weight::semibold})
                     .style("multilineTextAlignment", std::string("center"))
                     .lineLimit(1)
                     .focused(isFocused)
                     .accessibilityIdentifier("VimbleExtensionCustomizationNameTextField")
                     .padding(padding);
    // The field's fill in `borderShape`, and over it the border stroked inside the shape's edge.
    // While the focus changes the separator's stroke fades into the accent's and the width
    // follows the ease. A click anywhere in the shape starts editing.
    auto stroke = [width](ui::Color color, double opacity, const char* id) {
        return ui::ZStack({})
            .style("strokeBorder", color)
            .style("strokeWidth", width)
            .style("cornerRadius", borderShape.cornerRadius)
            .style("continuousCorners", borderShape.continuousCorners)
            .opacity(opacity)
            .accessibilityIdentifier(id);
    };
    // Both strokes are always present with opacities that add up to 1, so at a progress of 0.3 the
    // unfocused one stands at 0.7 and the focused one at 0.3. At rest one of them is fully
    // transparent.
    auto border = ui::ZStack({stroke(unfocusedStrokeBorder, 1 - progress, "VimbleExtensionCustomizationNameBorder"),
                              stroke(focusedStrokeBorder, progress, "VimbleExtensionCustomizationNameFocusedBorder")});
    return ui::VStack({field}, 0)
        .style("fill", background)
        .style("cornerRadius", borderShape.cornerRadius)
        .style("continuousCorners", borderShape.continuousCorners)
        // A click anywhere in the border's shape starts editing; its corners outside it do not.
        .style("contentShape", std::string("roundedRectangle"))
        .overlay(border)
        .onTapGesture([focus] { focus.set(true); });
}

ui::Element CustomizationView::ExtensionDescriptionText::body(ui::Context&) const {
    return ui::Text(description.get()).accessibilityIdentifier("VimbleExtensionCustomizationDescription");
}

// One row: the label, the current choice as text, and a menu of the possible choices. Each menu
// item captures its own copy of the binding and of its choice, since the items outlive this
// function and the row value they come from.
ui::Element CustomizationView::ExtensionPermissionsView::PermissionsPicker::body(ui::Context&) const {
    std::vector<ui::Element> items;
    for (auto choice : allCases()) {
        const std::string title = localizedTitle(choice);
        items.push_back(ui::Button(title, [permission = permission, choice] { permission.set(choice); }).id(title));
    }
    auto chevron = ui::Image("chevron.up.chevron.down")
                       .font(ui::Font{ui::Font::Style::caption2, ui::Font::Weight::bold})
                       .foregroundStyle(ui::Color::primary())
                       .padding(10)
                       .style("circleFill", ui::Color::tertiarySystemFill());
    return ui::HStack({ui::Text(label), ui::Spacer(),
                       ui::Text(localizedTitle(permission.get())),
                       // A menu drawn as a button (the Qt renderer's menus are tool buttons), its
                       // own indicator hidden, in the plain style: only the circled chevron shows.
                       ui::Menu(chevron, std::move(items)).style("menuIndicator", std::string("hidden")).buttonStyle("plain")})
        .padding(10)
        .accessibilityIdentifier("VimbleExtensionPermission " + label);
}

ui::Element CustomizationView::ExtensionPermissionsView::body(ui::Context&) const {
    const auto entries = domainPermissions.get();
    // With no sites and no "Other Websites" row the whole section is left out, title included,
    // rather than drawn as an empty box.
    if (entries.empty() && !showOtherWebsitesPicker) return ui::Element();
    static const std::string permissionsTitle = KRTLookUpLocalizedString("Permissions");
    static const std::string otherWebsites = KRTLookUpLocalizedString("Other Websites");
    auto separator = [this] { return ui::Divider().foregroundStyle({ui::Color::Kind::tertiary}).padding(ui::EdgeInsets{0, padding, 0, padding}); };
    std::vector<ui::Element> rows;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // A separator goes above every row whose identifier differs from the first one's. Three
        // sites with different identifiers give two separators, and the "Other Websites" row below
        // adds one more.
        if (entries[i].id() != entries.front().id()) rows.push_back(separator());
        auto list = domainPermissions;
        // A choice rewrites that element inside the bound list.
        auto binding = ui::Binding<Permission>(
            [list, i] {
                auto all = list.get();
                return i < all.size() ? all[i].permission : Permission::ask;
            },
            [list, i](Permission value) {
                // The binding holds the list as a whole, so one choice means copying the list,
                // changing one element and writing it all back. If the list has shrunk below this
                // index in the meantime, the choice is dropped.
                auto all = list.get();
                if (i >= all.size()) return;
                all[i].permission = value;
                list.set(std::move(all));
            });
        rows.push_back(ui::Element(PermissionsPicker{entries[i].displayName, binding}).id(entries[i].id()));
    }
    if (showOtherWebsitesPicker) {
        if (!entries.empty()) rows.push_back(separator());
        rows.push_back(ui::Element(PermissionsPicker{otherWebsites, otherWebsitesPermission}));
    }
    // The container's fill in its shape, and its 1-point border stroked inside the shape's edge.
    auto container = ui::VStack(std::move(rows), 0)
                         .style("fill", ui::Color::quinarySystemFill())
                         .style("strokeBorder", containerShapeBorder)
                         .style("strokeWidth", 1.0)
                         .style("cornerRadius", containerShape.cornerRadius)
                         .style("continuousCorners", containerShape.continuousCorners)
                         .accessibilityIdentifier("VimbleExtensionPermissionsContainer");
    return ui::VStack({ui::Text(permissionsTitle).padding(ui::EdgeInsets{0, padding, 0, padding}), container},
                      std::nullopt, ui::HorizontalAlignment::leading)
        .accessibilityIdentifier("VimbleExtensionPermissions");
}

// Puts the page together around one model that survives redraws. Whatever the page shows is read
// from that model, so the model has to be brought up to date before any row is built.
ui::Element CustomizationView::body(ui::Context& cx) const {
    auto holder = cx.lazyState<std::shared_ptr<CustomizationModel>>("model", [&] { return std::make_shared<CustomizationModel>(inputs); });
    const auto model = holder.get();
    // Inputs, redraw function and bridge are replaced on every evaluation, because the model is
    // created once and would otherwise keep those of the first. The editing copies are left alone,
    // so text being typed survives a redraw.
    model->inputs = inputs;
    model->invalidate = cx.invalidator();
    model->bridge = cx.environment(kVimbleExtensionsBridgeKey);

    std::vector<ui::Element> rows{
        ui::Element(ExtensionIconView{customizationBinding(model, &CustomizationModel::editingSymbol),
                                      customizationBinding(model, &CustomizationModel::editingColor)})
            .padding(ui::EdgeInsets{0, 0, 4, 0}),
        ui::Element(ExtensionNameTextField{customizationBinding(model, &CustomizationModel::editingName),
                                           customizationBinding(model, &CustomizationModel::isNameFieldFocused)}),
        ui::Element(ExtensionDescriptionText{model->inputs.extensionDescription})
            .frame(ui::Frame::widths(std::nullopt, std::nullopt, ui::Frame::infinity).aligned(ui::Alignment::leading()))
            .padding(ui::EdgeInsets{0, 10, 0, 10}),
    };
    std::vector<ui::Element> refinement{refinementPromptField(model)};
    if (model->inputs.errorMessage)
        refinement.push_back(ui::Text(*model->inputs.errorMessage)
                                 .frame(ui::Frame::widths(std::nullopt, std::nullopt, ui::Frame::infinity).aligned(ui::Alignment::leading()))
                                 .padding(ui::EdgeInsets{0, 10, 8, 10})
                                 .accessibilityIdentifier("VimbleExtensionCustomizationErrorMessage"));
    // The error message, if there is one, sits in the same stack as the prompt field, so it stays
    // directly beneath it at the closer spacing of 8 points rather than the 16 used between rows.
    rows.push_back(ui::VStack(std::move(refinement), 8));
    // Both permission bindings are wrapped so that a choice redraws the page; without the wrapper
    // the storage would change while the confirm button kept its old state.
    rows.push_back(ui::Element(ExtensionPermissionsView{redrawing(model, model->inputs.domainPermissions),
                                                        redrawing(model, model->inputs.otherWebsitesPermission),
                                                        model->inputs.showOtherWebsitesPicker}));
    // The disclaimer with its report link is held back on the initial presentation and shown on
    // later ones.
    if (!model->inputs.isInitialPresentation) rows.push_back(disclaimerSection(model));

    const auto sizing = scrollSizing(model->permissionRowCount());
    // The whole column is disabled until loadEditingState's queued block has run, so no field
    // takes focus or input while the values are still being loaded.
    ui::Element scroll = ui::ScrollView(ui::VStack(std::move(rows), 16).disabled(!model->canFocusTextField).padding(ui::EdgeInsets{32, 20, 12, 20}))
                             .style("scrollDisabled", !sizing.scrollingEnabled)
                             .style("showsIndicators", true);
    // With a height from scrollSizing the scroll view is fixed to it. Without one it is sized to
    // its content vertically, which suits the disabled scrolling: nothing may be cut off when it
    // cannot be scrolled into view.
    scroll = sizing.height ? scroll.frame(kWidth, *sizing.height) : scroll.frame(kWidth, std::nullopt).fixedSize(false, true);

    // Names the extension as the field currently reads, including an edit that has not been
    // confirmed.
    auto deleteTitle = replacingFormatPlaceholder(KRTLookUpLocalizedString("Are you sure you want to delete the “%@” extension?"), model->editingName);
    ui::Element content = scroll.toolbar(customizationToolbar(model))
                              .accessibilityIdentifier("VimbleExtensionsCustomizationView")
                              .style("accessibilityElement", std::string("contain"))
                              .sheet(customizationBinding(model, &CustomizationModel::debugAgentInstructions),
                                     [](const KRTAgentInstructionsPtr& instructions) { return KRTVimbleExtensionsDebugSettingsView(instructions); })
                              .alert(deleteTitle, customizationBinding(model, &CustomizationModel::showDeleteConfirmation),
                                     {ui::Button(KRTLookUpLocalizedString("Delete"), [model] { onMainQueue([model] { model->confirmDelete(); }); },
                                                 ui::ButtonRole::destructive),
                                      ui::Button(KRTLookUpLocalizedString("Cancel"), [] {}, ui::ButtonRole::cancel)},
                                     ui::Text(customizationDeleteMessage()))
                              .onAppear([model] { model->loadEditingState(); });
    // Quitting while the view is shown, as a sheet or in a window of its own, goes ahead.
    content = ui::presentationPreventsAppTermination(std::move(content), false);
    // The modifier is given the same protection object that performConfirmAction consults, which
    // ties the occlusion check to this content. Handing it a different object would leave the
    // model asking one that is not attached to the view.
    return ClickjackingProtectionModifier{model->clickjackingProtection}.apply(content);
}
