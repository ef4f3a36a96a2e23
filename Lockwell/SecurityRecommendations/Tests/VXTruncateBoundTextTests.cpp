/*
 * Checks that a prefix is measured in characters as a reader sees them, and that shortening a
 * bound string is deferred: the call hands back the text as it was, and the write comes when the
 * scheduler next runs.
 */
#include <gtest/gtest.h>

#include "Lockwell/SecurityRecommendations/VXTruncateBoundText.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

TEST(TruncateBoundTextTest, CountsUserPerceivedCharacters) {
    const std::string accent = "e\xCC\x81";                                          // e + combining acute
    // Three code points in eleven bytes that count as one character, so a limit of 1 must keep
    // them whole.
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman, joiner, girl
    const struct {
        std::string text;
        std::size_t limit;
        std::string kept;
    } cases[] = {
        {"abcdef", 3, "abc"}, {"abc", 3, "abc"}, {"abc", 0, ""}, {"", 2, ""},
        {accent + accent + "x", 2, accent + accent}, {family + "ab", 1, family}, {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t"},
    };
    for (const auto& c : cases) EXPECT_EQ(VXPrefixOfCharacters(c.text, c.limit), c.kept) << c.text << " " << c.limit;
}

TEST(TruncateBoundTextTest, AnOverlongTextIsCutLaterOnTheMainQueueFromWhatItIsThen) {
    outside::dispatch::TestScheduler scheduler;
    std::string text = "abcdef";
    int writes = 0;
    const outside::ui::Binding<std::string> bound([&] { return text; }, [&](std::string v) { ++writes; text = std::move(v); });

    EXPECT_EQ(truncateBoundTextToLimit(4, bound).get(), "abcdef") << "returned unchanged";
    EXPECT_EQ(text, "abcdef") << "not written while evaluated";
    // A cut worked out from the earlier value would leave "abcd"; expecting "uvwx" shows that the
    // text is read again when the task runs.
    text = "uvwxyz!";
    scheduler.runUntilIdle();
    EXPECT_EQ(text, "uvwx");
    EXPECT_EQ(writes, 1);

    truncateBoundTextToLimit(4, bound);
    scheduler.runUntilIdle();
    EXPECT_EQ(writes, 1) << "nothing scheduled within the limit";
}

}  // namespace
