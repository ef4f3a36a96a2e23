// The password manager's one pasteboard: what a copy leaves on it and how long a secret stays.
#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Pasteboard.h"

using namespace std::chrono_literals;

namespace pasteboard_tests {

class PasteboardTest : public ::testing::Test {
protected:
    PasteboardTest() { board().clearContents(); }
    ~PasteboardTest() override { board().clearContents(); }
    // Reached through the password manager's own pasteboard, which the first test shows to be the
    // same object as the general one. The other tests rely on that when they read it back.
    static outside::ui::Pasteboard& board() { return VXPasteboard::general().platformPasteboard(); }

    // Time here moves only by advance(), so a minute's expiry is tested without waiting.
    outside::dispatch::TestScheduler scheduler;
};

TEST_F(PasteboardTest, TheSharedPasteboardIsTheSessionsGeneralPasteboardEveryTime) {
    EXPECT_EQ(&VXPasteboard::general(), &VXPasteboard::general());
    EXPECT_EQ(&board(), &outside::ui::Pasteboard::general());
}

TEST_F(PasteboardTest, TwoCopiesInARowLeaveOnlyTheSecondText) {
    hz_writeString(board(), std::string("first.example"), false);
    hz_writeString(board(), std::string("second.example"), false);
    ASSERT_EQ(board().items().size(), 1u);
    EXPECT_EQ(board().string(), "second.example");
}

TEST_F(PasteboardTest, OnlyASensitiveCopyExpiresAMinuteAfterItWasWritten) {
    struct Case {
        bool isSensitive;
        bool presentAfterAMinute;
    };
    // The sensitive text must last through second 59 and be gone at second 60, while the plain one
    // has no expiry and outlives the same minute. The second pass writes to a pasteboard the first
    // has already let run empty.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        hz_writeString(board(), std::string("Sw0rdfish-42"), c.isSensitive);
        ASSERT_EQ(board().items().size(), 1u);
        EXPECT_EQ(board().items()[0].isSensitive, c.isSensitive);
        EXPECT_EQ(board().items()[0].expiresAt.has_value(), c.isSensitive);
        scheduler.advance(59s);
        EXPECT_EQ(board().string(), "Sw0rdfish-42") << c.isSensitive;
        scheduler.advance(1s);
        EXPECT_EQ(board().string().has_value(), c.presentAfterAMinute) << c.isSensitive;
    }
}

TEST_F(PasteboardTest, NothingToCopyLeavesThePasteboardAsItWas) {
    hz_writeString(board(), std::string("kept.example"), false);
    // The missing text has to be noticed before the old contents are cleared, or "kept.example"
    // would be lost with nothing to replace it. Marking the copy sensitive must not give the kept
    // text an expiry either.
    hz_writeString(board(), std::nullopt, true);
    EXPECT_EQ(board().string(), "kept.example");
}

}  // namespace pasteboard_tests
