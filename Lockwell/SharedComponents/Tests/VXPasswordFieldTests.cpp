// The password row of the forms: the generated offers, the fill on appear, the masking and the
// selection of a filled password.
#include <gtest/gtest.h>

#include <cctype>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXObfuscatedText.h"
#include "Lockwell/SharedComponents/VXPasswordField.h"
#include "Lockwell/SharedComponents/VXTextField.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using namespace std::chrono_literals;

namespace password_field_tests {

// A form holding the password as its state, as the field's callers do; the test reads it back.
struct PasswordForm {
    // A template for the field. Its binding is filled in by body, since the state it binds to
    // exists only there.
    VXPasswordField field;
    std::string initial;
    std::string* out;
    // No two forms compare equal, so an equality check cannot be a reason to skip body and leave
    // the string behind out stale.
    bool operator==(const PasswordForm&) const { return false; }
    // The state starts from initial and keeps its own value afterwards. Each evaluation writes the
    // current password through out, which is why the tests call update before they read it.
    Element body(Context& cx) const {
        auto password = cx.state<std::string>("password", initial);
        *out = password.get();
        // body is const, so the binding is set on a copy.
        VXPasswordField f = field;
        f.passwordInputBinding = password.binding();
        return Element(f);
    }
};

class PasswordFieldTest : public ::testing::Test {
protected:
    // The fixture's password is used twice: its value at this call becomes the starting text, and
    // its address receives later changes. A test that wants a starting text must therefore set
    // password before calling this.
    PasswordForm field(bool fill, bool hideUnlessFocused = false) {
        VXPasswordField f;
        f.shouldFillPasswordOnAppear = fill;
        f.hideUnlessFocused = hideUnlessFocused;
        return PasswordForm{f, password, &password};
    }
    static NodeRef input(Inspector& ui) { return ui.byId("VXTextFieldInput"); }
    // Whether the field offers anything: its text-input suggestions.
    static bool offers(Inspector& ui) { return !ui.byType<VXTextField>().textInputSuggestions().empty(); }
    // Returns the generated password shown in an offer, or an empty string when the offer is
    // absent or has no second line.
    static std::string offered(Inspector& ui, const char* id) {
        NodeRef button = ui.byId(id);
        if (!button) return {};
        // The title, then the password on the second line.
        auto texts = button.allByKind(Kind::text);
        return texts.size() > 1 ? texts[1].text() : std::string();
    }
    // Checks length and character set together. The loop variable is unsigned because isalnum is
    // undefined for negative values other than EOF.
    static bool isAlphanumeric15(const std::string& s) {
        if (s.size() != 15) return false;
        for (unsigned char c : s)
            if (!std::isalnum(c)) return false;
        return true;
    }

    outside::dispatch::TestScheduler scheduler;
    // Built from empty tables, so these tests do not depend on any quirk entries. It is declared
    // before the scope, whose initializer uses it.
    std::shared_ptr<KRTAutoFillQuirksManager> quirks = std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{});
    // Being a member, the override lasts as long as the fixture and so covers each view a test
    // creates.
    VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::autoFillQuirksManager, quirks)};
    std::string password;
};

TEST_F(PasswordFieldTest, TheFillOnAppearPutsAStrongPasswordInAndOffersTwoOthersAndChooseMyOwn) {
    Inspector ui(field(true));
    ui.update();
    // Copied, because password is written again whenever the form is evaluated.
    const std::string filled = password;
    ASSERT_EQ(filled.size(), static_cast<std::size_t>(KRTPasswordGenerationManager::defaultStrongPasswordLength()));
    ASSERT_TRUE(input(ui).focus());
    ui.update();
    const std::string strong = offered(ui, "PasswordSuggestionStrong");
    const std::string alphanumeric = offered(ui, "PasswordSuggestionWithoutSpecialCharacters");
    // text gives the title alone here; the generated password is the second text in the button and
    // is read through offered.
    EXPECT_EQ(ui.byId("PasswordSuggestionStrong").text(), "Strong Password");
    EXPECT_EQ(ui.byId("PasswordSuggestionWithoutSpecialCharacters").text(), "Without Special Characters");
    EXPECT_FALSE(strong.empty());
    EXPECT_NE(strong, filled) << "the offers are generated again after the fill";
    EXPECT_TRUE(isAlphanumeric15(alphanumeric)) << alphanumeric;
    EXPECT_TRUE(ui.byId("PasswordSuggestionChooseMyOwn").exists());
    // Each generated offer carries the style it was generated in; "Choose My Own Password" none.
    const Modifier* strongTag = ui.byId("PasswordSuggestionStrong")->modifier(ModKind::tag);
    const Modifier* alphanumericTag = ui.byId("PasswordSuggestionWithoutSpecialCharacters")->modifier(ModKind::tag);
    ASSERT_TRUE(strongTag && alphanumericTag);
    // Only the difference between the tags is checked, not their values.
    EXPECT_FALSE(strongTag->as<AnyTag>() == alphanumericTag->as<AnyTag>());
    EXPECT_FALSE(ui.byId("PasswordSuggestionChooseMyOwn")->modifier(ModKind::tag));
}

