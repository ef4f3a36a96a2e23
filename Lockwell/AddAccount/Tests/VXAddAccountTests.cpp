// The add-account sheet and its model, headless, on a real saved-account store in the test's
// private home: what a save stores, when it asks first, what it refuses, and what Cancel does.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <memory>
#include <optional>

#include "Lockwell/AddAccount/VXAddAccountModel.h"
#include "Lockwell/AddAccount/VXAddAccountView.h"
#include "Lockwell/AddAccount/VXMaskmailManager.h"
#include "Lockwell/AddAccount/VXSetUpVerificationCodeAlertViewModifier.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/Tests/Support/QRCodeImages.h"
#include "Outside/UI/Pasteboard.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Node.h"

using namespace outside::ui;
using SaveOutcome = VXAddAccountModel::SaveOutcome;
using Dialog = VXNewAccountConfirmationDialogViewModifier::Configuration;

namespace {

// The sheet's tests share a real store and groups from a mock provider. A test makes a model,
// presents it in an Inspector, acts on rows by their identifiers, drives the scheduler and then
// looks in three places: the saved accounts, the completions and the count of dismissals.
class AddAccountTest : public ::testing::Test {
protected:
    // The order matters: the account store wraps the saved-account store, and the scope needs both
    // stores and the defaults before it can put them in place of the app's own. Models are made
    // after this, so they work on the test's private data. The final run finishes work the stores
    // queued while they were being made.
    void SetUp() override {
        saved = lockwell::testing::openPrivateSavedAccountStore(home.path());
        ASSERT_TRUE(saved);
        store = VXAccountStore::make(saved);
        groups = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
        auto defaultsMade = outside::Defaults::makeUnshared("com.zantic.Lockwell.AddAccountTests", home.path() / "defaults");
        ASSERT_TRUE(defaultsMade);
        defaults = *defaultsMade;
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(VXDependencyStoreProxy()
                                                                    .overriding(VXDependencyKeyPaths::accountStore, store)
                                                                    .overriding(VXDependencyKeyPaths::groupsStore, groups)
                                                                    .overriding(VXDependencyKeyPaths::appDefaults, defaults));
        run();
    }

    // The overrides go first, so nothing can reach a store through them while the stores are being
    // released. The queue is then run once more, so that work still waiting ends while the
    // scheduler and the private home exist. The home override belongs to the process, not to the
    // fixture, and would otherwise carry over into the next test.
    void TearDown() override {
        scope.reset();
        store.reset();
        saved.reset();
        run();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    // Queued work, such as the store's answer to a save, waits until the scheduler is driven. A
    // test therefore calls this between an action and a look at its result.
    void run() { scheduler.runUntilIdle(); }

    // The completion's answers are collected in order: true after a save, false after Cancel. A
    // refused save adds nothing, which is how the tests tell a sheet that stayed open from one
    // that ended.
    std::shared_ptr<VXAddAccountModel> makeModel(VXAddAccountModel::Configuration configuration = {}) {
        return VXAddAccountModel::make(std::move(configuration), [this](bool saved) { completions.push_back(saved); });
    }

    // The sheet as the window presents it: its dismiss action counts requests.
    std::unique_ptr<Inspector> present(const std::shared_ptr<VXAddAccountModel>& model,
                                       VXAddAccountView::PresentationStyle style = VXAddAccountView::PresentationStyle::sheet) {
        // What the window normally supplies is built by hand: a dismiss action that counts, and an
        // action that names the current window. Without the second, the form is shown as if it
        // stood in no window.
        EnvironmentValues environment;
        environment = environment.with(env::dismiss, DismissAction{[this] { ++dismissals; }});
        if (inWindow) {
            environment = environment.with(env::currentWindow, CurrentWindowAction{[](const auto& receive) {
                                               receive(WindowIdentity{"window-1", "Passwords"});
                                           }});
        }
        // Showing the form can queue work, so the queue is run first and the tree is rebuilt from
        // the resulting state afterwards. In the other order the returned tree could still show
        // the state before that work.
        auto ui = std::make_unique<Inspector>(Element(VXAddAccountView(model, style)), environment);
        run();
        ui->update();
        return ui;
    }

    // Read at the moment of presenting, so a test has to change it before it calls present().
    bool inWindow = true;  // whether the presented form knows its window

    // Looks in the underlying store rather than in the model or the account store, so a match
    // proves that the account was really written. An account without a user name counts as the
    // empty one, which lets a test find it with "". The first match wins, and null means that
    // there is none.
    KRTSavedAccountPtr savedAccountFor(const std::string& user) {
        for (const auto& account : saved->savedAccounts())
            if (account->user().value_or("") == user) return account;
        return nullptr;
    }

    // Four accounts with this user name, enough for it to be suggested.
    void saveFourTimes(const std::string& user, const std::string& sitePrefix) {
        // Each round uses a site of its own, so no two saves meet as the same account: the prefix
        // "site" gives site0.example to site3.example, with the passwords Pass-word-0 to
        // Pass-word-3.
        for (int i = 0; i < 4; ++i) saveDirectly(user, sitePrefix + std::to_string(i) + ".example", "Pass-word-" + std::to_string(i));
    }
    // Focus comes before the text, because suggestions belong to a field that has the focus. The
    // run afterwards lets the lookup deliver its answer. Typing puts the given text in place of
    // what the field held, so the same call can also write an equal value again.
    void typeUserName(Inspector& ui, const std::string& text) {
        input(ui, "UserNameTextField").focus();
        input(ui, "UserNameTextField").type(text);
        run();
    }
    // Puts an account in place without the sheet and its questions, to serve as what the store
    // already holds. The expectation sits in the callback and is checked during the run, so a
    // refused save fails the test that asked for it.
    void saveDirectly(const std::string& user, const std::string& site, const std::string& password, std::string notes = "") {
        VXSaveAccountRequest request{user, password, site, std::move(notes), "", std::nullopt, std::nullopt};
        store->saveAccount(request, [](std::optional<VXAccount> account) { EXPECT_TRUE(account); });
        run();
    }

    // The password shows (and takes typing) once the person goes into it.
    static bool typePassword(Inspector& ui, const std::string& text) {
        // False when the field cannot take the focus; the text is then not typed at all. Otherwise
        // the text replaces the strong password that the row filled in by itself.
        return input(ui, "PasswordTextField").focus() && input(ui, "PasswordTextField").type(text);
    }
    // The row that holds the focus (a shared text field's input, and the shared password
    // field, count as their row).
    static std::string focusedIdentifier(Inspector& ui) {
        // The tree is refreshed first, since a focus change made by the last action shows after an
        // update. The walk then climbs from the focused node past inner and unnamed nodes to the
        // first one with a row's name: from "VXTextFieldInput" up to "UserNameTextField", for
        // example. An empty string means that nothing has the focus.
        ui.update();
        const Node* node = ui.graph().focusedNode().get();
        while (node && (node->identifier() == "VXTextFieldInput" || node->identifier() == "PasswordField" || node->identifier().empty()))
            node = node->parent;
        return node ? node->identifier() : std::string();
    }
    // The text field of a row built on the shared text field.
    static NodeRef input(Inspector& ui, const char* row) { return ui.byId(row).byKind(Kind::textField); }

    // Members are destroyed in the reverse of this order, so the directory and the scheduler,
    // which stand first, outlive the stores, the defaults and the scope that depend on them. Keep
    // them at the top.
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTSavedAccountStore> saved;
    std::shared_ptr<VXAccountStore> store;
    std::shared_ptr<VXGroupsStore> groups;
    std::shared_ptr<outside::Defaults> defaults;
    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
    // Gathers the answers of all models made in one test. A test that goes through several sheets
    // clears it, and the dismissals where it counts them, at the start of a round.
    std::vector<bool> completions;
    int dismissals = 0;
};

// --- The model's rules ----------------------------------------------------------------------

TEST(AddAccountModelRules, EffectiveTitleAndWebsite) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        std::string title, website, customTitle, effectiveWebsite;
    };
    // Both inputs are trimmed and the website is lower-cased before they are compared. With
    // "Shop.net" and no website, the title moves over and leaves no title behind. With "shop.net"
    // and "other.org" the website is already given, so the title stays even though it looks like a
    // site.
    const Case cases[] = {
        {"Shop.net", "", "", "shop.net"},         // a title that is a site becomes the website
        {"Bank", "bank", "", "bank"},             // a title repeating the site is no title
        {"My Bank", "Bank.com", "My Bank", "bank.com"},
        {"  Mail  ", " MAIL.example.com ", "Mail", "mail.example.com"},
        {"shop.net", "other.org", "shop.net", "other.org"},
        {"", "", "", ""},
        // Every Unicode blank is trimmed, and letters beyond ASCII are lower-cased too.
        {"\u00A0Bank\u3000", "\u2003BÜCHER.example\u202F", "Bank", "bücher.example"},
        {"\u2009Bücher\u2028", "BÜCHER", "", "bücher"},
        {"\u00A0\u2003", "", "", ""},
    };
    for (const auto& c : cases) {
        // A fresh model for each row, so that no input is left from the row before. It gets no
        // completion handler, for nothing is saved here.
        auto model = VXAddAccountModel::make({}, nullptr, {});
        model->titleInput.set(c.title);
        model->websiteInput.set(c.website);
        EXPECT_EQ(model->effectiveCustomTitleAndWebsite(), (VXAddAccountModel::CustomTitleAndWebsite{c.customTitle, c.effectiveWebsite}))
            << c.title << " / " << c.website;
    }
}

