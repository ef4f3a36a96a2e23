// The translation context's state machine, detection, consent, translation and navigation
// flows against a scripted translation service and a recording extractor; the target lists
// and settings; the error thresholds; and the Apertium engine itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/NavigationAction.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/InPageScripting/Translation/ApertiumTranslator.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationAnalytics.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationContext.h"
#include "Panemoor/WebViewHelpers/WebView/BackForwardListItemPanemoorExtras.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationPreferences.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationWebpageContentExtractor.h"

using namespace std::chrono_literals;
namespace tr = outside::translation;

namespace {

// Translates by upper-casing; a text holding "FAIL" fails with the given code and a
// description quoting the text, as a service may.
struct ScriptedTranslator final : tr::Translator {
    // A session keeps nothing itself: URLs and requests go to the translator through a plain
    // pointer, so the translator must outlive its sessions. The fixture ensures this by declaring
    // the translator before the context, which is therefore destroyed first.
    struct Session final : tr::TranslationSession {
        explicit Session(ScriptedTranslator* owner) : owner(owner) {}
        void setURL(std::string url) override { owner->sessionURLs.push_back(url); }
        // The two vectors are parallel: completions[i] answers requests[i], so there must be at
        // least as many completions as requests. Each completion runs once, inside this call,
        // either with a result and no error or with an error and no result.
        void translate(std::vector<tr::ParagraphTranslationRequest> requests, std::vector<ParagraphCompletion> completions) override {
            for (std::size_t i = 0; i < requests.size(); ++i) {
                owner->requests.push_back(requests[i]);
                // The result carries the request's own identifier, which lets the receiver match
                // an answer to its paragraph whatever order answers come in.
                tr::TranslationResult result{requests[i].uniqueIdentifier, {}};
                bool fail = false;
                std::string quoted;
                for (const auto& range : requests[i].ranges) {
                    std::string text = range.text;
                    // The flag stays set once a range has it, so one failing range fails its whole
                    // paragraph, even a range that is not to be translated. With the ranges "gut"
                    // and "FAIL" the paragraph gets an error and no partial result.
                    fail = fail || text.find("FAIL") != std::string::npos;
                    // The text is collected before it is upper-cased, so the error description
                    // quotes the page's words exactly. The tests on logging rely on this to find
                    // out whether page text leaks.
                    quoted += text;
                    // Excluded ranges pass through unchanged. The cast to unsigned char is needed
                    // because toupper is undefined for negative values, which the bytes of
                    // non-ASCII UTF-8 text are where char is signed.
                    if (range.shouldTranslate)
                        for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    // One alignment is added for each range, in range order and under the range's
                    // identifier, excluded ones included, so the translated paragraph has as many
                    // tokens as the original.
                    result.alignments.push_back({range.identifier, text, range.shouldTranslate});
                }
                if (fail)
                    completions[i](std::nullopt, outside::Error::withDescription(std::string(tr::kTranslationErrorDomain), owner->failureCode,
                                                                                  "Could not translate \"" + quoted + "\""));
                else completions[i](result, std::nullopt);
            }
        }
        ScriptedTranslator* owner;
    };
    void isTaskSupportedInCurrentRegion(int, std::function<void(bool)> c) override { c(true); }
    // English is the sole target here, reachable from German and French. Finnish has no pair,
    // which is what makes it the unsupported language in the tests below, and no pair leads to
    // German or French.
    void availableLanguagePairs(int, std::function<void(std::vector<tr::LanguagePair>)> c) override { c({{"de", "en_US"}, {"fr", "en_US"}}); }
    // Only the first sample counts, and only its beginning: rfind with position 0 is a starts-with
    // check. "de: Der Hund" gives German; other text gives no dominant locale but a count of 2 for
    // Finnish and 1 for the unknown code. The samples must not be empty as a list, since front()
    // is called without a check.
    tr::LanguageDetectionResult identifyLanguages(const std::vector<std::string>& samples) override {
        tr::LanguageDetectionResult r;
        if (samples.front().rfind("de:", 0) == 0) r.dominantLocale = "de";
        else if (samples.front().rfind("fr:", 0) == 0) r.dominantLocale = "fr";
        else r.unsupportedLanguageCounts = {{"fi", 2}, {std::string(tr::kUnknownLanguageCode), 1}};
        return r;
    }
    std::shared_ptr<tr::TranslationSession> makeSession() override { return std::make_shared<Session>(this); }
    // Each new report starts with category 1. The feedback test depends on it: a plain report
    // keeps 1, and one sent for issue 4 arrives as 5.
    tr::TranslationFeedback makeFeedback() override {
        tr::TranslationFeedback feedback;
        feedback.category = 1;
        return feedback;
    }
    void sendFeedback(tr::TranslationFeedback feedback) override { feedbacks.push_back(std::move(feedback)); }

    std::vector<tr::TranslationFeedback> feedbacks;
    std::vector<tr::ParagraphTranslationRequest> requests;
    std::vector<std::string> sessionURLs;
    // The code is read when a request fails, not when the session is made, so a test can change it
    // between two batches and get different errors from the same translator.
    std::int64_t failureCode = 8;
};

// Plays both the extractor and the filler of one page, and the fixture passes the same object for
// both roles. It calls neither delegate by itself: a test hands in found paragraphs and reports
// finished fills by calling the context directly, which lets it stop between any two steps.
struct RecordingPage final : KRTTranslationContentExtracting, KRTTranslationContentFilling {
    // The count goes up whether or not events is set; the event line is added just for the test
    // that compares the order of steps across several objects.
    void beginExtractingContent() override {
        ++begun;
        if (events) events->push_back("extraction begins");
    }
    void stopExtractingContent() override { ++stopped; }
    std::weak_ptr<KRTTranslationContentExtractionDelegate> extractionDelegate() const override { return extraction; }
    void setExtractionDelegate(std::weak_ptr<KRTTranslationContentExtractionDelegate> d) override { extraction = d; }
    // Only calls that bring a translated item are kept, so an empty filled list means no
    // translated text was written. No completion is reported from here, so the context's progress
    // does not move until a test reports the fill itself.
    void replaceExtractedContent(const KRTTextManipulationItem&, std::optional<KRTTextManipulationItem> translated, const std::string&) override {
        if (translated) filled.push_back(*translated);
    }
    std::weak_ptr<KRTTranslationContentFillingDelegate> fillingDelegate() const override { return filling; }
    void setFillingDelegate(std::weak_ptr<KRTTranslationContentFillingDelegate> d) override { filling = d; }
    int begun = 0, stopped = 0;
    // Where the start of an extraction is written down beside other events, when set.
    std::vector<std::string>* events = nullptr;
    std::vector<KRTTextManipulationItem> filled;
    std::weak_ptr<KRTTranslationContentExtractionDelegate> extraction;
    std::weak_ptr<KRTTranslationContentFillingDelegate> filling;
};

// Each question returns whether the host can answer it at all. On false the answer callback is not
// called, which is how a host without that operation looks to the context; the implements flags
// choose this per question.
struct Host final : KRTTranslationContextDelegate {
    bool translationContextShowFirstTimeConsentAlert(KRTTranslationContext&, std::function<void(bool)> answer) override {
        // The count goes up before the check for an implementing host, so it counts questions put
        // to the host, not answers given.
        ++consentAsked;
        if (!implementsConsent) return false;
        answer(consents);
        return true;
    }
    bool translationContextURLForCurrentPage(KRTTranslationContext&, std::function<void(std::string)> answer) override {
        if (!implementsURL) return false;
        answer(url);
        return true;
    }
    bool translationContextShowTranslationErrorAlert(KRTTranslationContext&, const std::string& title, const std::string& message) override {
        if (!implementsErrorAlert) return false;
        alerts.push_back(title + "|" + message);
        return true;
    }
    // Three values matter here: true, false and no value. No value stands for a host that does not
    // say, and the context then treats the page as private.
    std::optional<bool> translationContextIsUsingPrivateBrowsing(KRTTranslationContext&) override { return privateBrowsing; }
    bool translationContextShowFeedbackConsentAlert(KRTTranslationContext&, std::function<void(bool)> answer) override {
        // The queue's label is noted before the check for an implementing host, so a question that
        // goes unanswered is recorded too. Off any queue the label is an empty string, which would
        // fail the comparison with the work queue's name.
        auto queue = outside::dispatch::Queue::current();
        feedbackConsentQueues.push_back(queue ? queue->label() : std::string());
        if (!implementsFeedbackConsent) return false;
        answer(consentsToFeedback);
        return true;
    }
    std::optional<std::string> lumoraApplicationVersionForTranslationContext(KRTTranslationContext&) override { return version; }
    bool implementsFeedbackConsent = true, consentsToFeedback = true;
    // The queue each feedback question was asked on.
    std::vector<std::string> feedbackConsentQueues;
    std::optional<std::string> version;
    // By default the host implements its operations and consents, so a test states just what it
    // takes away. The version and the private browsing answer are the exceptions: both begin
    // without a value.
    bool implementsConsent = true, consents = true, implementsErrorAlert = true, implementsURL = true;
    std::optional<bool> privateBrowsing;
    int consentAsked = 0;
    // The navigation tests depend on this host name: shop.example.de is treated as the same site,
    // other.example as another one. Its path is also the address that restored snapshots carry.
    std::string url = "https://www.example.de/a";
    std::vector<std::string> alerts;
};

// Builds a paragraph with a single token whose identifier comes from the paragraph's: "p1" holds
// "p1-0". The visibility entry in the metadata matters for progress, where visible paragraphs are
// counted apart from the rest.
KRTTextManipulationItem paragraph(std::string id, std::string text, bool visible = true) {
    return {id, {{id + "-0", std::move(text), false, {{"tagName", outside::Value("p")}, {"visibility", outside::Value(visible)}}}}, false, false};
}

// Stands in for the app's analytics logger and keeps each event it hears as one line, in order.
struct AnalyticsRecorder final : KRTAnalyticsLogger {
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    // The two flags are written without a space between them, so "detected fi en_US 00 none 1 0"
    // reads as: page fi, primary en_US, not translatable to the primary, nothing to offer, no
    // other target, one preferred language, level 0.
    void didDetectLanguageOfWebpage(const std::string& page, const std::string& primary, bool toPrimary, bool canOffer,
                                    const std::optional<std::string>& other, std::size_t preferred, std::uint64_t level) override {
        events.push_back("detected " + page + " " + primary + " " + std::to_string(toPrimary) + std::to_string(canOffer) + " " +
                         other.value_or("none") + " " + std::to_string(preferred) + " " + std::to_string(level));
    }
    // The target comes before the page's language, and the digits are automatic, then primary:
    // "requested en_GB ja_JP 11" is an automatic request whose target counts as the primary
    // language.
    void didRequestTranslatingToLocale(const std::string& target, const std::string& page, bool automatic, bool primary) override {
        events.push_back("requested " + target + " " + page + " " + std::to_string(automatic) + std::to_string(primary));
    }
    void reportFirstInteractionAfterTranslation(std::int64_t delay, float fraction) override {
        // std::to_string writes a float with six decimals, so a test has to build its expected
        // line with the same call instead of writing "1".
        events.push_back("interaction " + std::to_string(delay) + " " + std::to_string(fraction));
    }
    std::vector<std::string> events;
};

// The translation log's records while it lives, debug ones included.
struct TranslationLogRecorder {
    // The sink captures this object and is one global slot, so only one recorder may live at a
    // time and it must not be copied or moved while it does. Records arriving before it is made
    // are not seen, so tests create it right before the step they want to read.
    TranslationLogRecorder() {
        outside::log::setDebugLoggingEnabled(true);
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { records.push_back(r); });
    }
    // The destructor's body runs before the records vector is destroyed, so the sink is gone
    // before its target is. Being a destructor, it also restores the logging state when a fatal
    // assertion leaves the test early.
    ~TranslationLogRecorder() {
        outside::log::setSinkForTesting(nullptr);
        outside::log::setDebugLoggingEnabled(false);
    }
    // Returns the messages of all levels and categories in the order they were logged. Matching is
    // by the beginning only, so a caller can check for a line whose end varies, such as one ending
    // in an address.
    std::vector<std::string> messagesStartingWith(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const auto& r : records)
            if (r.message.starts_with(prefix)) found.push_back(r.message);
        return found;
    }
    std::vector<outside::log::Record> records;
};

// Gives each test a context joined to the scripted translator, the recording page and the host.
// Work queued by the context runs when the scheduler is run, so a test calls the context, runs the
// scheduler until idle and then looks at the state, the page, the host and the translator.
class TranslationContextTest : public ::testing::Test {
protected:
    // Stored values win over registered defaults, so leftovers from an earlier test are removed
    // first. The translator, a fresh shared availability and the preferred languages are all in
    // place before the context is made, and the last run lets the work started by its creation
    // finish before the test body.
    void SetUp() override {
        auto defaults = outside::Defaults::standard();
        for (const auto& [key, value] : defaultTranslationPreferenceValues()) defaults->removeObject(key);
        defaults->registerDefaults(defaultTranslationPreferenceValues());
        tr::setSharedTranslatorForTesting(translator);
        KRTTranslationAvailability::resetSharedAvailabilityForTesting();
        KRTTranslationAvailability::setPreferredLanguagesForTesting(std::vector<std::string>{"en_US"});
        context = KRTTranslationContext::make(page, page, host);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // context without checking it for null.
        ASSERT_TRUE(context);
        scheduler.runUntilIdle();
    }
    // The context goes first, and the work its release leaves behind is run while the scripted
    // translator is still installed. Only then are the process-wide settings, translator and
    // languages put back.
    void TearDown() override {
        context.reset();
        scheduler.runUntilIdle();
        // Later tests of this process start from the registered defaults.
        for (const auto& [key, value] : defaultTranslationPreferenceValues()) outside::Defaults::standard()->removeObject(key);
        tr::setSharedTranslatorForTesting(nullptr);
        KRTTranslationAvailability::setPreferredLanguagesForTesting(std::nullopt);
        KRTTranslationAvailability::resetSharedAvailabilityForTesting();
    }
    // The fallback text tells a completion that was not called from one called with an empty
    // locale, which is a valid answer for empty samples. The completion writes to a local of this
    // function, so the scheduler is run until idle before returning.
    std::string detect(std::string sample) {
        std::optional<std::string> locale;
        context->setWebpageLocaleWithExtractedTextSamples({std::move(sample)}, host->url, [&](std::string l) { locale = l; });
        scheduler.runUntilIdle();
        return locale.value_or("<no answer>");
    }
    // Plays a full translation: the request, then the paragraphs the page would have found. The
    // run between them is needed, because the context has to be extracting by the time the
    // paragraphs arrive; text found while nothing is being translated is dropped.
    void translatePage(const std::vector<KRTTextManipulationItem>& items) {
        context->requestTranslatingWebpageToLocale("en_US", nullptr);
        scheduler.runUntilIdle();
        context->contentExtractorDidExtractContent(*page, items);
        scheduler.runUntilIdle();
    }

