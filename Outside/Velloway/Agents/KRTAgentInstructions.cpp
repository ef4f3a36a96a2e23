/*
 * Supplies an agent's instruction text, preferring the debug override to the bundle's resource.
 * The resource is read on the first builtIn() call and its outcome, good or bad, is kept for the
 * object's life. One mutex guards the cached text and the override.
 */
#include "Outside/Velloway/Agents/KRTAgentInstructions.h"

#include <filesystem>

#include "Outside/Base/CodingSupport.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"

KRTAgentInstructions::KRTAgentInstructions(std::string useCaseIdentifier, std::string promptIdentifier,
                                           std::optional<outside::Bundle> bundle, std::string path)
    : useCaseIdentifier_(std::move(useCaseIdentifier)), promptIdentifier_(std::move(promptIdentifier)),
      bundle_(std::move(bundle)), path_(std::move(path)) {}

std::optional<std::string> KRTAgentInstructions::builtIn() const {
    // Held during the read as well, so threads asking at the same time wait for one read instead
    // of each making their own.
    std::lock_guard lock(mutex_);
    if (builtInRead_) return builtIn_;
    // Set before the attempt, so a failure is remembered too: it is logged once, and later calls
    // return the empty builtIn_.
    builtInRead_ = true;
    if (!bundle_) return std::nullopt;
    std::filesystem::path resource(path_);
    std::string extension = resource.extension().string();
    // Drops the dot: "Instructions/creation.md" is looked up as name "creation", extension "md",
    // directory "Instructions".
    if (!extension.empty()) extension.erase(0, 1);
    auto data = bundle_->dataForResource(resource.stem().string(), extension, resource.parent_path().string());
    if (!data) {
        Velloway::intelligenceLog().error("Failed to load the instructions {} of {}: {}",
                                          {outside::log::Pub(path_), outside::log::Pub(promptIdentifier_),
                                           outside::log::Pub(data.error().localizedDescription())});
        return std::nullopt;
    }
    std::string text(data->begin(), data->end());
    if (!outside::coding::isValidUTF8(text)) {
        Velloway::intelligenceLog().error("The instructions {} are not UTF-8 text", {outside::log::Pub(path_)});
        return std::nullopt;
    }
    builtIn_ = std::move(text);
    return builtIn_;
}

std::optional<std::string> KRTAgentInstructions::debugOverride() const {
    std::lock_guard lock(mutex_);
    return debugOverride_;
}

void KRTAgentInstructions::setDebugOverride(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    debugOverride_ = std::move(text);
}

std::optional<std::string> KRTAgentInstructions::text() const {
    // Tests presence, not content, so an empty override wins. The mutex is not recursive, so this
    // method must not hold it while calling the two getters.
    if (auto override = debugOverride()) return override;
    return builtIn();
}
