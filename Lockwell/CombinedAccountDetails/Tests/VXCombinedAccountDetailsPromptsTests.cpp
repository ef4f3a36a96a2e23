/*
 * Follows unsaved edits of one account while its window closes, the app quits, an automatic
 * password change is about to start or a new verification code comes in. The fixture saves an
 * account in a store, makes one model for it and gives that same model to the view in the window,
 * so a test can act on either side and read the result on the other. `show` replaces account,
 * model and window together. After the model is changed directly, the window is updated before its
 * contents are read, and stored values are read after `run`.
 */
#include <gtest/gtest.h>

#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsPrompts.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"
#include "Lockwell/Model/Tests/AccountStoreFixture.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Log/Log.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// One window showing the details of an account saved in a real store.
struct DetailsWindowTest : AccountStoreFixture {
    // The base fixture goes first because the store it prepares is what the override hands out.
    // The override has to be in force before `show` builds the model and the view.
    void SetUp() override {
        AccountStoreFixture::SetUp();
        scope.emplace(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, store));
        show("ann");
    }
    // A window for a newly saved account of that user at <user>.example.
    void show(const std::string& user) {
        // Without this reset the old host would still exist while the new one is built, because
        // make_unique runs before the assignment releases the old pointer.
        app.reset();
        model = VXCombinedAccountDetailsModel::make(save(user, user + ".example", "Old-Pass-41"));
        // The scene captures its own copy of the shared pointer, so a window opened again later
        // from this host shows the same model.
        app = std::make_unique<AppHost>("Vorerodid", std::vector<Scene>{Scene::WindowGroup("Vorerodid", "main", [m = model] {
                                                          return Element(VXCombinedAccountDetailsView{m});
                                                      })});
    }
    void TearDown() override {
        // Taken down in reverse order of building: the window holds the model, and both were made
        // under the override, so the override ends after them.
        app.reset();
        model.reset();
        scope.reset();
        AccountStoreFixture::TearDown();
    }

    Inspector& window() { return app->window(0); }
    // Needs the window outside edit mode, since it starts with the Edit button. The new value goes
    // straight into the model, hence the update at the end.
    void editPassword(const std::string& typed) {
        ASSERT_TRUE(window().byId("EditButton").press());
        model->passwordInputString.set(typed);
        window().update();
    }
    // Finds the account by user name after `run`. An empty result means no password or no such
    // account, so a match with a non-empty password also proves the account is still stored.
    std::string storedPassword() {
        run();
        for (const auto& a : store->accounts.get())
            if (a.userName() == model->account.get().userName()) return a.password().value_or("");
        return "";
    }

    // Optional so that it can open after the base set-up and end before the base tear-down; a
    // plain member would live as long as the fixture.
    std::optional<VXDependencyStoreProxy::Scope> scope;
    std::shared_ptr<VXCombinedAccountDetailsModel> model;
    std::unique_ptr<AppHost> app;
};

TEST_F(DetailsWindowTest, ClosingOrQuittingWithoutUnsavedEditsAsksNothing) {
    app->closeWindow(0);
    EXPECT_EQ(app->windowCount(), 0u) << "not editing";

    // The first half left no window, so one is opened again by its scene identifier.
    app->openWindow("main");
    editPassword("Old-Pass-41");  // edit mode, but the same password
    ASSERT_TRUE(app->shortcut({"q", EventModifiers::command}));
    EXPECT_TRUE(app->quitRequested());
}