    // Declared first, so the scheduler is constructed before and destroyed after the objects whose
    // work it runs.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<ScriptedTranslator> translator = std::make_shared<ScriptedTranslator>();
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<KRTTranslationContext> context;
};

// Tries ten starting states against the targets 0 to 8, ninety pairs in all, so a transition added
// by mistake fails as surely as one lost. States 0 to 6 can each return to 0, but only 0 may go to
// itself; from 7, 8 and 1000 nothing is allowed, not even a return to 0.
TEST(TranslationState, TransitionsFollowTheTable) {
    struct Case {
        std::uint64_t from;
        std::vector<std::uint64_t> allowed;
    };
    const Case cases[] = {{0, {0, 1}}, {1, {0, 2}}, {2, {0, 3, 5, 6}}, {3, {0, 4, 5, 6}}, {4, {0, 3, 5, 6}},
                          {5, {0, 1}}, {6, {0}},    {7, {}},         {8, {}},          {1000, {}}};
    for (const auto& c : cases)
        for (std::uint64_t to = 0; to <= 8; ++to)
            EXPECT_EQ(canTransitionFromStateToState(c.from, to), std::find(c.allowed.begin(), c.allowed.end(), to) != c.allowed.end())
                << c.from << " -> " << to;
    // State 0 and values past the end share the name "Unknown", so the description alone does not
    // tell an ordinary first state from a number out of range. The value 7 is the count, not a
    // state, but has a name of its own.
    EXPECT_EQ(KRTTranslationStateDescription(0), "Unknown");
    EXPECT_EQ(KRTTranslationStateDescription(5), "ContinueTranslationPendingDetection");
    EXPECT_EQ(KRTTranslationStateDescription(7), "Count");
    EXPECT_EQ(KRTTranslationStateDescription(8), "Unknown");
}

// The settings are one switch per target language. With just the registered defaults the list is
// English alone; switching German on adds de_DE after en_US, and removing the stored value brings
// the default back for later tests.
TEST(TranslationPreferences, DefaultsKeysAndBaseLanguages) {
    auto defaults = outside::Defaults::standard();
    defaults->registerDefaults(defaultTranslationPreferenceValues());
    EXPECT_EQ(defaultTranslationPreferenceValues().size(), 19u);
    EXPECT_EQ(preferredTargetLocalesFromSettings(), std::vector<std::string>{"en_US"});
    defaults->setBool(true, KRTTranslationTargetLanguageGermanSettingsKey);
    EXPECT_EQ(preferredTargetLocalesFromSettings(), (std::vector<std::string>{"en_US", "de_DE"}));
    defaults->removeObject(KRTTranslationTargetLanguageGermanSettingsKey);
    // A settings key that is not a language switch has no locale, so callers have to be ready for
    // an empty result. Language keys map to a locale with a region, as pt_BR in the next check.
    EXPECT_EQ(localeForSettingsKey(KRTTranslationEnabledSettingsKey), std::nullopt);
    EXPECT_EQ(localeForSettingsKey(KRTTranslationTargetLanguagePortugeseSettingsKey), "pt_BR");
    EXPECT_EQ(allSupportedTargetLocales().size(), 7u);
    // Regions are ignored on both sides: fr_FR among the preferred locales contains "fr". English
    // alone does not contain "de".
    EXPECT_TRUE(preferredBaseLocalesContainBaseLocaleIdentifier({"en_US", "fr_FR"}, "fr"));
    EXPECT_FALSE(preferredBaseLocalesContainBaseLocaleIdentifier({"en_US"}, "de"));
}