TEST(AddAccountModelRules, TitleLooksLikeWebsite) {
    // A dot needs text on both sides, which rules out ".net" and "shop.". Without a dot,
    // "localhost" passes, and so does a name followed by a port, as in "intranet:8080"; a dot just
    // before the port spoils it. Blanks around the title do not count.
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true}, {"intranet:8080", true}, {"intranet.:8080", false}, {"shop.net", true},
        {".net", false},     {"shop.", false},        {"shop", false},           {" \tshop.net\t ", true},
    };
    for (const auto& [title, expected] : cases) EXPECT_EQ(VXAddAccountModel::titleLooksLikeWebsite(title, ""), expected) << title;
    // The same title that passes beside an empty website fails here, because it only repeats the
    // site already entered.
    EXPECT_FALSE(VXAddAccountModel::titleLooksLikeWebsite("shop.net", "shop.net"));
}

TEST_F(AddAccountTest, InitialStateFromTheConfiguration) {
    // The configuration is given by position: the website first, then the password. Both must show
    // in the inputs at once.
    auto model = makeModel({"example.com", "Generated-Pass-12345", std::nullopt, std::nullopt});
    EXPECT_EQ(model->websiteInput.get(), "example.com");
    EXPECT_EQ(model->passwordInput.get(), "Generated-Pass-12345");
    // Later edits reach this value after a pause, but the first one is there immediately;
    // otherwise a sheet opened for a known site would start without its heading.
    EXPECT_EQ(model->debouncedEffectiveCustomTitleAndWebsite.get().website, "example.com");
    EXPECT_EQ(model->suggestedTitle(), "example.com");
    // A prefilled site and password are not the user's typing; focusing the password is.
    EXPECT_FALSE(model->hasEnteredData());
    model->didFocusPasswordField.set(true);
    EXPECT_TRUE(model->hasEnteredData());

    // An app's address is no website, so the field stays empty and the person does not see it. The
    // model keeps it aside and hands it to the save request whole, with the query after the
    // question mark.
    auto app = makeModel({"app://com.example.notes?name=Notes", "", std::nullopt, std::nullopt});
    EXPECT_EQ(app->websiteInput.get(), "");
    const auto request = app->makeSaveAccountRequest();
    EXPECT_EQ(request.appURLString, std::optional<std::string>("app://com.example.notes?name=Notes"));
}

// --- Saving through the sheet ---------------------------------------------------------------

TEST_F(AddAccountTest, FilledSheetSavesIntoTheStoreAndCloses) {
    auto model = makeModel();
    auto ui = present(model);
    ASSERT_TRUE(ui->byId("NewPasswordView"));
    // The password row offers a strong password at once.
    EXPECT_FALSE(model->passwordInput.get().empty());

    // Everything logged from here until GetCapturedStderr is collected, typing as well as saving.
    // The last check of the test searches it for the plain password, which must not turn up.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(ui->byId("TitleFieldInput").type("Example Mail"));
    ASSERT_TRUE(input(*ui, "UserNameTextField").type("ann@example.com"));
    ASSERT_TRUE(typePassword(*ui, "Tr0ub4dour-and-more"));
    ASSERT_TRUE(input(*ui, "WebsiteTextField").type("mail.example.com"));
    ASSERT_TRUE(ui->byId("NotesTextField").type("work account"));
    // The title, user name, password, website and notes are all filled, so no question comes
    // between this press and the store, and one run is enough to finish the save.
    ASSERT_TRUE(ui->byId("SaveButton").press());
    run();
    ui->update();
    const std::string log = testing::internal::GetCapturedStderr();

    auto account = savedAccountFor("ann@example.com");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->password().value_or(""), "Tr0ub4dour-and-more");
    EXPECT_EQ(account->notesEntry().value_or(""), "work account");
    EXPECT_EQ(account->customTitle().value_or(""), "Example Mail");
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_EQ(dismissals, 1);
    // The model stays marked as submitted after a success, and the button follows it. A second
    // press while the sheet is closing therefore cannot save the account twice.
    EXPECT_TRUE(model->accountWasSubmitted.get());
    EXPECT_FALSE(ui->byId("SaveButton").isEnabled());
    EXPECT_EQ(log.find("Tr0ub4dour-and-more"), std::string::npos);
}

TEST_F(AddAccountTest, CommandSSavesLikeTheButton) {
    // The empty password in the configuration is no obstacle: the password row fills in a strong
    // one when it is shown. Only the user name is left to type before the shortcut can save.
    auto model = makeModel({"example.org", "", std::nullopt, std::nullopt});
    auto ui = present(model);
    input(*ui, "UserNameTextField").type("bob");
    ASSERT_TRUE(ui->shortcut({"s", EventModifiers::command}));
    run();
    EXPECT_TRUE(savedAccountFor("bob"));
    EXPECT_EQ(completions, std::vector<bool>{true});
}

// The website, the typed user name and the suggested password would be enough for a save, so the
// empty store shows that it was Cancel that kept the account out. The completion still gets its
// one answer, and the sheet is dismissed once.
TEST_F(AddAccountTest, CancelSavesNothingAndReportsFalse) {
    auto model = makeModel({"example.com", "", std::nullopt, std::nullopt});
    auto ui = present(model);
    input(*ui, "UserNameTextField").type("ann");
    // The sheet's toolbar puts Cancel and Save in its cancelling and confirming places.
    EXPECT_EQ(ui->byId("CancelButton").style("toolbarPlacement"), AnyTag(std::string("cancellationAction")));
    EXPECT_EQ(ui->byId("SaveButton").style("toolbarPlacement"), AnyTag(std::string("confirmationAction")));
    ASSERT_TRUE(ui->byId("CancelButton").press());
    run();
    EXPECT_TRUE(saved->savedAccounts().empty());
    EXPECT_EQ(completions, std::vector<bool>{false});
    EXPECT_EQ(dismissals, 1);
}

