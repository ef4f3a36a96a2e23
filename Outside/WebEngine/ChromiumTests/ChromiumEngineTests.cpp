// The real engine, headless, against pages served on 127.0.0.1. One browser serves the whole
// program (the non-persistent stores share it), so CI starts Chromium once here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "Outside/Base/DataEncoding.h"
#include "Outside/ContentRules/ContentRuleListStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/AppHighlight.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/WebEngine/LocalStorage.h"
#include "Outside/WebEngine/TextManipulation.h"
#include "Outside/WebEngine/VisibilityAdjustment.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/WebExtensionContext.h"
#include "Outside/WebEngine/WebExtensionController.h"
#include "Outside/WebEngine/WebView.h"

namespace outside::webengine {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHTTPServer;

// Keeps the messages a page posts in the order they come and answers each one inside the callback.
// A body whose kind is "hello" is answered with a dictionary whose echo is n plus one, so n 41
// gives echo 42; another body is answered with an empty value, which still settles the promise the
// page holds. Tests wait for the list to grow before they read it.
class RecordingHandler : public ScriptMessageHandlerWithReply {
public:
    void didReceiveScriptMessage(const ScriptMessage& message, ScriptReply reply) override {
        // The message is stored before its reply goes out. A page that posts its second message
        // from the first one's reply therefore has the "hello" at index 0 and the "gotReply" at
        // index 1, and the tests index the list on that footing.
        messages.push_back(message);
        const Value* kind = message.body.find("kind");
        // Three conditions in this order: the key must be present, its value must be a string, and
        // the string must be "hello". The first two guard the dereferences after them, so a body
        // without a kind, or with a kind of another type, takes the plain answer instead.
        if (kind && kind->asString() && *kind->asString() == "hello") {
            Value::Dictionary answer;
            // A "hello" has to carry an integer n: both the lookup and the conversion are
            // dereferenced without a check. The scripts of this program that send the kind send n
            // 41 or n 1, which come back as 42 and 2.
            answer["echo"] = Value(*message.body.find("n")->asInt64() + 1);
            reply(Value(answer));
        } else {
            reply(Value());
        }
    }
    std::vector<ScriptMessage> messages;
};

// Counts what a view tells its navigation delegate. Ends of the web content process and closes of
// the page are counted apart, so that a test can tell a crash (terminations 1) from a page closed
// by the engine (closes 1, terminations 0), and can see that neither is reported twice.
class Delegate : public NavigationDelegate {
public:
    void webContentProcessDidTerminate(WebView&) override { ++terminations; }
    void didCommitNavigation(WebView&) override { ++commits; }
    void webViewDidClose(WebView&) override { ++closes; }
    int terminations = 0;
    int commits = 0;
    int closes = 0;
};

// The fixture of the suite. The website data store, and with it the browser, is static and lives
// as long as the suite; the scheduler and the list of views are made anew for each test. The
// helpers turn the engine's callbacks into return values by running the scheduler until the answer
// is there. What one test leaves in the shared store, such as cookies, local storage or databases,
// is there for the next one.
class ChromiumEngineTest : public ::testing::Test {
protected:
    // Without an executable the store stays null and SetUp skips the tests before any of them
    // touches it. Making it here rather than in each test is what lets the tests share one store.
    static void SetUpTestSuite() {
        if (chromiumExecutable()) store_ = WebsiteDataStore::nonPersistentDataStore();
    }
    static void TearDownTestSuite() { store_.reset(); }

    void SetUp() override {
        if (!chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
        // The scheduler has to exist before a view is made, because the answers the tests wait for
        // are delivered while it runs. A skipped test never gets this far, which is why TearDown
        // checks the pointer.
        scheduler_ = std::make_unique<dispatch::TestScheduler>();
    }
    // The order matters: the views are let go first, then the scheduler runs whatever work that
    // queued, and then it goes itself. With the scheduler gone first, such work would have nothing
    // to run it. TearDown comes after the test's body has returned, so folders and servers local
    // to the body no longer exist here; tests that need a view gone earlier clear the list
    // themselves.
    void TearDown() override {
        views_.clear();
        if (scheduler_) scheduler_->runUntilIdle();
        scheduler_.reset();
    }

    // Makes a view of 400 by 300 on the shared store, the size many expected numbers in the tests
    // rest on. Without an argument each call gets a user content controller of its own, so
    // scripts, rules and handlers of one view do not reach another. The view is also kept in the
    // list, so it outlives a local pointer and goes in TearDown.
    WebViewPtr makeView(std::shared_ptr<UserContentController> controller = UserContentController::make()) {
        WebViewConfiguration configuration;
        configuration.userContentController = std::move(controller);
        configuration.websiteDataStore = store_;
        auto view = WebView::make({0, 0, 400, 300}, configuration);
        views_.push_back(view);
        return view;
    }

    // A view on a persistent store of its own in `profile` (handed back in `store`), with the
    // engine's extensions turned on.
    WebViewPtr makeExtensionsView(const std::filesystem::path& profile, WebsiteDataStorePtr& store) {
        // The switch is set before the store is made and holds for the whole process, so a test
        // that uses this helper sets it back to false at its end; otherwise the browsers of later
        // stores would start with extensions as well. The caller keeps the store it is handed,
        // since it needs that store's engine to load an extension.
        setChromiumExtensionsEnabled(true);
        store = WebsiteDataStore::persistentDataStore(profile / "WebsiteData");
        WebViewConfiguration configuration;
        configuration.websiteDataStore = store;
        auto view = WebView::make({0, 0, 300, 200}, configuration);
        views_.push_back(view);
        return view;
    }

    // Makes a call with a callback read like a plain one. It hands `start` a callback that stores
    // the value, then runs the scheduler in real time until the value is there or 30 seconds have
    // gone. T has to be named by the caller, as it cannot be deduced from a generic lambda. It may
    // be used inside the condition of a wait, which then runs the scheduler a level deeper.
    template <typename T>
    T await(std::function<void(std::function<void(T)>)> start) {
        std::optional<T> result;
        start([&](T value) { result = std::move(value); });
        // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal
        // form. The timeout is noted as a failure here and the test goes on with the stand-by
        // value chosen below.
        EXPECT_TRUE(scheduler_->runUntilRealtime([&] { return result.has_value(); }, 30s));
        if (!result) {
            // What a timeout returns depends on T. A Status, a Result or an optional Error can be
            // made from an Error and so comes back as the failure "timed out"; other types come
            // back in their default form, a bool as false and a vector as empty. Callers can then
            // check the answer in the usual way instead of meeting an empty optional.
            if constexpr (std::is_constructible_v<T, Error>) return T(makeWebEngineError(WebEngineError::Unknown, "timed out"));
            else return T{};
        }
        return std::move(*result);
    }

    // Loads the unpacked extension in `folder` into the browser of `store`: its identifier there.
    Result<std::string> loadExtension(const WebsiteDataStorePtr& store, const std::filesystem::path& folder) {
        // The engine answers on its own thread; the test waits on the main queue.
        return await<Result<std::string>>([&](auto done) {
            // The callback of the engine does not touch the test's variables on the engine's
            // thread: it queues a copy of the result on the main queue, and the scheduler that
            // `await` runs delivers it there. Calling `done` directly would write the optional on
            // one thread while the test reads it on another.
            store->engine()->loadUnpackedExtension(folder.string(), [done](auto result) { dispatch::Queue::main()->async([done, result] { done(result); }); });
        });
    }

    // Returns once the view reports the end of the load, with its Status. A failed load is a value
    // to check and not a test failure by itself, which tests of refused or broken loads rely on.
    Status load(const WebViewPtr& view, const std::string& url) {
        return await<Status>([&](auto done) { view->load(url, done); });
    }
    // Evaluates in the main frame when no frame is given, otherwise in the frame of that
    // identifier. The world is given each time, because the page's own world and a named world see
    // different globals on the same document.
    Result<Value> evaluate(const WebViewPtr& view, const std::string& source, ContentWorldPtr world,
                           std::optional<std::string> frame = std::nullopt) {
        return await<Result<Value>>([&](auto done) { view->evaluateJavaScript(source, frame, world, done); });
    }
    // The condition is checked again and again while the scheduler runs, for at most 30 seconds of
    // real time, and the answer is false on a timeout. Conditions that themselves ask the page
    // something are fine, but each check then costs at least one round trip.
    bool waitFor(const std::function<bool()>& condition) { return scheduler_->runUntilRealtime(condition, 30s); }
    // Runs `body` as an async function in the page's world, with `request(r)` answering an
    // IndexedDB request's result.
    Result<Value> runWithRequests(const WebViewPtr& view, const std::string& body) {
        const std::string request =
            "const request = (r) => new Promise((ok, fail) => { r.onsuccess = () => ok(r.result); r.onerror = () => fail(r.error); });";
        // The helper's text is put in front of the body, so the body already has a constant named
        // `request` in scope and cannot declare another. The whole is the body of an async
        // function: it may use await at its top level, and its answer has to be given with return.
        return await<Result<Value>>([&](auto done) { view->callAsyncJavaScript(request + body, {}, std::nullopt, ContentWorld::pageWorld(), done); });
    }
    // Leaves the page, moves the data of `oldURL`'s origin to `newURL`'s and opens `newURL`.
    Status renameOriginAndOpenTheNewOne(const WebViewPtr& view, const std::string& oldURL, const std::string& newURL) {
        // The view goes to a blank page first, so that it shows no document of the old origin,
        // with open databases or storage, while the data is being moved. The steps stop at the
        // first failure, and its Status is returned: a failed move is not followed by opening the
        // new address. The move works on the shared store, so the view has to be one of that
        // store.
        if (auto left = load(view, "about:blank"); !left.ok()) return left;
        auto moved = await<Status>([&](auto done) {
            store_->renameOrigin(oldURL, newURL, {WebsiteDataType::IndexedDBDatabases, WebsiteDataType::LocalStorage}, done);
        });
        if (!moved.ok()) return moved;
        return load(view, newURL);
    }
    // The engine's picture of `element` alone, decoded; none (a failure noted) when there is none.
    std::optional<imaging::Bitmap> elementPicture(const WebViewPtr& view, const ElementHandle& element) {
        SnapshotConfiguration configuration;
        configuration.element = element;
        // The picture comes as PNG bytes and is decoded here, so the callers look at pixels. An
        // error from the engine is noted with its text; a picture that does not decode, or has no
        // width, is noted by the expectation further down. In each of these cases the caller gets
        // no bitmap and has to check before it reads a pixel.
        auto png = await<Result<Data>>([&](auto done) { view->takeSnapshot(configuration, done); });
        if (!png) {
            ADD_FAILURE() << png.error().localizedDescription();
            return std::nullopt;
        }
        auto bitmap = imaging::decodeBitmap(*png);
        EXPECT_TRUE(bitmap && bitmap->width > 0);
        // A bitmap without width counts as none, so a caller that has one can read the pixel in
        // its middle without leaving the image.
        return bitmap && bitmap->width > 0 ? bitmap : std::nullopt;
    }

    // The pixels of the view's picture whose colour `matches`; -1 when there is no picture.
    int paintedPixels(const WebViewPtr& view, const std::function<bool(const std::uint8_t*)>& matches) {
        // A missing picture gives -1 and not 0. A test that expects 0 pixels of a colour, because
        // the element is hidden, then fails when no picture came instead of passing for the wrong
        // reason, and one that expects more than 0 fails too.
        auto png = await<Result<Data>>([&](auto done) { view->takeSnapshot(done); });
        auto bitmap = png ? imaging::decodeBitmap(*png) : std::nullopt;
        if (!bitmap) return -1;
        int n = 0;
        for (int y = 0; y < bitmap->height; ++y)
            for (int x = 0; x < bitmap->width; ++x) n += matches(bitmap->pixel(x, y));
        return n;
    }

    // The page's own world's answer to `expression` as text; "<no answer>" when it gives none.
    std::string pageText(const WebViewPtr& view, const std::string& expression) {
        auto answer = evaluate(view, expression, ContentWorld::pageWorld());
        return answer && answer->asString() ? *answer->asString() : std::string("<no answer>");
    }
    // The rects the engine's visibility adjustment leaves unpainted in `view`; none when it does not answer.
    std::optional<std::uint64_t> adjustedRects(const WebViewPtr& view) {
        auto n = await<Result<std::uint64_t>>([&](auto done) { numberOfVisibilityAdjustmentRects(*view, done); });
        return n ? std::optional(*n) : std::nullopt;
    }
    // The one element `selector` finds in the main frame; a failure is noted when it finds none or several.
    ElementHandle onlyElement(const WebViewPtr& view, const std::string& selector) {
        auto found = await<Result<std::vector<ElementHandle>>>([&](auto done) { view->elementHandlesForSelector(selector, std::nullopt, done); });
        // Noted without ending the test, since a function that returns a value cannot use ASSERT.
        // When nothing was found the caller gets a default handle, and tests that depend on the
        // element check that its nodeID is not 0 before they go on; when several match, the first
        // is returned beside the failure.
        EXPECT_TRUE(found && found->size() == 1) << selector;
        return found && !found->empty() ? found->front() : ElementHandle{};
    }

    // Gathers the four settings in one call, so that a test states when a script runs, in which
    // frames and in which world at the place where it adds it.
    static UserScript script(std::string source, UserScriptInjectionTime time, bool mainFrameOnly, ContentWorldPtr world) {
        UserScript s;
        s.source = std::move(source);
        s.injectionTime = time;
        s.forMainFrameOnly = mainFrameOnly;
        s.contentWorld = std::move(world);
        return s;
    }
    // The content type is set here because the engine decides by it how to show the body; a test
    // that wants another type, or further headers, fills in a Response itself or adds to the one
    // returned.
    static LoopbackHTTPServer::Response html(std::string body) {
        LoopbackHTTPServer::Response r;
        r.headers = {{"Content-Type", "text/html"}};
        r.body = std::move(body);
        return r;
    }

    // Asked for again at each use instead of being stored. The tests count on equal names giving
    // the same world: the world a message reports is compared with a fresh call of this function,
    // and a global a script set is read back through another.
    static ContentWorldPtr panemoorWorld() { return ContentWorld::worldWithConfiguration({.name = "Panemoor"}); }

    // Static, so it is one store for the suite, set before the first test and dropped after the
    // last. Tests that end, shut down or reconfigure a browser make a persistent store of their
    // own, because doing that to this one would take the browser away from the tests after them.
    static inline WebsiteDataStorePtr store_;
    std::unique_ptr<dispatch::TestScheduler> scheduler_;
    // Owns the views of the running test. Some tests empty it before they return, because a
    // temporary profile folder local to the test would otherwise be removed while views of that
    // profile still exist.
    std::vector<WebViewPtr> views_;
};

// The page with a subframe used by several tests. Its inline script notes the types of three names
// in the page's world while the document is being parsed, so that a test can later tell whether a
// world's globals were visible to the page at that moment, and not just after the load.
const char* kPage =
    "<html><head><title>Loopback page</title></head><body><h1>Hello loopback</h1><p>Second line</p>"
    "<iframe id=\"f\" src=\"/frame\"></iframe>"
    "<script>window.pageView = [typeof panemoorMarker, typeof lumora, typeof __lumoraPostScriptMessage].join('/');</script>"
    "</body></html>";
// The subframe's document. The text "inner text" has ten characters, a number the first test
// multiplies.
const char* kFrame = "<html><body><span id=\"s\">inner text</span></body></html>";

// One walk through the basic services on a page with a subframe: a script in a named world posts a
// message, gets its reply and posts that reply back, and then frames, evaluation inside the
// subframe, a call with arguments, the page's text and a picture are checked in turn. The handler
// and the script are set on the controller before the view is made, so they are in place for the
// first document.
TEST_F(ChromiumEngineTest, UserScriptMessageReplySubframeTextAndSnapshot) {
    LoopbackHTTPServer server;
    server.setResponse("/", html(kPage));
    server.setResponse("/frame", html(kFrame));

    auto controller = UserContentController::make();
    auto handler = std::make_shared<RecordingHandler>();
    ASSERT_TRUE(controller->addScriptMessageHandlerWithReply(handler, panemoorWorld(), "probe"));
    // The script runs at the document's end because it reads document.title, and in the main frame
    // alone. The first post has n 41; its reply is posted back under "reply", which lets the test
    // see that an answer made in this process reached the page's promise.
    controller->addUserScript(script("globalThis.panemoorMarker = 42;"
                                     "lumora.messageHandlers.probe.postMessage({kind: 'hello', n: 41, title: document.title})"
                                     ".then(r => lumora.messageHandlers.probe.postMessage({kind: 'gotReply', reply: r}));",
                                     UserScriptInjectionTime::AtDocumentEnd, true, panemoorWorld()));
    auto view = makeView(controller);
    ASSERT_TRUE(load(view, server.url("/")).ok());
    EXPECT_EQ(view->url(), server.url("/"));

    // The load can end before the exchange is over, since the second message needs the reply to
    // the first. The test therefore waits for two messages before it indexes the list; the checks
    // below would otherwise read past its end.
    ASSERT_TRUE(waitFor([&] { return handler->messages.size() >= 2; }));
    EXPECT_EQ(*handler->messages[0].body.find("title")->asString(), "Loopback page");
    EXPECT_EQ(handler->messages[0].world, panemoorWorld());
    EXPECT_TRUE(handler->messages[0].frameInfo.isMainFrame);
    EXPECT_EQ(handler->messages[0].frameInfo.url, server.url("/"));
    const Value* reply = handler->messages[1].body.find("reply");
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->find("echo")->asInt64(), 42);
    // Two is the full exchange of one frame, hello and gotReply. Had the script run in the
    // subframe as well, its posts would raise the count.
    EXPECT_EQ(handler->messages.size(), 2u) << "main frame only: the subframe posts nothing";

    auto frames = await<Result<std::vector<FrameInfo>>>([&](auto done) { view->frames(done); });
    ASSERT_TRUE(frames.ok());
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_TRUE((*frames)[0].isMainFrame);
    // The main frame is expected first and the subframe second. The identifier taken from here is
    // what directs the evaluations below to the subframe's document, where the element with the id
    // "s" is.
    const FrameInfo& sub = (*frames)[1];
    EXPECT_EQ(sub.url, server.url("/frame"));
    ASSERT_TRUE(sub.documentIdentifier && (*frames)[0].documentIdentifier);
    EXPECT_NE(*sub.documentIdentifier, *(*frames)[0].documentIdentifier) << "each frame shows a document of its own";
    EXPECT_EQ(handler->messages[0].frameInfo.documentIdentifier, (*frames)[0].documentIdentifier)
        << "a page message names the document that posted it";
    // Run in the named world, in a frame the user script did not run in: the world can be used in
    // the subframe all the same, and sees that frame's elements.
    auto inner = evaluate(view, "document.getElementById('s').textContent", panemoorWorld(), sub.frameID);
    ASSERT_TRUE(inner.ok()) << inner.error().localizedDescription();
    EXPECT_EQ(*inner->asString(), "inner text");

    Value::Dictionary arguments;
    arguments["prefix"] = Value("<");
    arguments["count"] = Value(std::int64_t{3});
    auto called = await<Result<Value>>([&](auto done) {
        // The arguments arrive as variables named by their keys. "inner text" has 10 characters,
        // times the count 3 is 30, and the prefix in front gives "<30". The await at the start
        // shows that the body runs as an async function and that its later result is the one
        // returned.
        view->callAsyncJavaScript("await null; return prefix + document.getElementById('s').textContent.length * count;",
                                  arguments, sub.frameID, panemoorWorld(), done);
    });
    ASSERT_TRUE(called.ok()) << called.error().localizedDescription();
    EXPECT_EQ(*called->asString(), "<30");

    auto text = await<Result<std::string>>([&](auto done) { view->pageText(done); });
    ASSERT_TRUE(text.ok());
    EXPECT_NE(text->find("Hello loopback"), std::string::npos);
    EXPECT_NE(text->find("Second line"), std::string::npos);

    // Pictures are taken both of what is shown already and after the next update of the screen, as
    // the two settings ask for different moments. The eight bytes compared are the signature with
    // which the PNG standard has each file begin.
    for (bool afterScreenUpdates : {false, true}) {
        SCOPED_TRACE(afterScreenUpdates);
        SnapshotConfiguration configuration;
        configuration.afterScreenUpdates = afterScreenUpdates;
        auto png = await<Result<Data>>([&](auto done) { view->takeSnapshot(configuration, done); });
        ASSERT_TRUE(png.ok());
        ASSERT_GT(png->size(), 100u);
        EXPECT_EQ(std::vector<std::uint8_t>(png->begin(), png->begin() + 8),
                  (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}));
    }
}

// A snapshot of an element is its own painting over its box: a box the page lays over it is
// left out, the page paints as before afterwards, and a handle of another view is refused.
TEST_F(ChromiumEngineTest, AnElementsSnapshotShowsTheElementAloneOverItsBox) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<html><body style=\"margin:0;background:#0f0\">"
                                 "<div id=\"box\" style=\"position:absolute;left:20px;top:10px;width:120px;height:60px;background:#f00\"></div>"
                                 "<div id=\"over\" style=\"position:fixed;left:0;top:0;width:400px;height:300px;background:#00f\"></div>"
                                 "</body></html>"));
    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    auto box = await<Result<std::vector<ElementHandle>>>([&](auto done) { view->elementHandlesForSelector("#box", std::nullopt, done); });
    ASSERT_TRUE(box.ok() && box->size() == 1u);
    auto bitmap = elementPicture(view, box->front());
    ASSERT_TRUE(bitmap);
    // Compares the proportions by multiplying crosswise, so the check holds at any device scale:
    // 120 by 60 at scale 1 gives 7200 on both sides, and 240 by 120 at scale 2 gives 14400 on
    // both.
    EXPECT_EQ(bitmap->width * 60, bitmap->height * 120) << "the element's box, at the view's scale";
    const auto* middle = bitmap->pixel(bitmap->width / 2, bitmap->height / 2);
    EXPECT_EQ((std::vector<int>{middle[0], middle[1], middle[2]}), (std::vector<int>{255, 0, 0}));
    // The element has two attributes in the markup, id and style. A marker attribute left over
    // from the picture would make it three, and a cover still hidden would not answer "visible".
    auto after = evaluate(view, "getComputedStyle(document.getElementById('over')).visibility + '|' + document.getElementById('box').attributes.length",
                          ContentWorld::pageWorld());
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(*after->asString(), "visible|2");

    auto other = box->front();
    // Changes the handle so that it claims to belong to another view, while its node still exists
    // in this one. The refusal therefore rests on the view's number and not on a node that cannot
    // be found.
    other.webViewID += 1000;
    SnapshotConfiguration configuration;
    configuration.element = other;
    auto refused = await<Result<Data>>([&](auto done) { view->takeSnapshot(configuration, done); });
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(isWebEngineError(refused.error(), WebEngineError::InvalidArgument));
}

// A snapshot with a width draws the view's visible area (where the page is scrolled to) or an
// element's box that many points wide at the view's device scale, the height in proportion; a
// width that is not a positive number is refused.
TEST_F(ChromiumEngineTest, ASnapshotWithAWidthIsDrawnThatManyPointsWideAtTheViewsScale) {
    LoopbackHTTPServer server;
    // The scroll bar is turned off so that the visible area keeps the full 400 pixels of width,
    // and with it the proportion of 4 to 3 the expected sizes are computed from.
    server.setResponse("/", html("<html style=\"scrollbar-width:none\"><body style=\"margin:0\">"
                                 "<div style=\"height:1000px;background:#f00\"></div><div style=\"height:1000px;background:#0f0\"></div>"
                                 "<div id=\"box\" style=\"position:absolute;left:20px;top:100px;width:120px;height:60px;background:#00f\"></div>"
                                 "</body></html>"));
    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    // One handle is taken before the loops and used at both scales: changing the device metrics
    // does not load the document anew, so the element stays the same.
    const auto box = onlyElement(view, "#box");
    struct Case {
        const char* name;
        double scrollY;
        bool ofBox;
        bool afterScreenUpdates;
        double width;
        int points[2];               // the expected size at scale 1
        std::array<int, 3> middle;   // the colour at the image's middle
    };
    // In the first case the middle of the view, at 200,150, is right of the blue box, which ends
    // at 140 across, and so is red. Scrolled to 1400 the view shows 1400 to 1700, inside the green
    // half. The box is 120 by 60, so at a width of 240 it is 120 high.
    const Case cases[] = {
        {"the view at the top", 0, false, false, 1024, {1024, 768}, {255, 0, 0}},
        {"the view scrolled down, once drawn", 1400, false, true, 200, {200, 150}, {0, 255, 0}},
        {"the box", 0, true, false, 240, {240, 120}, {0, 0, 255}},
    };
    for (const double scale : {1.0, 2.0}) {
        auto metrics = await<Result<std::string>>([&](auto done) {
            // Sets the device scale through the engine's own command and keeps the view's size at
            // 400 by 300, so that the scale is the one thing that differs between the two rounds.
            view->rawCommand("Emulation.setDeviceMetricsOverride",
                             nlohmann::json{{"width", 400}, {"height", 300}, {"deviceScaleFactor", scale}, {"mobile", false}}.dump(), done);
        });
        ASSERT_TRUE(metrics.ok()) << metrics.error().localizedDescription();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            // Scrolls before each picture, also back to 0, because the position of the case before
            // is still in force. Reading scrollY last gives the script a plain number as its
            // result.
            ASSERT_TRUE(evaluate(view, "window.scrollTo(0, " + std::to_string(c.scrollY) + "); window.scrollY", ContentWorld::pageWorld()).ok());
            SnapshotConfiguration configuration;
            configuration.afterScreenUpdates = c.afterScreenUpdates;
            configuration.width = c.width;
            if (c.ofBox) configuration.element = box;
            auto png = await<Result<Data>>([&](auto done) { view->takeSnapshot(configuration, done); });
            ASSERT_TRUE(png.ok()) << png.error().localizedDescription();
            auto bitmap = imaging::decodeBitmap(*png);
            ASSERT_TRUE(bitmap);
            // Points times scale: 1024 points at scale 2 are 2048 pixels. The width asked for is
            // in points, so it must not be taken as the number of pixels.
            EXPECT_EQ(bitmap->width, int(c.points[0] * scale));
            EXPECT_EQ(bitmap->height, int(c.points[1] * scale));
            const auto* middle = bitmap->pixel(bitmap->width / 2, bitmap->height / 2);
            EXPECT_EQ((std::array<int, 3>{middle[0], middle[1], middle[2]}), c.middle);
        }
    }

    // Zero, a negative number and NaN. NaN needs a look of its own in code that checks the range,
    // since each ordered comparison with it is false and a test for "less than or equal to zero"
    // lets it through.
    for (const double width : {0.0, -5.0, std::nan("")}) {
        SnapshotConfiguration configuration;
        configuration.width = width;
        auto refused = await<Result<Data>>([&](auto done) { view->takeSnapshot(configuration, done); });
        ASSERT_FALSE(refused.ok()) << width;
        EXPECT_TRUE(isWebEngineError(refused.error(), WebEngineError::InvalidArgument)) << width;
    }
}