TEST(TranslationPreferences, PreferredBaseLanguagesAreThePlatformsBaseLanguages) {
    // Simplified and Traditional Chinese are two base languages, though both begin with "zh".
    struct Case {
        std::vector<std::string> preferred;
        const char* identifier;
        bool contained;
    };
    // The script decides for Chinese, even when only the region is written: zh_TW and zh-HK are
    // both Traditional, zh_CN and plain "zh" both Simplified. Hyphens and underscores are treated
    // alike, pt_BR matches pt_PT, and an empty identifier or an empty list matches nothing.
    const Case cases[] = {
        {{"zh_CN"}, "zh_TW", false}, {{"zh_TW"}, "zh_CN", false}, {{"zh_TW"}, "zh-HK", true}, {{"zh_CN"}, "zh", true},
        {{"en_US", "zh_TW"}, "zh_Hant", true}, {{"pt_BR"}, "pt_PT", true}, {{"en_US"}, "en-GB", true}, {{"en_US"}, "", false},
        {{}, "en", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preferredBaseLocalesContainBaseLocaleIdentifier(c.preferred, c.identifier), c.contained) << c.identifier;
}

// Follows the availability from two unanswered questions to one delivery. The callers register
// before either answer exists, the region's answer alone releases nobody, and the pairs complete
// the set, after which each caller is answered once and one notification goes out for both answers
// together.
TEST(TranslationAvailability, TargetsComeInThePreferredOrderThenThePairs) {
    outside::dispatch::TestScheduler scheduler;
    // Keeps the two completion handlers instead of calling them, so the test decides when and in
    // which order the region and the pairs are answered.
    struct Provider final : KRTTranslationAvailabilityProviding {
        void isTranslationSupportedForCurrentRegionWithCompletionHandler(std::function<void(bool)> c) override { region = c; }
        void supportedLocalePairsWithCompletionHandler(std::function<void(std::optional<std::vector<KRTLocalePairPtr>>)> c) override { pairs = c; }
        std::vector<std::string> userPreferredTargetLocales() override { return {"fr", "de"}; }
        std::function<void(bool)> region;
        std::function<void(std::optional<std::vector<KRTLocalePairPtr>>)> pairs;
    };
    auto provider = std::make_shared<Provider>();
    auto availability = KRTTranslationAvailability::makeWithAvailabilityProvider(provider);
    std::vector<bool> regionAnswers;
    std::optional<std::vector<std::string>> targets;
    availability->getTranslationAvailabilityWithCompletionHandler([&](bool b) { regionAnswers.push_back(b); });
    availability->getAllTargetLocalesInUserPreferredOrderWithCompletionHandler([&](std::vector<std::string> t) { targets = t; });
    int notified = 0;
    auto observation = outside::NotificationCenter::defaultCenter().addObserver(std::string(KRTTranslationAvailabilityDidChangeNotificationName),
                                                                                nullptr, nullptr, [&](const outside::Notification&) { ++notified; });
    // The scheduler has not run yet, so the availability must already have asked its provider by
    // now. Had it put the question off, this would call an empty std::function, which throws.
    provider->region(true);
    scheduler.runUntilIdle();
    EXPECT_TRUE(regionAnswers.empty()) << "waiting callers hear nothing until both answers are in";
    auto pair = [](const char* s, const char* t) { return std::make_shared<const KRTLocalePair>(s, t); };
    // The user prefers fr, then de, and the pairs offer de, fr, es and fr again. The preferred
    // targets come first in the user's order, es follows as the rest of the pairs, and the
    // repeated fr is dropped, giving fr, de, es.
    provider->pairs(std::vector<KRTLocalePairPtr>{pair("en", "de"), pair("en", "fr"), pair("en", "es"), pair("en", "fr")});
    scheduler.runUntilIdle();
    EXPECT_EQ(regionAnswers, std::vector<bool>{true});
    ASSERT_TRUE(targets);
    EXPECT_EQ(*targets, (std::vector<std::string>{"fr", "de", "es"}));
    EXPECT_EQ(notified, 1);
    // With a source language only its pairs count; without pairs the preferred list stays.
    EXPECT_EQ(availablePreferredTargetLocalesFilteredBySupportedLocales({"es_ES", "de"}, std::vector<KRTLocalePairPtr>{pair("en", "es"), pair("fr", "de")}, "en"),
              std::vector<std::string>{"es"});
    // No pair list at all means there is nothing to filter by, which differs from an empty list:
    // here the preferred locales are returned as they are.
    EXPECT_EQ(availablePreferredTargetLocalesFilteredBySupportedLocales({"es_ES"}, std::nullopt, "en"), std::vector<std::string>{"es_ES"});
    // A pair made from two locales keeps their identifiers.
    auto fromLocales = KRTLocalePair::withSourceLocale(icu::Locale("pt", "BR"), icu::Locale::getGerman());
    // The description uses underscores, whichever way the pair was made: the identifiers pt-BR and
    // zh-Hant given with hyphens below are written as pt_BR and zh_Hant.
    EXPECT_EQ(fromLocales.compactDescriptionForLogging(), "pt_BR > de");
    // One made from identifiers holds their locales.
    const KRTLocalePair fromIdentifiers("pt-BR", "zh-Hant");
    EXPECT_STREQ(fromIdentifiers.sourceLocale().getCountry(), "BR");
    EXPECT_STREQ(fromIdentifiers.targetLocale().getScript(), "Hant");
    EXPECT_EQ(fromIdentifiers.compactDescriptionForLogging(), "pt_BR > zh_Hant");
}

// The platform's locale change is followed: the cached answers are delivered anew with the
// availability notice, and the preferred languages (the platform's, as locale identifiers) are
// read again; a setting that changes nothing is no change.
TEST(TranslationAvailability, ALocaleChangeRedeliversTheAnswersAndRereadsThePreferredLanguages) {
    // Works with an availability that has no provider, so it reads the platform's languages and
    // the shared translator itself. The shared translator is removed first, which makes the cached
    // region answer a plain false that can be recognised after the change.
    outside::dispatch::TestScheduler scheduler;
    KRTTranslationAvailability::resetSharedAvailabilityForTesting();
    tr::setNoSharedTranslatorForTesting();
    outside::Bundle::setPreferredLanguages(std::vector<std::string>{"de-DE", "fr"});
    auto availability = KRTTranslationAvailability::makeWithAvailabilityProvider(nullptr);
    // The first answers are delivered before the observer is added, so the counter below starts at
    // zero and counts changes only.
    scheduler.runUntilIdle();
    EXPECT_EQ(availability->userPreferredTargetLocales(), (std::vector<std::string>{"de_DE", "fr"}));
    int notified = 0;
    auto observation = outside::NotificationCenter::defaultCenter().addObserver(std::string(KRTTranslationAvailabilityDidChangeNotificationName),
                                                                                nullptr, nullptr, [&](const outside::Notification&) { ++notified; });
    // The notification and the new list are expected at once, without running the scheduler: the
    // change is handled inside this call. Setting the same language again leaves the counter at 1.
    outside::Bundle::setPreferredLanguages(std::vector<std::string>{"it"});
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(availability->userPreferredTargetLocales(), std::vector<std::string>{"it"});
    outside::Bundle::setPreferredLanguages(std::vector<std::string>{"it"});
    EXPECT_EQ(notified, 1);
    std::optional<bool> region;
    availability->getTranslationAvailabilityWithCompletionHandler([&](bool b) { region = b; });
    // This handler is answered inside the call, since the scheduler is not run after it. Once
    // answers are cached, a caller may hear back before the getter returns and must be ready for
    // that.
    EXPECT_EQ(region, false) << "the answer cached before the change still holds";
    // Both overrides belong to the whole process, so they are undone here; later tests would
    // otherwise find Italian as the platform's language and no translator.
    outside::Bundle::setPreferredLanguages(std::nullopt);
    tr::setSharedTranslatorForTesting(nullptr);
}

// Without a translator nothing can be translated: the pairs are an empty list (not "no
// answer"), so no preferred language is offered and the region is unsupported.
TEST(TranslationAvailability, WithoutATranslatorNoLanguageIsOffered) {
    outside::dispatch::TestScheduler scheduler;
    tr::setNoSharedTranslatorForTesting();
    KRTTranslationAvailability::setPreferredLanguagesForTesting(std::vector<std::string>{"fr", "de"});
    auto availability = KRTTranslationAvailability::makeWithAvailabilityProvider(nullptr);
    // The outer optional tells whether the handler ran, the inner one is the availability's
    // answer. A handler that stayed silent, an answer of nothing and an empty list can thus be
    // told apart.
    std::optional<std::optional<std::vector<KRTLocalePairPtr>>> pairs;
    std::optional<std::vector<std::string>> targets;
    std::optional<bool> region;
    availability->getAvailableLocalePairsWithCompletionHandler([&](std::optional<std::vector<KRTLocalePairPtr>> p) { pairs = std::move(p); });
    availability->getAllTargetLocalesInUserPreferredOrderWithCompletionHandler([&](std::vector<std::string> t) { targets = std::move(t); });
    availability->getTranslationAvailabilityWithCompletionHandler([&](bool b) { region = b; });
    scheduler.runUntilIdle();
    // The overrides are undone before the first assertion, because a fatal one returns at once and
    // would leave them in place for the tests that follow.
    tr::setSharedTranslatorForTesting(nullptr);
    KRTTranslationAvailability::setPreferredLanguagesForTesting(std::nullopt);
    ASSERT_TRUE(pairs);
    ASSERT_TRUE(pairs->has_value()) << "an empty list, not no answer";
    EXPECT_TRUE((*pairs)->empty());
    ASSERT_TRUE(targets);
    EXPECT_TRUE(targets->empty()) << ::testing::PrintToString(*targets);
    EXPECT_EQ(region, std::optional<bool>(false));
}

// Errors are counted by kind. Replacement errors report at the fifteenth, translation service
// errors at the fifth, and each kind reports once until the counts are cleared. The fifteen
// replacement errors do not bring the service's count nearer to its limit, as the four silent
// service errors show.
TEST(TranslationErrorController, ThresholdsByKindOncePerPage) {
    struct Delegate final : KRTTranslationErrorControllerDelegate {
        void errorControllerDidReachThresholdForError(KRTTranslationErrorController&, const outside::Error& e) override { reported.push_back(e.code); }
        std::vector<std::int64_t> reported;
    };
    auto delegate = std::make_shared<Delegate>();
    KRTTranslationErrorController controller;
    controller.setDelegate(delegate);
    outside::Error replacement(std::string(outside::webengine::kTextManipulationItemErrorDomain), 1);
    for (int i = 0; i < 14; ++i) controller.addError(replacement);
    EXPECT_TRUE(delegate->reported.empty());
    controller.addError(replacement);
    controller.addError(replacement);
    EXPECT_EQ(delegate->reported, std::vector<std::int64_t>{1}) << "the fifteenth reports, the sixteenth does not";
    outside::Error service(std::string(tr::kTranslationErrorDomain), 8);
    for (int i = 0; i < 4; ++i) controller.addError(service);
    EXPECT_EQ(delegate->reported.size(), 1u);
    controller.addError(service);
    EXPECT_EQ(delegate->reported, (std::vector<std::int64_t>{1, 8}));
    // Clears the counts and the record of what was reported, as a new page needs. Without it the
    // next service error would stay silent, because its kind has already reported once.
    controller.invalidate();
    // The low threshold is read while errors are added, not when the controller is made, so
    // switching it on now already applies to this controller.
    outside::Defaults::standard()->setBool(true, KRTTranslationLowErrorAlertThresholdSettingsKey);
    controller.addError(service);
    EXPECT_EQ(delegate->reported, (std::vector<std::int64_t>{1, 8, 8})) << "with the low threshold the first reports";
    outside::Defaults::standard()->removeObject(KRTTranslationLowErrorAlertThresholdSettingsKey);

    struct Message {
        std::string domain;
        std::int64_t code;
        std::optional<std::string> message;
    };
    const std::string generic = "An error occurred during translation.";
    // No message means the person is not told. Service codes 3 and 11 are such cases, while 4 and
    // 12 get the general text. A connection error gets its own text, and an unfamiliar domain
    // gives nothing even with code 4, so the domain is looked at before the code.
    const Message messages[] = {{std::string(tr::kTranslationErrorDomain), 3, std::nullopt},
                                {std::string(tr::kTranslationErrorDomain), 4, generic},
                                {std::string(tr::kTranslationErrorDomain), 11, std::nullopt},
                                {std::string(tr::kTranslationErrorDomain), 12, generic},
                                {std::string(outside::webengine::kTextManipulationItemErrorDomain), 99, generic},
                                {"NSURLErrorDomain", -1009, std::string("Unable to connect to translation.")},
                                {"SomethingElse", 4, std::nullopt}};
    for (const auto& m : messages)
        EXPECT_EQ(KRTTranslationContext::userVisibleErrorMessageForError(outside::Error(m.domain, m.code)), m.message) << m.domain << " " << m.code;
}

// Another content translator takes the page's paragraphs in place of the context's own, and
// once it is gone nothing is translated.
TEST_F(TranslationContextTest, AnotherContentTranslatorTakesTheParagraphs) {
    // Marks each token with the target, giving "en_US:hund", which cannot be mistaken for the
    // scripted translator's "HUND". It changes its own copy of each item and calls the handler
    // with no error.
    struct Upper final : KRTTranslationContextTranslating {
        void translationContextTranslateWebpageContents(KRTTranslationContext&, std::vector<KRTTextManipulationItem> items, std::string target,
                                                        TranslationHandler handler) override {
            for (auto item : items) {
                for (auto& token : item.tokens) token.content = target + ":" + token.content;
                handler(item, item.identifier, std::nullopt);
            }
        }
    };
    auto upper = std::make_shared<Upper>();
    context->setContentTranslator(upper);
    detect("de: Der Hund");
    translatePage({paragraph("p1", "hund")});
    ASSERT_EQ(page->filled.size(), 1u);
    EXPECT_EQ(page->filled[0].tokens[0].content, "en_US:hund");
    EXPECT_EQ(context->state(), KRTTranslationStateShowingTranslation);
    // The test holds the only reference that keeps this translator alive, so the context must not
    // own it. Afterwards the context does not fall back to its own translation either: the
    // scripted one would have filled p2 with "KATZE", but the count stays at 1.
    upper.reset();
    context->contentExtractorDidExtractContent(*page, {paragraph("p2", "katze")});
    scheduler.runUntilIdle();
    EXPECT_EQ(page->filled.size(), 1u);
}

// The page's language is settled by the first detection. The later French sample still gets an
// answer, but it is the language already found, and no second notification goes out, so observers
// are not told of a change that did not happen.
TEST_F(TranslationContextTest, DetectionOffersTranslationAndValidatesTargets) {
    int detections = 0;
    // 99 is not a level the context gives, so a notification without a readable level cannot pass
    // for a real one.
    std::uint64_t level = 99;
    auto observation = outside::NotificationCenter::defaultCenter().addObserver(
        std::string(KRTTranslationDetectionDidChangeNotificationName), nullptr, nullptr, [&](const outside::Notification& n) {
            ++detections;
            level = n.details.at("notificationLevel").asUInt64().value_or(99);
        });
    EXPECT_EQ(detect("de: Der Hund ist im Garten"), "de");
    EXPECT_EQ(context->state(), KRTTranslationStateDetectedWebpageLanguage);
    EXPECT_EQ(detections, 1);
    EXPECT_EQ(level, 1u) << "German is not among the user's languages";
    EXPECT_TRUE(context->shouldOfferTranslationUI());
    EXPECT_EQ(context->availableTargetLocaleIdentifiers(), std::vector<std::string>{"en_US"});
    EXPECT_TRUE(context->validateTargetLocale("en_US"));
    // No pair leads to German, and the page is German already, so it is refused as a target
    // although it is a well-formed locale.
    EXPECT_FALSE(context->validateTargetLocale("de"));
    // A second detection with another language keeps the first.
    EXPECT_EQ(detect("fr: Le chat est sur la table"), "de");
    EXPECT_EQ(context->webpageLocale(), "de");
    EXPECT_EQ(detections, 1);
}

TEST_F(TranslationContextTest, UnsupportedAndEmptySamples) {
    // An empty string is expected, not detect's "<no answer>": the completion is called even when
    // there is nothing to identify. The scripted translator would have counted Finnish for this
    // text, so the empty answer is the context's own.
    EXPECT_EQ(detect(""), "") << "empty samples identify nothing";
    EXPECT_EQ(context->state(), KRTTranslationStateNone);
    // The service names no dominant locale here, so the language comes from its counts of
    // unsupported ones, where fi has 2 and the unknown code 1. The page counts as detected, though
    // nothing can be offered for it.
    EXPECT_EQ(detect("Hyvää huomenta"), "fi");
    EXPECT_EQ(context->state(), KRTTranslationStateDetectedWebpageLanguage);
    EXPECT_FALSE(context->shouldOfferTranslationUI()) << "no pair translates Finnish";
    context->contentExtractorDidExtractContent(*page, {paragraph("p1", "huomenta")});
    scheduler.runUntilIdle();
    EXPECT_TRUE(translator->requests.empty()) << "text found while nothing is being translated is sent nowhere";
    // The switch takes effect on the next question without any notification. German pages lose
    // their target as well, since with translation off no target is available and none validates.
    outside::Defaults::standard()->setBool(false, KRTTranslationEnabledSettingsKey);
    EXPECT_TRUE(context->availableTargetLocaleIdentifiers().empty());
    EXPECT_FALSE(context->validateTargetLocale("en_US"));
}

// Every detection is reported, a language no pair translates too; the samples are described
// by their UTF-16 lengths.
TEST_F(TranslationContextTest, AnUnsupportedLanguageIsReportedAndItsSamplesDescribedByUTF16Length) {
    TranslationLogRecorder log;
    auto analytics = std::make_shared<AnalyticsRecorder>();
    // The shared logger belongs to the process, so it is set for the detection alone and taken
    // away before the assertions.
    KRTAnalyticsLogger::setSharedLogger(analytics);
    EXPECT_EQ(detect("Hyv\xC3\xA4\xC3\xA4 huomenta"), "fi");
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    EXPECT_EQ(analytics->events, std::vector<std::string>{"detected fi en_US 00 none 1 0"})
        << "a page in an unsupported language still counts for analytics";
    EXPECT_TRUE(log.messagesStartingWith("Detected language").empty()) << "analytics are reported to the logger, not to the log";
    const auto unsupported = log.messagesStartingWith("Unable to determine webpage locale");
    ASSERT_EQ(unsupported.size(), 1u);
    // "Hyvää" is 5 units, the space 1 and "huomenta" 8, which makes 14. Counted in bytes the two
    // letters ä would take 2 each and the length would come out as 16.
    EXPECT_NE(unsupported[0].find("length(s): [14]"), std::string::npos) << "two-byte letters are one unit each: " << unsupported[0];
    EXPECT_EQ(log.messagesStartingWith("Sample 0:").size(), 1u) << "the samples go to the debug log";
}

// Validation on the work queue gives the synchronous answer there; without an answer about the
// pairs, the list not bound to the page is the preferred locales themselves.
TEST_F(TranslationContextTest, TargetsAreValidatedOnTheWorkQueueAndNoPairsLeaveThePreferredLocales) {
    detect("de: Der Hund");
    std::vector<std::pair<std::string, bool>> answers;
    // The target is captured by value because the completions run after the loop has ended, when
    // its variable no longer exists.
    for (const char* target : {"en_US", "de", "fr"})
        context->validateTargetLocale(target, [&, target](bool valid) {
            EXPECT_TRUE(context->internalQueue()->isCurrent());
            answers.emplace_back(target, valid);
        });
    EXPECT_TRUE(answers.empty()) << "answers come from the work queue";
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{{"en_US", true}, {"de", false}, {"fr", false}}));

    // Gives its answers at once, but the answer about the pairs is no value, as from a service
    // that could not say. Everything else is permissive, so the missing pairs alone decide the two
    // checks below.
    struct NoPairs final : KRTTranslationContextPreferenceProviding {
        bool isTranslationEnabled() override { return true; }
        bool hasConsentedToFirstTimeAlert() override { return true; }
        void setConsentedToFirstTimeAlert(bool) override {}
        bool isContinuedTranslationEnabled() override { return false; }
        bool debugAlwaysShowConsentAlert() override { return false; }
        bool hideMessageInUnifiedField() override { return false; }
        bool debugDelayLanguageDetection() override { return false; }
        void isTranslationSupportedForCurrentRegionWithCompletionHandler(std::function<void(bool)> c) override { c(true); }
        void supportedLocalePairsWithCompletionHandler(std::function<void(std::optional<std::vector<KRTLocalePairPtr>>)> c) override { c(std::nullopt); }
        std::vector<std::string> userPreferredTargetLocales() override { return {"en_US", "es_ES"}; }
    };
    auto provider = std::make_shared<NoPairs>();
    // Changing the provider starts a new round of questions, so the scheduler is run before the
    // lists are read; until then the earlier provider's answers could still be in use.
    context->setPreferenceProvider(provider);
    scheduler.runUntilIdle();
    EXPECT_EQ(context->allowedTargetLocaleIdentifiers(), (std::vector<std::string>{"en_US", "es_ES"}));
    EXPECT_FALSE(context->validateTargetLocale("en_US")) << "no pair, nothing to translate with";
}

// The announcement is off when the person hides it; once translating, no target is offered; the
// allowed list is kept until the availability changes.
TEST_F(TranslationContextTest, LevelsListsAndTheAllowedListsCache) {
    detect("de: Der Hund");
    EXPECT_EQ(context->detectionNotificationLevel(), 1u);
    // The level is worked out from the settings each time it is asked, so hiding and showing the
    // message again needs no notification, unlike the allowed list below.
    outside::Defaults::standard()->setBool(true, KRTTranslationHideMessageInUnifiedFieldSettingsKey);
    EXPECT_EQ(context->detectionNotificationLevel(), 0u) << "hidden by the person";
    outside::Defaults::standard()->setBool(false, KRTTranslationHideMessageInUnifiedFieldSettingsKey);

    // The list is first read while translation is off, and that empty result is what gets cached.
    // Switching translation back on does not refresh it; the availability notification followed by
    // a run of the scheduler does.
    outside::Defaults::standard()->setBool(false, KRTTranslationEnabledSettingsKey);
    EXPECT_TRUE(context->allowedTargetLocaleIdentifiers().empty());
    outside::Defaults::standard()->setBool(true, KRTTranslationEnabledSettingsKey);
    EXPECT_TRUE(context->allowedTargetLocaleIdentifiers().empty()) << "cached until the availability changes";
    outside::NotificationCenter::defaultCenter().post(std::string(KRTTranslationAvailabilityDidChangeNotificationName), nullptr, {});
    scheduler.runUntilIdle();
    EXPECT_EQ(context->allowedTargetLocaleIdentifiers(), std::vector<std::string>{"en_US"});

    translatePage({paragraph("p1", "hund")});
    EXPECT_EQ(context->state(), KRTTranslationStateShowingTranslation);
    EXPECT_TRUE(context->availableTargetLocaleIdentifiers().empty()) << "nothing more to offer while the page is translated";
    // The allowed list does not depend on the page's state, so it still holds English while the
    // available list is empty. Code that offers a target has to ask for the available list.
    EXPECT_EQ(context->allowedTargetLocaleIdentifiers(), std::vector<std::string>{"en_US"});
    EXPECT_FALSE(context->shouldOfferTranslationUI());
    EXPECT_EQ(context->detectionNotificationLevel(), 0u);
}

