// The address field's window drawn by Qt on this X server: "pla" typed into the field over a
// made history shows the ranked pages and the loopback engine's suggestions, and the emptied
// field shows the searches submitted before; both read by OCR.
// Needs an X server and tesseract (skipped without a display).
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>

#include "Hosts/Browser/BrowserCompletion.h"
#include "Hosts/Browser/Tests/WindowText.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/PreferredFont.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/Qt/Window.h"
#include "Panemoor/CompletionList/KRTCompletionListView.h"

namespace {

using lumora::browser::BrowserCompletion;
using outside::testing::LoopbackHTTPServer;

// The address window, which opens with the host (its first window group), at its size.
QWidget* addressWindow(outside::ui::AppHost& host, outside::ui::qt::Application& windows) {
    // The host's window is turned into a Qt widget by this sync, so it must come before the lookup
    // below. Anything but exactly one window gives null, as does a window Qt doesn't show, so
    // callers assert the result before using it.
    windows.sync();
    if (host.windowCount() != 1u) return nullptr;
    QWidget* window = windows.windowShowing(host.window(0));
    if (window) window->resize(BrowserCompletion::kWindowWidth, BrowserCompletion::kWindowHeight);
    return window;
}

TEST(BrowserCompletionWindow, TypingInTheAddressFieldShowsRankedPagesAndTheEnginesSuggestions) {
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as none. The skip returns from the test here, before a server, a
    // folder or a window is made.
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    LoopbackHTTPServer server;
    LoopbackHTTPServer::Response answer;
    // The suggestions answer has the OpenSearch form: the query first, then the list of
    // completions. Its two entries make two of the four rows awaited below.
    answer.body = R"(["pla",["plantain recipes","planet nine"]])";
    server.setResponse("/complete", answer);
    // The settings live under the temporary folder, which is declared earlier and so outlasts
    // them.
    auto settings = *outside::Defaults::makeUnshared("com.zantic.Lumora", home.path());
    settings->setBool(true, BrowserCompletion::kSearchSuggestionsAllowedKey);
    auto fetcher = std::make_shared<KRTSearchSuggestionsFetcher>(KRTOpenSearchURLTemplate::initWithString(server.url("/complete?q={searchTerms}")));
    // "pla" occurs in the first two pages and nowhere in the weather page's address or title. That
    // page carries the largest number of the three, 40 against 12 and 1, so its absence at the end
    // shows that the number alone doesn't bring a page in.
    auto completion = BrowserCompletion::make({{{"https://planets.test/", "Planets of the outer system", 12, false, false},
                                                {"https://placebo.test/", "Placebo trials", 1, true, false},
                                                {"https://weather.test/", "Weather today", 40, false, false}},
                                               fetcher,
                                               {},
                                               settings});
    {
        // The inner block destroys the Qt side first and then the host it refers to, while the
        // completion, server and scheduler still stand for the final run of queued work.
        outside::ui::AppHost host("lumora-browser-test", {completion->scene()});
        outside::ui::qt::Application windows(host);
        QWidget* window = addressWindow(host, windows);
        ASSERT_TRUE(window);
        ASSERT_TRUE(host.window(0).byId("addressField").type("pla"));
        // The comma runs Qt's events on each pass and then yields the row count as the condition.
        // Four rows are two matching pages plus two suggestions; the suggestions come over a real
        // socket, hence the wait in real time.
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return QApplication::processEvents(), completion->rows.get().size() == 4; }, std::chrono::seconds(30)));
        windows.sync();
        // OCR reads the rows' text column, from just before where their titles begin.
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        const auto titles = window->findChildren<QWidget*>("completionTitle");
        // Taking the front of an empty list is undefined, so the test stops here if no title was
        // drawn.
        ASSERT_FALSE(titles.isEmpty());
        // The column is a fraction of the window's width: a title at x = 40 in a window 400 wide
        // gives (40 - 4) / 400 = 0.09. A title nearer than 4 pixels to the edge gives 0 rather
        // than a negative fraction, and the cast to double keeps the division from truncating to
        // 0.
        const double textColumn = std::max(0, titles.front()->mapTo(window, QPoint()).x() - 4) / double(window->width());
        const std::string text = lumora::browser::testing::readWindow(*window, "LUMORA_COMPLETION_SCREENSHOT", 1.0, textColumn);
        // The first two words come from the pages and the last two from the engine, so losing
        // either source fails the test.
        for (const char* word : {"Planets", "Placebo", "plantain", "nine"}) EXPECT_TRUE(lumora::browser::testing::readsWord(text, word)) << word << " in\n" << text;
        EXPECT_FALSE(lumora::browser::testing::readsWord(text, "Weather")) << text;
    }
    scheduler.runUntilIdle();
}