// A snapshot of a rectangle draws that part of the view alone; with a transparent background,
// what the page does not paint itself stays transparent, and the view's white comes back after.
// A device scale the view sets is the one its pictures are drawn at.
TEST_F(ChromiumEngineTest, ASnapshotOfARectangleCanHaveATransparentBackground) {
    auto view = makeView();
    // The callback is given directly instead of through the helper, and the test waits for the
    // status to be filled in. The document has no base address here, as nothing in it needs one.
    std::optional<Status> loaded;
    view->loadHTMLString("<html><body style=\"margin:0\"><div style=\"position:absolute;left:40px;top:20px;width:20px;height:10px;"
                         "background:#00f\"></div></body></html>",
                         "", [&](Status status) { loaded = status; });
    ASSERT_TRUE(waitFor([&] { return loaded.has_value(); }));
    ASSERT_TRUE(loaded->ok());
    struct Case {
        const char* name;
        std::optional<double> scale;
        bool transparent;
        std::optional<double> width;
        int pixels[2];
        std::array<int, 4> corner, middle;
    };
    // The rectangle is 40 by 20 from 30,15, and the blue box starts at 40,20 with 20 by 10, so
    // inside the picture it covers 10 to 30 across and 5 to 15 down. The middle at 20,10 is blue,
    // the corner at 0,0 is background. Drawn 20 points wide the picture is 20 by 10, and at scale
    // 2 it is 80 by 40.
    const Case cases[] = {
        {"opaque", std::nullopt, false, std::nullopt, {40, 20}, {255, 255, 255, 255}, {0, 0, 255, 255}},
        {"transparent", std::nullopt, true, std::nullopt, {40, 20}, {0, 0, 0, 0}, {0, 0, 255, 255}},
        {"transparent, drawn 20 points wide", std::nullopt, true, 20.0, {20, 10}, {0, 0, 0, 0}, {0, 0, 255, 255}},
        {"opaque again", std::nullopt, false, std::nullopt, {40, 20}, {255, 255, 255, 255}, {0, 0, 255, 255}},
        {"at scale 2", 2.0, false, std::nullopt, {80, 40}, {255, 255, 255, 255}, {0, 0, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, also when the case has no scale of its own, so that a case does not
        // inherit the scale of the one before it.
        view->setOverrideDeviceScaleFactor(c.scale);
        SnapshotConfiguration configuration;
        configuration.rect = Rect{30, 15, 40, 20};
        configuration.transparentBackground = c.transparent;
        configuration.width = c.width;
        // The picture waits for an update of the screen, because the device scale may have been
        // changed just above and the page has to be drawn again at the new one.
        configuration.afterScreenUpdates = true;
        auto png = await<Result<Data>>([&](auto done) { view->takeSnapshot(configuration, done); });
        ASSERT_TRUE(png.ok()) << png.error().localizedDescription();
        auto bitmap = imaging::decodeBitmap(*png);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->width, c.pixels[0]);
        EXPECT_EQ(bitmap->height, c.pixels[1]);
        const auto* corner = bitmap->pixel(0, 0);
        const auto* middle = bitmap->pixel(bitmap->width / 2, bitmap->height / 2);
        EXPECT_EQ((std::array<int, 4>{corner[0], corner[1], corner[2], corner[3]}), c.corner);
        EXPECT_EQ((std::array<int, 4>{middle[0], middle[1], middle[2], middle[3]}), c.middle);
    }
    // Gives the view its own scale back before the refusals, which then concern the rectangles
    // alone.
    view->setOverrideDeviceScaleFactor(std::nullopt);

    // An empty width, a negative height and a width that is no number. Each rectangle is wrong in
    // a single place, so each check has to be there for its case to be refused.
    const Rect refused[] = {{0, 0, 0, 10}, {0, 0, 10, -1}, {0, 0, std::nan(""), 10}};
    for (const auto& rect : refused) {
        SnapshotConfiguration configuration;
        configuration.rect = rect;
        auto answer = await<Result<Data>>([&](auto done) { view->takeSnapshot(configuration, done); });
        ASSERT_FALSE(answer.ok());
        EXPECT_TRUE(isWebEngineError(answer.error(), WebEngineError::InvalidArgument));
    }
}

// A visibility adjustment asked for right after an element's picture waits for it: the picture
// shows the element as it was when asked for, and the adjustment then applies.
TEST_F(ChromiumEngineTest, AnElementsPictureShowsItAsItWasBeforeALaterHide) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<html><body style=\"margin:0;background:#0f0\">"
                                 "<div id=\"box\" style=\"position:absolute;left:20px;top:10px;width:120px;height:60px;background:#f00\"></div>"
                                 "</body></html>"));
    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    SnapshotConfiguration configuration;
    configuration.element = onlyElement(view, "#box");
    ASSERT_NE(configuration.element->nodeID, 0) << "the box is found";
    std::optional<Result<Data>> png;
    std::optional<bool> hidden;
    view->takeSnapshot(configuration, [&](Result<Data> picture) {
        // Reads the other callback's result at the moment the picture arrives. Checked after both
        // had answered, the order could no longer be told.
        EXPECT_FALSE(hidden.has_value()) << "the hide answered before the picture";
        png = std::move(picture);
    });
    VisibilityAdjustmentTarget target;
    // The same handle serves the picture and the adjustment, so the two requests meet on one
    // element and have to be kept apart by the engine.
    target.element = configuration.element;
    adjustVisibilityForTargets(*view, {target}, [&](bool ok) { hidden = ok; });
    ASSERT_TRUE(waitFor([&] { return png.has_value() && hidden.has_value(); }));
    ASSERT_TRUE(*png);
    EXPECT_TRUE(*hidden);
    // Two levels to unwrap: the optional says that the callback ran, the result inside it holds
    // the bytes or an error. Both were checked above, so the double dereference finds data.
    auto bitmap = imaging::decodeBitmap(**png);
    ASSERT_TRUE(bitmap && bitmap->width > 0);
    const auto* middle = bitmap->pixel(bitmap->width / 2, bitmap->height / 2);
    EXPECT_EQ((std::vector<int>{middle[0], middle[1], middle[2]}), (std::vector<int>{255, 0, 0})) << "the element as shown";
    auto after = evaluate(view, "getComputedStyle(document.getElementById('box')).visibility", ContentWorld::pageWorld());
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(*after->asString(), "hidden");
}

// An element inside a frame, of the page's site or of another (another process), is pictured
// alone where the view shows it: a box laid over it in its frame and one laid over the frame
// in the page are left out, through the page's scroll, and both documents paint as before.
TEST_F(ChromiumEngineTest, AnElementInAFrameIsSnapshotAloneWhereTheViewShowsIt) {
    LoopbackHTTPServer server, other;
    // pointer-events:none lets a hit test pass through the cover to what lies under it, though it
    // covers the element completely for the eye. Without it the point below would give the cover
    // and not the box.
    const std::string over = "<div class=\"over\" style=\"position:fixed;left:0;top:0;width:100%;height:100%;background:#00f;pointer-events:none\"></div>";
    const auto frame = html("<body style=\"margin:0;background:#0f0\">"
                            "<div id=\"box\" style=\"position:absolute;left:20px;top:10px;width:120px;height:60px;background:#f00\"></div>" + over + "</body>");
    server.setResponse("/frame", frame);
    other.setResponse("/frame", frame);
    // The page's response is set again for each source, and a new view is made, so the second
    // round does not reuse the frames of the first.
    for (const std::string& source : {server.url("/frame"), "http://localhost:" + std::to_string(other.port()) + "/frame"}) {
        SCOPED_TRACE(source);
        server.setResponse("/", html("<!DOCTYPE html><body style=\"margin:0;height:2000px;background:#0f0\"><iframe src=\"" + source +
                                     "\" style=\"position:absolute;left:30px;top:60px;width:300px;height:200px;border:5px solid #000\"></iframe>" + over +
                                     "</body>"));
        auto view = makeView();
        ASSERT_TRUE(load(view, server.url("/")).ok());
        ASSERT_TRUE(evaluate(view, "window.scrollTo(0, 10); 0", ContentWorld::pageWorld()).ok());
        // The middle of the box: 30 + 5 + 20 + 60 across, 60 + 5 + 10 + 30 - 10 down.
        std::optional<ElementHandle> box;
        // Asked again until the element found is a div inside a frame: right after the load the
        // hit can still fail or give something of the main document. The handle is copied out, as
        // it is needed for the picture and for its frame's identifier.
        ASSERT_TRUE(waitFor([&] {
            auto hit = await<Result<std::optional<ElementHandle>>>([&](auto done) { view->elementAtPoint(115, 95, done); });
            if (hit.ok() && *hit && (*hit)->localName == "div" && !(*hit)->isInMainFrame) box = **hit;
            return box.has_value();
        }));
        auto bitmap = elementPicture(view, *box);
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->width * 60, bitmap->height * 120) << "the element's box, at the view's scale";
        // The middle and two points close to opposite corners. A picture shifted by a wrong
        // scroll, border or frame offset would still be red in the middle but show another colour
        // at one of the corners; staying two pixels inside avoids the blending at the very edge.
        for (const auto& [x, y] : {std::pair{bitmap->width / 2, bitmap->height / 2}, std::pair{2, 2}, std::pair{bitmap->width - 3, bitmap->height - 3}}) {
            const auto* pixel = bitmap->pixel(x, y);
            EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{255, 0, 0})) << x << "," << y;
        }
        const char* overShown = "getComputedStyle(document.querySelector('.over')).visibility";
        auto pageAfter = evaluate(view, overShown, ContentWorld::pageWorld());
        ASSERT_TRUE(pageAfter.ok());
        EXPECT_EQ(*pageAfter->asString(), "visible");
        // The frame's identifier comes from the handle, which is how the question gets to the
        // document the element lives in, also when that is in another process.
        auto frameAfter = evaluate(view, overShown, ContentWorld::pageWorld(), box->frameID);
        ASSERT_TRUE(frameAfter.ok()) << frameAfter.error().localizedDescription();
        EXPECT_EQ(*frameAfter->asString(), "visible");
    }
}

// Matching through shadow trees enters open and closed roots alike, but not the engine's own
// roots of built-in controls; the answer is cut at its limit.
TEST_F(ChromiumEngineTest, ElementsAreFoundThroughOpenAndClosedShadowRoots) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<html><body><div id=\"open\"></div><div id=\"closed\"></div><input id=\"field\" value=\"x\"><script>"
                                 "document.getElementById('open').attachShadow({mode: 'open'}).innerHTML = '<b>1</b><b>2</b>';"
                                 "document.getElementById('closed').attachShadow({mode: 'closed'}).innerHTML = '<b>3</b>';"
                                 "</script></body></html>"));
    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    // The open root holds two "b" elements and the closed one a third, so both together give 3 and
    // a limit of 2 cuts that to 2. The input has a root made by the engine, which is not entered.
    // A single level "b" looks in the document itself, where there is none.
    const struct {
        const char* name;
        std::vector<std::string> levels;
        std::size_t limit;
        std::size_t found;  // elements, each a "b"
    } cases[] = {
        {"both roots", {"#open, #closed", "b"}, 20, 3},
        {"the closed root", {"#closed", "b"}, 20, 1},
        {"cut at the limit", {"#open, #closed", "b"}, 2, 2},
        {"a control's own root", {"#field", "div"}, 20, 0},
        {"outside shadow trees", {"b"}, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = await<Result<std::vector<ElementHandle>>>([&](auto done) { view->elementHandlesThroughShadowRoots(c.levels, c.limit, done); });
        ASSERT_TRUE(found.ok()) << found.error().localizedDescription();
        ASSERT_EQ(found->size(), c.found);
        for (const auto& element : *found) {
            EXPECT_EQ(element.localName, "b");
            EXPECT_TRUE(element.isInMainFrame);
        }
    }
    // The first level is fine and the second is no selector. The answer is an argument error and
    // not an empty list, so a caller can tell a misspelt selector from one without matches.
    auto invalid = await<Result<std::vector<ElementHandle>>>([&](auto done) { view->elementHandlesThroughShadowRoots({"#open", "##"}, 20, done); });
    ASSERT_FALSE(invalid.ok());
    EXPECT_TRUE(isWebEngineError(invalid.error(), WebEngineError::InvalidArgument));
}

// The view keeps the type each main-frame document's response gave, whatever its address says;
// a new size of the view is the page's new layout size.
TEST_F(ChromiumEngineTest, TheViewKeepsTheCommittedDocumentsTypeAndLaysThePageOutAtItsSize) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<html><body>page</body></html>"));
    LoopbackHTTPServer::Response text;
    text.headers = {{"Content-Type", "text/plain"}};
    text.body = "plain words";
    server.setResponse("/notes.html", text);
    auto view = makeView(UserContentController::make());
    ASSERT_TRUE(load(view, server.url("/notes.html")).ok());
    EXPECT_EQ(view->mimeType(), "text/plain");
    ASSERT_TRUE(load(view, server.url("/")).ok());
    EXPECT_EQ(view->mimeType(), "text/html");

    // The script is sent right after the new size is set, with no wait between the two, so the
    // size has to be in force for an evaluation that follows it.
    view->setFrame({0, 0, 640, 480});
    auto size = evaluate(view, "innerWidth + 'x' + innerHeight", ContentWorld::pageWorld());
    ASSERT_TRUE(size.ok()) << size.error().localizedDescription();
    EXPECT_EQ(*size->asString(), "640x480");
}

// Suspending a view freezes its page in the engine and resuming wakes it: the page hears both,
// and keeps what it had. A closed view has no window any more.
TEST_F(ChromiumEngineTest, ASuspendedViewsPageIsFrozenUntilResumedAndAClosedViewHasNoWindow) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<html><body><script>var heard = [];document.addEventListener('freeze', () => heard.push('freeze'));"
                                 "document.addEventListener('resume', () => heard.push('resume'));</script>page</body></html>"));
    auto view = makeView(UserContentController::make());
    ASSERT_TRUE(load(view, server.url("/")).ok());
    EXPECT_FALSE(view->isSuspended());
    EXPECT_TRUE(view->isWebProcessResponsive());
    EXPECT_TRUE(view->hasWindow());
    view->setSuspended(true);
    EXPECT_TRUE(view->isSuspended());
    view->setSuspended(false);
    EXPECT_FALSE(view->isSuspended());
    // The list is read once the view runs again, as a frozen page would not be a place to evaluate
    // in. The order "freeze,resume" would differ if resuming had overtaken suspending.
    auto heard = evaluate(view, "heard.join(',')", ContentWorld::pageWorld());
    ASSERT_TRUE(heard.ok()) << heard.error().localizedDescription();
    EXPECT_EQ(*heard->asString(), "freeze,resume");
    view->close();
    EXPECT_FALSE(view->hasWindow());
}

// The visibility adjustment leaves elements unpainted, named by handle or by selectors (through
// a shadow root too), counts one rect for an element inside another adjusted one, gives each
// element the page's own inline visibility back when reset, and keeps its records where the
// page's scripts cannot see them.
TEST_F(ChromiumEngineTest, ElementsLeftUnpaintedByTheEngineAreCountedAndPaintedAgainWithThePagesOwnStyle) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<html><body style='margin:0'><div id=outer style='height:40px'><p id=inner style='visibility:visible'>In</p></div>"
                                 "<div id=own style='visibility:visible;height:20px'>Own</div><div id=host></div><div id=free>Free</div><script>"
                                 "document.getElementById('host').attachShadow({mode:'open'}).innerHTML='<span id=deep>Deep</span>';</script></body></html>"));
    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    // Builds a target from levels of selectors. The outer list goes down through shadow hosts, the
    // inner one holds alternatives for one level, so {{"#host"}, {"#deep"}} means "#deep" in the
    // shadow root of "#host".
    const auto bySelectors = [](std::vector<std::vector<std::string>> levels) {
        VisibilityAdjustmentTarget target;
        target.selectorsIncludingShadowHosts = std::move(levels);
        return target;
    };
    // 9999 stands for an engine that did not answer; it equals none of the counts expected below,
    // so silence fails the check instead of looking like 0.
    const auto count = [&] { return adjustedRects(view).value_or(9999); };
    const auto page = [&](const std::string& expression) { return pageText(view, expression); };
    // The computed visibility of outer, inner, own, free and deep, in that order, as one line. The
    // last one is fetched through the host's open shadow root. The same expression is used after
    // each step, so the expected lines can be compared place by place.
    const std::string looks =
        "['outer','inner','own','free'].map((i) => getComputedStyle(document.getElementById(i)).visibility).concat("
        "getComputedStyle(document.getElementById('host').shadowRoot.getElementById('deep')).visibility).join()";
    const std::string inlineStyles = "['outer','own'].map((i) => document.getElementById(i).style.visibility).join()";
    EXPECT_EQ(count(), 0u);

    VisibilityAdjustmentTarget outer;
    outer.element = onlyElement(view, "#outer");
    EXPECT_TRUE(await<bool>([&](auto done) {
        // Four targets in one call: a handle, a selector for an element inside the first, a list
        // whose first selector finds nothing and whose second finds the element, and a path
        // through a shadow root. That the element "own" is hidden afterwards shows that a selector
        // without a match does not end its list.
        adjustVisibilityForTargets(*view, {outer, bySelectors({{"#inner"}}), bySelectors({{"#missing", "#own"}}), bySelectors({{"#host"}, {"#deep"}})}, done);
    }));
    EXPECT_EQ(page(looks), "hidden,hidden,hidden,visible,hidden");
    // Four elements were named, but the paragraph "inner" lies inside "outer" and shares its rect.
    // That leaves outer, own and deep, so 3.
    EXPECT_EQ(count(), 3u) << "the paragraph lies inside the adjusted box";
    EXPECT_EQ(page("typeof globalThis.__lumoraVisibilityAdjusted"), "undefined");
    // Asks about an element that is not named itself: "inner" counts as inside because of the box
    // around it, while "free", a sibling, does not.
    const auto inside = [&](const ElementHandle& element) { return await<bool>([&](auto done) { isInVisibilityAdjustmentSubtree(*view, element, done); }); };
    EXPECT_TRUE(inside(onlyElement(view, "#inner")));
    EXPECT_FALSE(inside(onlyElement(view, "#free")));

    EXPECT_TRUE(await<bool>([&](auto done) { resetVisibilityAdjustments(*view, std::vector{bySelectors({{"#own"}})}, done); }));
    // The first value is "outer", still hidden by the inline style of the adjustment; the second
    // is "own", which had visibility:visible in its markup and has it again. Clearing the property
    // instead of giving the old value back would leave the second one empty.
    EXPECT_EQ(page(inlineStyles), "hidden,visible") << "the page's own value comes back";
    EXPECT_EQ(count(), 2u);

    // The page's own write over an adjustment does not show the element again.
    page("document.getElementById('host').shadowRoot.getElementById('deep').style.visibility = 'visible'; ''");
    EXPECT_EQ(page(looks), "hidden,hidden,visible,visible,hidden");
    EXPECT_EQ(count(), 2u);

    // Without a list the reset takes back what is left. "outer" had no inline visibility of its
    // own and so ends with an empty value, while "own" keeps the one it was written with; hence
    // the leading comma in the line expected below.
    EXPECT_TRUE(await<bool>([&](auto done) { resetVisibilityAdjustments(*view, std::nullopt, done); }));
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(page(inlineStyles), ",visible");
    EXPECT_EQ(page(looks), "visible,visible,visible,visible,visible");
}

// Elements the selectors of the script name are left unpainted from the document's start: the
// parsed ones, one the page adds later and one in a shadow root; each once, so that one a reset
// painted again stays painted. A document of another address is left alone.
TEST_F(ChromiumEngineTest, ElementsNamedBeforeTheLoadAreLeftUnpaintedFromTheDocumentsStartEachOnce) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<html><body style='margin:0'><p class=ad>One</p><p class=ad>Two</p><p id=story>Story</p><div id=host></div><script>"
                                 "window.seenHidden = getComputedStyle(document.querySelector('.ad')).visibility;"
                                 "document.getElementById('host').attachShadow({mode:'open'}).innerHTML='<span id=deep>Deep</span>';"
                                 "</script></body></html>"));
    server.setResponse("/other", html("<html><body><p class=ad>Other</p></body></html>"));
    auto controller = UserContentController::make();
    // With no targets, or with no address patterns, there is nothing a script could do, and none
    // is made. The caller has to check for that before adding it to a controller.
    EXPECT_FALSE(visibilityAdjustmentUserScript({}, {"<all_urls>"}));
    EXPECT_FALSE(visibilityAdjustmentUserScript({{{".ad"}}}, {}));
    // A selector that is not one, and one that would end the script's text, find nothing.
    auto script = visibilityAdjustmentUserScript({{{".ad"}}, {{"#late"}}, {{"#host"}, {"#deep"}}, {{"p:::"}}, {{"\"); globalThis.broken = (\""}}},
                                                 {"*://127.0.0.1/"});
    ASSERT_TRUE(script);
    controller->addUserScript(*script);
    auto view = makeView(controller);
    ASSERT_TRUE(load(view, server.url("/")).ok());
    const auto page = [&](const std::string& expression) { return pageText(view, expression); };
    const auto count = [&] { return adjustedRects(view).value_or(9999); };
    // Lists the three paragraphs, then the element added later, then the one in the shadow root. A
    // missing element is written as "none", so the line can be read before "late" exists, and an
    // absent element is told from a visible one.
    const std::string looks = "[...document.querySelectorAll('p'), document.getElementById('late'), "
                              "document.getElementById('host').shadowRoot.getElementById('deep')]"
                              ".map((e) => e ? getComputedStyle(e).visibility : 'none').join()";
    EXPECT_EQ(page("window.seenHidden"), "hidden") << "unpainted before the page's own script ran";
    EXPECT_EQ(page(looks), "hidden,hidden,visible,none,hidden");
    EXPECT_EQ(page("String(typeof globalThis.broken)"), "undefined");
    // The element is given its id before it is put into the document, so that it matches its
    // selector from the moment it appears. The next line then expects it hidden without another
    // call from this side.
    page("const late = document.createElement('div'); late.id = 'late'; late.textContent = 'Late'; document.body.append(late); ''");
    EXPECT_EQ(page(looks), "hidden,hidden,visible,hidden,hidden");
    // Two ads, the late element and the one in the shadow root. The two broken selectors add
    // nothing, neither a match nor an error that would stop the others.
    EXPECT_EQ(count(), 4u);

    VisibilityAdjustmentTarget first;
    // A target stands for one element: the selector matches both ads, and it is the first that is
    // reset. The line expected below has the first paragraph visible and the second still hidden.
    first.selectorsIncludingShadowHosts = {{".ad"}};
    EXPECT_TRUE(await<bool>([&](auto done) { resetVisibilityAdjustments(*view, std::vector{first}, done); }));
    page("document.body.append(document.createElement('span')); ''");
    EXPECT_EQ(page(looks), "visible,hidden,visible,hidden,hidden") << "a reset element stays painted";
    EXPECT_EQ(count(), 3u);

    // The pattern given to the script names the path "/" on this host. The other page has an
    // element of the same class and stays visible, so the path counts and not just the host.
    ASSERT_TRUE(load(view, server.url("/other")).ok());
    EXPECT_EQ(page("getComputedStyle(document.querySelector('.ad')).visibility"), "visible");
}

