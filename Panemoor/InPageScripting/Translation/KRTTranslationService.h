// The translation service the page translation stands on: region support, the language pairs
// it serves, language identification of text samples, and paragraph translation in sessions.
// The browser binds it at run time (`sharedTranslator()`): on this system the offline engine
// of `ApertiumTranslator`, which is missing where Apertium is not installed; translation is
// then unavailable and every other part of the browser runs as usual.
//
// Thread-safety: a translator and its sessions may be called from any thread; their
// completions run on threads of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::translation {

// The binding. This system has no translation framework to load by name: the service's types
// (translator, sessions, requests, ranges, alignments, feedback, language pairs) are built into
// the browser, so each is always there, and what may be missing is the engine, which
// `sharedTranslator()` then answers as none (callers skip the work, as for a type not found).
// For the same reason the error domain and the unknown-language code are constants of this
// file: there is no library whose load or symbol could fail, so the required-constant check has
// nothing to stop on.

// Errors of the service. Codes 4 and 8 (and 12 and above) are the ones worth telling a person.
inline constexpr std::string_view kTranslationErrorDomain = "com.zantic.outside.Translation";
enum class TranslationErrorCode : std::int64_t {
    Cancelled = 1,
    EmptyText = 2,
    UnsupportedLanguagePair = 4,
    EngineFailed = 8,
    EngineMissing = 12,
};
// The code language identification gives text it cannot place.
inline constexpr std::string_view kUnknownLanguageCode = "und";

// Task codes of the availability questions: 0 the default task, 2 translating web pages.
inline constexpr int kWebpageTranslationTask = 2;

struct LanguagePair {
    std::string source;  // language identifiers ("en", "es")
    std::string target;
    bool operator==(const LanguagePair&) const = default;
};

struct LanguageDetectionResult {
    std::string dominantLocale;  // empty: no supported language found
    // How often each language the service identifies but does not translate was seen.
    std::map<std::string, std::size_t> unsupportedLanguageCounts;
};

// One run of text in a paragraph request: translated unless `shouldTranslate` is false, in
// which case it comes back unchanged.
struct TranslationRange {
    std::string identifier;
    std::string text;
    bool shouldTranslate = true;
    Value::Dictionary metaInfo;
};

struct ParagraphTranslationRequest {
    std::string uniqueIdentifier;
    std::vector<TranslationRange> ranges;
    std::string sourceLocale;
    std::string targetLocale;
    bool forcedOnlineTranslation = false;
    int taskHint = 0;
};

struct TranslationAlignment {
    std::string identifier;
    std::string text;
    bool shouldTranslate = true;
};

struct TranslationResult {
    std::string identifier;
    std::vector<TranslationAlignment> alignments;
};

// What a person tells about a translated page: the paragraphs before and after (JSON texts),
// the errors, the page's address (none for a private page), the browser's version and the pair.
struct TranslationFeedback {
    // Bits of the kinds of issue reported; 0 for feedback given without naming an issue.
    std::int64_t category = 0;
    std::string sourceContentJSON, targetContentJSON, errorsJSON;
    std::optional<std::string> url;
    std::optional<std::string> browserVersion;
    LanguagePair localePair;
};

// Translation of the paragraphs of one page.
class TranslationSession {
public:
    using ParagraphCompletion = std::function<void(std::optional<TranslationResult>, std::optional<Error>)>;
    virtual ~TranslationSession() = default;
    // The page's address, kept only for feedback; a private page never gives one.
    virtual void setURL(std::string url) = 0;
    // Translates every request; each completion runs once.
    virtual void translate(std::vector<ParagraphTranslationRequest> requests, std::vector<ParagraphCompletion> completions) = 0;
    // Milestones of the page's translation.
    virtual void markFirstParagraphComplete() {}
    virtual void markPageComplete() {}
    virtual void markProgressDone() {}
};

class Translator {
public:
    virtual ~Translator() = default;
    virtual void isTaskSupportedInCurrentRegion(int task, std::function<void(bool)> completion) = 0;
    virtual void availableLanguagePairs(int task, std::function<void(std::vector<LanguagePair>)> completion) = 0;
    virtual LanguageDetectionResult identifyLanguages(const std::vector<std::string>& samples) = 0;
    virtual std::shared_ptr<TranslationSession> makeSession() = 0;
    // A new, empty feedback report of this service.
    virtual TranslationFeedback makeFeedback() { return {}; }
    // Takes a report; nothing is answered. A service that keeps no feedback drops it.
    virtual void sendFeedback(TranslationFeedback) {}
};

// The translator of this process: none when no engine is installed. Tests may put another in
// place (none restores the default lookup), or make the process have none.
std::shared_ptr<Translator> sharedTranslator();
void setSharedTranslatorForTesting(std::shared_ptr<Translator> translator);
// Makes the web engine's image analysis for translation translate through the translator of
// this process (`sharedTranslator()`, looked up at each image): each line read in an image is
// one paragraph of a webpage translation. The host calls it once at start.
void bindImageAnalysisToSharedTranslator();
void setNoSharedTranslatorForTesting();

Error makeTranslationError(TranslationErrorCode code, std::string description);

}  // namespace outside::translation
