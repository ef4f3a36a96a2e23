// Page text and interactions: the option conversions alone, the highlight over an element
// through the fake engine, then one loopback page in a real headless Chromium extracted and
// acted on as a page interaction agent would.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <tuple>
#include <vector>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/UI/OverlayWindow.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewTextExtraction.h"

using namespace std::chrono_literals;
using outside::Result;
using outside::Value;
using outside::webengine::WebView;

namespace {

TEST(WebViewTextExtraction, ActionsAndOptionsReachTheEngineAsItNumbersThem) {
    // Left is the interaction's own number, right the engine's. They agree from 0 to 4, then 5
    // becomes 6, 6 becomes 7 and 7 becomes 5. Numbers outside the range, here 8 and -1, fall back
    // to 0.
    const std::pair<std::int64_t, std::int64_t> actions[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 6}, {6, 7}, {7, 5}, {8, 0}, {-1, 0}};
    for (auto [ours, engine] : actions) EXPECT_EQ(KRTEngineInteractionAction(ours), engine) << ours;

    // 0, 1 and 3 pass through unchanged, while 4, 5 and -1 are sent as 0. The page tests below use
    // an inclusion of 5 for this effect: no node is named.
    const std::pair<std::int64_t, std::int64_t> inclusions[] = {{0, 0}, {1, 1}, {3, 3}, {4, 0}, {5, 0}, {-1, 0}};
    for (auto [given, sent] : inclusions) {
        KRTTextExtractionConfiguration c;
        c.nodeIdentifierInclusion = given;
        EXPECT_EQ(Value(wevTextExtractionConfiguration(c)).find("ids")->asInt64(), sent) << given;
    }
    KRTTextExtractionConfiguration c;
    // A value cast from outside the expected range must be sent as 0 and not passed on as it is.
    c.urlRepresentation = static_cast<KRTTextExtractionURLRepresentation>(7);
    EXPECT_EQ(Value(wevTextExtractionConfiguration(c)).find("urls")->asInt64(), 0);
    c.urlRepresentation = KRTTextExtractionURLRepresentation::noURLs;
    EXPECT_EQ(Value(wevTextExtractionConfiguration(c)).find("urls")->asInt64(), 2);
    // Click listeners are marked only when included and their category is asked for.
    const struct {
        bool include;
        std::uint64_t categories;
        bool marked;
    } listeners[] = {{true, KRTTextExtractionEventListenerCategoryClick, true},
                     {true, KRTTextExtractionEventListenerCategoryNone, false},
                     {false, KRTTextExtractionEventListenerCategoryClick, false}};
    for (const auto& l : listeners) {
        KRTTextExtractionConfiguration listening;
        listening.includeClickEventListeners = l.include;
        listening.eventListenerCategories = l.categories;
        // Both conditions have to hold; either one missing leaves the listeners unmarked.
        EXPECT_EQ(*Value(wevTextExtractionConfiguration(listening)).find("clicks")->asBool(), l.marked) << l.include << l.categories;
    }
    // The output form by its code; an unknown code is the text tree, and markdown asked for
    // on its own is markdown whatever the form says.
    const struct {
        std::int64_t format;
        bool markdown;
        // Code 2 is the markdown form, reached by asking for format 2 or by the separate flag: {3,
        // true} is sent as 2 although the format says 3. The engine's own "markdown" entry must
        // then agree, so it is checked against this column.
        std::int64_t sent;
    } formats[] = {{0, false, 0}, {1, false, 1}, {3, false, 3}, {4, false, 4}, {5, false, 0}, {-1, false, 0}, {2, false, 2}, {3, true, 2}};
    for (const auto& f : formats) {
        KRTTextExtractionConfiguration formatted;
        formatted.outputFormat = static_cast<KRTTextExtractionOutputFormat>(f.format);
        formatted.useMarkdownFormat = f.markdown;
        const Value sent(wevTextExtractionConfiguration(formatted));
        EXPECT_EQ(sent.find("format")->asInt64(), f.sent) << f.format;
        EXPECT_EQ(*sent.find("markdown")->asBool(), f.sent == 2) << f.format;
    }

    // The limit is half the visible area and is inclusive: 800 x 600 / 2 = 240000. An element of
    // 800 x 300 is exactly that and is shown, 800 x 301 = 240800 is not. One without width is not
    // shown either.
    const outside::webengine::Rect visible{0, 0, 800, 600};
    const std::pair<outside::webengine::Rect, bool> highlights[] = {
        {{10, 10, 100, 30}, true}, {{0, 0, 800, 300}, true}, {{0, 0, 800, 301}, false}, {{0, 0, 0, 30}, false}};
    for (auto [element, shown] : highlights) EXPECT_EQ(KRTShouldFlashHighlight(element, visible), shown) << element.height;

    KRTWebViewInteraction interaction;
    // The flags tell a value that was given from the default, so a delta can be recognised as set
    // whatever its numbers are.
    EXPECT_FALSE(interaction.hasSetLocation || interaction.hasSetScrollDelta);
    interaction.setScrollDelta(0, 120);
    EXPECT_TRUE(interaction.hasSetScrollDelta);
    EXPECT_EQ(interaction.scrollDelta.height, 120);
}