// An adjusted box leaves nothing inside it painted, a descendant whose own style asks to be
// seen included, and the page cannot paint it again by writing over the adjustment or taking
// the style attribute away; a reset gives the page the values it wrote last.
TEST_F(ChromiumEngineTest, AnAdjustedBoxStaysUnpaintedWithAllInsideItWhateverThePageWrites) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<html><body style='margin:0;background:#fff'><style>#offer{visibility:visible !important}</style>"
                                 "<div id=banner style='position:fixed;top:0;left:0;width:200px;height:100px;background:rgb(0,0,255)'>"
                                 "<p id=offer style='visibility:visible;margin:0;width:100px;height:50px;background:rgb(255,0,0)'>Offer</p></div></body></html>"));
    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    // The pixels of the page's picture painted in the banner's blue or the offer's red.
    const auto painted = [&](bool red) {
        // The limits leave room around pure red and pure blue, so small changes of colour in the
        // picture do not matter, while the white background, with all three channels high, matches
        // neither.
        return paintedPixels(view, [red](const std::uint8_t* p) { return red ? (p[0] > 200 && p[1] < 60 && p[2] < 60) : (p[0] < 60 && p[1] < 60 && p[2] > 200); });
    };
    // Appends an empty string to the statement, so its result is a plain text and not whatever the
    // assignment or the call returned. A script that throws is noted with its source.
    const auto page = [&](const std::string& expression) { EXPECT_TRUE(evaluate(view, expression + "; ''", ContentWorld::pageWorld()).ok()) << expression; };
    // Both colours have to be there before the adjustment. Without this the zeros further down
    // would also be met by a page that never painted the banner.
    ASSERT_GT(painted(true), 0);
    ASSERT_GT(painted(false), 0);
    VisibilityAdjustmentTarget banner;
    banner.element = onlyElement(view, "#banner");
    ASSERT_NE(banner.element->nodeID, 0) << "the banner is found";
    ASSERT_TRUE(await<bool>([&](auto done) { adjustVisibilityForTargets(*view, {banner}, done); }));

    // Four kinds of write: one property, several with !important and a long transition that could
    // let the element fade in, the removal of the whole attribute, and a new attribute. The last
    // leaves opacity 0.9 as the page's latest wish, which is the value looked for after the reset.
    const char* writes[] = {
        "document.getElementById('banner').style.visibility = 'visible'",
        "document.getElementById('banner').style.cssText += ';visibility:visible !important;opacity:1 !important;transition:opacity 60s'",
        "document.getElementById('banner').removeAttribute('style')",
        "document.getElementById('banner').setAttribute('style', 'position:fixed;top:0;left:0;width:200px;height:100px;background:rgb(0,0,255);opacity:0.9')",
    };
    for (const char* write : writes) {
        SCOPED_TRACE(write);
        page(write);
        EXPECT_EQ(painted(true), 0) << "the offer inside the banner";
        EXPECT_EQ(painted(false), 0) << "the banner";
        // Compared with an optional, so that an engine that gives no count is unequal to 1. The
        // count stays at 1 through the writes: the banner is neither lost nor counted twice when
        // it has to be adjusted again.
        EXPECT_EQ(adjustedRects(view), std::optional<std::uint64_t>(1));
    }

    // A page whose own observer writes the style back each time keeps running.
    page("const b = document.getElementById('banner'); window.insists = new MutationObserver(() => { if (b.style.opacity !== '1') b.style.opacity = '1'; });"
         "window.insists.observe(b, {attributes: true}); b.style.opacity = '1'");
    // The page's observer and the adjustment each answer the other's write, which could go on for
    // ever and leave no time for anything else. A small evaluation that comes back with 42 shows
    // that the page still gets to run scripts.
    auto running = evaluate(view, "String(6 * 7)", ContentWorld::pageWorld());
    EXPECT_TRUE(running && running->asString() && *running->asString() == "42");
    // The observer is taken off before the style is written again, as it would change the opacity
    // back to 1 and the value 0.9 expected after the reset would be gone.
    page("window.insists.disconnect()");
    page("document.getElementById('banner').setAttribute('style', 'position:fixed;top:0;left:0;width:200px;height:100px;background:rgb(0,0,255);opacity:0.9')");

    ASSERT_TRUE(await<bool>([&](auto done) { resetVisibilityAdjustments(*view, std::vector{banner}, done); }));
    auto style = evaluate(view, "document.getElementById('banner').style.cssText", ContentWorld::pageWorld());
    ASSERT_TRUE(style && style->asString());
    EXPECT_NE(style->asString()->find("opacity: 0.9"), std::string::npos) << *style->asString();
    EXPECT_GT(painted(true), 0);
    EXPECT_GT(painted(false), 0);
}

// Whatever the page did to an adjusted element meanwhile (wrote one of the adjusted properties,
// as a fade script does, or took the element out of the document and put it back), a reset
// paints it again with the page's own style, and while it is adjusted it stays unpainted and
// counted once it is back in the document.
TEST_F(ChromiumEngineTest, AResetPaintsAgainAnElementThePageWroteToOrMovedMeanwhile) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<html><body style='margin:0;background:#fff'>"
                                 "<div id=banner style='width:200px;height:100px;background:rgb(0,0,255)'>Banner</div></body></html>"));
    struct Case {
        const char* name;
        std::vector<const char*> writes;  // a count is taken after each
        const char* inlineStyle;          // what the page's own inline style says after the reset
    };
    const Case cases[] = {
        {"a fade script sets the opacity", {"b.style.opacity = '1'"}, "opacity: 1;"},
        {"the page asks to be seen", {"b.style.visibility = 'visible'"}, "visibility: visible;"},
        {"the page takes the element out and puts it back", {"window.kept = b; b.remove()", "document.body.append(window.kept)"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView();
        ASSERT_TRUE(load(view, server.url("/")).ok());
        const auto blue = [&] { return paintedPixels(view, [](const std::uint8_t* p) { return p[0] < 60 && p[1] < 60 && p[2] > 200; }); };
        // -1 stands for no answer, so it matches neither the 1 nor the 0 the checks ask for.
        const auto count = [&] {
            const auto n = adjustedRects(view);
            return n ? static_cast<int>(*n) : -1;
        };
        VisibilityAdjustmentTarget banner;
        banner.element = onlyElement(view, "#banner");
        ASSERT_NE(banner.element->nodeID, 0) << "the banner is found";
        ASSERT_TRUE(await<bool>([&](auto done) { adjustVisibilityForTargets(*view, {banner}, done); }));
        for (const char* write : c.writes) {
            // The braces make `b` local to this evaluation, so a second one can declare it again
            // in the same page. While the banner is out of the document getElementById gives null,
            // and the element is then taken from window.kept, where the first write put it.
            ASSERT_TRUE(evaluate(view, std::string("{ const b = document.getElementById('banner') || window.kept; ") + write + "; } ''", ContentWorld::pageWorld()).ok());
            count();
        }
        EXPECT_EQ(blue(), 0);
        EXPECT_EQ(count(), 1);
        ASSERT_TRUE(await<bool>([&](auto done) { resetVisibilityAdjustments(*view, std::nullopt, done); }));
        EXPECT_EQ(count(), 0);
        EXPECT_GT(blue(), 0);
        // The expression cuts the part of the inline style the markup had, from the width to the
        // blue background, and leaves what was added to it. For the fade that is "opacity: 1;",
        // and for the moved element nothing, so leftovers of the adjustment would show up here.
        auto style = evaluate(view, "document.getElementById('banner').style.cssText.replace(/width.*rgb\\(0, 0, 255\\);\\s*/, '')", ContentWorld::pageWorld());
        ASSERT_TRUE(style && style->asString());
        EXPECT_EQ(*style->asString(), c.inlineStyle);
    }
}

// The image analysis for translation reads the text of a page's image, translates it and lays
// the translation over the image, where the page's own scripts cannot read it, in the main
// document and in a frame's; an image too small to hold text is not looked at.
// LUMORA_UI_SCREENSHOT_DIR, when it names a directory, keeps the page's picture there.
// After the first look, the engine itself reports the text the page gains, each time only the
// new paragraphs, with nothing asked of it again, and it goes on doing so after it wrote a
// translation into the page.
TEST_F(ChromiumEngineTest, TextAPageGainsLaterIsReportedByTheEngineWithoutBeingAskedAgain) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<html><body><p id=a>First words</p></body></html>"));
    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    // Each report as the texts of its paragraphs, a paragraph found alone as "alone: " and its text.
    struct Hearer final : TextManipulationDelegate {
        static std::string text(const TextManipulationItem& item) {
            std::string text;
            for (const auto& token : item.tokens) text += token.content;
            return text;
        }
        void didFindTextManipulationItem(WebView&, TextManipulationItem item) override { batches.push_back({"alone: " + text(item)}); }
        void didFindTextManipulationItems(WebView&, std::vector<TextManipulationItem> items) override {
            std::vector<std::string> texts;
            for (const auto& item : items) texts.push_back(text(item));
            batches.push_back(std::move(texts));
        }
        std::vector<std::vector<std::string>> batches;
    };
    auto hearer = std::make_shared<Hearer>();
    auto& batches = hearer->batches;
    bool finished = false;
    TextManipulationConfiguration configuration;
    // The page has no frames; leaving them out keeps the search to the one document whose
    // paragraphs are counted below.
    configuration.includeSubframes = false;
    startTextManipulation(*view, configuration, hearer, [&] { finished = true; });
    ASSERT_TRUE(waitFor([&] { return finished; }));
    ASSERT_EQ(batches, (std::vector<std::vector<std::string>>{{"alone: First words"}}));

    ASSERT_TRUE(evaluate(view, "document.body.insertAdjacentHTML('beforeend', '<p>Later words</p><div>More words</div>'); 1", ContentWorld::pageWorld()));
    ASSERT_TRUE(waitFor([&] { return batches.size() >= 2; }));
    // The paragraph and the div arrive in one batch, in document order, and without the prefix,
    // because they were added by a single insertion and reported together. The first paragraph is
    // not in it again.
    EXPECT_EQ(batches[1], (std::vector<std::string>{"Later words", "More words"}));

    std::optional<std::vector<Error>> written;
    TextManipulationItem translated;
    // The identifiers are those of the first report: item "p1" is the paragraph "First words" and
    // "p1-0" its one token. The last check, which reads the translated text out of that paragraph,
    // depends on them.
    translated.identifier = "p1";
    translated.tokens = {{"p1-0", "Erste Worte", false, {}}};
    completeTextManipulation(*view, {translated}, [&](std::vector<Error> errors) { written = std::move(errors); });
    ASSERT_TRUE(waitFor([&] { return written.has_value(); }));
    EXPECT_TRUE(written->empty());
    ASSERT_TRUE(evaluate(view, "document.body.insertAdjacentHTML('beforeend', '<p>Last words</p>'); 1", ContentWorld::pageWorld()));
    ASSERT_TRUE(waitFor([&] { return batches.size() >= 3; }));
    // The third batch holds the new paragraph alone. Had the written translation been taken for
    // text the page gained, "Erste Worte" would be in a batch as well.
    EXPECT_EQ(batches[2], (std::vector<std::string>{"alone: Last words"}));
    EXPECT_EQ(*evaluate(view, "document.getElementById('a').textContent", ContentWorld::pageWorld())->asString(), "Erste Worte");
}

// Runs the whole path on real pixels: the page paints words on a canvas and shows them as an
// image, the recogniser reads them, a small dictionary in this test translates them, and the
// result is looked for by recognising the text in a picture of the page. The words in the frame
// differ from those in the main document, so each translation can be told apart.
TEST_F(ChromiumEngineTest, AnImagesTextIsReadTranslatedAndLaidOverItOutOfThePagesReach) {
    if (!imaging::TextRecognizer::shared()->isAvailable()) GTEST_SKIP() << "no text recogniser";
    LoopbackHTTPServer server;
    // A page whose script paints `words` into a picture (and a 10 × 10 one) that the page then
    // shows as images, with `rest` after them.
    const auto picturePage = [](const std::string& words, const std::string& rest) {
        return html("<html><body style='margin:0'><img id=sign><img id=dot><canvas id=c width=360 height=90></canvas><script>"
                    "const c=document.getElementById('c'),g=c.getContext('2d');g.fillStyle='#fff';g.fillRect(0,0,360,90);"
                    "g.fillStyle='#000';g.font='bold 40px sans-serif';g.fillText('" + words + "',12,60);"
                    "document.getElementById('sign').src=c.toDataURL();c.width=10;c.height=10;"
                    "document.getElementById('dot').src=c.toDataURL();c.remove();</script>" + rest + "</body></html>");
    };
    server.setResponse("/", picturePage("HELLO WORLD", "<br><iframe src='/frame' style='border:0;width:380px;height:110px'></iframe>"));
    server.setResponse("/frame", picturePage("GOOD NIGHT", ""));
    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    const auto holds = [&](const std::string& expression) {
        auto answer = evaluate(view, expression, ContentWorld::pageWorld());
        return answer && answer->asBool() && *answer->asBool();
    };
    const std::string frameDocument = "document.querySelector('iframe').contentDocument";
    // Waits for four images, two in the page and two in its frame, to be decoded. Their sources
    // are set by scripts, so the end of the load is no proof that there is something to read yet.
    ASSERT_TRUE(waitFor([&] {
        return holds("[...document.images, ..." + frameDocument + ".images].length === 4 && [...document.images, ..." + frameDocument +
                     ".images].every(i => i.complete && i.naturalWidth > 0)");
    }));
    // Shared with the callback through a shared pointer and guarded by a mutex, so the translation
    // may be asked for on a thread other than the test's and after this scope has moved on.
    struct Asked {
        std::mutex mutex;
        std::vector<std::string> calls;
    };
    auto asked = std::make_shared<Asked>();
    // Takes the lines of one image and gives back as many, in the same order, with known words
    // replaced: "HELLO WORLD" becomes "HOLA MUNDO". The call is written down from the original
    // lines, before a word is replaced, so the log shows what was read and not what was answered.
    setImageAnalysisTranslation([asked](const std::vector<std::string>& lines, const std::string& source, const std::string& target, auto completion) {
        std::vector<std::string> translated;
        std::string call = source + ">" + target + ":";
        // The line is taken by value because it is changed in place. Each pair replaces its first
        // occurrence, if there is one, so a line with none of the words goes back as it was.
        for (auto line : lines) {
            call += line + "|";
            for (const auto& [from, to] : {std::pair{"HELLO", "HOLA"}, std::pair{"WORLD", "MUNDO"}, std::pair{"GOOD", "BUENAS"}, std::pair{"NIGHT", "NOCHES"}})
                if (auto at = line.find(from); at != std::string::npos) line.replace(at, std::string(from).size(), to);
            translated.push_back(line);
        }
        {
            std::lock_guard lock(asked->mutex);
            asked->calls.push_back(call);
        }
        completion(translated);
    });
    EXPECT_TRUE(offersImageAnalysisForTranslation(*view));
    startImageAnalysisForTranslation(*view, "en", "es");
    // The overlay is looked for as the last child of the root element, beside the body, in the
    // page and in the frame's document alike. Waiting for a div at both places waits for both
    // images to be done.
    const std::string overlay = "document.documentElement.lastElementChild", frameOverlay = frameDocument + ".documentElement.lastElementChild";
    ASSERT_TRUE(waitFor([&] { return holds(overlay + ".localName === 'div' && " + frameOverlay + ".localName === 'div'"); }));
    {
        std::lock_guard lock(asked->mutex);
        auto calls = asked->calls;
        // The page and the frame are worked on independently, so their calls may come in either
        // order; sorting makes the comparison independent of that. Two entries for four images
        // also show that the 10 by 10 ones were never sent for translation.
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, (std::vector<std::string>{"en>es:GOOD NIGHT|", "en>es:HELLO WORLD|"})) << "the small images hold no text worth reading";
    }
    // Three ways a page could read the translation: the overlay's shadow root, which must not be
    // open to it, its text content, and the text of the body. All have to be empty of it, although
    // the picture taken next shows the words.
    EXPECT_TRUE(holds(overlay + ".shadowRoot === null && " + overlay + ".textContent === '' && !document.body.innerText.includes('HOLA') && " +
                      frameOverlay + ".shadowRoot === null && " + frameOverlay + ".textContent === ''"))
        << "the page cannot read the translation";
    auto png = await<Result<Data>>([&](auto done) { view->takeSnapshot(done); });
    ASSERT_TRUE(png.ok());
    // Writes the picture out before it is recognised, so that it is there to look at when the
    // checks after it fail.
    if (const char* dir = std::getenv("LUMORA_UI_SCREENSHOT_DIR")) {
        std::ofstream shot(std::filesystem::path(dir) / "ImageAnalysisForTranslation.png", std::ofstream::binary);
        shot.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
    auto seen = imaging::TextRecognizer::shared()->recognize(*png, imaging::TextRecognitionLevel::Accurate);
    ASSERT_TRUE(seen.ok());
    std::string text;
    // Takes the best candidate of each recognised line and puts the lines under one another. The
    // words are then searched in the whole text, so neither their order nor other lines matter.
    for (const auto& line : *seen)
        if (!line.topCandidates.empty()) text += line.topCandidates.front() + "\n";
    for (const char* translated : {"HOLA MUNDO", "BUENAS NOCHES"}) EXPECT_NE(text.find(translated), std::string::npos) << text;
    for (const char* original : {"HELLO", "GOOD"}) EXPECT_EQ(text.find(original), std::string::npos) << "the translation covers the original: " << text;

    // The translator is set for the process and not for the view, so it is taken off again;
    // otherwise it would stay in force for the views of later tests.
    setImageAnalysisTranslation(nullptr);
}

// Reads the same names from three worlds on one document. The user script runs at the document's
// start in all frames, so its marker exists before the page's own script looks for it; that the
// page then still notes "undefined" means the worlds are apart and not merely late.
TEST_F(ChromiumEngineTest, PageScriptsCannotSeeTheWorldsGlobals) {
    LoopbackHTTPServer server;
    server.setResponse("/", html(kPage));
    server.setResponse("/frame", html(kFrame));
    auto controller = UserContentController::make();
    ASSERT_TRUE(controller->addScriptMessageHandlerWithReply(std::make_shared<RecordingHandler>(), panemoorWorld(), "probe"));
    controller->addUserScript(script("var panemoorMarker = 42;", UserScriptInjectionTime::AtDocumentStart, false, panemoorWorld()));
    auto view = makeView(controller);
    ASSERT_TRUE(load(view, server.url("/")).ok());

    struct Case {
        const char* expression;
        ContentWorldPtr world;
        const char* expected;
    };
    // The first row reads what the page's script noted during parsing, the following ones ask now.
    // The marker is a number in its own world and undefined both in the page's world and in
    // another named one, so named worlds are separate from each other too.
    const Case cases[] = {
        {"window.pageView", ContentWorld::pageWorld(), "undefined/undefined/undefined"},
        {"typeof panemoorMarker", ContentWorld::pageWorld(), "undefined"},
        {"typeof lumora", ContentWorld::pageWorld(), "undefined"},
        {"typeof panemoorMarker", panemoorWorld(), "number"},
        {"typeof lumora.messageHandlers.probe.postMessage", panemoorWorld(), "function"},
        // The binding is kept in the prelude's closure, not on the world's global object.
        {"typeof __lumoraPostScriptMessage", panemoorWorld(), "undefined"},
        {"typeof window.pageView", panemoorWorld(), "undefined"},
        {"typeof panemoorMarker", ContentWorld::worldWithConfiguration({.name = "OtherWorld"}), "undefined"},
    };
    for (const auto& c : cases) {
        auto r = evaluate(view, c.expression, c.world);
        ASSERT_TRUE(r.ok()) << c.expression << ": " << r.error().localizedDescription();
        EXPECT_EQ(*r->asString(), c.expected) << c.expression << " in " << (c.world->isPageWorld() ? "page" : c.world->name());
    }
}

// A world's named script buffers are read in the page byte for byte, and a script evaluated
// from one carries its source URL; other worlds have neither, and a URL of two lines is refused.
TEST_F(ChromiumEngineTest, AWorldReadsItsNamedScriptBuffersAndEvaluatesThemUnderTheirSourceURL) {
    LoopbackHTTPServer server;
    server.setResponse("/", html(kPage));
    server.setResponse("/frame", html(kFrame));
    // A page that allows no evaluation of strings in its own scripts.
    server.setResponse("/strict", [] {
        auto r = html("<html><body>strict</body></html>");
        r.headers.push_back({"Content-Security-Policy", "script-src 'none'"});
        return r;
    }());
    auto controller = UserContentController::make();
    // Built from a list of characters, so the zero byte is kept as the second of seven; a string
    // literal passed as a pointer would end there.
    const std::string bytes{'A', '\0', '"', '\\', '\n', static_cast<char>(0xE9), static_cast<char>(0xFF)};
    ASSERT_TRUE(controller->addNamedScriptBuffer("sample", bytes, panemoorWorld()));
    // The source names an address of its own in a first-line comment. The check on the stack looks
    // for the address passed at the evaluation, which has to win over it. The strict directive and
    // the constant are there because both change what other scripts can see if the text is run
    // inside a function instead of as global code.
    ASSERT_TRUE(controller->addNamedScriptBuffer("thrower", "//# sourceURL=elsewhere.js\n\"use strict\";\nconst thrownConstant = 1;\nfunction throwsHere() { throw new Error('here'); }\n", panemoorWorld()));
    EXPECT_FALSE(controller->addNamedScriptBuffer("sample", "again", panemoorWorld())) << "a name is taken once in a world";
    EXPECT_FALSE(controller->addNamedScriptBuffer("not a name", "x", panemoorWorld()));
    auto view = makeView(controller);

    // Lists the bytes as decimal numbers, which brings values no text could carry safely through
    // the answer: 0, 34, 92 and 10 appear as plain digits.
    const auto readBack = "Array.from(new Uint8Array(lumora.namedScriptBuffer('sample'))).join(',')";
    // The script is global code of the world: its strict-mode declarations, constants too,
    // are seen by the world's other scripts.
    const auto evaluated = "(async () => { const text = String.fromCharCode(...new Uint8Array(lumora.namedScriptBuffer('thrower')));"
                           "await lumora.evaluateScript(text, 'lumora://Thrower.js');"
                           "let stack = ''; try { throwsHere(); } catch (e) { stack = e.stack; }"
                           "return [typeof throwsHere, typeof thrownConstant, stack.includes('lumora://Thrower.js')].join('/'); })()";
    struct Case {
        const char* page;
        std::string expression;
        ContentWorldPtr world;
        const char* expected;
    };
    const Case cases[] = {
        {"/", readBack, panemoorWorld(), "65,0,34,92,10,233,255"},
        {"/", "String(lumora.namedScriptBuffer('missing'))", panemoorWorld(), "null"},
        {"/", evaluated, panemoorWorld(), "function/number/true"},
        {"/strict", evaluated, panemoorWorld(), "function/number/true"},
        {"/", "lumora.evaluateScript('1', 'a\\nb').then(() => 'ran', (e) => e.name)", panemoorWorld(), "TypeError"},
        {"/", "lumora.evaluateScript('throw new RangeError(\"no\")', 'lumora://T.js').then(() => 'ran', (e) => e.message.split('\\n')[0])", panemoorWorld(),
         "RangeError: no"},
        {"/", "typeof lumora", ContentWorld::pageWorld(), "undefined"},
        {"/", "typeof globalThis.lumora", ContentWorld::worldWithConfiguration({.name = "OtherWorld"}), "undefined"},
    };
    for (const auto& c : cases) {
        // The page is loaded anew for each case, so the constant a former case declared is gone;
        // declaring it a second time in the same document would be an error of its own.
        ASSERT_TRUE(load(view, server.url(c.page)).ok());
        auto r = evaluate(view, c.expression, c.world);
        ASSERT_TRUE(r.ok()) << c.expression << ": " << r.error().localizedDescription();
        EXPECT_EQ(*r->asString(), c.expected) << c.page << " " << c.expression;
    }
}

// The browser evaluates a script under a source URL of its own: as global code of the world,
// named by that URL in its stack traces; a script that throws answers the error, and a URL of
// more than one line is refused before anything runs.
TEST_F(ChromiumEngineTest, TheBrowserEvaluatesAScriptUnderItsSourceURL) {
    LoopbackHTTPServer server;
    server.setResponse("/", html(kPage));
    auto view = makeView(UserContentController::make());
    ASSERT_TRUE(load(view, server.url("/")).ok());
    const auto evaluateUnder = [&](const std::string& source, const std::string& url) {
        // The answer is an optional error, so an empty one means success. A timeout comes back as
        // an error too, which makes the checks for success fail as they should.
        return await<std::optional<Error>>([&](auto done) { view->evaluateJavaScript(source, url, std::nullopt, panemoorWorld(), done); });
    };
    // The source ends in a line comment without a line break, so anything put after it on the same
    // line would be swallowed by the comment. The function and the variable are declared at the
    // top level to be seen by the next evaluation.
    EXPECT_FALSE(evaluateUnder("var fromBrowser = 1;\nfunction throwsFromBrowser() { throw new Error('here'); }\n// a last comment", "lumora://FromBrowser.js"));
    auto stack = evaluate(view, "(() => { try { throwsFromBrowser(); } catch (e) { return [typeof fromBrowser, e.stack.includes('lumora://FromBrowser.js')].join('/'); } })()",
                          panemoorWorld());
    ASSERT_TRUE(stack.ok()) << stack.error().localizedDescription();
    EXPECT_EQ(*stack->asString(), "number/true");
    EXPECT_TRUE(evaluateUnder("throw new RangeError('no')", "lumora://Thrower.js"));
    // The address has a second line that is itself a statement. Put into a comment as it is, the
    // comment would end at the line break and the rest would run. Both names are looked for
    // afterwards: the script must not have run, nor the line from the address.
    auto refused = evaluateUnder("globalThis.ranAnyway = true", "lumora://a.js\nglobalThis.injected = true");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(isWebEngineError(*refused, WebEngineError::InvalidArgument));
    auto ran = evaluate(view, "typeof globalThis.ranAnyway + '/' + typeof globalThis.injected", panemoorWorld());
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(*ran->asString(), "undefined/undefined");
}

