// The result alert of one account of an automatic fix: its title, message and buttons per
// outcome.
#include <gtest/gtest.h>

#include "Outside/Base/UUID.h"
#include "Lockwell/SecurityRecommendations/AutomaticSecurityUpgradeEntryAlertModifier.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeError.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace entry_alert_tests {

using Entry = VXAutomaticSecurityUpgradesViewModel::AutomaticUpgradeEntry;
// The session every entry here belongs to.
const outside::UUID kSession = *outside::UUID::fromString("6B1F0C3E-2D4A-4B7E-9C11-0A5D3E2F7B90");
using Status = Entry::Status;
namespace codes = KRTAutomaticPasswordChangeErrorCodes;

// Only the user name varies between the tests. The messages expected below name the account
// “shop.example”, which comes from the protection space, not from the user name.
VXAccount account(std::string user) {
    KRTSavedAccount::Fields f;
    // Each account made here has this same id, so two of them cannot be told apart by id.
    f.uniqueIdentifier = "00000000-0000-0000-0000-0000000000e5";
    f.user = std::move(user);
    f.password = "Pw-1";
    f.protectionSpaces = {{"shop.example", 443, "https", ""}};
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}

// The titles of the shown alert's buttons, in order.
std::vector<std::string> buttonTitles(Inspector& ui) {
    // The alert's buttons hang in the alert slot of the parent of the node that `alert()` returns,
    // so the search goes up one step and then through that slot. Without an alert the list is
    // empty, which differs from every list expected below.
    std::vector<std::string> out;
    const NodeRef first = ui.alert();
    if (!first || !first->parent) return out;
    if (const auto* buttons = first->parent->attachment(Slot::alert))
        for (const auto& node : buttons->nodes) out.push_back(NodeRef(&ui.graph(), node).text());
    return out;
}

// The first paragraph shared by all the one-time-code cases, with the blank line that joins it to
// the advice. Each case adds only its second paragraph.
const char* const kNoCode = "Tallykeep didn’t receive a verification code for “shop.example”. No changes have been made to this account.\n\n";

TEST(AutomaticSecurityUpgradeEntryAlertTest, EachOutcomeHasItsTitleMessageAndButtons) {
    // Declared first and so destroyed last: the scheduler outlives the inspectors made in the
    // loop.
    outside::dispatch::TestScheduler scheduler;
    const Status noCode = Status::failed({codes::unableToSignInWithOneTimeCode});
    struct Case {
        const char* name;
        std::string user;
        Status status;
        std::vector<std::string> addresses;
        // False passes no binding at all, which is how a caller says that the action is not
        // offered.
        bool offersDelete, offersDetails;
        std::string title;
        // Left empty, the message is not checked; the first case does this although a failure has
        // a text.
        std::string message;
        std::vector<std::string> buttons;
    };
    const Case cases[] = {
        {"wrong saved password, no delete offered", "ann@shop.example", Status::failed({KRTAutomaticPasswordChangeErrorCode::invalidSavedCredentialsRawValue}),
         {}, false, true, "Incorrect Password", "", {"Done"}},
        {"no code, no addresses known", "ann@shop.example", noCode, {}, true, true, "Code Not Available",
         std::string(kNoCode) + "Verification codes are usually sent by email or text message. For the best results, add an email account in Postwick, and make sure Wispcarry is turned on.",
         {"Change Password Manually", "Add Email Account", "Done"}},
        {"no code, another address known", "Ann@Shop.example", noCode, {"bob@shop.example"}, true, true, "Code Not Available",
         std::string(kNoCode) + "Verification codes are usually sent by email or text message. For the best results, add “ann@shop.example” in Postwick, and make sure Wispcarry is turned on.",
         {"Change Password Manually", "Add Email Account", "Done"}},
        {"no code, the account's address known in another case", "ANN@shop.example", noCode, {"ann@shop.example"}, true, true, "Code Not Available",
         std::string(kNoCode) + "Verification codes are usually sent by email or text message. For the best results, enable notifications in Postwick, and make sure Wispcarry is turned on.",
         {"Change Password Manually", "Done"}},
        {"no code, a user name that is no address", "a@b@shop.example", noCode, {"bob@shop.example"}, true, true, "Code Not Available",
         std::string(kNoCode) + "Verification codes are usually sent by email or text message. For the best results, enable notifications in Postwick, and make sure Wispcarry is turned on.",
         {"Change Password Manually", "Done"}},
        {"no code, the account's address known with other capitals beyond ASCII", "ÉLODIE@Shop.example", noCode, {"élodie@shop.example"}, true, true,
         "Code Not Available",
         std::string(kNoCode) + "Verification codes are usually sent by email or text message. For the best results, enable notifications in Postwick, and make sure Wispcarry is turned on.",
         {"Change Password Manually", "Done"}},
        {"no code, the account's address unknown, shown lower-cased beyond ASCII", "ÉLODIE@Shop.example", noCode, {"bob@shop.example"}, true, true,
         "Code Not Available",
         std::string(kNoCode) + "Verification codes are usually sent by email or text message. For the best results, add “élodie@shop.example” in Postwick, and make sure Wispcarry is turned on.",
         {"Change Password Manually", "Add Email Account", "Done"}},
        {"fixed", "ann", Status::success(), {}, true, true, "Password Fixed",
         "A strong password was created and saved for your “shop.example” account.", {"Show Account Details", "Done"}},
        {"queued", "ann", Status::of(Status::Case::queued), {}, true, false, "", "", {"Done"}},
    };
    for (const auto& c : cases) {
        // These three are made anew for each case, so nothing set in one reaches the next. The
        // bindings hold them by reference, so they must stand before the inspector, which is then
        // destroyed first.
        std::optional<Entry> shown = Entry{kSession, account(c.user), false, 0, c.status, false};
        std::optional<std::string> presented;
        std::optional<VXDeleteItemsAlertConfiguration> deleting;
        Inspector ui(automaticSecurityUpgradeEntryAlert(
            Text("Row"), Binding<std::optional<Entry>>([&] { return shown; }, [&](std::optional<Entry> e) { shown = std::move(e); }),
            c.offersDetails ? std::optional(Binding<std::optional<std::string>>([&] { return presented; }, [&](auto v) { presented = v; }))
                            : std::nullopt,
            c.offersDelete ? std::optional(Binding<std::optional<VXDeleteItemsAlertConfiguration>>([&] { return deleting; },
                                                                                                    [&](auto v) { deleting = v; }))
                           : std::nullopt,
            c.addresses));
        // An assertion, not an expectation: without an alert the checks below mean nothing, and
        // the test ends here with the name of the case.
        ASSERT_TRUE(ui.alert().exists()) << c.name;
        EXPECT_EQ(ui.alertTitle(), c.title) << c.name;
        if (!c.message.empty()) EXPECT_TRUE(ui.byText(c.message).exists()) << c.name;
        // Compares the whole list in order, so a missing, an extra or a moved button fails as well
        // as a wrong title.
        EXPECT_EQ(buttonTitles(ui), c.buttons) << c.name;
    }
}

