// The reader on real pages: loopback article fixtures in a headless Chromium are found to be
// articles (or refused), opened in a reader view built by the renderer, and copied for printing.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/Reader/KRTUIArticleFinder.h"
#include "Panemoor/Reader/KRTUIArticleRenderer.h"
#include "Panemoor/Reader/KRTUIReaderViewMessageHandler.h"

using namespace std::chrono_literals;
using outside::Result;
using outside::Value;
using outside::webengine::WebView;

namespace {

// Numbers the paragraphs from 1, so a test can look for the last one to prove that none was cut
// off: paragraphs("Starter", 6) ends with "Starter paragraph 6". The tests search for these exact
// words, so a change of wording here has to be made there too.
std::string paragraphs(const std::string& subject, int count) {
    std::string out;
    for (int i = 1; i <= count; ++i)
        out += "<p>" + subject + " paragraph " + std::to_string(i) +
               " tells the story at length, with enough words in it to read like the body of a real article.</p>\n";
    return out;
}

// Each part that has to vanish carries its own mark: "Sport" in the navigation, "Advert" in the
// sidebar, a flag set by each script. The paragraph with the click handler sits inside the
// article, so its text must survive while the attribute goes.
const std::string kNewsArticle =
    "<!DOCTYPE html><html><head><title>Harbour bridge reopens | Daily Tide</title>"
    "<meta property=\"og:site_name\" content=\"Daily Tide\"><meta name=\"author\" content=\"Ada Quill\">"
    "<script>window.pageScriptRan = true;</script></head><body>"
    "<nav><a href=\"/\">Home</a> <a href=\"/sport\">Sport</a></nav>"
    "<article><h1>Harbour bridge reopens after repairs</h1>" +
    paragraphs("The bridge", 5) +
    "<p onclick=\"window.stolen = 1\">Readers clicked here to see the pictures of the reopened bridge at dawn today.</p>"
    "<script>window.articleScriptRan = true;</script>"
    "<iframe src=\"/ad\"></iframe>"
    "</article><aside class=\"sidebar\">" + paragraphs("Advert", 2) + "</aside></body></html>";

// The comments hold eight paragraphs and the post only six, so picking the block with the most
// text would pick the wrong one.
const std::string kBlogPost =
    "<!DOCTYPE html><html><head><title>Notes on sourdough</title></head><body>"
    "<div class=\"post\"><h1>Notes on sourdough</h1>" + paragraphs("Starter", 6) + "</div>"
    "<section id=\"comments\"><h2>Comments</h2>" + paragraphs("Commenter", 8) + "</section></body></html>";

// Only a page made with hasNext links onward, and the link is always /long-2, so the chain of
// pages ends there. The page number becomes part of the subject, which gives text such as "Page 2
// paragraph 6" that tells the joined pages apart.
std::string longArticlePage(int page, bool hasNext) {
    // The conditional yields a plain character pointer; without the std::string around it, this
    // would try to add two pointers and not compile.
    return "<!DOCTYPE html><html><head><title>The long history of lighthouses</title>" +
           std::string(hasNext ? "<link rel=\"next\" href=\"/long-2\">" : "") +
           "</head><body><article><h1>The long history of lighthouses</h1>" + paragraphs("Page " + std::to_string(page), 6) +
           "</article></body></html>";
}

const std::string kNotAnArticle =
    "<!DOCTYPE html><html><head><title>Sign in</title></head><body><h1>Sign in</h1>"
    "<form><input name=\"user\"><input type=\"password\" name=\"password\"><button>Go</button></form>"
    "<ul><li><a href=\"/a\">Help</a></li><li><a href=\"/b\">Privacy</a></li></ul></body></html>";

// Googletest builds a new fixture for each test, so the server, data store and views are not
// shared between tests.
class ReaderOnRealPages : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves SetUp at once and keeps the test body from running. TearDown still
        // runs, with no views to drop.
        if (!outside::webengine::chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
        const std::pair<const char*, std::string> pages[] = {
            {"/news", kNewsArticle}, {"/blog", kBlogPost}, {"/long", longArticlePage(1, true)},
            {"/long-2", longArticlePage(2, false)}, {"/signin", kNotAnArticle}};
        for (const auto& [path, body] : pages) {
            outside::testing::LoopbackHTTPServer::Response response;
            response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            response.body = body;
            server_.setResponse(path, response);
        }
        configuration_.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    }
    // The views go first, then the work their end may have queued is run while the scheduler and
    // server still exist.
    void TearDown() override {
        views_.clear();
        scheduler_.runUntilIdle();
    }
    // The view is also kept in views_, so it lives until TearDown even where the caller drops the
    // pointer at once, as in openReader(open("/blog")).
    std::shared_ptr<WebView> open(const std::string& path) {
        auto view = WebView::make({0, 0, 1024, 768}, configuration_);
        views_.push_back(view);
        std::optional<outside::Status> loaded;
        view->load(server_.url(path), [&](outside::Status s) { loaded = s; });
        EXPECT_TRUE(scheduler_.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
        // A helper that returns a value cannot use the ASSERT macros, which need a void function,
        // so a failed load is recorded and the test goes on.
        EXPECT_TRUE(loaded && loaded->ok());
        return view;
    }
    // A check that fails or never answers also returns false, but it marks the test as failed, so
    // the refusal expected for /signin cannot pass because of an error.
    bool readerAvailable(const std::shared_ptr<WebView>& view) {
        std::optional<Result<KRTReaderAvailabilityCheckResult>> result;
        KRTUIArticleFinder::shared().determineAvailability(view, KRTUIReaderAvailabilityCheckReaderAvailability, [&](auto r) { result = std::move(r); });
        EXPECT_TRUE(scheduler_.runUntilRealtime([&] { return result.has_value(); }, 30s));
        EXPECT_TRUE(result && result->ok());
        return result && result->ok() && (*result)->readerAvailable();
    }
    // Runs in the main frame, in the world of the page's own scripts. A script error gives an
    // empty Value without failing the test; only a missing answer does that.
    Value pageValue(const std::shared_ptr<WebView>& view, const std::string& script) {
        std::optional<Result<Value>> value;
        view->evaluateJavaScript(script, std::nullopt, outside::webengine::ContentWorld::pageWorld(), [&](Result<Value> r) { value = std::move(r); });
        EXPECT_TRUE(scheduler_.runUntilRealtime([&] { return value.has_value(); }, 30s));
        return value && value->ok() ? **value : Value();
    }
    // Anything but a string reads as empty text, so an expectation of specific text fails on it.
    std::string pageText(const std::shared_ptr<WebView>& view, const std::string& script) {
        auto value = pageValue(view, script);
        return value.asString() ? *value.asString() : std::string();
    }
    // The reader view of an article page, once its reader page shows the whole article.
    std::shared_ptr<WebView> openReader(const std::shared_ptr<WebView>& article, Value::Dictionary configuration = {}) {
        std::optional<Result<std::shared_ptr<WebView>>> reader;
        KRTUIArticleRenderer::sharedInstance().readerView(article, std::make_shared<KRTUIReaderViewContext>(std::move(configuration)),
                                                          [&](auto r) { reader = std::move(r); });
        EXPECT_TRUE(scheduler_.runUntilRealtime([&] { return reader.has_value(); }, 30s));
        // An empty optional means the time ran out, a failed Result that the renderer refused.
        // Both return null, which callers must test before they use the view.
        if (!reader || !reader->ok()) {
            ADD_FAILURE() << (reader ? reader->error().localizedDescription() : "no reader view");
            return nullptr;
        }
        auto view = **reader;
        views_.push_back(view);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // The renderer's answer does not by itself show that the article is in place, so the
        // page's state is polled. Each pageText call runs the scheduler while it waits, which lets
        // the loading go on between two looks.
        while (pageText(view, "document.documentElement.dataset.readerState || ''") != "loaded") {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the reader page did not show the article";
                break;
            }
        }
        return view;
    }