// Goes through the ways to get a handle: a point in the view, a selector, and a script in a world
// that may make handles. Handles from different ways to the same element are compared for
// equality, and each is then used as an argument of a call, where it must arrive as the element
// itself. The last part leaves the page to see what becomes of an old handle.
TEST_F(ChromiumEngineTest, ElementHandlesFromHitTestsAndSelectorsAddressTheElements) {
    LoopbackHTTPServer server;
    // The page replaces document.querySelectorAll by a function that finds nothing. Matching that
    // ran through the page's own world would then give an empty list, so the selector checks below
    // also show that it does not.
    server.setResponse("/", html("<body style=\"margin:0\">"
                                 "<div id=\"target\" class=\"x\" style=\"position:absolute;left:10px;top:10px;width:100px;height:50px\"></div>"
                                 "<iframe id=\"f\" src=\"/frame\" style=\"position:absolute;left:0;top:100px;width:200px;height:100px;border:0\"></iframe>"
                                 "<p class=\"x\" style=\"position:absolute;top:250px\">after</p>"
                                 "<script>document.querySelectorAll = () => [];</script></body>"));
    server.setResponse("/frame", html("<body style=\"margin:0\"><span id=\"s\" style=\"display:block;height:80px\">inner</span></body>"));
    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    using Found = Result<std::optional<ElementHandle>>;
    auto hit = [&](double x, double y) { return await<Found>([&](auto done) { view->elementAtPoint(x, y, done); }); };
    // Passes the handle under the name "el", apart from the plain arguments, which are empty here.
    // The frame has to be the one the element is in; leaving it out means the main frame.
    auto call = [&](const std::string& body, const ElementHandle& element, std::optional<std::string> frame, ContentWorldPtr world) {
        return await<Result<Value>>([&](auto done) { view->callAsyncJavaScript(body, {}, {{"el", element}}, frame, world, done); });
    };

    auto target = hit(20, 20);
    ASSERT_TRUE(target.ok()) << target.error().localizedDescription();
    ASSERT_TRUE(target->has_value());
    EXPECT_EQ((*target)->localName, "div");
    EXPECT_TRUE((*target)->isInMainFrame);
    // A second point inside the same box, 10 to 110 across and 10 to 60 down. Equality of handles
    // is what lets a caller notice that two hits are on one element.
    EXPECT_EQ(*hit(60, 40), *target) << "the same element gives an equal handle";
    // The handle came from no particular world, and it is turned into an element of whichever
    // world the call runs in.
    for (const auto& world : {panemoorWorld(), ContentWorld::pageWorld()}) {
        auto id = call("return el.id + ':' + el.getBoundingClientRect().width", **target, std::nullopt, world);
        ASSERT_TRUE(id.ok()) << id.error().localizedDescription();
        EXPECT_EQ(*id->asString(), "target:100");
    }

    // A point over the subframe finds the element in the subframe's document.
    auto inner = hit(20, 120);
    ASSERT_TRUE(inner.ok() && inner->has_value());
    EXPECT_EQ((*inner)->localName, "span");
    EXPECT_FALSE((*inner)->isInMainFrame);
    // The element exists, but the call is sent to the main frame while the element is in the
    // subframe. This is refused as a wrong argument and not passed on as null; with the frame
    // taken from the handle the same call works.
    auto wrongFrame = call("return el.id", **inner, std::nullopt, panemoorWorld());
    ASSERT_FALSE(wrongFrame.ok());
    EXPECT_TRUE(isWebEngineError(wrongFrame.error(), WebEngineError::InvalidArgument));
    auto inFrame = call("return el.id", **inner, (*inner)->frameID, panemoorWorld());
    ASSERT_TRUE(inFrame.ok()) << inFrame.error().localizedDescription();
    EXPECT_EQ(*inFrame->asString(), "s");

    // A point far outside the view is no error: the call succeeds and holds no element. Callers
    // have to check both levels.
    auto outside = hit(5000, 5000);
    ASSERT_TRUE(outside.ok());
    EXPECT_FALSE(outside->has_value());

    // The page replaced querySelectorAll in its own world; matching does not go through it.
    auto matched = await<Result<std::vector<ElementHandle>>>([&](auto done) { view->elementHandlesForSelector("p, .x", std::nullopt, done); });
    ASSERT_TRUE(matched.ok()) << matched.error().localizedDescription();
    ASSERT_EQ(matched->size(), 2u);
    EXPECT_EQ((*matched)[0], **target);
    EXPECT_EQ((*matched)[1].localName, "p");
    auto invalid = await<Result<std::vector<ElementHandle>>>([&](auto done) { view->elementHandlesForSelector("##", std::nullopt, done); });
    ASSERT_FALSE(invalid.ok());
    EXPECT_TRUE(isWebEngineError(invalid.error(), WebEngineError::InvalidArgument));
    auto none = await<Result<std::vector<ElementHandle>>>([&](auto done) { view->elementHandlesForSelector("table", std::nullopt, done); });
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    // A script of a world that allows handles answers handles made by the engine's factory;
    // any other answer comes back as its type, and a world without handles is refused.
    ContentWorld::Configuration handlesConfiguration;
    // The permission to make handles is part of the world's configuration, so this test has a
    // world with a name of its own and leaves the shared one without it.
    handlesConfiguration.name = "HandlesTestWorld";
    handlesConfiguration.allowJSHandleCreation = true;
    auto handlesWorld = ContentWorld::worldWithConfiguration(handlesConfiguration);
    auto forHandles = [&](const std::string& body, const ContentWorldPtr& world) {
        return await<Result<ScriptHandlesAnswer>>([&](auto done) {
            view->callAsyncJavaScriptForHandles(body, {{"cssSelector", Value("p, .x")}}, std::nullopt, world, done);
        });
    };
    auto made = forHandles("return Array.from(document.querySelectorAll(cssSelector), (e) => createJSHandle(e));", handlesWorld);
    ASSERT_TRUE(made.ok()) << made.error().localizedDescription();
    ASSERT_TRUE(made->handles);
    // Element by element the same handles as the selector gave, in the same order, although these
    // were made by a script. The script's world has its own, untouched querySelectorAll.
    EXPECT_EQ(*made->handles, *matched);
    // Answers that are no list of handles: bare elements, objects holding elements, nothing, null
    // and text. None of them is an error; the type is reported in words and no handles are given.
    // An array of elements counts as "array", as a handle has to be made by the factory.
    const struct {
        const char* body;
        const char* type;
    } others[] = {{"return Array.from(document.querySelectorAll(cssSelector));", "array"},
                  {"return [{element: document.body}];", "array"},
                  {"return undefined;", "undefined"},
                  {"return null;", "null"},
                  {"return 'p';", "string"}};
    for (const auto& other : others) {
        SCOPED_TRACE(other.body);
        auto answer = forHandles(other.body, handlesWorld);
        ASSERT_TRUE(answer.ok()) << answer.error().localizedDescription();
        EXPECT_FALSE(answer->handles);
        EXPECT_EQ(answer->answeredType, other.type);
    }
    // The selector is wrong, so the query throws inside the script before a handle is made, and
    // the exception is reported as a script's and not as a bad argument of the call.
    auto thrown = forHandles("return Array.from(document.querySelectorAll('##'), createJSHandle);", handlesWorld);
    ASSERT_FALSE(thrown.ok());
    EXPECT_TRUE(isWebEngineError(thrown.error(), WebEngineError::JavaScriptException));
    // The world lacks the permission, and the call is refused even though its script would give an
    // empty list and make no handle.
    auto refused = forHandles("return [];", panemoorWorld());
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(isWebEngineError(refused.error(), WebEngineError::InvalidArgument));

    // Once its document is gone the element is too.
    ASSERT_TRUE(load(view, "data:text/html,<p>next</p>").ok());
    // Uses the first handle again, after its document was replaced. The error says that the
    // element is not found, which is another one than for a handle used in the wrong frame.
    auto gone = call("return el.id", **target, std::nullopt, panemoorWorld());
    ASSERT_FALSE(gone.ok());
    EXPECT_TRUE(isWebEngineError(gone.error(), WebEngineError::ElementNotFound)) << gone.error().localizedDescription();
}

// The numbers add up along the frames. The outer frame starts at 30,40 and has a border of 5, so
// its content is at 35,45. The inner frame is 20 across and 12 down inside that, so at 55,57. A
// rect in the inner frame moves by the same amount: 1,2 becomes 56,59, with its size unchanged.
TEST_F(ChromiumEngineTest, FrameRectsAreInTheViewsCoordinatesThroughNestedFrames) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<!DOCTYPE html><body style=\"margin:0;height:2000px\">"
                                 "<iframe id=\"outer\" src=\"/outer\" style=\"position:absolute;left:30px;top:40px;width:300px;height:200px;border:5px solid\"></iframe>"
                                 "<iframe id=\"hidden\" src=\"/inner\" style=\"display:none\"></iframe></body>"));
    server.setResponse("/outer", html("<body style=\"margin:0\"><iframe src=\"/inner\" style=\"margin:12px 0 0 20px;width:100px;height:50px;border:0\"></iframe></body>"));
    server.setResponse("/inner", html("<body>inner</body>"));
    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    auto frames = await<Result<std::vector<FrameInfo>>>([&](auto done) { view->frames(done); });
    ASSERT_TRUE(frames.ok());
    // The main frame, the outer one, the one inside it and the one with display:none: the last is
    // a frame with a document too, though it has no place in the view.
    ASSERT_EQ(frames->size(), 4u);
    std::string outer, inner, hidden;
    for (const auto& f : *frames) {
        // Two frames show the same address, so the address tells the outer frame alone. The other
        // two are told apart by their parent: the hidden one hangs directly on the main frame, the
        // inner one on the outer.
        if (f.isMainFrame) continue;
        if (f.url.ends_with("/outer")) outer = f.frameID;
        else if (f.parentFrameID == frames->front().frameID) hidden = f.frameID;
        else inner = f.frameID;
    }
    ASSERT_FALSE(outer.empty() || inner.empty() || hidden.empty());
    auto rectOf = [&](std::optional<std::string> frame) { return await<Result<Rect>>([&](auto done) { view->frameRect(frame, done); }); };

    // The main frame's is the part of the view its document shows: less the scroll bar of this tall page.
    auto shown = evaluate(view, "[document.documentElement.clientWidth, document.documentElement.clientHeight]", ContentWorld::pageWorld());
    ASSERT_TRUE(shown.ok() && shown->asArray());
    // The expected rect is read from the page instead of being written as 400 wide, since the
    // width of a scroll bar is not the same everywhere; the checks after it ask just for less than
    // 400 across and the full 300 down.
    const Rect main{0, 0, (*shown->asArray())[0].asDouble().value_or(0), (*shown->asArray())[1].asDouble().value_or(0)};
    EXPECT_LT(main.width, 400);
    EXPECT_EQ(main.height, 300);
    EXPECT_EQ(*rectOf(std::nullopt), main);
    EXPECT_EQ(*rectOf(frames->front().frameID), main);
    EXPECT_EQ(*rectOf(outer), (Rect{35, 45, 300, 200})) << "inside the border";
    EXPECT_EQ(*rectOf(inner), (Rect{55, 57, 100, 50})) << "through the frame around it";
    auto converted = await<Result<Rect>>([&](auto done) { view->convertRectToView({1, 2, 3, 4}, inner, done); });
    ASSERT_TRUE(converted.ok());
    EXPECT_EQ(*converted, (Rect{56, 59, 3, 4}));

    // As the page is scrolled now.
    ASSERT_TRUE(evaluate(view, "window.scrollTo(0, 25); 0", ContentWorld::pageWorld()).ok());
    // The page moved up by 25, so 57 becomes 32. The rect is worked out anew at each call and no
    // former answer is reused.
    EXPECT_EQ(*rectOf(inner), (Rect{55, 32, 100, 50}));

    // A frame that exists but is not laid out, and an identifier that belongs to no frame. Both
    // give the same error, so a caller learns that there is no rect and not why.
    for (const auto& missing : {hidden, std::string("NOSUCHFRAME")}) {
        auto r = rectOf(missing);
        ASSERT_FALSE(r.ok()) << missing;
        EXPECT_TRUE(isWebEngineError(r.error(), WebEngineError::FrameNotFound)) << r.error().localizedDescription();
    }
}

// "localhost" is another site than 127.0.0.1, so its frame runs in another renderer process;
// the 127.0.0.1 frame inside it is in yet another one than its parent.
TEST_F(ChromiumEngineTest, FramesOfAnotherSiteAreReachedLikeTheFramesOfThePage) {
    LoopbackHTTPServer server, other;
    // The address uses the other server's port and the name "localhost", which makes the two sites
    // differ even though both servers run on the same machine.
    const std::string otherFrame = "http://localhost:" + std::to_string(other.port()) + "/frame";
    server.setResponse("/", html("<!DOCTYPE html><body style=\"margin:0\"><iframe id=\"x\" src=\"" + otherFrame +
                                 "\" style=\"position:absolute;left:30px;top:40px;width:300px;height:200px;border:0\"></iframe></body>"));
    other.setResponse("/frame", html("<body style=\"margin:0\"><iframe src=\"" + server.url("/inner") +
                                     "\" style=\"display:block;margin:12px 0 0 20px;width:100px;height:50px;border:0\"></iframe>"
                                     "<span id=\"s\">other site</span></body>"));
    server.setResponse("/inner", html("<body>inner</body>"));

    auto controller = UserContentController::make();
    auto handler = std::make_shared<RecordingHandler>();
    ASSERT_TRUE(controller->addScriptMessageHandlerWithReply(handler, panemoorWorld(), "probe"));
    controller->addUserScript(script("globalThis.panemoorMarker = location.href;"
                                     "lumora.messageHandlers.probe.postMessage({kind: 'hello', n: 1})"
                                     ".then(r => lumora.messageHandlers.probe.postMessage({kind: 'gotReply', reply: r}));",
                                     UserScriptInjectionTime::AtDocumentEnd, false, panemoorWorld()));
    auto view = makeView(controller);
    ASSERT_TRUE(load(view, server.url("/")).ok());
    auto framesNow = [&] {
        auto frames = await<Result<std::vector<FrameInfo>>>([&](auto done) { view->frames(done); });
        EXPECT_TRUE(frames.ok());
        return frames ? *frames : std::vector<FrameInfo>{};
    };
    std::vector<FrameInfo> frames;
    // The list is asked for again until it has three entries, as frames in other processes become
    // known one after another. The assignment keeps the last list in the outer variable, so the
    // checks and the failure text use what was seen last.
    ASSERT_TRUE(waitFor([&] { return (frames = framesNow()).size() == 3; })) << frames.size() << " frames";
    const FrameInfo main = frames[0];
    FrameInfo crossSite, inner;
    for (const auto& f : frames) {
        if (f.url == otherFrame) crossSite = f;
        if (f.url == server.url("/inner")) inner = f;
    }
    ASSERT_FALSE(crossSite.frameID.empty() || inner.frameID.empty());
    EXPECT_TRUE(main.isMainFrame);
    EXPECT_FALSE(crossSite.isMainFrame || inner.isMainFrame);
    EXPECT_EQ(crossSite.parentFrameID, main.frameID);
    EXPECT_EQ(inner.parentFrameID, crossSite.frameID);
    EXPECT_EQ(crossSite.securityOrigin, "http://localhost:" + std::to_string(other.port()));

    // Evaluation goes to the frame's own process, in the page world and in the script's world.
    auto text = evaluate(view, "document.getElementById('s').textContent", ContentWorld::pageWorld(), crossSite.frameID);
    ASSERT_TRUE(text.ok()) << text.error().localizedDescription();
    EXPECT_EQ(*text->asString(), "other site");
    // Each marker must be the address of the frame asked, so an answer from a wrong frame would be
    // noticed by its value. The page's world is asked for the same name and does not have it.
    for (const auto& f : {crossSite, inner}) {
        auto marker = evaluate(view, "panemoorMarker", panemoorWorld(), f.frameID);
        ASSERT_TRUE(marker.ok()) << f.url << ": " << marker.error().localizedDescription();
        EXPECT_EQ(*marker->asString(), f.url);
        auto hidden = evaluate(view, "typeof panemoorMarker", ContentWorld::pageWorld(), f.frameID);
        ASSERT_TRUE(hidden.ok());
        EXPECT_EQ(*hidden->asString(), "undefined") << "the page world does not see the script's world";
    }

    // Each frame posts, with its frame, and its reply reaches it.
    ASSERT_TRUE(waitFor([&] { return handler->messages.size() >= 6; })) << handler->messages.size() << " messages";
    for (const auto& f : {main, crossSite, inner}) {
        int hellos = 0, replies = 0;
        for (const auto& m : handler->messages) {
            if (m.frameInfo.frameID != f.frameID) continue;
            EXPECT_EQ(m.frameInfo.url, f.url);
            EXPECT_EQ(m.frameInfo.isMainFrame, f.isMainFrame);
            if (*m.body.find("kind")->asString() == "hello") ++hellos;
            else if (m.body.find("reply")->find("echo")->asInt64() == 2) ++replies;
        }
        EXPECT_EQ(hellos, 1) << f.url;
        EXPECT_EQ(replies, 1) << f.url;
    }

    // Geometry in the view's coordinates, through the frame of the other process around it.
    auto rectOf = [&](const std::string& frame) { return await<Result<Rect>>([&](auto done) { view->frameRect(frame, done); }); };
    auto outerRect = rectOf(crossSite.frameID);
    ASSERT_TRUE(outerRect.ok()) << outerRect.error().localizedDescription();
    EXPECT_EQ(*outerRect, (Rect{30, 40, 300, 200}));
    auto innerRect = rectOf(inner.frameID);
    ASSERT_TRUE(innerRect.ok()) << innerRect.error().localizedDescription();
    // The other site's frame is at 30,40 without a border, and the inner one 20 across and 12 down
    // in it: 50,52. The offsets come from two processes and have to be summed in one system of
    // coordinates.
    EXPECT_EQ(*innerRect, (Rect{50, 52, 100, 50}));

    // A frame that leaves is gone from the list, with the frames inside it.
    ASSERT_TRUE(evaluate(view, "document.getElementById('x').remove(); 0", ContentWorld::pageWorld()).ok());
    ASSERT_TRUE(waitFor([&] { return (frames = framesNow()).size() == 1; })) << frames.size() << " frames";
    auto gone = evaluate(view, "1", ContentWorld::pageWorld(), crossSite.frameID);
    ASSERT_FALSE(gone.ok());
    EXPECT_TRUE(isWebEngineError(gone.error(), WebEngineError::FrameNotFound)) << gone.error().localizedDescription();
}

// A page on 127.0.0.1 showing a frame on "localhost" (another site, another process), which
// shows a frame on 127.0.0.1 again; each frame has two images. Keys are host and target.
struct CrossSiteFramePages {
    CrossSiteFramePages() {
        LoopbackHTTPServer::Response png;
        // no-store on the pages and the images makes each load ask the servers again. With a
        // cached image, a request missing from the log would prove nothing about a rule.
        png.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "no-store"}};
        // The length is given because the text goes to the server as bytes. The signature alone is
        // no complete image; the tests count requests and do not look at what is drawn.
        png.body = std::string("\x89PNG\r\n\x1a\n", 8);
        auto page = [](std::string body) {
            LoopbackHTTPServer::Response r;
            r.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}};
            r.body = std::move(body);
            return r;
        };
        server.setResponse("/", page("<iframe src=\"http://localhost:" + std::to_string(other.port()) + "/frame\"></iframe>"));
        other.setResponse("/frame", page("<img src=\"/blocked.png\"><img src=\"/allowed.png\"><iframe src=\"" + server.url("/inner") + "\"></iframe>"));
        server.setResponse("/inner", page("<img src=\"/blocked.png?inner\"><img src=\"/allowed.png?inner\">"));
        // Runs the same two settings on both servers, so that a refused image is one the server
        // would have answered.
        for (auto* s : {&server, &other}) {
            s->setResponse("/blocked.png", png);
            s->setResponse("/allowed.png", png);
        }
    }
    std::size_t count(const std::string& key) const {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += "127.0.0.1" + r.target == key;
        for (const auto& r : other.requests()) n += "localhost" + r.target == key;
        return n;
    }
    LoopbackHTTPServer server, other;
};

// Compiles one rule that blocks addresses containing "blocked.png", whatever follows, so the query
// on the inner image does not get around it. The dot is escaped once for the expression and once
// for JSON. The list is called "test", the name a report of a blocked request gives. A rule that
// does not compile is noted and gives a null pointer.
std::shared_ptr<const contentrules::ContentRuleList> blockingRules() {
    auto rules = contentrules::ContentRuleListStore::compile(R"([{"trigger": {"url-filter": "blocked\\.png"}, "action": {"type": "block"}}])");
    EXPECT_TRUE(rules.ok());
    return rules ? std::make_shared<contentrules::ContentRuleList>("test", *rules, "") : nullptr;
}

// A controller with that rule and nothing else, made anew at each call, so a test can take its
// rules away without touching those of another.
std::shared_ptr<UserContentController> blockingController() {
    auto controller = UserContentController::make();
    controller->addContentRuleList(blockingRules());
    return controller;
}

