// The sign-in sample in real windows on an X server: the person signs in with the button, then
// through the authorization controller, answering the vendor's sign-in sheet over the sample's
// window each time; what the windows show is read by OCR. LUMORA_SIGN_IN_SAMPLE_SCREENSHOT
// (a path ending in ".png") keeps the pictures: the sheet, then the window after each sign-in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "Hosts/Browser/Tests/WindowText.h"
#include "Hosts/SignInSample/SignInSample.h"
#include "Keystile/Authorization/Tests/ControllerTestSupport.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"

using namespace lumora::signinsample;
using lumora::browser::testing::readsWord;
using lumora::browser::testing::readWindow;

namespace {

// The shown top-level window that is not `main` (the sheet's dialog), or null.
QWidget* otherWindowThan(QWidget* main) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && w->isWindow()) return w;
    return nullptr;
}

// Keeps each picture under its own name beside the one the environment gives.
void keepPictureAs(const char* suffix) {
    static const std::string base = std::getenv("LUMORA_SIGN_IN_SAMPLE_SCREENSHOT") ? std::getenv("LUMORA_SIGN_IN_SAMPLE_SCREENSHOT") : "";
    if (base.empty()) return;
    const std::string path = base.substr(0, base.size() - 4) + "-" + suffix + ".png";
    ::setenv("LUMORA_SIGN_IN_SAMPLE_PICTURE", path.c_str(), 1);
}

}  // namespace

TEST(SignInSampleWindow, SignsInWithTheButtonAndThroughTheControllerOverItsWindow) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    outside::dispatch::TestScheduler scheduler;
    test::RegisteredVendorApp vendor;  // this program is the app "Notes"; Ada's account is signed in
    auto model = std::make_shared<SignInSampleModel>();
    {
        SignInSheetInstallation sheet(model);
        outside::ui::AppHost host("Notes", signInSampleScenes(model));
        outside::ui::qt::Application windows(host);
        windows.sync();
        ASSERT_EQ(host.windowCount(), 1u);
        QWidget* window = windows.windowShowing(host.window(0));
        ASSERT_TRUE(window);
        keepPictureAs("start");
        EXPECT_TRUE(readsWord(readWindow(*window, "LUMORA_SIGN_IN_SAMPLE_PICTURE"), "Notes"));

        struct Way {
            const char* control;
            const char* how;  // the last word of the outcome
        };
        for (const Way& way : {Way{"HZAuthorizationZanticIDButton", "button"}, Way{"signInWithController", "controller"}}) {
            SCOPED_TRACE(way.control);
            ASSERT_TRUE(host.window(0).byId(way.control).press());
            ASSERT_TRUE(scheduler.runUntilRealtime([&] { return QApplication::processEvents(), model->sheetQuestion.get().has_value(); },
                                                   std::chrono::seconds(30)));
            windows.sync();
            QWidget* shownSheet = nullptr;
            ASSERT_TRUE(outside::ui::qt::testing::settleUntil([&] { return (shownSheet = otherWindowThan(window)) != nullptr; }));
            keepPictureAs((std::string("sheet-") + way.how).c_str());
            // The sheet is read until its question shows (it is drawn a moment after its window
            // opens, later under load), within a deadline.
            std::string asked;
            outside::ui::qt::testing::settleUntil([&] {
                asked = readWindow(*shownSheet, "LUMORA_SIGN_IN_SAMPLE_PICTURE");
                return readsWord(asked, "Continue") && asked.find("ada@example.com") != std::string::npos;
            });
            EXPECT_TRUE(readsWord(asked, "Continue")) << asked;
            EXPECT_NE(asked.find("ada@example.com"), std::string::npos) << asked;
            ASSERT_EQ(vendor.shown.size(), 0u) << "the sample's own sheet answers, not the test's";

            ASSERT_TRUE(host.window(0).sheet().byText("Continue").press());
            ASSERT_TRUE(scheduler.runUntilRealtime(
                [&] { return QApplication::processEvents(), model->result.get().find(way.how) != std::string::npos; },
                std::chrono::seconds(30)))
                << model->result.get();
            windows.sync();
            keepPictureAs(way.how);
            const std::string shown = readWindow(*window, "LUMORA_SIGN_IN_SAMPLE_PICTURE");
            EXPECT_NE(shown.find("ada@example.com"), std::string::npos) << shown;
            EXPECT_TRUE(readsWord(shown, way.how)) << shown;
        }

        // Turned down in the sheet: the window says the sign-in was cancelled (1001).
        ASSERT_TRUE(host.window(0).byId("HZAuthorizationZanticIDButton").press());
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return QApplication::processEvents(), model->sheetQuestion.get().has_value(); },
                                               std::chrono::seconds(30)));
        ASSERT_TRUE(host.window(0).sheet().byText("Cancel").press());
        ASSERT_TRUE(scheduler.runUntilRealtime(
            [&] { return QApplication::processEvents(), model->result.get().find("1001") != std::string::npos; }, std::chrono::seconds(30)))
            << model->result.get();
    }
    scheduler.runUntilIdle();
}

int main(int argc, char** argv) { return lumora::browser::testing::runWindowTestsReadByOCR(argc, argv); }