// The overlay windows made while it is installed, as the renderer of a desktop would make them.
class MadeOverlayWindows {
public:
    // Installs a maker that keeps each window it creates. The lambda captures this, so the object
    // must stay where it is until its destructor has taken the maker out again. What setMaker
    // returns is the maker in force before.
    MadeOverlayWindows()
        : previous_(outside::ui::OverlayWindow::setMaker([this](outside::ui::OverlayWindow::ScreenRect frame) {
              made.push_back(std::make_shared<outside::ui::OverlayWindow>(frame));
              return made.back();
          })) {}
    // Puts the earlier maker back, so later tests do not call into a destroyed object.
    ~MadeOverlayWindows() { outside::ui::OverlayWindow::setMaker(std::move(previous_)); }
    // Shared ownership keeps a window readable after the code under test has closed it.
    std::vector<std::shared_ptr<outside::ui::OverlayWindow>> made;

private:
    outside::ui::OverlayWindow::Maker previous_;
};

// Follows one highlight from request to removal on a clock the test moves by hand, then repeats
// the placement with zoom and panning. The animations are not played; their recorded parameters
// and the layer's state are compared.
TEST(WebViewTextExtraction, AHighlightScalesInOverTheElementInAWindowOverThePageThenFadesAndGoes) {
    namespace ui = outside::ui;
    outside::dispatch::TestScheduler scheduler;
    auto engine = std::make_shared<outside::webengine::FakeEngine>();
    outside::webengine::WebsiteDataStore::setEngineFactory([engine](const outside::webengine::WebsiteDataStore&) { return engine; });
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    auto view = WebView::make({0, 0, 800, 600}, configuration);
    MadeOverlayWindows windows;

    // Shown on no screen, or over most of the page: nothing.
    lumora_flashHighlightInRect(*view, {10, 20, 100, 40});
    // The request above came before the page had a place on the screen. The one below has a place
    // but covers 800 x 400 = 320000, more than half of the view's 480000. Neither may make a
    // window.
    engine->setPageRectOnScreen(outside::webengine::Rect{50, 80, 800, 600});
    lumora_flashHighlightInRect(*view, {0, 0, 800, 400});
    scheduler.runUntilIdle();
    EXPECT_TRUE(windows.made.empty());

    lumora_flashHighlightInRect(*view, {10, 20, 100, 40});
    scheduler.runUntilIdle();
    ASSERT_EQ(windows.made.size(), 1u);
    // A shared copy, so the window can still be examined after it has closed. The same holds for
    // the highlight taken from it below.
    const auto window = windows.made[0];
    EXPECT_EQ(window->frame(), (ui::OverlayWindow::ScreenRect{50, 80, 800, 600})) << "over the page's place on the screen";
    ASSERT_EQ(window->subviews().size(), 1u);
    const auto highlight = window->subviews()[0];
    // At zoom 1 the element's rectangle is used unchanged, relative to the window, because the
    // window itself already lies over the page.
    EXPECT_EQ(highlight->frame(), (ui::LayerHostingView::Rect{10, 20, 100, 40}));
    ASSERT_TRUE(highlight->wantsLayer());
    EXPECT_EQ(highlight->alphaValue(), 0.5);
    EXPECT_EQ(highlight->layer()->backgroundColor(), (ui::LayerColor{ui::Color::accent(), 0.1}));
    // It starts at one and a half times its size and settles at its own size, so the motion draws
    // the eye towards the element.
    const auto* scaleIn = highlight->layer()->animationForKey("scaleIn");
    ASSERT_TRUE(scaleIn);
    EXPECT_EQ(scaleIn->keyPath, "transform.scale");
    EXPECT_EQ(std::make_pair(scaleIn->fromValue, scaleIn->toValue), std::make_pair(1.5, 1.0));
    EXPECT_EQ(scaleIn->duration, std::chrono::duration<double>(0.25));
    EXPECT_EQ(scaleIn->timingFunction, ui::TimingFunction::easeOut);

    ASSERT_EQ(highlight->layer()->sublayers().size(), 1u);
    // The cast gives null if the sublayer is of another kind, and the path may be absent. Both are
    // checked fatally because the lines below dereference them.
    const auto* marks = dynamic_cast<const ui::ShapeLayer*>(highlight->layer()->sublayers()[0].get());
    ASSERT_TRUE(marks && marks->path());
    EXPECT_EQ(marks->strokeColor(), (ui::LayerColor{ui::Color::accent(), 1}));
    EXPECT_EQ(marks->fillColor().color, ui::Color::clear());
    EXPECT_EQ(marks->lineWidth(), 4);
    EXPECT_EQ(marks->lineJoin(), ui::LineJoin::round);
    EXPECT_EQ(marks->lineCap(), ui::LineCap::round);
    // An L of two 12-point strokes at each corner.
    using Kind = ui::Path::Element::Kind;
    // Coordinates are those of the 100 by 40 highlight, so 88 is 100 - 12 and 28 is 40 - 12. The
    // strokes run clockwise from the top left, with y growing downwards. Every corner is a move
    // and two lines, four times three making twelve elements.
    const std::pair<Kind, ui::LayerPoint> corners[] = {
        {Kind::move, {0, 12}},   {Kind::line, {0, 0}},   {Kind::line, {12, 0}},  {Kind::move, {88, 0}},  {Kind::line, {100, 0}},  {Kind::line, {100, 12}},
        {Kind::move, {100, 28}}, {Kind::line, {100, 40}}, {Kind::line, {88, 40}}, {Kind::move, {12, 40}}, {Kind::line, {0, 40}}, {Kind::line, {0, 28}}};
    const auto& drawn = marks->path()->elements();
    // Fatal, so that the loop cannot index past the end of the expected table.
    ASSERT_EQ(drawn.size(), std::size(corners));
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].kind, corners[i].first) << i;
        EXPECT_EQ(drawn[i].point, corners[i].second) << i;
    }

    // 0.4 s after it appeared it fades to alpha 0 over 0.3 s, then goes with its window.
    scheduler.advance(std::chrono::milliseconds(399));
    // One millisecond before the 400 are up nothing has changed, which pins the delay exactly and
    // not just roughly.
    EXPECT_EQ(highlight->alphaValue(), 0.5);
    scheduler.advance(std::chrono::milliseconds(1));
    // The view's alpha takes its final value at once. What a person would see is the animation
    // from 0.5 to 0, so the two are checked separately.
    EXPECT_EQ(highlight->alphaValue(), 0);
    const auto* fade = highlight->layer()->animationForKey("fadeOut");
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->keyPath, "opacity");
    EXPECT_EQ(std::make_pair(fade->fromValue, fade->toValue), std::make_pair(0.5, 0.0));
    EXPECT_EQ(fade->duration, std::chrono::duration<double>(0.3));
    // Still attached while it fades. Removing it when the fade begins would cut the animation off;
    // it goes 300 ms later, 700 ms after it appeared.
    EXPECT_EQ(highlight->superview(), window.get());
    scheduler.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(highlight->superview(), nullptr);
    EXPECT_TRUE(window->isClosed());
    EXPECT_TRUE(window->subviews().empty());

    // A zoomed and magnified page: the element's CSS pixels are three of the screen's each.
    engine->setViewGeometry(outside::webengine::ViewGeometry{.pageZoom = 2, .magnification = 1.5});
    // The new scale is 2 x 1.5 = 3. The queue is run so that the view has heard of the geometry
    // before the next highlight is asked for.
    scheduler.runUntilIdle();
    // Unscaled, 300 by 200 would be well under half of the view. Multiplied by 3 it is 900 by 600,
    // so the test must be made on the scaled size, and no second window appears.
    lumora_flashHighlightInRect(*view, {0, 0, 300, 200});
    scheduler.runUntilIdle();
    EXPECT_EQ(windows.made.size(), 1u) << "over more than half the view once zoomed";
    lumora_flashHighlightInRect(*view, {10, 20, 100, 40});
    scheduler.runUntilIdle();
    ASSERT_EQ(windows.made.size(), 2u);
    ASSERT_EQ(windows.made[1]->subviews().size(), 1u);
    // Every number of {10, 20, 100, 40} is multiplied by 3. The area, 300 x 120 = 36000, is under
    // the limit of 240000.
    EXPECT_EQ(windows.made[1]->subviews()[0]->frame(), (ui::LayerHostingView::Rect{30, 60, 300, 120}));
    // A pinch panned to {5, 10} of the viewport shows the element that much nearer the top left.
    engine->setViewGeometry(outside::webengine::ViewGeometry{.pageZoom = 2, .magnification = 1.5, .magnifiedOffsetX = 5, .magnifiedOffsetY = 10});
    scheduler.runUntilIdle();
    lumora_flashHighlightInRect(*view, {10, 20, 100, 40});
    scheduler.runUntilIdle();
    ASSERT_EQ(windows.made.size(), 3u);
    ASSERT_EQ(windows.made[2]->subviews().size(), 1u);
    // The offset is taken off before scaling: (10 - 5) x 3 = 15 and (20 - 10) x 3 = 30. The size
    // stays 300 by 120, since panning only moves the element.
    EXPECT_EQ(windows.made[2]->subviews()[0]->frame(), (ui::LayerHostingView::Rect{15, 30, 300, 120}));

    // The view goes first and the work its end leaves behind is run, all while the engine factory
    // is still in place.
    view.reset();
    scheduler.runUntilIdle();
    outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
}