// Each case sets one kind of limit on the view and names requests that have to arrive and requests
// that must not. Both lists are needed: without the first, a page that loaded nothing would pass.
// The servers are made inside the loop, so the logs hold the requests of one case.
TEST_F(ChromiumEngineTest, RequestPoliciesReachFramesOfAnotherSite) {
    struct Case {
        const char* name;
        std::function<void(WebViewConfiguration&)> configure;
        std::vector<std::string> loaded, refused;
    };
    const std::vector<Case> cases = {
        {"content rule", [](WebViewConfiguration& c) { c.userContentController = blockingController(); },
         {"localhost/frame", "localhost/allowed.png", "127.0.0.1/inner", "127.0.0.1/allowed.png?inner"},
         {"localhost/blocked.png", "127.0.0.1/blocked.png?inner"}},
        {"no images", [](WebViewConfiguration& c) { c.preferences.loadsImagesAutomatically = false; },
         {"localhost/frame", "127.0.0.1/inner"},
         {"localhost/blocked.png", "localhost/allowed.png", "127.0.0.1/blocked.png?inner", "127.0.0.1/allowed.png?inner"}},
        // The frame's document is the page's request; the frame inside it is the frame's.
        {"limited hosts", [](WebViewConfiguration& c) { c.allowedNetworkHosts = std::vector<std::string>{"localhost"}; },
         {"localhost/frame", "localhost/blocked.png", "localhost/allowed.png"},
         {"127.0.0.1/inner", "127.0.0.1/blocked.png?inner", "127.0.0.1/allowed.png?inner"}},
        {"hosts without the frame's", [](WebViewConfiguration& c) { c.allowedNetworkHosts = std::vector<std::string>{"127.0.0.1"}; },
         {"127.0.0.1/"},
         {"localhost/frame", "127.0.0.1/inner"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrossSiteFramePages pages;
        WebViewConfiguration configuration;
        configuration.websiteDataStore = store_;
        c.configure(configuration);
        // Made directly and not with the helper, because the helper sets up its own configuration
        // and each case changes another part of it. The view is still put in the list to be let go
        // at the end.
        auto view = WebView::make({0, 0, 400, 300}, configuration);
        views_.push_back(view);
        auto loaded = load(view, pages.server.url("/"));
        ASSERT_TRUE(loaded.ok()) << loaded.error().localizedDescription();
        // The frames' load events waited for their images and frames, the refused ones too.
        for (const auto& key : c.loaded) EXPECT_TRUE(waitFor([&] { return pages.count(key) > 0; })) << key;
        // Checked after the wait for the permitted requests, so the page had got as far as it
        // could when the absence is stated. A count of 0 at the load's start would say nothing.
        for (const auto& key : c.refused) EXPECT_EQ(pages.count(key), 0u) << key;
    }
}

// Changes the rules of a living view twice: the list is there at first, then removed, then added
// again. Counts only grow, so the last step compares with the numbers from before it and does not
// expect 0.
TEST_F(ChromiumEngineTest, FramesOfAnotherSiteFollowThePagesRulesAsTheyChange) {
    CrossSiteFramePages pages;
    auto controller = blockingController();
    auto view = makeView(controller);
    const std::vector<std::string> blocked = {"localhost/blocked.png", "127.0.0.1/blocked.png?inner"};
    // Loads the page again and answers how often each blocked image was fetched by then; a
    // load's frames have been reached once the inner frame's allowed image was.
    std::size_t loads = 0;
    auto reload = [&] {
        EXPECT_TRUE(load(view, pages.server.url("/")).ok());
        // Each load makes the inner frame ask for its allowed image once more, so that count going
        // above its former value tells that this load, and not an earlier one, has reached the
        // innermost frame. It is then kept as the mark for the next call.
        EXPECT_TRUE(waitFor([&] { return pages.count("127.0.0.1/allowed.png?inner") > loads; }));
        loads = pages.count("127.0.0.1/allowed.png?inner");
        std::vector<std::size_t> counts;
        for (const auto& key : blocked) counts.push_back(pages.count(key));
        return counts;
    };
    EXPECT_EQ(reload(), (std::vector<std::size_t>{0, 0}));
    controller->removeAllContentRuleLists();
    reload();
    // With the rules gone the two images have to be fetched; they are waited for because the load
    // that asks for them may be noted by the servers a little later.
    EXPECT_TRUE(waitFor([&] { return pages.count(blocked[0]) > 0 && pages.count(blocked[1]) > 0; }));
    const std::vector<std::size_t> unblocked = {pages.count(blocked[0]), pages.count(blocked[1])};
    controller->addContentRuleList(blockingRules());
    // The same counts as before the reload: with the rule back in force neither image was asked
    // for again, though both had been fetched a moment ago.
    EXPECT_EQ(reload(), unblocked);
}

// One image is refused in the frame of the other site and one in the frame inside it. Both reports
// have to name the address of the page at the top and not that of their own frame, so that blocked
// requests can be counted for the page a person is looking at.
TEST_F(ChromiumEngineTest, EveryRequestARuleRefusesIsReportedWithThePagesDocumentInFramesOfAnySite) {
    CrossSiteFramePages pages;
    auto view = makeView(blockingController());
    std::vector<BlockedRequest> reported;
    view->setBlockedRequestHandler([&](const BlockedRequest& request) { reported.push_back(request); });
    ASSERT_TRUE(load(view, pages.server.url("/")).ok());
    ASSERT_TRUE(waitFor([&] { return reported.size() >= 2 && pages.count("127.0.0.1/allowed.png?inner") > 0; }));
    std::sort(reported.begin(), reported.end(), [](const auto& a, const auto& b) { return a.url < b.url; });
    const std::string frameServer = "http://localhost:" + std::to_string(pages.other.port());
    EXPECT_EQ(reported, (std::vector<BlockedRequest>{{pages.server.url("/blocked.png?inner"), pages.server.url("/"), "test"},
                                                     {frameServer + "/blocked.png", pages.server.url("/"), "test"}}));
}

// A page asked for as the one before it still shows: what its first lines ask for, refused,
// belongs to it and not to the page it replaces, on whichever site each of them is.
TEST_F(ChromiumEngineTest, ARequestRefusedAsAPageStartsIsThatPagesOwn) {
    CrossSiteFramePages pages;
    LoopbackHTTPServer::Response early;
    early.headers = {{"Content-Type", "text/html"}, {"Cache-Control", "no-store"}};
    early.body = "<html><head><script src=\"/blocked.png?script\"></script></head><body>early</body></html>";
    pages.server.setResponse("/early", early);
    pages.other.setResponse("/early", early);
    auto view = makeView(blockingController());
    std::vector<BlockedRequest> reported;
    view->setBlockedRequestHandler([&](const BlockedRequest& request) { reported.push_back(request); });
    const std::string other = "http://localhost:" + std::to_string(pages.other.port());
    std::vector<std::string> expected;
    for (int round = 0; round < 6; ++round) {
        const std::string page = round % 2 ? pages.server.url("/early") : other + "/early";
        ASSERT_TRUE(load(view, page).ok()) << page;
        expected.push_back(page);
        // One report per load is awaited before the next load starts, which keeps the two lists in
        // step. A second report for a page would show up in the comparison at the end, as an entry
        // too many.
        ASSERT_TRUE(waitFor([&] { return reported.size() >= expected.size(); })) << page;
    }
    std::vector<std::string> documents;
    for (const auto& request : reported) documents.push_back(request.mainDocumentURL);
    EXPECT_EQ(documents, expected);
}

// A persistent store whose network cache has a folder of its own keeps its HTTP cache there,
// not in its profile.
TEST_F(ChromiumEngineTest, APersistentStoresNetworkCacheIsKeptInTheFolderItNames) {
    outside::testing::TemporaryDirectory home;
    LoopbackHTTPServer server;
    LoopbackHTTPServer::Response page = html("<html><body><p>cached</p></body></html>");
    page.headers.emplace_back("Cache-Control", "max-age=3600");
    server.setResponse("/", page);
    auto store = WebsiteDataStore::persistentDataStore(home / "Profile");
    // Set before the first view is made, as the folder has to be known when the store's browser is
    // started.
    store->setNetworkCacheDirectory(home / "NetworkCache");
    WebViewConfiguration configuration;
    configuration.websiteDataStore = store;
    auto view = WebView::make({0, 0, 300, 200}, configuration);
    views_.push_back(view);
    ASSERT_TRUE(load(view, server.url("/")).ok());
    auto holdsFiles = [](const std::filesystem::path& folder) {
        std::error_code ec;
        // The error code keeps a folder that does not exist yet from throwing: the iteration is
        // then empty and the answer is no, and the wait asks again.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
            if (entry.is_regular_file()) return true;
        return false;
    };
    EXPECT_TRUE(waitFor([&] { return holdsFiles(home / "NetworkCache"); })) << "the cache was not written to its folder";
    view->close();
    // Ends the store's browser while the temporary folder still exists. The folder is removed when
    // the test returns, and a browser still running would go on using it.
    store->shutDownEngine();
}

// Saves one page twice, once as it is and once without its script elements, and reads the files
// back. The page has what a saved copy has to deal with: a base address, a style sheet, the same
// image under two addresses, a relative link and a script that has already run.
TEST_F(ChromiumEngineTest, AWebArchiveSavesTheDocumentAndItsSubresources) {
    static const char kPNG[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53"
        "\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e"
        "\x44\xae\x42\x60\x82";
    LoopbackHTTPServer server;
    server.setResponse("/", html("<html><head><base href=\"/sub/\"><link rel=\"stylesheet\" href=\"/style.css\"></head><body>"
                                 "<p>Saved &amp; sound</p><img src=\"/dot.png\"><img src=\"/dot.png#again\">"
                                 "<a href=\"next\">next</a><script>document.title = 'ran'</script><noscript>no script</noscript>"
                                 "</body></html>"));
    LoopbackHTTPServer::Response png;
    png.headers = {{"Content-Type", "image/png"}};
    // The length comes from the array's size less the closing zero, because the image has zero
    // bytes inside it at which a copy of a C string would end.
    png.body.assign(kPNG, sizeof kPNG - 1);
    server.setResponse("/dot.png", png);
    LoopbackHTTPServer::Response css;
    css.headers = {{"Content-Type", "text/css"}};
    css.body = "p { color: red }";
    server.setResponse("/style.css", css);
    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());

    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ifstream::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // A folder of its own for each round, so the files of the first cannot be taken for those of
    // the second. Excluding "script" must not take the text around it along, which the check on
    // the paragraph shows.
    for (bool withoutScripts : {false, true}) {
        SCOPED_TRACE(withoutScripts);
        testing::TemporaryDirectory folder;
        WebArchiveConfiguration configuration;
        configuration.directory = folder.path();
        if (withoutScripts) configuration.excludedElementNames = {"script", "noscript"};
        auto saved = await<Status>([&](auto done) { view->createWebArchive(configuration, done); });
        ASSERT_TRUE(saved.ok()) << saved.error().localizedDescription();
        std::string index = read(folder / "index.html");
        EXPECT_NE(index.find("Saved &amp; sound"), std::string::npos);
        // One comparison for both rounds: the element is absent exactly when it was excluded. The
        // full copy therefore has to keep its script, and the other has to lose it.
        EXPECT_EQ(index.find("<script") == std::string::npos, withoutScripts);
        EXPECT_EQ(index.find("<noscript") == std::string::npos, withoutScripts);
        // The base element pointed to "/sub/" on the server. Left in place, it would send the
        // references to the saved files there too; since it is gone, the link "next" has to be
        // written out with that folder.
        EXPECT_EQ(index.find("<base"), std::string::npos) << "saved references resolve against the file";
        EXPECT_NE(index.find("href=\"" + server.url("/sub/next") + "\""), std::string::npos) << "links become absolute";
        // One file per subresource, however often the page refers to it.
        EXPECT_EQ(index.rfind("<!DOCTYPE html>", 0), 0u);
        // The two references differ in a fragment, "#again", which names a place in the same file.
        // They share the saved file 0.png, and the next file number goes to the style sheet.
        EXPECT_NE(index.find("src=\"index_files/0.png\"><img src=\"index_files/0.png\""), std::string::npos) << index;
        EXPECT_NE(index.find("href=\"index_files/1.css\""), std::string::npos) << index;
        EXPECT_EQ(read(folder / "index_files" / "0.png"), png.body);
        EXPECT_EQ(read(folder / "index_files" / "1.css"), css.body);
    }

    WebArchiveConfiguration outsideFolder;
    outsideFolder.directory = "/tmp";
    // A name that climbs out of the chosen folder is refused as an argument error, and the save
    // does not go ahead under a changed name.
    outsideFolder.suggestedFileName = "../escape.html";
    auto refused = await<Status>([&](auto done) { view->createWebArchive(outsideFolder, done); });
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(isWebEngineError(refused.error(), WebEngineError::InvalidArgument));
}

// The second view is made from the first, which helps it start, yet it must not be tied to it. The
// checks are that the new page has no opener, that it has the size it was given, and that it goes
// on after the first is closed. The third view is made from one that is closed already.
TEST_F(ChromiumEngineTest, ARelatedViewStartsBesideItsRelativeAndCannotReachIt) {
    auto first = makeView();
    ASSERT_TRUE(load(first, "data:text/html,<p>first</p>").ok());
    auto related = [&](WebViewPtr relative) {
        WebViewConfiguration configuration;
        configuration.websiteDataStore = store_;
        configuration.relatedWebView = std::move(relative);
        auto view = WebView::make({0, 0, 300, 200}, configuration);
        views_.push_back(view);
        return view;
    };
    auto second = related(first);
    // If the opener is null the expression gives the width, 300; otherwise it gives false, which
    // is no integer and fails the comparison. So one value answers two questions.
    auto opener = evaluate(second, "window.opener === null && innerWidth", ContentWorld::pageWorld());
    ASSERT_TRUE(opener.ok()) << opener.error().localizedDescription();
    EXPECT_EQ(opener->asInt64(), 300) << "no way back to the relative, and its own size";
    first->close();
    auto afterClose = evaluate(second, "innerHeight", ContentWorld::pageWorld());
    ASSERT_TRUE(afterClose.ok()) << afterClose.error().localizedDescription();
    EXPECT_EQ(afterClose->asInt64(), 200) << "the relative's end is not the view's";
    // A relative that is gone cannot open anything: the view starts on its own.
    auto third = related(first);
    auto alone = evaluate(third, "1 + 1", ContentWorld::pageWorld());
    ASSERT_TRUE(alone.ok()) << alone.error().localizedDescription();
    EXPECT_EQ(alone->asInt64(), 2);
}

// Three failures with three different codes: an exception in the script, whose text must be in the
// description, a frame that does not exist, and an argument name that could not be a variable in
// the script.
TEST_F(ChromiumEngineTest, ScriptErrorsAndMissingFramesAreErrors) {
    auto view = makeView();
    ASSERT_TRUE(load(view, "data:text/html,<p>x</p>").ok());
    auto thrown = evaluate(view, "throw new Error('boom')", ContentWorld::pageWorld());
    ASSERT_FALSE(thrown.ok());
    EXPECT_TRUE(isWebEngineError(thrown.error(), WebEngineError::JavaScriptException));
    EXPECT_NE(thrown.error().localizedDescription().find("boom"), std::string::npos);
    auto missing = evaluate(view, "1", panemoorWorld(), std::string("NOSUCHFRAME"));
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(isWebEngineError(missing.error(), WebEngineError::FrameNotFound));
    auto bad = await<Result<Value>>([&](auto done) {
        // The name has spaces in it. Arguments become variables of the function, so the name is
        // refused before the script runs; the body, which does not use it, would have worked.
        view->callAsyncJavaScript("return 1", {{"not an identifier", Value(1)}}, std::nullopt, panemoorWorld(), done);
    });
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(isWebEngineError(bad.error(), WebEngineError::InvalidArgument));
}

// The simplest case of a rule: one page on one host with two images. The load's end comes after
// its images are settled, so the server's log can be read directly after it. The allowed image
// shows that the page did ask for its images.
TEST_F(ChromiumEngineTest, ContentRuleListsBlockMatchingRequests) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<img src=\"/blocked.png\"><img src=\"/allowed.png\">"));
    server.setResponse("/allowed.png", html("x"));
    server.setResponse("/blocked.png", html("x"));
    auto rules = contentrules::ContentRuleListStore::compile(
        R"([{"trigger": {"url-filter": "blocked\\.png"}, "action": {"type": "block"}}])");
    ASSERT_TRUE(rules.ok());
    auto controller = UserContentController::make();
    controller->addContentRuleList(std::make_shared<contentrules::ContentRuleList>("test", *rules, ""));
    auto view = makeView(controller);
    auto loaded = load(view, server.url("/"));
    ASSERT_TRUE(loaded.ok()) << loaded.error().localizedDescription();
    std::vector<std::string> paths;
    // The log is copied into a plain list of targets to be searched twice. The images are answered
    // with HTML, which does not matter, as just the requests are looked at.
    for (const auto& r : server.requests()) paths.push_back(r.target);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/allowed.png"), paths.end());
    EXPECT_EQ(std::find(paths.begin(), paths.end(), "/blocked.png"), paths.end());
}

// The server has a different document at the base address than the string has, so the text of the
// paragraph tells which of the two is shown. The image has a relative address and has to be asked
// for in the folder of the base address.
TEST_F(ChromiumEngineTest, AnHTMLStringIsTheDocumentAtItsBaseURL) {
    LoopbackHTTPServer server;
    server.setResponse("/dir/", html("<p id=\"x\">from the server</p>"));
    server.setResponse("/dir/img.png", html("x"));
    auto view = makeView();
    auto loaded = await<Status>([&](auto done) {
        view->loadHTMLString("<!DOCTYPE html><p id=\"x\">given</p><img src=\"img.png\">", server.url("/dir/"), done);
    });
    ASSERT_TRUE(loaded.ok()) << loaded.error().localizedDescription();
    EXPECT_EQ(view->url(), server.url("/dir/"));
    // Three facts in one line: the address the page believes it is at, the layout mode, which is
    // "CSS1Compat" because the string begins with a doctype, and the text. A doctype lost on the
    // way would give another mode.
    auto seen = evaluate(view, "[location.href, document.compatMode, document.getElementById('x').textContent].join(' ')", ContentWorld::pageWorld());
    ASSERT_TRUE(seen.ok());
    EXPECT_EQ(seen->asString() ? *seen->asString() : "", server.url("/dir/") + " CSS1Compat given");
    EXPECT_TRUE(waitFor([&] {
        for (const auto& r : server.requests())
            if (r.target == "/dir/img.png") return true;
        return false;
    })) << "relative addresses resolve against the base URL";
    for (const auto& r : server.requests()) EXPECT_NE(r.target, "/dir/") << "the document itself is not fetched";
    // A later load of the same address fetches it.
    ASSERT_TRUE(load(view, server.url("/dir/")).ok());
    auto fetched = evaluate(view, "document.getElementById('x').textContent", ContentWorld::pageWorld());
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(fetched->asString() ? *fetched->asString() : "", "from the server");
}

// A passage taken from a selection is found again in the page opened anew: the occurrence whose
// text around it matches, whatever white space the markup has, marked and scrolled into view,
// whatever the page has done to its own scripts' built-ins.
TEST_F(ChromiumEngineTest, AHighlightTakenFromASelectionIsMarkedAndShownAgainWhereItWas) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<p id=\"first\">Alpha saw the quick brown fox jump early.</p><div style=\"height: 3000px\"></div>"
                                 "<p id=\"second\">Omega saw the   quick\n brown fox jump late.</p><div style=\"height: 3000px\"></div>"));
    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    // Selects from "quick" up to the end of "fox" in the raw text, white space included. The
    // offsets are searched in the node's data, so the script does not depend on counted positions.
    ASSERT_TRUE(evaluate(view,
                         "const t = document.getElementById('second').firstChild; const r = document.createRange();"
                         "r.setStart(t, t.data.indexOf('quick')); r.setEnd(t, t.data.indexOf('fox') + 3);"
                         "getSelection().removeAllRanges(); getSelection().addRange(r); true",
                         ContentWorld::pageWorld())
                    .ok());
    auto taken = await<Result<std::optional<Data>>>([&](auto done) { appHighlightDataForSelection(*view, done); });
    ASSERT_TRUE(taken.ok()) << taken.error().localizedDescription();
    ASSERT_TRUE(*taken);
    // The data is read back into its parts to check what would be stored. Just the end of the
    // prefix and the start of the suffix are compared, as how much text is kept around the passage
    // is left open.
    const auto highlight = AppHighlight::fromData(**taken);
    ASSERT_TRUE(highlight);
    EXPECT_EQ(highlight->text, "quick brown fox");
    EXPECT_TRUE(highlight->prefix.ends_with("Omega saw the")) << highlight->prefix;
    EXPECT_TRUE(highlight->suffix.starts_with("jump late.")) << highlight->suffix;

    ASSERT_TRUE(load(view, server.url("/")).ok());
    // Breaks two built-ins in the page's world before the restore. Code running in that world
    // would no longer find text or scroll; the restore has to work all the same.
    ASSERT_TRUE(evaluate(view, "String.prototype.indexOf = () => -1; window.scrollTo = () => {}; true", ContentWorld::pageWorld()).ok());
    const auto restore = [&](const Data& data) { return await<Result<bool>>([&](auto done) { restoreAppHighlightAndScrollToIt(*view, data, done); }); };
    const std::string notThere = R"({"text": "slow red hen"})";
    // Two answers of "not restored": data that is well formed but whose text is nowhere on the
    // page, and a single byte that is no highlight at all. Both succeed as calls and say false, so
    // `value()` has something to give.
    EXPECT_FALSE(restore(Data(notThere.begin(), notThere.end())).value());
    EXPECT_FALSE(restore(Data{'x'}).value());
    auto restored = restore(**taken);
    ASSERT_TRUE(restored.ok()) << restored.error().localizedDescription();
    EXPECT_TRUE(*restored);
    // Reads the mark from the page's highlight registry: the text with white space evened out, the
    // paragraph it starts in, and whether the page was scrolled. The second paragraph is below a
    // spacer of 3000 pixels, so a position above 2500 means that it was brought into view.
    auto shown = evaluate(view,
                          "const h = CSS.highlights.get('lumora-app-highlight'); const r = h ? [...h][0] : null;"
                          "r ? [r.toString().replace(/\\s+/g, ' '), r.startContainer.parentElement.id, scrollY > 2500].join('|') : 'none'",
                          ContentWorld::pageWorld());
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown->asString() ? *shown->asString() : "", "quick brown fox|second|true");
}

// A font in the person's own font folders is used by the pages of a view that allows it and by
// no page of a view that refuses it, which is laid out with the system's fonts alone.
TEST_F(ChromiumEngineTest, AViewRefusingThePersonsFontsLaysItsPageOutWithTheSystemsFontsAlone) {
    // The system's sans face, renamed: a family that only the person's folder has.
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ifstream::binary);
    ASSERT_TRUE(in) << "the system's sans face is installed by the setup";
    std::string face((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The new name has as many letters as the old one, so the positions and lengths recorded
    // inside the font file stay right. The search goes on behind each replacement and so comes to
    // an end.
    const auto rename = [&face](const std::string& from, const std::string& to) {
        for (auto at = face.find(from); at != std::string::npos; at = face.find(from, at + to.size())) face.replace(at, from.size(), to);
    };
    rename("DejaVu", "Quuxvu");
    // The same name a second time as two-byte characters, each letter after a zero byte. The
    // length is passed because the text begins with a zero. Both forms have to be changed, or the
    // font would still be known by its old family under one of them.
    rename(std::string("\0D\0e\0j\0a\0V\0u", 12), std::string("\0Q\0u\0u\0x\0v\0u", 12));
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // The variable has to name an absolute path. It is where the test writes its font, so without
    // it the test stops before it makes a folder.
    ASSERT_TRUE(dataHome && *dataHome == '/');
    const auto folder = std::filesystem::path(dataHome) / "fonts";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "QuuxvuSans.ttf", std::ofstream::binary) << face;

    LoopbackHTTPServer server;
    server.setResponse("/", html("<span id=\"mine\" style=\"font: 40px 'Quuxvu Sans', monospace\">iiiiiiiiii</span><br>"
                                 "<span id=\"plain\" style=\"font: 40px monospace\">iiiiiiiiii</span>"));
    const auto widths = [&](const WebViewPtr& view) {
        EXPECT_TRUE(load(view, server.url("/")).ok());
        auto answer = evaluate(view, "['mine', 'plain'].map((id) => Math.round(document.getElementById(id).getBoundingClientRect().width)).join(' ')",
                               ContentWorld::pageWorld());
        return answer.ok() && answer->asString() ? *answer->asString() : std::string("(no answer)");
    };
    const auto split = [](const std::string& text) { return std::pair(text.substr(0, text.find(' ')), text.substr(text.find(' ') + 1)); };

    testing::TemporaryDirectory profile;
    auto store = WebsiteDataStore::persistentDataStore(profile.path() / "WebsiteData");
    WebViewConfiguration allowing;
    allowing.websiteDataStore = store;
    // The view on a store of its own comes first, with the font already in place, so the browser
    // started for it finds the file.
    auto allowed = split(widths(views_.emplace_back(WebView::make({0, 0, 800, 200}, allowing))));
    EXPECT_NE(allowed.first, allowed.second) << "the person's font is used where it is allowed";

    WebViewConfiguration refusing;
    refusing.websiteDataStore = store_;
    refusing.preferences.allowsUserInstalledFonts = false;
    auto refused = split(widths(views_.emplace_back(WebView::make({0, 0, 800, 200}, refusing))));
    // The line that asked for the person's family is as wide as the monospace one: the family was
    // not found. The monospace widths of both views are compared too, to see that the fallback is
    // the same and the result is not due to another monospace font.
    EXPECT_EQ(refused.first, refused.second) << "the person's font is not there for a view that refuses it";
    EXPECT_EQ(refused.second, allowed.second);
    // The cookies such a page keeps go with the rest of its store's data.
    const auto kept = [&] {
        auto answer = evaluate(views_.back(), "document.cookie", ContentWorld::pageWorld());
        return answer.ok() && answer->asString() ? *answer->asString() : std::string("(no answer)");
    };
    ASSERT_TRUE(evaluate(views_.back(), "document.cookie = 'kept=1'; true", ContentWorld::pageWorld()).ok());
    EXPECT_EQ(kept(), "kept=1");
    ASSERT_TRUE(await<Status>([&](auto done) { store_->removeAllData(done); }).ok());
    ASSERT_TRUE(load(views_.back(), server.url("/")).ok());
    EXPECT_EQ(kept(), "");
    // The views go first, then the browser of the temporary profile, then the font file, so
    // nothing uses the profile or the font when they are removed. The font is in a folder outside
    // the test's own and would otherwise be seen by later browsers.
    views_.clear();
    store->shutDownEngine();
    std::filesystem::remove(folder / "QuuxvuSans.ttf");
}

// The cookie goes in through the store and is read in the page, then listed and removed through
// the store again. The count of one in the middle rests on a store without other cookies, though
// it is shared by the suite, and the removal at the end leaves it that way.
TEST_F(ChromiumEngineTest, CookiesSetInTheStoreReachThePage) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<p>cookies</p>"));
    auto view = makeView();
    HTTPCookie cookie;
    cookie.name = "session";
    cookie.value = "abc";
    cookie.domain = "127.0.0.1";
    // Set before the load, and the callback is awaited, so the first request and the page's script
    // find the cookie in place.
    auto set = await<Status>([&](auto done) { store_->httpCookieStore().setCookie(cookie, done); });
    ASSERT_TRUE(set.ok()) << set.error().localizedDescription();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    auto seen = evaluate(view, "document.cookie", ContentWorld::pageWorld());
    ASSERT_TRUE(seen.ok());
    EXPECT_EQ(*seen->asString(), "session=abc");
    auto all = await<std::vector<HTTPCookie>>([&](auto done) { store_->httpCookieStore().getAllCookies(done); });
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "session");
    auto removed = await<Status>([&](auto done) { store_->removeAllData(done); });
    ASSERT_TRUE(removed.ok());
    auto after = await<std::vector<HTTPCookie>>([&](auto done) { store_->httpCookieStore().getAllCookies(done); });
    EXPECT_TRUE(after.empty());
}

// The page writes an item as it is parsed; the store then reads it without being told the origin,
// because it has seen the frame load. The restore goes the other way, and the page that is still
// open reads the new item without a reload.
TEST_F(ChromiumEngineTest, LocalStorageOfTheOriginsFramesLoadedIsReadAndRestored) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<script>localStorage.setItem('theme', 'dark')</script><p>storage</p>"));
    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    std::string origin = server.url("/");
    // An origin has no slash at its end, while the server's address does; the contents are listed
    // under the origin.
    origin.pop_back();

    auto read = await<Result<LocalStorageContents>>([&](auto done) { fetchLocalStorage(*store_, done); });
    ASSERT_TRUE(read.ok()) << read.error().localizedDescription();
    ASSERT_TRUE(read->count(origin)) << "the origin the page loaded is remembered";
    EXPECT_EQ(read->at(origin), (std::map<std::string, std::string>{{"theme", "dark"}}));

    // A restore adds to what the origin has: "theme" is not in the restored data and must still be
    // there afterwards, which the page's answer "yes/dark" shows.
    auto restored = await<Status>([&](auto done) { restoreLocalStorage(*store_, {{origin, {{"restored", "yes"}}}}, done); });
    ASSERT_TRUE(restored.ok()) << restored.error().localizedDescription();
    auto seen = evaluate(view, "localStorage.getItem('restored') + '/' + localStorage.getItem('theme')", ContentWorld::pageWorld());
    ASSERT_TRUE(seen.ok());
    EXPECT_EQ(*seen->asString(), "yes/dark") << "the page sees what was restored beside what it had";

    // A file address has no origin that storage could be kept under; it is refused and not
    // silently left out.
    auto refused = await<Status>([&](auto done) { restoreLocalStorage(*store_, {{"file://", {{"a", "b"}}}}, done); });
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is(kWebEngineErrorDomain, std::int64_t(WebEngineError::InvalidArgument)));
}

