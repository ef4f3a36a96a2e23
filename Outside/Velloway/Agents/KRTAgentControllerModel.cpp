#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"

#include <map>
#include <mutex>

namespace {

std::mutex replacementsMutex;
std::map<KRTAgentControllerModel::Kind, KRTAgentControllerModel>& replacements() {
    static auto* table = new std::map<KRTAgentControllerModel::Kind, KRTAgentControllerModel>();
    return *table;
}

std::optional<KRTAgentControllerModel> replacement(KRTAgentControllerModel::Kind kind) {
    std::lock_guard lock(replacementsMutex);
    auto found = replacements().find(kind);
    if (found == replacements().end()) return std::nullopt;
    return found->second;
}

}  // namespace

void KRTAgentControllerModel::replaceConfigured(Kind kind, std::optional<KRTAgentControllerModel> model) {
    std::lock_guard lock(replacementsMutex);
    if (model)
        replacements().insert_or_assign(kind, std::move(*model));
    else
        replacements().erase(kind);
}

KRTAgentControllerModel KRTAgentControllerModel::vimbleExtensions() {
    if (auto replaced = replacement(Kind::vimbleExtensions)) return *replaced;
    return {Kind::vimbleExtensions, "vimbleExtensions", nullptr};
}

KRTAgentControllerModel KRTAgentControllerModel::vimbleExtensionsWareyardSearchTerms() {
    if (auto replaced = replacement(Kind::vimbleExtensionsWareyardSearchTerms)) return *replaced;
    return {Kind::vimbleExtensionsWareyardSearchTerms, "vimbleExtensionsWareyardSearchTerms", nullptr};
}

KRTAgentControllerModel KRTAgentControllerModel::passwordChange() {
    if (auto replaced = replacement(Kind::passwordChange)) return *replaced;
    return {Kind::passwordChange, "passwordChange", nullptr};
}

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
