// The change-password sheet and its model: what a save hands to the store (and that a real
// store then holds the new password, the old one in the history), what the sheet shows for
// accounts with and without a password, its password field, its buttons and shortcuts, the
// menu of suggested accounts and the account details shown over it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/AccountDetailViews/VXDetailViewLayout.h"
#include "Lockwell/AccountDetailsWindows/VXChangeAccountPasswordModel.h"
#include "Lockwell/AccountDetailsWindows/VXChangeAccountPasswordView.h"
#include "Lockwell/AccountDetailsWindows/VXChangePasswordMenuContent.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXKeyboardShortcutActionViewModifier.h"
#include "Lockwell/SharedComponents/VXPasswordField.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Lockwell/Tests/Support/ShownDetailsModel.h"
#include "Lockwell/Tests/Support/VXAccountStoreMock.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using lockwell::testing::savedAccountRecord;

namespace {

// Keeps every change request it is handed; writes nothing.
class RecordingChangeStore final : public VXAccountStoreMock {
public:
    // Construction and start() are joined here, so a test cannot get hold of a store that has not
    // been started.
    static std::shared_ptr<RecordingChangeStore> make(std::shared_ptr<KRTSavedAccountStore> saved) {
        std::shared_ptr<RecordingChangeStore> store(new RecordingChangeStore(std::move(saved), nullptr));
        store->start();
        return store;
    }
    // The base class is not called, so the saved record keeps its old password and a test can save
    // several times from the same starting point. Holding the pointers also keeps the requests
    // alive for inspection.
    void changeSavedAccount(std::shared_ptr<KRTSavedAccountChangeRequest> request) override { requests.push_back(std::move(request)); }

    std::vector<std::shared_ptr<KRTSavedAccountChangeRequest>> requests;

private:
    using VXAccountStoreMock::VXAccountStoreMock;
};

// An account made of demonstration data, with no saved record behind it. Passing no password
// differs from passing an empty one, since the optional is handed on as it is.
VXAccount mockAccount(std::optional<std::string> password) {
    VXAccount::MockData data;
    data.user = "demo";
    data.password = std::move(password);
    data.userVisibleDomain = "demo.example";
    data.highLevelDomain = "demo.example";
    return VXAccount(std::move(data));
}

VXAccount savedWithPassword(const std::string& user, const std::string& host, std::optional<std::string> password,
                            std::optional<std::string> title = std::nullopt) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "unique-" + user + "@" + host;
    fields.user = user;
    fields.password = std::move(password);
    fields.customTitle = std::move(title);
    // An empty host leaves the record without any protection space, which is how the menu test
    // gets an account with no domain. A space with an empty host would be a different case.
    if (!host.empty()) {
        outside::marrowin::ProtectionSpace space;
        space.host = host;
        fields.protectionSpaces = {space};
    }
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

// Sets up a recording store behind the dependency store. Members are built in the order declared
// and destroyed in reverse: the scheduler exists before the environment and the stores, and the
// scope ends its overrides while the objects they point to are still alive. Keep that order when
// adding members.
class ChangeAccountPasswordTest : public ::testing::Test {
protected:
    // The model and the sheet find the store through these overrides, so the scope has to exist
    // before a test makes either. The quirks manager gets empty tables, so results do not depend
    // on any quirk data.
    ChangeAccountPasswordTest()
        : environment(0),
          store(RecordingChangeStore::make(environment.accountStore()->savedAccountStore())),
          scope(VXDependencyStoreProxy()
                    .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))
                    .overriding(VXDependencyKeyPaths::autoFillQuirksManager,
                                std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{}))) {}

    // The handler adds to the fixture's updates through this, so a model made here must not report
    // after the fixture is gone. Each report adds one entry, which lets tests count reports as
    // well as read them.
    std::shared_ptr<VXChangeAccountPasswordModel> makeModel(VXAccount account, std::vector<VXAccount> suggested = {}) {
        return VXChangeAccountPasswordModel::make(std::move(account), std::move(suggested),
                                                  [this](const VXAccount& updated) { updates.push_back(updated); });
    }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment;
    std::shared_ptr<RecordingChangeStore> store;
    VXDependencyStoreProxy::Scope scope;
    std::vector<VXAccount> updates;
    // Both records are built in memory and are not added to the store. That is enough here,
    // because the recording store only keeps the request and never looks the record up.
    VXAccount alice = savedWithPassword("alice", "example.com", "alice-old");
    VXAccount bob = savedWithPassword("bob", "bank.example", "bob-old");
};

