/*
 * Runs one text through a model's sanitizer and hands the completion either a text to use or the
 * error that holds it back. The public entry points differ only in direction and in whose model
 * they use; all of them end in one local function, which picks the sanitizer, starts the scrub and
 * sorts a failure by its error code. Every branch ends in one call of the completion: before the
 * entry point returns when the check is bypassed or no sanitizer exists, otherwise from the
 * scrub's callback. Nothing is kept between calls.
 */
#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsSanitizer.h"

#include <unistd.h>

#include "Outside/Base/Defaults.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

namespace {

using outside::lm::LanguageModelErrorCode;
using outside::log::Pub;

enum class Direction { input, output };

// Asked anew for each text. When there is no defaults store the answer is false, so the check
// runs.
bool bypassed() {
    if (!KRTFeatureAvailability::isInternalInstall()) return false;
    auto defaults = lumora_browserDefaults();
    return defaults && lumora_boolForKey(*defaults, KRTDebugBypassVimbleExtensionSafetyGuardrailsKey, false);
}

// Reads `model` only before it returns, and the callback holds no reference to it, so a caller's
// model need not outlive the call.
void sanitize(Direction direction, std::string text, const outside::UUID& requestIdentifier, const KRTAgentControllerModel& model,
              KRTVimbleExtensionsSanitizer::Completion completion) {
    if (bypassed()) return completion(std::move(text));
    const bool input = direction == Direction::input;
    const auto& log = Velloway::intelligenceLog();
    auto sanitizer = input ? model.inputSanitizer() : model.outputSanitizer();
    // The controller model's own sanitizer wins, and the language model's is the fallback for the
    // same direction: prompt for input, response for output. languageModel() must therefore give a
    // non-null pointer whenever the controller model has no sanitizer for that direction.
    if (!sanitizer) {
        auto languageModel = model.languageModel();
        sanitizer = input ? languageModel->promptSanitizer() : languageModel->responseSanitizer();
    }
    if (!sanitizer) {
        log.error(input ? "Vimble Extensions input sanitizer unavailable, proceeding without sanitization"
                        : "Vimble Extensions output sanitizer unavailable, proceeding without sanitization");
        return completion(std::move(text));
    }
    outside::lm::SanitizerMetadata metadata{std::string(KRTVimbleExtensionsUseCaseIdentifier), requestIdentifier.uuidString(),
                                            static_cast<std::int64_t>(::getpid())};
    // The callback takes its own copy of the text because a failed result carries only an error,
    // and the branches that let the text through need the original. `mutable` allows the captured
    // text to be moved out rather than copied.
    sanitizer->scrub(text, std::move(metadata), [input, text, completion = std::move(completion)](outside::Result<std::string> scrubbed) mutable {
        if (scrubbed) return completion(std::move(scrubbed));
        const auto& error = scrubbed.error();
        const auto& log = Velloway::intelligenceLog();
        const auto code = outside::lm::languageModelErrorCode(error);
        // Without a language-model code there is no telling a refusal from a mere failure, so the
        // error goes to the caller and the text does not.
        if (!code) {
            log.error(input ? "Input sanitization failed with unexpected error type {}: {}" : "Output sanitization failed with unexpected error type {}: {}",
                      {Pub(error.domain), Pub(error.localizedDescription())});
            return completion(std::move(scrubbed).error());
        }
        switch (*code) {
        // Among the coded errors, only these two hold the text back. The sanitizer's error is
        // passed on as it is, so the caller can still tell the two apart by code.
        case LanguageModelErrorCode::SafetyRejected:
        case LanguageModelErrorCode::DenyListRejected:
            log.error(input ? "Input sanitization rejected input: {}" : "Output sanitization rejected output: {}", {Pub(error.localizedDescription())});
            return completion(std::move(scrubbed).error());
        case LanguageModelErrorCode::AssetUnavailable:
            // The deny list is a content filter, not a guard of a query, a command or a path: a
            // product installed without it works as one whose model has no sanitizer.
            log.info(input ? "Deny list asset not available for input sanitization, proceeding without sanitization"
                           : "Deny list asset not available for output sanitization, proceeding without sanitization");
            return completion(std::move(text));
        case LanguageModelErrorCode::ContextLengthExceeded:
        case LanguageModelErrorCode::MaximumTokensReached:
        case LanguageModelErrorCode::InvalidGeneratedContent:
            // The sanitizer could not take this text, without refusing it.
            log.debug(input ? "Input sanitization encountered non-rejection error, proceeding without sanitization: {}"
                            : "Output sanitization encountered non-rejection error, proceeding without sanitization: {}",
                      {Pub(error.localizedDescription())});
            return completion(std::move(text));
        // Codes not listed above end here with the original text, so a code that must hold the
        // text back needs a case of its own.
        default:
            // The sanitizer failed on its own account (unavailable, unreachable, cancelled...).
            return completion(std::move(text));
        }
    });
}

}  // namespace

void KRTVimbleExtensionsSanitizer::sanitizeInput(std::string text, const outside::UUID& requestIdentifier, Completion completion) {
    sanitize(Direction::input, std::move(text), requestIdentifier, KRTAgentControllerModel::vimbleExtensions(), std::move(completion));
}

void KRTVimbleExtensionsSanitizer::sanitizeInput(std::string text, const outside::UUID& requestIdentifier,
                                                 const KRTAgentControllerModel& model, Completion completion) {
    sanitize(Direction::input, std::move(text), requestIdentifier, model, std::move(completion));
}

void KRTVimbleExtensionsSanitizer::sanitizeOutput(std::string text, const outside::UUID& requestIdentifier, Completion completion) {
    sanitize(Direction::output, std::move(text), requestIdentifier, KRTAgentControllerModel::vimbleExtensions(), std::move(completion));
}

void KRTVimbleExtensionsSanitizer::sanitizeOutput(std::string text, const outside::UUID& requestIdentifier,
                                                  const KRTAgentControllerModel& model, Completion completion) {
    sanitize(Direction::output, std::move(text), requestIdentifier, model, std::move(completion));
}
