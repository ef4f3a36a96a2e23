#include <gtest/gtest.h>

#include <functional>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsDeletion.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"
#include "Lockwell/MultiSelection/Tests/DetailColumnFixture.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Lockwell/WiFiAndCodes/VXVerificationCodeTimelineContext.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

namespace {

// Records which credential types the details ask the store to delete.
class DeletionRecordingStore : public VXAccountStoreMock {
public:
    static std::shared_ptr<DeletionRecordingStore> make(std::shared_ptr<KRTSavedAccountStore> saved) {
        std::shared_ptr<DeletionRecordingStore> store(new DeletionRecordingStore(std::move(saved), nullptr));
        store->start();
        return store;
    }
    std::vector<KRTSavedAccountCredentialTypes> deletedTypes;
    void deleteCredentialTypes(KRTSavedAccountCredentialTypes types, const VXAccount& account, Done completion) override {
        deletedTypes.push_back(types);
        VXAccountStoreMock::deleteCredentialTypes(types, account, std::move(completion));
    }

private:
    using VXAccountStoreMock::VXAccountStoreMock;
};

struct CombinedAccountDetailsViewTest : DetailColumnTest {
    VXAccount alice = makeAccount(TestAccount("alice").withPassword("hunter2").withNotes("note"));
};

struct DeletingDetailsTest : CombinedAccountDetailsViewTest {
    std::shared_ptr<DeletionRecordingStore> recording = DeletionRecordingStore::make(environment.accountStore()->savedAccountStore());
    VXDependencyStoreProxy::Scope deletionScope{
        VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(recording))};
};

TEST_F(CombinedAccountDetailsViewTest, EditModeShowsFieldsBoundToTheEditValues) {
    auto model = VXCombinedAccountDetailsModel::make(alice);
    Inspector ui(VXCombinedAccountDetailsView{model});
    EXPECT_FALSE(ui.byId("TitleField").exists());
    EXPECT_TRUE(ui.byId("DoneButton").exists());  // a sheet by default

    ASSERT_TRUE(ui.byId("EditButton").press());
    EXPECT_TRUE(model->isEditing.get());
    EXPECT_TRUE(ui.byId("PasswordField").exists());
    ASSERT_TRUE(ui.byId("UserNameField").byKind(Kind::textField).type("alice2"));
    EXPECT_EQ(model->usernameInputString.get(), "alice2");
    EXPECT_FALSE(ui.byId("DoneButton").exists());

    // Cancelling with changes asks first; keeping on editing keeps the changes.
    ASSERT_TRUE(ui.byId("CancelButton").press());
    EXPECT_EQ(ui.alertTitle(), "Do you want to save your changes for “" + alice.effectiveTitle() + "”?");
    ASSERT_TRUE(ui.byText("Continue Editing").press());
    EXPECT_TRUE(model->isEditing.get());
    EXPECT_FALSE(ui.alert().exists());
    ASSERT_TRUE(ui.byId("CancelButton").press());
    ASSERT_TRUE(ui.byText("Don’t Save").press());
    EXPECT_FALSE(model->isEditing.get());
    EXPECT_EQ(model->usernameInputString.get(), "alice");  // the edits are dropped
    EXPECT_TRUE(ui.byId("UserNameField").byText("alice").exists());
}

TEST_F(CombinedAccountDetailsViewTest, NoEditingWhereTheListForbidsIt) {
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
        EXPECT_TRUE(ui.byId("CombinedAccountDetailsView").exists());
        EXPECT_FALSE(ui.byId("EditButton").exists());
    }
}

// Kit's account, changed where the test account has no setter.
VXAccount accountWith(const std::function<void(KRTSavedAccount::Fields&)>& change) {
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
        EXPECT_EQ(ui.byId("VerificationCodeField").byText("None").exists(), c.codeRow);
    }
}

TEST_F(CombinedAccountDetailsViewTest, TypingIntoTheEmptyNotesFieldBeginsEditingThere) {
    auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("bo")));
    Inspector ui(VXCombinedAccountDetailsView{model});
    ASSERT_TRUE(ui.byId("NotesField").byKind(Kind::textField).focus());
    EXPECT_FALSE(model->isEditing.get()) << "the focus alone does not";
    ASSERT_TRUE(ui.byId("NotesField").byKind(Kind::textField).type("gate code 12"));
    EXPECT_TRUE(model->isEditing.get());
    EXPECT_TRUE(model->hasEnteredEditMode.get());
    EXPECT_EQ(model->notesInputString.get(), "gate code 12");
    EXPECT_TRUE(ui.byId("NotesField").byKind(Kind::textField).exists());
}

TEST_F(CombinedAccountDetailsViewTest, InAWindowTheToolbarHasNoDoneAndSavesOnlyWhatTheStoreTakes) {
    auto model = VXCombinedAccountDetailsModel::make(alice);
    Inspector ui(Element(VXCombinedAccountDetailsView{model})
                     .environment(VXAccountDetailsPresentationStyleEnvironmentKey, VXAccountDetailsPresentationStyle::detail));
    EXPECT_FALSE(ui.byId("DoneButton").exists());
    ASSERT_TRUE(ui.byId("EditButton").press());
    EXPECT_TRUE(ui.byId("CancelButton").exists());
    EXPECT_FALSE(ui.byId("SaveButton").isEnabled()) << "this store refuses every change";
}

TEST_F(CombinedAccountDetailsViewTest, TheCodeReadsInHalvesAndCopiesWhole) {
    auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("cy").withCode()));
    Inspector ui(VXCombinedAccountDetailsView{model});
    const auto generator = *model->account.get().totpGenerator();
    const auto now = outside::dispatch::wallNow();
    const auto shown = formattedCode(generator, now);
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
        recording->deletedTypes.clear();
        auto model = VXCombinedAccountDetailsModel::make(c.account);
        Inspector ui(VXCombinedAccountDetailsView{model});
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

TEST_F(DeletingDetailsTest, OnlyTheButtonWhoseKindWasAskedForPresentsItsConfirmation) {
    auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("ck").withCode()));
    model->toggleEditing();
    Inspector ui(VXCombinedAccountDetailsView{model});
    ASSERT_TRUE(ui.byId("DeleteCodeButton").press());
    EXPECT_EQ(model->accountDetailDeletionKind.get(), VXDeleteKind::verificationCode);
    ASSERT_TRUE(ui.byId("ConfirmationDialogDeleteButton").press());
    EXPECT_FALSE(model->totpGenerator.get()) << "the code goes with the edits";
    EXPECT_TRUE(recording->deletedTypes.empty());
    EXPECT_TRUE(model->deleteAlertConfiguration.get().empty());
}

}  // namespace
