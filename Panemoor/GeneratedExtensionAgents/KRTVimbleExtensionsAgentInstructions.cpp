/*
 * Builds an agent's instructions from its name, which completes the prompt identifier, and its
 * file name, which completes the resource path.
 */
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsAgentInstructions.h"

#include <string>

#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsSanitizer.h"

KRTAgentInstructionsPtr makeVimbleExtensionsAgentInstructions(std::string_view agentName, std::string_view fileName) {
    // A bundle that isn't found is passed on as nullopt, and the instructions are still made.
    auto bundle = outside::Bundle::named("Panemoor");
    return std::make_shared<KRTAgentInstructions>(std::string(KRTVimbleExtensionsUseCaseIdentifier),
                                                  "Lumora.VimbleExtensions." + std::string(agentName),
                                                  bundle ? std::optional(*bundle) : std::nullopt,
                                                  "VimbleExtensionInstructions/" + std::string(fileName));
}