    // Members are destroyed in reverse order, so the scheduler, declared first, outlives the
    // server and the views.
    outside::dispatch::TestScheduler scheduler_;
    outside::testing::LoopbackHTTPServer server_;
    outside::webengine::WebViewConfiguration configuration_;
    std::vector<std::shared_ptr<WebView>> views_;
};

TEST_F(ReaderOnRealPages, OffersReaderForArticlesAndRefusesOtherPages) {
    const std::pair<const char*, bool> cases[] = {{"/news", true}, {"/blog", true}, {"/long", true}, {"/signin", false}};
    for (auto [path, available] : cases) EXPECT_EQ(readerAvailable(open(path)), available) << path;
}

TEST_F(ReaderOnRealPages, ShowsANewsArticleWithoutItsScriptsHandlersOrSurroundings) {
    auto article = open("/news");
    // The colour is written just as getComputedStyle reports it, spaces included, because it is
    // compared as text below.
    auto reader = openReader(article, {{"themeColor", Value("rgb(248, 241, 227)")}, {"theme", Value(std::int64_t(1))}});
    ASSERT_TRUE(reader);
    EXPECT_EQ(pageText(reader, "document.getElementById('article-title').textContent"), "Harbour bridge reopens after repairs");
    EXPECT_EQ(pageText(reader, "document.getElementById('article-metadata').textContent"), "Ada Quill · Daily Tide");
    // The markup is read, not the text, since tags and the onclick attribute would not show up in
    // textContent.
    const auto content = pageText(reader, "document.getElementById('article-content').innerHTML");
    EXPECT_NE(content.find("The bridge paragraph 5"), std::string::npos) << content;
    EXPECT_NE(content.find("pictures of the reopened bridge"), std::string::npos);
    for (const char* absent : {"<script", "onclick", "<iframe", "Advert", "Sport"}) EXPECT_EQ(content.find(absent), std::string::npos) << absent;
    EXPECT_EQ(pageText(reader, "getComputedStyle(document.getElementById('container')).backgroundColor"), "rgb(248, 241, 227)")
        << "the sepia page colour of the configuration";
    // An answer that is not a boolean counts as false, so a failed evaluation cannot pass for
    // absent flags.
    EXPECT_TRUE(pageValue(reader, "window.articleScriptRan === undefined && window.pageScriptRan === undefined").asBool().value_or(false));

    std::optional<KRTUIReaderViewMessageHandler::Answer> posts;
    outside::webengine::ScriptMessage message{
        "LumoraReaderView", Value(Value::Dictionary{{"command", Value("replaceSimpleTweetsWithRichTweets")}}), nullptr, {}, reader};
    // The message is handed to the handler directly, with the reader as its web view, instead of
    // being posted by a script in the page.
    KRTUIReaderViewMessageHandler::sharedInstance()->handleMessage(message, [&](auto answer) { posts = std::move(answer); });
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return posts.has_value(); }, 30s));
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // good answer.
    ASSERT_TRUE(posts->ok()) << "the reader page's own world answers: " << posts->error().localizedDescription();
    EXPECT_EQ((*posts)->asInt64(), 0) << "no rich form is loaded from outside";
}

