#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"

#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsColorAndIconPicker.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCreationView.h"

#include <utility>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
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

bool isBlankText(const std::string& text) {
    return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

void onMainQueue(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

void callIfSet(const std::function<void()>& done) {
    if (done) done();
}

// Texts looked up once per process.
const std::string& lookedUpOnce(const char* key) {
    static std::map<std::string, std::string> texts;
    auto found = texts.find(key);
    if (found == texts.end()) found = texts.emplace(key, KRTLookUpLocalizedString(key)).first;
    return found->second;
}

const std::string& customizationDeleteMessage() {
    static const std::string message = [] {
        auto* manager = KRTCloudExtensionStateManager::sharedManagerIfCreated();
        if (manager && manager->isExtensionSyncEnabled())
            return KRTLookUpLocalizedString("This extension will be deleted from Lumora and your synced devices. This action cannot be undone.");
        return KRTLookUpLocalizedString("This extension will be deleted from Lumora. This action cannot be undone.");
    }();
    return message;
}

}  // namespace

const std::vector<CustomizationView::Permission>& CustomizationView::allPermissions() {
    static const std::vector<Permission> all{Permission::allow, Permission::deny, Permission::ask};
    return all;
}

std::string CustomizationView::localizedTitle(Permission permission) {
    switch (permission) {
    case Permission::allow: return KRTLookUpLocalizedString("Allow");
    case Permission::deny: return KRTLookUpLocalizedString("Deny");
    case Permission::ask: break;
    }
    return KRTLookUpLocalizedString("Ask");
}

ui::Color CustomizationView::displayColor(Color color) {
    switch (color) {
    case Color::red: return ui::Color::red();
    case Color::orange: return {ui::Color::Kind::orange};
    case Color::yellow: return {ui::Color::Kind::yellow};
    case Color::green: return ui::Color::green();
    case Color::teal: return ui::Color::rgb(0x30b0c7);
    case Color::blue: return ui::Color::blue();
    case Color::indigo: return ui::Color::rgb(0x5856d6);
    case Color::pink: return ui::Color::rgb(0xff2d55);
    case Color::purple: return ui::Color::rgb(0xaf52de);
    case Color::brown: return ui::Color::rgb(0xa2845e);
    case Color::gray: return {ui::Color::Kind::gray};
    case Color::black: return {ui::Color::Kind::black};
    }
    return ui::Color::blue();
}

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
    inputs.showOtherWebsitesPicker = storage->showOtherWebsitesPicker();
    inputs.startingPrompt = std::move(startingPrompt);
    inputs.errorMessage = std::move(errorMessage);
    return inputs;
}

std::string CustomizationView::disclaimerMarkup() {
    if (KRTFeatureAvailability::shouldShowInternalUI())
        return KRTLookUpLocalizedString(
            "Describe an Extension may generate unexpected results. If something isn’t right, you can [file a snagboard.](file-a-snagboard://)");
    return KRTLookUpLocalizedString(
        "Describe an Extension may generate unexpected results. If something isn’t right, you can [report a concern.](report-a-concern://)");
}

std::optional<CustomizationView::Disclaimer> CustomizationView::parseDisclaimer(const std::string& markup) {
    // Text, one "[link text](address)" and nothing after it but plain text; anything else does
    // not parse (a stray bracket would otherwise show as raw markup).
    const auto open = markup.find('[');
    if (open == std::string::npos) return std::nullopt;
    const auto close = markup.find("](", open);
    if (close == std::string::npos) return std::nullopt;
    const auto end = markup.find(')', close + 2);
    if (end == std::string::npos) return std::nullopt;
    Disclaimer result{markup.substr(0, open), markup.substr(open + 1, close - open - 1), markup.substr(close + 2, end - close - 2)};
    const std::string rest = markup.substr(end + 1);
    if (result.linkText.empty() || result.linkURL.empty()) return std::nullopt;
    for (const std::string& part : {result.text, result.linkText, result.linkURL, rest})
        if (part.find_first_of("[]()") != std::string::npos) return std::nullopt;
    if (!isBlankText(rest)) return std::nullopt;
    return result;
}

