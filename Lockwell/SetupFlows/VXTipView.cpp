/*
 * Draws one tip and carries out what it proposes. A press posts a task to the main queue, which
 * gathers the target (app state, navigation model, main window) from the context and hands it to
 * the action function. That function picks the work by the tip's kind, reaches the outside world
 * through a table of replaceable functions, and reports back through a completion. The completion
 * clears the busy flag and asks the provider for fresh tips. Closing the tip takes another path,
 * through the store's acknowledgement.
 */
#include "Lockwell/SetupFlows/VXTipView.h"

#include "Lockwell/SettingsAndOnboarding/VXVaultringSync.h"

#include "Lockwell/GroupManagement/VXNewGroupFlow.h"
#include "Lockwell/ImportExport/VXAccountImporter.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SettingsAndOnboarding/VXHalvoAppSettingsView.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Lockwell/SharedComponents/VXXButton.h"
#include "Lockwell/Sidebar/VXAppSourceListModel.h"
#include "Lockwell/Sidebar/VXFocusedNavigationModel.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/URL.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using namespace outside::ui;

namespace {

// Posts even when the caller is already on the main queue, so the work starts after the caller's
// current task, not inside it.
void tipOnMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

// Hands the context to the place that presents the flow in this setting. With no app state or no
// navigation model the context is dropped, and the caller still finishes its action.
void presentTipNewGroupFlow(const VXTipActionTarget& target, VXNewGroupContext context) {
    if (target.presentationContext == VXTipPresentationContext::systemSettings) {
        if (target.appState) target.appState->contextForPresentedNewGroupFlow.set(std::move(context));
    } else if (target.navigationModel) {
        VXAppSourceListModelOf(*target.navigationModel)->contextForPresentedNewGroupFlow.set(std::move(context));
    }
}

}  // namespace

VXTipActionServices VXTipActionServices::standard() {
    VXTipActionServices services;
    // The account store is looked up at the time of the import, not when the services are built.
    services.importVorerodid = [](const VXWindow& window) {
        VXAccountImporter{VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get()}.importAccounts(window);
    };
    services.enableMenuBarExtra = [] { VXHalvoAppSettingsView::setMenuBarExtraEnabled(true); };
    services.openURL = [](std::string_view url) {
        if (auto workspace = outside::desktop::Workspace::shared()) workspace->openURL(url);
    };
    // The press is the consent: sync goes on where the cloud account lets it (the answer comes
    // on the main queue); where it does not, the action falls back to the cloud settings pane.
    services.turnOnVaultringSync = [](std::function<void(bool)> done) { VXRequestToTurnOnVaultringSync(std::move(done)); };
    // The family as the group sharing knows it (nobody on this desktop, which has no
    // family-sharing service).
    services.fetchFamilyMembers = [](std::function<void(std::vector<VXGroupMember>)> done) {
        // The answer is moved to the main queue because its receiver sets presentation state
        // there.
        VXNewGroupFlow::fetchFamilyGroupMembers([done](std::vector<VXGroupMember> members) { tipOnMain([done, members] { done(members); }); });
    };
    return services;
}

void VXPerformTipAction(HZAccountManagerTipType type, const VXTipActionTarget& target, std::function<void()> done) {
    VXPerformTipAction(type, target, VXTipActionServices::standard(), std::move(done));
}

// Each path ends in one call of `finish`, either before returning or from a service's answer. The
// view keeps its button disabled until then, so a new case must finish as well, also when it has
// nothing to do or a service is absent.
void VXPerformTipAction(HZAccountManagerTipType type, const VXTipActionTarget& target, const VXTipActionServices& services,
                        std::function<void()> done) {
    // Copyable, so that asynchronous answers can carry it along. It posts `done` instead of
    // calling it, so `done` does not run before this function has returned on the main queue.
    auto finish = [done] { tipOnMain(done); };
    switch (type) {
    case HZAccountManagerTipTypeNone:
        KRTLog::vorerodid().error("Tip context: performed an action on a none tip type.", {});
        return finish();
    case HZAccountManagerTipTypeImportVorerodid:
        // Without a window nothing is imported, yet the action still counts as finished.
        if (target.mainWindow && services.importVorerodid) services.importVorerodid(*target.mainWindow);
        return finish();
    case HZAccountManagerTipTypeMenuBar:
        if (services.enableMenuBarExtra) services.enableMenuBarExtra();
        return finish();
    case HZAccountManagerTipTypeMenuBarPermissions:
        // The acknowledgement date is written only if the address parses; otherwise the action
        // just finishes.
        if (outside::URL::parse(VXLoginItemsBackgroundSettingsURL)) {
            // The pane opens in a task of its own; the acknowledgement is recorded now.
            auto open = services.openURL;
            // This task runs after the function has returned, when `services` may be gone (the
            // shorter overload passes a temporary), hence the copied function. It is queued before
            // `finish`, so the pane is asked for before `done` runs.
            tipOnMain([open] {
                if (open) open(VXLoginItemsBackgroundSettingsURL);
            });
            lumora_browserDefaults()->setObject(outside::Value(outside::Date::now()),
                                                HZMenuBarPermissionsTipAcknowledgementDateUserDefaultKey);
        }
        return finish();
    case HZAccountManagerTipTypeNimbraVaultring: {
        auto open = services.openURL;
        // Without this service the settings pane is not opened either.
        if (!services.turnOnVaultringSync) return finish();
        // `done` waits for the answer here, so the button stays disabled for as long as turning on
        // sync takes.
        services.turnOnVaultringSync([open, finish](bool turnedOn) {
            if (!turnedOn && open) open(VXNimbraSettingsURL);
            finish();
        });
        return;
    }
    case HZAccountManagerTipTypeFamilySharing:
        if (!services.fetchFamilyMembers) return finish();
        // The target is captured by value, since the caller's own object need not outlive the
        // request. An empty member list still presents the flow, as a family group without
        // members.
        services.fetchFamilyMembers([target, finish](std::vector<VXGroupMember> members) {
            presentTipNewGroupFlow(target, VXNewGroupContext::family(std::move(members)));
            finish();
        });
        return;
    case HZAccountManagerTipTypeGeneralSharing:
        presentTipNewGroupFlow(target, VXNewGroupContext::general());
        return finish();
    // Reached by kinds without a case above; they are logged and finished, so the view does not
    // stay busy.
    default:
        KRTLog::vorerodid().error("Tip context: performed an action on an unknown tip type.", {});
        return finish();
    }
}

