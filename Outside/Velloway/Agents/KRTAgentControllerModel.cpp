/*
 * Makes the values that say which model an agent runs on, and picks the model and its sanitizers
 * when asked. The factories of the configured kinds first consult a process-wide table that
 * replaceConfigured() changes under a mutex. What they hand out is a copy, so later changes to the
 * table do not reach it. A null model_ stands for the configured model, which languageModel()
 * looks up again on each call.
 */
#include "Outside/Velloway/Agents/KRTAgentControllerModel.h"

#include <map>
#include <mutex>

#include "Outside/Base/Bundle.h"

namespace {

std::mutex replacementsMutex;
// Allocated once and never freed, so code still running while the process exits finds a live map.
// Hold replacementsMutex while using it.
std::map<KRTAgentControllerModel::Kind, KRTAgentControllerModel>& replacements() {
    static auto* table = new std::map<KRTAgentControllerModel::Kind, KRTAgentControllerModel>();
    return *table;
}

// Gives a copy made under the lock, since another thread may overwrite or erase the entry right
// afterwards.
std::optional<KRTAgentControllerModel> replacement(KRTAgentControllerModel::Kind kind) {
    std::lock_guard lock(replacementsMutex);
    auto found = replacements().find(kind);
    if (found == replacements().end()) return std::nullopt;
    return found->second;
}

// The shipped list, found in the installation's (or the build's) resources once per process;
// none when they hold no list.
std::shared_ptr<outside::lm::Sanitizer> shippedVimbleExtensionsDenyList() {
    // A null result is kept too: when the bundle or the file was not found, later calls do not
    // search again.
    static const auto list = []() -> std::shared_ptr<outside::lm::Sanitizer> {
        auto bundle = outside::Bundle::named("Velloway");
        if (!bundle) return nullptr;
        auto path = bundle->pathForResource("VimbleExtensionsDenyList", "txt");
        if (!path) return nullptr;
        return std::make_shared<outside::lm::DenyListSanitizer>(*path);
    }();
    return list;
}

}  // namespace

// `kind` alone is the key: a custom model put in for passwordChange is what passwordChange()
// returns, though its kind() still says custom.
void KRTAgentControllerModel::replaceConfigured(Kind kind, std::optional<KRTAgentControllerModel> model) {
    std::lock_guard lock(replacementsMutex);
    if (model)
        replacements().insert_or_assign(kind, std::move(*model));
    else
        replacements().erase(kind);
}

KRTAgentControllerModel KRTAgentControllerModel::vimbleExtensions() {
    if (auto replaced = replacement(Kind::vimbleExtensions)) return *replaced;
    KRTAgentControllerModel model{Kind::vimbleExtensions, "vimbleExtensions", nullptr};
    model.shippedDenyList_ = shippedVimbleExtensionsDenyList();
    return model;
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
    // A given model speaks for itself: when it has no sanitizer the result is null, and the
    // shipped list is not tried.
    if (model_) return model_->promptSanitizer();
    if (!shippedDenyList_) return nullptr;
    auto configured = languageModel()->promptSanitizer();
    // One of the two is used, not both: the configured model's sanitizer takes the place of the
    // shipped list.
    return configured ? configured : shippedDenyList_;
}

std::shared_ptr<outside::lm::Sanitizer> KRTAgentControllerModel::outputSanitizer() const {
    if (outputSanitizer_) return outputSanitizer_;
    if (model_) return model_->responseSanitizer();
    if (!shippedDenyList_) return nullptr;
    auto configured = languageModel()->responseSanitizer();
    return configured ? configured : shippedDenyList_;
}
