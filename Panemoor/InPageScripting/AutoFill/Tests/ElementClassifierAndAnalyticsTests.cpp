// The element classifier over small model files written here, and the generated extensions'
// analytics events and daily cycle on the test clock.
#include <gtest/gtest.h>

#include <cmath>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutomaticPasswordChangeElementClassifier.h"
#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/Base/UUID.h"
#include <fstream>

namespace {

// Points the "Panemoor" bundle at an empty one while it lives, so that the library's resources
// hold no model.
class BundleWithoutModel {
public:
    // `original_` is read before the constructor body registers the empty bundle, so it holds the
    // path to put back. By the time the body runs, the default initialisers of the later members
    // have run too, so `empty_` is already a full path.
    BundleWithoutModel() : original_(outside::Bundle::named("Panemoor")->bundlePath()) {
        std::filesystem::create_directories(empty_ / "Resources");
        EXPECT_TRUE(outside::Bundle::registerNamed("Panemoor", empty_).ok());
    }
    // The old path is registered before the folder is removed, so the name does not point at a
    // deleted folder in between. `directory_` is destroyed only after this body has run.
    ~BundleWithoutModel() {
        EXPECT_TRUE(outside::Bundle::registerNamed("Panemoor", original_).ok());
        std::filesystem::remove_all(empty_);
    }

private:
    std::filesystem::path original_;
    // A folder of this run's own: a fixed name under the shared temporary directory may be
    // another user's already.
    outside::testing::TemporaryDirectory directory_;
    // This must stay declared after `directory_`: members are initialised in declaration order,
    // and this path is built from that one.
    std::filesystem::path empty_ = directory_ / "ElementClassifierTest.emptyBundle";
};

// Googletest makes a new fixture object for each test, so a model written by one test is not seen
// by the next. The model folder does not exist until a test calls `writeModel`.
class ElementClassifierTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::remove_all(folder_); }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // Returns the folder, not the file in it, because the classifier is loaded from a folder. A
    // second call in the same test replaces `model.json`, so only the last model written can be
    // loaded.
    std::filesystem::path writeModel(const std::string& json) {
        EXPECT_TRUE(outside::createDirectories(folder_).ok());
        EXPECT_TRUE(outside::writeFileAtomically(folder_ / "model.json", {reinterpret_cast<const std::uint8_t*>(json.data()), json.size()}).ok());
        return folder_;
    }
    outside::testing::TemporaryDirectory directory_;
    std::filesystem::path folder_ = directory_ / "ElementClassifierTest.mlmodelc";
};