// The tests depend on details of this page. The field names and values, the iframe's place at
// (300, 400) and the 3000-pixel spacer that pushes the last paragraph out of a 600-pixel view all
// appear in expectations. The phone number and item count are there as numbers that are not
// prices.
constexpr const char* kTextExtractionPage = R"(<html><body>
<nav>Menu links</nav>
<h1>Account settings</h1>
<p>Change the password of your account here.</p>
<a href="/help?topic=passwords#top">Password help</a>
<form><label for="u">Email</label><input id="u" value="ada@example.com">
<label for="p">Password</label><input id="p" type="password" value="hunter2">
<input name="card" autocomplete="cc-number" value="4111111111111111">
<select id="s"><option>Daily</option><option>Weekly</option></select>
<button type="button" id="b" onclick="document.getElementById('out').textContent = 'pressed ' + event.isTrusted">Save</button></form>
<p aria-hidden="true">decoration</p>
<div id="out"></div>
<div role="contentinfo">Footer text</div>
<p>Total due: $1,299.00 by Friday</p><p>Shipping 4,50 € or EUR 12 express</p><p>Call 555 1234 for 3 items</p>
<iframe id="f" src="/frame" style="position:absolute;left:300px;top:400px;width:300px;height:120px;border:0"></iframe>
<div style="height:3000px"></div>
<p>Below the fold</p>
</body></html>)";

