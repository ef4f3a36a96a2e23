// The save-password dialog over a real saved-account store of the test's own: its texts, the
// masked password, when Save may be used, the user name suggestions, and what saving and
// declining do to the store and report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Lockwell/BrowserPanels/VXAutoFillUsernameConfirmationDialog.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/ViewThatFits.h"
#include "Plinthor/Suggestions/XJSuggestedUserProvider.h"

namespace {

using Dialog = VXAutoFillUsernameConfirmationDialog;
using outside::URL;

// A string and not a char, because the bullet takes more than one byte in UTF-8; bullets()
// therefore appends it whole.
const std::string kBullet = "\u2022";

// Builds the expected mask for n characters. n counts bullets, not bytes, and 0 gives an empty
// string, as for an empty password.
std::string bullets(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += kBullet;
    return out;
}

// Stands in for the analytics logger and keeps the kept-or-changed answers in order. Comparing the
// whole vector with {true} or {false} checks both the value and that it was reported once. The
// other event is of no interest here and is dropped.
struct KeptSuggestions : KRTAnalyticsLogger {
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void didSuggestUsernameInPromptAndUserKeptSuggestion(bool kept) override { answers.push_back(kept); }
    std::vector<bool> answers;
};

// What the completion handler last reported. user stays empty when the dialog names none, which
// differs from an empty name. Assigning {} sets calls back to 0, so settle() waits again.
struct Outcome {
    bool saved = false;
    std::optional<std::string> user;
    KRTSavedAccountPtr account;
    int calls = 0;
};

// Gives each test a store in a temporary directory of its own, so no account carries over between
// tests. Work that ends later is driven by scheduler_: a test starts it, runs the scheduler until
// the answer is in, then looks at outcome_, accounts() and posted_.
class UsernameConfirmationDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        KRTSavedAccountStore::Options options;
        options.directory = directory_.path() / "store";
        options.externalChangePollInterval = outside::dispatch::Duration(0);
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so the tests may use
        // store_ without checking it.
        auto store = KRTSavedAccountStore::makeWithOptions(options);
        ASSERT_TRUE(store) << store.error().debugDescription();
        store_ = *store;
        // The subscription is kept in a member so that counting lasts for the whole test, not just
        // for SetUp.
        notifications_ = outside::NotificationCenter::defaultCenter().addObserver(
            VXDidPerformVorerodidVaultringAffectingOperationNotification, nullptr, nullptr, [this](const auto&) { ++posted_; });
    }

    // Makes a dialog on the test's store and logger, with its report going to outcome_. The result
    // is null for a page without a host, so a test that depends on the dialog asserts it first.
    std::shared_ptr<Dialog> make(std::optional<std::string> suggestion, std::string password, bool generated, bool allowEmpty = false,
                                 std::string url = "https://shop.example.com/login") {
        return Dialog::initWithURL(
            URL::parse(url).value(), std::move(suggestion), std::move(password), generated, allowEmpty,
            [this](bool saved, std::optional<std::string> user, KRTSavedAccountPtr account) {
                // The old calls is read before the new value is assigned, so the count goes up
                // although the whole struct is replaced. A second report would thus show as calls
                // == 2.
                outcome_ = {saved, std::move(user), std::move(account), outcome_.calls + 1};
            },
            {.store = store_, .suggestedUsers = XJSuggestedUserProvider::makeWithStore(store_), .analytics = analytics_});
    }
    // Puts an account straight into the store, past the dialog. It leaves outcome_ and posted_
    // alone, so tests can prepare accounts and still expect counts that come from the dialog.
    KRTSavedAccountPtr save(const std::string& user, const std::string& password, const std::string& site) {
        KRTSavedAccountPtr saved;
        store_->saveLogin({.user = user, .password = password, .userTypedSite = site}, [&](outside::Result<KRTSavedAccountPtr> r) {
            EXPECT_TRUE(r.ok()) << r.error().debugDescription();
            if (r) saved = *r;
        });
        // The callback writes to the local saved by reference, so the function must not return
        // before the answer has come.
        scheduler_.runUntil([&] { return saved != nullptr; });
        return saved;
    }
    // The live accounts, as "user password site" lines.
    std::vector<std::string> accounts() {
        std::vector<std::string> lines;
        for (const auto& account : store_->savedAccounts()) {
            std::string sites;
            for (const auto& site : account->siteURLStrings()) sites += " " + site;
            lines.push_back(account->user().value_or("") + " " + account->password().value_or("") + sites);
        }
        return lines;
    }
    // Returns at the first report. It comes back at once if outcome_ still holds an earlier one,
    // so loops reset outcome_ first; a test that must rule out a second report also runs the
    // scheduler until idle.
    void settle() { scheduler_.runUntil([&] { return outcome_.calls > 0; }); }

    // Declared first, so it is built before the store and destroyed after it.
    outside::dispatch::TestScheduler scheduler_;
    outside::testing::TemporaryDirectory directory_;
    std::shared_ptr<KRTSavedAccountStore> store_;
    std::shared_ptr<KeptSuggestions> analytics_ = std::make_shared<KeptSuggestions>();
    outside::Subscription notifications_;
    // Counts the notifications since SetUp. Nothing sets it back, so a test with several saves
    // compares it with a running total.
    std::atomic<int> posted_{0};
    Outcome outcome_;
};