// A named origin no frame loaded is read as well: what was restored under it, and nothing for
// one that holds nothing; an origin that is no web origin is refused.
TEST_F(ChromiumEngineTest, LocalStorageOfANamedOriginIsReadWithoutAFrameOfIt) {
    const std::string origin = "http://old.lumora-web-extension.lumora-scheme.invalid";
    auto restored = await<Status>([&](auto done) { restoreLocalStorage(*store_, {{origin, {{"theme", "dark"}}}}, done); });
    ASSERT_TRUE(restored.ok()) << restored.error().localizedDescription();
    using Items = std::map<std::string, std::string>;
    auto read = await<Result<Items>>([&](auto done) { fetchLocalStorageOfOrigin(*store_, origin, done); });
    ASSERT_TRUE(read.ok()) << read.error().localizedDescription();
    EXPECT_EQ(*read, (Items{{"theme", "dark"}}));
    auto empty = await<Result<Items>>([&](auto done) { fetchLocalStorageOfOrigin(*store_, "http://nothing.invalid", done); });
    ASSERT_TRUE(empty.ok()) << empty.error().localizedDescription();
    EXPECT_TRUE(empty->empty());
    auto refused = await<Result<Items>>([&](auto done) { fetchLocalStorageOfOrigin(*store_, "file://", done); });
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is(kWebEngineErrorDomain, std::int64_t(WebEngineError::InvalidArgument)));
}

// Moving an origin's data: the new origin holds the old one's local storage and databases
// (their versions, stores, indexes and values of every kind a database keeps), and the old
// origin holds none of it afterwards.
TEST_F(ChromiumEngineTest, RenamingAnOriginMovesItsLocalStorageAndDatabasesAndClearsTheOldOne) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<p>storage</p>"));
    const std::string oldURL = server.url("/");
    const std::string newURL = "http://localhost:" + std::to_string(server.port()) + "/";
    auto run = [&](const WebViewPtr& view, const std::string& body) { return runWithRequests(view, body); };
    auto view = makeView();
    ASSERT_TRUE(load(view, oldURL).ok());
    // The values go beyond what JSON can carry: a date, a map, bytes, a blob, one object referred
    // to twice, an object that holds itself, NaN, minus zero, a big integer and an undefined
    // entry. The store "plain" has keys given from outside, here an array. The script waits for
    // the transaction to complete before it closes the database, so the data is written when the
    // move begins.
    auto made = run(view, R"JS(
        localStorage.setItem('theme', 'dark');
        const opening = indexedDB.open('notes', 3);
        opening.onupgradeneeded = () => {
            opening.result.createObjectStore('items', {keyPath: 'id'}).createIndex('byTag', 'tags', {multiEntry: true});
            opening.result.createObjectStore('plain');
        };
        const db = await request(opening);
        const t = db.transaction(['items', 'plain'], 'readwrite');
        const shared = {n: 1};
        const cyclic = {name: 'loop'};
        cyclic.self = cyclic;
        t.objectStore('items').put({id: 1, tags: ['a', 'b'], when: new Date(5), map: new Map([[1, 'one']]), bytes: new Uint8Array([1, 2, 3]),
                                    blob: new Blob(['hi'], {type: 'text/plain'}), twice: [shared, shared], cyclic, odd: [NaN, -0, 10n, undefined]});
        t.objectStore('plain').put('value', [1, 'a']);
        await new Promise((ok) => { t.oncomplete = ok; });
        db.close();
        return true;)JS");
    ASSERT_TRUE(made.ok()) << made.error().localizedDescription();

    // Opens the new address after the move. The database is then opened without a version, which
    // takes the one that exists; the answer 3 shows that the version moved along.
    auto moved = renameOriginAndOpenTheNewOne(view, oldURL, newURL);
    ASSERT_TRUE(moved.ok()) << moved.error().localizedDescription();
    // Each hard value is tested in the page and reported as true or false, because sending it out
    // would lose what is being tested. Identity is compared with ===, minus zero with Object.is,
    // and "3 in item.odd" tells an entry that is undefined from a hole in the array. The index is
    // asked for the tag "b" and has to give the key 1.
    auto there = run(view, R"JS(
        const db = await request(indexedDB.open('notes'));
        const t = db.transaction(['items', 'plain']);
        const item = await request(t.objectStore('items').get(1));
        const byTag = await request(t.objectStore('items').index('byTag').getAllKeys('b'));
        const plain = await request(t.objectStore('plain').get([1, 'a']));
        db.close();
        return JSON.stringify({version: db.version, theme: localStorage.getItem('theme'), byTag, plain,
            when: item.when instanceof Date && item.when.getTime() === 5, map: item.map instanceof Map && item.map.get(1) === 'one',
            bytes: item.bytes instanceof Uint8Array && item.bytes.join() === '1,2,3', blob: item.blob.type + ':' + await item.blob.text(),
            twice: item.twice[0] === item.twice[1], cyclic: item.cyclic.self === item.cyclic,
            odd: Number.isNaN(item.odd[0]) && Object.is(item.odd[1], -0) && item.odd[2] === 10n && item.odd.length === 4 && 3 in item.odd});)JS");
    ASSERT_TRUE(there.ok()) << there.error().localizedDescription();
    EXPECT_EQ(*there->asString(), R"({"version":3,"theme":"dark","byTag":[1],"plain":"value","when":true,"map":true,"bytes":true,)"
                                  R"("blob":"text/plain:hi","twice":true,"cyclic":true,"odd":true})");

    ASSERT_TRUE(load(view, oldURL).ok());
    // Counts the items and the databases of the old origin. An emptied database that still exists
    // would be counted, so the databases themselves have to be gone.
    auto left = run(view, "return JSON.stringify({items: localStorage.length, databases: (await indexedDB.databases()).length});");
    ASSERT_TRUE(left.ok()) << left.error().localizedDescription();
    EXPECT_EQ(*left->asString(), R"({"items":0,"databases":0})");
}

// The new origin keeps what it holds and gains only what it holds nothing of: the old origin's
// items under other keys and its databases of other names. A kind the old origin holds nothing
// of moves nothing; an item or a database of a name both hold keeps the new origin's value (a
// move tried again after pages wrote under the new origin loses none of what they wrote).
TEST_F(ChromiumEngineTest, RenamingAnOriginLeavesTheNewOneWhatItHolds) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<p>storage</p>"));
    const std::string oldURL = server.url("/");
    const std::string newURL = "http://localhost:" + std::to_string(server.port()) + "/";
    auto view = makeView();
    ASSERT_TRUE(load(view, newURL).ok());
    auto made = runWithRequests(view, R"JS(
        localStorage.setItem('kept', 'yes');
        const opening = indexedDB.open('written', 1);
        opening.onupgradeneeded = () => opening.result.createObjectStore('items').put('mine', 1);
        (await request(opening)).close();
        return true;)JS");
    ASSERT_TRUE(made.ok()) << made.error().localizedDescription();
    // Lists the local items and the names of the databases, both sorted so that the texts can be
    // compared, and reads the value under key 1 from the store "items" of each database. The
    // scripts of this test all write to that store and key.
    const std::string held = R"JS(
        const names = (await indexedDB.databases()).map((d) => d.name).sort();
        const values = [];
        for (const name of names) {
          const db = await request(indexedDB.open(name));
          values.push(await request(db.transaction('items').objectStore('items').get(1)));
          db.close();
        }
        return JSON.stringify({local: Object.fromEntries(Object.entries(localStorage).sort()), names, values});)JS";
    // First the old origin has nothing and nothing changes. Then it has one new item, which moves.
    // In the last row it has a "kept" item and a "written" database that clash, and an "other"
    // database that does not: "other" moves with its value "theirs", while the clashing two keep
    // "yes" and "mine" at the new origin and stay whole at the old one.
    const struct {
        const char* oldHolds;
        const char* newHoldsAfter;
        const char* oldHoldsAfter;
    } cases[] = {
        {"return true;", R"({"local":{"kept":"yes"},"names":["written"],"values":["mine"]})", R"({"local":{},"names":[],"values":[]})"},
        {"localStorage.setItem('moved', 'too'); return true;", R"({"local":{"kept":"yes","moved":"too"},"names":["written"],"values":["mine"]})",
         R"({"local":{},"names":[],"values":[]})"},
        {R"JS(localStorage.setItem('kept', 'theirs');
              for (const name of ['written', 'other']) {
                const opening = indexedDB.open(name, 2);
                opening.onupgradeneeded = () => opening.result.createObjectStore('items').put('theirs', 1);
                (await request(opening)).close();
              }
              return true;)JS",
         R"({"local":{"kept":"yes","moved":"too"},"names":["other","written"],"values":["theirs","mine"]})",
         R"({"local":{"kept":"theirs"},"names":["written"],"values":["theirs"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oldHolds);
        ASSERT_TRUE(load(view, oldURL).ok());
        auto holds = runWithRequests(view, c.oldHolds);
        ASSERT_TRUE(holds.ok()) << holds.error().localizedDescription();
        auto moved = renameOriginAndOpenTheNewOne(view, oldURL, newURL);
        ASSERT_TRUE(moved.ok()) << moved.error().localizedDescription();
        auto there = runWithRequests(view, held);
        ASSERT_TRUE(there.ok()) << there.error().localizedDescription();
        EXPECT_EQ(*there->asString(), c.newHoldsAfter);
        // What clashed stays under the old origin, for a later decision.
        ASSERT_TRUE(load(view, oldURL).ok());
        auto left = runWithRequests(view, held);
        ASSERT_TRUE(left.ok()) << left.error().localizedDescription();
        EXPECT_EQ(*left->asString(), c.oldHoldsAfter);
    }
}

// Data larger than one message the engine exchanges with a page moves whole, characters
// outside the basic plane included.
TEST_F(ChromiumEngineTest, RenamingAnOriginMovesDataLargerThanOneMessage) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<p>storage</p>"));
    const std::string oldURL = server.url("/");
    const std::string newURL = "http://localhost:" + std::to_string(server.port()) + "/";
    // Three million characters, a pair at every third one.
    const std::string value = "const value = 'a\u{1F600}'.repeat(1000000);";
    auto view = makeView();
    ASSERT_TRUE(load(view, oldURL).ok());
    auto made = runWithRequests(view, value + R"JS(
        const opening = indexedDB.open('large', 1);
        opening.onupgradeneeded = () => opening.result.createObjectStore('items').put(value, 1);
        (await request(opening)).close();
        return true;)JS");
    ASSERT_TRUE(made.ok()) << made.error().localizedDescription();
    auto moved = renameOriginAndOpenTheNewOne(view, oldURL, newURL);
    ASSERT_TRUE(moved.ok()) << moved.error().localizedDescription();
    // The text is built again in this script and compared inside the page, so three million
    // characters need not be sent back as the answer; a single true comes out.
    auto there = runWithRequests(view, value + R"JS(
        const db = await request(indexedDB.open('large'));
        const read = await request(db.transaction('items').objectStore('items').get(1));
        db.close();
        return read === value;)JS");
    ASSERT_TRUE(there.ok()) << there.error().localizedDescription();
    EXPECT_EQ(there->asBool(), std::optional<bool>(true));
}

// Every navigation goes ahead with its policy told first, typed by how the page began it, and
// each committed one adds a back-forward item.
TEST_F(ChromiumEngineTest, NavigationsTellTheirTypeAndPolicyAndEachCommitAddsABackForwardItem) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<a id=link href='/second'>next</a>"));
    server.setResponse("/second", html("<form id=form action='/third'><input name=q value=1></form>"));
    server.setResponse("/third", html("<p>third</p>"));
    struct Decisions : NavigationDelegate {
        std::vector<std::pair<NavigationType, std::int64_t>> decided;
        std::vector<std::string> leaving;
        int commits = 0;
        void didDecidePolicyForNavigationAction(WebView& v, const NavigationAction& action, std::int64_t policy) override {
            decided.emplace_back(action.navigationType, policy);
            // There is no current item before the first commit, hence "none" for the first
            // navigation.
            auto item = v.backForwardListCurrentItem();
            leaving.push_back(item ? item->url() : "none");
            EXPECT_TRUE(action.targetFrame && action.targetFrame->isMainFrame) << action.requestURL;
        }
        void didCommitNavigation(WebView&) override { ++commits; }
    };
    auto delegate = std::make_shared<Decisions>();
    auto view = makeView();
    view->setNavigationDelegate(delegate);
    ASSERT_TRUE(load(view, server.url("/")).ok());
    ASSERT_TRUE(evaluate(view, "document.getElementById('link').click(); true", ContentWorld::pageWorld()).ok());
    ASSERT_TRUE(waitFor([&] { return view->url() == server.url("/second"); }));
    // The second document is asked, a moment apart, until its form is there to send.
    bool submitted = false;
    // The address changes at the commit, which can be before the document's form has been parsed.
    // So the script looks for the form, submits it if it is there and says which it was. At most
    // 100 tries with 50 milliseconds between them, and it stops at the first that sent the form,
    // so it is sent once.
    for (int tries = 0; tries < 100 && !submitted; ++tries) {
        auto sent = evaluate(view, "(() => { const f = document.getElementById('form'); if (f) f.submit(); return !!f; })()",
                             ContentWorld::pageWorld());
        submitted = sent.ok() && sent->asBool().value_or(false);
        if (!submitted) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(submitted);
    // Compared by its beginning, because the form adds its field to the address as a query.
    ASSERT_TRUE(waitFor([&] { return view->url().starts_with(server.url("/third")); }));
    ASSERT_TRUE(waitFor([&] { return delegate->commits >= 3; }));
    using T = NavigationType;
    // The first load was asked for by the application and has no special type. The form's
    // navigation is typed as submitted even though a script called submit.
    const std::vector<std::pair<NavigationType, std::int64_t>> expected{
        {T::Other, NavigationActionPolicyAllow}, {T::LinkActivated, NavigationActionPolicyAllow}, {T::FormSubmitted, NavigationActionPolicyAllow}};
    EXPECT_EQ(delegate->decided, expected);
    EXPECT_EQ(delegate->leaving, (std::vector<std::string>{"none", server.url("/"), server.url("/second")}));
    auto current = view->backForwardListCurrentItem();
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->url().starts_with(server.url("/third")));
}

// The delegate's cancel keeps the page on its document, whether the page's requests are paused
// (a host limit here) or go on unheld; an allowed navigation goes ahead.
TEST_F(ChromiumEngineTest, ANavigationTheDelegateCancelsLeavesThePageWhereItWas) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<p>first</p>"));
    server.setResponse("/blocked", {200, {{"Content-Type", "text/html"}}, "<p>blocked</p>", false, true});
    server.setResponse("/allowed", html("<p>allowed</p>"));
    struct Decider : NavigationDelegate {
        std::vector<std::string> asked, commits;
        // Answers within the call. The address is noted first, so a refused navigation is listed
        // as asked as well.
        void decidePolicyForNavigationAction(WebView&, const NavigationAction& action, std::function<void(std::int64_t)> handler) override {
            asked.push_back(action.requestURL);
            handler(action.requestURL.ends_with("/blocked") ? NavigationActionPolicyCancel : NavigationActionPolicyAllow);
        }
        void didCommitNavigation(WebView& v) override { commits.push_back(v.url()); }
    };
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "requests paused" : "requests unheld");
        WebViewConfiguration configuration;
        configuration.websiteDataStore = store_;
        if (paused) configuration.allowedNetworkHosts = std::vector<std::string>{"127.0.0.1"};
        auto view = WebView::make({0, 0, 400, 300}, configuration);
        views_.push_back(view);
        auto delegate = std::make_shared<Decider>();
        view->setNavigationDelegate(delegate);
        ASSERT_TRUE(load(view, server.url("/")).ok());
        ASSERT_TRUE(evaluate(view, "location.href = '/blocked'; true", ContentWorld::pageWorld()).ok());
        // Waits until the delegate was asked about the second address before the page goes on to
        // the third. Started together, the third navigation could replace the second before the
        // delegate ever heard of it.
        ASSERT_TRUE(waitFor([&] { return delegate->asked.size() == 2; }));
        ASSERT_TRUE(evaluate(view, "location.href = '/allowed'; true", ContentWorld::pageWorld()).ok());
        ASSERT_TRUE(waitFor([&] { return view->url() == server.url("/allowed"); }));
        EXPECT_EQ(delegate->asked, (std::vector<std::string>{server.url("/"), server.url("/blocked"), server.url("/allowed")}));
        EXPECT_EQ(delegate->commits, (std::vector<std::string>{server.url("/"), server.url("/allowed")}));
        // Checked in the paused round, which is the first and so has a log without a request from
        // the other one. There the refusal comes before the request leaves; in the other round the
        // test makes no claim about the server's log.
        if (paused)
            for (const auto& request : server.requests()) EXPECT_NE(request.target, "/blocked") << "refused before it was sent";
    }
}

// A load stopped on its way answers late (its abort): that answer ends nothing of the load
// asked for after the stop.
TEST_F(ChromiumEngineTest, AStoppedLoadsLateAnswerLeavesTheNextLoadAlone) {
    LoopbackHTTPServer server;
    server.setResponse("/hang", {200, {{"Content-Type", "text/html"}}, "<p>late</p>", false, true});
    server.setResponse("/next", html("<p>next</p>"));
    struct Failures : NavigationDelegate {
        std::vector<std::string> failures;
        void didFailProvisionalNavigation(WebView&, const Error& error) override { failures.push_back(error.localizedDescription()); }
    };
    auto delegate = std::make_shared<Failures>();
    auto view = makeView();
    view->setNavigationDelegate(delegate);
    view->load(server.url("/hang"));
    // Waits for the request to reach the server, so that there is a load on its way to be stopped.
    // Stopped earlier, it might never have been sent, and there would be no late answer.
    ASSERT_TRUE(server.waitForRequests(1));
    view->stopLoading();
    auto loaded = load(view, server.url("/next"));
    EXPECT_TRUE(loaded.ok()) << loaded.error().localizedDescription();
    EXPECT_EQ(view->url(), server.url("/next"));
    // The text after the check is evaluated on a failure alone, and then the list is not empty, so
    // taking its first entry is in order.
    EXPECT_TRUE(delegate->failures.empty()) << delegate->failures.front();
}

// A host limit given for the next document holds for that page alone.
TEST_F(ChromiumEngineTest, AHostLimitForTheNextDocumentHoldsForThatPageOnly) {
    LoopbackHTTPServer server;
    const std::string picture = "http://localhost:" + std::to_string(server.port()) + "/picture.png";
    server.setResponse("/", html("<img src='" + picture + "'>"));
    server.setResponse("/picture.png", {200, {{"Content-Type", "image/png"}}, "x"});
    const auto pictureRequests = [&] {
        std::size_t n = 0;
        // Adds 1 for each matching request. The server's log covers both loads, so 0 after the
        // first and 1 after the second means that just the second one fetched it.
        for (const auto& request : server.requests()) n += request.target == "/picture.png";
        return n;
    };
    auto view = makeView();
    view->setAllowedNetworkHostsForNextDocument(std::vector<std::string>{});
    ASSERT_TRUE(load(view, server.url("/")).ok());  // its load event waited for the refused picture
    EXPECT_EQ(pictureRequests(), 0u);
    ASSERT_TRUE(load(view, server.url("/?again")).ok());
    EXPECT_EQ(pictureRequests(), 1u);
}

// The crash is ordered through a raw command whose answer is not awaited, since the page that
// would answer is gone; the delegate's count is the signal instead. A call afterwards fails, but a
// load starts the page again. A page that was closed behaves differently, as the next test shows.
TEST_F(ChromiumEngineTest, ACrashedPageIsReportedAndPendingCallsFail) {
    auto delegate = std::make_shared<Delegate>();
    auto view = makeView();
    view->setNavigationDelegate(delegate);
    auto loaded = load(view, "data:text/html,<p>about to crash</p>");
    ASSERT_TRUE(loaded.ok()) << loaded.error().localizedDescription();
    view->rawCommand("Page.crash", "{}", [](Result<std::string>) {});
    ASSERT_TRUE(waitFor([&] { return delegate->terminations == 1; }));
    auto after = evaluate(view, "1", ContentWorld::pageWorld());
    EXPECT_FALSE(after.ok());
    // A new load brings the page back.
    auto reloaded = load(view, "data:text/html,<p>back</p>");
    ASSERT_TRUE(reloaded.ok()) << reloaded.error().localizedDescription();
    auto back = evaluate(view, "document.body.textContent", ContentWorld::pageWorld());
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back->asString(), "back");
}

// The engine closes the page itself (as when the person closes its window): the delegate hears
// it once, as a close and not a crash, and no call or load brings the page back.
TEST_F(ChromiumEngineTest, APageTheEngineClosesIsReportedOnceAndStaysClosed) {
    auto delegate = std::make_shared<Delegate>();
    auto view = makeView();
    view->setNavigationDelegate(delegate);
    ASSERT_TRUE(load(view, "data:text/html,<p>to be closed</p>").ok());
    auto closer = makeView();
    ASSERT_TRUE(load(closer, "data:text/html,<p>closer</p>").ok());
    std::optional<Result<std::string>> info;
    view->rawCommand("Target.getTargetInfo", "{}", [&](Result<std::string> r) { info.emplace(std::move(r)); });
    ASSERT_TRUE(waitFor([&] { return info.has_value(); }));
    ASSERT_TRUE(info->ok()) << info->error().localizedDescription();
    // Two levels are unwrapped, the optional and the result in it; both were checked above. The
    // answer is JSON text in which the identifier is nested under "targetInfo".
    const auto target = nlohmann::json::parse(**info)["targetInfo"]["targetId"].get<std::string>();
    closer->rawCommand("Target.closeTarget", nlohmann::json{{"targetId", target}}.dump(), [](Result<std::string>) {});
    ASSERT_TRUE(waitFor([&] { return delegate->closes == 1; }));
    EXPECT_EQ(delegate->terminations, 0);
    EXPECT_FALSE(evaluate(view, "1", ContentWorld::pageWorld()).ok());
    EXPECT_FALSE(load(view, "data:text/html,<p>again</p>").ok());
    // Runs what is still queued before the count is checked a second time. A close reported twice,
    // or by the failed call or load, would be seen here.
    scheduler_->runUntilIdle();
    EXPECT_EQ(delegate->closes, 1);
    // The other page goes on.
    auto text = evaluate(closer, "document.body.textContent", ContentWorld::pageWorld());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text->asString(), "closer");
}

// Ends a whole browser and not just a page. The view that was on it hears of it and stays unusable
// with an error that names the reason, while a new view with the same configuration gets a new
// browser. The folder is declared first and therefore destroyed last, after the views and the
// store that use it.
TEST_F(ChromiumEngineTest, ABrowserThatDiesIsReportedAndReplacedForNewViews) {
    // A persistent store has a browser of its own, so this test can end it.
    testing::TemporaryDirectory profile;
    auto persistent = WebsiteDataStore::persistentDataStore(profile / "WebsiteData");
    auto delegate = std::make_shared<Delegate>();
    WebViewConfiguration configuration;
    configuration.websiteDataStore = persistent;
    auto view = WebView::make({0, 0, 200, 200}, configuration);
    view->setNavigationDelegate(delegate);
    ASSERT_TRUE(load(view, "data:text/html,<p>one</p>").ok());
    auto launches = chromiumLaunchCount();
    view->rawCommand("Browser.crash", "{}", [](Result<std::string>) {});
    ASSERT_TRUE(waitFor([&] { return delegate->terminations == 1; }));
    auto after = evaluate(view, "1", ContentWorld::pageWorld());
    ASSERT_FALSE(after.ok());
    EXPECT_TRUE(isWebEngineError(after.error(), WebEngineError::ProcessTerminated));

    auto fresh = WebView::make({0, 0, 200, 200}, configuration);
    ASSERT_TRUE(load(fresh, "data:text/html,<p>two</p>").ok());
    // Exactly one more start: the new view brought up one browser, and the failed call on the old
    // view did not start another.
    EXPECT_EQ(chromiumLaunchCount(), launches + 1);
    auto text = evaluate(fresh, "document.body.textContent", ContentWorld::pageWorld());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text->asString(), "two");
}

