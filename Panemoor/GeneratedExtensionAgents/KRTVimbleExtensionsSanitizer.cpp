#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsSanitizer.h"

#include <unistd.h>

#include <atomic>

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

bool bypassed() {
    if (!KRTFeatureAvailability::isInternalInstall()) return false;
    auto defaults = lumora_browserDefaults();
    return defaults && lumora_boolForKey(*defaults, KRTDebugBypassVimbleExtensionSafetyGuardrailsKey, false);
}

void sanitize(Direction direction, std::string text, const outside::UUID& requestIdentifier, const KRTAgentControllerModel& model,
              KRTVimbleExtensionsSanitizer::Completion completion) {
    if (bypassed()) return completion(std::move(text));
    const bool input = direction == Direction::input;
    const auto& log = Velloway::intelligenceLog();
    auto sanitizer = input ? model.inputSanitizer() : model.outputSanitizer();
    if (!sanitizer) {
        auto languageModel = model.languageModel();
        sanitizer = input ? languageModel->promptSanitizer() : languageModel->responseSanitizer();
    }
    if (!sanitizer) {
        // Said once a run for each direction: every text of the run goes the same way.
        static std::atomic<bool> inputSaid{false}, outputSaid{false};
        if (!(input ? inputSaid : outputSaid).exchange(true))
            log.error(input ? "Vimble Extensions input sanitizer unavailable, proceeding without sanitization"
                            : "Vimble Extensions output sanitizer unavailable, proceeding without sanitization");
        return completion(std::move(text));
    }
    outside::lm::SanitizerMetadata metadata{std::string(KRTVimbleExtensionsUseCaseIdentifier), requestIdentifier.uuidString(),
                                            static_cast<std::int64_t>(::getpid())};
    sanitizer->scrub(std::move(text), std::move(metadata), [input, completion = std::move(completion)](outside::Result<std::string> scrubbed) {
        if (scrubbed) return completion(std::move(scrubbed));
        const auto& error = scrubbed.error();
        const auto& log = Velloway::intelligenceLog();
        auto code = outside::lm::languageModelErrorCode(error);
        if (code == LanguageModelErrorCode::SafetyRejected || code == LanguageModelErrorCode::DenyListRejected) {
            log.error(input ? "Input sanitization rejected input: {}" : "Output sanitization rejected output: {}",
                      {Pub(error.localizedDescription())});
        } else if (code == LanguageModelErrorCode::AssetUnavailable) {
            // Without its deny list the check cannot be made: nothing passes unchecked.
            log.error(input ? "Deny list asset not available for input sanitization, refusing the text"
                            : "Deny list asset not available for output sanitization, refusing the text");
        } else {
            log.error(input ? "Input sanitization failed with error {}: {}" : "Output sanitization failed with error {}: {}",
                      {Pub(error.domain), Pub(error.localizedDescription())});
        }
        completion(std::move(scrubbed).error());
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