// Goes through refusal, a host that cannot ask, and consent, with the same request each time. A
// request that is turned down leaves the page detected and untouched, so the person can ask again;
// the stored consent makes the last request skip the question.
TEST_F(TranslationContextTest, ConsentDecidesWhetherTheTranslationStarts) {
    detect("de: Der Hund");
    host->consents = false;
    context->requestTranslatingWebpageToLocale("en_US", nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(page->begun, 0);
    // The state is still the detected one, not an error or an empty state. The next request can
    // therefore start from here without a new detection.
    EXPECT_EQ(context->state(), KRTTranslationStateDetectedWebpageLanguage);
    host->implementsConsent = false;
    context->requestTranslatingWebpageToLocale("en_US", nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(page->begun, 0) << "a host that cannot ask gets no translation";
    host->implementsConsent = true;
    host->consents = true;
    context->requestTranslatingWebpageToLocale("en_US", nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(page->begun, 1);
    EXPECT_EQ(context->state(), KRTTranslationStateExtractingOriginalText);
    // The consent is written to the settings, not just kept in the context, so other contexts
    // reading the same setting find it too.
    EXPECT_TRUE(outside::Defaults::standard()->boolForKey(KRTTranslationConsentedToFirstTimeAlertSettingsKey));
    // The number is remembered instead of written out, since the two refused requests above raised
    // it as well.
    int asked = host->consentAsked;
    context->requestTranslatingWebpageToLocale("en_US", nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(host->consentAsked, asked) << "consent is asked once";
}

TEST_F(TranslationContextTest, ParagraphsAreTranslatedAndFilledWithExcludedTextKept) {
    detect("de: Der Hund");
    // A paragraph with a text part and an excluded part. The scripted translator would turn "make"
    // into "MAKE" if it were sent as translatable, so the unchanged word shows that the exclusion
    // reached the service.
    KRTTextManipulationItem mixed = paragraph("p2", "lauf ");
    mixed.tokens.push_back({"p2-1", "make", true, {}});
    translatePage({paragraph("p1", "der hund"), mixed});
    ASSERT_EQ(page->filled.size(), 2u);
    EXPECT_EQ(page->filled[0].tokens[0].content, "DER HUND");
    EXPECT_EQ(page->filled[1].tokens[1].content, "make");
    EXPECT_EQ(context->state(), KRTTranslationStateShowingTranslation);
    ASSERT_EQ(translator->requests.size(), 2u);
    EXPECT_EQ(translator->requests[0].sourceLocale, "de");
    EXPECT_EQ(translator->requests[0].targetLocale, "en_US");
    EXPECT_EQ(translator->requests[0].taskHint, tr::kWebpageTranslationTask);
    // The host's private browsing answer has no value here, so the page's address is not given to
    // the session. In the navigation test the host answers false and the address is passed on.
    EXPECT_TRUE(translator->sessionURLs.empty()) << "a host that does not say is treated as private";
    EXPECT_FALSE(translator->requests[1].ranges[1].shouldTranslate);
    // With the service switched off the page gets its own text back.
    outside::Defaults::standard()->setBool(false, KRTTranslationUseTranslationAPIsSettingsKey);
    // More text found on a page already translated goes the same way as the first batch. With the
    // service off it is filled back unchanged: "kalt", where the scripted translator would give
    // "KALT".
    context->contentExtractorDidExtractContent(*page, {paragraph("p3", "kalt")});
    scheduler.runUntilIdle();
    EXPECT_EQ(page->filled.back().tokens[0].content, "kalt");
}

TEST_F(TranslationContextTest, AnErrorAtItsThresholdShowsOneAlert) {
    // Lowers the threshold so that the first error already counts as enough; otherwise the two
    // failing paragraphs would stay under the service's limit of five.
    outside::Defaults::standard()->setBool(true, KRTTranslationLowErrorAlertThresholdSettingsKey);
    detect("de: Der Hund");
    translatePage({paragraph("p1", "FAIL one"), paragraph("p2", "FAIL two")});
    // Two paragraphs fail, but the page shows one alert. The recorded line is the title and the
    // message joined by a bar.
    EXPECT_EQ(host->alerts, std::vector<std::string>{"Unable to translate webpage|An error occurred during translation."});
    EXPECT_EQ(context->state(), KRTTranslationStateError);
    EXPECT_TRUE(page->filled.empty());
    translator->failureCode = 3;  // not worth telling: no alert, whatever the threshold
    // Without a new page the second failure would be silent just because an alert was already
    // shown. The navigation clears that, so the missing alert can only come from the code 3.
    context->owningWebViewDidCommitNavigationWithURL("https://www.example.de/b", nullptr);
    scheduler.runUntilIdle();
    detect("de: Der Hund");
    translatePage({paragraph("p1", "FAIL")});
    EXPECT_EQ(host->alerts.size(), 1u);
}

// An alert is said to be shown only by a host that shows it; a host without alerts gets the
// fault line alone.
TEST_F(TranslationContextTest, TheErrorAlertIsLoggedAsShownOnlyWhenTheHostShowsIt) {
    outside::Defaults::standard()->setBool(true, KRTTranslationLowErrorAlertThresholdSettingsKey);
    for (bool shows : {true, false}) {
        host->implementsErrorAlert = shows;
        // The flag becomes the last part of the address, 1 and then 0, so each turn begins on a
        // new page whose error counts are cleared.
        context->owningWebViewDidCommitNavigationWithURL("https://www.example.de/" + std::to_string(shows), nullptr);
        scheduler.runUntilIdle();
        detect("de: Der Hund");
        // Made after the detection and destroyed at the end of the turn, so each turn reads only
        // its own translation's lines, and the sink is free again before the next recorder takes
        // it.
        TranslationLogRecorder log;
        translatePage({paragraph("p1", "FAIL")});
        EXPECT_EQ(log.messagesStartingWith("Showing user error message").size(), shows ? 1u : 0u) << "shows " << shows;
        EXPECT_EQ(log.messagesStartingWith("Reached error threshold but can't show").size(), shows ? 0u : 1u) << "shows " << shows;
        EXPECT_EQ(context->state(), KRTTranslationStateError);
    }
}

// Errors reach the logs and the diagnostic records (which go out with feedback) by their
// domain and code, and those of the errors under them: the service's own description quotes
// the page.
TEST_F(TranslationContextTest, ErrorsAreLoggedAndRecordedByDomainAndCodeOnly) {
    outside::Defaults::standard()->setBool(true, KRTTranslationLowErrorAlertThresholdSettingsKey);
    detect("de: Der Hund");
    TranslationLogRecorder log;
    // Fails with code 8 and raises the page's one alert. The next paragraph fails with code 9 on
    // the same page, which leads to the other line, the one about an alert already shown.
    translatePage({paragraph("p1", "FAIL geheim")});
    translator->failureCode = 9;
    context->contentExtractorDidExtractContent(*page, {paragraph("p2", "FAIL geheim")});
    scheduler.runUntilIdle();
    auto fill = outside::Error::withDescription(std::string(outside::webengine::kTextManipulationItemErrorDomain), 1, "Could not write \"geheim\"");
    // An error under another is written after an arrow, here as "1 <- com.example.Inner 7". Both
    // descriptions hold the page's word, so a leak at either level would be found below.
    fill.setUnderlyingError(outside::Error::withDescription("com.example.Inner", 7, "geheim"));
    context->contentFillerDidCompleteFillingItem(*page, paragraph("p3", "hund"), fill);
    scheduler.runUntilIdle();
    std::optional<KRTTranslationDiagnosticData> data;
    context->generateDiagnosticDataForPurpose(0, [&](KRTTranslationDiagnosticData d) { data = std::move(d); });
    scheduler.runUntilIdle();

    const std::string domain(tr::kTranslationErrorDomain);
    for (const auto& [prefix, count] : std::vector<std::pair<std::string, std::size_t>>{
             {"Error translating request for paragraph 'p1': " + domain + " 8; webpage URL: ", 1},
             {"Showing user error message because its threshold was met: " + domain + " 8", 1},
             {"Not showing error alert since we've already shown an error on this page; new error: " + domain + " 9", 1},
             {"Failed to fill translated content into webpage with error: " + std::string(outside::webengine::kTextManipulationItemErrorDomain) +
                  " 1 <- com.example.Inner 7; content: ",
              1}})
        EXPECT_EQ(log.messagesStartingWith(prefix).size(), count) << prefix;
    // Checks each record the recorder heard, debug ones included, not just the lines named above,
    // so a new log line that quotes a paragraph fails here too.
    for (const auto& record : log.records) EXPECT_EQ(record.message.find("geheim"), std::string::npos) << record.message;
    ASSERT_TRUE(data);
    // Only the two errors from translating are in the diagnostic list; the failed fill of p3 is
    // logged but not recorded. The text is compared whole, so the order of the errors and of the
    // keys counts.
    EXPECT_EQ(*data->errorsAsJSON, "[{\"error\":\"" + domain + " 8\",\"paragraphIdentifier\":\"p1\"},"
                                   "{\"error\":\"" + domain + " 9\",\"paragraphIdentifier\":\"p2\"}]");
}

// The host belongs to the work queue: read from elsewhere the context waits for the queue and
// answers it; read from work running on that queue it is a programming error that names the queue.
TEST_F(TranslationContextTest, TheHostIsReadByWaitingForTheWorkQueue) {
    // Read from outside the work queue, the call waits there and returns the host. Doing the same
    // wait on the queue itself would block for ever, which is why that use ends the process
    // instead.
    EXPECT_EQ(context->delegate().lock(), host);
    // In this style gtest starts the test program again for the child process instead of only
    // forking, so the child does not depend on the state of other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death happens in the child process, so the context of this test stays usable for
    // TearDown. The last argument is a regular expression matched against the child's error
    // output, and the queue's name has to appear in it.
    EXPECT_DEATH(
        {
            context->internalQueue()->async([this] { context->delegate(); });
            scheduler.runUntilIdle();
        },
        "com.zantic.Lumora.TranslationContext");
}

// The lines about a host that lacks an operation name the host's own class.
TEST_F(TranslationContextTest, LinesAboutAMissingHostOperationNameTheHostsClass) {
    outside::Defaults::standard()->setBool(true, KRTTranslationLowErrorAlertThresholdSettingsKey);
    detect("de: Der Hund");
    // All three operations are taken away at once, then consent is given back before the
    // translation, since a request that is not granted would not reach the failing paragraph and
    // its alert.
    host->implementsErrorAlert = host->implementsFeedbackConsent = host->implementsConsent = false;
    TranslationLogRecorder log;
    context->requestTranslatingWebpageToLocale("en_US", nullptr);
    scheduler.runUntilIdle();
    host->implementsConsent = true;
    translatePage({paragraph("p1", "FAIL")});
    context->requestSendFeedbackWithCompletionHandler([](bool) {});
    scheduler.runUntilIdle();
    // Each line is expected exactly once. The class name includes the unnamed namespace, because
    // the name is that of the host's real type, not of the interface the context knows it by.
    for (const std::string prefix :
         {"Delegate <(anonymous namespace)::Host> does not implement selector -translationContext:showFirstTimeConsentAlertWithCompletionHandler:",
          "Reached error threshold but can't show user an error message because delegate '(anonymous namespace)::Host' doesn't respond",
          "Delegate <(anonymous namespace)::Host> does not implement selector -translationContext:showFeedbackConsentAlertWithCompletionHandler:"})
        EXPECT_EQ(log.messagesStartingWith(prefix).size(), 1u) << prefix;
}

// Once consent is given a request runs its steps in one order: the previous translation's
// scroll record is replaced (and so submitted) before the line that the page is translated,
// extraction begins, the caller hears back (at once from a host that cannot give the
// address), and only then is the request reported.
TEST_F(TranslationContextTest, AGrantedRequestRunsItsStepsInOrder) {
    host->implementsURL = false;
    detect("de: Der Hund");
    // The first request creates a scroll record, so the second one has something to replace. The
    // event list is attached after it, so nothing of the first request shows up in the order
    // checked below.
    context->requestTranslatingWebpageToLocale("en_US", nullptr);
    scheduler.runUntilIdle();
    std::vector<std::string> events;
    page->events = &events;
    // Writes into the same list as the page, the log sink and the caller's completion. With a
    // single list the order between these separate listeners can be compared at all.
    struct Analytics final : KRTAnalyticsLogger {
        explicit Analytics(std::vector<std::string>& events) : events(events) {}
        void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
        void didRequestTranslatingToLocale(const std::string&, const std::string&, bool, bool) override { events.push_back("request reported"); }
        void reportFirstInteractionAfterTranslation(std::int64_t, float) override { events.push_back("scroll record submitted"); }
        std::vector<std::string>& events;
    };
    KRTAnalyticsLogger::setSharedLogger(std::make_shared<Analytics>(events));
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.message.starts_with("Translating page from")) events.push_back("Translating page from");
    });
    context->requestTranslatingWebpageToLocale("en_US", [&] { events.push_back("caller told"); });
    scheduler.runUntilIdle();
    // The sink, the logger and the page all refer to the local list, so they are detached before
    // it goes out of scope. TearDown still releases the context, and events from that would
    // otherwise be written to a vector that no longer exists.
    outside::log::setSinkForTesting(nullptr);
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    page->events = nullptr;
    EXPECT_EQ(events, (std::vector<std::string>{"scroll record submitted", "Translating page from", "extraction begins", "caller told",
                                                "request reported"}));
}

// A failed fill is logged with the page's address; progress counts the paragraph as done.
TEST_F(TranslationContextTest, AFailedFillIsLoggedWithThePagesAddress) {
    detect("de: Der Hund");
    auto item = paragraph("p1", "hund");
    translatePage({item});
    TranslationLogRecorder log;
    // The page does not report fills on its own, so the failure is reported by hand. The same item
    // is used as in the translation, which lets the context recognise the paragraph by its
    // identifier.
    context->contentFillerDidCompleteFillingItem(*page, item, outside::Error(std::string(outside::webengine::kTextManipulationItemErrorDomain), 1));
    scheduler.runUntilIdle();
    EXPECT_EQ(log.messagesStartingWith("Failed to fill translated content into webpage with error").size(), 1u);
    EXPECT_EQ(log.messagesStartingWith("Failed to fill translated content on page with URL").size(), 1u);
    const auto progress = log.messagesStartingWith("Progress for <KRTTranslationContext: ");
    ASSERT_EQ(progress.size(), 1u);
    // The failed paragraph counts as translated, 1 of 1. Without this a single fill that fails
    // would keep the progress from reaching its end.
    EXPECT_NE(progress[0].find(": Translated 1 new paragraph(s); total translated paragraphs: 1; initially extracted paragraphs: 1;"),
              std::string::npos)
        << progress[0];
}

// The progress of a translation is told in the debug log step by step.
TEST_F(TranslationContextTest, ProgressStepsAreLogged) {
    detect("de: Der Hund");
    TranslationLogRecorder log;
    context->requestTranslatingWebpageToLocale("en_US", nullptr);
    scheduler.runUntilIdle();
    // The first two paragraphs come before the initial extraction is finished and belong to the
    // initial set; p3 comes after it. It is logged as new, but the number of initially extracted
    // paragraphs stays at 2.
    context->contentExtractorDidExtractContent(*page, {paragraph("p1", "hund"), paragraph("p2", "katze")});
    context->contentExtractorDidFinishExtractingInitialContent(*page);
    context->contentExtractorDidExtractContent(*page, {paragraph("p3", "maus")});
    scheduler.runUntilIdle();
    std::vector<std::string> steps;
    // Cuts off the context's own description, which differs between runs, by taking what follows
    // the first ">: "; the 3 is the length of that mark.
    for (const auto& message : log.messagesStartingWith("Progress for <KRTTranslationContext: ")) steps.push_back(message.substr(message.find(">: ") + 3));
    const std::vector<std::string> expected = {
        "Updating delegate whether to report progress in unified field: YES",
        "Extracted 2 new paragraphs; part of initial set: YES; now have 2 initially extracted paragraphs",
        "Finished extracting initial paragraphs with count 2; translated paragraphs: 0;",
        "Extracted 1 new paragraphs; part of initial set: NO; now have 2 initially extracted paragraphs",
    };
    // Four expected lines and the starting one make at least five. Only the starting line has a
    // fixed place; the others may stand anywhere among further lines, so adding a progress message
    // does not break this test.
    ASSERT_GE(steps.size(), expected.size() + 1);
    EXPECT_EQ(steps[0], "Starting progress for extracting content");
    for (const auto& line : expected)
        EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [&](const std::string& s) { return s.starts_with(line); })) << line;
}

