// The probes' shared pieces without a browser: the call tracker, the engine's string filter, the
// filter handler and its registration, argument decoding and the answers' number forms.
#include <gtest/gtest.h>

#include <thread>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/ExtractedStringFilter.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbeDocumentQuery.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbeDocumentStructure.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbeJavaScript.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbes.h"

namespace webengine = outside::webengine;
using namespace KRTAgentTools;

// Refused calls still count: with a limit of 20, calls 21 and 22 return false, yet callCount reads
// 22. The count therefore tells how many calls were attempted, not how many were allowed.
TEST(ProbeCallTracker, CountsEveryCallAndRefusesPastTheLimitAcrossThreads) {
    ProbeCallTracker tracker(20);
    for (int i = 1; i <= 20; ++i) EXPECT_TRUE(tracker.recordCall()) << i;
    EXPECT_FALSE(tracker.recordCall());
    EXPECT_FALSE(tracker.recordCall());
    EXPECT_EQ(tracker.callCount(), 22);
    // Two trackers with the same limit have different sentinels, so the value belongs to the
    // instance and cannot be derived from the limit.
    EXPECT_NE(tracker.sentinel(), ProbeCallTracker(20).sentinel());

    // Four threads make 4 x 100 = 400 calls against a limit of 250. Exactly 250 must pass,
    // whichever thread gets them. Counting and comparing have to be one step: if they were split,
    // two threads could both take the last place, or an increment could be lost.
    ProbeCallTracker shared(250);
    std::atomic<int> passed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) passed += shared.recordCall() ? 1 : 0;
        });
    // The threads hold references to shared and passed, so both totals are read only after every
    // thread has ended.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(passed.load(), 250);
    EXPECT_EQ(shared.callCount(), 400);
}

TEST(ExtractedStringFilter, RemovesInvisibleTextAndBlocksCardNumbersAndBrokenText) {
    using webengine::filterExtractedString;
    constexpr auto all = webengine::kExtractedStringFilterAll;
    // The zero-width space, the bidi override, the soft hyphen and the control character go, while
    // tab and newline stay. The literal is split after \x01 because a hex escape takes every hex
    // digit that follows, and would swallow the "e".
    EXPECT_EQ(filterExtractedString("a\u200Bb\u202Ec\u00ADd\x01" "e\tf\n", all), "abcde\tf\n");
    // A card number blocks the whole text, here with "Card" and "ok" around it, instead of being
    // cut out. Spaces or hyphens between the groups make no difference.
    EXPECT_EQ(filterExtractedString("Card 4111 1111 1111 1111 ok", all), std::nullopt);
    EXPECT_EQ(filterExtractedString("4111-1111-1111-1111", all), std::nullopt);
    // Only the last digit differs from the number above. The Luhn sum is then 31 instead of 30, no
    // multiple of ten, and the text passes unchanged with its spaces.
    EXPECT_EQ(filterExtractedString("Order 4111 1111 1111 1112", all), "Order 4111 1111 1111 1112");
    EXPECT_EQ(filterExtractedString("rgb(1, 2, 3)", all), "rgb(1, 2, 3)");
    // A longer run of digits is left alone, although its first sixteen digits are the number
    // blocked above.
    EXPECT_EQ(filterExtractedString("id 41111111111111111111", all), "id 41111111111111111111");
    // \xC3 opens a two-byte UTF-8 sequence whose second byte is absent, so the text is not valid
    // UTF-8 and is refused, not repaired.
    EXPECT_EQ(filterExtractedString("bad \xC3", all), std::nullopt);
    // The options work separately: with the invisible-character option alone, the same card number
    // passes.
    EXPECT_EQ(filterExtractedString("4111111111111111", webengine::kExtractedStringFilterInvisibleCharacters), "4111111111111111");
}