CustomizationView::ScrollSizing CustomizationView::scrollSizing(std::size_t rows) {
    if (rows < 3) return {false, std::nullopt};
    return {true, kScrollingHeight};
}

void CustomizationModel::changed() {
    if (invalidate) invalidate();
}

std::size_t CustomizationModel::permissionRowCount() const {
    return inputs.domainPermissions.get().size() + (inputs.showOtherWebsitesPicker ? 1 : 0);
}

void CustomizationModel::loadEditingState() {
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
    initialDomainPermissions.clear();
    for (const auto& entry : inputs.domainPermissions.get()) initialDomainPermissions.emplace(entry.displayName, entry.permission);
    initialOtherWebsitesPermission = inputs.otherWebsitesPermission.get();
    changed();
}

bool CustomizationModel::hasCustomizationChanges() const {
    const bool iconChanged = editingSymbol != inputs.selectedSymbol.get() || editingColor != inputs.selectedColor.get();
    if (isBlankText(editingName)) return iconChanged;
    return iconChanged || editingName != inputs.extensionName.get();
}

bool CustomizationModel::hasPermissionChanges() const {
    if (inputs.otherWebsitesPermission.get() != initialOtherWebsitesPermission) return true;
    for (const auto& entry : inputs.domainPermissions.get()) {
        auto initial = initialDomainPermissions.find(entry.displayName);
        if (initial == initialDomainPermissions.end() || initial->second != entry.permission) return true;
    }
    return false;
}

bool CustomizationModel::isConfirmEnabled() const {
    if (inputs.isInitialPresentation) return true;
    if (!isBlankText(refinementPromptText)) return true;
    return hasCustomizationChanges() || hasPermissionChanges();
}

std::string CustomizationModel::confirmButtonTitle() const {
    if (inputs.isInitialPresentation) return lookedUpOnce("Try");
    return isBlankText(refinementPromptText) ? lookedUpOnce("Done") : lookedUpOnce("Update");
}

void CustomizationModel::commitCustomizations() {
    inputs.selectedSymbol.set(editingSymbol);
    inputs.selectedColor.set(editingColor);
    if (!isBlankText(editingName)) inputs.extensionName.set(editingName);
}

void CustomizationModel::performConfirmAction(std::function<void()> done) {
    if (!inputs.isInitialPresentation && isBlankText(refinementPromptText) && !hasCustomizationChanges() && !hasPermissionChanges())
        return callIfSet(done);
    auto self = shared_from_this();
    auto proceed = [self, done] {
        self->commitCustomizations();
        if (self->bridge) self->bridge->dismiss(Bridge::DismissReason::programmaticTransition);
        self->changed();
        self->followUp(done);
    };
    auto refuse = [done] {
        Velloway::intelligenceLog().notice("Ignoring confirmation button tap while window is occluded", {});
        callIfSet(done);
    };
    if (clickjackingProtection->isInteractionAllowed()) return proceed();
    if (!bridge || !bridge->requestAuthorizationBlock) return refuse();
    bridge->requestAuthorizationBlock([proceed, refuse](bool granted) { granted ? proceed() : refuse(); });
}

void CustomizationModel::followUp(std::function<void()> done) {
    // The prompt as it stands now, not as it stood when the button was pressed.
    const bool blank = isBlankText(refinementPromptText);
    auto finished = [done] { callIfSet(done); };
    if (!bridge) return finished();
    if (inputs.isInitialPresentation && blank) {
        if (bridge->tryExtensionBlock) return bridge->tryExtensionBlock(finished);
        return finished();
    }
    if (inputs.hasExtensionBeenSaved && blank) {
        if (bridge->reloadExtensionBlock) return bridge->reloadExtensionBlock(finished);
        return finished();
    }
    if (bridge->refineExtensionBlock) return bridge->refineExtensionBlock(refinementPromptText, [finished](std::optional<outside::Error>) { finished(); });
    finished();
}

void CustomizationModel::cancel() {
    if (bridge) bridge->dismiss(Bridge::DismissReason::userInitiated);
}