// The host forwards a decided policy with the current back/forward item: only the main frame's
// navigation saves the page's snapshot there. Going back forwards to the item's store.
TEST_F(TranslationContextTest, OnlyAMainFrameNavigationSavesTheSnapshot) {
    // Counts the writes as well as keeping the snapshot, because storing no snapshot and not
    // storing at all would look the same from the snapshot alone.
    struct Item final : KRTTranslationContextSnapshotStoring {
        std::optional<KRTTranslationContextSnapshot> _lumora_translationContextSnapshot() override { return snapshot; }
        void _lumora_setTranslationContextSnapshot(std::optional<KRTTranslationContextSnapshot> s) override {
            ++writes;
            snapshot = std::move(s);
        }
        std::optional<KRTTranslationContextSnapshot> snapshot;
        int writes = 0;
    };
    detect("de: Der Hund");
    translatePage({paragraph("p1", "hund")});
    outside::webengine::NavigationAction action;
    action.navigationType = outside::webengine::NavigationType::LinkActivated;
    // The source frame is the main one from the start, so the first decision would save the
    // snapshot if the context looked at the source instead of the subframe it targets.
    action.sourceFrame.isMainFrame = true;
    outside::webengine::FrameInfo subframe;
    subframe.isMainFrame = false;
    action.targetFrame = subframe;
    auto item = std::make_shared<Item>();
    context->owningWebViewDidDecidePolicy(1, action, item);
    scheduler.runUntilIdle();
    EXPECT_EQ(item->writes, 0) << "the target frame decides, and it is a subframe";

    action.targetFrame.reset();  // a new window: the source frame, the main one, decides
    context->owningWebViewDidDecidePolicy(1, action, item);
    scheduler.runUntilIdle();
    ASSERT_TRUE(item->snapshot);
    EXPECT_EQ(item->snapshot->state, KRTTranslationStateShowingTranslation);
    EXPECT_EQ(item->snapshot->webpageLocale, "de");

    // Going back needs both calls in this order: the first names the item to restore from, the
    // commit then applies its snapshot. The snapshot is removed from the item, so a second visit
    // cannot restore stale data from it.
    context->owningWebViewWillNavigateToBackForwardListItem(item, true);
    context->owningWebViewDidCommitNavigationWithURL("https://www.example.de/a", nullptr);
    scheduler.runUntilIdle();
    EXPECT_FALSE(item->snapshot);
    EXPECT_EQ(context->state(), KRTTranslationStateShowingTranslation) << "restored from the item's snapshot";
}

// The engine's own back-forward item keeps the snapshot of the page left, and a highlight, for
// its lifetime; a later item has neither.
TEST_F(TranslationContextTest, ThePageLeftKeepsItsSnapshotOnTheEnginesBackForwardItem) {
    detect("de: Der Hund");
    translatePage({paragraph("p1", "hund")});
    auto item = std::make_shared<outside::webengine::BackForwardListItem>("https://www.example.de/a");
    auto later = std::make_shared<outside::webengine::BackForwardListItem>("https://www.example.de/b");
    EXPECT_FALSE(_lumora_translationContextSnapshot(*item));
    // No item gives no store, so a navigation without a current back-forward item can pass the
    // result on without a check of its own.
    EXPECT_FALSE(lumora_translationContextSnapshotStore(nullptr));
    outside::webengine::NavigationAction action;
    action.navigationType = outside::webengine::NavigationType::LinkActivated;
    action.sourceFrame.isMainFrame = true;
    // Here the target frame is given and is the main frame, while the test above leaves it out for
    // a new window. Both ways save the snapshot.
    action.targetFrame = action.sourceFrame;
    context->owningWebViewDidDecidePolicy(outside::webengine::NavigationActionPolicyAllow, action, lumora_translationContextSnapshotStore(item));
    scheduler.runUntilIdle();
    auto kept = _lumora_translationContextSnapshot(*item);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, KRTTranslationStateShowingTranslation);
    EXPECT_EQ(kept->webpageLocale, "de");
    EXPECT_FALSE(_lumora_translationContextSnapshot(*later));

    auto highlight = std::make_shared<std::string>("a quote");
    lumora_setHighlight(*item, highlight);
    // Compares the pointers, so the item gives back the very object it was given. Setting null
    // removes it again, which the last check of this group confirms.
    EXPECT_EQ(lumora_highlight(*item), highlight);
    EXPECT_FALSE(lumora_highlight(*later));
    lumora_setHighlight(*item, nullptr);
    EXPECT_FALSE(lumora_highlight(*item));

    // Going back there takes the snapshot off the item and restores the translation.
    context->owningWebViewWillNavigateToBackForwardListItem(lumora_translationContextSnapshotStore(item), true);
    context->owningWebViewDidCommitNavigationWithURL("https://www.example.de/a", nullptr);
    scheduler.runUntilIdle();
    // The snapshot is taken off the engine's item as it was off the scripted one, so the adapter
    // passes on the removal and not only the reading.
    EXPECT_FALSE(_lumora_translationContextSnapshot(*item));
    EXPECT_EQ(context->state(), KRTTranslationStateShowingTranslation);
}