// A missing website or user name asks first; cancelling the question sends the user to the
// row to fill, confirming goes on to the store, which still refuses an account without a site.
TEST_F(AddAccountTest, MissingWebsiteOrUserNameAsksFirst) {
    struct Case {
        std::string title, user, website;
        bool missingWebsite;
        const char* fieldAfterCancel;
        bool storedAfterConfirm;
    };
    // The order of the rows matters, since every round below expects an empty store before it
    // answers the question. The first row stores nothing even when confirmed, for the store
    // refuses an account without a site. The second does store its account when confirmed, so it
    // has to be last.
    const Case cases[] = {
        {"Bank", "ann", "", true, "WebsiteTextField", false},
        {"", "", "bank.example.com", false, "UserNameTextField", true},
    };
    for (const auto& c : cases) {
        // Cancelling is tried before confirming for the same reason: it leaves the store empty for
        // the round that follows.
        for (const bool confirm : {false, true}) {
            completions.clear();
            dismissals = 0;
            auto model = makeModel();
            auto ui = present(model);
            ui->byId("TitleFieldInput").type(c.title);
            input(*ui, "UserNameTextField").type(c.user);
            input(*ui, "WebsiteTextField").type(c.website);
            ui->byId("SaveButton").press();
            run();
            auto dialog = model->newAccountConfirmationDialogConfiguration.get();
            ASSERT_TRUE(dialog) << c.title;
            // The question must fit the gap: the dialog's case tells a missing website from a
            // missing user name, and the label of its first button depends on it.
            EXPECT_EQ(std::holds_alternative<Dialog::MissingWebsite>(dialog->confirmationCase), c.missingWebsite);
            ASSERT_TRUE(ui->confirmationDialog());
            EXPECT_TRUE(saved->savedAccounts().empty());

            // Both dialogs share "Save Anyway", while the way back is named after the row it leads
            // to.
            ASSERT_TRUE(ui->byText(confirm ? "Save Anyway" : (c.missingWebsite ? "Add Website" : "Add User Name")).press());
            run();
            ui->update();
            // Either answer takes the question away; a configuration left in place would keep the
            // dialog up.
            EXPECT_FALSE(model->newAccountConfirmationDialogConfiguration.get());
            if (!confirm) {
                // Going back ends no sheet: the focus moves to the empty row and the completion is
                // not called, so the person can go on filling in the form.
                EXPECT_EQ(focusedIdentifier(*ui), c.fieldAfterCancel);
                EXPECT_TRUE(completions.empty());
                continue;
            }
            EXPECT_EQ(savedAccountFor(c.user) != nullptr, c.storedAfterConfirm) << c.title;
            // For the row without a website, confirming gives no completion and no dismissal,
            // because the store's refusal keeps the sheet open. For the row without a user name
            // there is one of each.
            EXPECT_EQ(completions, c.storedAfterConfirm ? std::vector<bool>{true} : std::vector<bool>{});
            EXPECT_EQ(dismissals, c.storedAfterConfirm ? 1 : 0);
            if (!c.storedAfterConfirm) {
                // Refused: the alert explains, and Save works again.
                EXPECT_TRUE(model->canSaveUserAlertConfiguration.get());
                EXPECT_FALSE(model->accountWasSubmitted.get());
                EXPECT_TRUE(ui->byId("SaveButton").isEnabled());
            }
        }
    }
}

TEST_F(AddAccountTest, EmptyPasswordIsRefusedWithAnAlert) {
    auto model = makeModel({"example.com", "", std::nullopt, std::nullopt});
    auto ui = present(model);
    input(*ui, "UserNameTextField").type("ann");
    // The row has already filled in a strong password, so an empty one has to be typed over it.
    // Without this step the account would be saved.
    typePassword(*ui, "");
    ui->byId("SaveButton").press();
    run();
    ui->update();
    auto alert = model->canSaveUserAlertConfiguration.get();
    ASSERT_TRUE(alert);
    // The alert carries the store's own reason, so the check is on the error code and not on its
    // wording.
    EXPECT_EQ(alert->errorCode, KRTSavedAccountStoreSaveUserErrorCode::EmptyPassword);
    EXPECT_TRUE(ui->alert());
    EXPECT_TRUE(saved->savedAccounts().empty());
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(dismissals, 0);
    // A refusal must give the button back, or the person could not try again after entering a
    // password.
    EXPECT_TRUE(ui->byId("SaveButton").isEnabled());
}

TEST_F(AddAccountTest, SuppressedQuestionsSaveStraightAway) {
    // The key is set before the model is made and before it saves. It turns off the question that
    // the missing user name would raise, as the test above shows for a sheet without this setting.
    defaults->setBool(true, VXNewAccountConfirmationDialogViewModifier::suppressDialogsUserDefaultKey);
    auto model = makeModel({"example.com", "Pass-word-1234", std::nullopt, std::nullopt});
    std::optional<SaveOutcome> outcome;
    // Saving through the model needs no view. The outcome stays empty until the callback runs, so
    // a save that never answered would fail the comparison below.
    model->save(true, [&](SaveOutcome o) { outcome = o; });
    run();
    EXPECT_EQ(outcome, SaveOutcome::saved);
    EXPECT_FALSE(model->newAccountConfirmationDialogConfiguration.get());
    // The account was stored without a user name, which the helper finds under the empty text.
    EXPECT_TRUE(savedAccountFor(""));
}

// Two rounds on one store: "bob" has no notes and gets new ones, then "ann" has notes and none are
// typed. In both, the site and user name match a saved account, so the model offers to update it.
TEST_F(AddAccountTest, ExistingAccountIsUpdatedOnConfirmation) {
    for (const bool hadNotes : {false, true}) {
        completions.clear();
        const std::string user = hadNotes ? "ann" : "bob";
        saveDirectly(user, "example.com", "Old-Password-111", hadNotes ? "old notes" : "");
        auto model = makeModel({"example.com", "", std::nullopt, std::nullopt});
        auto ui = present(model);
        input(*ui, "UserNameTextField").type(user);
        typePassword(*ui, "New-Password-222");
        ui->byId("NotesTextField").type(hadNotes ? "" : "new notes");
        ui->byId("SaveButton").press();
        run();
        auto dialog = model->newAccountConfirmationDialogConfiguration.get();
        ASSERT_TRUE(dialog);
        // The conflict is recognised before anything is written, and the dialog is what leads to
        // the update. The refresh below is needed so that its button is in the tree when the test
        // presses it.
        ASSERT_TRUE(std::holds_alternative<Dialog::ConflictingAccount>(dialog->confirmationCase));
        ui->update();
        ASSERT_TRUE(ui->byText("Update").press());
        run();
        auto account = savedAccountFor(user);
        ASSERT_TRUE(account);
        // One account after the first round and two after the second: each round brought one
        // through saveDirectly, and the update changed it in place. A third would mean that the
        // sheet had added a copy.
        EXPECT_EQ(saved->savedAccounts().size(), hadNotes ? 2u : 1u);
        EXPECT_EQ(account->password().value_or(""), "New-Password-222");
        // Empty notes in the sheet mean that nothing was entered, not that the old ones are to be
        // erased. "old notes" therefore survives, while an account without notes takes "new
        // notes".
        EXPECT_EQ(account->notesEntry().value_or(""), hadNotes ? "old notes" : "new notes");
        EXPECT_EQ(completions, std::vector<bool>{true});
    }
}

TEST_F(AddAccountTest, TypedNotesBesideExistingNotesAreNotOverwritten) {
    saveDirectly("ann", "example.com", "Old-Password-111", "old notes");
    auto model = makeModel({"example.com", "New-Password-222", std::nullopt, std::nullopt});
    // The inputs are set on the model without a view, as the rule about notes belongs to the
    // model. The site and user name match the saved account, and both sides now have notes that
    // differ.
    model->usernameInput.set("ann");
    model->notesInput.set("other notes");
    std::optional<SaveOutcome> outcome;
    model->save(true, [&](SaveOutcome o) { outcome = o; });
    run();
    // Updating would have to drop one of the two notes, so the save ends without asking and
    // without writing; the old password is still there at the end.
    EXPECT_EQ(outcome, SaveOutcome::notSaved);
    // No update offered: the refusal alert tells of the existing account instead.
    EXPECT_FALSE(model->newAccountConfirmationDialogConfiguration.get());
    ASSERT_TRUE(model->canSaveUserAlertConfiguration.get());
    EXPECT_EQ(model->canSaveUserAlertConfiguration.get()->errorCode, KRTSavedAccountStoreSaveUserErrorCode::ExistingAccount);
    EXPECT_EQ(savedAccountFor("ann")->password().value_or(""), "Old-Password-111");
}

// --- Rows, focus and the group picker -------------------------------------------------------

