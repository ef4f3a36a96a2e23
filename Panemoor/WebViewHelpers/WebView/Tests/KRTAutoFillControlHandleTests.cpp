// AutoFill control handles: equality, the metadata form, the text form and the walk by frame.
#include <gtest/gtest.h>

#include <unordered_set>

#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/WebViewHelpers/WebView/KRTAutoFillControlHandle.h"

namespace {

TEST(AutoFillControlHandle, HandlesAreEqualExactlyWhenFrameFormAndControlAre) {
    const KRTAutoFillControlHandle handle("f1", 3, "c1");
    EXPECT_EQ(handle, KRTAutoFillControlHandle("f1", 3, "c1"));
    EXPECT_NE(handle, KRTAutoFillControlHandle("f1", 4, "c1"));
    EXPECT_NE(handle, KRTAutoFillControlHandle("f1", 3, "C1"));
    EXPECT_NE(handle, KRTAutoFillControlHandle("f2", 3, "c1"));
    auto copy = handle;
    EXPECT_EQ(copy, handle);
    std::unordered_set<KRTAutoFillControlHandle> set{handle, copy, KRTAutoFillControlHandle("f1", 3, "c2")};
    EXPECT_EQ(set.size(), 2u);
    auto form = KRTFormMetadata::make(3, 0, 0, {{"c1"}});
    EXPECT_EQ(KRTAutoFillControlHandle("f1", *form, form->controls.front()), handle);
    EXPECT_EQ(handle.description(), "<KRTAutoFillControlHandle; frameHandle = f1; formID = 3; controlID = \"c1\">");
}

TEST(AutoFillControlHandle, WalkingByFrameVisitsEachFrameOnceWithAllItsControls) {
    outside::dispatch::TestScheduler scheduler;
    auto queue = outside::dispatch::Queue::makeSerial("test.autofill.frames");
    std::vector<std::pair<std::string, std::vector<std::string>>> seen;
    int completions = 0;
    KRTAutoFillControlHandle::asynchronouslyEnumerateFrames(
        queue, {KRTAutoFillControlHandle("a", 1, "x"), KRTAutoFillControlHandle("b", 2, "y"), KRTAutoFillControlHandle("a", 5, "z")},
        [&](const std::string& frame, std::vector<std::string> controls, std::function<void()> done) {
            seen.emplace_back(frame, std::move(controls));
            done();
        },
        [&] { ++completions; });
    scheduler.runUntilIdle();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::vector<std::string>>>{{"a", {"x", "z"}}, {"b", {"y"}}}));
    EXPECT_EQ(completions, 1);

    bool called = false;
    KRTAutoFillControlHandle::asynchronouslyEnumerateFrames(queue, {}, [&](auto&&...) { called = true; }, [&] { ++completions; });
    scheduler.runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_EQ(completions, 2);
}

}  // namespace
