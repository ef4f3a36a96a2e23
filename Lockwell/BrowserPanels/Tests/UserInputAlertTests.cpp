// The alert for a value the registration form does not suggest: when "OK" may be used, what it
// hands over (trimmed), and that both buttons leave the next presentation blank.
#include <gtest/gtest.h>

#include "Lockwell/BrowserPanels/UserInputAlert.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Observe.h"

namespace {

using Context = UserInputAlert::Context;
using namespace outside::ui;

// Checks the static helpers alone, without drawing the alert: validity first, then the value
// handed over, then the titles.
TEST(UserInputAlert, OKNeedsATrimmedValidEntryAndHandsItOverTrimmed) {
    struct Case {
        Context context;
        const char* text1;
        const char* text2;
        bool valid;
    };
    // For a name, one part that is not blank is enough, whichever field it is in. An address needs
    // more than "ada@", and text without a number is no phone number.
    const Case cases[] = {
        {Context::name, "   ", "\t ", false},
        {Context::name, "  Ada ", "", true},
        {Context::name, "", "Park", true},
        {Context::emailAddress, "ada@", "", false},
        {Context::emailAddress, "  ada@example.com ", "", true},
        {Context::emailAddress, "   ", "", false},
        {Context::phoneNumber, "+44 20 7946 0958", "", true},
        {Context::phoneNumber, "call me", "", false},
    };
    // The brackets in the message make leading and trailing blanks visible when a case fails.
    for (const auto& c : cases) EXPECT_EQ(UserInputAlert::isValid(c.context, c.text1, c.text2), c.valid) << "[" << c.text1 << "]";
    // The missing second part is handed over as an empty string.
    EXPECT_EQ(UserInputAlert::result(Context::name, "  Ada ", ""), UserInputAlert::Result(UserInputAlert::PersonName{"Ada", ""}));
    // The "x" in the second field must not reach the result: an address uses the first field only.
    EXPECT_EQ(UserInputAlert::result(Context::emailAddress, " ada@example.com ", "x"), UserInputAlert::Result(std::string("ada@example.com")));
    // Only the ends are trimmed; the expected number is built from text that keeps its inner
    // spaces.
    EXPECT_EQ(UserInputAlert::result(Context::phoneNumber, " +44 20 7946 0958 ", ""),
              UserInputAlert::Result(JWXPhoneNumber("+44 20 7946 0958")));
    EXPECT_EQ(UserInputAlert::title(Context::name), "Enter Name");
    EXPECT_EQ(UserInputAlert::title(Context::emailAddress), "Enter Email");
    EXPECT_EQ(UserInputAlert::title(Context::phoneNumber), "Enter Phone Number");
}

// The form that owns the alert: whether it is presented, and what was submitted.
struct AlertOwner {
    // Starts true, so the alert is up as soon as the host is drawn.
    outside::Observable<bool> presented{true};
    // A list and not a single value, so that a second submission would show in its size.
    std::vector<UserInputAlert::Result> submitted;
};

// The smallest view that can present the alert. Binding to the owner's flag lets the test see the
// alert close and open it again from outside.
struct AlertHost {
    std::shared_ptr<AlertOwner> owner;
    Element body(outside::ui::Context& cx) const {
        // The callback shares ownership, so the owner lives as long as the alert can submit to it.
        auto o = owner;
        return Element(UserInputAlert{Context::emailAddress, binding(cx, owner, &AlertOwner::presented),
                                      [o](UserInputAlert::Result r) { o->submitted.push_back(std::move(r)); }, Text(std::string("Form"))});
    }
};

// White space beyond ASCII (no-break and ideographic spaces, line separators) is trimmed too.
TEST(UserInputAlert, TrimmingRemovesEveryKindOfWhiteSpace) {
    // In UTF-8 each of these takes two or three bytes, so a trim that tests single bytes for ASCII
    // blanks would miss them.
    const std::string noBreak = "\u00A0", ideographic = "\u3000", lineSeparator = "\u2028";
    // Both parts trim to nothing, which leaves no name to submit.
    EXPECT_FALSE(UserInputAlert::isValid(Context::name, noBreak + ideographic, lineSeparator));
    EXPECT_FALSE(UserInputAlert::isValid(Context::emailAddress, noBreak, ""));
    EXPECT_EQ(UserInputAlert::result(Context::name, noBreak + "Ada" + ideographic, lineSeparator + "Park" + noBreak),
              UserInputAlert::Result(UserInputAlert::PersonName{"Ada", "Park"}));
    EXPECT_EQ(UserInputAlert::result(Context::emailAddress, ideographic + "ada@example.com" + noBreak, ""),
              UserInputAlert::Result(std::string("ada@example.com")));
}

// Goes through one submission and one cancellation on the same alert. Each action is followed by
// update() before the outcome is read, so the checks see the redrawn alert.
TEST(UserInputAlert, TheAlertSubmitsOnceAndStartsBlankAgain) {
    auto owner = std::make_shared<AlertOwner>();
    Inspector ui(Element(AlertHost{owner}));
    EXPECT_FALSE(ui.byId("UserInputAlertField2").exists()) << "one field for an address";
    EXPECT_FALSE(ui.byId("UserInputAlertOKButton").isEnabled());
    ASSERT_TRUE(ui.byId("UserInputAlertField1").type("  ada@example.com "));
    ui.update();
    EXPECT_TRUE(ui.byId("UserInputAlertOKButton").isEnabled());
    ASSERT_TRUE(ui.byId("UserInputAlertOKButton").press());
    ui.update();
    // Stops the test here if nothing was submitted, since the next line reads the first element.
    ASSERT_EQ(owner->submitted.size(), 1u);
    EXPECT_EQ(owner->submitted[0], UserInputAlert::Result(std::string("ada@example.com")));
    EXPECT_FALSE(owner->presented.get());

    // Presented again: blank; typed and cancelled: nothing handed over, blank once more.
    owner->presented.set(true);
    ui.update();
    ASSERT_TRUE(ui.byId("UserInputAlertField1").exists()) << ui.dump();
    EXPECT_EQ(ui.byId("UserInputAlertField1").fieldValue(), "");
    // The draft gives the last check its meaning: without it, a blank field would not show that
    // Cancel clears what was typed.
    ASSERT_TRUE(ui.byId("UserInputAlertField1").type("bo@example.com"));
    ui.update();
    ASSERT_TRUE(ui.byId("UserInputAlertCancelButton").press());
    ui.update();
    // Still the one submission from the first round.
    EXPECT_EQ(owner->submitted.size(), 1u) << "Cancel hands nothing over";
    EXPECT_FALSE(owner->presented.get());
    owner->presented.set(true);
    ui.update();
    ASSERT_TRUE(ui.byId("UserInputAlertField1").exists());
    EXPECT_EQ(ui.byId("UserInputAlertField1").fieldValue(), "");
}

}  // namespace