TEST_F(DetailsWindowTest, EveryRoadOutOfTheWindowAsksBeforeUnsavedEditsAreLost) {
    struct Case {
        const char* name;  // also the account's user
        bool quit;
        const char* answer;
        bool goesAhead;
        bool stillEditing;
        const char* stored;
    };
    // In "cal" the close is called off: the field keeps New-Pass-52 and the store Old-Pass-41. In
    // "eve" the quit goes ahead after a save, so field and store both end at New-Pass-52.
    const std::vector<Case> cases = {
        {"cal", false, "UncommittedChangesContinueEditingButton", false, true, "Old-Pass-41"},
        {"dot", false, "UncommittedChangesDiscardButton", true, false, "Old-Pass-41"},
        {"eve", true, "UncommittedChangesSaveButton", true, false, "New-Pass-52"},
        {"fay", true, "UncommittedChangesDiscardButton", true, false, "Old-Pass-41"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.name);
        editPassword("New-Pass-52");
        if (c.quit) {
            ASSERT_TRUE(app->shortcut({"q", EventModifiers::command}));
        } else {
            app->closeWindow(0);
        }
        // The window must still be there and no quit granted while the question is open; otherwise
        // the answer would come too late.
        ASSERT_EQ(app->windowCount(), 1u);
        EXPECT_FALSE(app->quitRequested());
        ASSERT_TRUE(window().confirmationDialog().exists());
        EXPECT_EQ(window().alertTitle(), "Do you want to save your changes for “" + std::string(c.name) + ".example”?");
        ASSERT_TRUE(window().byId(c.answer).press());

        const bool gone = c.quit ? app->quitRequested() : app->windowCount() == 0;
        EXPECT_EQ(gone, c.goesAhead);
        // From here the model is read instead of the window, which may be gone; the fixture's own
        // pointer keeps the model alive.
        EXPECT_EQ(model->isEditing.get(), c.stillEditing);
        EXPECT_EQ(model->passwordInputString.get(), c.stillEditing ? "New-Pass-52" : c.stored);
        EXPECT_EQ(storedPassword(), c.stored);
    }
}

TEST_F(DetailsWindowTest, TheRaisedPromptNamesTheAccountAndTheReasonAndTellsTheCallerOnce) {
    using Reason = VXCombinedAccountDetailsModel::UncommittedChangesAlertReason;
    editPassword("New-Pass-52");
    std::vector<bool> told;
    // The callback appends each answer, so comparing with a single true checks both the answer and
    // that it came once.
    model->presentUncommittedChangesAlert(Reason::automaticPasswordChange, [&](bool ok) { told.push_back(ok); });
    window().update();
    EXPECT_EQ(window().alertTitle(),
              "To start a password change, you must finish editing this password.\n\nDo you want to save your changes for “ann.example”?");
    ASSERT_TRUE(window().shortcut(KeyboardShortcut::defaultAction()));  // Return saves
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_EQ(storedPassword(), "New-Pass-52");
    EXPECT_FALSE(model->uncommittedChangesAlertReason.get());
}

TEST_F(DetailsWindowTest, AnAccountTheStoreCannotChangeCannotBeSavedFromThePrompt) {
    // This account comes from mock data and was never saved in the store. Its custom title is what
    // the question names.
    VXAccount::MockData mock;
    mock.customTitle = "Lantern";
    mock.password = "pw";
    auto unsaved = VXCombinedAccountDetailsModel::make(VXAccount(mock));
    unsaved->toggleEditing();
    unsaved->passwordInputString.set("other");
    EXPECT_EQ(vxUncommittedChangesPromptTitle(*unsaved), "Do you want to save your changes for “Lantern”?");
    // The rule is checked in both forms of the prompt: the confirmation's list of actions, where
    // the first is disabled, and the alert's buttons, shown here on a throwaway text.
    const auto confirmation = vxUncommittedChangesDismissalConfirmation(unsaved);
    EXPECT_TRUE(confirmation.actions.at(0).disabled);
    Inspector ui(Text("x").alert("t", Binding<bool>::constant(true), vxUncommittedChangesPromptActions(unsaved)));
    EXPECT_FALSE(ui.byText("Save").isEnabled());
}