TEST_F(TranslationContextTest, NavigationsResetContinueAndRestore) {
    // With a plain "not private" the session is given the page's address, which is checked after
    // the translation below.
    host->privateBrowsing = false;
    detect("de: Der Hund");
    translatePage({paragraph("p1", "hund")});
    EXPECT_EQ(translator->sessionURLs, std::vector<std::string>{host->url});
    // A link within the site continues the translation once the new page is German too.
    context->owningWebViewWillNavigateAndSaveCurrentSnapshotToStore(nullptr, true);
    context->owningWebViewDidCommitNavigationWithURL("https://shop.example.de/next", nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(context->state(), KRTTranslationStateContinueTranslationPendingDetection);
    int beganBefore = page->begun;
    // The new page is German again, so extraction begins without a request or a question to the
    // host. The count is compared with the one before, since the first translation already raised
    // it.
    detect("de: Die Katze");
    EXPECT_EQ(page->begun, beganBefore + 1) << "translated again without asking";
    EXPECT_EQ(context->state(), KRTTranslationStateExtractingOriginalText);
    // A page elsewhere starts afresh.
    context->owningWebViewWillNavigateAndSaveCurrentSnapshotToStore(nullptr, true);
    // other.example is a different site, so nothing is continued: the state and the language are
    // both cleared, although the same call was made before leaving.
    context->owningWebViewDidCommitNavigationWithURL("https://other.example/", nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(context->state(), KRTTranslationStateNone);
    EXPECT_EQ(context->webpageLocale(), "");

    // A page the engine kept comes back translated from its snapshot.
    struct Item final : KRTTranslationContextSnapshotStoring {
        std::optional<KRTTranslationContextSnapshot> _lumora_translationContextSnapshot() override { return snapshot; }
        void _lumora_setTranslationContextSnapshot(std::optional<KRTTranslationContextSnapshot> s) override { snapshot = std::move(s); }
        std::optional<KRTTranslationContextSnapshot> snapshot;
    };
    auto item = std::make_shared<Item>();
    // Holds the state, the target, the page's language and its address. The address is the same as
    // the one committed below.
    item->snapshot = KRTTranslationContextSnapshot{KRTTranslationStateShowingTranslation, "en_US", "de", "https://www.example.de/a"};
    // Enters through the call that takes the store directly, while the tests above use the one
    // named for the list item. Both end in the same restored state.
    context->owningWebViewWillNavigateToBackForwardListItemWithSnapshotStore(item, true);
    context->owningWebViewDidCommitNavigationWithURL("https://www.example.de/a", nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(context->state(), KRTTranslationStateShowingTranslation);
    EXPECT_EQ(context->webpageLocale(), "de");
    EXPECT_FALSE(item->snapshot) << "the item's snapshot is taken";
}

// The scroll record is the translated page's: the navigation away submits it, and scrolling on
// the next page, not translated, records nothing more.
TEST_F(TranslationContextTest, TheScrollRecordIsSubmittedWhenItsPageIsLeft) {
    std::vector<std::string> submissions;
    // Keeps just the lines that submitting a scroll record writes. The list is copied once after
    // leaving the page, so later lines can be told from the first.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.message.starts_with("First interaction")) submissions.push_back(r.message);
    });
    detect("de: Der Hund");
    translatePage({paragraph("p1", "hund")});
    context->updateMaxVisibleHeightPercentageIfNeeded(0.25, true);
    scheduler.runUntilIdle();
    const auto beforeLeaving = submissions.size();
    context->owningWebViewDidCommitNavigationWithURL("https://other.example/", nullptr);
    scheduler.runUntilIdle();
    const auto afterLeaving = submissions;
    // The new page has no translation, so this 0.9 has no record to go to. Had the old record been
    // left open, it would have raised its 0.25 after it was submitted.
    context->updateMaxVisibleHeightPercentageIfNeeded(0.9, true);
    scheduler.runUntilIdle();
    // Releasing the context submits a record that is still open, so one wrongly started for the
    // second page would show up now and break the comparison with the earlier copy.
    context.reset();
    scheduler.runUntilIdle();
    outside::log::setSinkForTesting(nullptr);

    EXPECT_EQ(beforeLeaving, 0u) << "the record is still open while its page shows";
    ASSERT_EQ(afterLeaving.size(), 1u) << "leaving the page submits its record";
    EXPECT_NE(afterLeaving[0].find("at most 0.25 of the page height"), std::string::npos) << afterLeaving[0];
    EXPECT_EQ(submissions, afterLeaving) << "the next page's scrolling reaches no record";
}

// Progress is measured on finished fills, not on translated text: the scripted translator has
// answered for all ten paragraphs while the estimate is still 0. By default it covers the
// paragraphs in view; scope 0 covers all that were extracted.
TEST_F(TranslationContextTest, ProgressCountsTheParagraphsFirstInView) {
    detect("de: Der Hund");
    EXPECT_EQ(context->estimatedProgress(), 1.0) << "nothing is being translated";
    std::vector<KRTTextManipulationItem> items;
    // The first four of ten paragraphs are visible. Filling those four gives 4 of 4, so 1.0 in the
    // default scope, and 4 of 10, so 0.4, in scope 0.
    for (int i = 0; i < 10; ++i) items.push_back(paragraph("p" + std::to_string(i), "hund", i < 4));
    context->requestTranslatingWebpageToLocale("en_US", nullptr);
    scheduler.runUntilIdle();
    // An extraction in progress gives 0.0 and not the 1.0 of an idle context, so a bar does not
    // appear finished before the number of paragraphs is known.
    EXPECT_EQ(context->estimatedProgress(), 0.0) << "before the initial extraction ends";
    context->contentExtractorDidExtractContent(*page, items);
    context->contentExtractorDidFinishExtractingInitialContent(*page);
    scheduler.runUntilIdle();
    EXPECT_EQ(context->estimatedProgress(), 0.0);
    for (int i = 0; i < 4; ++i) context->contentFillerDidCompleteFillingItem(*page, items[static_cast<std::size_t>(i)], std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_EQ(context->estimatedProgress(), 1.0);
    EXPECT_DOUBLE_EQ(context->estimatedProgressWithScope(0), 0.4);
    EXPECT_TRUE(context->createFluidProgressState());
    ASSERT_TRUE(context->progressState());
    EXPECT_TRUE(context->progressState()->hasCommittedLoad);
    context->owningWebViewDidCommitNavigationWithURL("https://www.example.de/b", nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(context->estimatedProgressWithScope(0), 1.0) << "a new page starts its counts afresh";
    // The bar the host gives is held weakly.
    EXPECT_TRUE(context->fluidProgressController().expired());
    auto controller = KRTFluidProgressController::make();
    context->setFluidProgressController(controller);
    EXPECT_EQ(context->fluidProgressController().lock(), controller);
    // The test drops the only owner, and the context's reference expires with it. Callers have to
    // lock the controller each time and accept that it may be gone.
    controller.reset();
    EXPECT_TRUE(context->fluidProgressController().expired());
}

// Follows one translation with a success and a failure into the data made for two purposes.
// Purpose 1 includes the page's address and can be written to files; purpose 0 is the compact form
// for feedback, on one line and without the address.
TEST_F(TranslationContextTest, DiagnosticDataRecordsThePageAndWritesItsFiles) {
    host->url = "https://www.x.y/page";
    detect("de: Der Hund");
    translatePage({paragraph("p1", "hund"), paragraph("p2", "FAIL")});
    std::optional<KRTTranslationDiagnosticData> data;
    context->generateDiagnosticDataForPurpose(1, [&](KRTTranslationDiagnosticData d) { data = std::move(d); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->URLString(), "https://www.x.y/page");
    EXPECT_EQ(data->extractedParagraphs().size(), 2u);
    EXPECT_EQ(data->translatedParagraphs().size(), 1u);
    // The data reaches the callback as a copy, which lacks the list of errors but keeps their
    // JSON. Code that needs the errors after a copy has to read the text.
    EXPECT_TRUE(data->errors().empty()) << "a copy leaves the errors behind";
    EXPECT_NE(data->errorsAsJSON->find("\"paragraphIdentifier\":\"p2\""), std::string::npos);
    EXPECT_NE(data->extractedParagraphsAsJSON->find("\"URL\""), std::string::npos);
    auto folder = outside::xdg::tempDir() / "TranslationDiagnostics";
    ASSERT_TRUE(outside::createDirectories(folder));
    auto first = data->saveDiagnosticDataAsTemporaryFiles(folder);
    auto second = data->saveDiagnosticDataAsTemporaryFiles(folder);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].filename(), "Translation-x_y-Extracted.json");
    EXPECT_EQ(first[1].filename(), "Translation-x_y-Translated.json");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[0], first[0]) << "an earlier file is never replaced";
    KRTTranslationDiagnosticData empty;
    EXPECT_EQ(empty.fileNameHost(), "");
    // The host as the person sees it: a punycode label in Unicode.
    KRTTranslationDiagnosticData named;
    named.setURLString("https://www.xn--mnchen-3ya.example/karte");
    EXPECT_EQ(named.fileNameHost(), "m\xC3\xBCnchen_example");
    std::filesystem::remove_all(folder);
    // Compact JSON for feedback, without the address.
    context->generateDiagnosticDataForPurpose(0, [&](KRTTranslationDiagnosticData d) { data = std::move(d); });
    scheduler.runUntilIdle();
    EXPECT_EQ(data->extractedParagraphsAsJSON->find("URL"), std::string::npos);
    EXPECT_EQ(data->extractedParagraphsAsJSON->find('\n'), std::string::npos);
}

// The JSON makers answer before they return; a page without errors gives "[]".
TEST_F(TranslationContextTest, TheJSONMakersAnswerBeforeTheyReturn) {
    std::optional<std::string> errors, content;
    // The scheduler is not run in this test at all, so an answer that came through a queue would
    // leave the optionals empty and fail both checks.
    context->generateJSONVersionOfErrors({}, [&](std::string json) { errors = json; });
    context->generateJSONVersionOfContent({}, 0, [&](std::string json) { content = json; });
    EXPECT_EQ(errors, std::optional<std::string>("[]"));
    // No paragraphs still give an object with an empty list, so a reader finds the same shape as
    // for a translated page.
    EXPECT_EQ(content, std::optional<std::string>("{\"paragraphs\":[]}"));
}

// However many earlier files carry the name, the next gets a free one: none is written over.
TEST(TranslationDiagnosticData, AFileIsNeverWrittenOverHoweverManyCarryItsName) {
    outside::testing::TemporaryDirectory folder;
    std::ofstream(folder.path() / "Translation-x_y-Extracted.json") << "earlier";
    // Takes the plain name and the numbers 2 to 9999, so the next free one is 10000. Each stream
    // is a temporary that is closed at the end of its statement, so the loop does not run out of
    // file handles.
    for (int n = 2; n <= 9999; ++n) std::ofstream(folder.path() / ("Translation-x_y-Extracted-" + std::to_string(n) + ".json")) << "earlier";
    KRTTranslationDiagnosticData data;
    data.setURLString("https://www.x.y/page");
    // Only the extracted text is set, so a single file is written; data without a translated text
    // does not produce an empty second file.
    data.extractedParagraphsAsJSON = "{}";
    auto written = data.saveDiagnosticDataAsTemporaryFiles(folder.path());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].filename(), "Translation-x_y-Extracted-10000.json");
    std::ifstream last(folder.path() / "Translation-x_y-Extracted-9999.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(last), {}), "earlier");
}

// A diagnostic file that cannot be written is logged by its error's domain and code: the path
// that failed names the page's host. The other file is still tried.
TEST(TranslationDiagnosticData, AFileThatCannotBeWrittenIsLoggedWithoutItsPath) {
    outside::testing::TemporaryDirectory folder;
    KRTTranslationDiagnosticData data;
    data.setURLString("https://www.x.y/page");
    data.extractedParagraphsAsJSON = data.translatedParagraphsAsJSON = "{}";
    TranslationLogRecorder log;
    // The folder "missing" does not exist and saving does not create it, so both files fail with
    // ENOENT. Two equal log lines show that the first failure did not stop the second attempt.
    EXPECT_TRUE(data.saveDiagnosticDataAsTemporaryFiles(folder.path() / "missing").empty());
    EXPECT_EQ(log.messagesStartingWith("Error writing diagnostic data to disk: "),
              std::vector<std::string>(2, "Error writing diagnostic data to disk: " + std::string(outside::kPOSIXErrorDomain) + " " +
                                              std::to_string(ENOENT)));
}

