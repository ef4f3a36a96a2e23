#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"

KRTAgentControllerModel KRTAgentControllerModel::vimbleExtensions() { return {Kind::vimbleExtensions, "vimbleExtensions", nullptr}; }

KRTAgentControllerModel KRTAgentControllerModel::vimbleExtensionsWareyardSearchTerms() {
    return {Kind::vimbleExtensionsWareyardSearchTerms, "vimbleExtensionsWareyardSearchTerms", nullptr};
}

KRTAgentControllerModel KRTAgentControllerModel::passwordChange() { return {Kind::passwordChange, "passwordChange", nullptr}; }

KRTAgentControllerModel KRTAgentControllerModel::custom(std::string name, std::shared_ptr<outside::lm::LanguageModel> model) {
    return {Kind::custom, std::move(name), std::move(model)};
}

std::shared_ptr<outside::lm::LanguageModel> KRTAgentControllerModel::languageModel() const {
    return model_ ? model_ : outside::lm::LanguageModel::defaultModel();
}

std::shared_ptr<outside::lm::Sanitizer> KRTAgentControllerModel::inputSanitizer() const {
    if (inputSanitizer_) return inputSanitizer_;
    return model_ ? model_->promptSanitizer() : nullptr;
}

std::shared_ptr<outside::lm::Sanitizer> KRTAgentControllerModel::outputSanitizer() const {
    if (outputSanitizer_) return outputSanitizer_;
    return model_ ? model_->responseSanitizer() : nullptr;
}
