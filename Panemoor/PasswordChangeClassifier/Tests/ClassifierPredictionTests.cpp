// The instruction sentences and sign-in actions a prediction gives, on hand-made predictions.
#include <gtest/gtest.h>

#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifier.h"

using Label = KRTPasswordChangeClassifierLabel;
using Hint = KRTPasswordChangeClassifierHint;
using Prediction = KRTPasswordChangeClassifier::Prediction;
using Node = Prediction::Node;

namespace {

Node node(std::string text, Label label, int line = 0, double confidence = 0.9) { return Node{"n" + std::to_string(line), std::move(text), label, confidence, line}; }

TEST(ClassifierLabels, RawValuesConvertBothWaysAndNothingElse) {
    ASSERT_EQ(KRTPasswordChangeClassifierLabelAllCases.size(), 12u);
    EXPECT_EQ(KRTPasswordChangeClassifierLabelAllCases.front(), Label::alternateAuth);
    EXPECT_EQ(KRTPasswordChangeClassifierLabelAllCases.back(), Label::usernameOrEmail);
    // The round trip also shows that no two labels share a raw value, because one of the pair
    // would then come back as the other.
    for (auto label : KRTPasswordChangeClassifierLabelAllCases) EXPECT_EQ(KRTPasswordChangeClassifierLabelFromRawValue(rawValue(label)), label);
    EXPECT_EQ(rawValue(Label::passwordChangeNavigation), "password_change_navigation");
    EXPECT_EQ(rawValue(Label::submitOrAdvance), "submit_or_advance");
    // Near misses that pin an exact match: a capital letter, a similar word, the empty string and
    // a trailing blank each give no label, so the lookup neither folds case nor trims.
    for (const char* raw : {"Submit_or_advance", "alternative_auth", "", "other "}) EXPECT_FALSE(KRTPasswordChangeClassifierLabelFromRawValue(raw)) << raw;
    EXPECT_NE(std::hash<Label>()(Label::other), std::hash<Label>()(Label::oneTimeCode));
}

// The sentence is built from three parts: the fields to fill, the buttons to click and an ending
// chosen by the hint. A part with no nodes is left out, and the remaining one starts with a
// capital.
TEST(ClassifierPrediction, HintTextNamesWhatToFillWhatToClickAndWhy) {
    struct Case {
        Prediction prediction;
        std::optional<std::string> text;
    };
    const Node a = node("textbox A", Label::usernameOrEmail, 1), b = node("textbox B", Label::currentPassword, 2);
    const Node c = node("button C", Label::submitOrAdvance, 3), d = node("button D", Label::sendOneTimeCode, 4);
    const Node skip = node("button Later", Label::declineOrSkip, 5);
    // One click node is named directly, while two are introduced by "one of:". A decline node in
    // the fourth list replaces the hint's ending with the one about the dialog, even when a submit
    // button is offered beside it. That list gives no sentence by itself: with nothing to fill and
    // nothing to click the text is absent.
    const Case cases[] = {
        {{Hint::signingIn, {a, b}, {c}, {}}, "AutoFill `textbox A`, `textbox B` and click on `button C` to sign in"},
        {{Hint::changingPassword, {}, {c}, {}}, "Click on `button C` to change the password"},
        {{Hint::enteringOneTimeCode, {a}, {c, d}, {}}, "AutoFill `textbox A` and click on one of: `button C`, `button D` to enter the one-time code"},
        {{Hint::navigatingToChangePassword, {}, {c, d}, {}}, "Click on one of: `button C`, `button D` to continue changing the password"},
        {{Hint::finishedWithoutNewPassword, {a}, {}, {}}, "AutoFill `textbox A` to complete the password change"},
        {{Hint::signingIn, {}, {skip}, {skip}}, "Click on `button Later` to continue or close the current dialog"},
        {{Hint::changingPassword, {}, {skip, c}, {skip}}, "Click on one of: `button Later`, `button C` to continue or close the current dialog"},
        {{Hint::signingIn, {}, {}, {skip}}, std::nullopt},
        {{Hint::signingIn, {}, {}, {}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.prediction.hintText(), c.text) << (c.text ? *c.text : "nothing");
}

// Whether a field can be filled is read from the words of its node text, not from its label.
TEST(ClassifierPrediction, AutofilledOrReadonlyFieldsAreNotFillable) {
    const Node filled = node("textbox uid=1 autofilled 'me'", Label::usernameOrEmail, 1);
    const Node readonly = node("textbox uid=2 readonly", Label::currentPassword, 2);
    // Contains "readonly" only as the start of a longer word, so this field must stay fillable. A
    // plain substring search would fail here.
    const Node readonlyish = node("textbox uid=3 readonlyish", Label::currentPassword, 3);
    const Node submit = node("button Go", Label::submitOrAdvance, 4);
    const Node send = node("button Send", Label::sendOneTimeCode, 5);

    Prediction none{Hint::signingIn, {filled, readonly}, {submit}, {}};
    EXPECT_FALSE(none.hasFillableAutoFillNodes());
    EXPECT_EQ(none.autoFillThenSubmitText(), std::nullopt);
    EXPECT_FALSE((Prediction{Hint::signingIn, {}, {submit}, {}}).hasFillableAutoFillNodes());

    // One fillable field is enough, and the sentence names that field only, leaving out the
    // autofilled one.
    Prediction some{Hint::signingIn, {filled, readonlyish}, {submit}, {}};
    EXPECT_TRUE(some.hasFillableAutoFillNodes());
    EXPECT_EQ(some.autoFillThenSubmitText(), "AutoFill `textbox uid=3 readonlyish`, then click `button Go`");
    // A code sender next to the submit button leaves no sentence although the field can be filled,
    // and so does an empty click list.
    EXPECT_EQ((Prediction{Hint::signingIn, {readonlyish}, {send, submit}, {}}).autoFillThenSubmitText(), std::nullopt);
    EXPECT_EQ((Prediction{Hint::signingIn, {readonlyish}, {}, {}}).autoFillThenSubmitText(), std::nullopt);
}

TEST(ClassifierPrediction, ConfidentSignInNeedsOneSubmitAndNoLaterCodeSender) {
    const Node user = node("textbox user", Label::usernameOrEmail, 5);
    const Node filled = node("textbox autofilled", Label::usernameOrEmail, 6);
    const Node readonly = node("textbox readonly", Label::currentPassword, 7);
    const Node submit = node("button Go", Label::submitOrAdvance, 9);
    const Node submit2 = node("button Next", Label::submitOrAdvance, 10);
    // The three senders differ only in their position relative to the user field at 5: below it at
    // 8, level with it at 5, and above it at 2.
    const Node sendLater = node("button Send", Label::sendOneTimeCode, 8);
    const Node sendSameLine = node("button Send", Label::sendOneTimeCode, 5);
    const Node sendEarlier = node("button Send", Label::sendOneTimeCode, 2);
    using Action = Prediction::ConfidentSignInAction;
    struct Case {
        Prediction prediction;
        std::optional<Action> action;
    };
    // An action needs the sign-in hint, a field and exactly one submit button. A sender at 8
    // blocks it, those at 5 and 2 do not. An autofilled field is passed over when another follows
    // but is used when it is alone. A readonly field is not passed over, so it wins over the user
    // field after it.
    const Case cases[] = {
        {{Hint::signingIn, {user}, {submit}, {}}, Action{user, submit}},
        {{Hint::changingPassword, {user}, {submit}, {}}, std::nullopt},
        {{Hint::enteringOneTimeCode, {user}, {submit}, {}}, std::nullopt},
        {{Hint::signingIn, {user}, {submit, submit2}, {}}, std::nullopt},
        {{Hint::signingIn, {user}, {}, {}}, std::nullopt},
        {{Hint::signingIn, {}, {submit}, {}}, std::nullopt},
        {{Hint::signingIn, {user}, {submit, sendLater}, {}}, std::nullopt},
        {{Hint::signingIn, {user}, {sendSameLine, submit}, {}}, Action{user, submit}},
        {{Hint::signingIn, {user}, {sendEarlier, submit}, {}}, Action{user, submit}},
        {{Hint::signingIn, {filled, user}, {submit}, {}}, Action{user, submit}},
        {{Hint::signingIn, {filled}, {submit}, {}}, Action{filled, submit}},
        {{Hint::signingIn, {readonly, user}, {submit}, {}}, Action{readonly, submit}},
    };
    int i = 0;
    for (const auto& c : cases) EXPECT_EQ(c.prediction.confidentSignInAction(), c.action) << "case " << i++;
}

// Confidence takes part in node equality, so comparing actions or predictions also compares the
// scores of their nodes. The equal pair comes first to show that 0.6 against 0.5 is the sole cause
// of the difference.
TEST(ClassifierPrediction, NodesDifferingOnlyInConfidenceDiffer) {
    EXPECT_EQ(node("x", Label::other, 1, 0.5), node("x", Label::other, 1, 0.5));
    EXPECT_FALSE(node("x", Label::other, 1, 0.5) == node("x", Label::other, 1, 0.6));
}

}  // namespace
