// When the reader asks a page whether it holds an article: the detection scheduler's delays and
// retries, and the availability controller's answers to a browser web view's navigation, over
// a data source that answers as told. The clock is the test scheduler's.
#include <gtest/gtest.h>

#include <set>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Panemoor/Reader/KRTUIReaderAvailabilityController.h"
#include "Panemoor/Reader/KRTUIReaderAvailabilityDetectionScheduler.h"

using namespace std::chrono_literals;
using outside::Result;
using SchedulerResult = KRTUIReaderAvailabilityDetectionScheduler::Result;

namespace {

// Measures on the dispatch clock, so the result moves with `advance` and not with real time.
double secondsSince(outside::dispatch::TimePoint start) {
    return std::chrono::duration<double>(outside::dispatch::now() - start).count();
}

TEST(ReaderDetectionScheduler, RetriesAlongItsLadderThenRewindsAndSaysSo) {
    outside::dispatch::TestScheduler scheduler;
    const auto start = outside::dispatch::now();
    std::vector<double> runs;
    int limits = 0;
    auto detection = KRTUIReaderAvailabilityDetectionScheduler::make(
        {0.25, 0.5, 1.0}, [&](auto done) { runs.push_back(secondsSince(start)), done(SchedulerResult::retryIfAllowed); }, [&] { ++limits; });
    EXPECT_TRUE(detection->scheduleDelayedDetection());
    // Goes far past the last expected run, so a fourth one would be seen.
    scheduler.advance(10s);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_NEAR(runs[0], 0.25, 0.01);
    EXPECT_NEAR(runs[1], 0.75, 0.01);
    EXPECT_NEAR(runs[2], 1.75, 0.01);
    EXPECT_EQ(limits, 1);
    EXPECT_EQ(detection->detectionDelayIndex(), 0);

    // With no delays there is nothing to schedule, and the call says so by returning false.
    auto empty = KRTUIReaderAvailabilityDetectionScheduler::make({}, [](auto done) { done(SchedulerResult::done); });
    EXPECT_FALSE(empty->scheduleDelayedDetection());
}

TEST(ReaderDetectionScheduler, SignalsEachRequestAsASignpostEventOfItsOwn) {
    outside::dispatch::TestScheduler scheduler;
    std::vector<outside::log::Record> events;
    outside::log::setDebugLoggingEnabled(true);
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        // Keeps just the reader's events and drops other kinds of record, such as interval edges.
        if (record.category == "Reader" && record.message.starts_with("event ")) events.push_back(record);
    });
    // One delay and a run that ends with `done` give a single pass: the request, the delayed
    // detection and the run itself, in that order.
    auto detection = KRTUIReaderAvailabilityDetectionScheduler::make({0.25}, [](auto done) { done(SchedulerResult::done); });
    detection->scheduleDelayedDetection();
    scheduler.advance(1s);
    outside::log::setSinkForTesting(nullptr);
    outside::log::setDebugLoggingEnabled(false);

    const std::vector<std::string> names{"scheduleDelayedDetection()", "detectAvailability(after:allowRetry:)", "detectAvailabilityNow(_:)"};
    // The exact count rules out extra events and makes the indexing below valid.
    ASSERT_EQ(events.size(), names.size());
    std::set<std::uint64_t> activities;
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(events[i].activityName, names[i]);
        EXPECT_TRUE(events[i].message.starts_with("event " + names[i] + " #" + std::to_string(events[i].activityID) + ": ")) << events[i].message;
        activities.insert(events[i].activityID);
    }
    // A set drops duplicates, so three entries mean three different identifiers.
    EXPECT_EQ(activities.size(), names.size()) << "each event has an identifier of its own";
    // The index is reported as it stood at the request, before the ladder moves on. The delay
    // after it is the ladder's first entry, printed with six decimals.
    EXPECT_TRUE(events[0].message.ends_with(" detectionDelayIndex: 0")) << events[0].message;
    EXPECT_TRUE(events[1].message.ends_with(" delay: 0.250000")) << events[1].message;
}

