/*
 * Checks the details of one account as a user meets them: reading, editing, the toolbar, deletion,
 * recovery, sharing, security advice, recovery keys and history. A typical test builds an account,
 * wraps it in a model, opens a view of that model in an inspector, then finds parts by identifier,
 * presses or types, and compares the model, a recording store or the redrawn view. Environment
 * values choose the presentation and the list the details belong to. Scoped overrides swap stores
 * and managers, and are in place before the view that uses them is built.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Tests/Support/VXSecurityRecommendationTestAccess.h"
#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/AccountDetailViews/VXAccountFieldRow.h"
#include "Lockwell/CombinedAccountDetails/VXAccountHistoryItemView.h"
#include "Lockwell/CombinedAccountDetails/VXAccountHistoryView.h"
#include "Lockwell/CombinedAccountDetails/VXAppAccountDetailsCredentialSecurityView.h"
#include "Lockwell/AccountDetailViews/VXManagePasskeyOnWebsiteLink.h"
#include "Lockwell/SecurityRecommendations/VXChangePasswordOnWebsiteLink.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationAccountRowBadgeView.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsDeletion.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"
#include "Lockwell/CombinedAccountDetails/VXWebsitesFieldRow.h"
#include "Lockwell/Diagnostics/VXDebugAccountDetails.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/MultiSelection/Tests/DetailColumnFixture.h"
#include "Lockwell/MultiSelection/VXMoveAccountToGroupPicker.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/SecurityRecommendations/VXTruncateBoundText.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyViewModel.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Lockwell/AccountDetailViews/VXAccountDetailHeaderView.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineContext.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/UI/DismissalConfirmation.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/Tests/Support/AdaptiveRows.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/Pinhallow/HZFeatureManager.h"

using namespace outside::ui;

namespace {

// Records which credential types the details ask the store to delete, and where it is asked
// to move the account (any move is allowed).
class DeletionRecordingStore : public VXAccountStoreMock {
public:
    // Wraps the given saved store, so the recording store works on the same saved accounts as the
    // one it replaces. `start` runs before the store is handed out, so callers of this function
    // never get one that has not been started.
    static std::shared_ptr<DeletionRecordingStore> make(std::shared_ptr<KRTSavedAccountStore> saved) {
        std::shared_ptr<DeletionRecordingStore> store(new DeletionRecordingStore(std::move(saved), nullptr));
        store->start();
        return store;
    }
    // One entry for each request, in call order. Types asked for together are one combined value:
    // deleting a password and a passkey at once adds one entry, not two.
    std::vector<KRTSavedAccountCredentialTypes> deletedTypes;
    // Notes the types first and then forwards to the mock, which receives the completion. The
    // caller therefore still gets the mock's own answer.
    void deleteCredentialTypes(KRTSavedAccountCredentialTypes types, const VXAccount& account, Done completion) override {
        deletedTypes.push_back(types);
        VXAccountStoreMock::deleteCredentialTypes(types, account, std::move(completion));
    }
    // False unless a test raises it, so Save starts out disabled in tests that use this store.
    bool takesChanges = false;
    bool canChangeSavedAccount(const KRTSavedAccountChangeRequest&) const override { return takesChanges; }
    // The targets of the moves asked for, in call order. The account that was to move is not
    // recorded, so a test has to know it from its own set-up.
    std::vector<std::optional<GroupID>> movedTo;
    bool canMove(const VXAccount&, const std::optional<GroupID>&) const override { return true; }
    // Nothing really moves: the target is noted and the completion runs before the call returns. A
    // test can therefore look at `movedTo` right after the press, without running a scheduler.
    void moveAccount(const VXAccount&, const std::optional<GroupID>& groupID, bool, std::function<void(outside::Status)> completion) override {
        movedTo.push_back(groupID);
        completion(outside::Status());
    }

private:
    using VXAccountStoreMock::VXAccountStoreMock;
};

struct CombinedAccountDetailsViewTest : DetailColumnTest {
    // The plain case most tests start from: a password and a note, with neither a passkey nor a
    // code. Tests that need anything more build their own account.
    VXAccount alice = makeAccount(TestAccount("alice").withPassword("hunter2").withNotes("note"));
};

struct DeletingDetailsTest : CombinedAccountDetailsViewTest {
    // Declared before the scope because the scope's initializer uses it, and members are built in
    // this order. `environment` comes from the base class and is ready by then. On the way out the
    // override ends first and this pointer is released afterwards.
    std::shared_ptr<DeletionRecordingStore> recording = DeletionRecordingStore::make(environment.accountStore()->savedAccountStore());
    VXDependencyStoreProxy::Scope deletionScope{
        VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(recording))};
};

TEST_F(CombinedAccountDetailsViewTest, EditModeShowsFieldsBoundToTheEditValues) {
    auto model = VXCombinedAccountDetailsModel::make(alice);
    Inspector ui(VXCombinedAccountDetailsView{model});
    EXPECT_FALSE(ui.byId("TitleFieldInput").isEnabled());
    EXPECT_TRUE(ui.byId("TitleField").byText(alice.effectiveTitle()).exists());
    EXPECT_TRUE(ui.byId("DoneButton").exists());  // a sheet by default
    EXPECT_EQ(ui.byId("DoneButton").style("toolbarPlacement"), AnyTag(std::string("confirmationAction")));
    EXPECT_EQ(ui.byId("EditButton").style("toolbarPlacement"), AnyTag(std::string("cancellationAction")));

    ASSERT_TRUE(ui.byId("EditButton").press());
    EXPECT_TRUE(model->isEditing.get());
    EXPECT_TRUE(ui.byId("TitleFieldInput").isEnabled());
    EXPECT_TRUE(ui.byId("PasswordField").exists());
    // Typing changes the model's input string only. The account keeps "alice" until a save, which
    // is what lets Discard Changes bring the old name back below.
    ASSERT_TRUE(ui.byId("UserNameField").byKind(Kind::textField).type("alice2"));
    EXPECT_EQ(model->usernameInputString.get(), "alice2");
    EXPECT_FALSE(ui.byId("DoneButton").exists());

    // Cancelling with changes asks whether to drop them (there is nothing to save from
    // there); keeping on editing keeps the changes.
    ASSERT_TRUE(ui.byId("CancelButton").press());
    EXPECT_EQ(ui.alertTitle(), "Are you sure you want to cancel editing?");
    // The alert is attached to the Cancel button, so its message is read from that button's slot
    // and not from the root of the view.
    const auto message = ui.byId("CancelButton").slot(Slot::alertMessage);
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(message[0].text(), "You will lose the changes you made.");
    EXPECT_FALSE(ui.alert().byText("Save").exists());
    ASSERT_TRUE(ui.byText("Continue Editing").press());
    EXPECT_TRUE(model->isEditing.get());
    EXPECT_EQ(model->usernameInputString.get(), "alice2");
    EXPECT_FALSE(ui.alert().exists());
    // The flag has to fall together with the alert, since the next press of Cancel must be able to
    // raise the question afresh.
    EXPECT_FALSE(model->showCancelEditingAlert.get());
    ASSERT_TRUE(ui.byId("CancelButton").press());
    ASSERT_TRUE(ui.byText("Discard Changes").press());
    EXPECT_FALSE(model->isEditing.get());
    EXPECT_EQ(model->usernameInputString.get(), "alice");  // the edits are dropped
    EXPECT_TRUE(ui.byId("UserNameField").byText("alice").exists());
}

TEST_F(CombinedAccountDetailsViewTest, EditingShowsThePasswordOnlyOnceTheUserGoesIntoItsField) {
    auto model = VXCombinedAccountDetailsModel::make(alice);
    model->toggleEditing();
    Inspector ui(VXCombinedAccountDetailsView{model});
    // A function and not a stored node: the field is looked up anew for each step, so the checks
    // after the focus change see the field as it is then.
    auto field = [&] { return ui.byId("PasswordField").byKind(Kind::textField); };
    ASSERT_TRUE(field().exists());
    // Before the focus the field shows something other than the password, and the password is
    // nowhere else in the view. Once the field is focused it holds the real text, so what is typed
    // goes to the model as the new password.
    EXPECT_NE(field().fieldValue(), "hunter2");
    EXPECT_FALSE(ui.byText("hunter2").exists());
    ASSERT_TRUE(field().focus());
    EXPECT_EQ(field().fieldValue(), "hunter2");
    ASSERT_TRUE(field().type("hunter3"));
    EXPECT_EQ(model->passwordInputString.get(), "hunter3");
}

TEST_F(CombinedAccountDetailsViewTest, NoEditingWhereTheListForbidsIt) {
    // Editing can be ruled out in three ways: by an environment flag, by the list the details were
    // opened from, or by the account itself being deleted. The first two cases share one model of
    // alice, so the environment alone makes the difference there.
    auto deleted = VXAccountDetailsContext::recentlyDeleted(VXRecentlyDeletedAccountsViewModel::make(VXRecentlyDeletedAccountsSource::all()));
    struct Case {
        const char* name;
        Element view;
    };
    auto model = VXCombinedAccountDetailsModel::make(alice);
    const std::vector<Case> cases = {
        {"editing disabled", Element(VXCombinedAccountDetailsView{model}).environment(VXAccountDetailsEditingDisabledEnvironmentKey, true)},
        {"recently deleted list", Element(VXCombinedAccountDetailsView{model}).environment(VXAccountDetailsContextEnvironmentKey, deleted)},
        {"account in recently deleted",
         Element(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("gone").deleted()))})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(c.view);
        // Makes sure the details were drawn at all; otherwise the two absences below would hold
        // for an empty view as well.
        EXPECT_TRUE(ui.byId("CombinedAccountDetailsView").exists());
        EXPECT_FALSE(ui.byId("EditButton").exists());
        EXPECT_FALSE(ui.byId("NotesField").exists()) << "notes show only where they may be edited";
    }
}

// Kit's account, changed where the test account has no setter.
VXAccount accountWith(const std::function<void(KRTSavedAccount::Fields&)>& change) {
    // Works on a copy of the saved account's fields, so the original record is left alone. The
    // change is applied before the new record is made, and the result is therefore an account that
    // had these values from the start.
    auto fields = savedAccount(TestAccount("kit"))->fields();
    change(fields);
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

// What each kind of account shows outside edit mode (+ present, - absent).
TEST_F(CombinedAccountDetailsViewTest, ReadOnlyRowsFollowWhatTheAccountHolds) {
    struct Case {
        const char* name;
        VXAccount account;
        std::vector<std::pair<const char*, const char*>> texts;  // identifier, text inside it
        std::vector<const char*> absent;
    };
    // A marker shows a dash in place of the user name although the record still holds "kit". An
    // account whose user name is empty loses the row altogether. The two must not be mixed up when
    // the row's rule is changed.
    const std::vector<Case> cases = {
        {"password and passkey", accountWith([](auto& f) { f.creationDateForPasskey = outside::Date::now(); }),
         {{"UserNameField", "kit"}, {"PasskeyField", "Passkey"}, {"PasswordField", "Password"}, {"ModifiedField", "Modified"}},
         {}},
        {"never-saved marker", accountWith([](auto& f) { f.userIsNeverSaveMarker = true; }),
         {{"UserNameField", "—"}},
         {"PasskeyField", "NotesField", "EditButton"}},
        {"no user name", accountWith([](auto& f) { f.user = ""; }), {{"ModifiedField", "Modified"}}, {"UserNameField"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(c.account)});
        for (const auto& [id, text] : c.texts) EXPECT_TRUE(ui.byId(id).byText(text).exists()) << id << " " << text;
        for (const auto* id : c.absent) EXPECT_FALSE(ui.byId(id).exists()) << id;
    }
    // Index 1 is the marker row of the table above. Keep it there, or change this index with it.
    // It is opened again for two checks that would not fit the other cases.
    Inspector marker(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(cases[1].account)});
    EXPECT_TRUE(marker.byText("never saved").exists());
    EXPECT_FALSE(marker.byId("UserNameField").isEnabled());
}

TEST_F(CombinedAccountDetailsViewTest, EditModeOffersACodeOnlyWhereThereIsAPasswordToGoWithIt) {
    struct Case {
        const char* name;
        VXAccount account;
        bool codeRow;
    };
    for (const Case& c : {Case{"password", alice, true}, Case{"passkey only", makeAccount(TestAccount("pk").withPassword("").withPasskey()), false}}) {
        SCOPED_TRACE(c.name);
        auto model = VXCombinedAccountDetailsModel::make(c.account);
        model->toggleEditing();
        Inspector ui(VXCombinedAccountDetailsView{model});
        // "None" is what the row reads when no code is set up, so finding it means the row is
        // offered. Neither account has a code; alice has a password and gets the row, the other
        // has a passkey alone and does not.
        EXPECT_EQ(ui.byId("VerificationCodeField").byText("None").exists(), c.codeRow);
    }
}

// The details open with the focus on the empty place behind the form: the notes field takes
// it only from the person, and doing so begins editing there, the field keeping the focus.
TEST_F(CombinedAccountDetailsViewTest, GoingIntoTheEmptyNotesFieldBeginsEditingThereWithTheFocusKept) {
    auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("bo")));
    Inspector ui(VXCombinedAccountDetailsView{model});
    EXPECT_EQ(ui.graph().focusedNode(), ui.byId("EmptyFocus").shared()) << "opening focuses no field";
    EXPECT_FALSE(model->isEditing.get());
    ASSERT_TRUE(ui.byId("NotesField").byKind(Kind::textField).focus());
    EXPECT_TRUE(model->isEditing.get()) << "the focus alone begins editing";
    EXPECT_TRUE(model->hasEnteredEditMode.get());
    // Beginning to edit rebuilds the form. The pending work has to run and the view be updated
    // before the new notes field can be found and compared with the focused node; the node focused
    // above belongs to the earlier form.
    scheduler.runUntilIdle();
    ui.update();
    NodeRef field = ui.byId("NotesField").byKind(Kind::textField);
    ASSERT_TRUE(field.exists());
    EXPECT_EQ(ui.graph().focusedNode(), field.shared()) << "the rebuilt form's notes field has the focus";
    // Notes can run over several lines, so the field is at least three lines high and Return does
    // not submit.
    EXPECT_EQ(field.style("minimumLineCount"), AnyTag(3));
    EXPECT_EQ(field.style("submitsOnReturn"), AnyTag(false));
    EXPECT_EQ(field.style("labelsHidden"), AnyTag(true));
    ASSERT_TRUE(field->modifier(ModKind::accessibilityLabel)) << "the hidden label \"Notes\" of its own";
    EXPECT_EQ(field.accessibilityLabel(), VXLocalizedString("Notes"));
    ASSERT_TRUE(field.type("gate code 12"));
    EXPECT_EQ(model->notesInputString.get(), "gate code 12");
}

// Typing into the notes while editing does not leave edit mode or move the focus.
TEST_F(CombinedAccountDetailsViewTest, TypingIntoTheNotesWhileEditingKeepsEditing) {
    auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("bo")));
    // Edit mode is entered before the view exists. If typing toggled it again, the model would
    // drop out of edit mode, which the check on `isEditing` would catch.
    model->toggleEditing();
    Inspector ui(VXCombinedAccountDetailsView{model});
    ASSERT_TRUE(ui.byId("NotesField").byKind(Kind::textField).type("gate code 12"));
    EXPECT_TRUE(model->isEditing.get());
    EXPECT_EQ(model->notesInputString.get(), "gate code 12");
}

TEST_F(CombinedAccountDetailsViewTest, InAWindowTheToolbarHasNoDoneAndSavesOnlyWhatTheStoreTakes) {
    auto model = VXCombinedAccountDetailsModel::make(alice);
    // The detail style stands for a window. Without this environment value the view behaves as a
    // sheet and shows Done.
    Inspector ui(Element(VXCombinedAccountDetailsView{model})
                     .environment(VXAccountDetailsPresentationStyleEnvironmentKey, VXAccountDetailsPresentationStyle::detail));
    EXPECT_FALSE(ui.byId("DoneButton").exists());
    ASSERT_TRUE(ui.byId("EditButton").press());
    EXPECT_TRUE(ui.byId("CancelButton").exists());
    EXPECT_FALSE(ui.byId("SaveButton").isEnabled()) << "this store refuses every change";
}

// A sheet: Delete in the destructive place, Edit (with no shortcut of its own) or Cancel in the
// cancellation place, Done (closing) or Save in the confirmation place. A window: the edit
// controls are the last to leave the toolbar.
TEST_F(CombinedAccountDetailsViewTest, TheToolbarPlacesItsControlsAsThePresentationWants) {
    auto model = VXCombinedAccountDetailsModel::make(alice);
    Inspector sheet(VXCombinedAccountDetailsView{model});
    EXPECT_EQ(sheet.byId("DeleteButton").style("toolbarPlacement"), AnyTag(std::string("destructiveAction")));
    NodeRef done = sheet.byId("DoneButton").byKind(Kind::button);
    ASSERT_TRUE(done.exists());
    EXPECT_EQ(done->control()->role, ButtonRole::close);
    NodeRef edit = sheet.byId("EditButton");
    // No modifier at all and a modifier holding the empty shortcut are two different states. The
    // second is wanted here, and the pointer is checked before it is read.
    const Modifier* shortcut = edit->modifier(ModKind::shortcut);
    ASSERT_TRUE(shortcut) << "an explicitly empty shortcut";
    EXPECT_EQ(shortcut->as<KeyboardShortcut>(), KeyboardShortcut::none());
    ASSERT_TRUE(edit.press());
    EXPECT_TRUE(model->hasEnteredEditMode.get());
    EXPECT_EQ(sheet.byId("CancelButton").style("toolbarPlacement"), AnyTag(std::string("cancellationAction")));
    EXPECT_EQ(sheet.byId("CancelButton").byKind(Kind::button)->control()->role, ButtonRole::cancel);
    EXPECT_EQ(sheet.byId("SaveButton").style("toolbarPlacement"), AnyTag(std::string("confirmationAction")));

    // Shares the sheet's model, which the press above left in edit mode, so this second view opens
    // straight on Cancel and Save.
    Inspector window(Element(VXCombinedAccountDetailsView{model})
                         .environment(VXAccountDetailsPresentationStyleEnvironmentKey, VXAccountDetailsPresentationStyle::detail));
    for (const char* id : {"CancelButton", "SaveButton"})
        EXPECT_EQ(window.byId(id).style("toolbarVisibilityPriority"), AnyTag(std::string("high"))) << id;
}

// In a window outside edit mode the toolbar holds a flexible space and then one item group with
// the share button and Edit.
TEST_F(CombinedAccountDetailsViewTest, AWindowsToolbarGroupsShareAndEdit) {
    auto model = VXCombinedAccountDetailsModel::make(alice);
    Inspector window(Element(VXCombinedAccountDetailsView{model})
                         .environment(VXAccountDetailsPresentationStyleEnvironmentKey, VXAccountDetailsPresentationStyle::detail));
    const auto items = window.byId("CombinedAccountDetailsView").toolbar();
    // The exact count matters in two ways: it rules out further toolbar items, and it guards the
    // two indexed reads that follow.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].kind(), Kind::spacer);
    EXPECT_EQ(items[1].kind(), Kind::group);
    EXPECT_TRUE(items[1].byId("EditButton").exists());
}

TEST_F(DeletingDetailsTest, SaveIsBlueInAWindowOnlyWhileTheStoreWouldTakeTheChange) {
    struct Case {
        VXAccountDetailsPresentationStyle presentation;
        bool takesChanges, enabled, blue;
    };
    // Blue needs both a window and a willing store. A window whose store refuses has Save disabled
    // and not blue; a sheet with a willing store has it enabled, yet not blue.
    const Case cases[] = {{VXAccountDetailsPresentationStyle::detail, true, true, true},
                          {VXAccountDetailsPresentationStyle::detail, false, false, false},
                          {VXAccountDetailsPresentationStyle::sheet, true, true, false}};
    for (const auto& c : cases) {
        // Set before the model and view are made, so the view is first drawn with this answer from
        // the store.
        recording->takesChanges = c.takesChanges;
        auto model = VXCombinedAccountDetailsModel::make(alice);
        // Nothing is edited after this, so being in edit mode with a store that takes changes is
        // enough to enable Save.
        model->toggleEditing();
        Inspector ui(Element(VXCombinedAccountDetailsView{model}).environment(VXAccountDetailsPresentationStyleEnvironmentKey, c.presentation));
        NodeRef save = ui.byId("SaveButton");
        EXPECT_EQ(save.isEnabled(), c.enabled);
        EXPECT_EQ(save.byKind(Kind::text)->foreground() == Color::blue(), c.blue);
    }
}

TEST_F(CombinedAccountDetailsViewTest, TheHeaderShowsTheIconOfTheAppTheAccountSignsInTo) {
    // Builds the record from nothing instead of from a test account, so the additional sites are
    // the one thing that differs between the two views below.
    auto fields = [](std::vector<std::string> additionalSites) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "app-user";
        f.user = "app-user";
        f.password = "pw";
        f.additionalSites = std::move(additionalSites);
        return VXAccount(KRTSavedAccount::make(std::move(f)));
    };
    // An additional site in the app form brings the icon; the plain host name in the second view
    // does not.
    Inspector app(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(fields({"app://com.example.mail?name=Mail"}))});
    EXPECT_TRUE(app.byType<VXVorerodidIcon>().exists());
    Inspector site(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(fields({"webmail.example"}))});
    EXPECT_FALSE(site.byType<VXVorerodidIcon>().exists());
}

// The title field's prompt is the record's own service name (an empty one too), else the
// account's site, else nothing; the name a sign-in record holds is not the record's own.
TEST_F(CombinedAccountDetailsViewTest, TheTitlePromptIsTheRecordsOwnServiceNameElseItsSite) {
    // Shared by four of the five cases, so that those differ in the names they add and not in the
    // site. The case "neither" leaves it out and ends with an empty prompt.
    const auto site = [](KRTSavedAccount::Fields& f) {
        f.protectionSpaces = {outside::marrowin::ProtectionSpace{"shop.example", 443, "https", ""}};
    };
    const struct {
        const char* name;
        VXAccount account;
        std::string prompt;
    } cases[] = {
        {"a site", accountWith(site), "shop.example"},
        {"a service name and a site", accountWith([&](auto& f) {
             site(f);
             f.serviceName = "Shop";
         }),
         "Shop"},
        {"an empty service name", accountWith([&](auto& f) {
             site(f);
             f.serviceName = "";
         }),
         ""},
        {"neither", accountWith([](auto&) {}), ""},
        {"a sign-in record's name", accountWith([&](auto& f) {
             site(f);
             f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Shop App"};
         }),
         "shop.example"},
    };
    for (const auto& c : cases) {
        Inspector ui(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(c.account)});
        EXPECT_EQ(ui.byId("TitleFieldInput").text(), c.prompt) << c.name;
    }
}

TEST_F(CombinedAccountDetailsViewTest, TheCodeReadsInHalvesAndCopiesWhole) {
    auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("cy").withCode()));
    Inspector ui(VXCombinedAccountDetailsView{model});
    const auto generator = *model->account.get().totpGenerator();
    // The shown text and the expected copy are both worked out for this one instant, because a
    // code changes with time.
    const auto now = outside::dispatch::wallNow();
    const auto shown = formattedCode(generator, now);
    // Were the formatted text equal to the plain code, the last check could not tell which of the
    // two was copied.
    ASSERT_NE(shown, generator.codeForDate(now).value());
    ASSERT_TRUE(ui.byId("VerificationCodeField").byText(shown).tap());
    EXPECT_EQ(Pasteboard::general().string(), generator.codeForDate(now));
}

TEST_F(DeletingDetailsTest, TheDeleteControlRemovesWhatTheAccountHoldsAfterItsConfirmation) {
    struct Case {
        const char* name;
        VXAccount account;
        std::optional<KRTSavedAccountCredentialTypes> deleted;  // none: nothing to delete it by
    };
    // The second case expects both types joined in one value, because a single press of Delete
    // must remove everything in a single request. The last has neither password nor passkey, so
    // there is no type to ask for.
    const std::vector<Case> cases = {
        {"passkey only", makeAccount(TestAccount("pk").withPassword("").withPasskey()), KRTSavedAccountCredentialTypePasskey},
        {"password and passkey", makeAccount(TestAccount("pp").withPasskey()),
         KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey},
        {"sign-in service", accountWith([](auto& f) {
             f.password.reset();
             f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{};
         }),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recording store lives as long as the test, so the entries of the case before are
        // dropped first.
        recording->deletedTypes.clear();
        auto model = VXCombinedAccountDetailsModel::make(c.account);
        Inspector ui(VXCombinedAccountDetailsView{model});
        // Here the function that chooses the kind of deletion has to give nothing. The press and
        // the dialog are skipped, since they need a kind to ask about.
        if (!c.deleted) {
            EXPECT_FALSE(vxDeleteKindForAccount(c.account));
            continue;
        }
        ASSERT_TRUE(ui.byId("DeleteButton").press());
        ASSERT_TRUE(ui.alert().exists());
        EXPECT_TRUE(recording->deletedTypes.empty()) << "nothing goes before the confirmation";
        ASSERT_TRUE(ui.byId("ConfirmationDialogDeleteButton").press());
        EXPECT_EQ(recording->deletedTypes, std::vector<KRTSavedAccountCredentialTypes>{*c.deleted});
        EXPECT_FALSE(ui.alert().exists());
    }
}

TEST_F(DeletingDetailsTest, DeletingARecoveryKeyIsAskedWithCriticalSeverity) {
    struct Case {
        const char* name;
        VXAccount account;
        const char* severity;
    };
    const std::vector<Case> cases = {
        {"a password", alice, "standard"},
        {"a recovery key", accountWith([](auto& f) {
             f.password = "KEY1-KEY2";
             f.isDiskwardRecoveryKey = true;
         }),
         "critical"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(c.account)});
        ASSERT_TRUE(ui.byId("DeleteButton").press());
        ASSERT_TRUE(ui.alert().exists());
        // The dialog belongs to the Delete button, and so does the style that holds its severity.
        // It is read while the dialog is up. Marking the record as a recovery key is what turns
        // "standard" into "critical".
        EXPECT_EQ(ui.byId("DeleteButton").style("dialogSeverity"), AnyTag(std::string(c.severity)));
    }
}

TEST_F(DeletingDetailsTest, OnlyTheButtonWhoseKindWasAskedForPresentsItsConfirmation) {
    // The account has a code and is in edit mode, so the details can offer both the general Delete
    // control and a button for the code alone. The kind kept in the model decides whose dialog
    // appears.
    auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("ck").withCode()));
    model->toggleEditing();
    Inspector ui(VXCombinedAccountDetailsView{model});
    ASSERT_TRUE(ui.byId("DeleteCodeButton").press());
    EXPECT_EQ(model->accountDetailDeletionKind.get(), _HZDeleteKind::verificationCode);
    ASSERT_TRUE(ui.byId("ConfirmationDialogDeleteButton").press());
    // Confirming takes the code out of the edited values, and the store gets no delete request.
    // This differs from the Delete control, whose confirmation goes to the store at once.
    EXPECT_FALSE(model->totpGenerator.get()) << "the code goes with the edits";
    EXPECT_TRUE(recording->deletedTypes.empty());
    // The configuration has to be emptied with the answer, or the dialog would still have
    // something to present.
    EXPECT_TRUE(model->deleteAlertConfiguration.get().empty());
}

TEST_F(CombinedAccountDetailsViewTest, CopySetupURLCopiesTheSetupLinkMarkedSensitive) {
    auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("su").withCode()));
    model->toggleEditing();
    Inspector ui(VXCombinedAccountDetailsView{model});
    // The general pasteboard is shared, so its contents are replaced first. What is read
    // afterwards then comes from the press.
    Pasteboard::general().setString("");
    ASSERT_TRUE(ui.byId("CopySetupURLButton").press());
    const auto items = Pasteboard::general().items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].isSensitive);
    EXPECT_EQ(Pasteboard::general().string(), model->totpGenerator.get()->exportableURL()->absoluteString());
}

TEST_F(CombinedAccountDetailsViewTest, TitleAndNotesStopAtTheStoresLimitsButKeepWhatIsAlreadyLonger) {
    struct Case {
        const char* name;
        const char* field;
        std::size_t committedLength;
        std::size_t limit;
    };
    // Five characters over the store's limit. For such a note its own length becomes the limit: it
    // may be edited, but it may not grow and is not cut down to the store's limit.
    const std::size_t longNotes = KRTSavedAccountMaxNotesCharacterCount + 5;
    const std::vector<Case> cases = {
        {"title", "TitleField", 0, KRTSavedAccountMaxCustomTitleCharacterCount},
        {"notes", "NotesField", 3, KRTSavedAccountMaxNotesCharacterCount},
        {"notes already too long", "NotesField", longNotes, longNotes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes into the notes in all the cases. For the title case its length is 0, so it plays no
        // part there.
        const std::string committed(c.committedLength, 'n');
        auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("lim").withNotes(committed)));
        model->toggleEditing();
        Inspector ui(VXCombinedAccountDetailsView{model});
        // Three more than the limit, and the "é" makes it four. With the long note the limit is
        // the store's maximum plus 5, the typed text has the maximum plus 9, and the last 4
        // characters must go.
        const std::string typed(c.limit + 3, 'x');  // "é" counts once, like any character
        ASSERT_TRUE(ui.byId(c.field).byKind(Kind::textField).type("é" + typed));
        // The text is checked against the limit only after the pending work has run, so the model
        // may hold the longer text for a moment after typing.
        scheduler.runUntilIdle();
        ui.update();
        // A reference to the model's own value, not a copy, picked by the field's name. It is read
        // after the cut, so the checks see the final text.
        const auto& input = std::string(c.field) == "TitleField" ? model->titleInputString : model->notesInputString;
        EXPECT_EQ(VXCharacterCount(input.get()), c.limit);
        // The first character has to survive, which shows that the surplus is taken from the end.
        // It also takes two bytes in UTF-8, so a limit counted in bytes would give another length.
        EXPECT_EQ(input.get().rfind("é", 0), 0u);
    }
}

TEST_F(CombinedAccountDetailsViewTest, NoFieldHasTheFocusUntilTheUserPicksOne) {
    auto model = VXCombinedAccountDetailsModel::make(alice);
    model->toggleEditing();
    Inspector ui(VXCombinedAccountDetailsView{model});
    // This placeholder exists so that opening the form in edit mode does not put the focus into a
    // real field. The first field the user picks lowers `allowEmptyFocus`, and the placeholder
    // leaves the view with it.
    ASSERT_TRUE(ui.byId("EmptyFocus").exists());
    EXPECT_TRUE(model->allowEmptyFocus.get());
    ASSERT_TRUE(ui.byId("UserNameField").byKind(Kind::textField).focus());
    EXPECT_FALSE(model->allowEmptyFocus.get());
    EXPECT_FALSE(ui.byId("EmptyFocus").exists()) << "the placeholder never takes the focus back";
}

// Each of the three sheets opens on its flag, and closing it lowers the flag.
TEST_F(CombinedAccountDetailsViewTest, TheWebsitesPasskeyAndHistorySheetsFollowTheirFlags) {
    struct Case {
        const char* name;
        // A pointer to a member of the model, so one loop body can raise and read a different flag
        // for each sheet.
        outside::Observable<bool> VXCombinedAccountDetailsModel::*flag;
        const char* shownText;
    };
    const std::vector<Case> cases = {
        {"websites", &VXCombinedAccountDetailsModel::showEditWebsitesSheet, "Add Website"},
        {"passkeys", &VXCombinedAccountDetailsModel::showPasskeyLearnMoreSheet, "A more secure alternative to vorerodid for signing in to online accounts."},
        {"history", &VXCombinedAccountDetailsModel::showPasswordHistorySheet, "History"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("web").withSite("example.org")));
        Inspector ui(VXCombinedAccountDetailsView{model});
        ((*model).*c.flag).set(true);
        // The flag was set on the model behind the view's back, so the view has to be updated
        // before the sheet can be found.
        ui.update();
        // The sheet is recognized by a text that belongs to its contents. Dismissing from there
        // goes through the view, so a lowered flag shows that the sheet also writes back to the
        // model.
        auto shown = ui.byText(c.shownText);
        ASSERT_TRUE(shown.exists());
        ASSERT_TRUE(shown.dismiss());
        EXPECT_FALSE(((*model).*c.flag).get());
    }
}

TEST_F(CombinedAccountDetailsViewTest, TheHistorySheetOpensAtItsIdealSizeAndKeepsItsBounds) {
    auto model = VXCombinedAccountDetailsModel::make(alice);
    Inspector ui(VXCombinedAccountDetailsView{model});
    model->showPasswordHistorySheet.set(true);
    ui.update();
    const auto frame = ui.byId("PasswordHistorySheet")->frame();
    ASSERT_TRUE(frame);
    // The width prefers 506 and may grow to 800, with no minimum. The height starts at 300,
    // prefers 500, and has the largest double as its maximum, which in effect means no upper
    // limit.
    EXPECT_FALSE(frame->minWidth) << "no least width";
    EXPECT_EQ(frame->idealWidth, 506);
    EXPECT_EQ(frame->maxWidth, 800);
    EXPECT_EQ(frame->minHeight, 300);
    EXPECT_EQ(frame->idealHeight, 500);
    EXPECT_EQ(frame->maxHeight, std::numeric_limits<double>::max());
}

TEST_F(CombinedAccountDetailsViewTest, TheWebsitesRowOpensTheWebsitesEditorFromTheDetails) {
    auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("web").withSite("example.org")));
    Inspector ui(VXCombinedAccountDetailsView{model});
    auto row = ui.byId("WebsiteField");
    ASSERT_TRUE(row.exists());
    EXPECT_TRUE(row.byText("example.org").exists());
    // Read-only, its menu starts editing and opens the editor.
    ASSERT_TRUE(row.byText("Edit Websites").press());
    EXPECT_TRUE(model->isEditing.get());
    ASSERT_TRUE(ui.sheet().byId("EditAccountWebsiteSheet").exists());
    // The first editor is closed before the row is tapped. Left open, it would satisfy the last
    // check without the tap having done anything.
    ASSERT_TRUE(ui.sheet().dismiss());
    // While editing, a tap on the row opens it at once.
    ASSERT_TRUE(ui.byId("WebsiteField").tap());
    EXPECT_TRUE(ui.sheet().byId("EditAccountWebsiteSheet").exists());
}

TEST_F(CombinedAccountDetailsViewTest, TheSecuritySectionOffersWhatAnswersTheCredentialsKind) {
    struct Case {
        const char* name;
        VXAccount account;
        const char* button;
        outside::Observable<bool> VXCombinedAccountDetailsModel::*opens;
    };
    // A generated password counts as strong, so what can still be added is a code. A passkey needs
    // none, so its section explains passkeys instead. The last column names the flag that the
    // button must raise.
    const std::vector<Case> cases = {
        {"a generated password",
         makeAccount(TestAccount("strong").withPassword(KRTPasswordGenerationManager().generatedPasswordMatchingRequirements({})).withSite("strong.example")),
         "SecuritySetUpCodeButton", &VXCombinedAccountDetailsModel::showVerificationCodeAlert},
        {"a passkey", makeAccount(TestAccount("pk").withPassword("").withPasskey().withSite("pk.example")), "PasskeyLearnMoreButton",
         &VXCombinedAccountDetailsModel::showPasskeyLearnMoreSheet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = VXCombinedAccountDetailsModel::make(c.account);
        Inspector ui(VXCombinedAccountDetailsView{model});
        // Looked up inside the security section and not in the whole view, so a control elsewhere
        // in the details cannot answer for it.
        ASSERT_TRUE(ui.byId("CredentialSecuritySection").byId(c.button).press());
        EXPECT_TRUE(((*model).*c.opens).get());
    }
}

TEST(WebsitesFieldRowTest, TheSummaryNamesTheFirstSourceAndCountsTheRest) {
    using Source = VXEditableCredentialAutoFillSource;
    const Source site{outside::UUID::random(), "shop.example", {Source::SourceType::AdditionalWebsite{}}};
    const Source app{outside::UUID::random(), "Shopper", {Source::SourceType::App{"Shopper"}}};
    // The empty list has a text of its own. An app is named with " app" after it. Of three sources
    // the first is named and 3 - 1 = 2 are counted, and the repeated site counts again because
    // nothing is merged.
    EXPECT_EQ(VXWebsitesFieldRow::summary({}), "No Website");
    EXPECT_EQ(VXWebsitesFieldRow::summary({site}), "shop.example");
    EXPECT_EQ(VXWebsitesFieldRow::summary({app}), "Shopper app");
    EXPECT_EQ(VXWebsitesFieldRow::summary({site, app, site}), "shop.example and 2 more");
}

// A row in the adaptive labelled layout: side by side on the first line's baseline, the label
// free to wrap; stacked, the label over the value.
void expectAdaptiveRow(Inspector& ui, const std::string& id, bool stacked, const std::string& label, const std::string& value) {
    // The row is an hstack in both layouts; whether its parts are stacked is asked of the shared
    // helper. A failed assertion here ends this function and not the test that called it.
    NodeRef stack = ui.byId(id).byKind(Kind::hstack);
    ASSERT_TRUE(stack) << ui.dump();
    EXPECT_EQ(lockwell::testing::isStackedRow(stack), stacked);
    const auto parts = stack.children();
    // The first and last children are read below as label and value, so at least two are needed.
    // Whatever stands between them is not looked at.
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts.front().text(), label);
    // INT_MAX is how a text without a limit on its lines reports itself.
    EXPECT_EQ(parts.front().lineLimit(), std::optional<int>(INT_MAX)) << "the label may wrap";
    EXPECT_TRUE(parts.back().byText(value));
    // The baseline has meaning only while the two parts stand side by side, so it is not checked
    // when they are stacked.
    if (!stacked) EXPECT_EQ(stack->element->alignment.vertical, VerticalAlignment::firstTextBaseline);
}

// The label and the summary stand side by side on the first line's baseline, the label free to
// wrap; at accessibility sizes the label stands over the summary.
TEST_F(CombinedAccountDetailsViewTest, TheWebsitesRowAlignsOnTheBaselineAndStacksAtAccessibilitySizes) {
    // One ordinary size and one accessibility size. The expected layout is worked out from the
    // size, so further sizes can be added to the list without touching the body.
    for (const DynamicTypeSize size : {DynamicTypeSize::large, DynamicTypeSize::accessibility3}) {
        SCOPED_TRACE(static_cast<int>(size));
        const bool stacked = isAccessibilitySize(size);
        auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("web").withSite("example.org")));
        // The row is opened by itself, without the details around it, because it takes the model
        // directly.
        Inspector ui(Element(VXWebsitesFieldRow{.isEditable = true, .model = model}).environment(env::dynamicTypeSize, size));
        expectAdaptiveRow(ui, "WebsiteField", stacked, "Website", "example.org");
    }
}

// The contributor row beside it is laid out the same way.
TEST_F(CombinedAccountDetailsViewTest, TheContributorRowAlignsOnTheBaselineAndStacksAtAccessibilitySizes) {
    // The row needs a group and a contributor other than the user, and the test account has no
    // setter for the second.
    const VXAccount shared = accountWith([](auto& f) {
        f.sharedGroupID = KRTSavedAccount::GroupID{"team"};
        f.originalContributorParticipantID = "someone";
    });
    const auto name = shared.originalContributorDisplayName();
    // The name is optional and is dereferenced for the comparison, so its absence has to stop the
    // test here.
    ASSERT_TRUE(name);
    for (const DynamicTypeSize size : {DynamicTypeSize::large, DynamicTypeSize::accessibility3}) {
        SCOPED_TRACE(static_cast<int>(size));
        const bool stacked = isAccessibilitySize(size);
        Inspector ui(Element(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(shared)}).environment(env::dynamicTypeSize, size));
        expectAdaptiveRow(ui, "ContributedByField", stacked, "Contributed By", *name);
    }
}

// Every account of a group names who contributed it, the user's own as the user.
TEST_F(CombinedAccountDetailsViewTest, TheContributorRowNamesTheUserForTheUsersOwnSharedAccount) {
    using P = KRTOngoingSharingGroupParticipant;
    const auto& provider = KRTOngoingSharingGroupProvider::sharedProvider();
    provider->setCachedGroups({{"team", "Team", {P{"ann@owner.example", 1, 0, std::nullopt, true}, P{"bo@member.example", 0, 0, "participant-2"}}}});
    provider->setCurrentUserParticipantID("participant-me");
    // In contrast to the account in the test above, this one records no contributor. The row must
    // appear all the same, and name the user.
    const VXAccount own = accountWith([](auto& f) { f.sharedGroupID = KRTSavedAccount::GroupID{"team"}; });
    Inspector ui(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(own)});
    const auto row = ui.byId("ContributedByField");
    ASSERT_TRUE(row) << "no contributor row for the user's own shared account";
    bool namesTheUser = false;
    // Looks through all texts of the row, because which of them holds the name depends on the
    // layout. The ending is enough: the name before it is not what this test is about.
    for (const auto& text : row.allByKind(Kind::text)) namesTheUser = namesTheUser || text.text().ends_with(" (You)");
    EXPECT_TRUE(namesTheUser);
    // The provider is shared beyond this test, so the groups and the user's identifier are emptied
    // again for those that come after.
    provider->setCachedGroups({});
    provider->setCurrentUserParticipantID(std::nullopt);
}

TEST_F(CombinedAccountDetailsViewTest, TheHistoryListsEveryPasswordHiddenAndOnlyWhenThereIsOneBesidesTheCurrent) {
    // One older password beside the current one: 1 stored + 1 current gives the 2 rows expected
    // below. The plain account has just its current password, and so no button to open a history.
    auto withHistory = accountWith([](auto& f) {
        f.password = "now-secret";
        f.historyItems.push_back({outside::Date::fromUnixSeconds(1000), "old-secret", KRTSavedAccountSidecarHistoryItemTypePassword});
    });
    Inspector plain(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(alice)});
    EXPECT_FALSE(plain.byId("ViewHistoryButton").exists());

    auto model = VXCombinedAccountDetailsModel::make(withHistory);
    Inspector ui(VXCombinedAccountDetailsView{model});
    ASSERT_TRUE(ui.byId("ViewHistoryButton").press());
    auto history = ui.byId("PasswordHistoryView");
    ASSERT_TRUE(history.exists());
    EXPECT_EQ(history.byKind(Kind::section).children().size(), 2u) << "the stored password and the current one";
    EXPECT_TRUE(history.byType<VXAccountHistoryItemView>().exists());
    EXPECT_FALSE(history.byText("old-secret").exists()) << "hidden until revealed";
    EXPECT_FALSE(history.byText("now-secret").exists());
    ASSERT_TRUE(ui.byId("CloseHistoryButton").press());
    EXPECT_FALSE(model->showPasswordHistorySheet.get());
}

// A generated-password store holding one strong password generated now for `host`, bound for
// the scope's life.
VXDependencyStoreProxy::Scope generatedPasswordAt(const std::string& host, const std::string& password) {
    // The local pointers may go when this function returns, as the scope keeps the override. The
    // caller has to hold the returned scope in a variable, since a discarded one would end the
    // override at once.
    auto browser = std::make_shared<KRTGeneratedVorerodiDtore>();
    KRTGeneratedPassword::Fields generated;
    // The space is optional and starts out empty, so it is given a value before its host is set.
    generated.protectionSpace = outside::marrowin::ProtectionSpace{};
    generated.protectionSpace->host = host;
    generated.password = password;
    generated.generationDate = outside::dispatch::wallNow();
    generated.serviceIdentifierType = KRTGeneratedPassword::domain;
    browser->addGeneratedPassword(KRTGeneratedPassword::make(std::move(generated)));
    return VXDependencyStoreProxy::Scope(
        VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::generatedVorerodiDtore, VXGeneratedVorerodiDtore::make(browser)));
}

// The history is the account's history model: the strong password generated for the account
// at its site counts beside the current one, and a current password equal to the latest stored
// one is listed once.
TEST_F(CombinedAccountDetailsViewTest, TheHistoryIsTheHistoryModelsWithTheGeneratedPasswordAndNoDoubleEntry) {
    // Opened before the model and the view, so that both are built while the generated password
    // can be found.
    VXDependencyStoreProxy::Scope scope = generatedPasswordAt("shop.example", "Gen-pass-42");

    // The password is the same as the generated one, and the site matches its host. The history
    // still has two rows, one for the current password and one for its generation.
    auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("bob").withPassword("Gen-pass-42").withSite("shop.example")));
    Inspector ui(VXCombinedAccountDetailsView{model});
    ASSERT_TRUE(ui.byId("ViewHistoryButton").press()) << "the current password and the one generated for it";
    EXPECT_EQ(ui.byId("PasswordHistoryView").byKind(Kind::section).children().size(), 2u);

    // The record holds three passwords: the current "now-secret", a stored "now-secret" from 2000
    // and "old-secret" from 1000. The current one equals the latest stored, so they share a row
    // and 3 - 1 = 2 rows remain.
    auto stored = VXCombinedAccountDetailsModel::make(accountWith([](auto& f) {
        f.password = "now-secret";
        f.historyItems.push_back({outside::Date::fromUnixSeconds(2000), "now-secret", KRTSavedAccountSidecarHistoryItemTypePassword});
        f.historyItems.push_back({outside::Date::fromUnixSeconds(1000), "old-secret", KRTSavedAccountSidecarHistoryItemTypePassword});
    }));
    Inspector storedUI(VXCombinedAccountDetailsView{stored});
    ASSERT_TRUE(storedUI.byId("ViewHistoryButton").press());
    EXPECT_EQ(storedUI.byId("PasswordHistoryView").byKind(Kind::section).children().size(), 2u) << "the current password is the latest entry";
}

TEST_F(CombinedAccountDetailsViewTest, MaskmailSettingsShowOnlyForARelayAddressWhichThisComputerNeverHas) {
    auto model = VXCombinedAccountDetailsModel::make(alice);
    model->toggleEditing();
    // Raised by hand so that there is something to see before the view's own check has run. The
    // button follows this flag and not the address.
    model->isUserNameMaskmail.set(true);
    Inspector ui(VXCombinedAccountDetailsView{model});
    EXPECT_TRUE(ui.byId("MaskmailSettingsButton").byText("Maskmail Settings").exists());
    // The check waits in the scheduler. Once it has run it finds no relay address for "alice" and
    // lowers the flag, and the button goes with the next update.
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_FALSE(model->isUserNameMaskmail.get()) << "the check ran for the user name";
    EXPECT_FALSE(ui.byId("MaskmailSettingsButton").exists());
}

TEST_F(CombinedAccountDetailsViewTest, TheRelayAddressCheckIsAUserInitiatedTaskKeyedByTheUserName) {
    auto model = VXCombinedAccountDetailsModel::make(alice);
    Inspector ui(VXCombinedAccountDetailsView{model});
    std::vector<std::pair<AnyTag, TaskPriority>> tasks;
    // Walks the whole tree, as the task may hang on any node, and collects each task's identifier
    // with its priority. It is a std::function and not a plain lambda because it calls itself by
    // name.
    std::function<void(const NodeRef&)> walk = [&](const NodeRef& n) {
        for (const auto& [id, handle] : n->tasks()) tasks.emplace_back(id, handle.priority());
        for (const NodeRef& child : n.children()) walk(child);
    };
    walk(ui.root());
    // The identifier of the task is the user name itself. The end of the list is ruled out before
    // the entry is read.
    const auto check = std::find_if(tasks.begin(), tasks.end(), [](const auto& t) { return t.first == AnyTag(std::string("alice")); });
    ASSERT_NE(check, tasks.end()) << "a task keyed by the user name";
    EXPECT_EQ(check->second, TaskPriority::userInitiated);
}

TEST_F(DeletingDetailsTest, DeletePasswordIsOfferedWhereAPasskeyStaysAndRemovesOnlyThePassword) {
    struct Case {
        const char* name;
        VXAccount account;
        const char* label;  // none: no button
    };
    // With a password alone there is no such button: deleting it would leave nothing behind, and
    // that is the work of the Delete control. The code changes the label, not the request.
    const std::vector<Case> cases = {
        {"password only", alice, nullptr},
        {"password and passkey", makeAccount(TestAccount("pp").withPasskey()), "Delete Password…"},
        {"password, passkey and code", makeAccount(TestAccount("ppc").withPasskey().withCode()), "Delete Password & Code…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recording->deletedTypes.clear();
        auto model = VXCombinedAccountDetailsModel::make(c.account);
        model->toggleEditing();
        Inspector ui(VXCombinedAccountDetailsView{model});
        auto button = ui.byId("DeletePasswordButton");
        ASSERT_EQ(button.exists(), c.label != nullptr);
        // A null label marks the case without a button, and there is nothing to press there.
        if (!c.label) continue;
        EXPECT_TRUE(button.byText(c.label).exists());
        ASSERT_TRUE(button.press());
        EXPECT_TRUE(recording->deletedTypes.empty());
        ASSERT_TRUE(ui.byId("ConfirmationDialogDeleteButton").press());
        // One request with the password type alone, for the account with a code as well. The
        // passkey's type must not be in it, or the passkey would be lost too.
        EXPECT_EQ(recording->deletedTypes, std::vector<KRTSavedAccountCredentialTypes>{KRTSavedAccountCredentialTypePassword});
    }
}

// A deleted account in a window: the footer, Delete, and Recover as the account allows.
TEST_F(CombinedAccountDetailsViewTest, ADeletedAccountInAWindowOffersRecoveryAsItsGroupAllows) {
    struct Case {
        const char* name;
        VXAccount account;
        const char* recover;  // the recover control's identifier
        bool deleteEnabled;
    };
    // The user's own account in a group has two ways back, into the group or out of sharing, and
    // so gets a menu. Where someone else shared it there is one plain button, and Delete is
    // disabled.
    const std::vector<Case> cases = {
        {"personal", makeAccount(TestAccount("mine").deleted()), "RecoverButton", true},
        {"shared by me", makeAccount(TestAccount("ours").inGroup("team").deleted()), "RecoverMenu", true},
        {"shared by someone else", accountWith([](auto& f) {
             f.sharedGroupID = KRTSavedAccount::GroupID{"team"};
             f.originalContributorParticipantID = "someone";
             // The fixed date is what makes this record a deleted one. It has to be set as a field
             // here because the contributor can be given only this way.
             f.recentlyDeletedDate = outside::Date::fromUnixSeconds(1);
         }),
         "RecoverButton", false},
        {"a recovery key", accountWith([](auto& f) {
             f.password = "KEY1-KEY2";
             f.isDiskwardRecoveryKey = true;
             f.recentlyDeletedDate = outside::Date::fromUnixSeconds(1);
         }),
         "RecoverButton", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = VXCombinedAccountDetailsModel::make(c.account);
        Inspector ui(Element(VXCombinedAccountDetailsView{model})
                         .environment(VXAccountDetailsPresentationStyleEnvironmentKey, VXAccountDetailsPresentationStyle::detail));
        EXPECT_FALSE(ui.byId("DeleteSectionFooter").text().empty());
        EXPECT_EQ(ui.byId("DeleteButton").isEnabled(), c.deleteEnabled);
        // Compares both identifiers with the expected one, so exactly one of the two controls may
        // be there.
        for (const char* id : {"RecoverButton", "RecoverMenu"}) EXPECT_EQ(ui.byId(id).exists(), std::string(c.recover) == id) << id;
    }
    // The first case again, now without the window style: the same deleted account in a sheet.
    Inspector sheet(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(cases[0].account)});
    EXPECT_FALSE(sheet.byId("RecoverButton").exists()) << "a sheet offers no recovery";
}

TEST_F(CombinedAccountDetailsViewTest, RecoverAndStopSharingAsksFirstThenRecoversTheAccount) {
    auto account = makeAccount(TestAccount("ours").inGroup("team").deleted());
    auto model = VXCombinedAccountDetailsModel::make(account);
    Inspector ui(Element(VXCombinedAccountDetailsView{model})
                     .environment(VXAccountDetailsPresentationStyleEnvironmentKey, VXAccountDetailsPresentationStyle::detail));
    // Going back into the group is not asked about: the recovery is recorded as soon as the button
    // is pressed, as one batch holding this account's identifier. Recovering and leaving the
    // group, pressed next, only raises a question.
    ASSERT_TRUE(ui.byId("RecoverToGroupButton").press());
    EXPECT_EQ(store->recovered, std::vector<std::vector<std::string>>{{account.id()}});
    ASSERT_TRUE(ui.byId("RecoverAndStopSharingMenuButton").press());
    ASSERT_TRUE(ui.alert().exists());
    EXPECT_EQ(ui.alertTitle(), "Do you want to recover this password?") << "the recently deleted list's question";
    // The question carries the accounts it is about, so its answer does not depend on what the
    // details show by then.
    EXPECT_EQ(model->recoverToMyVorerodidAlertConfiguration.get()->accounts, std::vector<VXAccount>{account});
    ASSERT_TRUE(ui.byText("Cancel").press());
    // Cancel has to empty the configuration, since the alert stands as long as there is one.
    EXPECT_FALSE(model->recoverToMyVorerodidAlertConfiguration.get());
}

// The question's recover action recovers the accounts the question was asked about.
TEST_F(CombinedAccountDetailsViewTest, RecoverAndStopSharingRecoversTheAccountsTheQuestionNames) {
    auto account = makeAccount(TestAccount("ours").inGroup("team").deleted());
    auto other = makeAccount(TestAccount("also").inGroup("team").deleted());
    auto model = VXCombinedAccountDetailsModel::make(account);
    Inspector ui(Element(VXCombinedAccountDetailsView{model})
                     .environment(VXAccountDetailsPresentationStyleEnvironmentKey, VXAccountDetailsPresentationStyle::detail));
    // The question is put into the model by hand and names a second account that these details do
    // not show. Recovering the model's own account would give one identifier; the two expected
    // here can come only from the question.
    model->recoverToMyVorerodidAlertConfiguration.set(VXRecoverToMyVorerodidAlertConfiguration{{account, other}});
    ui.update();
    ASSERT_TRUE(ui.byId("RecoverAndStopSharingButton").press());
    EXPECT_EQ(store->recovered, (std::vector<std::vector<std::string>>{{account.id(), other.id()}}));
}

TEST_F(DeletingDetailsTest, TheCodesConfirmationOffersItsWebsiteOnlyWhereThereIsOne) {
    // The same account with and without a site, so the button for the website is the one thing
    // that may change in the dialog.
    for (const bool hasSite : {true, false}) {
        SCOPED_TRACE(hasSite ? "with a website" : "without one");
        auto wanted = TestAccount("vw").withCode();
        auto model = VXCombinedAccountDetailsModel::make(makeAccount(hasSite ? wanted.withSite("codes.example") : wanted));
        model->toggleEditing();
        Inspector ui(VXCombinedAccountDetailsView{model});
        ASSERT_TRUE(ui.byId("DeleteCodeButton").press());
        auto visit = ui.byId("ConfirmationDialogVisitWebsiteButton");
        ASSERT_EQ(visit.exists(), hasSite);
        if (!hasSite) continue;
        ASSERT_TRUE(visit.press());
        ASSERT_EQ(ui.openedURLs().size(), 1u);
        // Only the host is looked for, which leaves the rest of the address open.
        EXPECT_NE(ui.openedURLs()[0].find("codes.example"), std::string::npos);
        EXPECT_TRUE(model->totpGenerator.get()) << "visiting deletes nothing";
    }
}

TEST_F(DeletingDetailsTest, TheDeleteControlAskingAboutACodeVisitsItsWebsiteToo) {
    auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("dc").withCode().withSite("codes.example")));
    Inspector ui(VXCombinedAccountDetailsView{model});
    ASSERT_FALSE(ui.byId("DeleteCodeButton").exists()) << "only the Delete control can present it";
    // Asked for through the function, since outside edit mode no button of the code's own exists.
    // The Delete control then has to present a question of a kind that it did not ask for itself,
    // with the same way to the website.
    vxRequestDeleteConfirmation(model, _HZDeleteKind::verificationCode);
    ASSERT_TRUE(ui.byId("ConfirmationDialogVisitWebsiteButton").press());
    ASSERT_EQ(ui.openedURLs().size(), 1u);
    EXPECT_NE(ui.openedURLs()[0].find("codes.example"), std::string::npos);
}

TEST_F(DeletingDetailsTest, TheShareMenuMovesTheAccountIntoAnotherOfTheUsersGroupsOnceConfirmed) {
    // Fetched by its key, so this is the groups store the view gets too, and the two groups set
    // here are the ones the picker offers.
    VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get()->groups.set(
        {VXSharingGroup{{"team"}, "Team", ""}, VXSharingGroup{{"family"}, "Family", ""}});
    auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("sh").inGroup("team")));
    Inspector ui(VXCombinedAccountDetailsView{model});
    auto share = ui.byId("ShareButton");
    ASSERT_TRUE(share.exists());
    auto picker = share.byId("MoveToGroupPicker");
    ASSERT_TRUE(picker.exists());
    // Without this flag a picker that left the account's own group out would pass, because the
    // check inside the loop would never run.
    bool offersTeam = false;
    for (const auto& section : picker.children())
        for (const auto& option : section.children())
            if (option.text() == "Team") {
                offersTeam = true;
                EXPECT_FALSE(option.isEnabled()) << "not the group it is in";
            }
    EXPECT_TRUE(offersTeam);
    using Selection = VXMoveAccountToGroupPicker::Selection;
    ASSERT_TRUE(picker.choose(Selection::group(KRTSavedAccount::GroupID{"family"})));
    // The choice leaves a question in the state behind the view, so the view is updated before the
    // alert is looked for.
    ui.update();
    // The move is asked about first; nothing moves before the answer.
    ASSERT_TRUE(ui.alert().exists());
    EXPECT_TRUE(recording->movedTo.empty());
    ASSERT_TRUE(ui.alert().byText("Move to Group").press());
    // One move in all, to the chosen group. The recording store answers at once, so nothing has to
    // be run first.
    EXPECT_EQ(recording->movedTo, std::vector<std::optional<KRTSavedAccount::GroupID>>{KRTSavedAccount::GroupID{"family"}});

    model->toggleEditing();
    ui.update();
    EXPECT_FALSE(ui.byId("ShareButton").exists()) << "not while editing";
    // Leaves edit mode again without changes, which must bring the button back.
    model->cancelEditing();
    ui.update();
    EXPECT_TRUE(ui.byId("ShareButton").exists());
}

// Either route shows the share button: an account someone else shared into a group may still
// be sent to a nearby device where sending is available and the account may be sent once.
TEST_F(CombinedAccountDetailsViewTest, TheShareButtonOffersEachRouteTheAccountAllowsAndShowsForEither) {
    // Whether sending is available is read from this defaults domain, so the test switches it
    // there for each case.
    auto core = *outside::Defaults::forDomain(HZFeatureManager::kDefaultsDomain);
    // In a group with another contributor. This closes the group route, so whatever the button
    // offers for such an account comes from sending it to a device.
    auto theirs = [](bool sendable) {
        return accountWith([sendable](auto& f) {
            f.sharedGroupID = KRTSavedAccount::GroupID{"team"};
            f.originalContributorParticipantID = "someone";
            f.isOneTimeSharable = sendable;
        });
    };
    // Outside any group and so the user's own, which leaves the group route open whatever the
    // other two values are.
    auto mine = [](bool sendable) { return accountWith([sendable](auto& f) { f.isOneTimeSharable = sendable; }); };
    struct Case {
        const char* name;
        VXAccount account;
        bool driftpassAvailable;
        bool button, groups, driftpass;
    };
    // The device route needs both a sendable account and available sending; the group route needs
    // the account to be the user's own. The button shows for either: in the first case for the
    // device alone, in the last for the groups alone.
    const std::vector<Case> cases = {
        {"someone else's, sendable", theirs(true), true, true, false, true},
        {"someone else's, sending unavailable", theirs(true), false, false, false, false},
        {"someone else's, not sendable", theirs(false), true, false, false, false},
        {"mine, sendable", mine(true), true, true, true, true},
        {"mine, sending unavailable", mine(true), false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before the view is built, so the view's first drawing already follows the value
        // of this case.
        core->setBool(c.driftpassAvailable, HZFeatureManager::kDriftpassVorerodidAvailableKey);
        Inspector ui(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(c.account)});
        auto share = ui.byId("ShareButton");
        ASSERT_EQ(share.exists(), c.button);
        // Where no button is expected there is nothing to look into, and the columns for the two
        // routes are both false.
        if (!c.button) continue;
        EXPECT_EQ(share.byId("MoveToGroupPicker").exists(), c.groups);
        EXPECT_EQ(share.byId("DriftpassAccountLink").exists(), c.driftpass);
    }
    // The value would stay in the defaults after the test, so it is removed and later tests find
    // it unset.
    core->removeObject(HZFeatureManager::kDriftpassVorerodidAvailableKey);
}

// A passkey sent to a nearby device says when, in a callout of its own after the security
// section; one never sent has none.
TEST_F(CombinedAccountDetailsViewTest, APasskeySentToANearbyDeviceSaysWhenInACallout) {
    for (const bool sent : {true, false}) {
        SCOPED_TRACE(sent ? "sent" : "never sent");
        auto account = accountWith([sent](auto& f) {
            f.creationDateForPasskey = outside::Date::now();
            // The date is the one difference between the two accounts. As it is the present
            // moment, the message says "today" and not a date.
            if (sent) f.lastOneTimeShareDateForPasskey = outside::Date::now();
        });
        Inspector ui(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(account)});
        auto callout = ui.byId("PasskeyDriftpassShareCallout");
        ASSERT_EQ(callout.exists(), sent);
        if (!sent) continue;
        EXPECT_EQ(callout.byId("CalloutMessage").text(), "This passkey was last shared with Driftpass today.");
        EXPECT_EQ(callout.byKind(Kind::image).symbol(), "info.circle");
        EXPECT_EQ(callout.byKind(Kind::image)->foreground(), Color::hierarchicalSecondary());
    }
}

TEST_F(CombinedAccountDetailsViewTest, TheOneWhoSharedAnAccountMovesItWithAPickerThatWaitsWhileEditing) {
    VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get()->groups.set(
        {VXSharingGroup{{"team"}, "Team", ""}, VXSharingGroup{{"family"}, "Family", ""}});
    struct Case {
        const char* name;
        VXAccount account;
        bool picker;
    };
    const std::vector<Case> cases = {
        {"shared by me", makeAccount(TestAccount("ours").inGroup("team")), true},
        {"shared by someone else", accountWith([](auto& f) {
             f.sharedGroupID = KRTSavedAccount::GroupID{"team"};
             f.originalContributorParticipantID = "someone";
         }),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = VXCombinedAccountDetailsModel::make(c.account);
        Inspector ui(VXCombinedAccountDetailsView{model});
        // The two rows stand for the same fact: a picker where the user may move the account, a
        // plain field where someone else shared it. One of them is there in each case, never both.
        ASSERT_EQ(ui.byId("GroupPicker").exists(), c.picker);
        EXPECT_EQ(ui.byId("GroupField").exists(), !c.picker);
        if (!c.picker) continue;
        EXPECT_TRUE(ui.byId("GroupPicker").isEnabled());
        // The picker stays in the form while editing but is disabled, so the account cannot change
        // its group in the middle of an edit.
        model->toggleEditing();
        ui.update();
        EXPECT_FALSE(ui.byId("GroupPicker").isEnabled());
    }
}

TEST_F(CombinedAccountDetailsViewTest, ClosingAsksAboutUnsavedEditsOnlyWhereTheViewShowsThem) {
    for (const bool editingDisabled : {false, true}) {
        SCOPED_TRACE(editingDisabled ? "editing off here" : "editing shown");
        auto model = VXCombinedAccountDetailsModel::make(alice);
        model->toggleEditing();
        // An unsaved change exists in both passes. Just whether the view shows editing differs,
        // and that decides if closing is held back.
        model->usernameInputString.set("alice2");
        Inspector ui(Element(VXCombinedAccountDetailsView{model}).environment(VXAccountDetailsEditingDisabledEnvironmentKey, editingDisabled));
        // The result tells whether the view holds the dismissal. The action passed along is empty
        // because only that answer matters here.
        EXPECT_EQ(holdDismissal(ui.root().node(), [] {}), !editingDisabled);
    }
}

TEST_F(CombinedAccountDetailsViewTest, ARecoveryKeyShowsItsComputerAndTheKeyHiddenInsteadOfTheForm) {
    // The fields are taken and changed here, since `accountWith` always starts from kit's account.
    auto fields = savedAccount(TestAccount("rk"))->fields();
    fields.password = "KEY1-KEY2-KEY3";
    fields.isDiskwardRecoveryKey = true;
    fields.recoveryKeySerialNumber = "SN-0042";
    fields.diskwardRecoveryKeyDeviceInfo = KRTSavedAccount::DiskwardRecoveryKeyDeviceInfo{"Halvobook 14", "Q7", "halvobook-14"};
    auto model = VXCombinedAccountDetailsModel::make(VXAccount(KRTSavedAccount::make(std::move(fields))));
    Inspector ui(VXCombinedAccountDetailsView{model});
    auto details = ui.byId("RecoveryKeyDetails");
    ASSERT_TRUE(details.exists());
    for (const char* text : {"Halvobook 14", "Q7", "SN-0042"}) EXPECT_TRUE(details.byText(text).exists()) << text;
    EXPECT_TRUE(ui.byId("RecoveryKeyField").exists());
    EXPECT_FALSE(ui.byText("KEY1-KEY2-KEY3").exists()) << "hidden until revealed";
    // The special details take the place of the ordinary form, so the usual password row must be
    // gone and not merely hidden.
    EXPECT_FALSE(ui.byId("PasswordField").exists());
    EXPECT_TRUE(ui.byId("DoneButton").exists()) << "the toolbar stays";
}

// A recovery key saved for a computer, with the device facts the details read.
struct RecoveryKeyDetailsTest : CombinedAccountDetailsViewTest {
    // Records what the details ask to open, so a test can press the settings button and read the
    // address from `openedWithDefault`.
    std::shared_ptr<lockwell::testing::RecordingWorkspace> workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    // The shared workspace is replaced before each test and cleared after it, so no later test
    // finds this recording one.
    void SetUp() override { outside::desktop::Workspace::setShared(workspace); }
    void TearDown() override { outside::desktop::Workspace::setShared(nullptr); }

    std::shared_ptr<VXCombinedAccountDetailsModel> recoveryKey(std::optional<VXDiskwardRecoveryKeyViewModel> device, std::string notes = "",
                                                               std::string title = "Office Halvobook") {
        auto fields = savedAccount(TestAccount("rk"))->fields();
        fields.password = "KEY1-KEY2-KEY3";
        // An empty argument leaves the notes unset, which makes an account without notes and not
        // one whose notes are an empty text.
        if (!notes.empty()) fields.notesEntry = std::move(notes);
        fields.customTitle = title;
        fields.isDiskwardRecoveryKey = true;
        auto model = VXCombinedAccountDetailsModel::make(VXAccount(KRTSavedAccount::make(std::move(fields))));
        // The device facts are put on the model directly, after it was made from the account.
        // Passing none gives a key whose computer is unknown.
        model->diskwardRecoveryKeyModel = std::move(device);
        // The committed title is set to the same text as the record's custom title, so both
        // sources of the name agree for the footer that quotes it.
        model->titleCommittedValue.set(title);
        return model;
    }
    // The chip may be missing, and `current` says whether the key belongs to the computer the
    // details are shown on. The other facts stay the same in all cases.
    static VXDiskwardRecoveryKeyViewModel device(std::optional<std::string> chip, bool current) {
        return VXDiskwardRecoveryKeyViewModel{"SN-0042", "Halvobook 14", std::move(chip), "halvobook-14", current};
    }
    // Gives the rows that exist, in the order of this list and not in the order on the screen.
    // Comparing the result therefore checks which rows are there and not how they are arranged.
    static std::vector<std::string> fieldRows(Inspector& ui) {
        std::vector<std::string> ids;
        for (const char* id : {"ModelField", "ChipField", "SerialNumberField", "RecoveryKeyField"})
            if (ui.byId(id).exists()) ids.emplace_back(id);
        return ids;
    }
};

TEST_F(RecoveryKeyDetailsTest, ReadingShowsTheRowsTheDeviceFactsAllowTheSettingsButtonForThisComputerAndTheFooter) {
    using Rows = std::vector<std::string>;
    // A missing chip removes its row alone. A key of another computer keeps all its rows but loses
    // the settings button, because those settings would be this computer's. Without any device
    // facts the key's own row is all that is left.
    const struct {
        const char* name;
        std::optional<VXDiskwardRecoveryKeyViewModel> device;
        Rows rows;
        bool settingsButton;
    } cases[] = {
        {"this computer's key", device("Q7", true), Rows{"ModelField", "ChipField", "SerialNumberField", "RecoveryKeyField"}, true},
        {"no chip known", device(std::nullopt, true), Rows{"ModelField", "SerialNumberField", "RecoveryKeyField"}, true},
        {"another computer's key", device("Q7", false), Rows{"ModelField", "ChipField", "SerialNumberField", "RecoveryKeyField"}, false},
        {"no device facts", std::nullopt, Rows{"RecoveryKeyField"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Inspector ui(VXCombinedAccountDetailsView{recoveryKey(c.device)});
        EXPECT_EQ(fieldRows(ui), c.rows);
        EXPECT_TRUE(ui.byId("RecoveryKeyField").byText("Recovery Key").exists());
        // The last case has no such row, so its label is checked only where the row exists.
        if (ui.byId("SerialNumberField").exists()) EXPECT_TRUE(ui.byId("SerialNumberField").byText("Serial Number").exists());
        EXPECT_EQ(ui.byId("OpenDiskwardSettingsButton").exists(), c.settingsButton);
        EXPECT_EQ(ui.byId("RecoveryKeyFooter").text(), "You can use this Recovery Key if you forget the password to “Office Halvobook”.");
        EXPECT_FALSE(ui.byId("ModifiedField").exists());
        EXPECT_FALSE(ui.byId("NotesField").exists()) << "no notes, no notes field";
    }
    // Opened again for the press, with the facts of this computer, since the views of the loop are
    // gone by now.
    Inspector ui(VXCombinedAccountDetailsView{recoveryKey(device("Q7", true))});
    ASSERT_TRUE(ui.byId("OpenDiskwardSettingsButton").press());
    EXPECT_EQ(workspace->openedWithDefault,
              std::vector<std::string>{"x-zantic.systempreferences:com.zantic.settings.PrivacySecurity.extension?Diskward"});
}

TEST_F(RecoveryKeyDetailsTest, TheHeaderIsLeftOutOnlyUnderTheAppsSecurityRecommendationsAndNotesShowWhenThereAreSome) {
    auto list = VXAppSecurityRecommendationsModel::make();
    // Both passes show the same key within the security recommendations, and the navigation style
    // alone decides about the header: the app's own style drops it, the other keeps it. The notes
    // show in either.
    for (const auto& [style, header] : {std::pair{VXAccountsNavigationStyle::app, false}, std::pair{VXAccountsNavigationStyle::passwordOptions, true}}) {
        Inspector ui(Element(VXCombinedAccountDetailsView{recoveryKey(std::nullopt, "kept in the safe")})
                         .environment(VXAccountDetailsContextEnvironmentKey, VXAccountDetailsContext::securityRecommendations(list))
                         .environment(accountsNavigationStyle, style));
        EXPECT_EQ(ui.byType<VXAccountDetailHeaderView>().exists(), header);
        EXPECT_TRUE(ui.byText("kept in the safe").exists());
    }
    // With an empty title the footer keeps its sentence and its quotation marks, with nothing
    // between them.
    Inspector empty(VXCombinedAccountDetailsView{recoveryKey(std::nullopt, "", "")});
    EXPECT_EQ(empty.byId("RecoveryKeyFooter").text(), "You can use this Recovery Key if you forget the password to “”.");
}

TEST_F(RecoveryKeyDetailsTest, EditingSplitsTheRowsFromTheGroupAndNotesAndRevealsTheKeyOnceEditModeWasEntered) {
    auto model = recoveryKey(device("Q7", true));
    Inspector ui(VXCombinedAccountDetailsView{model});
    EXPECT_FALSE(ui.byText("KEY1-KEY2-KEY3").exists()) << "hidden before edit mode";
    ASSERT_TRUE(ui.byId("EditButton").exists());
    // Toggled on the model and not with the button, so the view needs an update to follow.
    model->toggleEditing();
    ui.update();
    EXPECT_TRUE(ui.byId("RecoveryKeyField").byText("KEY1-KEY2-KEY3").exists()) << "revealed in edit mode";
    EXPECT_TRUE(ui.byId("RecoveryKeyGroupAndNotes").byId("NotesField").exists()) << "the notes may be edited";
    EXPECT_FALSE(ui.byId("OpenDiskwardSettingsButton").exists());
    EXPECT_FALSE(ui.byId("RecoveryKeyFooter").exists());
    EXPECT_TRUE(ui.byId("RecoveryKeyDetails").byType<VXAccountDetailHeaderView>().exists());
    EXPECT_TRUE(ui.byId("DeleteButton").exists()) << "the editing form ends with the delete control";
    // This second toggle leaves edit mode. The key must stay readable all the same, so whether it
    // is revealed cannot depend on `isEditing` alone.
    model->toggleEditing();
    ui.update();
    EXPECT_TRUE(ui.byId("RecoveryKeyField").byText("KEY1-KEY2-KEY3").exists()) << "edit mode, once entered, keeps the key revealed";
}

TEST_F(CombinedAccountDetailsViewTest, OnlyTheRecommendationsListShowsTheAccountsRecommendationFirst) {
    auto saved = savedAccount(TestAccount("weak"));
    // The identifier is taken from an account made of the same saved record. It is the key under
    // which the list finds the recommendation later, so the two have to agree.
    VXSecurityRecommendation recommendation = VXSecurityRecommendationTestAccess::withStatus(VXAccount(saved).id(), saved, VXSecurityRecommendation::Status::highPriority);
    const VXAccount account(saved, recommendation);
    auto list = VXAppSecurityRecommendationsModel::make();
    // The list the details belong to has to know the recommendation as well as the account, since
    // the platter is drawn for accounts of that list.
    list->accountIDToRecommendation.set({{account.id(), recommendation}});
    struct Case {
        const char* name;
        VXAccountDetailsContext context;
        bool platter;
    };
    // The account carries its recommendation in both cases, and only the context differs. With the
    // platter the title row is dropped; the user name row stays in either case.
    for (const auto& c : {Case{"recommendations", VXAccountDetailsContext::securityRecommendations(list), true},
                          Case{"all accounts", VXAccountDetailsContext::standard(), false}}) {
        SCOPED_TRACE(c.name);
        Inspector ui(Element(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(account)})
                         .environment(VXAccountDetailsContextEnvironmentKey, c.context));
        EXPECT_EQ(ui.byId("SecurityRecommendationPlatter").exists(), c.platter);
        EXPECT_EQ(ui.byId("TitleField").exists(), !c.platter) << "the platter names the account";
        EXPECT_TRUE(ui.byId("UserNameField").exists());
    }
}

// A manager working on one account.
class ProcessingManager : public VXIdleAutomaticPasswordChangeManager {
public:
    // Set by a test; while it is empty, the manager reports no account being worked on.
    std::optional<VXAccount> processing;
    std::optional<VXAccount> accountInProcessing() const override { return processing; }
};

TEST_F(CombinedAccountDetailsViewTest, EditWaitsWhileAnAutomaticChangeWorksOnThisAccountOnly) {
    auto manager = std::make_shared<ProcessingManager>();
    // The key expects a pointer to the interface, so the manager is converted explicitly. The
    // local pointer stays usable for changing the account later.
    VXDependencyStoreProxy::Scope managing(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::automaticPasswordChangeManager,
                                                                               std::shared_ptr<VXAutomaticPasswordChangeManaging>(manager)));
    const VXAccount bob = makeAccount(TestAccount("bob"));
    // The details show alice in both passes. A change running for alice disables Edit; one running
    // for bob leaves it enabled, so the view has to compare accounts and not merely ask whether
    // anything is running.
    for (const auto& [processing, enabled] : {std::pair{alice, false}, std::pair{bob, true}}) {
        // Set before the view is built, so the button is first drawn with this answer.
        manager->processing = processing;
        Inspector ui(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(alice)});
        ASSERT_TRUE(ui.byId("EditButton").exists());
        EXPECT_EQ(ui.byId("EditButton").isEnabled(), enabled) << processing.id();
    }
}

TEST(CredentialSecuritySectionTest, TheSymbolIsTintedByKindAndAWarningThatMustStandOutIsHighlighted) {
    using K = VXSecurityType::Kind;
    using Section = VXAppAccountDetailsCredentialSecurityView;
    // The highlight colour is taken from the badge in the account rows and not written out, so
    // both places stay the same if it changes.
    const Color yellow = Color::rgb(0xffcc00), grey = Color::rgb(0x8e8e93), highlight = VXSecurityRecommendationAccountRowBadgeView::warningColor();
    struct Case {
        VXSecurityType type;
        bool highlighted;
        Color colour;
    };
    // Highlighting changes the colour for some kinds only. A breached password, and a reused one
    // that can be upgraded, take the badge's colour. An incorrect password stays yellow and a
    // passkey green although highlighted.
    for (const Case& c : {Case{K::strongPassword, false, Color::green()}, Case{K::passkey, true, Color::green()}, Case{K::noIssuesFound, false, grey},
                          Case{K::weakPassword, false, yellow}, Case{K::breachedPassword, true, highlight},
                          Case{VXSecurityType::automaticUpgradeAvailable(K::reusedPassword), true, highlight}, Case{K::incorrectPassword, true, yellow}})
        EXPECT_EQ(Section::tint(c.type, c.highlighted), c.colour) << static_cast<int>(c.type.kind()) << " " << c.highlighted;
}

TEST(CredentialSecuritySectionTest, AnIncorrectPasswordNamesTheDayItsAutomaticChangeFailedWhenKnown) {
    const VXSecurityType incorrect(VXSecurityType::Kind::incorrectPassword);
    auto fields = savedAccount(TestAccount("kit"))->fields();
    // The fields are copied into this record and not moved, because they are used once more below
    // with a date added.
    const VXAccount undated(KRTSavedAccount::make(fields));
    EXPECT_EQ(VXAppAccountDetailsCredentialSecurityView::description(undated, incorrect), incorrect.descriptionText());
    // The upgrade information is optional, so it is created first and then given the date of the
    // failure. Without it the text is the general one of the security type.
    fields.automaticSecurityUpgradeInfo.emplace().lastUpgradeErrorDate = outside::Date::fromUnixSeconds(1767225600);  // 1 January 2026
    const std::string dated = VXAppAccountDetailsCredentialSecurityView::description(VXAccount(KRTSavedAccount::make(fields)), incorrect);
    // Only the fixed wording and the year are looked for, which leaves the form of the date open.
    EXPECT_NE(dated.find("when trying to update it on "), std::string::npos) << dated;
    EXPECT_NE(dated.find("2026"), std::string::npos) << dated;
}

TEST_F(CombinedAccountDetailsViewTest, WhileAnAutomaticChangeRunsTheSectionShowsItsPhaseAndNoButtonOfItsKind) {
    auto manager = std::make_shared<ProcessingManager>();
    VXDependencyStoreProxy::Scope managing(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::automaticPasswordChangeManager,
                                                                               std::shared_ptr<VXAutomaticPasswordChangeManaging>(manager)));
    // Strong password and a site: at rest such an account is offered the set-up of a code. That
    // makes the missing button below the effect of the running change.
    const VXAccount strong =
        makeAccount(TestAccount("strong").withPassword(KRTPasswordGenerationManager().generatedPasswordMatchingRequirements({})).withSite("strong.example"));
    // Makes the manager report a change for the very account the details show, before the view is
    // built.
    manager->processing = strong;
    Inspector ui(VXCombinedAccountDetailsView{VXCombinedAccountDetailsModel::make(strong)});
    auto section = ui.byId("CredentialSecuritySection");
    EXPECT_TRUE(section.byText("Signing in…").exists());
    EXPECT_TRUE(section.byText("Tallykeep is attempting to sign in to this account and fix the password.").exists());
    EXPECT_TRUE(section.byKind(Kind::progress).exists());
    EXPECT_FALSE(section.byId("SecuritySetUpCodeButton").exists());
    ASSERT_TRUE(section.byType<VXChangePasswordOnWebsiteLink>().exists()) << "the debug fix link is the only button while the change runs";
    // The shared pointer keeps the node alive while its view is read in the next line. The cast
    // there relies on the lookup by type having found just this kind of view.
    const auto link = section.byType<VXChangePasswordOnWebsiteLink>().shared();
    EXPECT_EQ(static_cast<const ViewBoxOf<VXChangePasswordOnWebsiteLink>&>(*link->element->view).view().buttonTitle, "Fix Password (debug)…");

    // The section acts on the account the details held when it was made: another account put
    // in the model later does not take the running change off it; a section made anew follows.
    auto model = VXCombinedAccountDetailsModel::make(strong);
    Inspector made(VXAppAccountDetailsCredentialSecurityView{model, false});
    EXPECT_TRUE(made.byText("Signing in…").exists());
    // The manager still works on the strong account. The existing section stays on it after an
    // update, while the one made next starts with alice, whom the manager is not working on.
    model->account.set(alice);
    made.update();
    EXPECT_TRUE(made.byText("Signing in…").exists());
    Inspector remade(VXAppAccountDetailsCredentialSecurityView{model, false});
    EXPECT_FALSE(remade.byText("Signing in…").exists());
}

}  // namespace

TEST_F(CombinedAccountDetailsViewTest, TheDebugDetailsComeLastAndWriteTheDetailsChangePasswordAddressState) {
    auto model = VXCombinedAccountDetailsModel::make(alice);
    Inspector ui(VXCombinedAccountDetailsView{model});
    const auto node = ui.byType<VXDebugAccountDetails>();
    ASSERT_TRUE(node.exists());
    // The debug details have to be the form's last child. The nodes are compared by their serial,
    // which tells whether it is the same node and not merely one of the same kind.
    const auto sections = ui.byKind(Kind::form).children();
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(sections.back()->serial, node->serial) << "the debug details end the details";
    auto manager = VXDependency<std::shared_ptr<VXDebugSettingsManager>>{VXDependencyKeyPaths::debugSettingsManager}.get();
    // The expected value is asked of the manager, so the test holds whether debug details are
    // switched on or not, and also where there is no manager.
    EXPECT_EQ(ui.byText("Debug UI").exists(), manager && manager->isDebugDetailsViewEnabled()) << "shown only with debug details on";

    const auto& details = static_cast<const ViewBoxOf<VXDebugAccountDetails>&>(*node->element->view).view();
    EXPECT_EQ(details.account, alice);
    // The debug view holds bindings, so setting through this const reference writes to state kept
    // by the details and not to the debug view itself.
    details.hasReliableChangePasswordURL.set(true);
    const auto changePage = outside::URL::parse("https://example.com/account/password");
    details.debugChangePasswordURL.set(changePage);
    ui.update();
    // The view is looked up again after the update, because `details` refers to the one drawn
    // before. Finding the new values here shows that the state outlived the redrawing.
    const auto& redrawn = static_cast<const ViewBoxOf<VXDebugAccountDetails>&>(*ui.byType<VXDebugAccountDetails>()->element->view).view();
    EXPECT_TRUE(redrawn.hasReliableChangePasswordURL.get());
    EXPECT_EQ(redrawn.debugChangePasswordURL.get(), changePage);
}

// The history sheet of an account outside a group, of a group's account shared by the user and
// of one shared by another member: which sections, footer and clear button each shows.
TEST_F(CombinedAccountDetailsViewTest, TheHistorySheetSplitsSharedFromPersonalHistoryAndOnlyTheContributorClearsIt) {
    // A generated password for kit's site, equal to the current one. Each account below gets an
    // entry from this store in addition to the one kept on its record.
    VXDependencyStoreProxy::Scope generatedScope = generatedPasswordAt("kit.example", "now-secret");
    // With no group and no contributor this is the user's own account. A group without a
    // contributor means the user shared it, and with one that another member did.
    auto withHistory = [](std::optional<std::string> group, std::optional<std::string> contributor) {
        auto f = savedAccount(TestAccount("kit").withPassword("now-secret").withSite("kit.example"))->fields();
        {
            f.historyItems.push_back({outside::Date::fromUnixSeconds(1000), "old-secret", KRTSavedAccountSidecarHistoryItemTypePassword});
            if (group) f.sharedGroupID = KRTSavedAccount::GroupID{*group};
            f.originalContributorParticipantID = contributor;
        }
        return VXAccount(KRTSavedAccount::make(std::move(f)));
    };
    struct Case {
        const char* name;
        VXAccount account;
        bool sharedSection, personalSection, footer, clear;
    };
    // Sharing splits the history into two sections, whoever shared the account. The footer and the
    // clear button are both refused to a user who did not share it, while an account outside a
    // group can be cleared but has no footer.
    const Case cases[] = {
        {"own account", withHistory(std::nullopt, std::nullopt), false, true, false, true},
        {"shared by the user", withHistory("g-1", std::nullopt), true, true, true, true},
        {"shared by another member", withHistory("g-1", "p-2"), true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument is the action that closes the sheet; it is empty because nothing is
        // closed in this test.
        Inspector ui(VXAccountHistoryView{VXAccountHistoryModel::make(c.account), [] {}});
        EXPECT_EQ(ui.byText("Shared History").exists(), c.sharedSection);
        EXPECT_EQ(ui.byText("History").exists(), c.personalSection);
        EXPECT_EQ(ui.byText("Only you can see history from before you shared this password to the group.").exists(), c.footer);
        EXPECT_EQ(ui.byId("ClearAccountHistoryButton").exists(), c.clear);
        EXPECT_TRUE(ui.byId("CloseHistoryButton").exists());
        EXPECT_FALSE(ui.byText("now-secret").exists()) << "hidden until revealed";
    }
}

// A share with a nearby device stands in the history as its own entry, not as a password.
TEST_F(CombinedAccountDetailsViewTest, AShareWithANearbyDeviceIsListedInTheHistory) {
    auto account = accountWith([&](KRTSavedAccount::Fields& f) {
        f.historyItems.push_back({outside::Date::fromUnixSeconds(1000), "old-secret", KRTSavedAccountSidecarHistoryItemTypePassword});
        // The share is stored as a history item with an empty password, so its type alone tells
        // the sheet what to draw.
        f.historyItems.push_back({outside::Date::fromUnixSeconds(2000), "", KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass});
    });
    Inspector ui(VXAccountHistoryView{VXAccountHistoryModel::make(account), [] {}});
    const auto rows = ui.byKind(Kind::section).children();
    const auto entry = std::find_if(rows.begin(), rows.end(), [](const NodeRef& row) { return row.byText("Shared with Driftpass").exists(); });
    // The entry has to exist before it can be looked into below.
    ASSERT_NE(entry, rows.end());
    EXPECT_FALSE(entry->byId("DisclosureButton")) << "no password to reveal for it";
}

// Every entry is a history row, in list order and known by its identifier: a change with the
// password it replaced (the replaced one its own row just before it), an entry without a
// password, a share with a nearby device; each password is revealed by expanding its row.
TEST_F(CombinedAccountDetailsViewTest, TheHistorySheetDrawsEveryEntryAsAHistoryRow) {
    auto account = accountWith([&](KRTSavedAccount::Fields& f) {
        f.password = "now-secret";
        KRTSavedAccountPasswordHistoryItem change{outside::Date::fromUnixSeconds(3000), "now-secret",
                                                  KRTSavedAccountSidecarHistoryItemTypePasswordChanged, "change"};
        // This one item carries two passwords: the new one and the one it replaced. The sheet has
        // to draw a row for each.
        change.oldPassword = "old-secret";
        // Three items give four rows, since the change takes two. The last two hold no password,
        // and their rows therefore have nothing to expand.
        f.historyItems = {change,
                          {outside::Date::fromUnixSeconds(2000), "", KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass, "sent"},
                          {outside::Date::fromUnixSeconds(1000), "", KRTSavedAccountSidecarHistoryItemTypePasswordCreated, "saved"}};
    });
    Inspector ui(VXAccountHistoryView{VXAccountHistoryModel::make(account), [] {}});
    const auto rows = ui.byKind(Kind::section).children();
    struct Row {
        const char* title;
        bool expands;
    };
    const std::vector<Row> expected{{"Password Changed", true}, {"Password", true}, {"Shared with Driftpass", false}, {"Item Saved", false}};
    // Checked before the loop, which reads both lists with the same index.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t n = 0; n < rows.size(); ++n) {
        SCOPED_TRACE(expected[n].title);
        EXPECT_EQ(rows[n].byId("HistoryItemLabel").text(), expected[n].title);
        EXPECT_EQ(rows[n].byId("DisclosureButton").exists(), expected[n].expands);
    }
    EXPECT_FALSE(ui.byText("old-secret").exists()) << "hidden until revealed";
    // Row 1 is the replaced password, right after its change. Expanding it reveals "old-secret"
    // and must not open the row above, which holds the current password.
    ASSERT_TRUE(rows[1].byId("DisclosureButton").press());
    ui.update();
    // The rows are looked up once more, since those collected earlier were taken before the
    // update.
    EXPECT_TRUE(ui.byKind(Kind::section).children()[1].byText("old-secret").exists());
    EXPECT_FALSE(ui.byText("now-secret").exists()) << "the other rows stay closed";
}

// The events of a shared account in its group are rows of the shared history; leaving a group
// is a row of the person's own.
TEST_F(CombinedAccountDetailsViewTest, GroupEventsAreRowsOfTheHistorySheet) {
    auto account = accountWith([&](KRTSavedAccount::Fields& f) {
        f.sharedGroupID = KRTSavedAccount::GroupID{"g-1"};
        // The shared items and the person's own are two separate lists on the record. This event
        // goes into the shared one, the next into the personal one, and each must come out in its
        // own section.
        f.sharedHistoryItems = {KRTSavedAccountSharedGroupHistoryItem{std::string(KRTSavedAccountHistorySharedGroupEventTypeStartedSharing),
                                                                      "Family", outside::Date::fromUnixSeconds(2000), "joined"}
                                    .historyItem()};
        f.historyItems = {KRTSavedAccountSharedGroupHistoryItem{std::string(KRTSavedAccountHistorySharedGroupEventTypeStoppedSharing),
                                                                std::nullopt, outside::Date::fromUnixSeconds(1000), "left"}
                              .historyItem()};
    });
    Inspector ui(VXAccountHistoryView{VXAccountHistoryModel::make(account), [] {}});
    // The shared section comes first and the personal one second. The first event names its group
    // in the title; the second has no name stored and reads "group" instead.
    const auto sections = ui.root().allByKind(Kind::section);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_TRUE(sections[0].byText("Shared with \u201cFamily\u201d").exists());
    EXPECT_TRUE(sections[1].byText("Stopped sharing with group").exists());
    EXPECT_FALSE(sections[0].byText("Stopped sharing with group").exists());
}

TEST_F(CombinedAccountDetailsViewTest, ClearingTheHistoryAsksFirstAndClosesTheSheetOnlyWhenConfirmed) {
    for (const bool inGroup : {false, true}) {
        SCOPED_TRACE(inGroup ? "group" : "own");
        auto account = accountWith([&](KRTSavedAccount::Fields& f) {
            f.historyItems.push_back({outside::Date::fromUnixSeconds(1000), "old-secret", KRTSavedAccountSidecarHistoryItemTypePassword});
            if (inGroup) f.sharedGroupID = KRTSavedAccount::GroupID{"g-1"};
        });
        // Counts how often the view asks to be closed: still 0 after Cancel and 1 after the
        // confirmation, so a double call would be noticed too.
        int dismissed = 0;
        Inspector ui(VXAccountHistoryView{VXAccountHistoryModel::make(account), [&] { ++dismissed; }});
        ASSERT_TRUE(ui.byId("ClearAccountHistoryButton").press());
        EXPECT_EQ(ui.alertTitle(), "Are you sure you want to clear history?");
        // For an account in a group the question warns that the other members lose the history as
        // well.
        EXPECT_TRUE(ui.byText(inGroup ? "This will clear the history for you and all group members. You can’t undo this action."
                                      : "This will clear the history. You can’t undo this action.")
                        .exists());
        ASSERT_TRUE(ui.byText("Cancel").press());
        EXPECT_EQ(dismissed, 0);
        EXPECT_TRUE(ui.byId("PasswordHistoryView").exists());
        // Cancel left the sheet open, so the same button can be pressed again and the question
        // comes up a second time.
        ASSERT_TRUE(ui.byId("ClearAccountHistoryButton").press());
        ASSERT_TRUE(ui.byId("ConfirmClearAccountHistoryButton").press());
        EXPECT_EQ(dismissed, 1);
    }
}

namespace {

TEST_F(CombinedAccountDetailsViewTest, EachSecurityButtonKindOffersItsOwnAction) {
    using Kind = VXCredentialSecurityButton::Kind;
    const VXAccount account = makeAccount(TestAccount("kinds").withSite("kinds.example"));
    struct Case {
        Kind kind;
        std::optional<std::string> linkTitle;  // of the change-password link; none: another control
        bool forced;
    };
    // All three kinds are drawn by the same link. A plain change gives it no title and no
    // automatic upgrade, the upgrade kind allows one, and the debug kind also forces it.
    const Case cases[] = {
        {Kind::changePassword, std::nullopt, false},
        {Kind::automaticUpgrade, std::string("Fix Password"), false},
        {Kind::debugAutomaticUpgrade, std::string("Fix Password (debug)…"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Inspector ui(VXCredentialSecurityButton{account, c.kind, Binding<bool>::constant(false), true, true});
        const auto link = ui.byType<VXChangePasswordOnWebsiteLink>();
        ASSERT_TRUE(link.exists());
        // Reads the link's own view to see the values handed to it, some of which have no visible
        // sign.
        const auto& shown = static_cast<const ViewBoxOf<VXChangePasswordOnWebsiteLink>&>(*link->element->view).view();
        EXPECT_EQ(shown.buttonTitle, c.linkTitle);
        EXPECT_EQ(shown.forceAutomaticUpgrade, c.forced);
        EXPECT_EQ(shown.canPerformAutomaticUpgrade, c.kind != Kind::changePassword);
    }

    // The passkey kind leads to a different link, so the one for changing a password must not be
    // there.
    Inspector passkey(VXCredentialSecurityButton{account, Kind::addPasskey, Binding<bool>::constant(false), true, true});
    EXPECT_TRUE(passkey.byType<VXManagePasskeyOnWebsiteLink>().exists());
    EXPECT_FALSE(passkey.byType<VXChangePasswordOnWebsiteLink>().exists());

    // Held by shared pointer so that both closures of the binding and the test look at the same
    // value. A press has to write true through the binding; the button keeps no state of its own
    // that could be asked.
    auto asked = std::make_shared<bool>(false);
    Inspector code(VXCredentialSecurityButton{account, Kind::verificationCode, Binding<bool>([asked] { return *asked; }, [asked](bool v) { *asked = v; }),
                                              true, true});
    ASSERT_TRUE(code.byId("SecuritySetUpCodeButton").press());
    EXPECT_TRUE(*asked);
}

}  // namespace