// The alert of one entry with every binding and the opened links recorded.
struct RecordedAlert {
    // Filled from the start, so the alert is up as soon as the inspector is made; empty again once
    // the alert has closed.
    std::optional<Entry> shown;
    std::optional<std::string> presented;
    std::optional<VXDeleteItemsAlertConfiguration> deleting;
    // Filled by the replaced open-URL action, so that a press records the link and opens nothing.
    std::vector<std::string> opened;

    explicit RecordedAlert(Entry entry) : shown(std::move(entry)) {}
    // The closures hold `this`, so the object must stay where it is and outlive the inspector that
    // runs the view. Each test therefore declares it before the inspector.
    Element view() {
        // Both optional bindings are given, so the status alone decides the buttons. The address
        // list is empty, which makes any one-time-code failure offer the mail button.
        return automaticSecurityUpgradeEntryAlert(
                   Text("Row"), Binding<std::optional<Entry>>([this] { return shown; }, [this](std::optional<Entry> e) { shown = std::move(e); }),
                   Binding<std::optional<std::string>>([this] { return presented; }, [this](auto v) { presented = v; }),
                   Binding<std::optional<VXDeleteItemsAlertConfiguration>>([this] { return deleting; }, [this](auto v) { deleting = v; }), {})
            .environment(env::openURL, OpenURLAction{[this](const std::string& url) { opened.push_back(url); }});
    }
};

// Presses the first button with exactly this title and returns what the press reports. False also
// covers no alert and no such button, so callers assert the result before looking at effects.
bool pressAlertButton(Inspector& ui, const std::string& title) {
    const NodeRef first = ui.alert();
    if (!first || !first->parent) return false;
    if (const auto* buttons = first->parent->attachment(Slot::alert))
        for (const auto& node : buttons->nodes)
            if (NodeRef button(&ui.graph(), node); button.text() == title) return button.press();
    return false;
}