// Not one character of the password is shown: one bullet a character, at most 36.
TEST(UsernameConfirmationDialogText, MasksEveryCharacterOfAtMost36) {
    // Lengths 36 and 40 stand on both sides of the limit: both give 36 bullets. The last case has
    // 4 characters in 6 bytes of UTF-8, so counting bytes would give two bullets too many.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"x", bullets(1)},
        {"Bob-Pw-3", bullets(8)},
        {std::string(36, 'a'), bullets(36)},
        {std::string(40, 'b'), bullets(36)},
        {"\u00e9t\u00e9!", bullets(4)},  // characters, not bytes
    };
    for (const auto& [password, shown] : cases) EXPECT_EQ(Dialog::_obfuscatedDisplayPasswordForPassword(password), shown) << password;
}

TEST(UsernameConfirmationDialogText, WindowLosesResizing) {
    EXPECT_EQ(Dialog::styleMaskForAppearingWindow(0xF), 0x200000007u);
    EXPECT_EQ(Dialog::styleMaskForAppearingWindow(0x1), 0x200000001u);
}

TEST_F(UsernameConfirmationDialogTest, TextsOfATypedAndOfAGeneratedPassword) {
    auto typed = make(std::string("ada"), "Typed-Pw-1", false);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->mainLabel.get(), "Save Password?");
    EXPECT_EQ(Dialog::titleTextForSavingNewPassword(), "Save Password?");
    EXPECT_EQ(typed->smallLabel.get(), "Enter the user name for this account to finish saving your password and allow Lumora to AutoFill.");
    EXPECT_EQ(typed->notNowKeyEquivalent.get(), "escape");
    EXPECT_EQ(typed->usernameText.get(), "ada");
    // "Typed-Pw-1" has 10 characters, hence 10 bullets.
    EXPECT_EQ(typed->passwordPlaceholder.get(), bullets(10));

    // With a generated password the request for a user name moves into the main label and the
    // small label is empty. The declining button also has no key, so Escape is not bound to it as
    // it is for a typed password.
    auto generated = make(std::nullopt, "Gen-Pw-2", true);
    ASSERT_TRUE(generated);
    // The page is on shop.example.com, but the text names the shorter example.com.
    EXPECT_EQ(generated->mainLabel.get(), "To save this password, enter the user name for your “example.com” account.");
    EXPECT_EQ(generated->smallLabel.get(), "");
    EXPECT_EQ(generated->notNowButtonTitle.get(), "Don’t Save");
    EXPECT_EQ(generated->notNowKeyEquivalent.get(), "");

    // The view shows the same: the texts, the masked password, Save and the other button.
    outside::ui::Inspector ui(outside::ui::Element(VXAutoFillUsernameConfirmationDialogView{generated}));
    EXPECT_TRUE(ui.byText("Don’t Save").exists()) << ui.dump();
    EXPECT_TRUE(ui.byId("SavePasswordButton").exists());
    EXPECT_TRUE(ui.byId("UsernameField").exists());
    // The buttons side by side when they fit 260 points at their natural widths (measured
    // across), else stacked with Save above, each filling the stack.
    const auto buttons = ui.byId("DialogButtons");
    ASSERT_TRUE(buttons.exists());
    EXPECT_EQ(buttons.style(outside::ui::viewThatFitsStyle), outside::ui::AnyTag(std::string("horizontal")));
    ASSERT_TRUE(buttons->frame());
    EXPECT_EQ(buttons->frame()->maxWidth, 260);
    // The inspector finds both layouts, whichever one is shown, so the place of an identifier in
    // the dumped text can serve as the order of the buttons.
    const std::string row = ui.byId("DialogButtonRow")->dump(), column = ui.byId("DialogButtonColumn")->dump();
    EXPECT_LT(row.find("NotNowButton"), row.find("SavePasswordButton"));
    EXPECT_LT(column.find("SavePasswordButton"), column.find("NotNowButton"));
    EXPECT_LT(ui.dump().find("DialogButtonRow"), ui.dump().find("DialogButtonColumn")) << "the row is offered first";
}

