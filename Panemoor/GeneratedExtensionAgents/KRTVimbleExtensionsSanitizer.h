// The safety check every text of the generated-extension agents passes: what goes into a model
// (page domains, store extension names) through the model's input sanitizer, and what comes out
// of one (extension names, file paths and contents, finishing texts) through its output
// sanitizer.
//
// A refusal (safety or deny list) and an error that is not the language-model runtime's end in
// the error. A model with no sanitizer (logged at each call), a deny list that is not installed
// (logged at info level) and a sanitizer that fails without refusing (unreachable, unavailable,
// a text it cannot take, the last logged) let the text through unchanged. On internal builds the debug default
// KRTDebugBypassVimbleExtensionSafetyGuardrailsKey skips the check; other builds never read it.
//
// No state; any thread, several calls at once. Completions run on any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/UUID.h"
#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"

// The use case of the agents' instructions, sanitizers and model requests.
inline constexpr std::string_view KRTVimbleExtensionsUseCaseIdentifier = "Lumora.VimbleExtensions";

class KRTVimbleExtensionsSanitizer {
public:
    using Completion = std::function<void(outside::Result<std::string>)>;

    // `model`: whose sanitizers to use (the agents' model when none is given).
    static void sanitizeInput(std::string text, const outside::UUID& requestIdentifier, Completion completion);
    static void sanitizeInput(std::string text, const outside::UUID& requestIdentifier, const KRTAgentControllerModel& model,
                              Completion completion);
    static void sanitizeOutput(std::string text, const outside::UUID& requestIdentifier, Completion completion);
    static void sanitizeOutput(std::string text, const outside::UUID& requestIdentifier, const KRTAgentControllerModel& model,
                               Completion completion);
};