TEST_F(AddAccountTest, FocusStartsWhereTheUserTypesAndReturnWalksTheRows) {
    // With nothing filled in, typing starts at the title. A configuration with a site, further
    // down, starts at the user name instead.
    auto empty = present(makeModel());
    EXPECT_EQ(focusedIdentifier(*empty), "TitleFieldInput");
    const char* order[] = {"UserNameTextField", "PasswordTextField", "WebsiteTextField", "NotesTextField"};
    for (const char* next : order) {
        // Return is pressed in whichever row has the focus, found afresh each time, so a step that
        // went to the wrong row fails at once and does not shift the rest of the walk.
        ASSERT_TRUE(empty->byId(focusedIdentifier(*empty)).submit());
        EXPECT_EQ(focusedIdentifier(*empty), next);
    }
    // Notes are the last row, so Return has no row to go on to and the focus stays.
    empty->byId("NotesTextField").submit();
    EXPECT_EQ(focusedIdentifier(*empty), "NotesTextField");

    auto withSite = present(makeModel({"example.com", "", std::nullopt, std::nullopt}));
    EXPECT_EQ(focusedIdentifier(*withSite), "UserNameTextField");
}

TEST_F(AddAccountTest, LeavingATitleThatIsASiteFillsTheWebsite) {
    auto model = makeModel();
    auto ui = present(model);
    // Typing alone does not move the title over. The step to the next row does, and the website
    // gets the lower-cased form "shop.net".
    ui->byId("TitleFieldInput").type("Shop.net");
    input(*ui, "UserNameTextField").focus();
    EXPECT_EQ(model->websiteInput.get(), "shop.net");
    input(*ui, "PasswordTextField").focus();
    // Entering the password row is remembered, because the model counts it as data entered by the
    // person even when the text is left as suggested.
    EXPECT_TRUE(model->didFocusPasswordField.get());
}

TEST_F(AddAccountTest, GroupRowListsNotSharedFirstThenTheGroups) {
    auto model = makeModel();
    auto ui = present(model);
    // Without groups there is nothing to choose from, so the row is left out altogether.
    EXPECT_FALSE(ui->byId("GroupPicker"));

    // The groups are written straight into the store's observable list, so the open form must pick
    // the change up by itself at the next update.
    groups->groups.set({VXSharingGroup{KRTSavedAccount::GroupID{"g-family"}, "Family", ""},
                        VXSharingGroup{KRTSavedAccount::GroupID{"g-work"}, "Work", ""}});
    ui->update();
    auto picker = ui->byId("GroupPicker");
    ASSERT_TRUE(picker);
    // A choice is made by its tag, which is the group's identifier as text. The empty text is the
    // tag of "Not Shared", and the model turns it into no group rather than into a group with an
    // empty identifier.
    ASSERT_TRUE(picker.choose(std::string("g-work")));
    EXPECT_EQ(model->groupID.get(), KRTSavedAccount::GroupID{"g-work"});
    ASSERT_TRUE(ui->byId("GroupPicker").choose(std::string()));
    EXPECT_EQ(model->groupID.get(), std::nullopt);
    const std::string dump = ui->dump();
    // The dump lists the nodes in the order of the tree, so comparing positions checks the order
    // of the choices without depending on how each one is drawn.
    EXPECT_LT(dump.find("Not Shared"), dump.find("Family"));
    EXPECT_LT(dump.find("Family"), dump.find("Work"));
}

TEST_F(AddAccountTest, HeaderIconFollowsTheWebsiteAfterAPause) {
    auto model = makeModel();
    auto ui = present(model);
    input(*ui, "WebsiteTextField").type("shop.example");
    // The second text comes 300 ms after the first and must start the pause again. Another 300 ms
    // later, 600 ms after the first text but only 300 after the last, the heading still has no
    // site.
    scheduler.advance(std::chrono::milliseconds(300));
    input(*ui, "WebsiteTextField").type("shop.example.com");
    scheduler.advance(std::chrono::milliseconds(300));
    ui->update();
    EXPECT_EQ(ui->byId("AccountIcon").accessibilityLabel(), "");
    // Now 550 ms have gone by since the last text, so the pause is over. The value jumps straight
    // to "shop.example.com"; "shop.example" was replaced before its turn came.
    scheduler.advance(std::chrono::milliseconds(250));
    ui->update();
    EXPECT_EQ(model->debouncedEffectiveCustomTitleAndWebsite.get().website, "shop.example.com");
    EXPECT_EQ(ui->byId("AccountIcon").accessibilityLabel(), "shop.example.com");
}

TEST_F(AddAccountTest, UserNamesUsedOftenAreSuggestedWhileTheFieldHasFocus) {
    // Both names begin with the "an" typed below, but the first is in use at four sites and the
    // second at one. So the result shows that use is counted, not just the beginning of the name.
    saveFourTimes("ann@example.com", "site");
    saveDirectly("anna.rare@example.com", "rare.example", "Pass-word-rare");
    auto model = makeModel();
    auto ui = present(model);
    typeUserName(*ui, "an");
    EXPECT_EQ(model->userNameSuggestions.get(), std::vector<std::string>{"ann@example.com"});
    ui->update();
    // Choosing a suggestion writes it into the same input as typing does.
    ASSERT_TRUE(ui->byText("ann@example.com").press());
    EXPECT_EQ(model->usernameInput.get(), "ann@example.com");

    EXPECT_EQ(ui->byId("UserNameTextField").textInputSuggestions().size(), 1u) << "the field's completions";
    input(*ui, "WebsiteTextField").focus();
    EXPECT_TRUE(ui->byId("UserNameTextField").textInputSuggestions().empty()) << "none while another row has the focus";
}

TEST_F(AddAccountTest, WritingTheSameUserNameAgainLooksTheSuggestionsUpAgain) {
    // The first lookup sees one name used often enough. The second name reaches that number while
    // the form is open, so it can be offered only by asking the store once more.
    saveFourTimes("ann@example.com", "site");
    auto model = makeModel();
    auto ui = present(model);
    typeUserName(*ui, "an");
    EXPECT_EQ(model->userNameSuggestions.get(), std::vector<std::string>{"ann@example.com"});
    saveFourTimes("andy@example.com", "other");
    ui->update();
    // The field already holds "an", so this writes an equal value. A lookup tied to changes of the
    // value alone would be skipped here and leave the old list.
    typeUserName(*ui, "an");
    EXPECT_EQ(model->usernameInput.get(), "an");
    const auto suggestions = model->userNameSuggestions.get();
    // The new name is searched for rather than the whole list compared, so the order of the
    // suggestions is left open.
    EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "andy@example.com"), suggestions.end())
        << "the equal value still asked the store again";
}

TEST_F(AddAccountTest, InlineStyleHasNoToolbarButSavesThroughTheModel) {
    auto model = makeModel({"example.net", "", std::nullopt, std::nullopt});
    // In this style the form has no frame or buttons of its own, so whoever embeds it has to call
    // save() on the model, as the test does below.
    auto ui = present(model, VXAddAccountView::PresentationStyle::inlineForm);
    EXPECT_FALSE(ui->byId("NewPasswordView"));
    EXPECT_FALSE(ui->byId("SaveButton"));
    EXPECT_FALSE(ui->byId("CancelButton"));
    input(*ui, "UserNameTextField").type("carol");
    std::optional<SaveOutcome> outcome;
    model->save(true, [&](SaveOutcome o) { outcome = o; });
    run();
    EXPECT_EQ(outcome, SaveOutcome::saved);
    EXPECT_TRUE(savedAccountFor("carol"));
}

