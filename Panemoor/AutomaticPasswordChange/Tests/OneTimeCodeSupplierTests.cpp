// The change's one-time-code supplier over a real code provider whose inbox lives in a
// temporary directory, on the test clock.
#include <gtest/gtest.h>

#include <mutex>

#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Desktop/WordList.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeOneTimeCodeSupplier.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangeRunState.h"

namespace one_time_code_supplier_tests {

using namespace std::chrono_literals;
using Supplier = KRTAutomaticPasswordChangeOneTimeCodeSupplier;

namespace {

constexpr const char* kSeed = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";

class RecordingSpans : public KRTAgentSpanRecorder {
public:
    KRTAgentSpan::Pending beginSpan(const KRTAgentSpan::Kind& kind) override { return KRTAgentSpan::Pending(kind); }
    void addSpanToMetrics(const std::function<KRTAgentSpan()>& span) override { spans.push_back(span()); }
    std::vector<KRTAgentSpan> spans;
};

// The messages logged while it lives.
class LogCapture {
public:
    LogCapture() {
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            std::lock_guard guard(lock_);
            records_.push_back(record);
        });
    }
    ~LogCapture() { outside::log::setSinkForTesting(nullptr); }
    bool any(outside::log::Level level, const std::string& text = {}) {
        std::lock_guard guard(lock_);
        for (const auto& record : records_)
            if (record.level == level && record.message.find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::mutex lock_;
    std::vector<outside::log::Record> records_;
};

struct Answer {
    std::optional<std::string> code;
    bool generatedFromSeed = false;
};

class OneTimeCodeSupplierTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::xdg::setHomeOverrideForTesting(home.path());
        inbox = *outside::desktop::OneTimeCodeInbox::open({home / "inbox", 0ns});
        KRTSavedAccountStore::Options storeOptions;
        storeOptions.directory = home / "vaultring";
        storeOptions.externalChangePollInterval = 0ns;
        store = *KRTSavedAccountStore::makeWithOptions(storeOptions);
        XJAppAutoFillOneTimeCodeProvider::Environment env;
        env.inbox = inbox;
        env.savedAccountStore = store;
        env.sharedDefaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", home / "defaults");
        auto apps = home / "apps";
        std::filesystem::create_directories(apps);
        env.applicationRegistry = std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{apps}, apps / "elections.json");
        env.autoFillUsesSystemPasswordStore = [] { return true; };
        env.makeWordList = [](const std::string&) -> outside::Result<std::shared_ptr<const outside::desktop::WordList>> {
            return outside::desktop::WordList::withWords({"HELLO"});
        };
        env.localeIdentifier = "en_US";
        provider = XJAppAutoFillOneTimeCodeProvider::initWithOptions(0, env);
        scheduler.runUntilIdle();
        runStart = outside::dispatch::wallNow();
        scheduler.advance(1s);
    }
    void TearDown() override {
        provider.reset();
        scheduler.runUntilIdle();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    std::shared_ptr<Supplier> makeSupplier(bool withSeed, bool withProvider = true) {
        KRTAutoFillAccountInfo info;
        if (withSeed) info.snapshottedTOTPBase32EncodedKey = kSeed;
        auto supplier = Supplier::make(info, withProvider ? provider : nullptr, runStart);
        supplier->deliveryTimeout = 60;
        supplier->automaticDeliveryTimeout = 30;
        supplier->manualEntryTimeout = 2.5;
        supplier->staleWaitTimeout = 10;
        supplier->spanRecorder = spans;
        return supplier;
    }
    void deliver(const std::string& code) {
        ASSERT_TRUE(inbox->deliverMessage("Your code: " + code, "+15550100", outside::dispatch::wallNow()));
        scheduler.runUntilIdle();
    }
    // Starts a request; the answer lands in the returned slot.
    std::shared_ptr<std::optional<Answer>> request(const std::shared_ptr<Supplier>& supplier, bool expectsGeneratedCode = false,
                                                   const char* url = "https://shop.example/verify?step=2") {
        auto slot = std::make_shared<std::optional<Answer>>();
        KRTFormControlMetadata field;
        field.controlUniqueID = "otp";
        supplier->oneTimeCodeForFieldWithMetadata(field, *outside::URL::parse(url), expectsGeneratedCode,
                                                  [slot](std::optional<std::string> code, bool generated) { slot->emplace(Answer{code, generated}); });
        scheduler.runUntilIdle();
        return slot;
    }
    bool offered(const std::string& code) {
        for (const auto& c : provider->currentOneTimeCodesForWebBrowserWithWebsiteFrameURLs({*outside::URL::parse("https://shop.example/")}, 0))
            if (c->code() == code) return true;
        return false;
    }
    std::string seedCode() const { return *KRTTOTPGenerator::initWithBase32EncodedKey(kSeed)->codeForDate(outside::dispatch::wallNow()); }
    // A question the test answers by hand.
    struct Question {
        int asked = 0;
        int withdrawn = 0;
        std::function<void(outside::Result<std::string>)> answer;
    };
    void askThrough(const std::shared_ptr<Supplier>& supplier, const std::shared_ptr<Question>& question) {
        std::weak_ptr<Question> weakQuestion = question;
        supplier->askUserForOneTimeCode = [weakQuestion](std::function<void(outside::Result<std::string>)> answer) -> KRTCancelWork {
            auto question = weakQuestion.lock();
            ++question->asked;
            question->answer = std::move(answer);
            return [weakQuestion] {
                if (auto question = weakQuestion.lock()) ++question->withdrawn;
            };
        };
    }

    // A request with no code in sight, past the automatic wait, with the question put.
    std::shared_ptr<std::optional<Answer>> requestUntilAsked(const std::shared_ptr<Supplier>& supplier, const std::shared_ptr<Question>& question) {
        askThrough(supplier, question);
        auto answer = request(supplier);
        scheduler.advance(31s);
        EXPECT_EQ(question->asked, 1);
        return answer;
    }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<outside::desktop::OneTimeCodeInbox> inbox;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<XJAppAutoFillOneTimeCodeProvider> provider;
    std::shared_ptr<RecordingSpans> spans = std::make_shared<RecordingSpans>();
    outside::Date runStart;
};

}  // namespace