// The dialog is signed with the password manager's own icon, not a generic key symbol.
TEST_F(UsernameConfirmationDialogTest, TheIconIsThePasswordManagersOwn) {
    // Answers the same path and icon for whatever it is asked, so the test does not depend on what
    // is installed on the machine.
    struct KnowsTheApp final : outside::desktop::Workspace {
        std::vector<std::filesystem::path> urlsForApplicationsWithBundleIdentifier(std::string_view) override { return {"/apps/tallykeep"}; }
        std::optional<std::filesystem::path> iconForFile(const std::filesystem::path&) override { return "/icons/tallykeep.png"; }
    };
    // The shared workspace belongs to the whole process, not to this test, so it is set back at
    // the end.
    outside::desktop::Workspace::setShared(std::make_shared<KnowsTheApp>());
    auto dialog = make(std::string("ada"), "Pw-123", false);
    ASSERT_TRUE(dialog);
    outside::ui::Inspector ui(outside::ui::Element(VXAutoFillUsernameConfirmationDialogView{dialog}));
    const auto icon = ui.byId("PasswordManagerIcon");
    ASSERT_TRUE(icon.exists()) << ui.dump();
    EXPECT_NE(icon.symbol(), "key.fill");
    // When no icon is found, both sides are expected to be empty; the fallback symbol ruled out
    // above must not appear then either.
    EXPECT_EQ(icon.symbol(), hz_passwordManagerIcon().value_or(""));
    // The app's place is found once per process; when it was found, the icon is the app's.
    if (HZPasswordManagerIconBundlePath()) EXPECT_EQ(icon.symbol(), "file:/icons/tallykeep.png");
    outside::desktop::Workspace::setShared(nullptr);
}