TEST_F(PasswordFieldTest, ChoosingMyOwnEmptiesTheFieldAndOffersReturnOnlyAfterTypingAndDeleting) {
    Inspector ui(field(true));
    ASSERT_TRUE(input(ui).focus());
    ui.update();
    ASSERT_TRUE(ui.byId("PasswordSuggestionChooseMyOwn").press());
    ui.update();
    EXPECT_EQ(password, "");
    EXPECT_FALSE(offers(ui)) << "the emptied field offers nothing";
    // type sets the field's whole text, so "x" here and the empty string below stand for typing
    // one character and deleting it.
    ASSERT_TRUE(input(ui).type("x"));
    ui.update();
    EXPECT_FALSE(offers(ui)) << "a typed text is not replaced";
    ASSERT_TRUE(input(ui).type(""));
    ui.update();
    EXPECT_TRUE(ui.byId("PasswordSuggestionStrong").exists());
    EXPECT_TRUE(ui.byId("PasswordSuggestionWithoutSpecialCharacters").exists());
    // After typing and deleting, the field behaves like one that was not filled, with the two
    // passwords but no way to decline them.
    EXPECT_FALSE(ui.byId("PasswordSuggestionChooseMyOwn").exists());
}

TEST_F(PasswordFieldTest, ChoosingAnOfferReplacesTheTextAndEndsTheOffers) {
    Inspector ui(field(true));
    ASSERT_TRUE(input(ui).focus());
    ui.update();
    // Read before the press, because the offers are gone once one has been chosen.
    const std::string alphanumeric = offered(ui, "PasswordSuggestionWithoutSpecialCharacters");
    ASSERT_TRUE(ui.byId("PasswordSuggestionWithoutSpecialCharacters").press());
    ui.update();
    EXPECT_EQ(password, alphanumeric);
    EXPECT_FALSE(offers(ui));
}

TEST_F(PasswordFieldTest, WithoutTheFillAnEmptyFieldOffersTheTwoPasswordsUntilSomethingIsTyped) {
    Inspector ui(field(false));
    EXPECT_EQ(password, "");
    ASSERT_TRUE(input(ui).focus());
    ui.update();
    EXPECT_TRUE(ui.byId("PasswordSuggestionStrong").exists());
    // Choosing one's own password is offered only in place of a filled one, and nothing was filled
    // here.
    EXPECT_FALSE(ui.byId("PasswordSuggestionChooseMyOwn").exists());
    ASSERT_TRUE(input(ui).type("hunter2"));
    ui.update();
    EXPECT_FALSE(offers(ui));
}

TEST_F(PasswordFieldTest, AHiddenFieldShowsTheBulletsUntilFocusedAndItsPlaceholderWhenEmpty) {
    // Thirty characters compared with bullets that are produced without being told the password,
    // so the hidden text does not give away its length.
    password = std::string(30, 'p');
    Inspector ui(field(false, true));
    EXPECT_EQ(input(ui).fieldValue(), obfuscatedPasswordBullets());
    EXPECT_EQ(input(ui).style("autocorrectionDisabled"), AnyTag(true)) << "a password is never corrected";
    ASSERT_TRUE(input(ui).focus());
    ui.update();
    EXPECT_EQ(input(ui).fieldValue(), std::string(30, 'p'));
    password.clear();
    // A new view is needed, because the form takes its starting text only when its state is
    // created.
    Inspector empty(field(false, true));
    EXPECT_EQ(input(empty).fieldValue(), "");
    // With no text to hide, the field shows its placeholder and not the bullets.
    EXPECT_EQ(input(empty).text(), "password");
}