TEST(ReaderDetectionScheduler, FiresOnlyTheLatestRequestAndDropsRequestsDuringARun) {
    outside::dispatch::TestScheduler scheduler;
    const auto start = outside::dispatch::now();
    std::vector<double> runs;
    std::function<void(SchedulerResult)> pending;
    // The run doesn't answer by itself. Its completion is kept in `pending`, so the detection
    // stays in progress until the test calls it.
    auto detection = KRTUIReaderAvailabilityDetectionScheduler::make({0.25, 0.5, 1.0}, [&](auto done) {
        runs.push_back(secondsSince(start));
        pending = done;
    });
    detection->detectAvailability(1.0, false);
    // Replaces the request for 1.0 s. The clock then runs to 2 s, so the first request would have
    // shown up as a second run had it survived.
    detection->detectAvailability(0.5, false);
    scheduler.advance(2s);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0], 0.5, 0.01);

    EXPECT_TRUE(detection->detectionInProgress());
    // Requests made during a run are dropped and not put off: even after the run has ended, the
    // count stays at 1.
    detection->detectAvailability(0.1, true);
    EXPECT_TRUE(detection->scheduleDelayedDetection()) << "the ladder still moves on";
    scheduler.advance(2s);
    EXPECT_EQ(runs.size(), 1u) << "both requests dropped while the run is under way";
    // The run asks for a retry, but it was started with retries disallowed, so none follows. The
    // index stays at 1, where `scheduleDelayedDetection` moved it during the run.
    pending(SchedulerResult::retryIfAllowed);
    scheduler.advance(5s);
    EXPECT_EQ(runs.size(), 1u) << "a run without retries is not retried";
    EXPECT_EQ(detection->detectionDelayIndex(), 1) << "and leaves the ladder where it was";
}

// Answers each check as the test says and records what it was asked.
struct Source : KRTUIReaderAvailabilityControllerDataSource {
    void determineAvailabilityWithCheckOptions(KRTUIReaderAvailabilityCheckOptions options, std::function<void(Result<KRTReaderAvailabilityCheckResult>)> done) override {
        // Recorded before the answer is made, so `asked.size()` below already includes this call.
        // With `samplesAfter` at 3, the third call is the first to return samples.
        asked.push_back(options);
        KRTReaderAvailabilityCheckResult result;
        // A field is set only when its bit was asked for. The rest keep their defaults, so a value
        // that reaches the host without having been asked for must come from the controller.
        if (options & KRTUIReaderAvailabilityCheckReaderAvailability) result.setReaderAvailable(available);
        if (options & KRTUIReaderAvailabilityCheckSearchEngineOptimizationMetadata) result.setDoesPageUseSearchEngineOptimizationMetadata(searchEngineOptimization);
        if (options & KRTUIReaderAvailabilityCollectTextSamples && samplesAfter <= int(asked.size())) result.setTextSamples(std::vector<std::string>{"Sample"});
        if (holdAnswers) {
            // The result is captured by value, so a held answer reflects the settings at the time
            // of the question even if the test changes them afterwards.
            held.push_back([done, result] { done(result); });
            return;
        }
        done(result);
    }
    void fetchReaderTextIncludingArticleMetadata(bool, std::function<void(Result<std::string>)> done) override {
        ++textFetches;
        done(std::string("The article text"));
    }
    void clearArticleFinderWithCompletionHandler(std::function<void(outside::Status)> done) override {
        ++clears;
        done(outside::Status::success());
    }
    bool isPrivateBrowsing() const override { return privateBrowsing; }

    std::vector<KRTUIReaderAvailabilityCheckOptions> asked;
    // While set, answers wait in `held` until the test gives them.
    bool holdAnswers = false;
    std::vector<std::function<void()>> held;
    bool available = true;
    bool searchEngineOptimization = true;
    bool privateBrowsing = false;
    // The number of the call, counted from 1 over all checks, from which text samples are
    // returned.
    int samplesAfter = 1;
    int textFetches = 0, clears = 0;
};

// Records what the controller reports, one entry per call, so the tests can check both the values
// and how often they were delivered.
struct Host : KRTUIReaderAvailabilityControllerDelegate {
    void didDetermineReaderAvailability(const KRTReaderAvailabilityCheckResult& result) override {
        availability.push_back(result.readerAvailable());
        searchEngineOptimization.push_back(result.doesPageUseSearchEngineOptimizationMetadata());
    }
    void didExtractReaderText(const std::optional<std::string>& text, const std::optional<outside::Value::Dictionary>& pageMetadata, bool) override {
        // A missing text is recorded under a marker of its own, so it can't be confused with an
        // empty one.
        texts.push_back(text.value_or("<none>"));
        metadata += pageMetadata.has_value();
    }
    void didDetermineAdditionalTextSamples(const KRTReaderAvailabilityCheckResult&) override { ++additionalSamples; }
    std::vector<bool> availability;
    std::vector<bool> searchEngineOptimization;
    std::vector<std::string> texts;
    int metadata = 0;
    int additionalSamples = 0;
};