TEST_F(ChangeAccountPasswordTest, SaveSendsThePasswordAsTypedForTheSavedRecordThenReports) {
    // Not trimmed, not checked: an empty field is a change to an empty password.
    for (const std::string typed : {"n3w secret ", ""}) {
        SCOPED_TRACE(typed);
        // Cleared for each case, so the counts of one below belong to this save alone.
        store->requests.clear();
        updates.clear();
        auto model = makeModel(alice);
        // The first value ends in a space, so trimming anywhere on the way would show up in the
        // comparison with the request.
        model->newPassword.set(typed);
        model->savePassword();
        ASSERT_EQ(store->requests.size(), 1u);
        const auto& request = *store->requests[0];
        EXPECT_EQ(request.savedAccount(), alice.savedAccount());
        EXPECT_EQ(request.password, typed);
        // Fields left unset in the request are how a change of the password alone is told from one
        // that also touches the user name, notes, title or sites.
        EXPECT_FALSE(request.user || request.notesEntry || request.customTitle || request.sites || request.additionalSites);
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0], alice);
        EXPECT_EQ(model->newPassword.get(), typed) << "a save keeps the typed text";
    }
}

// The account has a password and a new one is typed, so the missing saved record is what sets it
// apart from the accounts that do get written.
TEST_F(ChangeAccountPasswordTest, AMockAccountIsNeverWrittenNorReported) {
    auto model = makeModel(mockAccount("demo-old"));
    model->newPassword.set("whatever");
    model->savePassword();
    EXPECT_TRUE(store->requests.empty());
    EXPECT_TRUE(updates.empty());
}

TEST_F(ChangeAccountPasswordTest, EveryAssignedUpdateHandlerIsAnnouncedAndTheLatestIsCalled) {
    auto model = makeModel(alice);
    int announced = 0;
    // The observer is attached after makeModel, so the handler given at construction is not
    // counted and the two assignments below give exactly 2. The subscription is kept in a variable
    // because it would end with its owner.
    auto watch = model->didUpdatePassword.observeChanges([&] { ++announced; });
    int calls = 0;
    const VXChangeAccountPasswordModel::UpdateHandler handler = [&](const VXAccount&) { ++calls; };
    model->setDidUpdatePassword(handler);
    model->setDidUpdatePassword(handler);
    EXPECT_EQ(announced, 2) << "the same handler assigned again is announced again";
    model->savePassword();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(updates.empty()) << "the replaced handler is not called";
}

TEST_F(ChangeAccountPasswordTest, ASaveWithTheHandlerTakenAwayStillWritesAndCallsNothing) {
    auto model = makeModel(alice);
    // Set on the observable itself, leaving the model with no handler at all. The save must test
    // for that before it calls, and the write must not depend on it.
    model->didUpdatePassword.set(nullptr);
    model->newPassword.set("n3w");
    model->savePassword();
    EXPECT_EQ(store->requests.size(), 1u);
    EXPECT_TRUE(updates.empty());
}

TEST_F(ChangeAccountPasswordTest, SubscriptionsTiedToTheModelEndWithIt) {
    // Declared before the model and so outlives it; the second set reaches a live source whose
    // observer has gone.
    outside::Observable<int> source{0};
    int heard = 0;
    auto model = makeModel(alice);
    EXPECT_TRUE(model->subscriptions.empty()) << "the model makes none itself";
    // The model owns the subscription through this list. The change to 1 is heard, reset()
    // destroys the list with the model, and the change to 2 is not, which leaves heard at 1.
    model->subscriptions.push_back(source.observeChanges([&] { ++heard; }));
    source.set(1);
    model.reset();
    source.set(2);
    EXPECT_EQ(heard, 1);
}

// The path serves only as a closing signal. Opening announces once, a path with alice announces
// nothing, the first empty path closes and announces a second time, and the repeated empty path
// finds the value already false, so the total stays 2.
TEST_F(ChangeAccountPasswordTest, OnlyAnEmptyNavigationPathClosesTheAccountDetails) {
    auto model = makeModel(alice);
    int announced = 0;
    auto watch = model->accountDetailsIsPresented.observeChanges([&] { ++announced; });
    model->accountDetailsIsPresented.set(true);
    model->setNavigationPath({alice});
    EXPECT_TRUE(model->accountDetailsIsPresented.get());
    // The path just set is not stored: reading it back gives an empty one, and only its emptiness
    // was looked at.
    EXPECT_TRUE(model->navigationPath().empty());
    model->setNavigationPath({});
    EXPECT_FALSE(model->accountDetailsIsPresented.get());
    model->setNavigationPath({});
    EXPECT_EQ(announced, 2) << "closing details already closed is no change";
}

