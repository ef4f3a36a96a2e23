// The address field's window drawn by Qt on this X server: "pla" typed into the field over a
// made history shows the ranked pages and the loopback engine's suggestions, read by OCR.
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
#include "Outside/UI/Qt/Application.h"

namespace {

using lumora::browser::BrowserCompletion;
using outside::testing::LoopbackHTTPServer;

TEST(BrowserCompletionWindow, TypingInTheAddressFieldShowsRankedPagesAndTheEnginesSuggestions) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    LoopbackHTTPServer server;
    LoopbackHTTPServer::Response answer;
    answer.body = R"(["pla",["plantain recipes","planet nine"]])";
    server.setResponse("/complete", answer);
    auto settings = *outside::Defaults::makeUnshared("com.zantic.Lumora", home.path());
    settings->setBool(true, BrowserCompletion::kSearchSuggestionsAllowedKey);
    auto fetcher = std::make_shared<KRTSearchSuggestionsFetcher>(KRTOpenSearchURLTemplate::initWithString(server.url("/complete?q={searchTerms}")));
    auto completion = BrowserCompletion::make({{{"https://planets.test/", "Planets of the outer system", 12, false, false},
                                                {"https://placebo.test/", "Placebo trials", 1, true, false},
                                                {"https://weather.test/", "Weather today", 40, false, false}},
                                               fetcher,
                                               {},
                                               settings});
    {
        outside::ui::AppHost host("lumora-browser-test", {completion->scene()});
        outside::ui::qt::Application windows(host);
        // The first window group opens with the host.
        windows.sync();
        ASSERT_EQ(host.windowCount(), 1u);
        QWidget* window = windows.windowShowing(host.window(0));
        ASSERT_TRUE(window);
        window->resize(BrowserCompletion::kWindowWidth, BrowserCompletion::kWindowHeight);
        ASSERT_TRUE(host.window(0).byId("addressField").type("pla"));
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return QApplication::processEvents(), completion->rows.get().size() == 4; }, std::chrono::seconds(30)));
        windows.sync();
        // OCR reads the rows' text column, from just before where their titles begin.
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
        const auto titles = window->findChildren<QWidget*>("completionTitle");
        ASSERT_FALSE(titles.isEmpty());
        const double textColumn = std::max(0, titles.front()->mapTo(window, QPoint()).x() - 4) / double(window->width());
        const std::string text = lumora::browser::testing::readWindow(*window, "LUMORA_COMPLETION_SCREENSHOT", 1.0, textColumn);
        for (const char* word : {"Planets", "Placebo", "plantain", "nine"}) EXPECT_TRUE(lumora::browser::testing::readsWord(text, word)) << word << " in\n" << text;
        EXPECT_FALSE(lumora::browser::testing::readsWord(text, "Weather")) << text;
    }
    scheduler.runUntilIdle();
}

}  // namespace

int main(int argc, char** argv) { return lumora::browser::testing::runWindowTestsReadByOCR(argc, argv); }