// The body uses this gap twice: between picture and texts, and between that pair and the close
// button. A family sharing tip gets 10 in both places, a menu bar tip 12.
double VXTipViewSpacing(HZAccountManagerTipType type) {
    if (type == HZAccountManagerTipTypeNone) return 0;
    if (type == HZAccountManagerTipTypeFamilySharing || type == HZAccountManagerTipTypeGeneralSharing) return 10;
    return 12;
}

Element VXTipView::body(Context& cx) const {
    // Kept by the context between evaluations, so the flag set by a press is seen when the body is
    // evaluated again.
    auto isPerformingAction = cx.state<bool>("isPerformingAction", false);
    const bool performing = isPerformingAction.get();
    // The app state, the focused window's navigation model and its main window are read when
    // the action runs, not when the view is evaluated.
    const ContextReader reader = cx.reader();

    // The tip's own image (drawn at its 30 points); its symbol by name where it has no pixels.
    const auto bitmap = vx_bitmapOfImage(tip.picture);
    Element picture = (bitmap ? Image(*bitmap) : Image(tip.image))
                          .style("resizable", true)
                          .style("aspectRatio", std::string("fit"))
                          .style("cornerRadius", imageCornerRadius)
                          .style("cornerStyle", std::string("continuous"))
                          .frame(imageSize, imageSize)
                          .style("accessibilityHidden", true);
    // The outline is added only for images whose content asks for one.
    if (tip.hasBorderedImage)
        picture = picture.style("strokeBorder", Color::custom(0x80808033)).style("strokeWidth", 1.0);

    // Copied out of the view because the closures below run after this evaluation and must not
    // refer to `this`.
    auto store = tipsStore;
    const auto type = tip.type;
    const VXTipPresentationContext context = presentationContext;
    // The press starts the action in a task of its own on the main queue and returns at once.
    auto perform = [isPerformingAction, store, type, reader, context] {
        outside::dispatch::Queue::main()->async([isPerformingAction, store, type, reader, context] {
            // The button is disabled only once the view is evaluated again, so two quick presses
            // can both be queued. The first sets the flag; the second finds it set and returns, as
            // long as the first action is still running.
            if (isPerformingAction.get()) return;
            isPerformingAction.set(true);
            // A missing environment or focus value becomes a null pointer, which the action
            // function checks before use.
            VXTipActionTarget target{reader.environment(passwordManagerState).value_or(nullptr),
                                     reader.focusedValue(VXFocusedAppRootNavigationModel).value_or(nullptr), std::nullopt, context};
            // Both the focused value and the function inside it can be absent; the target then
            // keeps no main window, and an import does nothing.
            if (auto withWindow = reader.focusedValue(VXWithFocusedMainWindow); withWindow && *withWindow)
                (*withWindow)([&target](const VXWindowRef& window) {
                    if (window) target.mainWindow = *window;
                });
            // Performing an action does not acknowledge the tip. It stays on show until the
            // refreshed answer replaces it or the user closes it.
            VXPerformTipAction(type, target, [isPerformingAction, store] {
                isPerformingAction.set(false);
                // The store may be absent, and it may have been made without a provider; either
                // way only the busy flag is reset.
                if (store && store->provider()) store->provider()->refreshTips();
            });
        });
    };

    std::vector<Element> buttons{Button(tip.buttonTitle, perform).disabled(performing).accessibilityIdentifier(actionButtonIdentifier)};
    // Stands beside the disabled button, in the same row, until the completion resets the flag.
    if (performing) buttons.push_back(ProgressView().style("controlSize", std::string("small")));
    // Both texts wrap to every line they need.
    Element texts = VStack({VStack({Text(tip.title)
                                        .font(Font{Font::Style::body, Font::Weight::medium})
                                        .lineLimit(std::nullopt)
                                        .padding(EdgeInsets{0, 0, 0, 20}),
                                    Text(tip.subtitle).lineLimit(std::nullopt)},
                                   std::nullopt, HorizontalAlignment::leading),
                            Divider().padding(EdgeInsets{1, 0, 0, 0}),
                            HStack(std::move(buttons), std::nullopt, VerticalAlignment::center)
                                .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::leading()))
                                .padding(EdgeInsets{1, 0, 0, 0})},
                           std::nullopt, HorizontalAlignment::leading);
    // Goes through the store and not straight to its provider, because the store also takes the
    // shown tip away. This button is not disabled during an action, so a tip can be closed while
    // its action runs.
    Element close = Element(VXXButton{KRTLookUpLocalizedString("Dismiss"), [store, type] {
                                          if (store) store->acknowledge(type);
                                      }}).padding(EdgeInsets{1, 0, 0, 0});
    // Picture and texts form an inner row, which keeps the close button a separate item at the
    // top.
    return HStack({HStack({picture, texts}, VXTipViewSpacing(type), VerticalAlignment::top), close}, VXTipViewSpacing(type),
                  VerticalAlignment::top)
        .padding(EdgeInsets{1, 0, 2, 0})
        .frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::topTrailing()));
}
