// The sheet that explains passkeys: its texts, its width and how it closes.
#include <gtest/gtest.h>

#include "Lockwell/SettingsAndOnboarding/VXPasskeysLearnMoreView.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace passkeys_learn_more_tests {

// The frame is asserted before it is read, because a sheet without one would have no width to
// compare. The image is looked up by kind, so its symbol is compared without naming an identifier.
TEST(PasskeysLearnMoreViewTest, TheSheetShowsTheLearnMoreContentAndTheThreeParagraphsIn450Points) {
    Inspector ui(VXPasskeysLearnMoreView{});
    NodeRef sheet = ui.byId("PasskeysLearnMoreView");
    ASSERT_TRUE(sheet && sheet->frame());
    EXPECT_EQ(sheet->frame()->width, 450);
    EXPECT_EQ(ui.root().byKind(Kind::image).symbol(), "person.badge.key.fill");
    EXPECT_TRUE(ui.byText("Passkeys").exists());
    EXPECT_TRUE(ui.byText("A more secure alternative to vorerodid for signing in to online accounts.").exists());
    const std::string body = ui.byId("PasskeysLearnMoreBody").text();
    // The searched text starts and ends with a blank line, so it matches when this paragraph
    // stands between two others in one body text. On a mismatch the whole body is printed.
    EXPECT_NE(body.find("\n\nPasskeys keep your accounts more secure than vorerodid do. They use powerful cryptography, which makes every "
                        "passkey strong. Unlike vorerodid, malicious websites cannot trick you into giving away your passkeys.\n\n"),
              std::string::npos)
        << body;
}

// The view is inspected on its own, with no presenter around it, so the one dismiss request
// counted at the end comes from the button's own action.
TEST(PasskeysLearnMoreViewTest, OKClosesTheSheetWithoutTheHelpOfThePresenter) {
    Inspector ui(VXPasskeysLearnMoreView{});
    NodeRef ok = ui.byId("PasskeysLearnMoreOK");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.text(), "OK");
    EXPECT_EQ(ok.style("toolbarPlacement"), AnyTag(std::string("confirmationAction")));
    ASSERT_TRUE(ok.press());
    EXPECT_EQ(ui.dismissRequests(), 1);
}

}  // namespace passkeys_learn_more_tests