// Without a relay address service the option is never offered; the marker typed by hand is
// still handled: no website asks for one, a website starts a creation that comes back empty.
TEST_F(AddAccountTest, MaskmailMarkerWithoutTheService) {
    const std::string marker = "Maskmail";  // the option's text has no space to replace
    // No relay service is set and nothing is saved, so the user name field has no suggestion to
    // offer when it gets the focus.
    auto model = makeModel();
    auto ui = present(model);
    input(*ui, "UserNameTextField").focus();
    run();
    EXPECT_FALSE(model->canUseMaskmail.get());
    EXPECT_TRUE(ui->byId("UserNameTextField").textInputSuggestions().empty());

    // Typing the marker is taken as a request for an address. It must not stay as a user name, so
    // the field is emptied at once, whether or not the request can be met.
    input(*ui, "UserNameTextField").type(marker);
    EXPECT_EQ(model->usernameInput.get(), "");
    EXPECT_TRUE(model->showMaskmailWebsiteRequiredAlert.get());
    ASSERT_EQ(ui->alertTitle(), "Cannot Use Maskmail");
    ASSERT_TRUE(ui->byText("Add Website").press());
    EXPECT_FALSE(model->showMaskmailWebsiteRequiredAlert.get());
    EXPECT_EQ(focusedIdentifier(*ui), "WebsiteTextField");

    // Now a site is known, so the same marker starts a creation. While that is under way the user
    // name is disabled, which keeps typing from colliding with the address to come.
    input(*ui, "WebsiteTextField").type("shop.example.com");
    input(*ui, "UserNameTextField").type(marker);
    EXPECT_TRUE(model->isMaskmailSheetPresented.get());
    EXPECT_FALSE(ui->byId("UserNameTextField").isEnabled());
    // The creation's answer arrives during this run. As it brings no address, the sheet goes, the
    // field stays empty and typing is possible again.
    run();
    ui->update();
    EXPECT_FALSE(model->isMaskmailSheetPresented.get());
    EXPECT_EQ(model->usernameInput.get(), "");
    EXPECT_TRUE(ui->byId("UserNameTextField").isEnabled());
}

TEST_F(AddAccountTest, MaskmailOutsideAWindowIsLoggedAndClearsTheField) {
    std::vector<std::string> logged;
    // The sink refers to the local list, so it has to be taken out before the test ends; later log
    // lines would otherwise be written into a list that no longer exists.
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
    // Has to come before present(), which builds the environment. A site is configured, so the
    // missing window is the one reason left for the request to fail.
    inWindow = false;
    auto model = makeModel({"shop.example.com", "", std::nullopt, std::nullopt});
    auto ui = present(model);
    input(*ui, "UserNameTextField").type("Maskmail");
    run();
    outside::log::setSinkForTesting(nullptr);
    EXPECT_FALSE(model->isMaskmailSheetPresented.get()) << "no creation starts without a window";
    EXPECT_EQ(model->usernameInput.get(), "");
    EXPECT_FALSE(model->showMaskmailWebsiteRequiredAlert.get());
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Could not create Maskmail. Failed to get current window."), logged.end());
}

// A relay service that can make addresses, knows none yet and records the window each
// creation is asked over.
class WindowRecordingRelayService : public VXMaskmailRelayService {
public:
    // Optional, so that a creation asked for without a window is recorded too and can be told from
    // one asked for over a window with an empty name.
    std::vector<std::optional<std::string>> windows;
    // This and the other methods with a completion call it before they return, so no answer from
    // the service itself waits in a queue.
    void fetchFeature(const std::string&, std::function<void(outside::Result<bool>)> completion) override { completion(true); }
    std::optional<std::string> primaryAccountAlternateIdentifier() override { return "alt-1"; }
    void lookUpAddress(const RequestContext&, AddressCompletion completion) override { completion(std::optional<std::string>()); }
    void fetchAddress(const RequestContext& context, const std::optional<std::string>& hostWindow, AddressCompletion completion) override {
        windows.push_back(hostWindow);
        completion(std::optional<std::string>("new-" + context.key + "@relay.example"));
    }
    void listAddresses(const std::string&, std::function<void(outside::Result<std::optional<std::vector<std::string>>>)> completion) override {
        completion(std::optional<std::vector<std::string>>(std::vector<std::string>{}));
    }
    std::string mailDomainSuffix() const override { return "@relay.example"; }
};

// With the service, the empty user name's completions end with the relay entry in a section of
// its own; choosing it creates an address over the form's window and fills it in.
TEST_F(AddAccountTest, TheRelayEntryCreatesAnAddressOverTheFormsWindow) {
    auto service = std::make_shared<WindowRecordingRelayService>();
    // The manager is shared by the whole process, so the service must be in place before the model
    // looks for it, and must be removed again at the end for the sake of the tests that expect
    // none.
    VXMaskmailManager::shared().setRelayService(service);
    auto model = makeModel({"shop.example.com", "", std::nullopt, std::nullopt});
    auto ui = present(model);
    // Empty text still gives the field its focus and starts a lookup, which is the case where the
    // relay entry is offered without anything typed.
    typeUserName(*ui, "");
    ui->update();
    EXPECT_TRUE(model->canUseMaskmail.get());
    auto completions = ui->byId("UserNameTextField").textInputSuggestions();
    ASSERT_FALSE(completions.empty());
    ASSERT_EQ(completions.back().kind(), Kind::section) << "the relay entry stands in a section of its own";
    ASSERT_TRUE(completions.back().byText("Maskmail").press());
    run();
    ui->update();
    // The name comes from the window action set up in present(). Finding exactly one entry also
    // shows that a single press asked for a single address.
    EXPECT_EQ(service->windows, (std::vector<std::optional<std::string>>{std::string("window-1")}));
    EXPECT_EQ(model->usernameInput.get(), "new-shop.example.com@relay.example");
    VXMaskmailManager::shared().setRelayService(nullptr);
    run();
}

// The title's placeholder is the name the site is known by, asked without caching.
TEST_F(AddAccountTest, TheSuggestedTitleIsTheSitesKnownName) {
    // Knows one site and notes each question together with its caching flag, so the test can check
    // how it was asked as well as what came back.
    struct Names : KRTSavedAccountStoreWebsiteNameProvider {
        std::vector<std::pair<std::string, bool>> asked;
        std::optional<std::string> knownWebsiteNameForDomain(const std::string& domain, bool allowCachingResult) override {
            asked.emplace_back(domain, allowCachingResult);
            if (domain == "shop.example.com") return std::string("Example Shop");
            return std::nullopt;
        }
    };
    auto names = std::make_shared<Names>();
    saved->setWebsiteNameProvider(names);
    EXPECT_EQ(makeModel({"shop.example.com", "", std::nullopt, std::nullopt})->suggestedTitle(), "Example Shop");
    // Checked before the second model is made, since that one asks as well and would add an entry
    // of its own.
    EXPECT_EQ(names->asked, (std::vector<std::pair<std::string, bool>>{{"shop.example.com", false}}));
    EXPECT_EQ(makeModel({"mail.example.com", "", std::nullopt, std::nullopt})->suggestedTitle(), "mail.example.com") << "no name: the host";
    saved->setWebsiteNameProvider(nullptr);
}

// In a process that shows the password manager's service names, the account store hands the
// process's own provider to the saved-account store, so the placeholder is the built-in name of
// the site (each case in a child: the provider is made once per process).
TEST_F(AddAccountTest, TheSuggestedTitleComesFromTheProcesssWebsiteNames) {
    // In this style the child process starts the test program anew and runs this test up to the
    // checked statement. It therefore begins without a provider, where a plain fork would inherit
    // whatever the parent had already made.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto suggested = [this](bool showsNames, const char* domain, const char* expected) {
        // The setting has to come before the account store is made, because making the store is
        // what hands the provider over. The new store is given the same saved-account store that
        // the fixture's models use, so they see the names as well.
        KRTSavedAccountStore::setShouldCurrentProcessShowPasswordManagerServiceNames(showsNames);
        auto appStore = VXAccountStore::make(saved);
        run();
        const auto title = makeModel({domain, "", std::nullopt, std::nullopt})->suggestedTitle();
        // The child reports through its exit code, 10 for the expected title and 20 for another.
        // Leaving this way skips all destructors and the fixture's clean-up, which is left to the
        // parent.
        std::_Exit(title == std::optional<std::string>(expected) ? 10 : 20);
    };
    // The first two cases show names: a known site gets its name, an unknown one falls back to the
    // host. In the third, names are off, and even the known site gives just its host.
    EXPECT_EXIT(suggested(true, "paperlane.example", "Paperlane"), ::testing::ExitedWithCode(10), "");
    EXPECT_EXIT(suggested(true, "unknown-site.example", "unknown-site.example"), ::testing::ExitedWithCode(10), "");
    EXPECT_EXIT(suggested(false, "paperlane.example", "paperlane.example"), ::testing::ExitedWithCode(10), "");
}