TEST_F(OneTimeCodeSupplierTest, TheSeedAnswersAtOnceWhenTheFieldWantsAGeneratedCodeOrThereIsNoProvider) {
    deliver("424242");
    for (bool withProvider : {true, false}) {
        auto answer = request(makeSupplier(true, withProvider), withProvider);
        ASSERT_TRUE(*answer);
        EXPECT_EQ((*answer)->code, seedCode());
        EXPECT_TRUE((*answer)->generatedFromSeed);
    }
    EXPECT_TRUE(offered("424242"));
    auto none = request(makeSupplier(false, false));
    ASSERT_TRUE(*none);
    EXPECT_EQ((*none)->code, std::nullopt);
}

TEST_F(OneTimeCodeSupplierTest, AFreshDeliveredCodeIsAnsweredAndUsedUp) {
    deliver("424242");
    auto answer = request(makeSupplier(false));
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->code, "424242");
    EXPECT_FALSE((*answer)->generatedFromSeed);
    EXPECT_FALSE(offered("424242"));
}

TEST_F(OneTimeCodeSupplierTest, CodesFromBeforeTheRunAreIgnoredAndACodeArrivingWhileWaitingIsAnswered) {
    auto supplier = Supplier::make(KRTAutoFillAccountInfo{}, provider, std::nullopt);
    deliver("111111");
    supplier = Supplier::make(KRTAutoFillAccountInfo{}, provider, outside::dispatch::wallNow());
    auto answer = request(supplier);
    EXPECT_FALSE(*answer);
    scheduler.advance(5s);
    deliver("222222");
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->code, "222222");
}