void CustomizationModel::confirmDelete(std::function<void()> done) {
    auto self = shared_from_this();
    auto dismiss = [self, done] {
        if (self->bridge) self->bridge->dismiss(Bridge::DismissReason::userInitiated);
        callIfSet(done);
    };
    if (bridge && bridge->deleteExtensionBlock) return bridge->deleteExtensionBlock(dismiss);
    dismiss();
}

void CustomizationModel::handleDisclaimerLink() {
    if (bridge && bridge->reportFeedbackBlock) bridge->reportFeedbackBlock(CustomizationView::kReportConcernAction);
}

namespace {

template <class T>
ui::Binding<T> customizationBinding(const std::shared_ptr<CustomizationModel>& model, T CustomizationModel::*field) {
    return ui::Binding<T>([model, field] { return (*model).*field; },
                          [model, field](T value) {
                              (*model).*field = std::move(value);
                              if (model->invalidate) model->invalidate();
                          });
}

// The symbol on its coloured tile, with the pencil that opens the picker; the picker edits
// the editing symbol and colour, not the extension's.
ui::Element customizationIconHeader(const std::shared_ptr<CustomizationModel>& model) {
    auto tile = ui::ZStack({ui::Image(model->editingSymbol).foregroundStyle({ui::Color::Kind::white}).frame(50, 50)})
                    .frame(96, 96)
                    .style("fill", CustomizationView::displayColor(model->editingColor))
                    .style("cornerRadius", 21.0)
                    .accessibilityIdentifier("VimbleExtensionCustomizationIcon");
    auto pencil = ui::Button(ui::Image("pencil").padding(6).style("circleFill", ui::Color::custom(0xf2f2f2f2)),
                             [model] {
                                 model->showIconPicker = true;
                                 if (model->invalidate) model->invalidate();
                             })
                      .buttonStyle("plain")
                      .accessibilityIdentifier("VimbleExtensionCustomizationIconPencil")
                      .popover(customizationBinding(model, &CustomizationModel::showIconPicker), [model] {
                          return ui::Element(KRTVimbleExtensionsColorAndIconPickerView{customizationBinding(model, &CustomizationModel::editingSymbol),
                                                                                       customizationBinding(model, &CustomizationModel::editingColor)});
                      });
    return tile.overlay(ui::VStack({ui::Spacer(), ui::HStack({ui::Spacer(), pencil}, 0)}, 0));
}

ui::Element customizationNameField(const std::shared_ptr<CustomizationModel>& model) {
    return ui::TextField("", customizationBinding(model, &CustomizationModel::editingName))
        .font(ui::Font{ui::Font::Style::title}.bold())
        .lineLimit(1)
        .focused(customizationBinding(model, &CustomizationModel::isNameFieldFocused))
        .padding(10)
        .accessibilityIdentifier("VimbleExtensionCustomizationNameTextField");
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
    field.onSubmit = [model] {
        onMainQueue([model] { model->performConfirmAction(); });
    };
    return ui::Element(field);
}

ui::Element permissionsPickerRow(std::string label, ui::Binding<CustomizationView::Permission> permission) {
    std::vector<ui::Element> items;
    for (auto choice : CustomizationView::allPermissions()) {
        const std::string title = CustomizationView::localizedTitle(choice);
        items.push_back(ui::Button(title, [permission, choice] { permission.set(choice); }).id(title));
    }
    return ui::HStack({ui::Text(label), ui::Spacer(), ui::Text(CustomizationView::localizedTitle(permission.get())),
                       ui::Menu(ui::Image("chevron.up.chevron.down"), std::move(items)).buttonStyle("plain")})
        .padding(10)
        .accessibilityIdentifier("VimbleExtensionPermission " + label);
}

// The websites and the permission granted on each; nothing at all without a row to show.
ui::Element websitePermissionsEditor(const std::shared_ptr<CustomizationModel>& model) {
    const auto& in = model->inputs;
    const auto entries = in.domainPermissions.get();
    if (entries.empty() && !in.showOtherWebsitesPicker) return ui::Element();
    static const std::string permissionsTitle = KRTLookUpLocalizedString("Permissions");
    static const std::string otherWebsites = KRTLookUpLocalizedString("Other Websites");
    std::vector<ui::Element> rows;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].displayName != entries.front().displayName) rows.push_back(ui::Divider().padding(ui::EdgeInsets{0, 10, 0, 10}));
        auto list = in.domainPermissions;
        const std::string name = entries[i].displayName;
        // A choice rewrites that element inside the bound list, then the view is drawn again.
        auto binding = ui::Binding<CustomizationView::Permission>(
            [list, i] {
                auto all = list.get();
                return i < all.size() ? all[i].permission : CustomizationView::Permission::ask;
            },
            [list, i, model](CustomizationView::Permission value) {
                auto all = list.get();
                if (i >= all.size()) return;
                all[i].permission = value;
                list.set(std::move(all));
                if (model->invalidate) model->invalidate();
            });
        rows.push_back(permissionsPickerRow(name, binding).id(name));
    }
    if (in.showOtherWebsitesPicker) {
        if (!entries.empty()) rows.push_back(ui::Divider().padding(ui::EdgeInsets{0, 10, 0, 10}));
        auto other = in.otherWebsitesPermission;
        rows.push_back(permissionsPickerRow(otherWebsites, ui::Binding<CustomizationView::Permission>([other] { return other.get(); },
                                                                                                     [other, model](CustomizationView::Permission value) {
                                                                                                         other.set(value);
                                                                                                         if (model->invalidate) model->invalidate();
                                                                                                     })));
    }
    return ui::VStack({ui::Text(permissionsTitle).padding(ui::EdgeInsets{0, 10, 0, 10}),
                       ui::VStack(std::move(rows), 0).style("fill", ui::Color::custom(0x80808014)).style("cornerRadius", 8.0)},
                      std::nullopt, ui::HorizontalAlignment::leading)
        .accessibilityIdentifier("VimbleExtensionPermissions");
}

