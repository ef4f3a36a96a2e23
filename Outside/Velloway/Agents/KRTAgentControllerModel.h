// Which model an agent runs on, and the sanitizers its text passes: the input sanitizer before
// the prompt goes to the model, the output sanitizer on what the model answers. A sanitizer
// that refuses or fails ends the run with that error: nothing unchecked goes through.
//
// The configured generated-extensions model checks its text against the deny list the person
// configured for the model, else against the one the product ships
// (Resources/VimbleExtensionsDenyList.txt of the Velloway bundle); an installation without
// that file has no shipped list.
//
// A plain value; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/LanguageModel/Sanitizer.h"

class KRTAgentControllerModel {
public:
    enum class Kind { vimbleExtensions, vimbleExtensionsWareyardSearchTerms, passwordChange, custom };

    // The model the person configured, with its sanitizers, read when a run starts.
    static KRTAgentControllerModel vimbleExtensions();
    static KRTAgentControllerModel vimbleExtensionsWareyardSearchTerms();
    // The model that changes saved passwords on web pages.
    static KRTAgentControllerModel passwordChange();
    // A given model (tests, harnesses); its own sanitizers unless others are set.
    static KRTAgentControllerModel custom(std::string name, std::shared_ptr<outside::lm::LanguageModel> model);
    // Puts `model` in place of the configured model of `kind` in this process: what
    // vimbleExtensions() (or the others) give from then on, to every agent made afterwards,
    // until another replaces it or none restores the configured one. For a harness, a command
    // or a test that runs the product's agents, made as the product makes them, on a model of
    // its own. Any thread.
    static void replaceConfigured(Kind kind, std::optional<KRTAgentControllerModel> model);

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    // The name logs and metrics show for the model.
    const std::string& identifier() const { return name_; }
    // A model that copes only with a short list of tools; its agents give it the ones they
    // cannot do without.
    bool requiresSimplifiedTooling() const { return requiresSimplifiedTooling_; }
    void setRequiresSimplifiedTooling(bool simplified) { requiresSimplifiedTooling_ = simplified; }
    // The model to run on now; never null (an unconfigured model is unavailable).
    std::shared_ptr<outside::lm::LanguageModel> languageModel() const;

    // The sanitizers set here, else the model's own, else (the configured generated-extensions
    // model) the shipped deny list.
    std::shared_ptr<outside::lm::Sanitizer> inputSanitizer() const;
    std::shared_ptr<outside::lm::Sanitizer> outputSanitizer() const;
    void setInputSanitizer(std::shared_ptr<outside::lm::Sanitizer> sanitizer) { inputSanitizer_ = std::move(sanitizer); }
    void setOutputSanitizer(std::shared_ptr<outside::lm::Sanitizer> sanitizer) { outputSanitizer_ = std::move(sanitizer); }

private:
    KRTAgentControllerModel(Kind kind, std::string name, std::shared_ptr<outside::lm::LanguageModel> model)
        : kind_(kind), name_(std::move(name)), model_(std::move(model)) {}
    Kind kind_;
    std::string name_;
    // Null: the configured model.
    std::shared_ptr<outside::lm::LanguageModel> model_;
    std::shared_ptr<outside::lm::Sanitizer> inputSanitizer_;
    std::shared_ptr<outside::lm::Sanitizer> outputSanitizer_;
    // The deny list the product ships for this kind, when the configured model has none.
    std::shared_ptr<outside::lm::Sanitizer> shippedDenyList_;
    bool requiresSimplifiedTooling_ = false;
};
