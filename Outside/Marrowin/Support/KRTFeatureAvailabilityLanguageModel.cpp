// The feature availability's questions about the language model, apart from its flags: a program
// that reads only the flags (the command line) takes none of the language model library.
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

KRTFeatureAvailability::LanguageModelResult KRTFeatureAvailability::languageModelResult(const outside::lm::Availability& availability) {
    if (availability.isAvailable) return LanguageModelResult::available;
    using Reason = outside::lm::Availability::UnavailableReason;
    switch (availability.reason) {
    case Reason::FeaturesNotEnabled: return LanguageModelResult::notOptedIn;
    case Reason::ModelNotReady: return LanguageModelResult::assetUnavailable;
    case Reason::DeviceNotEligible:
    case Reason::Other: break;
    }
    return LanguageModelResult::unavailable;
}

KRTFeatureAvailability::LanguageModelResult KRTFeatureAvailability::languageModelAvailability(const std::vector<std::string>& useCases) {
    if (useCases.empty()) return LanguageModelResult::unavailable;
    return languageModelResult(outside::lm::LanguageModel::defaultModel()->availability());
}

bool KRTFeatureAvailability::isLanguageModelAvailable(const std::vector<std::string>& useCases, bool allowPending) {
    const auto result = languageModelAvailability(useCases);
    return result == LanguageModelResult::available || (allowPending && result == LanguageModelResult::assetUnavailable);
}