TEST_F(ElementClassifierTest, PredictsTheLabelsOfALinearModel) {
    auto classifier = KRTAutomaticPasswordChangeElementClassifier::makeWithContentsOfURL(writeModel(
        R"({"format": "linear-softmax", "inputLength": 2, "classLabels": ["submit", "other"], "weights": [[2, 0], [0, 2]], "bias": [0, 0]})"));
    ASSERT_TRUE(classifier.ok()) << classifier.error().localizedDescription();
    ASSERT_TRUE(*classifier);
    auto output = (*classifier)->predictionFromFeatures_({1, 0});
    ASSERT_TRUE(output.ok());
    EXPECT_EQ(output->classLabel, "submit");
    // With features {1, 0} the scores are 2 for "submit" and 0 for "other". Softmax gives e^2 /
    // (e^2 + 1), which is 1 / (1 + e^-2), about 0.881.
    EXPECT_NEAR(output->probabilities.at("submit"), 1 / (1 + std::exp(-2.0)), 1e-12);
    EXPECT_NEAR(output->probabilities.at("submit") + output->probabilities.at("other"), 1, 1e-12);
    // A missing string turns into an empty one here, so the comparison fails with a message
    // instead of dereferencing null.
    EXPECT_EQ(output->featureValueForName("classLabel")->asString() ? *output->featureValueForName("classLabel")->asString() : "", "submit");
    EXPECT_TRUE(output->featureValueForName("probabilities")->asDictionary());
    // The output answers to its own two feature names only; "features" belongs to the input, which
    // in turn knows no "classLabel".
    EXPECT_FALSE(output->featureValueForName("features"));
    KRTAutomaticPasswordChangeElementClassifierInput input({0.5, 3});
    EXPECT_EQ(input.featureValueForName("features")->asArray()->size(), 2u);
    EXPECT_FALSE(input.featureValueForName("classLabel"));

    // Huge scores do not overflow; a batch answers in order; a wrong length fails it.
    auto batch = (*classifier)->predictionsFromInputs({KRTAutomaticPasswordChangeElementClassifierInput({0, 1000}), input});
    ASSERT_TRUE(batch.ok());
    EXPECT_EQ((*batch)[0].classLabel, "other");
    EXPECT_NEAR((*batch)[0].probabilities.at("other"), 1, 1e-12);
    EXPECT_EQ((*batch)[1].classLabel, "other");
    // One input of length 1 in a model of length 2 fails the whole batch; the valid input before
    // it gets no answer of its own.
    EXPECT_FALSE((*classifier)->predictionsFromInputs({input, KRTAutomaticPasswordChangeElementClassifierInput({1})}).ok());

    // The callbacks below write into optionals that are read only after `runUntilIdle`, so an
    // answer that never came shows as an empty optional and not as a wrong value.
    outside::dispatch::TestScheduler scheduler;
    std::optional<outside::Result<KRTAutomaticPasswordChangeElementClassifierOutput>> later;
    (*classifier)->predictionFromFeatures(KRTAutomaticPasswordChangeElementClassifierInput({1, 0}), [&](auto r) { later = std::move(r); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(later && later->ok());
    EXPECT_EQ((*later)->classLabel, "submit");
    std::optional<outside::Result<KRTAutomaticPasswordChangeElementClassifier::Pointer>> loaded;
    KRTAutomaticPasswordChangeElementClassifier::loadContentsOfURL(folder_, [&](auto r) { loaded = std::move(r); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(loaded && loaded->ok());
    EXPECT_EQ((**loaded)->model()->classLabels().size(), 2u);
}

TEST_F(ElementClassifierTest, ModelsThatDoNotHoldTogetherAreRefused) {
    // Each entry breaks a different rule, in this order: an unknown format, a weight row shorter
    // than the input length, fewer rows than labels, a weight that is no number, a model with no
    // inputs and no labels, and text that does not parse.
    const char* broken[] = {
        R"({"format": "tree", "inputLength": 1, "classLabels": ["a"], "weights": [[1]], "bias": [0]})",
        R"({"format": "linear-softmax", "inputLength": 2, "classLabels": ["a"], "weights": [[1]], "bias": [0]})",
        R"({"format": "linear-softmax", "inputLength": 1, "classLabels": ["a", "b"], "weights": [[1]], "bias": [0]})",
        R"({"format": "linear-softmax", "inputLength": 1, "classLabels": ["a"], "weights": [["x"]], "bias": [0]})",
        R"({"format": "linear-softmax", "inputLength": 0, "classLabels": [], "weights": [], "bias": []})",
        "not json",
    };
    // Each pass overwrites the same file, and the model text is printed on failure to tell which
    // entry was wrongly accepted.
    for (const char* model : broken) EXPECT_FALSE(KRTAutomaticPasswordChangeElementClassifier::makeWithContentsOfURL(writeModel(model)).ok()) << model;
    EXPECT_FALSE(KRTAutomaticPasswordChangeElementClassifier::makeWithContentsOfURL(folder_ / "missing").ok());
    EXPECT_EQ(KRTAutomaticPasswordChangeElementClassifier::makeWithModel(nullptr), nullptr);
    // Resources without a model make none; the library's own resources ship the trained one.
    {
        // The inner scope matters: the guard's destructor must put the real bundle back before the
        // checks after it look for the shipped model.
        BundleWithoutModel without;
        EXPECT_EQ(KRTAutomaticPasswordChangeElementClassifier::URLOfModelInThisBundle(), std::nullopt);
        EXPECT_EQ(KRTAutomaticPasswordChangeElementClassifier::make(), nullptr);
    }
    EXPECT_TRUE(KRTAutomaticPasswordChangeElementClassifier::URLOfModelInThisBundle());
    auto shipped = KRTAutomaticPasswordChangeElementClassifier::make();
    ASSERT_TRUE(shipped);
    // This pins the label count of the shipped model, so shipping one with a different set size
    // means changing this number too.
    EXPECT_EQ(shipped->model()->classLabels().size(), 12u);
}

// Every way of making a classifier or asking it that takes a configuration or prediction
// options answers as its plain form does; without a model in the resources, making one says
// why, now or later.
TEST_F(ElementClassifierTest, TheConfigurationAndOptionsFormsAnswerAsThePlainOnes) {
    using Classifier = KRTAutomaticPasswordChangeElementClassifier;
    const auto folder = writeModel(
        R"({"format": "linear-softmax", "inputLength": 2, "classLabels": ["submit", "other"], "weights": [[1, -1], [-1, 1]], "bias": [0, 0.5]})");
    auto classifier = Classifier::makeWithContentsOfURL(folder, Classifier::Configuration{});
    ASSERT_TRUE(classifier.ok()) << classifier.error().localizedDescription();
    const Classifier::PredictionOptions options;
    const std::vector<KRTAutomaticPasswordChangeElementClassifierInput> inputs = {KRTAutomaticPasswordChangeElementClassifierInput({2, 0}),
                                                                                  KRTAutomaticPasswordChangeElementClassifierInput({0, 2})};
    auto plain = (*classifier)->predictionsFromInputs(inputs);
    auto withOptions = (*classifier)->predictionsFromInputs(inputs, options);
    ASSERT_TRUE(plain.ok() && withOptions.ok());
    ASSERT_EQ(withOptions->size(), 2u);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ((*withOptions)[i].classLabel, (*plain)[i].classLabel) << i;
        // The maps are compared exactly, with no tolerance, so the form with options has to give
        // the very same doubles as the plain one.
        EXPECT_EQ((*withOptions)[i].probabilities, (*plain)[i].probabilities) << i;
        auto one = (*classifier)->predictionFromFeatures(inputs[i], options);
        ASSERT_TRUE(one.ok());
        EXPECT_EQ(one->probabilities, (*plain)[i].probabilities) << i;
    }
    // Input {2, 0} scores 2 for "submit" and -2 + 0.5 = -1.5 for "other". Input {0, 2} scores -2
    // and 2.5, so the two inputs land on different labels and a swapped batch order would be
    // noticed.
    EXPECT_EQ((*plain)[0].classLabel, "submit");
    EXPECT_EQ((*plain)[1].classLabel, "other");
    EXPECT_FALSE((*classifier)->predictionFromFeatures(KRTAutomaticPasswordChangeElementClassifierInput({1}), options).ok())
        << "a wrong length fails with options too";

    outside::dispatch::TestScheduler scheduler;
    // An optional holds the guard so that it can be ended in mid-test by `reset`. It is in place
    // before the loads are asked for and stays until the queue has run, so the load from the
    // resources finds no model whenever it looks.
    std::optional<BundleWithoutModel> without(std::in_place);
    std::optional<outside::Result<KRTAutomaticPasswordChangeElementClassifierOutput>> later;
    (*classifier)->predictionFromFeatures(inputs[1], options, [&](auto r) { later = std::move(r); });
    std::optional<outside::Result<Classifier::Pointer>> loaded, fromResources;
    Classifier::loadContentsOfURL(folder, Classifier::Configuration{}, [&](auto r) { loaded = std::move(r); });
    Classifier::load(Classifier::Configuration{}, [&](auto r) { fromResources = std::move(r); });
    EXPECT_FALSE(later || loaded || fromResources) << "asynchronous forms answer from the queue";
    scheduler.runUntilIdle();
    ASSERT_TRUE(later && later->ok());
    EXPECT_EQ((*later)->classLabel, "other");
    ASSERT_TRUE(loaded && loaded->ok());
    // The load from an explicit folder succeeds although the bundle is empty, since it does not
    // depend on the library's resources.
    EXPECT_EQ((**loaded)->model()->inputLength(), 2u);
    EXPECT_FALSE(Classifier::makeWithContentsOfURL(folder_ / "missing", Classifier::Configuration{}).ok());

    // Resources without a model make none, saying why; the library's own resources ship one.
    ASSERT_TRUE(fromResources);
    EXPECT_FALSE(fromResources->ok());
    auto made = Classifier::makeWithConfiguration(Classifier::Configuration{});
    ASSERT_FALSE(made.ok());
    EXPECT_TRUE(made.error().is(KRTElementClassifierErrorDomain, 3));
    // From here on the name leads to the real bundle again, which the shipped model needs.
    without.reset();
    auto shipped = Classifier::makeWithConfiguration(Classifier::Configuration{});
    ASSERT_TRUE(shipped.ok()) << shipped.error().localizedDescription();
    EXPECT_TRUE(*shipped);
}

// Keeps every event sent to it, by name.
class EventRecordingLogger final : public KRTAnalyticsLogger {
public:
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void sendEvent(std::string_view name, const std::function<outside::Value::Dictionary()>& makePayload) override {
        // The payload is built at once, so the stored values are those of the moment of sending.
        events.emplace_back(std::string(name), makePayload());
    }
    std::vector<std::pair<std::string, outside::Value::Dictionary>> events;
};

TEST(VimbleExtensionsAnalytics, EventsCarryTheirValuesAndTheDailyReportComesOnceADay) {
    auto logger = std::make_shared<EventRecordingLogger>();
    // A reference, not a copy, so later sends show up in it.
    auto& events = logger->events;
    logger->reportVimbleExtensionsCreationFunnelWithEntryPoint(2, 1, 0, true, 3.5, true, false, 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "com.zantic.Lumora.VimbleExtensions.CreationFunnel");
    EXPECT_EQ(events[0].second.size(), 8u);
    EXPECT_EQ(events[0].second.at("entryPoint").asInt64(), 2);
    EXPECT_EQ(events[0].second.at("hadWareyardResults").asBool(), true);
    EXPECT_EQ(events[0].second.at("generationTimeSeconds").asDouble(), 3.5);

    // The daily count is of the generated extensions in the store, sent to the process's logger.
    KRTAnalyticsLogger::setSharedLogger(logger);
    // The clock starts at 1000 seconds, which is the report time expected in the defaults further
    // down.
    outside::dispatch::TestScheduler scheduler(outside::Date{1000});
    // The process's extensions database (in this test program's own home).
    const auto& database = KRTVimbleExtensionsDatabaseController::shared();
    // Waits until the store has confirmed the addition, so that the next step already counts it.
    // The totals of 3 and 4 below rely on the store holding no other extensions.
    auto addExtension = [&](const std::string& name) {
        const auto folder = database->directoryURL() / name;
        std::filesystem::create_directories(folder);
        // The temporary stream is closed at the end of this statement, so the manifest is on disk
        // before the database is given the folder.
        std::ofstream(folder / "manifest.json") << R"({"manifest_version": 3, "name": ")" << name << R"(", "version": "1.0"})";
        bool added = false;
        database->addExtension(std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{0}, outside::Date{0}, name, "", "",
                                                                    "paintbrush", KRTVimbleExtension::Color::green, "", folder),
                               [&] { added = true; });
        scheduler.runUntil([&] { return added; }, std::chrono::seconds(10));
    };
    for (const char* name : {"Tint", "Zoom", "Mute"}) addExtension(name);

    auto defaults = outside::Defaults::standard();
    // The standard defaults may hold a time from elsewhere, which would delay the first report.
    defaults->removeObject(KRTVimbleExtensionsLastDailyReportTimeKey);
    EXPECT_EQ(KRTTimeUntilNextDailyAnalyticsReportForKey(KRTVimbleExtensionsLastDailyReportTimeKey), 0) << "never reported: due now";
    logger->scheduleVimbleExtensionsDailyReport();
    logger->scheduleVimbleExtensionsDailyReport();
    scheduler.runUntilIdle();
    ASSERT_EQ(events.size(), 2u) << "one cycle, however often it is started";
    EXPECT_EQ(events[1].first, "com.zantic.Lumora.VimbleExtensions.DailyUsageReport");
    EXPECT_EQ(events[1].second.at("totalVimbleExtensions").asInt64(), 3);
    EXPECT_EQ(defaults->doubleForKey(KRTVimbleExtensionsLastDailyReportTimeKey), 1000);
    addExtension("Read");
    // This brings the clock to 83800, one hour short of the 87400 at which a day has passed since
    // 1000.
    scheduler.advance(std::chrono::hours(23));
    EXPECT_EQ(events.size(), 2u);
    scheduler.advance(std::chrono::hours(1));
    ASSERT_EQ(events.size(), 3u);
    // The fourth extension was added after the first report, so the count is taken anew for each
    // report and not when the cycle is started.
    EXPECT_EQ(events[2].second.at("totalVimbleExtensions").asInt64(), 4);
    // The stored time becomes 177400 while the clock stands at 87400. Plain arithmetic would give
    // a wait of 176400 seconds; the answer is held to one day.
    defaults->setDouble(1000 + 2 * 86400.0 + 3600, KRTVimbleExtensionsLastDailyReportTimeKey);
    EXPECT_EQ(KRTTimeUntilNextDailyAnalyticsReportForKey(KRTVimbleExtensionsLastDailyReportTimeKey), 86400) << "a time ahead of the clock";
    // Without this the check for an absent key after the round without a logger would find the
    // value set just above.
    defaults->removeObject(KRTVimbleExtensionsLastDailyReportTimeKey);

    // A round with no logger to send through is not taken as sent: the report goes out once one is there.
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    scheduler.advance(std::chrono::hours(24));
    EXPECT_EQ(events.size(), 3u);
    EXPECT_FALSE(defaults->objectForKey(KRTVimbleExtensionsLastDailyReportTimeKey)) << "nothing was sent";
    KRTAnalyticsLogger::setSharedLogger(logger);
    // No new call starts the cycle: it kept running through the round that sent nothing.
    scheduler.advance(std::chrono::hours(24));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].first, "com.zantic.Lumora.VimbleExtensions.DailyUsageReport");
    // The defaults and the shared logger belong to the process, so both are cleared for the tests
    // that run afterwards.
    defaults->removeObject(KRTVimbleExtensionsLastDailyReportTimeKey);
    KRTAnalyticsLogger::setSharedLogger(nullptr);
}

}  // namespace