// Shutting down is final for the store, unlike the crash in the test before: a view that still
// holds the store gets errors, a new view cannot load, and the number of starts does not change.
// The second shutdown at the end shows that calling it again is allowed.
TEST_F(ChromiumEngineTest, AShutDownStoreClosesItsBrowserCleanlyWhileAViewHoldsItAndStartsNoOther) {
    testing::TemporaryDirectory profile;
    auto persistent = WebsiteDataStore::persistentDataStore(profile / "WebsiteData");
    WebViewConfiguration configuration;
    configuration.websiteDataStore = persistent;
    auto view = WebView::make({0, 0, 200, 200}, configuration);
    ASSERT_TRUE(load(view, "data:text/html,<p>one</p>").ok());
    auto launches = chromiumLaunchCount();

    persistent->shutDownEngine();
    // The browser closed itself rather than being killed: its profile says it ended normally.
    std::ifstream preferences(profile / "WebsiteData" / "Default" / "Preferences");
    std::string written((std::istreambuf_iterator<char>(preferences)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("\"exit_type\":\"Normal\""), std::string::npos) << written;

    auto after = evaluate(view, "1", ContentWorld::pageWorld());
    EXPECT_FALSE(after.ok());
    auto fresh = WebView::make({0, 0, 200, 200}, configuration);
    auto loaded = load(fresh, "data:text/html,<p>two</p>");
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(isWebEngineError(loaded.error(), WebEngineError::EngineUnavailable));
    EXPECT_EQ(chromiumLaunchCount(), launches);
    persistent->shutDownEngine();
}

// The profile is prepared with password saving turned on, as if a person had chosen it, before the
// browser ever starts on it. The browser is then run once and shut down, so that the settings it
// worked with are on disk to be read.
TEST_F(ChromiumEngineTest, TheEnginesOwnPasswordSavingStaysOffInTheProfile) {
    testing::TemporaryDirectory profile;
    std::filesystem::create_directories(profile / "WebsiteData" / "Default");
    // A profile the engine wrote before, with its own choices: they are kept.
    std::ofstream(profile / "WebsiteData" / "Default" / "Preferences")
        << R"({"profile": {"password_manager_enabled": true, "exit_type": "Normal"}, "credentials_enable_service": true})";
    auto persistent = WebsiteDataStore::persistentDataStore(profile / "WebsiteData");
    WebViewConfiguration configuration;
    configuration.websiteDataStore = persistent;
    auto view = WebView::make({0, 0, 200, 200}, configuration);
    ASSERT_TRUE(load(view, "data:text/html,<form><input name=u><input type=password name=p></form>").ok());
    persistent->shutDownEngine();
    std::ifstream preferences(profile / "WebsiteData" / "Default" / "Preferences");
    // The parser is told not to throw: a file that is missing or cut short gives a value that is
    // no object, which the next check reports as a failure of the test.
    auto written = nlohmann::json::parse(preferences, nullptr, false);
    ASSERT_TRUE(written.is_object());
    // The default in each lookup is true, the unwanted value. A setting that is absent therefore
    // fails the check just like one that is on; it has to be written down as false.
    EXPECT_EQ(written.value("credentials_enable_service", true), false) << written.dump();
    EXPECT_EQ(written["profile"].value("password_manager_enabled", true), false) << written.dump();
    EXPECT_EQ(written["autofill"].value("credit_card_enabled", true), false) << written.dump();
}

// The shared browser's temporary profile goes however the program ends: here a view it never
// let go of still holds the engine when the program exits with 0.
TEST(ChromiumEngineTemporaryProfile, IsRemovedWhenTheProgramExitsWhileAViewStillHoldsTheEngine) {
    if (!chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    // The program runs again for the test's second half, on a folder of temporary files the
    // first half made and hands it; nothing else is in it.
    constexpr const char* kFolder = "LUMORA_TEMPORARY_PROFILE_TEST_FOLDER";
    std::optional<testing::TemporaryDirectory> folder;
    if (!std::getenv(kFolder)) {
        folder.emplace();
        ::setenv(kFolder, folder->path().c_str(), 1);
    }
    const std::filesystem::path temporaryFiles = std::getenv(kFolder);
    // In this style googletest runs the program anew for the exiting part and does not merely fork
    // it, which matters for a process that may have other threads. The second run repeats
    // everything above this line, hence the check on the variable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The part inside runs in the second process. It points temporary files to the shared folder,
    // keeps a view in a static pointer that is never released, and exits with 0 if the page loaded
    // and something was written to the folder, otherwise with 3. The 0 therefore also shows that
    // there was a profile to remove.
    EXPECT_EXIT(
        {
            ::setenv("TMPDIR", temporaryFiles.c_str(), 1);
            dispatch::TestScheduler scheduler;
            WebViewConfiguration configuration;
            configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
            // Reachable to the end, never released.
            static auto* kept = new WebViewPtr(WebView::make({0, 0, 200, 200}, configuration));
            std::optional<Status> loaded;
            (*kept)->load("data:text/html,<p>kept</p>", [&](Status status) { loaded = status; });
            scheduler.runUntilRealtime([&] { return loaded.has_value(); }, 30s);
            const bool made = loaded && loaded->ok() && !std::filesystem::is_empty(temporaryFiles);
            std::exit(made ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(temporaryFiles)) left.push_back(entry.path().filename().string());
    // The folder was made for this test and was not empty while the second run was at work, so an
    // empty list means that the profile was removed on the way out.
    EXPECT_EQ(left, std::vector<std::string>{});
    ::unsetenv(kFolder);
}

// An upper limit and not an exact number, because a run with a filter, or without one of the
// optional tools, starts fewer browsers. googletest runs a suite as a whole at the place of its
// first test, so the tests of the fixture defined further down have been counted as well. A new
// test that starts a browser of its own has to raise the number.
TEST(ChromiumEngine, LaunchesOneBrowserForTheProgramsNonPersistentStores) {
    if (!chromiumExecutable()) GTEST_SKIP() << "no Chromium executable";
    // One for the non-persistent stores, two for the test that ends a persistent store's browser,
    // one for the store that is shut down, one for the profile whose password saving is checked,
    // one for the store whose network cache folder is checked, one for each of the four
    // extensions' stores, and for the test of the person's fonts one of the system's fonts and
    // one for the store that shows them.
    EXPECT_LE(chromiumLaunchCount(), 12u);
}


// The manifest is in a folder of its own, which makes the difference between addresses resolved
// against the manifest and against the page: "../start" in /app/manifest.json is /start, and
// "icon.png" is /app/icon.png. The icon is then loaded through the page at its own size, fitted
// into a box, and under limits it cannot meet.
TEST_F(ChromiumEngineTest, TheLinkedManifestAndImagesLoadForThePage) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<html><head><link rel=\"manifest\" href=\"/app/manifest.json\"></head><body>app</body></html>"));
    server.setResponse("/bare", html("<html><body>no manifest</body></html>"));
    LoopbackHTTPServer::Response manifest;
    manifest.headers = {{"Content-Type", "application/manifest+json"}};
    manifest.body = R"({"name": "Loopback App", "start_url": "../start", "display": "standalone", "icons": [{"src": "icon.png", "sizes": "40x20"}]})";
    server.setResponse("/app/manifest.json", manifest);
    LoopbackHTTPServer::Response png;
    png.headers = {{"Content-Type", "image/png"}};
    // The picture is made here with a size of 40 by 20, so the sizes expected below are known
    // exactly and do not hang on a file.
    auto encoded = imaging::encodePNG(imaging::Bitmap::filled(40, 20, 0, 128, 255));
    png.body.assign(encoded->begin(), encoded->end());
    server.setResponse("/app/icon.png", png);
    LoopbackHTTPServer::Response text;
    text.headers = {{"Content-Type", "text/plain"}};
    text.body = "not an image";
    server.setResponse("/text", text);

    auto view = makeView();
    ASSERT_TRUE(load(view, server.url("/")).ok());
    auto fetched = await<Result<ApplicationManifestPtr>>([&](auto done) { view->getApplicationManifest(done); });
    ASSERT_TRUE(fetched.ok()) << fetched.error().localizedDescription();
    ASSERT_TRUE(*fetched);
    EXPECT_EQ((*fetched)->name(), "Loopback App");
    EXPECT_EQ((*fetched)->startURL().absoluteString(), server.url("/start"));
    EXPECT_EQ((*fetched)->manifestURL()->absoluteString(), server.url("/app/manifest.json"));
    ASSERT_EQ((*fetched)->icons().size(), 1u);

    auto image = await<Result<imaging::ImagePtr>>([&](auto done) { view->loadImage((*fetched)->icons()[0].src, {}, -1, done); });
    ASSERT_TRUE(image.ok()) << image.error().localizedDescription();
    EXPECT_EQ((*image)->size(), (imaging::Size{40, 20}));
    // The box of 10 by 10 is the largest size allowed and not the size to stretch to: 40 by 20 is
    // reduced to a quarter, 10 by 5, and keeps its shape.
    auto fitted = await<Result<imaging::ImagePtr>>([&](auto done) { view->loadImage((*fetched)->icons()[0].src, {10, 10}, -1, done); });
    ASSERT_TRUE(fitted.ok());
    EXPECT_EQ((*fitted)->size(), (imaging::Size{10, 5}));
    // A file that is no image and an address without a file both fail. The last check uses the
    // icon that loaded before, with a limit of 16 bytes, so there the size is the reason.
    for (const char* path : {"/text", "/missing.png"})
        EXPECT_FALSE((await<Result<imaging::ImagePtr>>([&](auto done) { view->loadImage(*URL::parse(server.url(path)), {}, -1, done); })).ok()) << path;
    EXPECT_FALSE((await<Result<imaging::ImagePtr>>([&](auto done) { view->loadImage((*fetched)->icons()[0].src, {}, 16, done); })).ok()) << "over the byte limit";

    ASSERT_TRUE(load(view, server.url("/bare")).ok());
    // A page without a manifest is a success with a null pointer, so the result has to be checked
    // on both levels before the manifest is used.
    auto none = await<Result<ApplicationManifestPtr>>([&](auto done) { view->getApplicationManifest(done); });
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
}

// Image bytes are decoded by the view's page, in its renderer: a format the engine reads and this
// process's own decoder does not (WebP), pixel for pixel, and a vector image at its own size,
// whatever the page's scripts did to their world. Bytes that are no image, an image over the
// size limit and a closed view give none.
TEST_F(ChromiumEngineTest, ThePageDecodesImageDataItsEngineReads) {
    // 3 x 2, lossless: red, green, blue / white, black, transparent.
    const auto webp = base64Decode(
        "UklGRhQCAABXRUJQVlA4WAoAAAAwAAAAAgAAAQAASUNDUMgBAAAAAAHIAAAAAAQwAABtbnRyUkdCIFhZWiAH4AABAAEAAAAAAABhY3NwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAQAA9tYAAQAA"
        "AADTLQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAlkZXNjAAAA8AAAACRyWFlaAAABFAAAABRnWFlaAAABKAAAABRiWFlaAAABPAAAABR3dHB0AAABUAAA"
        "ABRyVFJDAAABZAAAAChnVFJDAAABZAAAAChiVFJDAAABZAAAAChjcHJ0AAABjAAAADxtbHVjAAAAAAAAAAEAAAAMZW5VUwAAAAgAAAAcAHMAUgBHAEJYWVogAAAAAAAAb6IAADj1AAADkFhZWiAAAAAA"
        "AABimQAAt4UAABjaWFlaIAAAAAAAACSgAAAPhAAAts9YWVogAAAAAAAA9tYAAQAAAADTLXBhcmEAAAAAAAQAAAACZmYAAPKnAAANWQAAE9AAAApbAAAAAAAAAABtbHVjAAAAAAAAAAEAAAAMZW5VUwAA"
        "ACAAAAAcAEcAbwBvAGcAbABlACAASQBuAGMALgAgADIAMAAxADZWUDhMJQAAAC8CQAAQLyAQSNofeo35FxAU+T/a/AcgW8oGAQmZkg+eiOh/bAAA");
    ASSERT_TRUE(webp.ok());
    ASSERT_FALSE(imaging::Image::withData(*webp)) << "this process reads WebP itself: the test would not tell who decoded";
    const std::string svgText = "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='5'><rect width='4' height='5' fill='#00ff00'/></svg>";
    const Data svg(svgText.begin(), svgText.end());
    // A correct PNG, 9000 pixels wide and one high. It is refused for its width and not for damage
    // or for its amount of data.
    const auto wide = imaging::encodePNG(imaging::Bitmap::filled(9000, 1, 0, 0, 0));
    const std::string text = "<html>not an image</html>";

    auto view = makeView();
    ASSERT_TRUE(evaluate(view, "window.createImageBitmap = () => Promise.reject(new Error('the page')); true", ContentWorld::pageWorld()).ok());
    auto decode = [&](const Data& bytes) { return await<Result<imaging::ImagePtr>>([&](auto done) { view->decodeImageData(bytes, done); }); };
    auto decoded = decode(*webp);
    ASSERT_TRUE(decoded.ok()) << decoded.error().localizedDescription();
    const imaging::Bitmap* pixels = (*decoded)->decodedBitmap();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->width, 3);
    EXPECT_EQ(pixels->height, 2);
    // Four numbers per pixel, row by row: red, green and blue above, white, black and transparent
    // below. The comparison is exact, since the image is stored without loss; the last pixel also
    // shows that transparency comes through.
    EXPECT_EQ(pixels->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0}));
    auto vector = decode(svg);
    ASSERT_TRUE(vector.ok()) << vector.error().localizedDescription();
    EXPECT_EQ((*vector)->size(), (imaging::Size{4, 5}));
    // The first half of the same bytes: the beginning is that of a real image, so the damage is
    // found while decoding and not by a look at the first bytes.
    const Data corrupt(webp->begin(), webp->begin() + std::ptrdiff_t(webp->size() / 2));
    for (const auto& [bytes, what] : {std::pair{corrupt, "a cut WebP"}, std::pair{Data(text.begin(), text.end()), "HTML"},
                                      std::pair{*wide, "9000 pixels wide"}, std::pair{Data(), "nothing"}})
        EXPECT_FALSE(decode(bytes).ok()) << what;
    view->close();
    EXPECT_FALSE(decode(*webp).ok()) << "a closed view";
}

// Downloads made for the application send the user agent the engine's pages send, with the
// application's name after it.
TEST_F(ChromiumEngineTest, TheStandardUserAgentIsTheEnginesWithTheApplicationsName) {
    auto view = makeView();
    const std::string pages = pageText(view, "navigator.userAgent");
    ASSERT_NE(pages, "<no answer>");
    EXPECT_EQ(WebView::standardUserAgentWithApplicationName("Lumora"), pages + " Lumora");
    EXPECT_EQ(WebView::standardUserAgentWithApplicationName(""), pages);
}

// Follows one sheet from the moment it is added to a page already shown until it is removed. A
// second sheet for another host is there the whole time and must never have an effect. The page
// tries to undo the first one by an inline style and by removing style elements, and the sheet has
// to come back with a new load.
TEST_F(ChromiumEngineTest, AUserStyleSheetReachesTheShownPageStaysThroughThePagesChangesAndGoes) {
    LoopbackHTTPServer server;
    server.setResponse("/", html("<body><div id=\"ad\">ad</div><p id=\"keep\">text</p><iframe src=\"/frame\"></iframe></body>"));
    server.setResponse("/frame", html("<body><div id=\"ad\">framed ad</div></body>"));
    auto controller = UserContentController::make();
    auto view = makeView(controller);
    ASSERT_TRUE(load(view, server.url("/")).ok());
    // Gives "?" when the page does not answer, which is no value of the property, so a failed
    // evaluation is never taken for "block" or "none".
    auto display = [&](const std::string& id, std::optional<std::string> frame = std::nullopt) {
        auto r = evaluate(view, "getComputedStyle(document.getElementById('" + id + "')).display", ContentWorld::pageWorld(), frame);
        return r.ok() && r->asString() ? *r->asString() : std::string("?");
    };
    // The sheet is applied through the page's own command queue; a few round trips at most.
    auto becomes = [&](const std::string& id, const std::string& value) {
        for (int i = 0; i < 50; ++i)
            if (display(id) == value) return true;
        return false;
    };

    UserStyleSheet::Options options;
    options.includeMatchPatternStrings = {"http://127.0.0.1/*"};
    options.contentWorld = ContentWorld::worldWithConfiguration({.name = "lumora-sheet-test"});
    // The sheet is tied to this view by its last argument; the other one has none and is kept off
    // by its address pattern alone.
    auto sheet = std::make_shared<UserStyleSheet>("#ad{display:none!important;}", options, view);
    UserStyleSheet::Options otherHost;
    otherHost.includeMatchPatternStrings = {"http://example.com/*"};
    auto elsewhere = std::make_shared<UserStyleSheet>("#keep{display:none!important;}", otherHost);
    controller->addUserStyleSheet(sheet);
    controller->addUserStyleSheet(elsewhere);
    ASSERT_EQ(controller->userStyleSheets().size(), 2u);
    ASSERT_TRUE(becomes("ad", "none"));
    EXPECT_EQ(display("keep"), "block") << "a sheet for another host applies nowhere here";

    auto frames = await<Result<std::vector<FrameInfo>>>([&](auto done) { view->frames(done); });
    ASSERT_TRUE(frames.ok());
    ASSERT_EQ(frames->size(), 2u);
    // The frame has an element with the same id and its address fits the pattern, so neither
    // explains why it is not hidden. It is the main-frame setting, which was left at its default.
    EXPECT_EQ(display("ad", (*frames)[1].frameID), "block") << "a main-frame-only sheet leaves the frame alone";

    // The page can neither style the element back nor take the sheet out.
    ASSERT_TRUE(evaluate(view, "document.getElementById('ad').style.display='block';"
                               "document.querySelectorAll('style').forEach(s=>s.remove());document.styleSheets.length",
                         ContentWorld::pageWorld()).ok());
    EXPECT_EQ(display("ad"), "none");

    ASSERT_TRUE(load(view, server.url("/")).ok());
    EXPECT_TRUE(becomes("ad", "none")) << "a new document takes the sheet from its start";

    controller->removeUserStyleSheet(sheet);
    EXPECT_TRUE(becomes("ad", "block"));
    // After the removal the controller lists the other sheet, so the right one was taken out; the
    // element is shown again with no reload.
    EXPECT_EQ(controller->userStyleSheets(), std::vector<UserStyleSheetPtr>{elsewhere});
}

// An extension whose worker, content script and click handler each leave an error behind.
void writeErroringExtension(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "manifest.json") << R"({"manifest_version": 3, "name": "Clicker", "version": "1.0", "action": {},
        "background": {"service_worker": "background.js"}, "permissions": ["scripting"], "host_permissions": ["http://127.0.0.1/*"],
        "content_scripts": [{"matches": ["http://127.0.0.1/*"], "js": ["content.js"]}]})";
    std::ofstream(folder / "background.js") << "console.error('worker says no');\n"
                                               "chrome.action.onClicked.addListener(async (tab) => {\n"
                                               "  await chrome.scripting.executeScript({target: {tabId: tab.id}, func: () => {\n"
                                               "    document.body.dataset.clicked = 'yes'; }});\n"
                                               "  throw new TypeError('after the click');\n"
                                               "});\n";
    std::ofstream(folder / "content.js") << "document.body.dataset.seen = 'yes';\n"
                                            "throw new Error('content failed');\n";
}

// Brings the extension, the page and the person's click together and then reads the errors the
// engine has gathered for the extension. There are three, from the worker's start, the content
// script and the click. The page throws an error of its own, which has to stay out of the list.
TEST_F(ChromiumEngineTest, AnExtensionsActionReachesItsWorkerAndItsRuntimeErrorsAreRead) {
    testing::TemporaryDirectory profile;
    writeErroringExtension(profile / "extension");
    WebsiteDataStorePtr persistent;
    auto view = makeExtensionsView(profile.path(), persistent);
    LoopbackHTTPServer server;
    server.setResponse("/page", html("<body><script>throw new Error('the page itself');</script><p>page</p></body>"));
    ASSERT_TRUE(load(view, "about:blank").ok());
    auto engine = persistent->engine();
    // The engine answers on its own thread; the test waits on the main queue.
    auto onMain = [](auto done) {
        return [done](auto result) { dispatch::Queue::main()->async([done, result] { done(result); }); };
    };
    auto identifier = await<Result<std::string>>([&](auto done) { engine->loadUnpackedExtension((profile / "extension").string(), onMain(done)); });
    ASSERT_TRUE(identifier.ok()) << identifier.error().debugDescription();
    // Loaded after the extension, because content scripts run in documents that are loaded once
    // the extension is there.
    ASSERT_TRUE(load(view, server.url("/page")).ok());
    auto dataset = [&](const std::string& key) {
        auto value = evaluate(view, "document.body.dataset." + key + " || ''", ContentWorld::pageWorld());
        return value.ok() && value->asString() ? *value->asString() : std::string();
    };
    ASSERT_TRUE(waitFor([&] { return dataset("seen") == "yes"; })) << "the content script ran";

    // The worker may still be starting: the click reaches no listener until it runs.
    ASSERT_TRUE(waitFor([&] {
        auto clicked = await<Result<bool>>([&](auto done) { view->performExtensionAction(*identifier, done); });
        EXPECT_TRUE(clicked.ok()) << clicked.error().debugDescription();
        return clicked.ok() && *clicked;
    }));
    ASSERT_TRUE(waitFor([&] { return dataset("clicked") == "yes"; })) << "the worker's listener got the tab";

    std::vector<std::string> descriptions;
    ASSERT_TRUE(waitFor([&] {
        auto errors = await<Result<std::vector<Error>>>([&](auto done) { engine->extensionRuntimeErrors(*identifier, onMain(done)); });
        EXPECT_TRUE(errors.ok());
        // Emptied at each round, since each answer is the whole list and not just what is new.
        // Without this the same errors would be counted twice.
        descriptions.clear();
        if (errors.ok())
            for (const auto& error : *errors) descriptions.push_back(error.localizedDescription());
        return descriptions.size() >= 3;
    }));
    // Oldest first (the worker starts beside the page, so its error and the content script's
    // come in either order, the click's last); the page's own error is not the extension's.
    std::string listed;
    for (const auto& description : descriptions) listed += "\n" + description;
    ASSERT_EQ(descriptions.size(), 3u) << listed;
    EXPECT_EQ(descriptions[2], "Uncaught (in promise) TypeError: after the click (background.js:5:9)");
    // Sorts all but the last. The first two may have come in either order, and sorted, "Uncaught"
    // stands before "worker" because capital letters come first. The click's error is left in its
    // place, which is checked separately.
    std::sort(descriptions.begin(), descriptions.end() - 1);
    EXPECT_EQ(descriptions[0], "Uncaught Error: content failed (content.js:2:7)");
    EXPECT_EQ(descriptions[1], "worker says no (background.js:1:9)");

    // An engine without extensions refuses.
    auto refused = await<Result<std::vector<Error>>>([&](auto done) { store_->engine()->extensionRuntimeErrors(*identifier, done); });
    EXPECT_FALSE(refused.ok());
    // The views are let go inside the test, while the profile folder still exists, and the switch
    // goes back, so that later stores start their browsers without extensions.
    views_.clear();
    view.reset();
    setChromiumExtensionsEnabled(false);
}

// The extension's context performs its action: for no tab (the default action) in the browser
// it is loaded into, for a tab in the page the tab shows; not loaded, or for a tab without a
// page, it says so.
TEST_F(ChromiumEngineTest, AnExtensionsContextPerformsItsActionForNoTabOrForATab) {
    testing::TemporaryDirectory profile;
    const auto folder = profile / "extension";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "manifest.json") << R"({"manifest_version": 3, "name": "Marker", "version": "1.0", "action": {},
        "background": {"service_worker": "background.js"}, "permissions": ["scripting"], "host_permissions": ["http://127.0.0.1/*"]})";
    // The counter is raised as the click arrives and its value is passed to the function as an
    // argument, because that function runs in the page and cannot see the worker's variables.
    std::ofstream(folder / "background.js") << "let clicks = 0;\n"
                                               "chrome.action.onClicked.addListener((tab) => chrome.scripting.executeScript({\n"
                                               "  target: {tabId: tab.id}, args: [++clicks], func: (n) => { document.body.dataset.clicks = String(n); }}));\n";
    WebsiteDataStorePtr persistent;
    auto view = makeExtensionsView(profile.path(), persistent);
    LoopbackHTTPServer server;
    server.setResponse("/page", html("<body><p>page</p></body>"));
    ASSERT_TRUE(load(view, server.url("/page")).ok());
    auto clicks = [&] {
        auto value = evaluate(view, "document.body.dataset.clicks || ''", ContentWorld::pageWorld());
        return value.ok() && value->asString() ? *value->asString() : std::string();
    };
    auto package = WebExtension::make(folder);
    ASSERT_TRUE(package);
    auto context = std::make_shared<WebExtensionContext>(*package);
    auto perform = [&](const WebExtensionTabPtr& tab) { return await<Result<bool>>([&](auto done) { context->performActionForTab(tab, done); }); };
    EXPECT_FALSE(perform(nullptr).ok()) << "not loaded";

    auto engine = persistent->engine();
    auto identifier = await<Result<std::string>>([&](auto done) {
        engine->loadUnpackedExtension(folder.string(), [done](auto loaded) { dispatch::Queue::main()->async([done, loaded] { done(loaded); }); });
    });
    ASSERT_TRUE(identifier.ok()) << identifier.error().debugDescription();
    // The context learns the identifier and the engine by hand here, in place of a controller.
    // Both are needed: the first says which extension is meant and the second in which browser it
    // runs.
    context->setLoadedIdentifier(*identifier);
    context->setLoadedEngine(engine);
    // The worker may still be starting: the click reaches no listener until it runs.
    ASSERT_TRUE(waitFor([&] {
        auto clicked = perform(nullptr);
        EXPECT_TRUE(clicked.ok()) << clicked.error().debugDescription();
        return clicked.ok() && *clicked;
    }));
    ASSERT_TRUE(waitFor([&] { return clicks() == "1"; })) << "the default action reached the page in front";

    // The smallest tab that is enough for the action: it gives the view it shows. With the pointer
    // still null it stands for a tab without a page.
    struct Tab : WebExtensionTab {
        WebViewPtr view;
        WebViewPtr tabWebView() const override { return view; }
    };
    auto tab = std::make_shared<Tab>();
    EXPECT_FALSE(perform(tab).ok()) << "a tab that shows no page";
    tab->view = view;
    auto clicked = perform(tab);
    ASSERT_TRUE(clicked.ok()) << clicked.error().debugDescription();
    EXPECT_TRUE(*clicked);
    ASSERT_TRUE(waitFor([&] { return clicks() == "2"; })) << "the tab's action reached its page";
    views_.clear();
    view.reset();
    setChromiumExtensionsEnabled(false);
}

// The extension's background sets its action's badge, colour and title (the title only in the
// tabs it sees load), and its popup page marks itself with the extension's identifier.
void writeBadgeExtension(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "manifest.json") << R"({"manifest_version": 3, "name": "Badger", "version": "1.0",
        "action": {"default_title": "Badger", "default_popup": "popup.html"}, "background": {"service_worker": "background.js"}})";
    std::ofstream(folder / "background.js") << "chrome.action.setBadgeText({text: '7'});\n"
                                               "chrome.action.setBadgeBackgroundColor({color: [0, 128, 0, 255]});\n"
                                               "chrome.tabs.onUpdated.addListener((tabId, info) => {\n"
                                               "  if (info.status === 'complete') chrome.action.setTitle({tabId, title: 'Seen'});\n"
                                               "});\n";
    std::ofstream(folder / "popup.html") << "<!doctype html><title>Badger popup</title><body><p>Popup of Badger</p><script src=\"popup.js\"></script></body>";
    std::ofstream(folder / "popup.js") << "document.body.dataset.extension = chrome.runtime.id;\n";
}