// Loads the page from a loopback server into a real browser, so the helpers wait in real time, up
// to 30 seconds for each answer, instead of draining a queue. No engine factory is installed here.
// Each helper turns one asynchronous call into a plain return value.
class WebViewTextExtractionPage : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown,
        // which copes with a view that was not made.
        ASSERT_TRUE(outside::webengine::chromiumExecutable()) << "no Chromium executable: scripts/setup.sh installs it";
        outside::testing::LoopbackHTTPServer::Response page;
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        page.body = kTextExtractionPage;
        server_.setResponse("/", page);
        // The same response object is used again, so the content type set above applies to the
        // frame as well. The button reports event.isTrusted, which lets a test see what kind of
        // click reached it.
        page.body = "<body style=\"margin:0\"><p>Framed offer for 20 kr</p>"
                    "<button style=\"margin-left:40px\" onclick=\"this.textContent = 'taken ' + event.isTrusted\">Take</button></body>";
        server_.setResponse("/frame", page);
        outside::webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        view_ = WebView::make({0, 0, 800, 600}, configuration);
        std::optional<outside::Status> loaded;
        view_->load(server_.url("/"), [&](outside::Status s) { loaded = s; });
        // The wait ends as soon as the callback has filled `loaded`, whatever the status. Whether
        // the load succeeded is therefore a separate check.
        ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
        ASSERT_TRUE(loaded->ok());
    }
    void TearDown() override {
        // Dropped here and not left to the destructor, so that the work queued by the view's end
        // can run while the server and the scheduler still exist.
        view_.reset();
        scheduler_.runUntilIdle();
    }
    // A function that returns a value cannot use the fatal ASSERT macros, so a failure is recorded
    // and an empty string returned. Callers that look for a text then fail too, with their own
    // message.
    std::string extract(const KRTTextExtractionConfiguration& c) {
        std::optional<Result<std::string>> text;
        lumora_textExtractionWithConfiguration(*view_, c, [&](Result<std::string> r) { text = std::move(r); });
        EXPECT_TRUE(scheduler_.runUntilRealtime([&] { return text.has_value(); }, 30s));
        EXPECT_TRUE(text && text->ok());
        return text && text->ok() ? **text : std::string();
    }
    // Returns the success flag with its message. An absent message becomes an empty string, and a
    // timeout becomes "no answer", which matches none of the expected messages.
    std::pair<bool, std::string> perform(const KRTWebViewInteraction& interaction) {
        std::optional<std::pair<bool, std::string>> result;
        lumora_performInteraction(*view_, interaction, [&](bool ok, std::optional<std::string> s) { result.emplace(ok, s.value_or("")); });
        EXPECT_TRUE(scheduler_.runUntilRealtime([&] { return result.has_value(); }, 30s));
        return result.value_or(std::make_pair(false, std::string("no answer")));
    }
    // Runs in the page's own world and returns only strings; an error or a value of another type
    // comes back empty. Scripts that read a number have to convert it themselves, as
    // String(window.scrollY) does below.
    std::string pageValue(const std::string& script) {
        std::optional<Result<Value>> value;
        view_->evaluateJavaScript(script, std::nullopt, outside::webengine::ContentWorld::pageWorld(), [&](Result<Value> r) { value = std::move(r); });
        EXPECT_TRUE(scheduler_.runUntilRealtime([&] { return value.has_value(); }, 30s));
        return value && value->ok() && (*value)->asString() ? *(*value)->asString() : std::string();
    }
    // The name the extraction gave the node whose line contains `marker` ("<place>/<n>" in a further frame).
    static std::string nameOnLine(const std::string& text, const std::string& marker) {
        std::smatch m;
        // Captures the bracketed name at the left of the marker, on the same line because [^\n]*
        // cannot cross a line end. "[3] [button] Save" gives "3" and "[1/2] [button] Take" gives
        // "1/2". The marker is spliced in as a pattern, so special characters in it would count,
        // and matching is case-sensitive.
        std::regex line("\\[((?:[0-9A-Fa-f]+/)?\\d+)\\] [^\\n]*" + marker);
        // The first matching line wins, and an empty string means that no named line holds the
        // marker. Callers use that to prove that a node has no name.
        return std::regex_search(text, m, line) ? m[1].str() : std::string();
    }
    outside::dispatch::TestScheduler scheduler_;
    outside::testing::LoopbackHTTPServer server_;
    std::shared_ptr<WebView> view_;
};