TEST_F(OneTimeCodeSupplierTest, ACodeFromBeforeTheLastClickWaitsForANewerOne) {
    const struct {
        const char* name;
        const char* stale;
        bool newerArrives;
        const char* expected;
    } cases[] = {{"a newer code arrives", "424242", true, "333333"}, {"nothing newer", "616161", false, "616161"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deliver(c.stale);
        scheduler.advance(2s);
        auto supplier = makeSupplier(false);
        supplier->staleThresholdDate = outside::dispatch::wallNow();
        auto answer = request(supplier);
        EXPECT_FALSE(*answer);
        if (c.newerArrives) {
            scheduler.advance(3s);
            deliver("333333");
        } else {
            scheduler.advance(9s);
            EXPECT_FALSE(*answer);
            scheduler.advance(2s);
        }
        ASSERT_TRUE(*answer);
        EXPECT_EQ((*answer)->code, c.expected);
        EXPECT_FALSE(offered(c.expected));
        scheduler.advance(1s);
    }
}

TEST_F(OneTimeCodeSupplierTest, TheSeedIsTheFallbackAfterTheFullWait) {
    auto answer = request(makeSupplier(true));
    scheduler.advance(59s);
    EXPECT_FALSE(*answer);
    scheduler.advance(2s);
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->code, seedCode());
    EXPECT_TRUE((*answer)->generatedFromSeed);
}

TEST_F(OneTimeCodeSupplierTest, TheUserIsAskedOncePerPageAfterTheAutomaticWait) {
    auto supplier = makeSupplier(false);
    auto question = std::make_shared<Question>();
    askThrough(supplier, question);
    auto first = request(supplier);
    scheduler.advance(29s);
    EXPECT_EQ(question->asked, 0);
    scheduler.advance(2s);
    ASSERT_EQ(question->asked, 1);
    question->answer(std::string("987654"));
    scheduler.runUntilIdle();
    ASSERT_TRUE(*first);
    EXPECT_EQ((*first)->code, "987654");

    // The same page but for its query: only the delivery wait, no second question.
    auto second = request(supplier, false, "https://shop.example/verify?step=3");
    scheduler.advance(61s);
    ASSERT_TRUE(*second);
    EXPECT_EQ((*second)->code, std::nullopt);
    EXPECT_EQ(question->asked, 1);
}

TEST_F(OneTimeCodeSupplierTest, AnUnansweredQuestionIsNeverPutAgain) {
    auto supplier = makeSupplier(false);
    auto question = std::make_shared<Question>();
    auto first = requestUntilAsked(supplier, question);
    ASSERT_EQ(question->asked, 1);
    scheduler.advance(3s);
    ASSERT_TRUE(*first);
    EXPECT_EQ((*first)->code, std::nullopt);
    EXPECT_EQ(question->withdrawn, 1);
    EXPECT_FALSE(supplier->askUserForOneTimeCode);

    ASSERT_EQ(spans->spans.size(), 2u);
    EXPECT_EQ(spans->spans[0].kind().rawValue(), "oneTimeCodeManualEntry");
    EXPECT_EQ(spans->spans[0].outcomeDescription(), "unanswered of 2500ms");
    EXPECT_EQ(spans->spans[1].kind().rawValue(), "oneTimeCode");
    EXPECT_EQ(spans->spans[1].outcomeDescription(), "none");

    auto other = request(supplier, false, "https://shop.example/other");
    scheduler.advance(61s);
    ASSERT_TRUE(*other);
    EXPECT_EQ(question->asked, 1);
}

