// The mail setup step: which addresses it lists, its texts, and what its buttons do.
#include <gmock/gmock.h>

#include "Lockwell/SetupFlows/VXEmailSetupView.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using Address = VXEmailSetupViewModel::EmailAddress;

namespace {

// The domain is the same for every account, so only the user name and the title make a difference.
// A user of nullopt and an empty one are separate cases, and both are used below.
VXAccount mailAccount(std::optional<std::string> user, std::string title) {
    VXAccount::MockData data;
    data.user = std::move(user);
    data.customTitle = std::move(title);
    data.userVisibleDomain = "shop.example";
    return VXAccount(std::move(data));
}

}  // namespace

TEST(EmailSetupViewModel, ListsEachAddressOnceLeavingOutTheUsersOwn) {
    VXEmailSetupViewModel model({mailAccount(std::nullopt, "No Name"), mailAccount("", "Empty"), mailAccount("ada", "Plain"),
                                 mailAccount("a@b@example.com", "Two Ats"), mailAccount("Ada@Example.com", "Shop"),
                                 mailAccount("ada@example.com", "Forum"), mailAccount("grace@example.org", "Bank"),
                                 mailAccount("own@example.net", "Mine"), mailAccount("ÅSA@exämple.se", "Café"),
                                 mailAccount("åsa@exÄmple.se", "Bakery")},
                                {"OWN@example.net"});
    EXPECT_EQ(model.emailAddresses.get(), (std::vector<Address>{{"Ada@Example.com", {"Shop", "Forum"}},
                                                                {"grace@example.org", {"Bank"}},
                                                                {"ÅSA@exämple.se", {"Café", "Bakery"}}}));
    EXPECT_EQ(model.emailAddresses.get().front().id(), "ada@example.com");
    EXPECT_FALSE(mailAccount("a@b@example.com", "x").userNameAsEmailAddress());
    EXPECT_EQ(mailAccount("ada@example.com", "x").userNameAsEmailAddress(), "ada@example.com");
}

TEST(EmailSetupViewModel, NamesTheAccountsInItsTexts) {
    struct Case {
        std::vector<std::string> titles;
        std::optional<std::string> subtitle;
    };
    // Up to three titles are all named. Five are cut to the first two and a count, 5 - 2 = 3 more.
    // No titles give no subtitle at all, not an empty string.
    for (const Case& c : {Case{{}, std::nullopt}, Case{{"Shop"}, "Used by “Shop”."}, Case{{"Shop", "Forum"}, "Used by “Shop” and “Forum”."},
                          Case{{"A", "B", "C"}, "Used by “A”, “B”, and “C”."}, Case{{"A", "B", "C", "D", "E"}, "Used by “A”, “B”, and 3 more."}}) {
        SCOPED_TRACE(c.titles.size());
        EXPECT_EQ(VXEmailSetupViewModel::subtitle(c.titles), c.subtitle);
    }
    // The argument is the number of addresses, and it only chooses between singular and plural.
    EXPECT_EQ(VXEmailSetupViewModel::skipConfirmationTitle(1), "Are you sure you don’t want to set up this email address in Postwick?");
    EXPECT_EQ(VXEmailSetupViewModel::skipConfirmationTitle(2), "Are you sure you don’t want to set up these email addresses in Postwick?");
    // Titles are gathered over all the addresses and counted once each: Shop, Forum, Bank and Club
    // make four, two are named, and 2 more remain. Counting Forum twice would give 3.
    EXPECT_EQ(VXEmailSetupViewModel::skipConfirmationMessage({{"a@example.com", {"Shop", "Forum"}}, {"b@example.com", {"Forum", "Bank", "Club"}}}),
              "This will make it unlikely for the password change to succeed for “Shop”, “Forum”, and 2 more.");
    // Without any titles the sentence drops its "for" part instead of ending in an empty list.
    EXPECT_EQ(VXEmailSetupViewModel::skipConfirmationMessage({}), "This will make it unlikely for the password changes to succeed.");
}

TEST(EmailSetupView, CancelSaysNoAndContinueAnywaySaysYes) {
    outside::dispatch::TestScheduler scheduler;
    auto model = std::make_shared<VXEmailSetupViewModel>(std::vector<VXAccount>{mailAccount("ada@example.com", "Shop")}, std::vector<std::string>{});
    std::vector<bool> answers;
    Inspector ui{Element(VXEmailSetupView{model, [&](bool goOn) { answers.push_back(goOn); }})};
    EXPECT_TRUE(ui.byId("EmailSetupRow"));
    // This press only brings up the alert. The answer waits for the button inside it, and the
    // update is what makes the alert visible to the inspector.
    ASSERT_TRUE(ui.byId("ContinueFromEmailSetupButton").press());
    ui.update();
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alertTitle(), "Are you sure you don’t want to set up this email address in Postwick?");
    ASSERT_TRUE(ui.alert().byId("ContinueWithoutEmailSetupButton").press());
    ASSERT_TRUE(ui.byText("Cancel").press());
    // Both buttons are pressed on the same view, so the two entries show that each press answers
    // once, and that opening the alert gave no answer of its own.
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST(EmailSetupView, SetUpOpensTheMailAccountSettingsAndAnswersNothing) {
    outside::dispatch::TestScheduler scheduler;
    auto workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    // The recorder has to be in place before the button is pressed, so that the request to open
    // settings reaches it. It is taken out again at the end, so that later tests do not find it.
    outside::desktop::Workspace::setShared(workspace);
    auto model = std::make_shared<VXEmailSetupViewModel>(std::vector<VXAccount>{mailAccount("ada@example.com", "Shop")}, std::vector<std::string>{});
    std::vector<bool> answers;
    Inspector ui{Element(VXEmailSetupView{model, [&](bool goOn) { answers.push_back(goOn); }})};
    ASSERT_TRUE(ui.byId("SetUpInMailButton").press());
    // Lets anything the press queued finish, so that the empty list of answers also covers a late
    // one.
    scheduler.runUntilIdle();
    EXPECT_TRUE(answers.empty()) << "setting the address up neither continues nor cancels";
    EXPECT_EQ(workspace->openedWithDefault, std::vector<std::string>{VXAddInternetAccountSettingsURL});
    outside::desktop::Workspace::setShared(nullptr);
}