TEST_F(WebViewTextExtractionPage, ExtractsTheTextItIsAskedForAndNeverAPassword) {
    KRTTextExtractionConfiguration c;
    c.nodeIdentifierInclusion = 1;
    c.includeSelectOptions = true;
    const auto plain = extract(c);
    EXPECT_NE(plain.find("Account settings\n"), std::string::npos) << plain;
    // The page wrote a relative link; the text carries it resolved against the page's address,
    // with query and fragment kept.
    EXPECT_NE(plain.find("Password help (" + server_.url("/help?topic=passwords#top") + ")"), std::string::npos) << plain;
    EXPECT_NE(plain.find("[text field: Email] ada@example.com"), std::string::npos) << plain;
    EXPECT_NE(plain.find("[password field: Password]"), std::string::npos) << plain;
    EXPECT_NE(plain.find("(options: Daily | Weekly)"), std::string::npos) << plain;
    // The field itself is listed, by its label, but its value must not appear anywhere in the
    // text. The card field below follows the same rule although its type is plain text, since its
    // autocomplete attribute declares a card number.
    EXPECT_EQ(plain.find("hunter2"), std::string::npos);
    EXPECT_NE(plain.find("[text field: card]"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("4111"), std::string::npos) << "no card number";
    EXPECT_EQ(plain.find("decoration"), std::string::npos) << "hidden from assistive technology";
    EXPECT_FALSE(nameOnLine(plain, "Save").empty()) << plain;
    EXPECT_TRUE(nameOnLine(plain, "Change the password").empty()) << "inclusion 1 names only what a person acts on";

    // An inclusion of 5 is not one the engine is given: it is sent as 0, so this extraction names
    // no nodes.
    c.nodeIdentifierInclusion = 5;
    c.urlRepresentation = KRTTextExtractionURLRepresentation::noURLs;
    c.useMarkdownFormat = true;
    // The paragraph is cut after its third word and marked with an ellipsis. The two-word heading
    // stays under the limit and only has its "Account" replaced.
    c.maxWordsPerParagraph = 3;
    c.replacementStrings = {{"Account", "Profile"}};
    const auto markdown = extract(c);
    EXPECT_NE(markdown.find("# Profile settings\n"), std::string::npos) << markdown;
    EXPECT_NE(markdown.find("Change the password…"), std::string::npos) << markdown;
    EXPECT_EQ(markdown.find("help?"), std::string::npos) << "no URLs";
    // Both searches must stop at the same place: the first closing bracket followed by a space has
    // to be the one after the Email label. A named node would put an earlier "[n] " into the text.
    EXPECT_EQ(markdown.find("] "), markdown.find("] ada")) << "no node names: " << markdown;

    // The other forms, with rectangles and accessibility attributes.
    c = {};
    c.nodeIdentifierInclusion = 1;
    c.includeRects = true;
    c.includeAccessibilityAttributes = true;
    const auto tree = extract(c);
    EXPECT_NE(tree.find(" role=\"contentinfo\"] Footer text"), std::string::npos) << tree;
    // With rectangles on, the name and the four numbers share one bracket. This is why nameOnLine,
    // which wants the bracket to close right after the number, is not used on this text.
    EXPECT_TRUE(std::regex_search(tree, std::regex("\\[\\d+ rect=\\d+,\\d+,\\d+,\\d+\\] \\[button\\] Save"))) << tree;
    // The configuration still asks for names, rectangles and attributes; this form leaves all of
    // them out.
    c.outputFormat = KRTTextExtractionOutputFormat::plainText;
    const auto plainText = extract(c);
    EXPECT_NE(plainText.find("\nAccount settings\n"), std::string::npos) << plainText;
    EXPECT_NE(plainText.find("\n[button] Save\n"), std::string::npos) << "no names, rectangles or attributes: " << plainText;
    EXPECT_EQ(plainText.find("rect="), std::string::npos) << plainText;
    c.outputFormat = KRTTextExtractionOutputFormat::html;
    const auto html = extract(c);
    EXPECT_NE(html.find("<h1 data-rect="), std::string::npos) << html;
    EXPECT_NE(html.find(" role=\"contentinfo\">Footer text</div>"), std::string::npos) << html;
    EXPECT_TRUE(std::regex_search(html, std::regex("<button data-node-id=\"\\d+\" data-rect=\"[\\d,]+\">\\[button\\] Save</button>"))) << html;
    c.outputFormat = KRTTextExtractionOutputFormat::json;
    const auto json = extract(c);
    bool sawFooter = false, sawSave = false;
    std::istringstream jsonLines(json);
    // The json form is one complete object on each line, so each line is decoded on its own and
    // not the text as a whole. The tag and text are asserted first because the lines below
    // dereference them.
    for (std::string line; std::getline(jsonLines, line);) {
        auto entry = outside::json::decode(line);
        ASSERT_TRUE(entry.ok() && entry->find("tag") && entry->find("text")) << line;
        if (*entry->find("text")->asString() == "Footer text") {
            sawFooter = true;
            EXPECT_EQ(*entry->find("accessibility")->find("role")->asString(), "contentinfo");
        }
        if (*entry->find("text")->asString() == "[button] Save") {
            sawSave = true;
            EXPECT_TRUE(entry->find("node") && entry->find("rect") && entry->find("rect")->find("width")) << line;
        }
    }
    // The checks inside the loop run only for matching lines, so without these flags a text that
    // lacked both entries would pass.
    EXPECT_TRUE(sawFooter && sawSave) << json;

    c = {};
    c.urlRepresentation = KRTTextExtractionURLRepresentation::shortenedURLs;
    // A strip across the top of the view, 90 pixels high: it takes in the heading and stops before
    // the form.
    c.rect = {0, 0, 800, 90};
    const auto top = extract(c);
    EXPECT_NE(top.find("Account settings"), std::string::npos) << top;
    EXPECT_EQ(top.find("Email"), std::string::npos) << "outside the rectangle: " << top;

    std::optional<Result<std::string>> inView;
    lumora_extractTextInViewWithCompletionHandler(*view_, [&](Result<std::string> r) { inView = std::move(r); });
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return inView.has_value(); }, 30s));
    ASSERT_TRUE(inView->ok());
    EXPECT_NE((*inView)->find("[text field: Email]"), std::string::npos) << **inView;
    EXPECT_EQ((*inView)->find("ada@example.com"), std::string::npos) << "lightweight text leaves field values out";
    EXPECT_NE((*inView)->find("Menu links"), std::string::npos) << **inView;

    std::optional<Result<std::string>> planner;
    lumora_extractMarkdownTextForPlannerWithCompletionHandler(*view_, [&](Result<std::string> r) { planner = std::move(r); });
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return planner.has_value(); }, 30s));
    ASSERT_TRUE(planner->ok());
    EXPECT_NE((*planner)->find("# Account settings"), std::string::npos) << **planner;
    EXPECT_EQ((*planner)->find("Menu links"), std::string::npos) << "navigation is left out: " << **planner;
    EXPECT_EQ(plain.find("Framed offer"), std::string::npos) << "no further frame asked for";

    // Further frames follow the page's text; a rectangle moves into each frame's coordinates
    // and leaves out a frame outside it.
    std::optional<outside::Result<std::vector<outside::webengine::FrameInfo>>> frames;
    view_->frames([&](auto r) { frames = std::move(r); });
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return frames.has_value(); }, 30s));
    // The size is asserted before index 1 is used. The main frame comes first in the list, so
    // index 1 is the iframe.
    ASSERT_TRUE(frames->ok() && (*frames)->size() == 2u);
    c = {};
    // The second frame does not exist. extract() expects success, so an unknown frame has to be
    // left out without failing the whole extraction.
    c.additionalFrames = {(**frames)[1], outside::webengine::FrameInfo{.frameID = "NOSUCHFRAME"}};
    const auto all = extract(c);
    EXPECT_GT(all.find("Framed offer for 20 kr"), all.find("Footer text")) << all;
    // The strip ends at y = 90 and the iframe starts at 400, so nothing of the frame lies inside
    // it.
    c.rect = {0, 0, 800, 90};
    EXPECT_EQ(extract(c).find("Framed offer"), std::string::npos);
    // Less the iframe's origin of (300, 400), this is {50, 0, 100, 10} in the frame's own
    // coordinates. It touches the first paragraph there and ends above the button.
    c.rect = {350, 400, 100, 10};
    const auto frameTop = extract(c);
    EXPECT_NE(frameTop.find("Framed offer"), std::string::npos) << frameTop;
    EXPECT_EQ(frameTop.find("Take"), std::string::npos) << "below the rectangle inside the frame: " << frameTop;

    // The outer optional records that the answer came, the inner one whether there was any text to
    // give.
    std::optional<std::optional<std::string>> money;
    lumora_extractTextAroundMonetaryValuesWithCompletionHandler(*view_, [&](std::optional<std::string> r) { money = std::move(r); });
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return money.has_value(); }, 30s));
    ASSERT_TRUE(money->has_value());
    // Only the paragraphs with an amount and a currency are kept, whole and joined by a line
    // break. The phone number is not taken for money, and the frame's "20 kr" is missing because
    // only the main page is read.
    EXPECT_EQ(**money, "Total due: $1,299.00 by Friday\nShipping 4,50 € or EUR 12 express");

    // Visible text only: what the view shows, nothing below it. Without the text of filled
    // fields: a field keeps its value only while it is the one its page wrote.
    c = {};
    // Shows that the paragraph is found without the option, so its absence below is the option's
    // doing.
    EXPECT_NE(extract(c).find("Below the fold"), std::string::npos);
    c.visibleTextOnly = true;
    c.includeTextInAutoFilledControls = false;
    EXPECT_EQ(extract(c).find("Below the fold"), std::string::npos);
    // The value is still the one in the page's markup, so it counts as the page's own text and
    // stays even with filled controls left out.
    EXPECT_NE(extract(c).find("[text field: Email] ada@example.com"), std::string::npos);
    // Sets the property and leaves the attribute as the page wrote it. That difference is what
    // marks the field as filled. The trailing '' only makes the script's result a string.
    pageValue("document.getElementById('u').value = 'filled@example.com'; ''");
    const auto filled = extract(c);
    EXPECT_NE(filled.find("[text field: Email]"), std::string::npos) << filled;
    EXPECT_EQ(filled.find("filled@example.com"), std::string::npos) << filled;
    // The value appears once the option is back on, so it was withheld before and not lost.
    c.includeTextInAutoFilledControls = true;
    EXPECT_NE(extract(c).find("[text field: Email] filled@example.com"), std::string::npos);
}