// First reads the action as the page's tab sees it: the badge as soon as the worker has run, the
// title as the manifest gives it, and then the tab's own title after a load. After that the popup
// page is opened in two ways and the windows are compared. At the end a page of another browser is
// asked.
TEST_F(ChromiumEngineTest, AnExtensionsActionIsReadForThePagesTabAndItsPopupOpensInAWindowOfItsOwn) {
    testing::TemporaryDirectory profile;
    writeBadgeExtension(profile / "extension");
    WebsiteDataStorePtr persistent;
    auto view = makeExtensionsView(profile.path(), persistent);
    ASSERT_TRUE(load(view, "about:blank").ok());
    auto identifier = loadExtension(persistent, profile / "extension");
    ASSERT_TRUE(identifier.ok()) << identifier.error().debugDescription();

    // The worker may still be starting (none is read then); once it runs, the badge it set is
    // read with the manifest's title.
    std::optional<ExtensionActionState> state;
    // Reads the state again until it is as wanted and keeps the last one read in the outer
    // variable, so that the checks after it look at the same state that ended the wait. A state
    // that is not there yet counts as not wanted.
    auto readsState = [&](std::function<bool(const ExtensionActionState&)> wanted) {
        return waitFor([&] {
            auto read = await<Result<std::optional<ExtensionActionState>>>([&](auto done) { view->extensionActionState(*identifier, done); });
            EXPECT_TRUE(read.ok()) << read.error().debugDescription();
            if (read.ok()) state = *read;
            return state && wanted(*state);
        });
    };
    ASSERT_TRUE(readsState([](const ExtensionActionState& read) { return read.badgeText == "7"; }));
    EXPECT_EQ(state->title, "Badger");
    // The title it then sets in the page's tab is that tab's own.
    ASSERT_TRUE(load(view, "data:text/html,<p>page</p>").ok());
    // The title changes when the tab's load is complete, and the worker hears of that on its own
    // time, so it is waited for. The badge was set for no particular tab and still holds beside
    // it.
    ASSERT_TRUE(readsState([](const ExtensionActionState& read) { return read.title == "Seen"; })) << state->title;
    EXPECT_EQ(state->badgeText, "7");
    EXPECT_EQ(state->badgeBackgroundColor, (std::array<std::uint8_t, 4>{0, 128, 0, 255}));
    EXPECT_TRUE(state->enabled);
    EXPECT_EQ(state->popup, "popup.html");

    // The popup page runs as the extension's, in a browser window other than the page's: a
    // popup window the page opens, or a window of its own without a page to open it.
    auto windowOf = [&](const WebViewPtr& shown) {
        auto answer = await<Result<std::string>>([&](auto done) { shown->rawCommand("Browser.getWindowForTarget", "{}", done); });
        EXPECT_TRUE(answer.ok());
        auto parsed = nlohmann::json::parse(answer.ok() ? *answer : std::string("{}"), nullptr, false);
        return parsed.is_object() ? parsed.value("windowId", -1) : -1;
    };
    const int pageWindow = windowOf(view);
    EXPECT_NE(pageWindow, -1);
    std::set<int> windows = {pageWindow};
    // First with the page as the relative that opens it, then without one. Both have to end in a
    // window not seen so far.
    for (bool related : {true, false}) {
        WebViewConfiguration configuration;
        configuration.websiteDataStore = persistent;
        configuration.opensWindow = true;
        if (related) configuration.relatedWebView = view;
        auto popup = WebView::make({0, 0, 240, 160}, configuration);
        views_.push_back(popup);
        ASSERT_TRUE(load(popup, "chrome-extension://" + *identifier + "/popup.html").ok());
        // The popup's script writes the extension's identifier into the page. That it can read it
        // shows that the page runs with the extension's rights and was not merely loaded as a
        // file.
        ASSERT_TRUE(waitFor([&] {
            auto marked = evaluate(popup, "document.body.dataset.extension || ''", ContentWorld::pageWorld());
            return marked.ok() && marked->asString() && *marked->asString() == *identifier;
        })) << related;
        const int popupWindow = windowOf(popup);
        EXPECT_NE(popupWindow, -1) << related;
        // The set holds the page's window and those of the popups so far; an insertion that adds
        // nothing means that the window was already in use.
        EXPECT_TRUE(windows.insert(popupWindow).second) << "a window of its own: " << related;
    }

    // A page of a browser the extension does not run in reads nothing.
    auto plain = makeView();
    ASSERT_TRUE(load(plain, "about:blank").ok());
    // The call succeeds and is empty: an extension unknown to that browser has no state there,
    // which is not treated as a failure.
    auto elsewhere = await<Result<std::optional<ExtensionActionState>>>([&](auto done) { plain->extensionActionState(*identifier, done); });
    ASSERT_TRUE(elsewhere.ok()) << elsewhere.error().debugDescription();
    EXPECT_FALSE(*elsewhere);
    views_.clear();
    view.reset();
    setChromiumExtensionsEnabled(false);
}

// A worker's context is there before its script has loaded: a click that comes then waits for
// the script (a long one gives the click the time to come early) instead of failing.
TEST_F(ChromiumEngineTest, AClickOnAWorkerStillLoadingItsScriptWaitsForIt) {
    testing::TemporaryDirectory profile;
    writeErroringExtension(profile / "extension");
    {
        // Opened to append, so the listener in the first lines stays. The 5000 declarations after
        // it are work for the engine alone and change nothing in what the worker does.
        std::ofstream background(profile / "extension" / "background.js", std::ofstream::app);
        for (int i = 0; i < 5000; ++i) background << "var padding" << i << " = [" << i << ", 'some of a long worker script'];\n";
    }
    WebsiteDataStorePtr persistent;
    auto view = makeExtensionsView(profile.path(), persistent);
    ASSERT_TRUE(load(view, "about:blank").ok());
    auto identifier = loadExtension(persistent, profile / "extension");
    ASSERT_TRUE(identifier.ok()) << identifier.error().debugDescription();
    // Until the worker's target is there the click reaches nobody; once it is, the click waits.
    ASSERT_TRUE(waitFor([&] {
        auto clicked = await<Result<bool>>([&](auto done) { view->performExtensionAction(*identifier, done); });
        EXPECT_TRUE(clicked.ok()) << clicked.error().debugDescription();
        // Ends the wait on a delivered click and also on an error. The error has been noted one
        // line above, and trying again could hide it behind a later success or repeat it until the
        // time is over.
        return !clicked.ok() || *clicked;
    }));
    views_.clear();
    view.reset();
    setChromiumExtensionsEnabled(false);
}

// A page that starts a muted video (a canvas's stream, which the engine lets play without a
// user's action) by script at once and again on a click, counting its starts and pauses.
const char* kSoundPage = R"(<body style="margin:0;height:200px"><canvas id="c" width="8" height="8"></canvas><script>
window.plays = 0; window.pauses = 0;
const canvas = document.getElementById('c');
setInterval(() => { const g = canvas.getContext('2d'); g.fillStyle = '#' + Math.floor(Math.random() * 4096).toString(16).padStart(3, '0'); g.fillRect(0, 0, 8, 8); }, 50);
const video = document.createElement('video');
video.muted = true;
video.srcObject = canvas.captureStream(10);
video.addEventListener('play', () => window.plays++);
video.addEventListener('pause', () => window.pauses++);
document.body.appendChild(video);
document.body.addEventListener('click', () => video.play().catch(() => {}));
video.play().catch(() => {});
window.sound = video;
</script></body>)";

// Three settings of a view meant to stay in the background are checked on one view and then
// compared with a view of the default settings on the same pages. The comparison is what gives the
// refusals their meaning: there the same image is fetched and the same video starts.
TEST_F(ChromiumEngineTest, BackgroundSettingsHoldMediaToAUserActionLeaveImagesAndKeepThePageRunning) {
    LoopbackHTTPServer server;
    LoopbackHTTPServer::Response png;
    png.headers = {{"Content-Type", "image/png"}};
    // Just the signature of an image; it is enough, since the test looks at requests. The two uses
    // of the image differ in their query, so that the log tells the element from the style.
    png.body = std::string("\x89PNG\r\n\x1a\n", 8);
    server.setResponse("/picture.png", png);
    server.setResponse("/pictures", html("<body style=\"background-image:url(/picture.png?style)\"><img src=\"/picture.png?img\"></body>"));
    server.setResponse("/sound", html(kSoundPage));
    auto requested = [&](const std::string& what) {
        for (const auto& request : server.requests())
            if (request.target.find(what) != std::string::npos) return true;
        return false;
    };
    auto number = [&](const WebViewPtr& view, const std::string& expression) {
        auto value = evaluate(view, expression, ContentWorld::pageWorld());
        // A number may arrive as a floating-point value or as an integer, so both are tried.
        // Without an answer it is -1, which none of the counts below can be.
        return value.ok() && value->asDouble() ? *value->asDouble() : value.ok() && value->asInt64() ? double(*value->asInt64()) : -1.0;
    };

    WebViewConfiguration background;
    background.websiteDataStore = store_;
    background.preferences.loadsImagesAutomatically = false;
    background.preferences.mediaPlaybackRequiresUserAction = true;
    background.preferences.inactiveSchedulingPolicy = WebViewConfiguration::InactiveSchedulingPolicy::None;
    auto quiet = WebView::make({0, 0, 300, 200}, background);
    views_.push_back(quiet);
    ASSERT_TRUE(load(quiet, server.url("/pictures")).ok());
    EXPECT_FALSE(requested("?img"));
    EXPECT_FALSE(requested("?style"));

    // The script's start is paused at once; a click lends the frame the user's action it needs.
    // (The page's video stands for every media type: the engine itself already holds back
    // sound that starts without one.)
    ASSERT_TRUE(load(quiet, server.url("/sound")).ok());
    // Waits for a pause that the page itself has counted. The count of plays is not asked here:
    // the script's start may be counted before it is stopped.
    ASSERT_TRUE(waitFor([&] { return number(quiet, "window.pauses") >= 1; })) << "the unasked playback was paused";
    EXPECT_EQ(number(quiet, "window.sound.paused ? 1 : 0"), 1);
    auto click = [&](const char* type) {
        // A click of the person needs both halves, pressed and released, with the button and the
        // count of clicks. Sent as input to the browser it counts as a user's action, which a
        // click made by a script in the page does not.
        return await<Result<std::string>>([&](auto done) {
            quiet->rawCommand("Input.dispatchMouseEvent",
                              std::string(R"({"type": ")") + type + R"(", "x": 20, "y": 20, "button": "left", "clickCount": 1})", done);
        });
    };
    ASSERT_TRUE(click("mousePressed").ok());
    ASSERT_TRUE(click("mouseReleased").ok());
    // The first play was the script's, the second is the click's. The video then has to be
    // running, so the pause is not applied again.
    ASSERT_TRUE(waitFor([&] { return number(quiet, "window.plays") >= 2; }));
    EXPECT_EQ(number(quiet, "window.sound.paused ? 1 : 0"), 0) << "a playback the person started plays";

    // A view of the default settings loads the images and lets the muted video start.
    auto plain = makeView();
    ASSERT_TRUE(load(plain, server.url("/pictures")).ok());
    EXPECT_TRUE(waitFor([&] { return requested("?img"); }));
    ASSERT_TRUE(load(plain, server.url("/sound")).ok());
    ASSERT_TRUE(waitFor([&] { return number(plain, "window.plays") >= 1; }));
    EXPECT_EQ(number(plain, "window.sound.paused ? 1 : 0"), 0);

    // Behind a newer tab a default page is hidden; the background view still runs as a shown one.
    auto front = makeView();
    ASSERT_TRUE(load(front, "about:blank").ok());
    auto visibility = [&](const WebViewPtr& view) {
        auto value = evaluate(view, "document.visibilityState", ContentWorld::pageWorld());
        return value.ok() && value->asString() ? *value->asString() : std::string();
    };
    EXPECT_EQ(visibility(plain), "hidden");
    EXPECT_EQ(visibility(quiet), "visible");
}

// Each page is shown twice: first by a view that follows refreshes, which proves that the refresh
// would come at once, then by one that refuses them. To prove that something does not happen, the
// page asks for a probe address one second after its load. Once that request is seen, the time in
// which the refresh would have come is over.
TEST_F(ChromiumEngineTest, AViewRefusingRefreshesStaysOnItsDocumentInEveryFrame) {
    LoopbackHTTPServer server;
    // Each page refreshes at once (itself, its frame, or by a header); a second after its load
    // it asks for its probe, which only a page still shown can do.
    const auto probe = [](const std::string& name) {
        return "<script>addEventListener('load', () => setTimeout(() => fetch('/probe-" + name + "'), 1000));</script>";
    };
    struct Case {
        const char* name;
        const char* path;
        const char* refreshed;  // where the refresh goes
    };
    // Each case has the path loaded and the path the refresh leads to. In the second the refresh
    // is in the frame's document, so the target's absence shows that frames are held as well,
    // while the probe is sent by the page around it.
    const Case cases[] = {{"meta element", "/meta", "/meta-refreshed"}, {"a frame's meta element", "/outer", "/frame-refreshed"},
                          {"Refresh header", "/header", "/header-refreshed"}};
    server.setResponse("/meta", html("<meta http-equiv=\"refresh\" content=\"0; url=/meta-refreshed\">" + probe("meta")));
    server.setResponse("/outer", html("<iframe src=\"/frame\"></iframe>" + probe("outer")));
    server.setResponse("/frame", html("<meta http-equiv=\"refresh\" content=\"0; url=/frame-refreshed\">frame"));
    LoopbackHTTPServer::Response header = html(probe("header"));
    header.headers.push_back({"Refresh", "0; url=/header-refreshed"});
    server.setResponse("/header", header);
    for (const auto& c : cases) server.setResponse(c.refreshed, html("after"));
    for (const char* name : {"meta", "outer", "header"}) server.setResponse(std::string("/probe-") + name, html(""));
    std::size_t seen = 0;  // requests of earlier cases
    const auto asked = [&](const std::string& target) {
        const auto requests = server.requests();
        // Looks at requests from the position `seen` onwards, so a target asked for in the round
        // that followed refreshes does not count in the one that refuses them. The smaller of the
        // two numbers keeps the start inside the list.
        return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(std::min(seen, requests.size())), requests.end(),
                           [&](const auto& r) { return r.target == target; });
    };
    for (bool follows : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (follows ? ", followed" : ", refused"));
            seen = server.requests().size();
            WebViewConfiguration configuration;
            configuration.websiteDataStore = store_;
            configuration.preferences.followsRefreshes = follows;
            auto view = WebView::make({0, 0, 300, 200}, configuration);
            views_.push_back(view);
            ASSERT_TRUE(load(view, server.url(c.path)).ok());
            if (follows) {
                EXPECT_TRUE(waitFor([&] { return asked(c.refreshed); }));
                // When refreshes are followed the page is replaced and its probe may never be
                // sent, so the rest of the loop does not apply.
                continue;
            }
            // The probe's name is the path without its slash: "/outer" gives "/probe-outer".
            ASSERT_TRUE(waitFor([&] { return asked(std::string("/probe-") + (c.path + 1)); })) << "the page stays shown";
            EXPECT_FALSE(asked(c.refreshed));
            EXPECT_EQ(view->url(), server.url(c.path));
        }
    }
}

// Each case tries to open a window twice, from a script without a person's action and from a
// click. The first must fail where the preference is off, the second must work in each case. The
// last case has the page put a window.open of its own back first.
TEST_F(ChromiumEngineTest, AViewRefusingAutomaticWindowsOpensThemOnlyOnAPersonsAction) {
    LoopbackHTTPServer server;
    // A click opens (and closes) a window; the probe tries the same with no person's action.
    server.setResponse("/", html("<body style=\"margin:0;height:200px\"><script>window.clickOpened = null;"
                                 "document.body.addEventListener('click', () => { const w = window.open('about:blank'); window.clickOpened = w !== null; if (w) w.close(); });"
                                 "</script></body>"));
    // Closes the window again if one opened, so that a permitted one does not stay in the browser.
    // The answer is whether there was a window.
    const std::string probe = "(() => { const w = window.open('about:blank'); const opened = w !== null; if (w) w.close(); return opened; })()";
    struct Case {
        const char* name;
        bool allowed;
        std::string before;  // run by the page first
    };
    const Case cases[] = {
        {"allowed", true, ""},
        {"refused", false, ""},
        {"refused, the page putting its own back", false, "try { delete window.open; window.open = Window.prototype.open || window.open; } catch (e) {}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebViewConfiguration configuration;
        configuration.websiteDataStore = store_;
        configuration.preferences.javaScriptCanOpenWindowsAutomatically = c.allowed;
        auto view = WebView::make({0, 0, 300, 200}, configuration);
        views_.push_back(view);
        ASSERT_TRUE(load(view, server.url("/")).ok());
        // Runs before the probe. The page deletes its own window.open and takes the one of the
        // prototype, the way a page would try to get around a replaced function.
        if (!c.before.empty()) ASSERT_TRUE(evaluate(view, c.before, ContentWorld::pageWorld()).ok());
        auto opened = evaluate(view, probe, ContentWorld::pageWorld());
        ASSERT_TRUE(opened.ok()) << opened.error().localizedDescription();
        // The engine holds unasked windows back for every page; a view whose preference is off
        // does so itself too, whatever the page does to window.open.
        if (!c.allowed) EXPECT_EQ(opened->asBool(), std::optional<bool>(false));
        // The two halves of a click as browser input, at a point inside the body, which is 200
        // pixels high. The page's handler notes whether it got a window, and the test reads that
        // note.
        for (const char* type : {"mousePressed", "mouseReleased"})
            ASSERT_TRUE((await<Result<std::string>>([&](auto done) {
                view->rawCommand("Input.dispatchMouseEvent", std::string(R"({"type": ")") + type + R"(", "x": 20, "y": 20, "button": "left", "clickCount": 1})", done);
            }).ok()));
        EXPECT_TRUE(waitFor([&] {
            auto clicked = evaluate(view, "window.clickOpened", ContentWorld::pageWorld());
            return clicked.ok() && clicked->asBool() == std::optional<bool>(true);
        })) << "a window the person's click asks for opens";
    }
}

// A pinch anchored at a point magnifies the page around it, which pans the shown part away from
// the viewport's top left; the view hears of it without asking.
TEST_F(ChromiumEngineTest, APinchTellsTheViewItsScaleAndPan) {
    auto view = makeView();
    ASSERT_TRUE(load(view, "data:text/html,<body style='height:2000px'>Pinched</body>").ok());
    auto pinch = await<Result<std::string>>([&](auto done) {
        view->rawCommand("Input.synthesizePinchGesture", R"({"x":300,"y":200,"scaleFactor":2,"gestureSourceType":"mouse"})", done);
    });
    ASSERT_TRUE(pinch) << pinch.error().localizedDescription();
    ASSERT_TRUE(waitFor([&] {
        // Looks at what the view knows already, without asking the page: nothing yet, an error or
        // a geometry. The wait ends once the magnification is close to 2, because the view hears
        // of the stages in between as well.
        const auto known = view->knownViewGeometry();
        return known && known->ok() && (*known)->magnification > 1.9;
    }));
    const ViewGeometry shown = **view->knownViewGeometry();
    // A pinch enlarges the picture of the page and does not change its layout, so the page's zoom
    // stays at 1 beside a magnification of about 2.
    EXPECT_EQ(shown.pageZoom, 1);
    EXPECT_NEAR(shown.magnifiedOffsetX, 150, 2) << "half of the point's distance from the left";
    EXPECT_NEAR(shown.magnifiedOffsetY, 100, 2);
}

// Pages of an engine that shows them in windows (run by a ctest entry of their own, on a private
// X server, with LUMORA_CHROMIUM_WINDOWED set).
using ChromiumWindowedTest = ChromiumEngineTest;

// The page works out its own place from a pointer event, as the event's position on the screen
// less its position in the page. The view's answer is compared with that, and then again after a
// zoom, after the window was moved, for a later document and for another tab. The count of pointer
// moves is compared too, since asking for the place must not cause one.
TEST_F(ChromiumWindowedTest, APagesPlaceOnTheScreenIsLearntFromItsPointerEventsWithoutMovingThePointer) {
    auto view = makeView();
    ASSERT_TRUE(load(view,
                     "data:text/html,<title>placed-page</title><body><script>moves = 0; place = 'none'; addEventListener('mousemove', (e) => { if (!e.isTrusted) "
                     "return; moves++; place = (e.screenX - e.clientX) + ',' + (e.screenY - e.clientY); }, true);</script></body>")
                    .ok());
    // Clears the page's note, sends one pointer move and waits until the page has written the note
    // again, so the value read afterwards belongs to this move. A failed check inside ends this
    // function and not the test.
    auto moveTo = [&](int x, int y) {
        ASSERT_TRUE(evaluate(view, "place = 'none'", ContentWorld::pageWorld()).ok());
        auto move = await<Result<std::string>>([&](auto done) {
            view->rawCommand("Input.dispatchMouseEvent", R"({"type":"mouseMoved","x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + "}", done);
        });
        ASSERT_TRUE(move) << move.error().localizedDescription();
        ASSERT_TRUE(waitFor([&] { return pageText(view, "place") != "none"; }));
    };
    auto placeOnScreen = [&] {
        auto place = await<Result<Rect>>([&](auto done) { view->pageRectOnScreen(done); });
        EXPECT_TRUE(place) << place.error().localizedDescription();
        return place ? *place : Rect{};
    };
    // Read anew at each call, because the window's place is what the test changes. An answer with
    // an error is noted and gives an empty object.
    auto windowBounds = [&] {
        auto window = await<Result<std::string>>([&](auto done) { view->rawCommand("Browser.getWindowForTarget", "{}", done); });
        EXPECT_TRUE(window) << window.error().localizedDescription();
        return window ? nlohmann::json::parse(*window) : nlohmann::json::object();
    };
    moveTo(30, 40);
    const std::string moves = pageText(view, "String(moves)"), heard = pageText(view, "place");

    // At zoom 1 the page's point is as many screen pixels from the viewport's top left as CSS
    // pixels.
    const Rect place = placeOnScreen();
    EXPECT_EQ(std::to_string(int(place.x)) + "," + std::to_string(int(place.y)), heard) << "the viewport's top left";
    EXPECT_EQ(place.width, 400);
    EXPECT_EQ(place.height, 300);
    EXPECT_EQ(pageText(view, "String(moves)"), moves) << "the page heard no pointer move of it";

    // The person zooms the page to 2: its CSS pixels are two of the screen's each, and the
    // viewport still stands where it stood, at its size on the screen.
    ASSERT_EQ(std::system("xdotool search --sync --onlyvisible --name placed-page windowfocus --sync key --repeat 5 ctrl+equal"), 0);
    ASSERT_TRUE(waitFor([&] { return pageText(view, "String(devicePixelRatio)") == "2"; }));
    // A pointer event at the new zoom. The place must come out the same as before, though one
    // pixel of the page is now two on the screen.
    moveTo(100, 50);
    const Rect zoomed = placeOnScreen();
    EXPECT_EQ(zoomed, place) << "zoomed";

    // The window moves with no event to the page: the viewport moves with it.
    const auto before = windowBounds();
    auto moved = await<Result<std::string>>([&](auto done) {
        view->rawCommand("Browser.setWindowBounds", nlohmann::json{{"windowId", before["windowId"]}, {"bounds", {{"left", 100}, {"top", 50}}}}.dump(), done);
    });
    ASSERT_TRUE(moved) << moved.error().localizedDescription();
    ASSERT_TRUE(waitFor([&] { return windowBounds()["bounds"]["left"] == 100; }));
    // The left edge was waited for to be 100, so that number is used; the top edge is read back,
    // as the window may not end up exactly where it was asked to be. The page's place has to move
    // by the same two differences, with its size unchanged.
    const double dx = 100 - before["bounds"]["left"].get<double>(), dy = windowBounds()["bounds"]["top"].get<double>() - before["bounds"]["top"].get<double>();
    const Rect away = placeOnScreen();
    EXPECT_EQ(away, (Rect{place.x + dx, place.y + dy, 400, 300})) << "after the window moved";

    ASSERT_EQ(std::system("xdotool search --sync --onlyvisible --name placed-page windowfocus --sync key ctrl+0"), 0) << "the zoom back to 1";

    // A later document, which heard no pointer event, stands at the same place in the window.
    ASSERT_TRUE(load(view, "data:text/html,<p>Later</p>").ok());
    // The new document has had no pointer event that could tell its place, so the answer has to
    // come from what is known of the window. The zoom was set back before, so the size is that of
    // the first answer.
    EXPECT_EQ(placeOnScreen(), away);

    // So does a page of another tab of the window.
    auto tab = makeView();
    ASSERT_TRUE(load(tab, "data:text/html,<p>Tab</p>").ok());
    // The second view is a tab of the same window, and therefore its page stands at the same place
    // with the same size, though no pointer has ever been over it.
    auto tabWindow = await<Result<std::string>>([&](auto done) { tab->rawCommand("Browser.getWindowForTarget", "{}", done); });
    ASSERT_TRUE(tabWindow) << tabWindow.error().localizedDescription();
    auto tabPlace = await<Result<Rect>>([&](auto done) { tab->pageRectOnScreen(done); });
    ASSERT_TRUE(tabPlace) << tabPlace.error().localizedDescription();
    EXPECT_EQ(*tabPlace, away);
}

}  // namespace
}  // namespace outside::webengine