TEST(AutomaticSecurityUpgradeEntryAlertTest, EachButtonDoesItsOwnThingAndClosesTheAlert) {
    outside::dispatch::TestScheduler scheduler;
    // One account serves all three blocks, so the ids recorded by the bindings can be compared
    // with its own.
    const VXAccount ann = account("ann@shop.example");
    {
        // Wrong saved credentials lead to the branch with “Delete”, as the recorded alert has a
        // delete binding.
        RecordedAlert alert(Entry{kSession, ann, false, 0, Status::failed({KRTAutomaticPasswordChangeErrorCode::invalidSavedCredentialsRawValue}), false});
        Inspector ui(alert.view());
        ASSERT_TRUE(pressAlertButton(ui, "Delete"));
        ASSERT_TRUE(alert.deleting);
        // The size is asserted before the first element is read, which would be out of bounds in
        // an empty list.
        ASSERT_EQ(alert.deleting->accounts.size(), 1u);
        EXPECT_EQ(alert.deleting->accounts[0].id(), ann.id());
        // The delete handler sets only its own binding, so the emptied entry shows that the alert
        // closed by itself after the press.
        EXPECT_FALSE(alert.shown);
    }
    {
        // Success is not a failure, so the chain falls through to the details button.
        RecordedAlert alert(Entry{kSession, ann, false, 0, Status::success(), false});
        Inspector ui(alert.view());
        ASSERT_TRUE(pressAlertButton(ui, "Show Account Details"));
        // The recorded value is optional: had the button done nothing, it would be empty and
        // unequal to the id.
        EXPECT_EQ(alert.presented, ann.id());
        EXPECT_FALSE(alert.shown);
    }
    {
        // With no address known, offersAddMailAccount answers true before it looks at the user
        // name.
        RecordedAlert alert(Entry{kSession, ann, false, 0, Status::failed({codes::unableToSignInWithOneTimeCode}), false});
        Inspector ui(alert.view());
        ASSERT_TRUE(pressAlertButton(ui, "Add Email Account"));
        ASSERT_EQ(alert.opened.size(), 1u);
        // The link is parsed and turned back into text before it is opened; this checks that it
        // comes through unchanged.
        EXPECT_EQ(alert.opened[0], "x-zantic.systempreferences:com.zantic.Internet-Accounts-Settings.extension?ADD_ACCOUNT");
        EXPECT_FALSE(alert.shown);
    }
}

TEST(AutomaticSecurityUpgradeEntryAlertTest, AnOutcomeWithACompletionDateSaysWhenItEnded) {
    outside::dispatch::TestScheduler scheduler;
    const outside::Date when = outside::Date::fromUnixSeconds(1'800'000'000);
    // The expected time comes from the same formatter as the message, so the test holds in any
    // time zone and with any clock style.
    const std::string at = VXDateFormatter::shortTimeFormatter().format(when);
    struct Case {
        const char* name;
        Status status;
        std::string message;
    };
    // “fixed” and the first two failures carry the date and must name the time. The last repeats
    // the website error without a date, and its sentence must drop “at” along with the time.
    const Case cases[] = {
        {"fixed", Status::success(when), "A strong password was created and saved for your “shop.example” account today at " + at + "."},
        {"failed", Status::failed({codes::websiteError}, when),
         "Tallykeep couldn’t change the password for “shop.example” at " + at + ". You can change it on the website."},
        {"failed, saved password wrong", Status::failed({KRTAutomaticPasswordChangeErrorCode::invalidSavedCredentialsRawValue}, when),
         "Tallykeep couldn’t change the password for “shop.example” at " + at + " because the website didn’t accept the saved password."},
        {"failed without a completion date", Status::failed({codes::websiteError}),
         "Tallykeep couldn’t change the password for “shop.example”. You can change it on the website."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedAlert alert(Entry{kSession, account("ann"), false, 0, c.status, false});
        Inspector ui(alert.view());
        ASSERT_TRUE(ui.alert().exists());
        // Guards the comparison below: if the formatter gave an empty text, expected and shown
        // message would lack the time alike and still match.
        EXPECT_FALSE(at.empty());
        EXPECT_TRUE(ui.byText(c.message).exists()) << c.message;
    }
}

TEST(AutomaticSecurityUpgradeEntryAlertTest, ReturnActsAsDone) {
    outside::dispatch::TestScheduler scheduler;
    // A change in progress, with neither optional binding given, leaves “Done” as the only button,
    // so nothing else in the alert can answer the shortcut.
    std::optional<Entry> shown = Entry{kSession, account("ann"), false, 0, Status::of(Status::Case::inProgress), false};
    Inspector ui(automaticSecurityUpgradeEntryAlert(
        Text("Row"), Binding<std::optional<Entry>>([&] { return shown; }, [&](std::optional<Entry> e) { shown = std::move(e); }), std::nullopt,
        std::nullopt, {}));
    // Asserts that the shortcut was taken at all; otherwise an alert still open would not tell a
    // missing shortcut from a button that fails to close it.
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut::defaultAction()));
    // “Done” has an empty action, so the entry can only have been emptied by the alert closing
    // through its binding.
    EXPECT_FALSE(shown) << "the alert closed";
}

}  // namespace entry_alert_tests