TEST_F(WebViewTextExtractionPage, ActsOnTheNodesAnExtractionNamed) {
    KRTTextExtractionConfiguration c;
    c.nodeIdentifierInclusion = 1;
    const auto text = extract(c);
    const auto email = nameOnLine(text, "Email");
    // Lower case on purpose: the match is case-sensitive, so "Menu links" in the navigation is not
    // taken for the select control.
    const auto menu = nameOnLine(text, "menu");
    const auto save = nameOnLine(text, "Save");
    ASSERT_FALSE(email.empty() || menu.empty() || save.empty()) << text;

    KRTWebViewInteraction type;
    type.action = KRTWebViewInteraction::TypeText;
    type.nodeIdentifier = email;
    type.text = "grace@example.org";
    // Replaces the address the page put there. With the flag off, further down, the typed text is
    // added at the end, so "!" follows the new address.
    type.replaceAll = true;
    EXPECT_TRUE(perform(type).first);
    EXPECT_EQ(pageValue("document.getElementById('u').value"), "grace@example.org");
    type.replaceAll = false;
    type.text = "!";
    EXPECT_TRUE(perform(type).first);
    EXPECT_EQ(pageValue("document.getElementById('u').value"), "grace@example.org!");

    KRTWebViewInteraction select;
    select.action = KRTWebViewInteraction::SelectMenuItem;
    select.nodeIdentifier = menu;
    // Matched without regard to case. The answer and the control's value both carry the page's own
    // spelling, "Weekly".
    select.text = "weekly";
    EXPECT_EQ(perform(select), std::make_pair(true, std::string("Selected menu item \"Weekly\"")));
    EXPECT_EQ(pageValue("document.getElementById('s').value"), "Weekly");
    // The select has no such option, so the interaction has to report failure.
    select.text = "Hourly";
    EXPECT_FALSE(perform(select).first);

    KRTWebViewInteraction click;
    // Only the node is set: a new interaction is a click unless it is told otherwise, as the
    // description below confirms.
    click.nodeIdentifier = save;
    std::optional<std::pair<std::optional<std::string>, std::optional<outside::Error>>> described;
    lumora_describeInteraction(*view_, click, [&](auto text, auto error) { described.emplace(text, error); });
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return described.has_value(); }, 30s));
    EXPECT_EQ(described->first, std::optional<std::string>("Click button \"Save\""));
    EXPECT_EQ(pageValue("document.getElementById('out').textContent"), "") << "describing does not act";
    EXPECT_EQ(perform(click), std::make_pair(true, std::string("Clicked button \"Save\"")));
    // The page writes event.isTrusted itself. A click made by a script would be reported as false,
    // so this shows that the browser delivered it as real input.
    EXPECT_EQ(pageValue("document.getElementById('out').textContent"), "pressed true") << "a trusted click";

    KRTWebViewInteraction scroll;
    // Names no node, so the page itself scrolls. The tall spacer leaves room for the full 500
    // pixels.
    scroll.action = KRTWebViewInteraction::Scroll;
    scroll.setScrollDelta(0, 500);
    EXPECT_TRUE(perform(scroll).first);
    EXPECT_EQ(pageValue("String(window.scrollY)"), "500");

    KRTWebViewInteraction unknown;
    unknown.nodeIdentifier = "99999";
    // The failure comes with a message that repeats the name, so the one asking can tell which
    // reference was bad.
    EXPECT_EQ(perform(unknown), std::make_pair(false, std::string("No node named 99999 on this page")));
    KRTWebViewInteraction badKey;
    badKey.action = KRTWebViewInteraction::KeyPress;
    badKey.text = "NotAKey";
    EXPECT_EQ(perform(badKey), std::make_pair(false, std::string("Unknown key")));

    // A node of another frame acts in that frame, at its place in the view.
    std::optional<outside::Result<std::vector<outside::webengine::FrameInfo>>> frames;
    view_->frames([&](auto r) { frames = std::move(r); });
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return frames.has_value(); }, 30s));
    ASSERT_TRUE(frames->ok() && (*frames)->size() == 2u);
    c = {};
    c.nodeIdentifierInclusion = 1;
    c.additionalFrames = {(**frames)[1]};
    const auto withFrame = extract(c);
    const auto take = nameOnLine(withFrame, "Take");
    // Named by the frame's place in the frame tree, never by the engine's identifier of it.
    ASSERT_EQ(take.rfind("1/", 0), 0u) << withFrame;
    // The engine's identifier must not leak into the text, because it would tie the names to one
    // particular load of the page.
    EXPECT_EQ(withFrame.find((**frames)[1].frameID), std::string::npos) << withFrame;
    KRTWebViewInteraction clickInFrame;
    clickInFrame.nodeIdentifier = take;
    EXPECT_EQ(perform(clickInFrame), std::make_pair(true, std::string("Clicked button \"Take\"")));
    c.additionalFrames = {};
    // The frame's button now reads "taken true", but the main frame's text must not pick that up.
    // It appears only when the frame is asked for, which also shows that the click landed in the
    // frame.
    EXPECT_EQ(extract(c).find("taken"), std::string::npos) << "the main frame's text alone";
    c.additionalFrames = {(**frames)[1]};
    EXPECT_NE(extract(c).find("taken true"), std::string::npos) << "a trusted click in the frame";
    KRTWebViewInteraction nowhere;
    // The part before the slash is the frame's place. Frame 7 is looked for first, so the message
    // speaks of the frame and not of node 1.
    nowhere.nodeIdentifier = "7/1";
    EXPECT_EQ(perform(nowhere), std::make_pair(false, std::string("No frame 7 on this page")));

    // The same page loaded again names the frame's nodes alike.
    std::optional<outside::Status> loaded;
    view_->load(server_.url("/"), [&](outside::Status s) { loaded = s; });
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
    // Emptied first, or the wait below would be satisfied at once by the old list and the frame
    // passed on would belong to the page that was replaced.
    frames.reset();
    view_->frames([&](auto r) { frames = std::move(r); });
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return frames.has_value(); }, 30s));
    ASSERT_TRUE(frames->ok() && (*frames)->size() == 2u);
    c.additionalFrames = {(**frames)[1]};
    // The frame may have another identifier after the reload, but its place in the tree is the
    // same, so the name matches the one read earlier.
    EXPECT_EQ(nameOnLine(extract(c), "Take"), take);

    // The page cannot find the names in its own world.
    EXPECT_EQ(pageValue("typeof globalThis.__lumoraTextNodes"), "undefined");
}