// The sheet cannot be swiped away once the user typed something; Cancel still closes it.
TEST_F(AddAccountTest, TypingBlocksInteractiveDismissal) {
    auto model = makeModel({"example.com", "Generated-Pass-12345", std::nullopt, std::nullopt});
    auto ui = present(model);
    // The flag is read from the sheet's node after a refresh. No flag of that type counts as not
    // blocked, so the null check comes before the value is used.
    auto blocked = [&] {
        ui->update();
        const bool* flag = ui->byId("NewPasswordView").style("interactiveDismissDisabled").get<bool>();
        return flag && *flag;
    };
    // A site and password that came with the configuration can be brought back by opening the
    // sheet again, so swiping it away loses nothing. A single letter in the notes changes that.
    EXPECT_FALSE(blocked());
    ui->byId("NotesTextField").type("x");
    EXPECT_TRUE(blocked());
    ASSERT_TRUE(ui->byId("CancelButton").press());
    EXPECT_EQ(completions, std::vector<bool>{false});
}

// --- A verification code for the new account ------------------------------------------------

using outside::imaging::testing::writeQRCodeImage;

// The link that the tests below accept as a good code. Its secret is also used by itself, as a
// bare key, where a test needs text that is a key but not a link.
constexpr const char* kLink = "otpauth://totp/Shop:ann?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Shop";

using CodeAlert = VXSetUpVerificationCodeAlertViewModifier;
using HandlingKind = CodeAlert::OpenQRCodeImageHandlingError::Kind;

// The kind of image error a processing failed with; none for a generator or another error.
std::optional<HandlingKind> handlingKind(const outside::Result<KRTTOTPGenerator>& result) {
    // No value has two meanings here, success and an error of another sort, so a test that expects
    // a code has to check ok() as well.
    if (result.ok()) return std::nullopt;
    auto handling = CodeAlert::openQRCodeImageHandlingError(result.error());
    return handling ? std::optional(handling->kind) : std::nullopt;
}

TEST(SetUpVerificationCode, AnImageFileIsReadForItsQRCode) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    // The picture is written to disk and read back, so the whole way from file to generator is
    // covered, not just the reading of the text.
    const auto code = CodeAlert::processImageIntoTOTPGenerator(writeQRCodeImage(directory.path() / "code.png", kLink));
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(code.value(), *KRTTOTPGenerator::initWithUserProvidedString(kLink));

    // The two failures must be told apart: here the picture is read and its QR code found, but the
    // text is a web address. The file below does not exist, so there is no picture to look at.
    EXPECT_EQ(handlingKind(CodeAlert::processImageIntoTOTPGenerator(writeQRCodeImage(directory.path() / "site.png", "https://shop.example"))),
              HandlingKind::imageDoesNotContainOtpauthQRCode);
    EXPECT_EQ(handlingKind(CodeAlert::processImageIntoTOTPGenerator(directory.path() / "missing.png")), HandlingKind::visionError);
}

// An image the detection cannot read is a vision error carrying why (shown by the image
// alert); the log names the error by its domain and code only, never the file.
TEST(SetUpVerificationCode, AnImageThatCannotBeReadIsAVisionErrorThatSaysWhy) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    const auto qrImage = writeQRCodeImage(directory.path() / "site.png", "https://shop.example");
    const auto png = outside::readFile(qrImage, 1 << 22);
    ASSERT_TRUE(png);
    // Writes by length, not up to a zero byte, since the cut picture below holds binary data.
    auto write = [&](const std::string& name, std::string_view bytes) {
        std::ofstream(directory.path() / name, std::ofstream::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return directory.path() / name;
    };
    struct Case {
        std::filesystem::path file;
        std::string cause;  // empty: read, but no usable code in it
        std::string logged;
    };
    // The third file is cut after 40 bytes. A PNG's signature takes 8 and its header chunk 25, 33
    // together, so it is still recognised as a picture while its contents are gone. That gives a
    // different cause from the file of plain words. The last row is a whole picture and shows that
    // a wrong QR code is neither a vision error nor logged.
    const Case cases[] = {
        {directory.path() / "missing-zq7.png", "The file could not be read.", "Error performing vision request: "},
        {write("notes-zq7.png", "plain words, not a picture"), "The file is not an image in a format that can be read.",
         "Error performing vision request: "},
        {write("cut-zq7.png", std::string_view(reinterpret_cast<const char*>(png->data()), 40)),
         "The image is damaged or in a format that cannot be read.", "Error detecting barcodes: "},
        {qrImage, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> logged;
        // Set around the one call, so that the list holds what this file caused. It is removed
        // before the checks, as one that fails can leave the test while the list is being
        // destroyed.
        outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
        const auto result = CodeAlert::processImageIntoTOTPGenerator(c.file);
        outside::log::setSinkForTesting(nullptr);
        ASSERT_FALSE(result.ok()) << c.file;
        const auto handling = CodeAlert::openQRCodeImageHandlingError(result.error());
        ASSERT_TRUE(handling) << c.file;
        if (c.cause.empty()) {
            EXPECT_EQ(handling->kind, HandlingKind::imageDoesNotContainOtpauthQRCode) << c.file;
            EXPECT_TRUE(logged.empty()) << c.file;
            continue;
        }
        EXPECT_EQ(handling->kind, HandlingKind::visionError) << c.file;
        EXPECT_EQ(handling->visionError.localizedDescription(), c.cause) << c.file;
        ASSERT_EQ(logged.size(), 1u) << c.file;
        EXPECT_EQ(logged[0], c.logged + "<private>") << c.file << ": the error's description is a private argument";
        // The three unreadable files have "zq7" in their names for this search; it would find the
        // name in the message in whatever form the path was written.
        EXPECT_EQ(logged[0].find("zq7"), std::string::npos) << "the file's name stays out of the log";
    }
}

TEST(SetUpVerificationCode, TheImageChooserOffersAFormatExactlyWhenTheCodecsReadIt) {
    const auto patterns = CodeAlert::imageFilePatterns();
    const auto decodable = outside::imaging::decodableTypes();
    auto offered = [&](const std::string& pattern) { return std::find(patterns.begin(), patterns.end(), pattern) != patterns.end(); };
    // These four are offered whatever the codecs can do. The formats in the table below depend on
    // them and are compared both ways: a pattern without a codec fails, and so does a codec
    // without its pattern.
    for (const char* always : {"*.jpg", "*.png", "*.heif", "*.heic"}) EXPECT_TRUE(offered(always)) << always;
    struct Case {
        const char* pattern;
        const char* type;
    };
    const Case cases[] = {{"*.tiff", "image/tiff"}, {"*.webp", "image/webp"}, {"*.gif", "image/gif"}, {"*.bmp", "image/bmp"}};
    for (const Case& c : cases)
        EXPECT_EQ(offered(c.pattern), std::find(decodable.begin(), decodable.end(), c.type) != decodable.end()) << c.pattern;
}

// The first QR code whose text is an otpauth link the generator takes wins; a migration link
// is no code of this alert.
TEST(SetUpVerificationCode, AQRCodeSetsUpACodeOnlyFromItsLink) {
    constexpr const char* bareKey = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    constexpr const char* otherLink = "otpauth://totp/Bank:bo?secret=JBFHX9CSUMMI2IFV&issuer=Bank";
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        std::optional<HandlingKind> error;
        const char* wins;
    };
    // A text that is no usable link is passed over and the search goes on, so the key before the
    // link does no harm. Of two good links the first is taken, with no question asked. No text at
    // all is an error of its own, so the person can be told that the picture had no code in it.
    const Case cases[] = {
        {"a link", {kLink}, std::nullopt, kLink},
        {"a bare key", {bareKey}, HandlingKind::imageDoesNotContainOtpauthQRCode, nullptr},
        {"a bare key before a link", {bareKey, kLink}, std::nullopt, kLink},
        {"two links", {otherLink, kLink}, std::nullopt, otherLink},
        {"a migration link", {"otpauth-migration://offline?data=AAAA"}, HandlingKind::imageDoesNotContainOtpauthQRCode, nullptr},
        {"nothing", {}, HandlingKind::imageContainsNoResults, nullptr},
    };
    for (const Case& c : cases) {
        const auto result = CodeAlert::generatorFromQRCodeMessages(c.messages);
        EXPECT_EQ(handlingKind(result), c.error) << c.name;
        if (c.wins) {
            // Needed besides the comparison above, which would also accept an error that is not
            // about the image.
            ASSERT_TRUE(result.ok()) << c.name;
            EXPECT_EQ(result.value(), *KRTTOTPGenerator::initWithUserProvidedString(c.wins)) << c.name;
        }
    }
}