TEST_F(UsernameConfirmationDialogTest, SaveIsEnabledByTheTrimmedUserNameOrTheEmptyNameFlag) {
    // The typing steps run in order on one dialog, so each also checks the change from the state
    // before it. atStart is the button's state before any typing.
    struct Case {
        std::optional<std::string> suggestion;
        bool allowEmpty;
        bool atStart;
        std::vector<std::pair<std::string, bool>> typing;
    };
    // Without the flag, " " trims to nothing and leaves Save off, while "\t a" trims to "a" and
    // turns it on. With the flag, blank text keeps it on. A suggested name turns it on from the
    // start, until the field is emptied.
    const Case cases[] = {
        {std::nullopt, false, false, {{" ", false}, {"\t a", true}, {"", false}}},
        {std::nullopt, true, true, {{"", true}, {"  ", true}}},
        {std::string("ada"), false, true, {{"", false}, {"b", true}}},
    };
    for (const auto& c : cases) {
        auto dialog = make(c.suggestion, "Pw-123", false, c.allowEmpty);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->savePasswordButtonEnabled.get(), c.atStart);
        for (const auto& [text, enabled] : c.typing) {
            dialog->controlTextDidChange(text);
            EXPECT_EQ(dialog->savePasswordButtonEnabled.get(), enabled) << "[" << text << "] allowEmpty=" << c.allowEmpty;
        }
    }
    // A suggestion that is blank once trimmed disables Save even where empty names may be saved.
    auto dialog = make(std::nullopt, "Pw-123", false, true);
    // The same two spaces, when typed, leave Save on in a dialog that allows empty names, as the
    // second case above shows. Typing and picking therefore follow different rules and need
    // separate checks.
    dialog->textFieldDidSelectSuggestionItem({"  ", "  "});
    EXPECT_FALSE(dialog->savePasswordButtonEnabled.get());
    dialog->textFieldDidSelectSuggestionItem({"bo", "bo"});
    EXPECT_TRUE(dialog->savePasswordButtonEnabled.get());
    EXPECT_EQ(dialog->usernameText.get(), "bo");
}

TEST_F(UsernameConfirmationDialogTest, SuggestsTheSitesNamesAndAPickedSuggestionClearsTheNextAnswerFirst) {
    // One match on the page's own host, one match on another site and one name without "ad". Both
    // matches are expected, so suggestions are not limited to accounts of the page's site.
    save("ada@example.com", "A-1", "shop.example.com");
    save("adam@other.org", "B-2", "other.org");
    save("zed@other.org", "C-3", "other.org");
    auto dialog = make(std::nullopt, "Pw-123", false);
    std::vector<Dialog::SuggestionResponse> answers;
    // Asks once and collects all that comes back. One request may be answered more than once, so
    // after the first new answer the scheduler runs until idle. The count is taken beforehand
    // because answers pile up across calls.
    auto ask = [&] {
        const auto before = answers.size();
        dialog->textFieldProvideUpdatedSuggestions(Dialog::Field::username, [&](Dialog::SuggestionResponse r) { answers.push_back(r); });
        scheduler_.runUntil([&] { return answers.size() > before; });
        scheduler_.runUntilIdle();
    };
    dialog->controlTextDidChange(" ad ");
    ask();
    // Nothing has been picked yet, so there is exactly one answer and no clearing one before it.
    // The asserts also guard the indexing below.
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].size(), 1u);
    std::vector<std::string> titles;
    for (const auto& item : answers[0][0]) titles.push_back(item.title);
    // The provider's own answer for the trimmed text, in its order; "zed" does not match.
    std::optional<std::vector<std::string>> provided;
    XJSuggestedUserProvider::makeWithStore(store_)->suggestedUsersPrioritizingExistingUsersForURL(
        URL::parse("https://shop.example.com/login").value(), std::string("ad"), 3, [&](std::vector<XJSuggestedUserPtr> users) {
            std::vector<std::string> values;
            for (const auto& user : users) values.push_back(user->value());
            // Passes the result on through the main queue, so provided is set there, whichever
            // queue the provider answers on.
            outside::dispatch::Queue::main()->async([&provided, values] { provided = values; });
        });
    scheduler_.runUntil([&] { return provided.has_value(); });
    // Compared before sorting, since the dialog must keep the provider's order. The sort after it
    // merely lets the names be checked against a fixed list.
    EXPECT_EQ(titles, provided.value_or(std::vector<std::string>{}));
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"ada@example.com", "adam@other.org"}));
    EXPECT_EQ(answers[0][0][0].representedObject, answers[0][0][0].title);

    // The password field gets no answer.
    bool answered = false;
    dialog->textFieldProvideUpdatedSuggestions(Dialog::Field::password, [&](Dialog::SuggestionResponse) { answered = true; });
    // No answer is expected, so there is no condition to wait for; running until idle gives a
    // wrong answer the chance to arrive.
    scheduler_.runUntilIdle();
    EXPECT_FALSE(answered);

    dialog->textFieldDidSelectSuggestionItem(answers[0][0][0]);
    // Emptied so that index 0 is the first answer to the request after the pick.
    answers.clear();
    ask();
    ASSERT_GE(answers.size(), 2u);
    EXPECT_TRUE(answers[0].empty()) << "the first answer after a pick is empty";
    EXPECT_FALSE(answers[1].empty());
}