TEST_F(ChangeAccountPasswordTest, TheSheetShowsTheExistingPasswordOnlyWhenTheAccountHasOne) {
    struct Case {
        const char* name;
        VXAccount account;
        bool existingShown;
    };
    // The empty password counts as an existing one: what decides is whether the optional holds a
    // value, not whether the text has any characters.
    const Case cases[] = {
        {"a password", alice, true},
        {"an empty password", savedWithPassword("erin", "empty.example", ""), true},
        {"no password", savedWithPassword("carol", "passkeys.example", std::nullopt), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel(c.account);
        Inspector ui(Element(VXChangeAccountPasswordView{model}));
        EXPECT_TRUE(ui.byId("ChangePasswordAccount").byText(*c.account.userName()).exists());
        EXPECT_EQ(ui.byId("ChangePasswordAccount").byText(*c.account.userName())->foreground(), Color::hierarchicalSecondary())
            << "the user name in the secondary level of the row's foreground";
        EXPECT_TRUE(ui.byText("New Password").exists());
        EXPECT_TRUE(ui.byId("NewPasswordField").exists());
        EXPECT_FALSE(model->newPassword.get().empty()) << "an empty field gets a strong password as it appears";
        // The row and the note about the history appear and disappear together, so both are held
        // to the same flag.
        EXPECT_EQ(ui.byText("Existing Password").exists(), c.existingShown);
        EXPECT_EQ(ui.byText("Once changed, this password can be viewed in the history for this account.").exists(), c.existingShown);
        if (c.existingShown) {
            // With an empty password there is no text to mask or reveal, so for that case only the
            // presence of the row is checked.
            if (!c.account.password()->empty()) {
                const auto field = ui.byId("ExistingPasswordField");
                EXPECT_TRUE(field.byText(VXAccountFieldRow::obscuredValue).exists()) << "masked until hovered";
                EXPECT_FALSE(field.byText(*c.account.password()).exists());
                ASSERT_TRUE(field.byId("FieldValueArea").hover(true));
                // The field is found again from the root, because hovering changes what is shown
                // and the earlier reference may belong to the masked content.
                EXPECT_TRUE(ui.byId("ExistingPasswordField").byText(*c.account.password()).exists()) << "shown while hovered";
            }
        }
        // These models are made without suggestions, so no title menu may appear whatever the
        // password is.
        EXPECT_FALSE(ui.byId("ChangePasswordTitleMenu").exists());
    }
}

TEST_F(ChangeAccountPasswordTest, UpdateReturnAndCommandSEachSaveOnceAndCancelOnlyDismisses) {
    auto model = makeModel(alice);
    Inspector ui(Element(VXChangeAccountPasswordView{model}));
    // Cancel goes first, while nothing has been saved, so the empty lists below show that
    // cancelling neither writes nor reports.
    ASSERT_TRUE(ui.byId("CancelButton").press());
    EXPECT_EQ(ui.dismissRequests(), 1);
    EXPECT_TRUE(store->requests.empty());
    EXPECT_TRUE(updates.empty());

    // The field filled itself with a strong password when it appeared; clearing it puts the sheet
    // in the state where Update might be expected to be disabled.
    model->newPassword.set("");
    ASSERT_EQ(ui.byId("UpdateButton").text(), "Update");
    EXPECT_TRUE(ui.byId("UpdateButton").isEnabled()) << "an empty field does not disable Update";
    ASSERT_TRUE(ui.byId("UpdateButton").press());
    // The default action is the Return key. With the press above and Command-S below, three
    // separate routes each have to produce one request, giving 3 in all.
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut::defaultAction()));
    ASSERT_TRUE(ui.shortcut({"S", EventModifiers::command}));
    ASSERT_EQ(store->requests.size(), 3u);
    // Each save has to build its own request. The store still holds all three, so an address
    // cannot be reused and different pointers do mean different objects.
    EXPECT_NE(store->requests[0], store->requests[1]);
    EXPECT_NE(store->requests[1], store->requests[2]);
    EXPECT_EQ(updates.size(), 3u);
    // The single dismissal is still the one from Cancel at the start.
    EXPECT_EQ(ui.dismissRequests(), 1) << "the sheet does not close itself after an update";
}