// The sheet's rows are title, user name, password, website, group and notes: no verification
// code row, in either style, and a saved account carries no code.
TEST_F(AddAccountTest, TheSheetHasNoVerificationCodeRow) {
    for (auto style : {VXAddAccountView::PresentationStyle::sheet, VXAddAccountView::PresentationStyle::inlineForm}) {
        auto ui = present(makeModel(), style);
        for (const char* row : {"UserNameTextField", "PasswordTextField", "WebsiteTextField", "NotesTextField"})
            EXPECT_TRUE(ui->byId(row)) << row;
        for (const char* absent : {"VerificationCodeRow", "SetUpCodeButton", "VerificationCodeText", "SetupKeyField"})
            EXPECT_FALSE(ui->byId(absent)) << absent;
        for (const char* text : {"Verification Code", "Set Up Code…", "Change…"}) EXPECT_FALSE(ui->byText(text)) << text;
    }
    // A good link lies on the pasteboard while the account is saved. If the form picked codes up
    // from there, the saved account would have one, and the check for an empty list would fail.
    outside::ui::Pasteboard::general().setString(kLink);
    auto model = makeModel();
    auto ui = present(model);
    ASSERT_TRUE(ui->byId("TitleFieldInput").type("Shop"));
    ASSERT_TRUE(input(*ui, "UserNameTextField").type("ann"));
    ASSERT_TRUE(input(*ui, "WebsiteTextField").type("shop.example"));
    ASSERT_TRUE(ui->byId("SaveButton").press());
    run();
    auto account = savedAccountFor("ann");
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->totpGenerators().empty());
    EXPECT_EQ(completions, std::vector<bool>{true});
    // The general pasteboard is shared with the other tests in the process, so the link must not
    // stay on it.
    outside::ui::Pasteboard::general().clearContents();
}

// The alert alone, over a view of its own.
// The view the alert is attached to, whose state says whether the alert is up.
struct SetUpAlertHost {
    // The way from the test into the view: body() puts the view's own state here each time it
    // runs. The test can then read whether the alert is up and raise it again from outside.
    std::shared_ptr<std::optional<State<bool>>> isPresented;
    VXSetUpVerificationCodeAlertPurpose purpose;
    std::function<void(const VXSetUpVerificationCodeResult&)> onDismiss;
    // Never equal, not even to itself, as functions held in std::function cannot be compared with
    // each other.
    bool operator==(const SetUpAlertHost&) const { return false; }
    Element body(Context& cx) const {
        // Starts as true, so the alert is up from the first display. The modifier gets a binding
        // to the same state, and its closing is therefore what the test reads.
        auto shown = cx.state<bool>("isPresented", true);
        *isPresented = shown;
        return VXSetUpVerificationCodeAlertViewModifier{shown.binding(), purpose, onDismiss}.apply(Text("host"));
    }
};

struct SetUpAlertTest : ::testing::Test {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    // The pointer exists from the start, but the optional inside stays empty until a host has been
    // displayed. When a test presents several hosts in turn, it holds the state of the one whose
    // body ran last.
    std::shared_ptr<std::optional<State<bool>>> isPresentedState = std::make_shared<std::optional<State<bool>>>();
    std::vector<VXSetUpVerificationCodeResult> results;
    // Whether the main alert was up when the chooser was asked, at each request.
    std::vector<bool> alertUpAtImageRequest;

    // Also false before the first display, when there is no state to ask yet.
    bool presented() const { return *isPresentedState && (*isPresentedState)->get(); }
    // Needs a host that has been displayed, since it uses the state without checking for one.
    void showAgain(Inspector& ui) {
        (*isPresentedState)->set(true);
        ui.update();
    }
    // `imageFile`: what the QR code image chooser answers; none gives no chooser.
    std::unique_ptr<Inspector> present(std::optional<std::filesystem::path> imageFile = std::nullopt,
                                       VXSetUpVerificationCodeAlertPurpose purpose = VXSetUpVerificationCodeAlertPurpose::general()) {
        EnvironmentValues environment;
        if (imageFile) {
            // The alert's state is noted when the request comes, not when the file is handed over.
            // The answer goes through the main queue, so it arrives on a later turn and needs
            // settle() before a test can look for results.
            environment = environment.with(VXQRCodeImageFileChooserKey, VXQRCodeImageFileChooser([this, file = *imageFile](auto chosen) {
                                               alertUpAtImageRequest.push_back(presented());
                                               outside::dispatch::Queue::main()->async([chosen, file] { chosen(file); });
                                           }));
        }
        return std::make_unique<Inspector>(
            Element(SetUpAlertHost{isPresentedState, std::move(purpose),
                                   [this](const VXSetUpVerificationCodeResult& result) { results.push_back(result); }}),
            environment);
    }
    void settle(Inspector& ui) {
        scheduler.runUntilIdle();
        ui.update();
    }
    // Anything but a single result that is an error gives no value. Comparing with an expected
    // kind thus also catches an answer that was reported twice or not at all.
    std::optional<VXSetUpVerificationCodeAlertError::Kind> onlyErrorKind() const {
        if (results.size() != 1) return std::nullopt;
        const auto* error = std::get_if<VXSetUpVerificationCodeAlertError>(&results.front());
        return error ? std::optional(error->kind) : std::nullopt;
    }
};

TEST_F(SetUpAlertTest, TheAlertAsksForAKeyOrAnImageWithItsThreeButtonsInOrder) {
    auto ui = present();
    EXPECT_EQ(ui->alertTitle(), "Set Up Verification Code");
    auto alert = ui->alert();
    ASSERT_TRUE(alert);
    // The buttons lie side by side in the alert slot of the node that carries the alert, so the
    // test goes up to the parent to see them all in order. Without a parent the reference is empty
    // and the list of titles stays empty too.
    const NodeRef holder(&ui->graph(), alert->parent ? alert->parent->self() : nullptr);
    std::vector<std::string> titles;
    for (const auto& action : holder.slot(Slot::alert)) titles.push_back(action.text());
    EXPECT_EQ(titles, (std::vector<std::string>{"Use Setup Key", "Choose QR Code Image…", "Cancel"}));
    EXPECT_TRUE(ui->byId("SetupKeyField"));
    EXPECT_FALSE(ui->byText("Paste from Clipboard"));
}

TEST_F(SetUpAlertTest, TheMessageNamesTheAccountsWebsiteOnlyWhenItHasARealOne) {
    auto saved = [](const std::string& host) { return lockwell::testing::savedAccountRecord("ann", host); };
    // An account made from this data shows a domain but has no saved account behind it. It must
    // get the general message, although it seems to have a website.
    VXAccount::MockData mock;
    mock.user = "ann";
    mock.userVisibleDomain = "shop.example";
    const std::string general =
        "You can enter a setup key or choose an image of a QR code.\n\nIf a website offers a QR code, you can Control-click it and choose "
        "Set Up Verification Code.";
    struct Case {
        const char* name;
        VXSetUpVerificationCodeAlertPurpose purpose;
        std::string message;
    };
    // The site is named in one of the four rows only. There the whole host appears,
    // "login.shop.example", and not a shortened domain, and the order of the two hints is turned
    // around.
    const Case cases[] = {
        {"general", VXSetUpVerificationCodeAlertPurpose::general(), general},
        {"in-memory data", VXSetUpVerificationCodeAlertPurpose::forAccount(VXAccount(mock)), general},
        {"no website", VXSetUpVerificationCodeAlertPurpose::forAccount(saved("")), general},
        {"a website", VXSetUpVerificationCodeAlertPurpose::forAccount(saved("login.shop.example")),
         "If “login.shop.example” offers a QR code, you can Control-click it and choose Set Up Verification Code.\n\nYou can also enter a "
         "setup key manually, or choose an image of a QR code."},
    };
    for (const Case& c : cases) {
        auto ui = present(std::nullopt, c.purpose);
        EXPECT_EQ(ui->byId("SetUpCodeMessage").text(), c.message) << c.name;
    }
}