TEST_F(UsernameConfirmationDialogTest, SavingAddsATrimmedAccountForThePagesSite) {
    // The suggestion "ada" is replaced before saving, which is why the logger hears false further
    // down. The address has a port and a path to show which parts the saved site keeps.
    auto dialog = make(std::string("ada"), "New-Pw-1", false, false, "http://127.0.0.1:8123/signup");
    bool dismissed = false;
    dialog->onDismiss = [&] { dismissed = true; };
    dialog->controlTextDidChange("  ada@example.com\t");
    dialog->savePassword();
    settle();
    EXPECT_TRUE(outcome_.saved);
    EXPECT_EQ(outcome_.user, "ada@example.com");
    ASSERT_TRUE(outcome_.account);
    EXPECT_EQ(outcome_.account->user(), "ada@example.com");
    // The scheme and the port stay and "/signup" goes; the spaces and the tab around the name are
    // gone too.
    EXPECT_EQ(accounts(), (std::vector<std::string>{"ada@example.com New-Pw-1 http://127.0.0.1:8123"}));
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(posted_, 1);
    EXPECT_EQ(analytics_->answers, std::vector<bool>{false});
}

TEST_F(UsernameConfirmationDialogTest, SavingUpdatesTheOneAccountOfThatUserOnTheHost) {
    // Three accounts to tell apart: the one to update, another user on the same host, and the same
    // user on the parent domain. The last two must come out unchanged.
    save("ada@example.com", "Old-Pw-1", "shop.example.com");
    save("bob@example.com", "Bob-Pw-2", "shop.example.com");
    save("ada@example.com", "Elsewhere-3", "example.com");
    auto dialog = make(std::string("ADA@example.com"), "Changed-Pw-4", false);
    dialog->savePassword();
    settle();
    EXPECT_TRUE(outcome_.saved);
    ASSERT_TRUE(outcome_.account);
    EXPECT_EQ(outcome_.account->password(), "Changed-Pw-4");
    auto lines = accounts();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"ada@example.com Changed-Pw-4 https://shop.example.com",
                                               "ada@example.com Elsewhere-3 https://example.com",
                                               "bob@example.com Bob-Pw-2 https://shop.example.com"}));
    // The suggested name was saved without an edit, so it counts as kept.
    EXPECT_EQ(analytics_->answers, std::vector<bool>{true});
    EXPECT_EQ(posted_, 1);
}

// Save pressed twice, then "Not Now", before the store answers: one save, reported as a save.
TEST_F(UsernameConfirmationDialogTest, ASaveInFlightTakesNoSecondSaveAndNoDecline) {
    auto dialog = make(std::string("ada@example.com"), "New-Pw-6", false);
    dialog->savePassword();
    EXPECT_FALSE(dialog->savePasswordButtonEnabled.get());
    dialog->savePassword();
    dialog->doNotSave();
    settle();
    // settle() stops at the first report, so the rest of the queued work must run before calls can
    // show that no second one follows.
    scheduler_.runUntilIdle();
    EXPECT_EQ(outcome_.calls, 1);
    EXPECT_TRUE(outcome_.saved);
    EXPECT_EQ(accounts(), (std::vector<std::string>{"ada@example.com New-Pw-6 https://shop.example.com"}));
    EXPECT_EQ(posted_, 1);
}

