/*
 * Builds an editor over two pieces of view state: the agent's built-in text, and the text being
 * edited, which starts as the debug override if there is one and as the built-in text if not.
 * Typing changes only that state. Save turns it into an override or clears the override, then
 * closes the sheet, while a confirmed reset clears the override at once and leaves the sheet open.
 */
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsDebugSettingsView.h"

#include <utility>
#include <vector>

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationAgentController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsCreationPolicyAgentController.h"
#include "Panemoor/GeneratedExtensionAgents/KRTWareyardExtensionSearchController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsCodeReviewAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsPageAccessAgentController.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsRefinementAgentController.h"

namespace ui = outside::ui;

namespace {

// Replaces only the first "%@", whose length is the 2 passed to replace: "%@ Instructions" with
// "Creation" gives "Creation Instructions". A format without the placeholder comes back unchanged.
std::string replacingPlaceholder(std::string format, const std::string& value) {
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
    return format;
}

}  // namespace

std::string KRTVimbleExtensionsDebugSettingsView::agentDisplayName(const KRTAgentInstructions& instructions) {
    // In this order; asking makes each agent's shared instructions if they do not exist yet.
    const std::pair<KRTAgentInstructionsPtr (*)(), const char*> agents[] = {
        {[] { return KRTWareyardExtensionSearchController::instructions(); }, "Wareyard Search"},
        {[] { return KRTVimbleExtensionsCreationPolicyAgentController::instructions(); }, "Creation Policy"},
        {[] { return KRTVimbleExtensionsCreationAgentController::instructions(); }, "Creation"},
        {[] { return KRTVimbleExtensionsCodeReviewAgentController::instructions(); }, "Code Review"},
        {[] { return KRTVimbleExtensionsPageAccessAgentController::instructions(); }, "Page Access"},
        {[] { return KRTVimbleExtensionsRefinementAgentController::instructions(); }, "Refinement"},
    };
    // Compares identifiers, not pointers, so another object with the same prompt identifier gets
    // the same name. The search stops at the first match: for "Creation" only the first three
    // agents are asked for their instructions.
    for (const auto& [shared, name] : agents)
        if (auto known = shared(); known && known->promptIdentifier() == instructions.promptIdentifier()) return name;
    return instructions.promptIdentifier();
}

ui::Element KRTVimbleExtensionsDebugSettingsView::body(ui::Context& cx) const {
    // Must not be null, since the name below is read through it. The button actions capture this
    // local and so do not depend on the view value still existing.
    const auto instructions = agentInstructions;
    auto defaultInstructions = cx.lazyState<std::string>("defaultInstructions", [&] { return instructions->builtIn().value_or(""); });
    // Has to come after defaultInstructions, which its initial value reads when no override is
    // stored.
    auto editableInstructions = cx.lazyState<std::string>(
        "editableInstructions", [&] { return instructions->debugOverride().value_or(defaultInstructions.get()); });
    auto showResetConfirmation = cx.state<bool>("showResetConfirmation", false);
    const ui::DismissAction dismiss = cx.environment(ui::env::dismiss);
    const std::string name = agentDisplayName(*instructions);

    auto save = [instructions, editableInstructions, defaultInstructions, dismiss] {
        // Text equal to the built-in text is stored as no override, not as a copy of it, so
        // editing an override back to the default and saving removes it. The comparison is exact:
        // one extra space makes an override, and so does an emptied editor when the built-in text
        // is not empty.
        if (editableInstructions.get() == defaultInstructions.get()) instructions->setDebugOverride(std::nullopt);
        else instructions->setDebugOverride(editableInstructions.get());
        dismiss();
    };
    // Both steps are needed: if the editor kept its old text, a following Save would store that
    // text as an override again. Cancel in the toolbar does not bring back an override removed
    // here.
    auto reset = [instructions, editableInstructions, defaultInstructions] {
        instructions->setDebugOverride(std::nullopt);
        editableInstructions.set(defaultInstructions.get());
    };

    ui::Element editor = ui::TextField(std::string(), editableInstructions.binding())
                             .lineLimit(std::nullopt)
                             .font(ui::Font{}.monospacedFont())
                             .frame(ui::Frame::heights(300, std::nullopt, ui::Frame::infinity))
                             .style("scrollContentBackground", std::string("hidden"))
                             .accessibilityIdentifier("VimbleExtensionsDebugInstructionsEditor");
    // The toolbar's Reset only raises the flag bound to the alert; the reset action runs from the
    // alert's own destructive button. The toolbar's Cancel closes the sheet without writing, so
    // unsaved edits are dropped.
    ui::Element form = ui::Form({ui::Section({editor})})
                           .padding()
                           .alert(KRTLookUpLocalizedString("Reset to defaults?"), showResetConfirmation.binding(),
                                  {ui::Button(KRTLookUpLocalizedString("Reset"), reset, ui::ButtonRole::destructive),
                                   ui::Button(KRTLookUpLocalizedString("Cancel"), [] {}, ui::ButtonRole::cancel)},
                                  ui::Text(replacingPlaceholder(
                                      KRTLookUpLocalizedString("This will remove all custom instructions for %@ and revert to defaults."), name)))
                           .navigationTitle(replacingPlaceholder(KRTLookUpLocalizedString("%@ Instructions"), name))
                           .frame(700, 600)
                           .toolbar({
                               ui::Button(KRTLookUpLocalizedString("Reset"), [showResetConfirmation] { showResetConfirmation.set(true); },
                                          ui::ButtonRole::destructive),
                               ui::Button(KRTLookUpLocalizedString("Cancel"), [dismiss] { dismiss(); }, ui::ButtonRole::cancel)
                                   .style("toolbarPlacement", std::string("cancellationAction")),
                               ui::Button(KRTLookUpLocalizedString("Save"), save)
                                   .keyboardShortcut(ui::KeyboardShortcut::defaultAction())
                                   .style("toolbarPlacement", std::string("confirmationAction")),
                           });
    return ui::NavigationStack(form);
}
