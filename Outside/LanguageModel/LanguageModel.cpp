#include "Outside/LanguageModel/LanguageModel.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Outside/LanguageModel/ChatCompletionsBackend.h"
#include "Outside/LanguageModel/LanguageModelError.h"
#include "Outside/LanguageModel/LanguageModelSettings.h"
#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/Vaultring/Vaultring.h"

namespace outside::lm {

namespace {

// Calls the completion inside complete(), before the handle is returned, so a caller must not
// count on having the handle first.
class UnavailableBackend : public LanguageModelBackend {
public:
    explicit UnavailableBackend(Availability availability) : availability_(std::move(availability)) {}
    std::string modelName() const override { return {}; }
    Availability availability() const override { return availability_; }
    std::shared_ptr<ModelRequestHandle> complete(ModelRequest, ModelTurnCompletion completion) override {
        completion(makeError(LanguageModelErrorCode::Unavailable, "the language model is " + availability_.description()));
        // The completion has already run when this handle exists, so cancelling has nothing left
        // to do.
        struct Done : ModelRequestHandle {
            void cancel() override {}
        };
        return std::make_shared<Done>();
    }

private:
    Availability availability_;
};

}  // namespace

std::shared_ptr<LanguageModel> LanguageModel::make(Parts parts) {
    if (!parts.backend) {
        parts.backend = std::make_shared<UnavailableBackend>(
            Availability::unavailable(Availability::UnavailableReason::FeaturesNotEnabled, "no model backend was given"));
    }
    return std::make_shared<LanguageModel>(std::move(parts));
}

std::shared_ptr<LanguageModel> LanguageModel::unavailable(Availability availability) {
    return make(Parts{std::make_shared<UnavailableBackend>(std::move(availability))});
}

Availability LanguageModel::availability() const { return parts_.backend->availability(); }

std::shared_ptr<LanguageModel> LanguageModel::fromSettings(const LanguageModelSettings& settings,
                                                           const std::filesystem::path& vaultringDirectory) {
    using Reason = Availability::UnavailableReason;
    // Both values are needed; an endpoint without a model name is treated as no configuration at
    // all.
    if (!settings.endpointURL || !settings.modelName) {
        return unavailable(Availability::unavailable(
            Reason::FeaturesNotEnabled, "no language model is configured (set \"" + std::string(kEndpointURLKey) + "\" and \"" +
                                            std::string(kModelNameKey) + "\" in the defaults domain " +
                                            std::string(kLanguageModelDefaultsDomain) + ")"));
    }
    // Every text is checked against the deny list: a list that cannot be read leaves nothing
    // to check with, and the model is not used.
    if (settings.denyListPath) {
        // With an error code the check returns false for a missing or unreachable path instead of
        // throwing. The regular-file test comes before the open because some platforms let a
        // stream open a directory.
        std::error_code error;
        const bool regular = std::filesystem::is_regular_file(*settings.denyListPath, error);
        if (!regular || !std::ifstream(*settings.denyListPath).good()) {
            return unavailable(Availability::unavailable(Reason::Other, "the deny list " + printableText(*settings.denyListPath) + " cannot be read"));
        }
    }
    ChatCompletionsConfiguration configuration;
    configuration.endpoint = *settings.endpointURL;
    configuration.model = *settings.modelName;
    if (settings.requestTimeoutSeconds) {
        // Rounds to the nearest millisecond: 1.2346 s gives 1235 ms, where a plain cast would cut
        // it to 1234. Without a setting the configuration keeps its own default.
        configuration.requestTimeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(*settings.requestTimeoutSeconds * 1000)));
    }
    // The key is looked up by endpoint, so settings that name another endpoint do not pick up this
    // one's key.
    auto key = readAPIKey(vaultringDirectory, *settings.endpointURL);
    if (!key) {
        return unavailable(Availability::unavailable(Reason::Other, "the API key could not be read from the secure item store (" +
                                                                        key.error().localizedDescription() + ")"));
    }
    configuration.apiKey = std::move(*key);
    auto backend = ChatCompletionsBackend::make(std::move(configuration));
    if (!backend) return unavailable(Availability::unavailable(Reason::Other, backend.error().localizedDescription()));
    Parts parts{*backend};
    if (settings.denyListPath) {
        // One sanitizer serves both directions, so prompts and responses are held to the same
        // list.
        auto sanitizer = std::make_shared<DenyListSanitizer>(*settings.denyListPath);
        parts.promptSanitizer = sanitizer;
        parts.responseSanitizer = sanitizer;
    }
    return make(std::move(parts));
}

std::shared_ptr<LanguageModel> LanguageModel::defaultModel() {
    auto settings = LanguageModelSettings::readStandard();
    if (!settings) {
        return unavailable(Availability::unavailable(Availability::UnavailableReason::Other,
                                                     "the settings could not be read (" + settings.error().localizedDescription() + ")"));
    }
    return fromSettings(*settings, vaultring::Vaultring::defaultDirectory());
}

}  // namespace outside::lm
