// Click-to-copy: what a click puts on the pasteboard, how long it stays, and the feedback.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXOneClickCopy.h"
#include "Lockwell/SharedComponents/VXShowBackgroundHoverEffectViewModifier.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/UI/Transaction.h"

using namespace outside::ui;
using namespace std::chrono_literals;

namespace one_click_copy_tests {

class OneClickCopyTest : public ::testing::Test {
protected:
    // The general pasteboard is shared by the whole process. Clearing it before and after each
    // test keeps a copied value from leaking into the next one, where a check for an empty
    // pasteboard would fail.
    OneClickCopyTest() { Pasteboard::general().clearContents(); }
    ~OneClickCopyTest() override { Pasteboard::general().clearContents(); }

    // Builds the view under test. The producer captures the fixture and reads next at the moment
    // of the click, so a test can change the text between two clicks. Without a binding in
    // showing, the view has to keep the feedback flag itself.
    Element copyTarget(bool isEnabled, std::optional<Binding<bool>> showing = std::nullopt) {
        return oneClickCopy(Text("s3cret-value").accessibilityIdentifier("Value"), isEnabled, "Copy Password",
                            [this] {
                                ++produced;
                                return next;
                            },
                            Alignment::center(), showing);
    }

    // Time moves only when a test calls advance, so the minute and the second below pass without
    // waiting.
    outside::dispatch::TestScheduler scheduler;
    int produced = 0;
    std::string next = "s3cret-value";
};

TEST_F(OneClickCopyTest, AClickCopiesSensitiveTextThatLeavesThePasteboardAfterAMinute) {
    Inspector ui(copyTarget(true));
    ASSERT_TRUE(ui.byId("Value").tap());
    ASSERT_EQ(Pasteboard::general().items().size(), 1u);
    EXPECT_EQ(Pasteboard::general().items()[0].text, "s3cret-value");
    EXPECT_TRUE(Pasteboard::general().items()[0].isSensitive);
    EXPECT_TRUE(ui.byText("Copied").exists());

    // 59 seconds and then 1 more bracket the limit: the text must still be there just before 60
    // seconds and be gone at 60.
    scheduler.advance(59s);
    EXPECT_EQ(Pasteboard::general().string(), "s3cret-value");
    scheduler.advance(1s);
    EXPECT_EQ(Pasteboard::general().string(), std::nullopt) << "the copied secret is gone a minute after the click";
}

TEST_F(OneClickCopyTest, AClickDuringTheFeedbackCopiesNothingAndTheFeedbackEndsAfterASecond) {
    Inspector ui(copyTarget(true));
    ASSERT_TRUE(ui.byId("Value").tap());
    // Changed before the second click, so a copy made during the feedback would show up as
    // "second" on the pasteboard.
    next = "second";
    // The tap is still accepted during the feedback; it just has no effect on the pasteboard or
    // the counter.
    ASSERT_TRUE(ui.byId("Value").tap());
    EXPECT_EQ(produced, 1) << "the producer is not asked again during the feedback";
    EXPECT_EQ(Pasteboard::general().string(), "s3cret-value");

    ASSERT_TRUE(ui.byId("Value").hover(true));
    EXPECT_FALSE(ui.byId("OneClickCopyHoverBackground").exists()) << "no highlight during the feedback";
    scheduler.advance(1s);
    // The timer has changed the flag, and this update evaluates the view again before the tree is
    // inspected.
    ui.update();
    EXPECT_FALSE(ui.byText("Copied").exists());
    EXPECT_TRUE(ui.byId("OneClickCopyHoverBackground").exists()) << "the highlight returns with the pointer still over the view";
    // The earlier click was ignored because of the feedback and not for good: after it ends, a
    // click copies the new text.
    ASSERT_TRUE(ui.byId("Value").tap());
    EXPECT_EQ(Pasteboard::general().string(), "second");
}

TEST_F(OneClickCopyTest, TheHighlightIsTheSharedHoverBackgroundAndTheFeedbackScalesAndFadesInAndOut) {
    Inspector ui(copyTarget(true));
    ASSERT_TRUE(ui.byId("Value").hover(true));
    NodeRef highlight = ui.byId("OneClickCopyHoverBackground");
    ASSERT_TRUE(highlight.exists());
    EXPECT_TRUE(ui.byType<VXHoverBackgroundView>().exists());
    NodeRef shape = ui.byType<VXHoverBackgroundView>().children().at(0);
    // These values are read from the shape inside the shared background view, so a change to that
    // view's corners shows up here too.
    EXPECT_EQ(shape.style("cornerRadius"), AnyTag(5.0));
    EXPECT_EQ(shape.style("cornerStyle"), AnyTag(std::string("continuous")));
    EXPECT_EQ(shape.style("fill"), AnyTag(VXHoverBackgroundView::fill()));

    ASSERT_TRUE(ui.byId("Value").tap());
    EXPECT_EQ(ui.byId("OneClickCopyFeedback").style("transition"), AnyTag(std::string("scale(0.75).combined(opacity)")));
}

// A caller keeping the feedback flag in its own state, with a button that switches it on.
struct FlagOwner {
    // Points to the fixture's counter, which must outlive the view.
    int* produced;
    Element body(Context& cx) const {
        auto flag = cx.state<bool>("flag", false);
        // The pointer is copied to a local so that the producer captures it by value and does not
        // refer to this view value, which may be gone by the time of a click.
        int* count = produced;
        return VStack({oneClickCopy(Text("value").accessibilityIdentifier("Value"), true, "Copy", [count] { ++*count; return std::string("value"); },
                                    Alignment::center(), flag.binding()),
                       Button("Show Feedback", [flag] { flag.set(true); })});
    }
};

TEST_F(OneClickCopyTest, ACallersFlagShowsTheFeedbackWithoutAClickAndStaysOn) {
    Inspector ui(FlagOwner{&produced});
    ASSERT_TRUE(ui.byText("Show Feedback").press());
    EXPECT_TRUE(ui.byText("Copied").exists());
    ASSERT_TRUE(ui.byId("Value").tap());
    EXPECT_EQ(produced, 0) << "a click during the feedback copies nothing";
    // Five seconds is well beyond the one second after which a click's own feedback ends. Here no
    // click started the feedback, so no reset is due.
    scheduler.advance(5s);
    ui.update();
    EXPECT_TRUE(ui.byText("Copied").exists()) << "nothing resets a flag the caller set";
}

TEST_F(OneClickCopyTest, TheFeedbackIsSwitchedOnAndOffWithTheDefaultAnimation) {
    bool flag = false;
    std::vector<std::pair<bool, Animation>> writes;
    // The setter notes the animation in force at the moment of the write, which could not be read
    // back afterwards. It captures flag and writes by reference, so both are declared ahead of the
    // view that uses them.
    Binding<bool> recorded([&] { return flag; },
                           [&](bool value) {
                               flag = value;
                               writes.emplace_back(value, Transaction::animation());
                           });
    Inspector ui(copyTarget(true, recorded));
    ASSERT_TRUE(ui.byId("Value").tap());
    scheduler.advance(1s);
    // The whole list is compared, so a repeated write, a different order or a write without the
    // animation fails.
    EXPECT_EQ(writes, (std::vector<std::pair<bool, Animation>>{{true, Animation::standard}, {false, Animation::standard}}));
}

TEST_F(OneClickCopyTest, ADisabledTargetIsTheViewItself) {
    Inspector ui(copyTarget(false));
    // The results of the tap and the hover are not asserted, because a disabled target need not
    // accept either. Only their effects count.
    ui.byId("Value").tap();
    ui.byId("Value").hover(true);
    EXPECT_EQ(produced, 0);
    EXPECT_EQ(Pasteboard::general().string(), std::nullopt);
    EXPECT_FALSE(ui.byId("OneClickCopyHoverBackground").exists());
}

}  // namespace one_click_copy_tests
