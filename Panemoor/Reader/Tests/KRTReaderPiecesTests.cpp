// The reader's plain pieces: the article sanitiser, the reader view context, and the reader
// view message handler's refusals.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/Reader/KRTReaderArticleSanitizer.h"
#include "Panemoor/Reader/KRTUIReaderAvailabilityMessageHandler.h"
#include "Panemoor/Reader/KRTUIReaderViewContext.h"
#include "Panemoor/Reader/KRTUIReaderViewMessageHandler.h"
#include "Panemoor/Reader/Tests/ReaderTestEngine.h"

using namespace outside;
using namespace outside::webengine;
using namespace std::chrono_literals;

namespace {

// Compares whole output strings, so it pins the serialised form as well as the filtering:
// attribute order, escaping and the elements that HTML parsing adds.
TEST(ReaderArticleSanitizer, KeepsArticleTextAndDropsAnythingThatRunsOrLoadsElsewhere) {
    // Two kinds of removal appear here. Script, style, iframe, form and svg vanish with their
    // contents, while an unknown element such as custom-box is unwrapped and its paragraph stays.
    // A refused address costs the element just that attribute: the javascript link keeps its text
    // and still gains rel, and the data image keeps its alt. The two td rows differ because HTML
    // parsing ignores a cell outside a table, leaving the bare text, and inside one supplies the
    // missing tbody.
    const std::pair<const char*, const char*> cases[] = {
        {"<p>Plain <em>text</em> &amp; more</p>", "<p>Plain <em>text</em> &amp; more</p>"},
        {"<p>Before</p><script>alert(1)</script><p>After</p>", "<p>Before</p><p>After</p>"},
        {"<p onclick=\"steal()\" style=\"color:red\" class=\"x\">Hi</p>", "<p>Hi</p>"},
        {"<a href=\"javascript:steal()\">link</a>", "<a rel=\"noopener noreferrer\">link</a>"},
        {"<a href=\"https://example.test/a?b=1&amp;c=2\">link</a>", "<a href=\"https://example.test/a?b=1&amp;c=2\" rel=\"noopener noreferrer\">link</a>"},
        {"<img src=\"data:image/png;base64,AAAA\" alt=\"x\"><img src=\"https://example.test/i.png\" onerror=\"x()\">",
         "<img alt=\"x\"><img src=\"https://example.test/i.png\">"},
        {"<iframe src=\"https://evil.test\"></iframe><form><input value=\"secret\"></form><style>p{}</style>", ""},
        {"<custom-box><p>Inside</p></custom-box><svg><script>x()</script></svg>", "<p>Inside</p>"},
        {"<p>1 &lt; 2 &gt; 0 \"quoted\"</p>", "<p>1 &lt; 2 &gt; 0 \"quoted\"</p>"},
        {"<td colspan=\"2\" onmouseover=\"x()\">cell</td>", "cell"},
        {"<table><tr><td colspan=\"2\">cell</td></tr></table>", "<table><tbody><tr><td colspan=\"2\">cell</td></tr></tbody></table>"},
    };
    for (auto [html, expected] : cases) EXPECT_EQ(KRTReaderSanitizedArticleHTML(html), expected) << html;

    // The dictionary form cleans the content entry and passes the title through unchanged, markup
    // characters included, so a title has to be shown as text and not inserted as HTML.
    auto article = KRTReaderSanitizedArticle(Value(Value::Dictionary{{"title", Value("<b>T</b>")}, {"content", Value("<p>ok</p><script>x</script>")}}));
    EXPECT_EQ(*article.find("content")->asString(), "<p>ok</p>");
    EXPECT_EQ(*article.find("title")->asString(), "<b>T</b>") << "only the HTML content is markup";
}

TEST(ReaderViewContext, GivesItsDictionaryFormWithTheScrollPositionOnlyWhenSet) {
    KRTUIReaderViewContext context(Value::Dictionary{{"theme", Value(std::int64_t(1))}});
    // Lists the keys in the dictionary's own iteration order, which the first check below relies
    // on when it compares against an alphabetical list.
    auto keys = [&] {
        std::vector<std::string> out;
        for (const auto& [key, value] : context.dictionaryRepresentation()) out.push_back(key);
        return out;
    };
    EXPECT_EQ(keys(), (std::vector<std::string>{"cachedTopScrollOffset", "configuration", "operationMode"}));
    EXPECT_EQ(context.dictionaryRepresentation().at("operationMode").asInt64(), 0);
    // The scroll position adds a fourth key to the three that are there from the start; setting
    // nullopt takes the key out again instead of leaving it with a null value.
    context.setInitialArticleScrollPosition(Value::Dictionary{{"y", Value(120.0)}});
    EXPECT_EQ(keys().size(), 4u);
    context.setInitialArticleScrollPosition(std::nullopt);
    EXPECT_EQ(keys().size(), 3u);
}

// Gives each test an article view with a loaded story and a bare reader view, both on a fake
// engine. Queued work runs when a test drives the scheduler, so a test decides when replies and
// loads happen. The scheduler is declared first and is therefore destroyed last, after the engine
// and the views.
class ReaderViewMessages : public ::testing::Test {
protected:
    void SetUp() override {
        WebsiteDataStore::setEngineFactory([this](const WebsiteDataStore&) { return engine_; });
        // By default each script succeeds with a null value; tests that need a particular result
        // or a record of the calls put in their own evaluator.
        engine_->setEvaluator([](const Evaluation&, const std::string&) -> Result<Value> { return Value(); });
        WebViewConfiguration configuration;
        configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        article_ = WebView::make({0, 0, 800, 600}, configuration);
        article_->load("https://news.example.test/story");
        // The handler under test is a shared instance that outlives a test and keys registrations
        // by reader view. A new reader view per test therefore starts without one, which the "No
        // corresponding article web view" check depends on.
        reader_ = WebView::make({0, 0, 800, 600}, configuration);
        scheduler_.runUntilIdle();
    }
    // The views go first and their remaining work is drained while the engine is still in place.
    // The factory is cleared last because its lambda captures this fixture, which is about to be
    // destroyed.
    void TearDown() override {
        article_.reset();
        reader_.reset();
        scheduler_.runUntilIdle();
        WebsiteDataStore::setEngineFactory(nullptr);
    }
    // Sends one message body as if from the given view, drains the queue, and turns the outcome
    // into text: a null result reads "value null", a refusal "error " plus its message. A
    // completion that was not called shows up as "<no answer>" and so cannot pass for either.
    std::string answer(const std::shared_ptr<WebView>& from, Value body) {
        ScriptMessage message{"LumoraReaderView", std::move(body), nullptr, {}, from};
        std::optional<KRTUIReaderViewMessageHandler::Answer> answer;
        KRTUIReaderViewMessageHandler::sharedInstance()->handleMessage(message, [&](auto a) { answer = std::move(a); });
        scheduler_.runUntilIdle();
        if (!answer) return "<no answer>";
        return answer->ok() ? "value " + (*answer)->debugDescription() : "error " + answer->error().localizedDescription();
    }
    dispatch::TestScheduler scheduler_;
    std::shared_ptr<ReaderTestEngine> engine_ = std::make_shared<ReaderTestEngine>();
    std::shared_ptr<WebView> article_, reader_;
};

TEST_F(ReaderViewMessages, AnswersEachMalformedMessageWithItsErrorText) {
    auto command = [](Value::Dictionary d) { return Value(std::move(d)); };
    // These two checks have to come before the registration below. The first shows that a missing
    // view is refused ahead of anything else, the second that even a known command is refused
    // while the view has no article.
    EXPECT_EQ(answer(nullptr, command({{"command", Value("initialize")}})), "error Nil reader view");
    EXPECT_EQ(answer(reader_, command({{"command", Value("logError")}})), "error No corresponding article web view");

    KRTUIReaderViewMessageHandler::sharedInstance()->setArticleWebView(
        article_, std::make_shared<KRTUIReaderViewContext>(Value::Dictionary{}), {}, reader_);
    // The rows follow the checks from the outside in: body type, command type, command name, then
    // each command's own fields. Command names are case-sensitive, so "Initialize" is unknown. A
    // method must be a plain name, since it ends up in script text. The file address parses but
    // fails the site comparison, and so does other.example.test against news.example.test,
    // although both share a parent domain. The last two rows show that logError without details
    // and didScroll without a delegate still get a null answer.
    const std::pair<Value, std::string> cases[] = {
        {Value("initialize"), "error Message must be a dictionary"},
        {command({{"command", Value(std::int64_t(1))}}), "error Missing command in message"},
        {command({{"command", Value("Initialize")}}), "error Unknown command Initialize"},
        {command({{"command", Value("callArticleFinder")}}), "error Missing method in message"},
        {command({{"command", Value("callArticleFinder")}, {"method", Value("title(); fetch('//evil')")}}), "error Invalid method in message"},
        {command({{"command", Value("fetchArticle")}}), "error Missing URL in message"},
        {command({{"command", Value("fetchArticle")}, {"url", Value("")}}), "error Unable to parse URL ''"},
        {command({{"command", Value("fetchArticle")}, {"url", Value("file:///etc/passwd")}}), "error Unable to fetch article from another site"},
        {command({{"command", Value("fetchArticle")}, {"url", Value("https://other.example.test/page2")}}), "error Unable to fetch article from another site"},
        {command({{"command", Value("logError")}}), "value null"},
        {command({{"command", Value("didScroll")}}), "value null"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(answer(reader_, body), expected) << body.debugDescription();
}

TEST_F(ReaderViewMessages, InitializeAnswersTheContextWithTheArticleBaseURI) {
    // Answers the base address call alone; any other script gets null, so the address found in the
    // reply below must have come from the article finder.
    engine_->setEvaluator([](const Evaluation& e, const std::string&) -> Result<Value> {
        if (e.source.find("ReaderArticleFinderJS.baseURI()") != std::string::npos) return Value("https://news.example.test/");
        return Value();
    });
    auto context = std::make_shared<KRTUIReaderViewContext>(Value::Dictionary{{"theme", Value(std::int64_t(3))}});
    KRTUIReaderViewMessageHandler::sharedInstance()->setArticleWebView(article_, context, {}, reader_);
    auto text = answer(reader_, Value(Value::Dictionary{{"command", Value("initialize")}}));
    EXPECT_NE(text.find("https://news.example.test/"), std::string::npos) << text;
    EXPECT_NE(text.find("theme"), std::string::npos) << text;

    // The configuration goes to two places, the page and the registered context. The test holds
    // the same context object as the registration, so it can watch theme change from 3 to 1 there.
    KRTUIReaderViewMessageHandler::sharedInstance()->updateConfiguration(Value::Dictionary{{"theme", Value(std::int64_t(1))}}, reader_);
    scheduler_.runUntilIdle();
    EXPECT_EQ(context->configuration().at("theme").asInt64(), 1) << "a later initialize hands out the new configuration";
}

// No article is registered here: these calls need just the reader view. The evaluator records them
// in the order they reach the engine.
TEST_F(ReaderViewMessages, DrivesTheReaderPageInItsOwnWorld) {
    std::vector<Evaluation> calls;
    engine_->setEvaluator([&](const Evaluation& e, const std::string&) -> Result<Value> {
        calls.push_back(e);
        return Value();
    });
    auto handler = KRTUIReaderViewMessageHandler::sharedInstance();
    handler->updateIsActive(false, reader_);
    handler->updateIsActive(true, reader_);
    handler->loadNewArticleInReaderView(reader_);
    handler->updateLocale("de-CH", reader_);
    handler->setArticleSummary("Short", "Summary", 2, "Contents", {"One"}, {"#one"}, {""}, std::nullopt, "https://news.example.test/", reader_);
    scheduler_.runUntilIdle();
    // Stops the test on a wrong count, because the checks below index calls up to 4.
    ASSERT_EQ(calls.size(), 5u);
    for (const auto& call : calls) EXPECT_EQ(call.worldName, "LumoraReaderView") << call.source;
    EXPECT_EQ(calls[0].source, "ReaderJS.setReaderIsActive(false)");
    EXPECT_EQ(calls[1].source, "ReaderJS.setReaderIsActive(true)");
    EXPECT_EQ(calls[2].source, "ReaderJS.loadNewArticle()");
    // Fixed calls travel as plain source, but the locale and summary calls are function bodies
    // with named parameters. Their values go separately as JSON, so quotes or markup in a summary
    // cannot alter the script.
    EXPECT_TRUE(calls[3].isFunction);
    EXPECT_NE(calls[3].source.find("setArticleLocale(languageTag)"), std::string::npos);
    EXPECT_NE(calls[3].argumentsJSON.find("de-CH"), std::string::npos) << "the tag travels as data";
    EXPECT_NE(calls[4].source.find("setArticleSummary(articleSummary, summaryHeader, tableOfContentsHeader, readerURLString"), std::string::npos);
    EXPECT_NE(calls[4].argumentsJSON.find("null"), std::string::npos) << "no attribution is passed as null: " << calls[4].argumentsJSON;
}

TEST_F(ReaderViewMessages, FetchesAFurtherPageWithTheArticleViewsSettingsAndGivesUpOnItAfterAMinute) {
    // Turns scripts and images off, so that the hidden view's options can be seen to come from the
    // registered article view and not from defaults. The data store is shared with the fixture's
    // article.
    WebViewConfiguration quiet;
    quiet.websiteDataStore = article_->configuration().websiteDataStore;
    quiet.preferences.contentScriptsEnabled = false;
    quiet.preferences.loadsImagesAutomatically = false;
    auto article = WebView::make({0, 0, 800, 600}, quiet);
    article->load("https://news.example.test/story");
    scheduler_.runUntilIdle();
    auto handler = KRTUIReaderViewMessageHandler::sharedInstance();
    handler->setArticleWebView(article, std::make_shared<KRTUIReaderViewContext>(Value::Dictionary{}), {}, reader_);
    // This address never finishes loading, which leaves the time limit as the one way for the
    // fetch to end.
    engine_->stalledURLs = {"https://news.example.test/story-2"};

    std::vector<std::string> errors;
    log::setSinkForTesting([&](const log::Record& record) {
        if (record.level == log::Level::Error) errors.push_back(record.message);
    });
    std::optional<KRTUIReaderViewMessageHandler::Answer> answer;
    ScriptMessage message{"LumoraReaderView",
                          Value(Value::Dictionary{{"command", Value("fetchArticle")}, {"url", Value("https://news.example.test/story-2")}}),
                          nullptr, {}, reader_};
    handler->handleMessage(message, [&](auto a) { answer = std::move(a); });
    // Runs what is ready without moving the clock, so the hidden page now exists while its time
    // limit is still pending.
    scheduler_.runUntilIdle();
    ASSERT_FALSE(engine_->createdPages.empty());
    // The article's own page was created earlier, so the newest page is the one made for the
    // fetch.
    auto hidden = engine_->createdPages.back();
    EXPECT_EQ(hidden->url(), "") << "the further page never loaded";
    EXPECT_FALSE(hidden->options().pageScriptsEnabled) << "the article view runs no page scripts, nor does its further page";
    EXPECT_FALSE(hidden->options().loadsImagesAutomatically);
    EXPECT_FALSE(hidden->options().scriptsOpenWindowsAutomatically) << "its scripts open no window on their own";

    // Pins the limit at 60 seconds: nothing after 59, the error once one more second brings the
    // total to 60. The hidden page must be closed by then too, or each stalled fetch would leave
    // one behind.
    scheduler_.advance(59s);
    EXPECT_FALSE(answer.has_value()) << "still waiting for the page";
    scheduler_.advance(1s);
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->ok());
    EXPECT_EQ(answer->error().localizedDescription(), "The page did not load in time.");
    EXPECT_TRUE(hidden->isClosed());
    // The sink writes to a local vector, so it is removed before the following checks, which can
    // end the test early.
    log::setSinkForTesting(nullptr);
    // The address is logged as a sensitive value: a hash, never the address or a private mark.
    ASSERT_EQ(errors.size(), 1u);
    // Checks the text on both sides of the quoted address and leaves the part between open, since
    // a hash has no value worth fixing here.
    EXPECT_TRUE(errors[0].starts_with("Failed to fetch article in '")) << errors[0];
    EXPECT_TRUE(errors[0].ends_with("': The page did not load in time.")) << errors[0];
    EXPECT_EQ(errors[0].find("story-2"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[0].find("<private>"), std::string::npos) << errors[0];
}

TEST_F(ReaderViewMessages, AnswersEveryMessageFromTheMainQueueAfterItsDelivery) {
    // A view without a registration gives the shortest path to an answer, a refusal that needs no
    // script or load. Even that one must wait for the queue, so callers can count on the reply
    // never arriving inside the delivery call.
    auto stranger = WebView::make({0, 0, 800, 600}, article_->configuration());
    std::optional<KRTUIReaderViewMessageHandler::Answer> reply;
    KRTUIReaderViewMessageHandler::sharedInstance()->didReceiveScriptMessage(
        ScriptMessage{"LumoraReaderView", Value(Value::Dictionary{{"command", Value("logError")}}), nullptr, {}, stranger},
        [&](KRTUIReaderViewMessageHandler::Answer a) { reply = std::move(a); });
    EXPECT_FALSE(reply.has_value()) << "not while the message is delivered";
    scheduler_.runUntilIdle();
    // The presence test comes first, so a missing reply fails here instead of being dereferenced.
    ASSERT_TRUE(reply && !reply->ok());
    EXPECT_EQ(reply->error().localizedDescription(), "No corresponding article web view");
}

TEST(ReaderAvailabilityMessages, AnswersEveryMessageAfterDeliveryAsUnhandled) {
    dispatch::TestScheduler scheduler;
    // Text, a dictionary and null get the same refusal, which shows that the body plays no part in
    // it. The message carries no web view either. The reply is declared inside the loop, so an
    // earlier round's answer cannot satisfy a later one.
    for (Value body : {Value("text"), Value(Value::Dictionary{{"a", Value(true)}}), Value()}) {
        std::optional<Result<Value>> reply;
        KRTUIReaderAvailabilityMessageHandler::sharedInstance()->didReceiveScriptMessage(ScriptMessage{"LumoraReaderArticleFinder", body, nullptr, {}, {}},
                                                                                         [&](Result<Value> r) { reply = std::move(r); });
        EXPECT_FALSE(reply.has_value()) << "not while the message is delivered";
        scheduler.runUntilIdle();
        ASSERT_TRUE(reply && !reply->ok());
        EXPECT_EQ(reply->error().localizedDescription(), "Unhandled message");
    }
    EXPECT_EQ(KRTUIReaderAvailabilityMessageHandler::sharedInstance(), KRTUIReaderAvailabilityMessageHandler::sharedInstance());
}

}  // namespace