TEST_F(ReaderOnRealPages, LeavesABlogPostsCommentsOutAndJoinsTheNextPagesOfAnArticle) {
    auto blog = openReader(open("/blog"));
    ASSERT_TRUE(blog);
    const auto post = pageText(blog, "document.getElementById('article-content').textContent");
    EXPECT_NE(post.find("Starter paragraph 6"), std::string::npos) << post;
    EXPECT_EQ(post.find("Commenter"), std::string::npos) << post;

    auto long_ = openReader(open("/long"));
    ASSERT_TRUE(long_);
    // One .page element is expected for /long and one for /long-2. They are counted as soon as
    // openReader returns, so the reader may report "loaded" only after the next page has been
    // joined.
    EXPECT_EQ(pageValue(long_, "document.querySelectorAll('#article-content .page').length").asInt64(), 2);
    const auto text = pageText(long_, "document.getElementById('article-content').textContent");
    EXPECT_NE(text.find("Page 1 paragraph 1"), std::string::npos);
    EXPECT_NE(text.find("Page 2 paragraph 6"), std::string::npos) << text;
}

TEST_F(ReaderOnRealPages, CopiesTheReaderPageIntoARenderViewForPrinting) {
    auto reader = openReader(open("/news"));
    ASSERT_TRUE(reader);
    std::optional<Result<std::shared_ptr<WebView>>> render;
    KRTUIArticleRenderer::sharedInstance().renderViewFromReaderView(reader, [&](auto r) { render = std::move(r); });
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return render.has_value(); }, 30s));
    ASSERT_TRUE(render->ok()) << render->error().localizedDescription();
    auto view = **render;
    // The render view is made outside the helpers, so it has to be added to views_ here to be
    // dropped with the others in TearDown.
    views_.push_back(view);
    EXPECT_EQ(view->frame().x, 0);
    EXPECT_EQ(view->frame().width, reader->frame().width);
    EXPECT_EQ(pageText(view, "document.getElementById('article-title').textContent"), "Harbour bridge reopens after repairs");
    // The copy holds no script elements, yet it can still be questioned, because the engine
    // evaluates these expressions itself.
    EXPECT_EQ(pageValue(view, "document.scripts.length").asInt64(), 0);
}

}  // namespace