// The new password is typed in the password manager's password field: a strong password is
// put in as it appears, generated ones are offered while it has the focus, and what it holds
// is the model's new password.
TEST_F(ChangeAccountPasswordTest, TheNewPasswordIsTypedInThePasswordManagersPasswordField) {
    auto model = makeModel(alice);
    Inspector ui(Element(VXChangeAccountPasswordView{model}));
    ui.update();
    auto field = ui.byId("NewPasswordField");
    ASSERT_TRUE(field.byType<VXPasswordField>().exists());
    EXPECT_TRUE(field.byText("New Password").exists());
    const std::string filled = model->newPassword.get();
    // The password is generated, so its text cannot be predicted; its length is compared with the
    // generator's default instead.
    ASSERT_EQ(filled.size(), static_cast<std::size_t>(KRTPasswordGenerationManager::defaultStrongPasswordLength()));
    // Compared by node address before the test moves the focus itself. If the sheet had focused
    // the input, the suggestions below could have been showing already and would prove nothing
    // about focusing it.
    EXPECT_NE(ui.graph().focusedNode().get(), &field.byId("VXTextFieldInput").node()) << "the sheet sets no focus";
    ASSERT_TRUE(field.byId("VXTextFieldInput").focus());
    ui.update();
    EXPECT_TRUE(ui.byId("PasswordSuggestionWithoutSpecialCharacters").exists());
    // Choosing one's own password empties the field, so the text typed next is the whole value and
    // is not added to the generated one.
    ASSERT_TRUE(ui.byId("PasswordSuggestionChooseMyOwn").press());
    EXPECT_EQ(model->newPassword.get(), "");
    // Searched for again from the sheet, since the suggestions have opened and closed since the
    // first lookup.
    ASSERT_TRUE(ui.byId("NewPasswordField").byId("VXTextFieldInput").type("typed by hand"));
    EXPECT_EQ(model->newPassword.get(), "typed by hand");
    EXPECT_EQ(ui.byId("NewPasswordField").byId("VXTextFieldInput").fieldValue(), "typed by hand") << "shown, not masked";
}

// Cancel stands in the cancelling place, Update in the confirming one, which also carries
// Command-S through the keyboard shortcut modifier; the suggested accounts are the title menu.
TEST_F(ChangeAccountPasswordTest, TheToolbarPlacesCancelAndUpdateAndCommandSIsTheShortcutModifiers) {
    Inspector ui(Element(VXChangeAccountPasswordView{makeModel(alice)}));
    EXPECT_EQ(ui.byId("CancelButton").style("toolbarPlacement"), AnyTag(std::string("cancellationAction")));
    EXPECT_EQ(ui.byId("UpdateButton").style("toolbarPlacement"), AnyTag(std::string("confirmationAction")));
    auto modifier = ui.byType<VXKeyboardShortcutActionViewModifier>();
    ASSERT_TRUE(modifier.exists());
    // The button has to be inside the modifier found above; the shortcut and the button then
    // belong together and cannot drift apart on the sheet.
    EXPECT_TRUE(modifier.byId("UpdateButton").exists());
    ASSERT_TRUE(ui.shortcut({"S", EventModifiers::command}));
    EXPECT_EQ(store->requests.size(), 1u);

    // With two suggestions the navigation title is their menu, not an item of the toolbar.
    EXPECT_TRUE(ui.byType<VXDetailViewForm>().toolbarTitleMenu().empty()) << "no suggestions, no title menu";
    // A second sheet with two suggestions stands beside the first, so the same query on the form
    // can be compared with and without a menu.
    Inspector two(Element(VXChangeAccountPasswordView{makeModel(alice, {alice, bob})}));
    const auto titleMenu = two.byType<VXDetailViewForm>().toolbarTitleMenu();
    ASSERT_EQ(titleMenu.size(), 1u);
    EXPECT_EQ(titleMenu[0].identifier(), "ChangePasswordTitleMenu");
    // The menu must appear in one place only, so every toolbar item is checked for its identifier.
    for (const auto& item : two.byType<VXDetailViewForm>().toolbar()) EXPECT_NE(item.identifier(), "ChangePasswordTitleMenu");
}