TEST_F(DetailsWindowTest, ANewCodeIsSavedAtOnceOutsideEditModeAndWithTheEditsWithinIt) {
    const auto generator = *KRTTOTPGenerator::initWithUserProvidedString("JBSWY3DPEHPK3PXP");
    auto storedCode = [&] {
        run();
        for (const auto& a : store->accounts.get())
            if (a.userName() == model->account.get().userName()) return a.totpGenerator() != nullptr;
        return false;
    };
    struct Case {
        const char* user;
        bool editing;
        bool storedAtOnce;
    };
    for (const Case& c : {Case{"gil", false, true}, Case{"hal", true, false}}) {
        SCOPED_TRACE(c.user);
        show(c.user);
        if (c.editing) ASSERT_TRUE(window().byId("EditButton").press());
        if (c.editing) ASSERT_TRUE(window().byId("SetUpCodeButton").press());
        // Either way the flag is up before the handler runs, so finding it down afterwards is the
        // handler's doing.
        if (!c.editing) model->showVerificationCodeAlert.set(true);
        EXPECT_TRUE(model->showVerificationCodeAlert.get());
        vxHandleNewVerificationCode(model, generator);
        EXPECT_FALSE(model->showVerificationCodeAlert.get());
        EXPECT_TRUE(model->totpGenerator.get());
        EXPECT_EQ(storedCode(), c.storedAtOnce);
    }
    // While editing the code shows only once saved.
    window().update();
    // The loop ended on "hal", still in edit mode with a code that is not stored yet.
    EXPECT_TRUE(window().byId("VerificationCodeField").byText("Save to View Code").exists());

    const auto before = model->totpGenerator.get();
    vxHandleNewVerificationCode(model, VXSetUpVerificationCodeAlertError{});
    EXPECT_FALSE(model->showVerificationCodeAlert.get());
    EXPECT_EQ(model->totpGenerator.get().has_value(), before.has_value()) << "a cancel changes nothing";
}

// A set-up that failed is logged with what went wrong, a cancel is not; the migration link
// (it holds setup keys) never reaches the log.
TEST_F(DetailsWindowTest, AFailedSetUpIsLoggedByItsKind) {
    using Kind = VXSetUpVerificationCodeAlertError::Kind;
    struct Case {
        Kind kind;
        std::vector<std::string> logged;
    };
    const std::string link = "otpauth-migration://offline?data=c2VjcmV0";
    for (const Case& c : {Case{Kind::canceled, {}},
                          Case{Kind::invalidSetupKey, {"Cannot create verification code generator. invalidSetupKey"}},
                          Case{Kind::invalidQRCodeImage, {"Cannot create verification code generator. invalidQRCodeImage"}},
                          Case{Kind::isOtpauthMigrationURL, {"Cannot create verification code generator. isOtpauthMigrationURL"}}}) {
        std::vector<std::string> logged;
        outside::log::setSinkForTesting([&](const outside::log::Record& r) {
            // Other records are ignored, and the messages kept are later compared whole, so a link
            // added to one of them would fail the test.
            if (r.message.starts_with("Cannot create")) logged.push_back(r.message);
        });
        model->showVerificationCodeAlert.set(true);
        vxHandleNewVerificationCode(model, VXSetUpVerificationCodeAlertError{c.kind, link});
        // The sink refers to `logged`, which ends with this pass of the loop, so it is taken out
        // before then.
        outside::log::setSinkForTesting(nullptr);
        EXPECT_EQ(logged, c.logged);
        EXPECT_FALSE(model->showVerificationCodeAlert.get());
    }
}

TEST_F(DetailsWindowTest, AnAutomaticChangeGoesOnOnlyOnceUnsavedEditsAreSettled) {
    std::vector<bool> answers;
    auto record = [&](bool ok) { answers.push_back(ok); };
    ASSERT_TRUE(window().byId("EditButton").press());
    // Edit mode is on but nothing was changed: the call answers true at once and leaves edit mode
    // itself.
    vxPrepareForAutomaticPasswordChange(model, record);
    EXPECT_EQ(answers, std::vector<bool>{true}) << "nothing pending: the change starts";
    EXPECT_FALSE(model->isEditing.get());

    editPassword("New-Pass-52");
    vxPrepareForAutomaticPasswordChange(model, record);
    window().update();
    EXPECT_EQ(answers.size(), 1u) << "asked first";
    ASSERT_TRUE(window().byText("Continue Editing").press());
    vxPrepareForAutomaticPasswordChange(model, record);
    window().update();
    ASSERT_TRUE(window().byText("Don’t Save").press());
    // The first true came without a question, false from Continue Editing and the last true from
    // Don’t Save, so each request was answered once.
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(storedPassword(), "Old-Pass-41");
}

}  // namespace