// Paragraphs or errors that cannot be written as JSON give empty texts and say why.
TEST_F(TranslationContextTest, DiagnosticsThatCannotBeWrittenAsJSONAreEmptyAndLogged) {
    detect("de: Der Hund");
    // The byte FF does not occur in valid UTF-8. It passes through the scripted translator, so the
    // translated paragraph cannot be written as JSON either, and the message appears twice.
    translatePage({paragraph("p1", "hund \xFF")});
    TranslationLogRecorder log;
    std::optional<KRTTranslationDiagnosticData> data;
    context->generateDiagnosticDataForPurpose(0, [&](KRTTranslationDiagnosticData d) { data = std::move(d); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(data);
    // The text is present but empty, not missing: the field holds an empty string after a failure,
    // which callers can tell from data that was not generated.
    EXPECT_EQ(data->extractedParagraphsAsJSON, std::string());
    EXPECT_EQ(data->translatedParagraphsAsJSON, std::string());
    EXPECT_EQ(log.messagesStartingWith("Failed to generate JSON version of extracted paragraphs with count 1 and with error").size(), 2u)
        << "one message for the extracted and the translated paragraphs";
    EXPECT_TRUE(log.messagesStartingWith("Failed to generate JSON version of errors").empty());
    // Calls the errors' writer directly, because the page translated above had no errors and so
    // could not show how a broken one is handled.
    EXPECT_EQ(KRTTranslationErrorsJSON({outside::Value(outside::Value::Dictionary{{"error", outside::Value("\xFF")}})}), "");
    EXPECT_EQ(log.messagesStartingWith("Failed to generate JSON version of errors with count 1 and with error").size(), 1u);
}

// Two refusals come first, one from a person who declines and one from a host that cannot ask.
// Both answer false and send nothing. After that one report is sent with consent and one for a
// named issue, and their contents are compared.
TEST_F(TranslationContextTest, FeedbackCarriesThePagesTextsOnlyWhenThePersonAgrees) {
    detect("de: Der Hund");
    translatePage({paragraph("p1", "hund"), paragraph("p2", "FAIL")});
    std::vector<bool> answers;
    host->consentsToFeedback = false;
    context->requestSendFeedbackWithCompletionHandler([&](bool sent) { answers.push_back(sent); });
    scheduler.runUntilIdle();
    host->implementsFeedbackConsent = false;
    context->requestSendFeedbackWithCompletionHandler([&](bool sent) { answers.push_back(sent); });
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    EXPECT_TRUE(translator->feedbacks.empty()) << "declined or not asked: nothing is sent";
    // Like the first translation's question, this one is the work queue's; the host takes it
    // to its interface.
    EXPECT_EQ(host->feedbackConsentQueues, (std::vector<std::string>(2, "com.zantic.Lumora.TranslationContext")));

    host->implementsFeedbackConsent = host->consentsToFeedback = true;
    host->privateBrowsing = true;
    host->version = "4.2";
    context->requestSendFeedbackWithCompletionHandler([&](bool sent) { answers.push_back(sent); });
    scheduler.runUntilIdle();
    EXPECT_EQ(answers.back(), true);
    ASSERT_EQ(translator->feedbacks.size(), 1u);
    // Refers into the translator's list, so it is read only before the next report is added, when
    // the vector may move its elements.
    const auto& consented = translator->feedbacks[0];
    EXPECT_EQ(consented.category, 1) << "the report's own category alone";
    EXPECT_NE(consented.sourceContentJSON.find("hund"), std::string::npos);
    // The original text is lower case and the scripted translation upper case, so each check
    // proves that the right one of the two texts is in its field.
    EXPECT_NE(consented.targetContentJSON.find("HUND"), std::string::npos);
    EXPECT_NE(consented.errorsJSON.find("\"paragraphIdentifier\":\"p2\""), std::string::npos);
    EXPECT_EQ(consented.browserVersion, std::optional<std::string>("4.2"));
    EXPECT_EQ(consented.localePair, (tr::LanguagePair{"de", "en_US"}));
    // The report carries the page's address in private browsing too: the person was told so
    // when agreeing.
    EXPECT_EQ(consented.url, std::optional<std::string>(host->url));

    // The new report starts with category 1 from the translator and the issue 4 is joined to it,
    // which gives 5. The earlier report was sent without an issue and kept 1.
    context->requestSendFeedbackForTranslationIssue(4);
    scheduler.runUntilIdle();
    ASSERT_EQ(translator->feedbacks.size(), 2u);
    EXPECT_EQ(translator->feedbacks[1].category, 5) << "the issue joins the report's category";
}

// Writes the same report twice, reads the first back and compares the fields. The folder is
// removed before and after, so files from an earlier run can neither help nor disturb.
TEST(ApertiumTranslator, KeepsFeedbackReportsAsPrivateFiles) {
    auto folder = outside::xdg::tempDir() / "TranslationFeedbackReports";
    std::filesystem::remove_all(folder);
    tr::TranslationFeedback feedback;
    feedback.category = 4;
    feedback.sourceContentJSON = "{\"paragraphs\":[]}";
    feedback.url = "https://a.example/x";
    feedback.localePair = {"en", "es"};
    auto first = tr::writeTranslationFeedbackReport(feedback, folder);
    auto second = tr::writeTranslationFeedbackReport(feedback, folder);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(*first, *second) << "a report never replaces another";
    // The file is readable and writable by its owner alone. All permission bits are compared, so
    // an extra one for the group or others fails the check.
    EXPECT_EQ(std::filesystem::status(*first).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto text = outside::readFile(*first, 1 << 20);
    ASSERT_TRUE(text.ok());
    auto report = outside::json::decode(std::string(text->begin(), text->end()));
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->find("category")->asInt64(), 4);
    EXPECT_EQ(*report->find("URL")->asString(), "https://a.example/x");
    EXPECT_EQ(*report->find("targetLocale")->asString(), "es");
    // A value that was not set is left out of the JSON, not written as null or as an empty text.
    EXPECT_EQ(report->find("browserVersion"), nullptr);
    std::filesystem::remove_all(folder);
    // A file where the folder should be: an error, nothing written.
    ASSERT_TRUE(outside::writeFileAtomically(folder.string() + "-file", std::span<const std::uint8_t>()).ok());
    EXPECT_FALSE(tr::writeTranslationFeedbackReport(feedback, folder.string() + "-file").ok());
    std::filesystem::remove(folder.string() + "-file");
}

TEST(ApertiumTranslator, TranslatesEnglishToSpanishAndRefusesOtherPairs) {
    auto apertium = tr::ApertiumTranslator::make();
    // Without Apertium on the machine there is nothing to check, so the test is skipped and does
    // not fail. The other tests that run the engine do the same.
    if (!apertium) GTEST_SKIP() << "no Apertium";
    ASSERT_FALSE(apertium->installedPairs().empty());
    auto lines = apertium->translateLines({"en", "es"}, {"The red house is big.", "Good morning, my friend."});
    ASSERT_TRUE(lines) << lines.error().localizedDescription();
    EXPECT_EQ(*lines, (std::vector<std::string>{"La casa roja es grande.", "Buenos días, mi amigo."}));
    // A pair that is not installed is an error for the whole call, with a code that tells it from
    // a failure of the engine, and gives no partly translated lines.
    auto refused = apertium->translateLines({"en", "fi"}, {"Hello"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, static_cast<std::int64_t>(tr::TranslationErrorCode::UnsupportedLanguagePair));
    EXPECT_EQ(apertium->identifyLanguages({"The cat is on the table and the dog is in the garden."}).dominantLocale, "en");
    EXPECT_EQ(apertium->identifyLanguages({"El perro está en el jardín y el gato en la mesa."}).dominantLocale, "es");
    auto french = apertium->identifyLanguages({"Le chat est sur la table et le chien est dans le jardin."});
    // French is recognised but cannot be translated, so the dominant locale stays empty and the
    // language is found among the unsupported counts, the same shape the scripted translator uses
    // for Finnish.
    EXPECT_EQ(french.dominantLocale, "");
    EXPECT_EQ(french.unsupportedLanguageCounts.count("fr"), 1u);
    // A missing engine is no translator at all.
    tr::ApertiumTranslator::Configuration missing;
    missing.executable = "/nonexistent/apertium";
    // A configuration whose program does not exist gives a null translator at creation, so callers
    // learn of it there and not at their first translation.
    EXPECT_FALSE(tr::ApertiumTranslator::make(missing));
}

TEST(ApertiumTranslator, TheEngineRunsInTheBuiltInUTF8LocaleWhateverThePersonsLocale) {
    const char* const environment[] = {"PATH=/usr/bin:/bin", "LANG=es_ES.UTF-8", "LANGUAGE=es:en", "LC_MESSAGES=es_ES.UTF-8",
                                       "LC_ALL=es_ES.UTF-8", "HOME=/home/p", "LANGUAGES_SEEN=2", nullptr};
    // LANG, LANGUAGE and the LC_ variables are dropped, the others keep their order, and a single
    // LC_ALL is added at the end. LANGUAGES_SEEN stays, although it begins like LANGUAGE, because
    // the whole name has to match.
    EXPECT_EQ(tr::apertiumChildEnvironment(environment),
              (std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=/home/p", "LANGUAGES_SEEN=2", "LC_ALL=C.UTF-8"}));
    // No environment at all is accepted too, and the child still gets its locale.
    EXPECT_EQ(tr::apertiumChildEnvironment(nullptr), std::vector<std::string>{"LC_ALL=C.UTF-8"});

    auto apertium = tr::ApertiumTranslator::make();
    if (!apertium) GTEST_SKIP() << "no Apertium";
    // A person whose language is Spanish, on a machine that may not have that locale built: the
    // engine's programs would stop at their start with nothing translated.
    struct PersonsLocale {
        // All three old values are saved as copies before any is replaced, since setenv may
        // invalidate the pointers getenv returned. A variable that was not set is saved without a
        // value.
        PersonsLocale() {
            for (const char* name : {"LANG", "LANGUAGE", "LC_ALL"})
                if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
                else saved.emplace_back(name, std::nullopt);
            ::setenv("LANG", "es_ES.UTF-8", 1);
            ::setenv("LANGUAGE", "es:en", 1);
            ::setenv("LC_ALL", "es_ES.UTF-8", 1);
        }
        // A variable that was not set before is removed again, not left as an empty one. It runs
        // on every way out of the test, a fatal assertion included, so later tests see the
        // machine's own locale.
        ~PersonsLocale() {
            for (const auto& [name, value] : saved)
                if (value) ::setenv(name, value->c_str(), 1);
                else ::unsetenv(name);
        }
        std::vector<std::pair<const char*, std::optional<std::string>>> saved;
    } spanish;
    // The same lines as in the test above are expected to give the same result, so any difference
    // comes from the locale set in between.
    auto lines = apertium->translateLines({"en", "es"}, {"The red house is big.", "Good morning, my friend."});
    ASSERT_TRUE(lines) << lines.error().localizedDescription();
    EXPECT_EQ(*lines, (std::vector<std::string>{"La casa roja es grande.", "Buenos días, mi amigo."}));
}

// Sends two paragraphs in one call, the second for a pair the engine lacks. Each is answered by
// its own completion, so the refused one does not take the first one's translation with it.
TEST(ApertiumTranslator, ASessionTranslatesRangesAndKeepsWhitespaceAndExcludedText) {
    auto apertium = tr::ApertiumTranslator::make();
    if (!apertium) GTEST_SKIP() << "no Apertium";
    outside::dispatch::TestScheduler scheduler;
    auto session = apertium->makeSession();
    // The two leading spaces come back as they are, and the line break at the end comes back as
    // one space. The target es_ES is served by the installed pair for plain Spanish, and range b
    // is returned word for word.
    tr::ParagraphTranslationRequest request{"p1", {{"a", "  The red house\n", true, {}}, {"b", "the program", false, {}}}, "en", "es_ES", true, 2};
    tr::ParagraphTranslationRequest other{"p2", {{"c", "Hello", true, {}}}, "en", "fr", true, 2};
    std::optional<tr::TranslationResult> result;
    std::optional<outside::Error> refused;
    session->translate({request, other}, {[&](std::optional<tr::TranslationResult> r, std::optional<outside::Error>) { result = r; },
                                          [&](std::optional<tr::TranslationResult>, std::optional<outside::Error> e) { refused = e; }});
    // The engine is a program running beside this one, so the wait is in real time with a limit of
    // 30 seconds; simulated time would pass without it getting anywhere. Both answers must be
    // there before either is dereferenced.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return result.has_value() && refused.has_value(); }, 30s));
    ASSERT_EQ(result->alignments.size(), 2u);
    EXPECT_EQ(result->alignments[0].text, "  La casa roja ");
    EXPECT_EQ(result->alignments[1].text, "the program");
    EXPECT_EQ(refused->code, static_cast<std::int64_t>(tr::TranslationErrorCode::UnsupportedLanguagePair));
}

TEST(TranslationWebpageContentExtractor, ConfigurationConversionsAndEquality) {
    auto configuration = KRTTranslationWebpageContentExtractor::textManipulationConfiguration();
    ASSERT_EQ(configuration.exclusionRules.size(), 9u);
    EXPECT_EQ(configuration.exclusionRules[0].elementName, "code");
    // Rule 5 is the one checked to be no exclusion, an exception among rules that leave text out.
    // The positions are part of what is tested, so a rule inserted in the middle fails here.
    EXPECT_FALSE(configuration.exclusionRules[5].isExclusion);
    EXPECT_EQ(configuration.exclusionRules[8].className, "notranslate");
    KRTTextManipulationItem a = paragraph("p1", "one");
    KRTTextManipulationItem b = a;
    b.tokens[0].content = "two";
    // The last argument says whether the text counts. Items that differ only in a token's content
    // are equal without it and different with it; a null item is equal to nothing.
    EXPECT_TRUE(lumora_isEqualToManipulationItem(a, &b, false));
    EXPECT_FALSE(lumora_isEqualToManipulationItem(a, &b, true));
    EXPECT_FALSE(lumora_isEqualToManipulationItem(a, nullptr, false));
    // With subframes switched off the item's dictionary has two entries, so the setting has to be
    // fixed before counting. It is removed again further down.
    outside::Defaults::standard()->setBool(false, KRTTranslationIncludeSubframesKey);
    auto dictionary = lumora_dictionaryRepresentation(a);
    EXPECT_EQ(dictionary.size(), 2u);
    KRTTextManipulationToken bare{"t", "x", false, {}};
    // A token without metadata leaves the key out entirely, so readers cannot count on finding an
    // empty dictionary.
    EXPECT_EQ(lumora_dictionaryRepresentation(bare).count("metadata"), 0u);
    outside::Defaults::standard()->removeObject(KRTTranslationIncludeSubframesKey);
    EXPECT_EQ(lumora_privacyPreservingDescription(a).find("one"), std::string::npos) << "page text never reaches a description";
    auto item = lumora_textManipulationItemWithTranslationResult({"p9", {{"t1", "hola", true}, {"t2", "x()", false}}});
    ASSERT_TRUE(item);
    // The meaning is turned round on the way: a range that was not to be translated becomes an
    // excluded token.
    EXPECT_TRUE(item->tokens[1].isExcluded);
    auto token = lumora_tokenWithTranslationAlignmentRepresentation({"t3", "adios", true});
    EXPECT_EQ(token.identifier, "t3");
    EXPECT_EQ(token.content, "adios");
    EXPECT_FALSE(token.isExcluded);
    // A result without an identifier could not be matched to a paragraph on the page, so no item
    // is made from it.
    EXPECT_FALSE(lumora_textManipulationItemWithTranslationResult({"", {}}));
}

// A token's equality, the metadata and range it carries to the service, its JSON and its
// descriptions: the privacy-preserving one tells the text's UTF-16 length, the debug one the
// text itself.
TEST(TranslationWebpageContentExtractor, TokensCompareDescribeAndConvertWithoutLeakingText) {
    // The text has 8 UTF-16 units: h, é, l, l, o and the space are one each and the emoji is two.
    // In UTF-8 it has 11 bytes, so a length counted in bytes would be noticed below.
    const KRTTextManipulationToken token{"t1", "h\xC3\xA9llo \xF0\x9F\x98\x80", false,
                                         {{"tagName", outside::Value("p")}, {"roleAttribute", outside::Value("note")}, {"visibility", outside::Value(true)}}};
    struct Case {
        const char* name;
        KRTTextManipulationToken other;
        bool equal, equalWithContent;
    };
    const Case cases[] = {
        {"the same", token, true, true},
        {"other text", {"t1", "hola", false, {}}, true, false},
        {"other identifier", {"t2", token.content, false, {}}, false, false},
        {"excluded", {"t1", token.content, true, {}}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumora_isEqualToManipulationToken(token, &c.other, false), c.equal) << c.name;
        EXPECT_EQ(lumora_isEqualToManipulationToken(token, &c.other, true), c.equalWithContent) << c.name;
    }
    EXPECT_FALSE(lumora_isEqualToManipulationToken(token, nullptr, false));

    const auto metadata = lumora_privacyPreservingMetadata(token);
    // The visibility entry is dropped, while the tag name and the role remain. The range sent to
    // the service below carries this same reduced metadata.
    EXPECT_EQ(metadata, (outside::Value::Dictionary{{"tagName", outside::Value("p")}, {"roleAttribute", outside::Value("note")}}))
        << "nothing else of the page leaves with a token";
    const auto range = lumora_translationRangeRepresentation(token);
    EXPECT_EQ(range.identifier, "t1");
    EXPECT_EQ(range.text, token.content);
    EXPECT_TRUE(range.shouldTranslate);
    EXPECT_EQ(range.metaInfo, metadata);

    const auto privateText = lumora_privacyPreservingDescription(token);
    EXPECT_NE(privateText.find("; isExcluded = 0; content length = 8>"), std::string::npos) << "é one unit, the emoji two: " << privateText;
    EXPECT_EQ(privateText.find("llo"), std::string::npos);
    EXPECT_NE(lumora_debugDescription(token).find("; content = " + token.content + ">"), std::string::npos);
    KRTTextManipulationItem item{"p1", {token}, false, false};
    EXPECT_NE(lumora_debugDescription(item).find("tokens = [\n\t<TextManipulationToken: "), std::string::npos);
    EXPECT_EQ(lumora_privacyPreservingDescription(item).find("llo"), std::string::npos);

    auto json = outside::json::decode(lumora_jsonRepresentation(item));
    ASSERT_TRUE(json);
    // Decoding the text gives the item's dictionary back, so the JSON adds and loses nothing.
    EXPECT_EQ(*json, outside::Value(lumora_dictionaryRepresentation(item)));
    EXPECT_NE(lumora_jsonRepresentation(token).find("\n"), std::string::npos) << "pretty-printed";
    std::vector<outside::log::Record> errors;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        if (r.level == outside::log::Level::Error) errors.push_back(r);
    });
    // These two bytes cannot be part of valid UTF-8, so writing the token as JSON fails. The
    // caller gets an empty string, and one error names the token by its description.
    const KRTTextManipulationToken broken{"t9", "\xFF\xFE", false, {}};
    const auto brokenJSON = lumora_jsonRepresentation(broken);
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(brokenJSON, "") << "text that is not UTF-8 has no JSON";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].message.starts_with("Failed to generate JSON version of TextManipulationToken: <TextManipulationToken: ")) << errors[0].message;
}

// Translated items queued for a page whose web view is gone are written nowhere: each one, in
// order and batch after batch, is reported with an error naming it, none as filled.
TEST(TranslationWebpageContentExtractor, ItemsForAWebViewThatIsGoneAreReportedUnfilled) {
    struct Filling final : KRTTranslationContentFillingDelegate {
        void contentFillerDidCompleteFillingItem(KRTTranslationContentFilling&, const KRTTextManipulationItem& item,
                                                 const std::optional<outside::Error>& error) override {
            std::string report = item.identifier + (error ? " failed" : " filled");
            // The error names its item in its details, under the text manipulation key. The
            // identifier is added to the report, so "p3 failed p3" shows that the error belongs to
            // the item it came with.
            if (error)
                if (auto named = error->userInfo.find(outside::webengine::kTextManipulationItemErrorItemKey);
                    named != error->userInfo.end() && named->second.asString())
                    report += " " + *named->second.asString();
            reports.push_back(std::move(report));
        }
        std::vector<std::string> reports;
    };
    outside::dispatch::TestScheduler scheduler;
    auto filling = std::make_shared<Filling>();
    auto extractor = KRTTranslationWebpageContentExtractor::make(nullptr);
    extractor->setFillingDelegate(filling);
    EXPECT_EQ(extractor->fillingDelegate().lock(), filling);
    EXPECT_FALSE(extractor->extractionDelegate().lock());
    std::vector<std::string> signposts;
    outside::log::setDebugLoggingEnabled(true);
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.category == "Translation" && record.message.find(" Replace Items #") != std::string::npos) signposts.push_back(record.message);
    });
    std::vector<std::string> expected;
    for (int i = 0; i < 13; ++i) {
        const std::string id = "p" + std::to_string(i);
        extractor->replaceExtractedContent(paragraph(id, "Hund"), paragraph(id, "dog"), "en_US");
        expected.push_back(id + " failed " + id);
    }
    // The batches are worked off over time, so the test moves the simulated clock by a second
    // instead of only running what is due now.
    scheduler.advance(1s);
    outside::log::setSinkForTesting(nullptr);
    outside::log::setDebugLoggingEnabled(false);
    EXPECT_EQ(filling->reports, expected);
    // Both batches lie in one signpost interval.
    ASSERT_EQ(signposts.size(), 2u);
    EXPECT_TRUE(signposts[0].starts_with("begin Replace Items #"));
    // "begin" has five letters, so what follows it, including the interval's number, has to be the
    // same in the end line. Two intervals would give other numbers or more than two lines.
    EXPECT_EQ(signposts[1], "end" + signposts[0].substr(5));
}

