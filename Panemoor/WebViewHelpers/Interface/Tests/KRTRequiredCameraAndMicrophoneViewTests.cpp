#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/WebViewHelpers/Interface/KRTRequiredCameraAndMicrophoneViewProvider.h"

using namespace outside;
using namespace outside::ui;

namespace {

struct Delegate : KRTRequiredCameraAndMicrophoneViewDelegate {
    void requiredCameraAndMicrophoneWasAccepted() override { ++accepted; }
    int accepted = 0;
};

TEST(RequiredCameraAndMicrophoneView, NamesTheSiteAndContinuesByButtonOrReturn) {
    dispatch::TestScheduler scheduler;
    auto delegate = std::make_shared<Delegate>();
    auto view = KRTRequiredCameraAndMicrophoneViewProvider::requiredCameraAndMicrophoneViewForHost("class.example.edu", delegate);
    ASSERT_TRUE(view && view->rootContent) << "a hosting view";
    EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints) << "placed by the caller's constraints";
    Inspector ui(view->content());
    EXPECT_EQ(ui.byId("RequiredCameraAndMicrophoneHeadline").text(),
              "Your teacher wants your camera and microphone to be turned on while you use “class.example.edu”.");
    EXPECT_TRUE(ui.byText("You can turn your camera and microphone off later by using the toolbar.").exists());
    EXPECT_EQ(ui.byKind(Kind::image).symbol(), "video.fill");
    ASSERT_TRUE(ui.byId("RequiredCameraAndMicrophoneContinue").press());
    EXPECT_EQ(delegate->accepted, 1);
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut::defaultAction()));
    EXPECT_EQ(delegate->accepted, 2);
    EXPECT_TRUE(ui.byId("RequiredCameraAndMicrophoneView").exists()) << "the notice stays until the caller removes it";
}

TEST(RequiredCameraAndMicrophoneView, WithoutADelegateContinueDoesNothing) {
    dispatch::TestScheduler scheduler;
    std::string longHost(300, 'a');
    longHost += ".example";
    Inspector ui(KRTRequiredCameraAndMicrophoneViewProvider::requiredCameraAndMicrophoneViewForHost(longHost, {})->content());
    EXPECT_NE(ui.byId("RequiredCameraAndMicrophoneHeadline").text().find(longHost), std::string::npos);
    EXPECT_EQ(ui.byId("RequiredCameraAndMicrophoneHeadline").lineLimit(), std::nullopt) << "a long host wraps";
    EXPECT_TRUE(ui.byId("RequiredCameraAndMicrophoneContinue").press());
    auto gone = std::make_shared<Delegate>();
    Inspector released(KRTRequiredCameraAndMicrophoneViewProvider::requiredCameraAndMicrophoneViewForHost("x.test", gone)->content());
    gone.reset();
    EXPECT_TRUE(released.byText("Continue").exists());
    EXPECT_TRUE(released.shortcut(KeyboardShortcut::defaultAction()));
}

}  // namespace