class ReaderAvailability : public ::testing::Test {
protected:
    void SetUp() override {
        // An activation left by another test would make the controller check on early load events.
        // It is cleared both in the stored defaults and through the controller's own reset.
        lumora_browserDefaults()->removeObject(KRTReaderOrTranslationLastActivatedKey);
        KRTUIReaderAvailabilityController::forgetActivationForTesting();
        controller_->setDelegate(host_);
    }
    // Declared first, so it exists before the controller is made and is destroyed after it.
    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<Source> source_ = std::make_shared<Source>();
    std::shared_ptr<KRTUIReaderAvailabilityController> controller_ = KRTUIReaderAvailabilityController::make(source_);
    std::shared_ptr<Host> host_ = std::make_shared<Host>();
};

// The load's early events do nothing here. The finished load starts a check after 0.25 s, and the
// text extraction follows 5 s later. The article finder is cleared after the extraction, which
// still needs it.
TEST_F(ReaderAvailability, ChecksAQuarterSecondAfterTheLoadFinishedAndExtractsTheTextFiveSecondsLater) {
    controller_->webViewDidCommitLoadForMainFrame(*outside::URL::parse("https://news.example.test/story"));
    controller_->webViewDidFirstMeaningfulPaint();
    controller_->webViewDidFinishDocumentLoad();
    scheduler_.advance(1s);
    EXPECT_TRUE(source_->asked.empty()) << "no early events without a recent activation";

    controller_->webViewDidFinishLoading();
    // 200 ms is just short of the quarter second and the next 100 ms cross it, so the check is
    // pinned between 200 and 300 ms.
    scheduler_.advance(200ms);
    EXPECT_TRUE(source_->asked.empty());
    scheduler_.advance(100ms);
    ASSERT_EQ(source_->asked.size(), 1u);
    EXPECT_EQ(source_->asked[0], 1u | 2u | 4u | 8u) << "the first check asks for everything";
    EXPECT_EQ(host_->availability, std::vector<bool>{true});
    EXPECT_TRUE(controller_->didDetermineAvailability);
    EXPECT_EQ(source_->clears, 0) << "the pending extraction still needs the article finder";

    // Brings the clock to 5.3 s after the load finished, past the extraction at about 5.25 s.
    scheduler_.advance(5s);
    EXPECT_EQ(source_->textFetches, 1);
    EXPECT_EQ(host_->texts.back(), "The article text");
    EXPECT_EQ(host_->metadata, 0) << "the controller never hands over page metadata";
    EXPECT_EQ(source_->clears, 1);
}

TEST_F(ReaderAvailability, NeverDetectsOnPagesOutsideTheWebAndNeverReadsTextInPrivateBrowsing) {
    controller_->webViewDidCommitLoadForMainFrame(*outside::URL::parse("about:blank"));
    controller_->webViewDidFinishLoading();
    // Long enough for both the check and the extraction, so an empty list means that neither was
    // scheduled.
    scheduler_.advance(10s);
    EXPECT_TRUE(source_->asked.empty());

    source_->privateBrowsing = true;
    controller_->webViewDidCommitLoadForMainFrame(*outside::URL::parse("https://news.example.test/story"));
    controller_->webViewDidFinishLoading();
    scheduler_.advance(10s);
    // Private browsing doesn't stop the availability check. It stops the reading of the text, so
    // whatever the host is told about text has to be empty.
    EXPECT_EQ(source_->asked.size(), 1u);
    EXPECT_EQ(source_->textFetches, 0);
    for (const auto& text : host_->texts) EXPECT_EQ(text, "<none>");
}

TEST_F(ReaderAvailability, AsksForTextSamplesOnALadderUntilTheyAppear) {
    // Call 1 is the full check. Calls 2 and 3 ask for samples alone, and the third is the first to
    // get them.
    source_->samplesAfter = 3;  // the second additional check finds them
    controller_->webViewDidCommitLoadForMainFrame(*outside::URL::parse("https://news.example.test/story"));
    controller_->webViewDidFinishLoading();
    scheduler_.advance(300ms);
    ASSERT_EQ(source_->asked.size(), 1u);
    scheduler_.advance(1s);
    ASSERT_EQ(source_->asked.size(), 2u);
    EXPECT_EQ(source_->asked[1], KRTUIReaderAvailabilityCollectTextSamples);
    // A check that comes back without samples is not reported. The host hears of it once, when
    // they are found.
    EXPECT_EQ(host_->additionalSamples, 0);
    scheduler_.advance(2s);
    ASSERT_EQ(source_->asked.size(), 3u);
    EXPECT_EQ(host_->additionalSamples, 1);
    scheduler_.advance(10s);
    // Compares the whole option value, so the first check, which has the sample bit among others,
    // is not counted. The extra 10 s show that the asking ends once samples have appeared.
    EXPECT_EQ(std::count(source_->asked.begin(), source_->asked.end(), KRTUIReaderAvailabilityCollectTextSamples), 2);
}

