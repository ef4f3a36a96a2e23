// The internal sheet that shows the instructions one generated-extension agent runs with and
// lets a developer store a replacement text (the agent's debug override), remove it, or go back
// to the built-in text. It writes nothing but the debug override of the instructions it was
// given, and that only on Save and on the confirmed Reset.
//
// A view value; its state is made afresh from the instructions each time the sheet is shown.
// Main queue only.
#pragma once

#include <string>

#include "Outside/UI/UI.h"
#include "Outside/Velloway/Agents/KRTAgentInstructions.h"

struct KRTVimbleExtensionsDebugSettingsView {
    KRTAgentInstructionsPtr agentInstructions;

    explicit KRTVimbleExtensionsDebugSettingsView(KRTAgentInstructionsPtr instructions) : agentInstructions(std::move(instructions)) {}
    bool operator==(const KRTVimbleExtensionsDebugSettingsView&) const = default;

    // The name an agent's instructions go by in the title and the reset alert: one of the six
    // generated-extension agents, else the instructions' own prompt identifier.
    static std::string agentDisplayName(const KRTAgentInstructions& instructions);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