TEST(ProbeAnswers, NumbersReadAsIntegersWhenIntegralElseShortestDecimals) {
    EXPECT_EQ(probeNumberText(3), "3");
    EXPECT_EQ(probeNumberText(-2.5), "-2.5");
    EXPECT_EQ(probeNumberText(1e20), "1e+20");
    // 2^63 is one more than the largest signed 64-bit integer, so it keeps the decimal form with
    // ".0". -2^63 is the smallest such integer and still prints as one.
    EXPECT_EQ(probeNumberText(9223372036854775808.0), "9223372036854775808.0");
    EXPECT_EQ(probeNumberText(-9223372036854775808.0), "-9223372036854775808");
    // Unlike probeNumberText, this form keeps ".0" on a whole number.
    EXPECT_EQ(probeFloatText(42), "42.0");
    EXPECT_EQ(probeFloatText(std::nan("")), "nan");
    EXPECT_EQ(probeFloatText(-INFINITY), "-inf");
    // A textual result is read as a number first where it can be: "0x10" is hexadecimal 16 and
    // prints in the float form.
    EXPECT_EQ(ProbeJavaScript::resultText(outside::Value("0x10")), "Result: 16.0");
    EXPECT_EQ(ProbeJavaScript::resultText(outside::Value("inf")), "Result: inf");
    // The trailing space keeps "1 " from printing as 1.0; it reads as a boolean instead. Booleans
    // are matched whatever their case.
    EXPECT_EQ(ProbeJavaScript::resultText(outside::Value("1 ")), "Result: true");
    EXPECT_EQ(ProbeJavaScript::resultText(outside::Value("False")), "Result: false");
    // An empty value in place of the page's answer still lists each query, with zero matches.
    EXPECT_EQ(ProbeDocumentQuery::answerText({".a", ".b"}, ProbeDocumentQuery::Arguments::Mode::css, outside::Value()),
              "2 CSS queries:\n.a (0 matches)\n.b (0 matches)");
}

TEST(ProbeArguments, RequiredFieldsFailTheDecodingOptionalOnesOfAnotherTypeReadAsAbsent) {
    // The parse result is dereferenced unchecked, so the JSON here must be well formed; the
    // failures below come from the field decoding.
    auto decode = [](const char* json) { return *outside::lm::GeneratedContent::fromJSON(json); };
    EXPECT_FALSE(ProbeJavaScriptArguments::fromGeneratedContent(decode(R"({"reason":"r"})")).ok());
    auto js = ProbeJavaScriptArguments::fromGeneratedContent(decode(R"({"reason":"r","functionBody":"return 1","world":"elsewhere"})"));
    ASSERT_TRUE(js.ok());
    // An unknown world reads as absent, whereas the unknown mode in the next check fails the
    // decoding.
    EXPECT_EQ(js->world, std::nullopt);
    EXPECT_FALSE(ProbeDocumentQueryArguments::fromGeneratedContent(decode(R"({"reason":"r","queries":["a"],"mode":"sql"})")).ok());
    auto hierarchy = ProbeDocumentHierarchyArguments::fromGeneratedContent(decode(R"({"reason":"r","searchTerms":"nav","includeAncestors":1})"));
    ASSERT_TRUE(hierarchy.ok());
    EXPECT_EQ(hierarchy->searchTerms, std::nullopt);
    EXPECT_EQ(hierarchy->includeAncestors, std::nullopt);
    // An empty list is not the same as an absent one, and that alone makes these arguments differ
    // from hierarchy.
    auto withTerms = ProbeDocumentHierarchyArguments::fromGeneratedContent(decode(R"({"reason":"r","searchTerms":[]})"));
    EXPECT_NE(*withTerms, *hierarchy);
    EXPECT_FALSE(ProbeDocumentAtPointArguments::fromGeneratedContent(decode(R"({"reason":"r"})")).ok());
    auto matches = ProbeDocumentMatchesArguments::fromGeneratedContent(decode(R"({"reason":"r","query":"q"})"));
    ASSERT_TRUE(matches.ok());
    // Left out, isRegex becomes a plain false, not an empty optional.
    EXPECT_FALSE(matches->isRegex);
    EXPECT_EQ(ProbeDocumentHierarchyArguments::schema().jsonSchema(), ProbeDocumentHierarchyArguments::schema().jsonSchema());
}

class ProbeFilterHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory is static, so it has to be set before the data store and view are made. The
        // lambda holds its own reference to the fake engine.
        webengine::WebsiteDataStore::setEngineFactory([engine = engine_](const webengine::WebsiteDataStore&) { return engine; });
        webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = webengine::WebsiteDataStore::nonPersistentDataStore();
        view_ = webengine::WebView::make({0, 0, 800, 600}, configuration);
    }
    // Work queued by closing the view runs while the scheduler and the fake engine still exist.
    // The factory is cleared last, since it would otherwise carry over into the next test.
    void TearDown() override {
        view_->close();
        view_.reset();
        scheduler_.runUntilIdle();
        webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    // The callback writes to a local, so the scheduler is drained before returning. The two
    // bracketed texts keep a missing reply and an error or non-text reply apart from an empty
    // text, which is a valid answer here.
    std::string reply(ProbeFilterHandler& handler, outside::Value body) {
        std::optional<std::string> answer;
        webengine::ScriptMessage message{std::string(kProbeFilterHandlerName), std::move(body), probeContentWorld(), {}, view_};
        handler.didReceiveScriptMessage(message, [&](outside::Result<outside::Value> r) {
            answer = r && r->asString() ? *r->asString() : std::string("<not a text>");
        });
        scheduler_.runUntilIdle();
        return answer.value_or("<no reply>");
    }

    // Members are destroyed in reverse order, so the scheduler, declared first, outlives the
    // engine and the view.
    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<webengine::FakeEngine> engine_ = std::make_shared<webengine::FakeEngine>();
    std::shared_ptr<webengine::WebView> view_;
};

TEST_F(ProbeFilterHandlerTest, RegisteringTwiceLeavesOneHandlerAndOtherWorldsAreLeftAlone) {
    auto& content = *view_->configuration().userContentController;
    auto other = std::make_shared<ProbeFilterHandler>(view_);
    // This handler has the same name but lives in another world, so registration has to match on
    // name and world together.
    content.addScriptMessageHandlerWithReply(other, webengine::ContentWorld::defaultClientWorld(), std::string(kProbeFilterHandlerName));
    registerProbeFilterHandler(view_);
    auto second = registerProbeFilterHandler(view_);
    int inProbeWorld = 0;
    for (const auto& entry : content.scriptMessageHandlers())
        if (entry.name == kProbeFilterHandlerName && entry.world == probeContentWorld()) {
            ++inProbeWorld;
            // The later registration replaces the earlier one: the entry left is the handler
            // returned by the second call.
            EXPECT_EQ(entry.replyHandler, second);
        }
    EXPECT_EQ(inProbeWorld, 1);
    EXPECT_TRUE(content.handler(std::string(kProbeFilterHandlerName), *webengine::ContentWorld::defaultClientWorld()));
    unregisterProbeFilterHandler(view_);
    EXPECT_FALSE(content.handler(std::string(kProbeFilterHandlerName), *probeContentWorld()));
}

TEST_F(ProbeFilterHandlerTest, RepliesWithTheFilteredTextAndEmptyForBlockedOrNonText) {
    auto handler = registerProbeFilterHandler(view_);
    EXPECT_EQ(reply(*handler, outside::Value("a\u200Bb")), "ab");
    EXPECT_EQ(reply(*handler, outside::Value("4111 1111 1111 1111")), "");
    // This text is not blocked; filtering leaves nothing of it. The caller gets the same empty
    // reply as for a blocked one.
    EXPECT_EQ(reply(*handler, outside::Value("\u200B")), "");
    EXPECT_EQ(reply(*handler, outside::Value(7.0)), "");
    // With its own view gone, the handler answers with an empty text even for plain input, and
    // still replies instead of staying silent.
    ProbeFilterHandler orphan{std::weak_ptr<webengine::WebView>()};
    EXPECT_EQ(reply(orphan, outside::Value("text")), "");
}