TEST_F(ChangeAccountPasswordTest, TheMenuOffersSeveralSuggestedAccountsAndAChoiceIsTheAccountChanged) {
    {
        // The only suggestion is the account already being changed, so a menu would offer no real
        // choice. The block ends this sheet before the one with two suggestions is made.
        Inspector one(Element(VXChangeAccountPasswordView{makeModel(alice, {alice})}));
        EXPECT_FALSE(one.byId("ChangePasswordTitleMenu").exists()) << "one suggestion offers no menu";
    }
    auto model = makeModel(alice, {alice, bob});
    Inspector ui(Element(VXChangeAccountPasswordView{model}));
    auto menu = ui.byId("ChangePasswordTitleMenu");
    ASSERT_TRUE(menu.exists());
    EXPECT_TRUE(menu.byText("Change Existing Password").exists());
    EXPECT_TRUE(menu.byText("alice").exists());
    EXPECT_TRUE(menu.byText("bank.example").exists());
    // Hovering is needed because the value is masked otherwise. The field is looked up on each
    // call, so the same helper reads bob's password once the account has been switched.
    auto existing = [&] {  // the existing password as the pointer over it shows it
        ui.byId("ExistingPasswordField").byId("FieldValueArea").hover(true);
        return ui.byId("ExistingPasswordField").byId("FieldValue").text();
    };
    EXPECT_EQ(existing(), "alice-old");

    ASSERT_TRUE(menu.byText("bob").press());
    // The choice replaces the account inside the same model; the sheet stays open and redraws from
    // it.
    EXPECT_EQ(model->account.get(), bob);
    EXPECT_TRUE(ui.byId("ChangePasswordAccount").byText("bob").exists());
    EXPECT_EQ(existing(), "bob-old");
    ASSERT_TRUE(ui.byId("UpdateButton").press());
    ASSERT_EQ(store->requests.size(), 1u);
    // The save takes the account the model holds when Update is pressed, not the one it was made
    // with, so the request and the report both concern bob.
    EXPECT_EQ(store->requests[0]->savedAccount(), bob.savedAccount());
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], bob);
}

// Both lines are static functions of the account alone, so no sheet, store or fixture is needed.
TEST(ChangePasswordMenuContent, EntriesNameTheUserAndTheDomainOrTitle) {
    struct Case {
        const char* name;
        VXAccount account;
        const char* first;
        const char* second;
    };
    // Each row takes away one source. Without a user the first line becomes a fixed phrase, and
    // without a host the second line falls back to the custom title. The demonstration account
    // shows that the domain is also found when there is no saved record.
    const Case cases[] = {
        {"user and domain", savedWithPassword("ann", "shop.example", "x"), "ann", "shop.example"},
        {"no user name", savedWithPassword("", "shop.example", "x"), "no user name", "shop.example"},
        {"no domain: the title", savedWithPassword("ann", "", "x", "Locker code"), "ann", "Locker code"},
        {"mock data: its domain", mockAccount("x"), "demo", "demo.example"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VXChangePasswordMenuContent::firstLine(c.account), c.first);
        EXPECT_EQ(VXChangePasswordMenuContent::secondLine(c.account), c.second);
    }
}

// Covers both directions between the sheet and the model: dismissing the details writes false back
// to the model, and a change made in the model opens or closes them on the sheet.
TEST_F(ChangeAccountPasswordTest, TheDetailButtonOpensTheAccountDetailsOverTheSheet) {
    auto model = makeModel(alice);
    Inspector ui(Element(VXChangeAccountPasswordView{model}));
    EXPECT_FALSE(ui.byId("ChangePasswordAccountDetails").exists());
    ASSERT_TRUE(ui.byId("DetailButtonLinkButton").press());
    EXPECT_TRUE(model->accountDetailsIsPresented.get());
    ASSERT_TRUE(ui.byId("ChangePasswordAccountDetails").exists());
    ASSERT_TRUE(ui.sheet().dismiss());
    EXPECT_FALSE(model->accountDetailsIsPresented.get());

    // Changed on the model and not through a control, so update() has to run before the tree is
    // searched.
    model->accountDetailsIsPresented.set(true);
    ui.update();
    ASSERT_TRUE(ui.byId("ChangePasswordAccountDetails").exists());
    // An empty path is what the model takes as the request to close, so the details go without any
    // dismissal from the sheet.
    model->setNavigationPath({});
    ui.update();
    EXPECT_FALSE(ui.byId("ChangePasswordAccountDetails").exists());
}