TEST(BrowserCompletionWindow, AnEmptyFieldShowsTheRecentSearchesList) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    auto settings = *outside::Defaults::makeUnshared("com.zantic.Lumora", home.path());
    // No fetcher is given, so this list has no engine to ask.
    auto completion = BrowserCompletion::make({{{"https://weather.test/", "Weather today", 40, false, false}}, nullptr, {}, settings, false, "window-recent"});
    {
        outside::ui::AppHost host("lumora-browser-test", {completion->scene()});
        outside::ui::qt::Application windows(host);
        QWidget* window = addressWindow(host, windows);
        ASSERT_TRUE(window);
        for (const char* search : {"saturn moons", "comet tails"}) {
            completion->text.set(search);
            // The text is set on the model, not typed, so the window is synced before the field
            // submits it. Each search needs its own sync, or the field could submit what it held
            // before.
            windows.sync();
            ASSERT_TRUE(host.window(0).byId("addressField").submit());
        }
        completion->text.set("");
        ASSERT_TRUE(scheduler.runUntilRealtime([&] {
            QApplication::processEvents();
            // Both counts matter: a single section with two items means the two submitted searches
            // stand alone, with no other section beside them.
            const auto& shown = completion->completionList()->displayingSections();
            return shown.size() == 1 && shown[0].items.size() == 2;
        }, std::chrono::seconds(30)));
        windows.sync();
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        const std::string text = lumora::browser::testing::readWindow(*window, "LUMORA_RECENT_SEARCHES_SCREENSHOT", 1.0, 0.0);
        for (const char* word : {"saturn", "comet"}) EXPECT_TRUE(lumora::browser::testing::readsWord(text, word)) << word << " in\n" << text;
    }
    scheduler.runUntilIdle();
}

// Records the content heights the completion list tells.
struct HeightDelegate final : KRTCompletionListDelegate {
    // Heights are kept in the order told, so the last one belongs to the latest layout.
    void completionListDidUpdateContentHeight(KRTCompletionList&, double height) override { heights.push_back(height); }
    void completionListDidSelect(KRTCompletionList&, const KRTCompletionListItem&) override {}
    std::vector<double> heights;
};

// The completion list drawn by Qt tells its delegate the height of its content as laid out: a
// search row whose title wraps onto a second line makes it taller than a one-line row does,
// though both rows have the same minimum height.
TEST(BrowserCompletionWindow, TheListsContentHeightCountsAWrappedTitle) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    outside::dispatch::TestScheduler scheduler;
    // The size is set outside any one list, so it holds for both measurements and is put back with
    // 0 before the checks.
    outside::ui::setPreferredBodyFontPointSize(26);
    const KRTCompletionListContext context{std::make_shared<const KRTTrialSearchParameters>(), "p", KRTFetchingSuggestionTypes::recentSearches};
    // Each title gets its own list, delegate and window, so heights from one measurement can't mix
    // with the other's.
    auto heightShown = [&](const std::string& title) {
        auto list = KRTCompletionList::make({context});
        auto delegate = std::make_shared<HeightDelegate>();
        list->setDelegate(delegate);
        list->generateCompletionList(KRTCompletionQuery::initWithQueryString(""));
        const KRTCompletionListItem row =
            KRTCompletionListItem::SearchEngine{KRTCompletionListItem::CompletionContent{title, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                                std::nullopt, nullptr, false};
        // The row is handed over as if the list's own fetcher had received it, after the empty
        // query has been generated and with the context the list was made with. No server takes
        // part.
        list->fetcherDidReceiveSuggestions(*list->test_searchEngineSuggestionFetcher(), {row}, context);
        outside::ui::qt::Window window(outside::ui::Element(list->view()), "Completion");
        // The width decides whether a title wraps, so both titles are measured at the same 320.
        window.resize(320, 400);
        window.show();
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        // A list that told no height yields 0, which fails the lower bound checked below instead
        // of reading an empty vector.
        return delegate->heights.empty() ? 0.0 : delegate->heights.back();
    };
    const double oneLine = heightShown("Saturn");
    const double wrapped = heightShown("Saturn moons rings and every probe");
    outside::ui::setPreferredBodyFontPointSize(0);
    EXPECT_GE(oneLine, 52);
    // With a one-line height of 52 the wrapped row must bring the content above 72. Were only the
    // rows' minimum height counted, both values would be equal and this would fail.
    EXPECT_GT(wrapped, oneLine + 20) << "the second title line counts";
    scheduler.runUntilIdle();
}

}  // namespace

int main(int argc, char** argv) { return lumora::browser::testing::runWindowTestsReadByOCR(argc, argv); }
