// A model the program may use: its backend, its availability and its sanitizers.
//
// defaultModel() is the model the person configured (LanguageModelSettings.h): unavailable,
// with the reason, until an endpoint and a model name are set; every session on an
// unavailable model fails with Unavailable and the same words.
//
// Thread-safe; a LanguageModel does not change once made.
#pragma once

#include <filesystem>
#include <memory>

#include "Outside/Base/Result.h"
#include "Outside/LanguageModel/Availability.h"
#include "Outside/LanguageModel/ModelBackend.h"
#include "Outside/LanguageModel/Sanitizer.h"

namespace outside::lm {

struct LanguageModelSettings;

class LanguageModel {
public:
    struct Parts {
        std::shared_ptr<LanguageModelBackend> backend;
        std::shared_ptr<Sanitizer> promptSanitizer = nullptr;
        std::shared_ptr<Sanitizer> responseSanitizer = nullptr;
    };

    static std::shared_ptr<LanguageModel> make(Parts parts);
    static std::shared_ptr<LanguageModel> make(std::shared_ptr<LanguageModelBackend> backend) { return make(Parts{std::move(backend)}); }
    // A model that is unavailable for `availability`'s reason.
    static std::shared_ptr<LanguageModel> unavailable(Availability availability);

    // The configured model: the settings of the standard domain, the API key from the secure
    // item store in its default directory. Read again on every call.
    static std::shared_ptr<LanguageModel> defaultModel();
    // The model these settings describe, its API key read from the secure item store in
    // `vaultringDirectory`.
    static std::shared_ptr<LanguageModel> fromSettings(const LanguageModelSettings& settings,
                                                       const std::filesystem::path& vaultringDirectory);

    Availability availability() const;
    bool isAvailable() const { return availability().isAvailable; }
    // Never null: an unavailable model's backend answers every turn with Unavailable.
    const std::shared_ptr<LanguageModelBackend>& backend() const { return parts_.backend; }
    const std::shared_ptr<Sanitizer>& promptSanitizer() const { return parts_.promptSanitizer; }
    const std::shared_ptr<Sanitizer>& responseSanitizer() const { return parts_.responseSanitizer; }

    explicit LanguageModel(Parts parts) : parts_(std::move(parts)) {}

private:
    Parts parts_;
};

}  // namespace outside::lm