TEST_F(PasswordFieldTest, TheFilledPasswordIsSelectedATenthOfASecondAfterFocusButATypedOneIsNot) {
    for (const bool fill : {true, false}) {
        // Also resets what the previous pass left in password, so the second field starts from the
        // typed text and not from the generated one.
        password = fill ? "" : "typed-by-hand";
        Inspector ui(field(fill));
        ASSERT_TRUE(input(ui).focus());
        ui.update();
        using Range = std::pair<std::size_t, std::size_t>;
        // get returns null while no selection is set. The selection has to wait for the scheduler,
        // which has not moved yet.
        EXPECT_FALSE(input(ui).style("textSelectionRange").get<Range>()) << "not at once";
        scheduler.advance(100ms);
        ui.update();
        const auto* range = input(ui).style("textSelectionRange").get<Range>();
        if (fill) {
            ASSERT_TRUE(range);
            // The range runs from 0 to the password's size, so the first key typed replaces all of
            // it.
            EXPECT_EQ(*range, std::make_pair(std::size_t{0}, password.size()));
        } else {
            EXPECT_FALSE(range) << "a typed password is not selected";
        }
    }
}

TEST_F(PasswordFieldTest, ANonEmptyPasswordIsDrawnMonospacedAndTheGeneratorButtonChangesNothing) {
    password = "Sw0rdfish-42";
    // Both settings of the flag must give the same field and font; the loop fails if the flag
    // alters either.
    for (const bool button : {true, false}) {
        PasswordForm f = field(false);
        f.field.showPasswordGeneratorButton = button;
        Inspector ui(f);
        NodeRef root = ui.byId("PasswordField");
        ASSERT_TRUE(root.byType<VXTextField>().exists());
        const auto font = root.byType<VXTextField>()->font();
        ASSERT_TRUE(font);
        EXPECT_TRUE(font->monospaced);
    }
    // Cleared before field is called again, so the new form starts empty and shows its
    // placeholder.
    password.clear();
    Inspector ui(field(false));
    const auto font = ui.byId("PasswordField").byType<VXTextField>()->font();
    ASSERT_TRUE(font);
    EXPECT_FALSE(font->monospaced) << "the placeholder shows in the plain font";
}

}  // namespace password_field_tests

namespace password_field_tests {

// A form that owns the field's focus, as a form that moves the focus between its fields does.
struct FocusOwningForm {
    // Receives the focus state at each evaluation of the form, as out does for the password in
    // PasswordForm.
    bool* focusedOut;
    bool operator==(const FocusOwningForm&) const { return false; }
    Element body(Context& cx) const {
        auto password = cx.state<std::string>("password", std::string());
        auto focused = cx.state<bool>("focused", false);
        *focusedOut = focused.get();
        VXPasswordField f;
        f.passwordInputBinding = password.binding();
        // The focus binding is attached to the field from outside, so the field has to pass it on
        // to the text input within it. The button sets only the state and does not touch the
        // field.
        return VStack({Element(f).focused(focused.binding()), Button(std::string("Focus Password"), [focused] { focused.set(true); })});
    }
};

TEST_F(PasswordFieldTest, ACallersFocusBindingFollowsTheFieldAndMovesTheFocusToIt) {
    bool focused = false;
    Inspector ui(FocusOwningForm{&focused});
    ui.update();
    EXPECT_FALSE(focused);
    ASSERT_TRUE(ui.byText("Focus Password").press());
    ui.update();
    // Compares node addresses, so the focus must be on the inner input itself and not on a view
    // around it.
    EXPECT_EQ(ui.graph().focusedNode().get(), &input(ui).node()) << "setting the binding focuses the field";
    EXPECT_TRUE(!ui.byType<VXTextField>().textInputSuggestions().empty()) << "the field offers its passwords as its suggestions";

    // The opposite direction needs a form that is not focused yet. Its state is its own, and its
    // evaluation writes false over the true that the first form left in focused, which the
    // assertion below confirms.
    Inspector other(FocusOwningForm{&focused});
    other.update();
    ASSERT_FALSE(focused);
    ASSERT_TRUE(input(other).focus());
    other.update();
    EXPECT_TRUE(focused) << "focusing the field sets the caller's binding";
}

}  // namespace password_field_tests