// In the dialog's window, Save (a click or Return) followed by anything the person does before
// the store answers: both buttons are off from the first press on, typing or picking a name
// does not turn Save back on, there is one save, and the dialog ends once with it. A host that
// lets go of the dialog meanwhile still hears of the save.
TEST_F(UsernameConfirmationDialogTest, ASaveOutKeepsBothButtonsOffAndEndsTheDialogOnceOnItsAnswer) {
    using outside::ui::KeyboardShortcut;
    using outside::ui::EventModifiers;
    // then is what the person does while the save is out; it gets the dialog by reference, so it
    // does not keep it alive. hostLetsGo makes the test drop its own pointer afterwards.
    struct Case {
        const char* name;
        bool firstByReturn;
        std::function<void(outside::ui::Inspector&, Dialog&)> then;
        bool hostLetsGo = false;
    };
    const KeyboardShortcut escape{"escape", EventModifiers::none};
    // press() and shortcut() tell whether the action was taken, so false means that the disabled
    // control ignored it.
    const Case cases[] = {
        {"two clicks on Save", false, [](auto& ui, auto&) { EXPECT_FALSE(ui.byId("SavePasswordButton").press()); }},
        {"Return, then a click on Save", true, [](auto& ui, auto&) { EXPECT_FALSE(ui.byId("SavePasswordButton").press()); }},
        {"Return twice", true, [](auto& ui, auto&) { EXPECT_FALSE(ui.shortcut(KeyboardShortcut::defaultAction())); }},
        {"Return, then a click on Not Now", true, [](auto& ui, auto&) { EXPECT_FALSE(ui.byId("NotNowButton").press()); }},
        {"a click, then Escape", false, [escape](auto& ui, auto&) { EXPECT_FALSE(ui.shortcut(escape)); }},
        {"Return, then typing and Return", true,
         [](auto& ui, auto&) {
             ui.byId("UsernameField").type("bob@example.com");
             EXPECT_FALSE(ui.shortcut(KeyboardShortcut::defaultAction()));
         }},
        {"a click, then a picked name and a click", false,
         [](auto& ui, auto& dialog) {
             dialog.textFieldDidSelectSuggestionItem({"bob@example.com", "bob@example.com"});
             ui.update();
             EXPECT_FALSE(ui.byId("SavePasswordButton").press());
         }},
        {"a click, then the host lets go of the dialog", false, [](auto&, auto&) {}, true},
    };
    // posted_ runs on through the loop while outcome_ is reset, so the expected number grows by
    // one a case.
    int expectedPosts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outcome_ = {};
        int dismissals = 0;
        // All cases save the same user on the same host, so later ones update the account left by
        // the first. A password of its own lets each case prove that its save reached the store.
        const std::string password = std::string("Pw-") + c.name;
        auto dialog = make(std::string("ada@example.com"), password, false);
        ASSERT_TRUE(dialog);
        dialog->onDismiss = [&dismissals] { ++dismissals; };
        {
            // The inspector and its view hold the dialog too. They live in a block of their own so
            // that the reset after it really gives up the test's last pointer.
            outside::ui::Inspector ui(outside::ui::Element(VXAutoFillUsernameConfirmationDialogView{dialog}));
            ASSERT_TRUE(c.firstByReturn ? ui.shortcut(KeyboardShortcut::defaultAction()) : ui.byId("SavePasswordButton").press());
            // Brings the inspected view up to date after the press, before the button states are
            // read.
            ui.update();
            EXPECT_FALSE(ui.byId("SavePasswordButton").isEnabled());
            EXPECT_FALSE(ui.byId("NotNowButton").isEnabled());
            c.then(ui, *dialog);
            ui.update();
            EXPECT_FALSE(ui.byId("SavePasswordButton").isEnabled());
            EXPECT_FALSE(ui.byId("NotNowButton").isEnabled());
        }
        if (c.hostLetsGo) dialog.reset();
        settle();
        scheduler_.runUntilIdle();
        ++expectedPosts;
        EXPECT_EQ(outcome_.calls, 1);
        EXPECT_TRUE(outcome_.saved);
        EXPECT_EQ(outcome_.user, "ada@example.com");
        EXPECT_EQ(dismissals, 1);
        EXPECT_EQ(posted_, expectedPosts);
        const auto lines = accounts();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "ada@example.com " + password + " https://shop.example.com"), 1);
    }
}