// The sheet's form is the detail sheets' form: grouped, asking for their width.
TEST_F(ChangeAccountPasswordTest, TheSheetsFormIsTheDetailSheetsForm) {
    Inspector ui(Element(VXChangeAccountPasswordView{makeModel(alice)}));
    ASSERT_TRUE(ui.byType<VXDetailViewForm>().exists());
    // Searched for by kind inside the form view, because the style and the frame are set on the
    // inner form element and not on the view that wraps it.
    auto form = ui.byType<VXDetailViewForm>().byKind(Kind::form);
    ASSERT_TRUE(form.exists());
    EXPECT_EQ(form.style("formStyle"), AnyTag(std::string("grouped")));
    // The frame is optional, and asserting it first keeps the next line from reading through
    // nothing.
    ASSERT_TRUE(form.shared()->frame());
    EXPECT_EQ(form.shared()->frame()->idealWidth, VXDetailViewForm::idealWidth);
}

TEST_F(ChangeAccountPasswordTest, EditsInTheAccountDetailsSurviveARedrawOfTheSheet) {
    auto model = makeModel(alice);
    Inspector ui(Element(VXChangeAccountPasswordView{model}));
    ASSERT_TRUE(ui.byId("DetailButtonLinkButton").press());
    // Finds the details model that the tree holds at the moment of the call, so calling it before
    // and after the redraw shows whether it was replaced.
    const auto shown = [&ui] { return lockwell::testing::shownDetailsModel(ui); };
    auto details = shown();
    ASSERT_TRUE(details);
    // Changes the input text only, without saving, so the text lives nowhere but in this details
    // model and would be lost with it.
    details->titleInputString.set("Half typed");
    // A new view value around the same model becomes the root, as happens when the parent redraws.
    // The details have to be matched to the ones already there and not built afresh.
    ui.graph().setRoot(Element(VXChangeAccountPasswordView{model}));
    ui.update();
    // Pointers are compared, so a new details model that merely had equal contents would fail.
    EXPECT_EQ(shown(), details);
    EXPECT_EQ(details->titleInputString.get(), "Half typed");
}

// On the store the app uses: the record then holds the new password, its user name is kept
// and the replaced password is in its history.
TEST(ChangeAccountPasswordOnTheStore, TheRecordTakesTheNewPasswordAndKeepsTheOldInItsHistory) {
    // Declared first and so destroyed last: the directory has to outlast the stores that keep
    // their files in it.
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
    auto saved = lockwell::testing::openPrivateSavedAccountStore(home.path());
    ASSERT_TRUE(saved);
    auto store = VXAccountStore::make(saved);
    {
        // The override lasts for this block. The model, which may look up the store through it, is
        // declared later and so is destroyed before it.
        VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store));
        store->saveAccount(VXSaveAccountRequest{"alice", "old-secret", "example.com", "", "", std::nullopt, std::nullopt},
                           [](std::optional<VXAccount> account) { EXPECT_TRUE(account); });
        // The save finishes through queued work; until that has run, the list of saved accounts
        // cannot be relied on to hold the new record.
        scheduler.runUntilIdle();
        ASSERT_EQ(saved->savedAccounts().size(), 1u);
        const VXAccount account(saved->savedAccounts().front());

        std::vector<VXAccount> updates;
        auto model = VXChangeAccountPasswordModel::make(account, {}, [&](const VXAccount& a) { updates.push_back(a); });
        model->newPassword.set("new-secret");
        model->savePassword();
        // The report arrives inside savePassword itself, as no queued work has been run since the
        // call.
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0].password(), "old-secret") << "reported as the model holds it, before the store has reloaded";
        scheduler.runUntilIdle();
    }
    // Still one record: the change was applied to the existing one and did not add a second.
    ASSERT_EQ(saved->savedAccounts().size(), 1u);
    const auto record = saved->savedAccounts().front();
    EXPECT_EQ(record->password(), "new-secret");
    EXPECT_EQ(record->user(), "alice");
    // Asserted because back() on an empty history would be undefined.
    ASSERT_FALSE(record->historyItems().empty());
    EXPECT_EQ(record->historyItems().back().password, "new-secret") << "the change records the new password";
    EXPECT_EQ(record->historyItems().back().oldPassword, std::optional<std::string>("old-secret")) << "with the one it replaced";
    // Both owners are let go first, and the scheduler then runs whatever work they left behind
    // while the directory still exists.
    store.reset();
    saved.reset();
    scheduler.runUntilIdle();
    // Cleared at the end so that later tests in the same process do not resolve paths under a
    // temporary directory that is about to go.
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

}  // namespace
