// Withdrawing a question on the sheet: the presenter's closing step runs exactly once, also
// when the withdrawal came first, and never after the answer; a withdrawn question is not
// shown, and an answer that crosses the withdrawal is not taken for the person's.
#include <gtest/gtest.h>

#include "Keyminder/AgentSheetPresenter.h"
#include "Keyminder/PinhallowAgent/QuestionCancellation.h"

using outside::agent::QuestionCancellation;
using outside::keyminder::AgentSheetPresenter;
using outside::keyminder::SheetAnswer;
using outside::keyminder::SheetQuestion;

TEST(QuestionCancellation, TheClosingStepRunsOnceAndOnlyWhileTheQuestionIsUp) {
    struct Case {
        const char* what;
        bool cancelBeforeHandler;
        bool clearBeforeCancel;
        int expectedRuns;
    };
    const Case cases[] = {
        {"withdrawn while up", false, false, 1},
        {"withdrawn before it was shown", true, false, 1},
        {"answered before the withdrawal", false, true, 0},
    };
    for (const auto& c : cases) {
        QuestionCancellation question;
        int runs = 0;
        if (c.cancelBeforeHandler) question.cancel();
        question.setHandler([&] { ++runs; });
        if (c.clearBeforeCancel) question.clearHandler();
        question.cancel();
        question.cancel();
        question.clearHandler();
        EXPECT_EQ(runs, c.expectedRuns) << c.what;
        EXPECT_TRUE(question.isCancelled()) << c.what;
    }
}

TEST(AgentSheetPresenter, AWithdrawnQuestionIsNotShownAndALateAnswerIsNotTaken) {
    JWXPlatformPublicKeyCredentialLoginChoice::Fields fields;
    fields.userVisibleName = "alice";
    fields.relyingPartyIdentifier = "example.com";
    const JWXPlatformPublicKeyCredentialLoginChoice alice(std::move(fields));
    int shown = 0;
    // The sheet answers yes, but the request is cancelled while it is up.
    AgentSheetPresenter crossing(
        [&](const SheetQuestion& asked, QuestionCancellation& question) {
            ++shown;
            question.cancel();
            const bool signingIn = asked.kind == SheetQuestion::Kind::chooseLoginChoice;
            return std::optional<SheetAnswer>(SheetAnswer{true, signingIn ? std::optional<std::size_t>(0) : std::nullopt});
        },
        [] { return true; });
    QuestionCancellation registration;
    EXPECT_FALSE(crossing.confirmRegistration("example.com", "alice", registration));
    QuestionCancellation signIn;
    EXPECT_EQ(crossing.chooseLoginChoice({alice}, signIn), std::nullopt);
    EXPECT_EQ(shown, 2);

    QuestionCancellation withdrawn;
    withdrawn.cancel();
    EXPECT_FALSE(crossing.confirmRegistration("example.com", "alice", withdrawn));
    EXPECT_EQ(crossing.chooseLoginChoice({alice}, withdrawn), std::nullopt);
    EXPECT_EQ(shown, 2);
}