TEST_F(ReaderAvailability, ARecentActivationChecksEarlyOnEveryLoadEvent) {
    // The recent activation is what lets the first paint start a check. Without it the same event
    // does nothing.
    KRTUIReaderAvailabilityController::didActivateReaderOrTranslation();
    EXPECT_TRUE(KRTUIReaderAvailabilityController::readerOrTranslationRecentlyActivated());
    // With a negative answer this early the question stays open, so `didDetermineAvailability`
    // must remain false.
    source_->available = false;
    controller_->webViewDidCommitLoadForMainFrame(*outside::URL::parse("https://news.example.test/story"));
    controller_->webViewDidFirstMeaningfulPaint();
    scheduler_.advance(30ms);
    EXPECT_EQ(source_->asked.size(), 1u) << "25 ms after the first paint";
    EXPECT_FALSE(controller_->didDetermineAvailability) << "not loaded enough to settle it";
}

TEST_F(ReaderAvailability, ASameDocumentNavigationToAnotherSiteRetriesAlongTheLadder) {
    struct Case {
        const char* before;
        const char* after;
        std::size_t checks;
    };
    const Case cases[] = {
        {"https://news.example.test/a", "https://news.example.test/b", 1},
        {"https://news.example.test/a", "https://www.example.org/b", 3},
        {"http://192.0.2.1/a", "http://192.0.2.2/b", 3},
        {"http://192.0.2.1/a", "http://192.0.2.1/b", 1},
    };
    // The answer has to be negative, since a positive one would leave nothing to retry.
    source_->available = false;
    for (const auto& c : cases) {
        // Both addresses are loaded in full and given 20 s to settle, so no check of theirs is
        // still waiting when the navigation comes.
        for (const char* url : {c.before, c.after}) {
            controller_->webViewDidCommitLoadForMainFrame(*outside::URL::parse(url));
            controller_->webViewDidFinishLoading();
            scheduler_.advance(20s);
        }
        source_->asked.clear();
        controller_->webViewDidSameDocumentNavigation();
        scheduler_.advance(20s);
        // Full checks ask for the canonical link, while the repeated requests for text samples
        // don't. Counting by that bit leaves the latter out.
        auto checks = std::count_if(source_->asked.begin(), source_->asked.end(),
                                    [](auto options) { return (options & KRTUIReaderAvailabilityExtractCanonicalLink) != 0; });
        EXPECT_EQ(std::size_t(checks), c.checks) << c.before << " then " << c.after;
    }
}

// A check that the page answers after a same-document navigation reset the page state still
// reaches the host, with the metadata answer that was known when it was asked.
TEST_F(ReaderAvailability, ACheckUnderWayWhenThePageStateIsResetKeepsTheKnownMetadataAnswer) {
    controller_->webViewDidCommitLoadForMainFrame(*outside::URL::parse("https://news.example.test/story"));
    controller_->webViewDidFinishLoading();
    scheduler_.advance(300ms);
    ASSERT_EQ(source_->asked.size(), 1u);
    EXPECT_EQ(host_->searchEngineOptimization, std::vector<bool>{true});

    // From here on the source keeps its answers, so the second check is still open when the page
    // state is reset.
    source_->holdAnswers = true;
    // A second finished load without a new commit belongs to the same page, so what the first
    // check learned still holds.
    controller_->webViewDidFinishLoading();
    scheduler_.advance(300ms);
    ASSERT_EQ(source_->asked.size(), 2u);
    EXPECT_FALSE(source_->asked[1] & KRTUIReaderAvailabilityCheckSearchEngineOptimizationMetadata) << "the answer is known";
    controller_->webViewDidSameDocumentNavigation();
    // No time has passed since the navigation, so a check of its own can't have run yet. The one
    // held answer belongs to the check from before the reset.
    ASSERT_EQ(source_->held.size(), 1u);
    source_->held.front()();
    // The source left the metadata field unset, as its bit wasn't asked for. The second `true` is
    // therefore the value the controller kept for that check, and it has to outlive the reset.
    EXPECT_EQ(host_->searchEngineOptimization, (std::vector<bool>{true, true}));
    EXPECT_EQ(host_->availability.size(), 2u);
}

}  // namespace