// Asked to begin with its view gone, the extractor has nothing to read but still tells its
// delegate that extraction began, and then that it stopped.
TEST(TranslationWebpageContentExtractor, ExtractionForAWebViewThatIsGoneStillBeginsAndStops) {
    struct Extraction final : KRTTranslationContentExtractionDelegate {
        void contentExtractorDidBeginExtractingContent(KRTTranslationContentExtracting&) override { events.push_back("began"); }
        void contentExtractorDidStopExtractingContent(KRTTranslationContentExtracting&) override { events.push_back("stopped"); }
        std::vector<std::string> events;
    };
    outside::dispatch::TestScheduler scheduler;
    auto extraction = std::make_shared<Extraction>();
    auto extractor = KRTTranslationWebpageContentExtractor::make(nullptr);
    extractor->setExtractionDelegate(extraction);
    extractor->beginExtractingContent();
    extractor->stopExtractingContent();
    scheduler.runUntilIdle();
    EXPECT_EQ(extraction->events, (std::vector<std::string>{"began", "stopped"}));
}

// On a page the engine answers: one found paragraph is handed on alone and logged by its token
// count, and a page that refuses its new language attribute is logged by the error's domain
// and code, never by its text (which may quote the page).
TEST(TranslationWebpageContentExtractor, AFoundItemIsHandedOnAndARefusedLanguageIsLoggedWithoutItsText) {
    struct Extraction final : KRTTranslationContentExtractionDelegate {
        void contentExtractorDidExtractContent(KRTTranslationContentExtracting&, std::vector<KRTTextManipulationItem> items) override {
            batches.push_back(items.size());
        }
        std::vector<std::size_t> batches;
    };
    using outside::Value;
    outside::dispatch::TestScheduler scheduler;
    auto engine = std::make_shared<outside::webengine::FakeEngine>();
    // The factory has to be set before the data store is made further down, because the store gets
    // its engine from it. It is process-wide and is taken away once the records are in.
    outside::webengine::WebsiteDataStore::setEngineFactory([engine](const outside::webengine::WebsiteDataStore&) { return engine; });
    const auto refusal = outside::Error::withDescription("PageScript", 7, "lang refused on the page about Dr. Secret");
    // Tells the scripts apart by a piece of their source: the language update is refused, the one
    // that walks the page's tree returns a paragraph, and any other returns an empty value. The
    // language check comes first, so it decides if a source holds both.
    engine->setEvaluator([&](const outside::webengine::Evaluation& e, const std::string&) -> outside::Result<Value> {
        if (e.source.find("updateLanguageAttributesForTranslation(tag)") != std::string::npos) return refusal;
        if (e.source.find("createTreeWalker") == std::string::npos) return Value();
        // One paragraph with three tokens. The difference between one and three is the point: the
        // batch size below must be 1, the logged count 3.
        Value::Array tokens;
        for (const char* id : {"p1-0", "p1-1", "p1-2"})
            tokens.emplace_back(Value::Dictionary{{"identifier", Value(id)}, {"content", Value("Wort ")}, {"isExcluded", Value(false)}});
        return Value(Value::Array{Value(Value::Dictionary{{"identifier", Value("p1")}, {"tokens", Value(std::move(tokens))}})});
    });
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    auto view = outside::webengine::WebView::make({0, 0, 400, 300}, configuration);
    auto extraction = std::make_shared<Extraction>();
    auto extractor = KRTTranslationWebpageContentExtractor::make(view);
    extractor->setExtractionDelegate(extraction);
    std::vector<outside::log::Record> records;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        if (record.category == "Translation") records.push_back(record);
    });
    extractor->beginExtractingContent();
    scheduler.runUntilIdle();
    // The fill is what makes the extractor change the page's language attribute, so the refusal
    // shows up only now. Extraction is run to its end first to keep the two kinds of records
    // apart.
    extractor->replaceExtractedContent(paragraph("p1", "Wort"), paragraph("p1", "word"), "es_ES");
    scheduler.runUntilIdle();
    outside::log::setSinkForTesting(nullptr);
    outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    EXPECT_EQ(extraction->batches, std::vector<std::size_t>{1});
    std::vector<std::string> errors, counts;
    for (const auto& record : records) {
        if (record.level == outside::log::Level::Error) errors.push_back(record.message);
        if (record.level == outside::log::Level::Info && record.message.find("Found") != std::string::npos) counts.push_back(record.message);
    }
    // The whole list is compared, so the error is logged once, with its domain and code and
    // without the description that quotes the page.
    EXPECT_EQ(errors, std::vector<std::string>{"Failed to update page's language attributes: PageScript 7"});
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_NE(counts[0].find('3'), std::string::npos) << "the item's three tokens: " << counts[0];
    view->close();
}

// The shared analytics logger hears each event of a translation, as the app's would.
TEST(TranslationAnalytics, EventsReachTheSharedAnalyticsLogger) {
    auto recorder = std::make_shared<AnalyticsRecorder>();
    KRTAnalyticsLogger::setSharedLogger(recorder);
    // Neither target is English, so the flag for the primary language is 0, but de_DE can be
    // offered, so the next is 1. With two preferred languages and level 1 this gives "01 de_DE 2
    // 1".
    KRTRecordTranslationAnalytics(KRTTranslationDetectionAnalytics::make("ja_JP", {"en_US", "es_ES"}, {"de_DE", "fr_FR"}, 0));
    // The 1 marks an automatic continuation. en_GB counts as the primary language en_US, because
    // regions are ignored, which explains the "11" at the end of the line.
    KRTRecordTranslationAnalytics(KRTTranslationRequestAnalytics::make("ja_JP", "en_GB", 1, {"en_US"}));
    {
        KRTTranslationScrollInteractionAnalyticsHelper helper;
        // The helper comes with a handler already set, the one that reaches the shared logger; a
        // test may replace it. The record is submitted when the helper is destroyed at the end of
        // this block, so the logger has to stay set until then.
        EXPECT_TRUE(helper.submissionHandler());
        helper.updateMaxVisibleHeightPercentage(1.3);
    }
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"detected ja_JP en_US 01 de_DE 2 1", "requested en_GB ja_JP 11",
                                                           "interaction -1 " + std::to_string(1.0f)}));
}

TEST(TranslationAnalytics, DetectionAndRequestEventsCarryLocalesOnly) {
    auto detected = KRTTranslationDetectionAnalytics::make("ja_JP", {"en_US", "es_ES"}, {"de_DE", "fr_FR"}, 0);
    EXPECT_EQ(detected.primaryLocale, "en_US");
    EXPECT_FALSE(detected.webpageCanBeTranslatedToPrimaryLocale);
    EXPECT_EQ(detected.firstNonPrimaryLocaleThatCanBeTranslatedTo, "de_DE");
    EXPECT_TRUE(detected.canOfferTranslation);
    EXPECT_EQ(detected.numberOfPreferredLocales, 2u);
    EXPECT_EQ(detected.notificationLevel, 1u);
    // With 3 as the last argument the level rises from 1 to 2, all else being translatable as
    // before. Without any languages or targets it is 0, as checked further down.
    EXPECT_EQ(KRTTranslationDetectionAnalytics::make("ja_JP", {"en_US"}, {"de_DE"}, 3).notificationLevel, 2u);
    // en_GB serves the primary language en_US, so it is not listed again as another language to
    // translate to.
    auto primary = KRTTranslationDetectionAnalytics::make("ja_JP", {"en_US"}, {"en_GB"}, 0);
    EXPECT_TRUE(primary.webpageCanBeTranslatedToPrimaryLocale);
    EXPECT_FALSE(primary.firstNonPrimaryLocaleThatCanBeTranslatedTo);
    EXPECT_EQ(KRTTranslationDetectionAnalytics::make("ja_JP", {}, {}, 0).notificationLevel, 0u);

    auto continued = KRTTranslationRequestAnalytics::make("ja_JP", "en_GB", 1, {"en_US"});
    // The third argument decides this flag: 1 is a continued translation, 0 below one that was
    // asked for.
    EXPECT_TRUE(continued.isAutomaticContinuation);
    EXPECT_TRUE(continued.isTargetLocalePrimaryLocale);
    auto asked = KRTTranslationRequestAnalytics::make("ja_JP", "fr_FR", 0, {"en_US"});
    EXPECT_FALSE(asked.isAutomaticContinuation);
    EXPECT_FALSE(asked.isTargetLocalePrimaryLocale);
    // Chinese in two scripts is two languages.
    EXPECT_FALSE(KRTTranslationRequestAnalytics::make("ja_JP", "zh_CN", 0, {"zh_TW"}).isTargetLocalePrimaryLocale);
    EXPECT_TRUE(KRTTranslationRequestAnalytics::make("ja_JP", "zh_HK", 0, {"zh_TW"}).isTargetLocalePrimaryLocale);
}

TEST(TranslationAnalytics, TextSamplesAreDescribedByLengthAndLoggedOnlyPrivatelyAtDebugLevel) {
    // Lengths alone are written, without spaces and in the samples' order, so the line says how
    // much text there was and nothing of what it said.
    EXPECT_EQ(loggingStringForTextSampleArray({std::string(120, 'a'), std::string(45, 'b'), std::string(300, 'c')}), "[120,45,300]");
    EXPECT_EQ(loggingStringForTextSampleArray({}), "[]");
    EXPECT_EQ(loggingStringForTextSampleArray({"h\xC3\xA9\xF0\x9F\x98\x80"}), "[4]") << "é is one unit, the emoji two";

    std::vector<outside::log::Record> records;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { records.push_back(r); });
    outside::log::setDebugLoggingEnabled(false);
    // With debug logging off nothing may be recorded, so the single record expected below has to
    // come from the second call. Even that one must not hold the sample's text.
    logTextSamplesIfNeededPreservingPrivacy({"secret page text"});
    outside::log::setDebugLoggingEnabled(true);
    logTextSamplesIfNeededPreservingPrivacy({"secret\nline"});
    outside::log::setDebugLoggingEnabled(false);
    outside::log::setSinkForTesting(nullptr);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, outside::log::Level::Debug);
    EXPECT_EQ(records[0].message.find("secret"), std::string::npos) << records[0].message;
}

// Drives the helper with a clock of its own, so delays are exact. Nothing is submitted while the
// helper lives; its destruction at the end of each block submits one record, with or without an
// interaction.
TEST(TranslationAnalytics, ScrollInteractionIsSubmittedOnceWhenReleased) {
    auto now = std::chrono::steady_clock::time_point{};
    struct Submission {
        std::int64_t delay;
        float percentage;
    };
    std::vector<Submission> submitted;
    {
        KRTTranslationScrollInteractionAnalyticsHelper helper([&] { return now; });
        helper.setSubmissionHandler([&](std::int64_t d, float p) { submitted.push_back({d, p}); });
        helper.updateMaxVisibleHeightPercentage(0.9);
        helper.updateMaxVisibleHeightPercentage(0.4);  // before any interaction the latest counts
        // 1,500,600 microseconds are 1500.6 milliseconds, which is submitted as 1501, so the delay
        // is rounded and not cut off. The five seconds added later do not count, since the first
        // interaction has fixed the delay.
        now += std::chrono::microseconds(1'500'600);
        helper.recordFirstInteractionIfNeeded();
        now += 5s;
        helper.recordFirstInteractionIfNeeded();  // only the first counts
        // After the interaction the largest value stays: 1.3 replaces 0.4 and is limited to 1.0,
        // and the 0.2 that follows does not lower it.
        helper.updateMaxVisibleHeightPercentage(1.3);
        helper.updateMaxVisibleHeightPercentage(0.2);
    }
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].delay, 1501);
    EXPECT_EQ(submitted[0].percentage, 1.0f);
    {
        KRTTranslationScrollInteractionAnalyticsHelper untouched([&] { return now; });
        untouched.setSubmissionHandler([&](std::int64_t d, float p) { submitted.push_back({d, p}); });
    }
    ASSERT_EQ(submitted.size(), 2u);
    // A record without an interaction is submitted with -1 as its delay, which cannot be mistaken
    // for an interaction at once, whose delay would be 0.
    EXPECT_EQ(submitted[1].delay, -1);
    EXPECT_EQ(submitted[1].percentage, 0.0f);
}

}  // namespace