ui::Element disclaimerSection(const std::shared_ptr<CustomizationModel>& model) {
    auto parsed = CustomizationView::parseDisclaimer(CustomizationView::disclaimerMarkup());
    if (!parsed) return ui::Section({});
    return ui::Section({ui::VStack({ui::Text(parsed->text).font(ui::Font{ui::Font::Style::footnote}).foregroundStyle(ui::Color::secondary()),
                                    ui::Button(parsed->linkText, [model] { model->handleDisclaimerLink(); })
                                        .buttonStyle("link")
                                        .font(ui::Font{ui::Font::Style::footnote})},
                                   2, ui::HorizontalAlignment::leading)
                            .frame(ui::Frame::widths(std::nullopt, std::nullopt, ui::Frame::infinity))
                            .padding(ui::EdgeInsets{0, 10, 0, 10})});
}

std::vector<ui::Element> customizationToolbar(const std::shared_ptr<CustomizationModel>& model) {
    std::vector<ui::Element> items;
    if (KRTFeatureAvailability::shouldShowInternalUI() && outside::Defaults::standard()->boolForKey(kCustomizationAgentSettingsKey)) {
        auto choose = [model](KRTAgentInstructionsPtr instructions) {
            return [model, instructions] {
                model->debugAgentInstructions = instructions;
                if (model->invalidate) model->invalidate();
            };
        };
        items.push_back(ui::Menu(ui::Image("text.justify.leading.badge.sparkles"),
                                 {
                                     ui::Button(ui::Label("Refinement Agent Instructions", "slider.horizontal.2.square"),
                                                choose(KRTVimbleExtensionsRefinementAgentController::instructions())),
                                     ui::Button(ui::Label("Page Access Agent Instructions", "text.page.badge.magnifyingglass"),
                                                choose(KRTVimbleExtensionsPageAccessAgentController::instructions())),
                                     ui::Button(ui::Label("Code Review Agent Instructions", "checkmark.shield"),
                                                choose(KRTVimbleExtensionsCodeReviewAgentController::instructions())),
                                 })
                            .accessibilityIdentifier("VimbleExtensionsDebugMenu"));
    }
    items.push_back(ui::Button(KRTLookUpLocalizedString("Delete"),
                               [model] {
                                   model->showDeleteConfirmation = true;
                                   if (model->invalidate) model->invalidate();
                               },
                               ui::ButtonRole::destructive)
                        .style("toolbarPlacement", std::string("destructiveAction"))
                        .accessibilityIdentifier("VimbleExtensionCustomizationDeleteButton"));
    items.push_back(ui::Button(KRTLookUpLocalizedString("Cancel"), [model] { model->cancel(); }, ui::ButtonRole::cancel)
                        .style("toolbarPlacement", std::string("cancellationAction")));
    items.push_back(ui::Button(model->confirmButtonTitle(), [model] { onMainQueue([model] { model->performConfirmAction(); }); }, ui::ButtonRole::confirm)
                        .disabled(!model->isConfirmEnabled())
                        .keyboardShortcut(ui::KeyboardShortcut::defaultAction())
                        .style("toolbarPlacement", std::string("confirmationAction"))
                        .accessibilityIdentifier("VimbleExtensionCustomizationTryButton"));
    return items;
}