TEST_F(SetUpAlertTest, ACodeIsReadFromAQRImageFileChosenOnceTheAlertHasClosed) {
    auto ui = present(writeQRCodeImage(directory.path() / "shop-code.png", kLink));
    ASSERT_TRUE(ui->byId("ChooseQRCodeButton").press());
    // Checked before the queue runs: the press itself lowers the alert, and the chooser is asked
    // during the settling that follows.
    EXPECT_FALSE(presented()) << "the button closes the alert";
    settle(*ui);
    // One entry means one request, and false means that the alert was already down, so the two are
    // not on the screen together.
    EXPECT_EQ(alertUpAtImageRequest, std::vector<bool>{false}) << "the chooser opens once, after the alert";
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<KRTTOTPGenerator>(results.front()), *KRTTOTPGenerator::initWithUserProvidedString(kLink));
    EXPECT_FALSE(ui->alert());
}

TEST_F(SetUpAlertTest, ClosingTheAlertOtherwiseNeverOpensTheChooser) {
    // A chooser with a usable picture is supplied on purpose: if either of the two other buttons
    // led to it, the request would be recorded and a further result could follow.
    auto ui = present(writeQRCodeImage(directory.path() / "shop-code.png", kLink));
    ASSERT_TRUE(ui->byId("SetupKeyField").type("GEZDGNBVGY3TQOJQ"));
    ui->update();
    ASSERT_TRUE(ui->byId("UseSetupKeyButton").press());
    settle(*ui);
    // The same host is raised again, so a wish for the chooser left over from the first showing
    // would come to light in the second.
    showAgain(*ui);
    ASSERT_TRUE(ui->byId("CancelButton").press());
    settle(*ui);
    EXPECT_TRUE(alertUpAtImageRequest.empty());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<KRTTOTPGenerator>(results[0]));
    EXPECT_EQ(std::get<VXSetUpVerificationCodeAlertError>(results[1]).kind, VXSetUpVerificationCodeAlertError::Kind::canceled);
}

// After an unusable image the image alert tells so; its "OK" is the answer.
TEST_F(SetUpAlertTest, AnImageWithoutACodeSaysSoAndOKReportsTheImage) {
    struct Case {
        const char* name;
        std::string message;
    };
    // All three pictures are readable and contain a QR code. The first is no code link, the second
    // carries several accounts' data in another scheme, and the third has the right scheme but no
    // secret, so the generator turns it down.
    const Case cases[] = {{"a web address", "https://shop.example"},
                          {"a migration link", "otpauth-migration://offline?data=AAAA"},
                          {"a link the generator refuses", "otpauth://totp/Shop:ann?issuer=Shop"}};
    for (const Case& c : cases) {
        // The fixture's list is shared by the three rounds, and each of them expects exactly one
        // result.
        results.clear();
        auto ui = present(writeQRCodeImage(directory.path() / "site.png", c.message));
        ASSERT_TRUE(ui->byId("ChooseQRCodeButton").press()) << c.name;
        settle(*ui);
        EXPECT_EQ(ui->alertTitle(), "A verification code could not be created from this image.") << c.name;
        // The first alert has closed by now, but the caller must not hear of it yet; an answer
        // here and another after "OK" would make two for one request.
        EXPECT_TRUE(results.empty()) << c.name << ": nothing is reported before the alert is acknowledged";
        ASSERT_TRUE(ui->alert().byText("OK").press()) << c.name;
        ui->update();
        EXPECT_EQ(onlyErrorKind(), VXSetUpVerificationCodeAlertError::Kind::invalidQRCodeImage) << c.name;
        EXPECT_FALSE(ui->alert()) << c.name;
    }
}

TEST_F(SetUpAlertTest, TheImageAlertSaysWhyAnImageCouldNotBeRead) {
    const std::string notAPicture = directory.path() / "notes.png";
    std::ofstream(notAPicture, std::ofstream::binary) << "not a picture";
    struct Case {
        std::filesystem::path file;
        bool saysWhy;
    };
    // The first file cannot be read as a picture, and the alert adds the reason. The second is
    // read well and merely holds the wrong text, so the title stands without that sentence.
    const Case cases[] = {{notAPicture, true}, {writeQRCodeImage(directory.path() / "site.png", "https://shop.example"), false}};
    for (const Case& c : cases) {
        auto ui = present(c.file);
        ASSERT_TRUE(ui->byId("ChooseQRCodeButton").press());
        settle(*ui);
        EXPECT_EQ(ui->alertTitle(), "A verification code could not be created from this image.");
        EXPECT_EQ(static_cast<bool>(ui->byText("The file is not an image in a format that can be read.")), c.saysWhy) << c.file;
    }
}

TEST_F(SetUpAlertTest, UseSetupKeyIsOfferedExactlyWhenTheTypedTextMakesACode) {
    auto ui = present();
    struct Case {
        std::string typed;
        bool enabled;
    };
    // Four characters of a key are not enough, sixteen are. A whole link may be typed in place of
    // a key, but a migration link may not. Every text replaces the one before, so the button also
    // has to go back to disabled after it was enabled.
    const Case cases[] = {{"", false}, {"not a key!", false}, {"GEZD", false}, {"GEZDGNBVGY3TQOJQ", true}, {kLink, true},
                          {"otpauth-migration://offline?data=AAAA", false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ui->byId("SetupKeyField").type(c.typed)) << c.typed;
        ui->update();
        EXPECT_EQ(ui->byId("UseSetupKeyButton").isEnabled(), c.enabled) << c.typed;
    }
    EXPECT_EQ(ui->byId("UseSetupKeyButton").text(), "Use Setup Key");
}

// The typed key reaches the generator whole: a blank around it stays, and decides with the
// generator whether a code is made.
TEST_F(SetUpAlertTest, TheTypedKeyGoesToTheGeneratorAsTyped) {
    // One blank stands before a bare key and one after a link, to cover both ends and both kinds
    // of input.
    for (const std::string& typed : {std::string(" GEZDGNBVGY3TQOJQ"), std::string(kLink) + " "}) {
        results.clear();
        auto ui = present();
        ASSERT_TRUE(ui->byId("SetupKeyField").type(typed));
        ui->update();
        // The expectation comes from the generator itself, given the same text. The test therefore
        // does not lay down whether a blank is accepted, just that the field neither trims it nor
        // decides otherwise.
        const auto expected = KRTTOTPGenerator::initWithUserProvidedString(typed);
        EXPECT_EQ(ui->byId("UseSetupKeyButton").isEnabled(), expected.has_value()) << typed;
        // When the generator refuses the text, the disabled button was the whole check and there
        // is nothing to press.
        if (!expected) continue;
        ASSERT_TRUE(ui->byId("UseSetupKeyButton").press());
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(std::get<KRTTOTPGenerator>(results.front()), *expected) << typed;
    }
}

TEST_F(SetUpAlertTest, CancelGivesUpAndTheNextAlertStartsWithAnEmptyKey) {
    auto ui = present();
    // A complete key is typed, one that could have been used, so the result below shows that
    // Cancel wins over it.
    ASSERT_TRUE(ui->byId("SetupKeyField").type("GEZDGNBVGY3TQOJQ"));
    ui->update();
    ASSERT_TRUE(ui->byId("CancelButton").press());
    ui->update();
    EXPECT_FALSE(presented());
    EXPECT_FALSE(ui->alert());
    EXPECT_EQ(onlyErrorKind(), VXSetUpVerificationCodeAlertError::Kind::canceled);
    showAgain(*ui);
    // The same view is shown again and could have kept its text. An empty field with a disabled
    // button means that the key given up earlier cannot be used by a careless press.
    EXPECT_EQ(ui->byId("SetupKeyField").fieldValue(), "");
    EXPECT_FALSE(ui->byId("UseSetupKeyButton").isEnabled());
}

}  // namespace
