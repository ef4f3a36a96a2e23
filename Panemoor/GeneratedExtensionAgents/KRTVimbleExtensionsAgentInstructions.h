// The instructions of one generated-extension agent: use case "Lumora.VimbleExtensions", prompt
// identifier "Lumora.VimbleExtensions." + the agent's name, the resource
// "VimbleExtensionInstructions/" + its file in this library's bundle. Each agent makes its own
// once per process.
#pragma once

#include <string_view>

#include "Outside/Velloway/Agents/KRTAgentInstructions.h"

KRTAgentInstructionsPtr makeVimbleExtensionsAgentInstructions(std::string_view agentName, std::string_view fileName);