// Uses the result object and not just its text: from a node's name back to its frame and to an
// enclosing element, then as the context of an interaction. The last part replaces the document
// and checks that the old result is refused.
TEST_F(WebViewTextExtractionPage, AStructuredResultLeadsBackToItsFramesAndContainersAndGoesStaleWithItsDocument) {
    std::optional<outside::Result<std::vector<outside::webengine::FrameInfo>>> frames;
    view_->frames([&](auto r) { frames = std::move(r); });
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return frames.has_value(); }, 30s));
    ASSERT_TRUE(frames->ok() && (*frames)->size() == 2u);
    const auto subframe = (**frames)[1];

    KRTTextExtractionConfiguration c;
    c.nodeIdentifierInclusion = 1;
    c.additionalFrames = {subframe};
    // Reads c by reference, so each call uses the configuration as it stands then. A timeout gives
    // null, which callers check before they use the result.
    auto structured = [&] {
        std::optional<KRTTextExtractionResultPtr> result;
        lumora_textExtractionResultWithConfiguration(*view_, c, [&](KRTTextExtractionResultPtr r) { result = std::move(r); });
        EXPECT_TRUE(scheduler_.runUntilRealtime([&] { return result.has_value(); }, 30s));
        return result.value_or(nullptr);
    };
    const auto result = structured();
    ASSERT_TRUE(result);
    const auto email = nameOnLine(result->textContent, "Email");
    const auto save = nameOnLine(result->textContent, "Save");
    const auto take = nameOnLine(result->textContent, "Take");
    ASSERT_FALSE(email.empty() || save.empty() || take.empty()) << result->textContent;
    // The server's root address ends in a slash and an origin does not, so the last character is
    // cut off.
    EXPECT_EQ(lumora_origin(*result), server_.url("/").substr(0, server_.url("/").size() - 1));

    // An empty return stands for a name that leads to no frame. A timeout would also come back
    // empty, but it is recorded as a failure in here.
    auto frameOf = [&](const std::string& node) {
        std::optional<std::optional<outside::webengine::FrameInfo>> info;
        lumora_requestFrameInfoForNodeIdentifier(*result, node, [&](auto r) { info = std::move(r); });
        EXPECT_TRUE(scheduler_.runUntilRealtime([&] { return info.has_value(); }, 30s));
        return info.value_or(std::nullopt);
    };
    ASSERT_TRUE(frameOf(save));
    EXPECT_TRUE(frameOf(save)->isMainFrame);
    ASSERT_TRUE(frameOf(take));
    EXPECT_EQ(frameOf(take)->frameID, subframe.frameID);
    EXPECT_FALSE(frameOf("NOSUCHFRAME/3"));
    EXPECT_FALSE(frameOf("7/3")) << "no frame at that place was read";

    // Asks for the nearest element, from the node outwards, whose text holds all the given texts.
    // Without texts the node itself is the answer, and an empty return means that nothing fitted
    // or the node is unknown.
    auto containerOf = [&](const std::string& node, std::vector<std::string> texts) {
        std::optional<std::optional<outside::webengine::ElementHandle>> handle;
        lumora_requestContainerJSHandleForNodeIdentifier(*result, node, texts, [&](auto r) { handle = std::move(r); });
        EXPECT_TRUE(scheduler_.runUntilRealtime([&] { return handle.has_value(); }, 30s));
        return handle.value_or(std::nullopt);
    };
    // The last column is the tag expected, with an empty string for no element. Both labels lie in
    // the form, so it is the closest match for the email field; the heading lies outside the form,
    // so looking for it from the button leads up to body.
    const std::tuple<std::string, std::vector<std::string>, std::string> containers[] = {
        {email, {}, "input"},                        // no texts: the node itself
        {save, {"save"}, "button"},                  // the node holds them itself
        {email, {"EMAIL", "  password "}, "form"},   // folded and case-blind, all of them
        {save, {"Account settings"}, "body"},
        {save, {"nowhere on the page"}, ""},
        {"99999", {}, ""},
    };
    for (const auto& [node, texts, expected] : containers) {
        const auto handle = containerOf(node, texts);
        EXPECT_EQ(handle ? handle->localName : std::string(), expected) << node << " " << (texts.empty() ? "" : texts[0]);
    }
    // The paragraph is a sibling of the button, so the first element that holds both is the
    // frame's own body. The search stays in that document and does not climb into the main page.
    const auto inFrame = containerOf(take, {"framed offer"});
    ASSERT_TRUE(inFrame);
    EXPECT_EQ(inFrame->frameID, subframe.frameID);
    EXPECT_EQ(inFrame->localName, "body");

    KRTWebViewInteraction click;
    click.nodeIdentifier = save;
    // Ties the click to the extraction its node name came from. The view can then check that the
    // name still means the same node.
    click.extractionContext = result;
    EXPECT_EQ(perform(click), std::make_pair(true, std::string("Clicked button \"Save\"")));

    // Another view's extraction is refused before the page is reached.
    auto other = std::make_shared<KRTTextExtractionResult>(*result);
    // The copy has the same text and names and differs only in no longer pointing at this view.
    // That alone must be enough to refuse the click, while the original result stays usable.
    other->webView.reset();
    click.extractionContext = other;
    EXPECT_EQ(perform(click), std::make_pair(false, std::string("The extraction is of another web view")));

    // After a reload the names start again: the old result's name now names another page's
    // node, and following it would act on a stranger.
    std::optional<outside::Status> loaded;
    view_->load(server_.url("/"), [&](outside::Status s) { loaded = s; });
    ASSERT_TRUE(scheduler_.runUntilRealtime([&] { return loaded.has_value(); }, 30s));
    // This second extraction gives out names in the new document, so the old name exists there
    // again. Without the context the click would find a node, which makes the refusal below depend
    // on the context alone.
    ASSERT_TRUE(structured());
    click.extractionContext = result;
    EXPECT_EQ(perform(click), std::make_pair(false, std::string("The page changed since the extraction")));
    // The refusal covers looking up elements as well as acting: the old result no longer yields a
    // handle, even for the node itself.
    EXPECT_FALSE(containerOf(save, {}));
    // The button writes here when pressed, so an empty text shows that the refused clicks did not
    // reach the new page.
    EXPECT_EQ(pageValue("document.getElementById('out').textContent"), "");
}

}  // namespace
