// The offline translation engine behind `outside::translation::Translator`: Apertium, run as
// a child process with a fixed argument list (no shell) for each batch of paragraphs. It
// serves the language pairs whose Apertium modes are installed (English to Spanish and back
// with the "apertium-en-es" package); every other pair is unavailable. Language
// identification is a small common-word count over the samples.
//
// Thread-safety: any thread; a session translates on a serial queue of its own and calls each
// completion there.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Panemoor/InPageScripting/Translation/KRTTranslationService.h"

namespace outside::translation {

// Writes one feedback report as a JSON file (0600) into `directory` (made 0700 when missing);
// the file's path, or why it could not be written.
Result<std::filesystem::path> writeTranslationFeedbackReport(const TranslationFeedback& feedback, const std::filesystem::path& directory);

class ApertiumTranslator final : public Translator, public std::enable_shared_from_this<ApertiumTranslator> {
public:
    struct Configuration {
        std::filesystem::path executable = "/usr/bin/apertium";
        std::filesystem::path modesDirectory = "/usr/share/apertium/modes";
        // A batch that takes longer is stopped and fails with EngineFailed.
        std::chrono::milliseconds timeout{60000};
        // Empty: $XDG_STATE_HOME/lumora/TranslationFeedback.
        std::filesystem::path feedbackDirectory;
    };

    // None when the executable is missing.
    static std::shared_ptr<ApertiumTranslator> make(Configuration configuration);
    static std::shared_ptr<ApertiumTranslator> make() { return make(Configuration{}); }

    void isTaskSupportedInCurrentRegion(int task, std::function<void(bool)> completion) override;
    void availableLanguagePairs(int task, std::function<void(std::vector<LanguagePair>)> completion) override;
    LanguageDetectionResult identifyLanguages(const std::vector<std::string>& samples) override;
    std::shared_ptr<TranslationSession> makeSession() override;
    // Feedback stays on this machine: one private JSON file a report in the configuration's
    // feedback folder.
    void sendFeedback(TranslationFeedback feedback) override;

    // The pairs whose modes are installed, English to Spanish first.
    const std::vector<LanguagePair>& installedPairs() const { return pairs_; }
    // Runs the engine for one pair over lines of text (no line may hold a line break); the
    // answer has one line per line given.
    Result<std::vector<std::string>> translateLines(const LanguagePair& pair, const std::vector<std::string>& lines) const;

    explicit ApertiumTranslator(Configuration configuration, std::vector<LanguagePair> pairs);

private:
    Configuration configuration_;
    std::vector<LanguagePair> pairs_;
};

// The environment the engine runs in: `environment` (a null-terminated list, as `environ`)
// without the person's locale settings, with the built-in UTF-8 locale in their place.
std::vector<std::string> apertiumChildEnvironment(const char* const* environment);

// The base language of a locale identifier: "es_ES" and "es-MX" give "es".
std::string baseLanguageOfLocale(const std::string& identifier);

}  // namespace outside::translation