// The store refuses a second account of the same user on the host (here one on another port,
// so no exact match to update): the host hears that nothing was saved.
TEST_F(UsernameConfirmationDialogTest, ASaveTheStoreRefusesIsReportedAsNoSave) {
    save("ada@example.com", "Other-Port-Pw", "https://127.0.0.1");
    auto dialog = make(std::string("ada@example.com"), "New-Pw-5", false, false, "http://127.0.0.1:8123/signup");
    dialog->savePassword();
    settle();
    EXPECT_FALSE(outcome_.saved);
    // A refused save still reports the name that was tried, but no account. Declining, in
    // contrast, reports no name at all.
    EXPECT_EQ(outcome_.user, "ada@example.com");
    EXPECT_FALSE(outcome_.account);
    EXPECT_EQ(posted_, 0);
    EXPECT_EQ(accounts(), (std::vector<std::string>{"ada@example.com Other-Port-Pw https://127.0.0.1"}));
}

TEST_F(UsernameConfirmationDialogTest, DecliningRemovesOnlyAGeneratedPasswordSavedBareWithoutAUserName) {
    // Just the first case, generated and without notes, ends in removal. The other two change one
    // condition each: notes were added, or the password was not generated.
    struct Case {
        bool generated;
        bool withNotes;
        bool removed;
    };
    for (const Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        // Same host and password as the dialog made below, with an empty user name.
        auto bare = save("", "Bare-Pw-9", "shop.example.com");
        ASSERT_TRUE(bare);
        if (c.withNotes) {
            auto request = std::make_shared<KRTSavedAccountChangeRequest>();
            request->setSavedAccount(bare);
            request->notesEntry = "door code 4411";
            bool changed = false;
            store_->changeSavedAccountWithRequest(request, [&](KRTSavedAccountPtr) { changed = true; });
            // The note must be in the store before the dialog declines, or the account would still
            // look bare.
            scheduler_.runUntil([&] { return changed; });
        }
        outcome_ = {};
        auto dialog = make(std::nullopt, "Bare-Pw-9", c.generated);
        dialog->doNotSave();
        settle();
        EXPECT_FALSE(outcome_.saved);
        EXPECT_FALSE(outcome_.user);
        // The report carries an account exactly when one was removed.
        EXPECT_EQ(outcome_.account != nullptr, c.removed) << "generated=" << c.generated << " notes=" << c.withNotes;
        EXPECT_EQ(accounts().empty(), c.removed);
        // Declining posts no notification, not even when it removes the account.
        EXPECT_EQ(posted_, 0);
        // Each case starts from an empty store.
        for (const auto& account : store_->savedAccounts()) {
            bool gone = false;
            // Passing all of the account's own credential types removes it completely, so the next
            // case does not meet a leftover with the same password.
            store_->removeCredentialTypes(account->credentialTypes(), account, [&] { gone = true; });
            scheduler_.runUntil([&] { return gone; });
        }
    }
}

TEST_F(UsernameConfirmationDialogTest, APageWithoutAHostReportsNothingSavedAndMakesNoDialog) {
    EXPECT_FALSE(make(std::string("ada"), "Pw-1", false, false, "about:blank"));
    // The scheduler has not run here: the report is made before the call that returns null comes
    // back.
    EXPECT_EQ(outcome_.calls, 1);
    EXPECT_FALSE(outcome_.saved);
    EXPECT_FALSE(outcome_.account);
}

}  // namespace