std::string replacingFormatPlaceholder(std::string format, const std::string& value) {
    const auto at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, value);
    return format;
}

}  // namespace

ui::Element CustomizationView::body(ui::Context& cx) const {
    auto holder = cx.lazyState<std::shared_ptr<CustomizationModel>>("model", [&] { return std::make_shared<CustomizationModel>(inputs); });
    const auto model = holder.get();
    model->inputs = inputs;
    model->invalidate = cx.invalidator();
    model->bridge = cx.environment(kVimbleExtensionsBridgeKey);

    std::vector<ui::Element> rows{
        customizationIconHeader(model).padding(ui::EdgeInsets{0, 0, 4, 0}),
        customizationNameField(model),
        ui::Text(model->inputs.extensionDescription.get())
            .frame(ui::Frame::widths(std::nullopt, std::nullopt, ui::Frame::infinity))
            .padding(ui::EdgeInsets{0, 10, 0, 10})
            .accessibilityIdentifier("VimbleExtensionCustomizationDescription"),
    };
    std::vector<ui::Element> refinement{refinementPromptField(model)};
    if (model->inputs.errorMessage)
        refinement.push_back(ui::Text(*model->inputs.errorMessage)
                                 .frame(ui::Frame::widths(std::nullopt, std::nullopt, ui::Frame::infinity))
                                 .padding(ui::EdgeInsets{0, 10, 8, 10})
                                 .accessibilityIdentifier("VimbleExtensionCustomizationErrorMessage"));
    rows.push_back(ui::VStack(std::move(refinement), 8));
    rows.push_back(websitePermissionsEditor(model));
    if (!model->inputs.isInitialPresentation) rows.push_back(disclaimerSection(model));

    const auto sizing = scrollSizing(model->permissionRowCount());
    ui::Element scroll = ui::ScrollView(ui::VStack(std::move(rows), 16).disabled(!model->canFocusTextField).padding(ui::EdgeInsets{32, 20, 12, 20}))
                             .style("scrollDisabled", !sizing.scrollingEnabled);
    scroll = sizing.height ? scroll.frame(kWidth, *sizing.height) : scroll.frame(kWidth, std::nullopt).fixedSize(false, true);

    auto deleteTitle = replacingFormatPlaceholder(KRTLookUpLocalizedString("Are you sure you want to delete the “%@” extension?"), model->editingName);
    ui::Element content = scroll.toolbar(customizationToolbar(model))
                              .accessibilityIdentifier("VimbleExtensionsCustomizationView")
                              .sheet(customizationBinding(model, &CustomizationModel::debugAgentInstructions),
                                     [](const KRTAgentInstructionsPtr& instructions) { return KRTVimbleExtensionsDebugSettingsView(instructions); })
                              .alert(deleteTitle, customizationBinding(model, &CustomizationModel::showDeleteConfirmation),
                                     {ui::Button(KRTLookUpLocalizedString("Delete"), [model] { onMainQueue([model] { model->confirmDelete(); }); },
                                                 ui::ButtonRole::destructive),
                                      ui::Button(KRTLookUpLocalizedString("Cancel"), [] {}, ui::ButtonRole::cancel)},
                                     ui::Text(customizationDeleteMessage()))
                              .onAppear([model] { model->loadEditingState(); });
    return ClickjackingProtectionModifier{model->clickjackingProtection}.apply(content);
}