TEST_F(OneTimeCodeSupplierTest, ACodeDeliveredWhileTheUserIsAskedWithdrawsTheQuestion) {
    auto supplier = makeSupplier(false);
    auto question = std::make_shared<Question>();
    auto answer = requestUntilAsked(supplier, question);
    ASSERT_EQ(question->asked, 1);
    deliver("555555");
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->code, "555555");
    EXPECT_EQ(question->withdrawn, 1);
    ASSERT_EQ(spans->spans.size(), 2u);
    EXPECT_EQ(spans->spans[0].outcomeDescription(), "cancelled of 2500ms");
    EXPECT_EQ(spans->spans[1].outcomeDescription(), "delivered");
}

TEST_F(OneTimeCodeSupplierTest, TheControllersWithdrawalOfTheQuestionIsACancellationAndNoError) {
    auto supplier = makeSupplier(false);
    auto question = std::make_shared<Question>();
    auto answer = requestUntilAsked(supplier, question);
    ASSERT_EQ(question->asked, 1);
    LogCapture logs;
    question->answer(outside::Error(std::string(KRTAutomaticPasswordChangeCancellationErrorDomain), 1));
    scheduler.runUntilIdle();
    ASSERT_EQ(spans->spans.size(), 1u);
    EXPECT_EQ(spans->spans[0].outcomeDescription(), "cancelled of 2500ms");
    scheduler.advance(2s);
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->code, std::nullopt);
    EXPECT_FALSE(logs.any(outside::log::Level::Error));
}

TEST_F(OneTimeCodeSupplierTest, ADeliveryWaitStoppedByTheUsersAnswerLogsNothingLaterAndHoldsNothing) {
    auto supplier = makeSupplier(false);
    auto question = std::make_shared<Question>();
    auto answer = requestUntilAsked(supplier, question);
    ASSERT_EQ(question->asked, 1);
    question->answer(std::string("987654"));
    scheduler.runUntilIdle();
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->code, "987654");

    std::weak_ptr<Supplier> released = supplier;
    supplier.reset();
    EXPECT_TRUE(released.expired());
    LogCapture logs;
    scheduler.advance(5s);
    EXPECT_FALSE(logs.any(outside::log::Level::Default, "did not supply"));
}

TEST(OneTimeCodeOutcomes, DecodeOnlyTheirExactRawValues) {
    using Source = OneTimeCodeOutcome::Source;
    using Resolution = OneTimeCodeManualEntryOutcome::Resolution;
    const struct {
        const char* raw;
        std::optional<Source> source;
        std::optional<Resolution> resolution;
    } cases[] = {
        {"alreadyDelivered", Source::alreadyDelivered, std::nullopt},
        {"delivered", Source::delivered, std::nullopt},
        {"staleDelivered", Source::staleDelivered, std::nullopt},
        {"manuallyEntered", Source::manuallyEntered, std::nullopt},
        {"generatedFromSeed", Source::generatedFromSeed, std::nullopt},
        {"none", Source::none, std::nullopt},
        {"answered", std::nullopt, Resolution::answered},
        {"unanswered", std::nullopt, Resolution::unanswered},
        {"cancelled", std::nullopt, Resolution::cancelled},
        {"unknown", std::nullopt, Resolution::unknown},
        {"Delivered", std::nullopt, std::nullopt},
        {"canceled", std::nullopt, std::nullopt},
        {"none ", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(OneTimeCodeOutcome::sourceFromRawValue(c.raw), c.source);
        EXPECT_EQ(OneTimeCodeManualEntryOutcome::resolutionFromRawValue(c.raw), c.resolution);
        if (c.source) EXPECT_EQ(OneTimeCodeOutcome(*c.source).encoded(), (KRTAgentSpanOutcome::Record{{"source", outside::Value(std::string(c.raw))}}));
        if (c.resolution)
            EXPECT_EQ(OneTimeCodeManualEntryOutcome(*c.resolution, 1500).encoded(),
                      (KRTAgentSpanOutcome::Record{{"resolution", outside::Value(std::string(c.raw))}, {"budgetMs", outside::Value(std::int64_t{1500})}}));
    }
}

}  // namespace one_time_code_supplier_tests
