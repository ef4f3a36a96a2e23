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
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/Tests/Support/QRCodeImages.h"
#include "Outside/UI/Pasteboard.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXGroupsStore.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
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

class AddAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = lockwell::testing::openPrivateSavedAccountStore(home.path());
        ASSERT_TRUE(saved);
        store = VXAccountStore::make(saved);
        groups = VXGroupsStore::make(nullptr);
        auto defaultsMade = outside::Defaults::makeUnshared("com.zantic.Lockwell.AddAccountTests", home.path() / "defaults");
        ASSERT_TRUE(defaultsMade);
        defaults = *defaultsMade;
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(VXDependencyStoreProxy()
                                                                    .overriding(VXDependencyKeyPaths::accountStore, store)
                                                                    .overriding(VXDependencyKeyPaths::groupsStore, groups)
                                                                    .overriding(VXDependencyKeyPaths::appDefaults, defaults));
        run();
    }

    void TearDown() override {
        scope.reset();
        store.reset();
        saved.reset();
        run();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    void run() { scheduler.runUntilIdle(); }

    std::shared_ptr<VXAddAccountModel> makeModel(VXAddAccountModel::Configuration configuration = {}) {
        return VXAddAccountModel::make(std::move(configuration), [this](bool saved) { completions.push_back(saved); });
    }

    // The sheet as the window presents it: its dismiss action counts requests.
    std::unique_ptr<Inspector> present(const std::shared_ptr<VXAddAccountModel>& model,
                                       VXAddAccountView::PresentationStyle style = VXAddAccountView::PresentationStyle::sheet) {
        EnvironmentValues environment;
        environment = environment.with(env::dismiss, DismissAction{[this] { ++dismissals; }});
        if (inWindow) {
            environment = environment.with(env::currentWindow, CurrentWindowAction{[](const auto& receive) {
                                               receive(WindowIdentity{"window-1", "Passwords"});
                                           }});
        }
        auto ui = std::make_unique<Inspector>(Element(VXAddAccountView(model, style)), environment);
        run();
        ui->update();
        return ui;
    }

    bool inWindow = true;  // whether the presented form knows its window

    KRTSavedAccountPtr savedAccountFor(const std::string& user) {
        for (const auto& account : saved->savedAccounts())
            if (account->user().value_or("") == user) return account;
        return nullptr;
    }

    // Four accounts with this user name, enough for it to be suggested.
    void saveFourTimes(const std::string& user, const std::string& sitePrefix) {
        for (int i = 0; i < 4; ++i) saveDirectly(user, sitePrefix + std::to_string(i) + ".example", "Pass-word-" + std::to_string(i));
    }
    void typeUserName(Inspector& ui, const std::string& text) {
        input(ui, "UserNameTextField").focus();
        input(ui, "UserNameTextField").type(text);
        run();
    }
    void saveDirectly(const std::string& user, const std::string& site, const std::string& password, std::string notes = "") {
        VXSaveAccountRequest request{user, password, site, std::move(notes), "", std::nullopt, std::nullopt};
        store->saveAccount(request, [](std::optional<VXAccount> account) { EXPECT_TRUE(account); });
        run();
    }

    // The password shows (and takes typing) once the person goes into it.
    static bool typePassword(Inspector& ui, const std::string& text) {
        return input(ui, "PasswordTextField").focus() && input(ui, "PasswordTextField").type(text);
    }
    // The row that holds the focus (a shared text field's input, and the shared password
    // field, count as their row).
    static std::string focusedIdentifier(Inspector& ui) {
        ui.update();
        const Node* node = ui.graph().focusedNode().get();
        while (node && (node->identifier() == "VXTextFieldInput" || node->identifier() == "PasswordField" || node->identifier().empty()))
            node = node->parent;
        return node ? node->identifier() : std::string();
    }
    // The text field of a row built on the shared text field.
    static NodeRef input(Inspector& ui, const char* row) { return ui.byId(row).byKind(Kind::textField); }

    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<KRTSavedAccountStore> saved;
    std::shared_ptr<VXAccountStore> store;
    std::shared_ptr<VXGroupsStore> groups;
    std::shared_ptr<outside::Defaults> defaults;
    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
    std::vector<bool> completions;
    int dismissals = 0;
};

// --- The model's rules ----------------------------------------------------------------------

TEST(AddAccountModelRules, EffectiveTitleAndWebsite) {
    outside::dispatch::TestScheduler scheduler;
    struct Case {
        std::string title, website, customTitle, effectiveWebsite;
    };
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
        auto model = VXAddAccountModel::make({}, nullptr, {});
        model->titleInput.set(c.title);
        model->websiteInput.set(c.website);
        EXPECT_EQ(model->effectiveCustomTitleAndWebsite(), (VXAddAccountModel::CustomTitleAndWebsite{c.customTitle, c.effectiveWebsite}))
            << c.title << " / " << c.website;
    }
}

TEST(AddAccountModelRules, TitleLooksLikeWebsite) {
    const std::pair<const char*, bool> cases[] = {
        {"localhost", true}, {"intranet:8080", true}, {"intranet.:8080", false}, {"shop.net", true},
        {".net", false},     {"shop.", false},        {"shop", false},           {" \tshop.net\t ", true},
    };
    for (const auto& [title, expected] : cases) EXPECT_EQ(VXAddAccountModel::titleLooksLikeWebsite(title, ""), expected) << title;
    EXPECT_FALSE(VXAddAccountModel::titleLooksLikeWebsite("shop.net", "shop.net"));
}

TEST_F(AddAccountTest, InitialStateFromTheConfiguration) {
    auto model = makeModel({"example.com", "Generated-Pass-12345", std::nullopt, std::nullopt});
    EXPECT_EQ(model->websiteInput.get(), "example.com");
    EXPECT_EQ(model->passwordInput.get(), "Generated-Pass-12345");
    EXPECT_EQ(model->debouncedEffectiveCustomTitleAndWebsite.get().website, "example.com");
    EXPECT_EQ(model->suggestedTitle(), "example.com");
    // A prefilled site and password are not the user's typing; focusing the password is.
    EXPECT_FALSE(model->hasEnteredData());
    model->didFocusPasswordField.set(true);
    EXPECT_TRUE(model->hasEnteredData());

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

    testing::internal::CaptureStderr();
    ASSERT_TRUE(ui->byId("TitleFieldInput").type("Example Mail"));
    ASSERT_TRUE(input(*ui, "UserNameTextField").type("ann@example.com"));
    ASSERT_TRUE(typePassword(*ui, "Tr0ub4dour-and-more"));
    ASSERT_TRUE(input(*ui, "WebsiteTextField").type("mail.example.com"));
    ASSERT_TRUE(ui->byId("NotesTextField").type("work account"));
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
    EXPECT_TRUE(model->accountWasSubmitted.get());
    EXPECT_FALSE(ui->byId("SaveButton").isEnabled());
    EXPECT_EQ(log.find("Tr0ub4dour-and-more"), std::string::npos);
}

TEST_F(AddAccountTest, CommandSSavesLikeTheButton) {
    auto model = makeModel({"example.org", "", std::nullopt, std::nullopt});
    auto ui = present(model);
    input(*ui, "UserNameTextField").type("bob");
    ASSERT_TRUE(ui->shortcut({"s", EventModifiers::command}));
    run();
    EXPECT_TRUE(savedAccountFor("bob"));
    EXPECT_EQ(completions, std::vector<bool>{true});
}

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
    const Case cases[] = {
        {"Bank", "ann", "", true, "WebsiteTextField", false},
        {"", "", "bank.example.com", false, "UserNameTextField", true},
    };
    for (const auto& c : cases) {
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
            EXPECT_EQ(std::holds_alternative<Dialog::MissingWebsite>(dialog->confirmationCase), c.missingWebsite);
            ASSERT_TRUE(ui->confirmationDialog());
            EXPECT_TRUE(saved->savedAccounts().empty());

            ASSERT_TRUE(ui->byText(confirm ? "Save Anyway" : (c.missingWebsite ? "Add Website" : "Add User Name")).press());
            run();
            ui->update();
            EXPECT_FALSE(model->newAccountConfirmationDialogConfiguration.get());
            if (!confirm) {
                EXPECT_EQ(focusedIdentifier(*ui), c.fieldAfterCancel);
                EXPECT_TRUE(completions.empty());
                continue;
            }
            EXPECT_EQ(savedAccountFor(c.user) != nullptr, c.storedAfterConfirm) << c.title;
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
    typePassword(*ui, "");
    ui->byId("SaveButton").press();
    run();
    ui->update();
    auto alert = model->canSaveUserAlertConfiguration.get();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->errorCode, KRTSavedAccountStoreSaveUserErrorCode::EmptyPassword);
    EXPECT_TRUE(ui->alert());
    EXPECT_TRUE(saved->savedAccounts().empty());
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(ui->byId("SaveButton").isEnabled());
}

TEST_F(AddAccountTest, SuppressedQuestionsSaveStraightAway) {
    defaults->setBool(true, VXNewAccountConfirmationDialogViewModifier::suppressDialogsUserDefaultKey);
    auto model = makeModel({"example.com", "Pass-word-1234", std::nullopt, std::nullopt});
    std::optional<SaveOutcome> outcome;
    model->save(true, [&](SaveOutcome o) { outcome = o; });
    run();
    EXPECT_EQ(outcome, SaveOutcome::saved);
    EXPECT_FALSE(model->newAccountConfirmationDialogConfiguration.get());
    EXPECT_TRUE(savedAccountFor(""));
}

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
        ASSERT_TRUE(std::holds_alternative<Dialog::ConflictingAccount>(dialog->confirmationCase));
        ui->update();
        ASSERT_TRUE(ui->byText("Update").press());
        run();
        auto account = savedAccountFor(user);
        ASSERT_TRUE(account);
        EXPECT_EQ(saved->savedAccounts().size(), hadNotes ? 2u : 1u);
        EXPECT_EQ(account->password().value_or(""), "New-Password-222");
        EXPECT_EQ(account->notesEntry().value_or(""), hadNotes ? "old notes" : "new notes");
        EXPECT_EQ(completions, std::vector<bool>{true});
    }
}

TEST_F(AddAccountTest, TypedNotesBesideExistingNotesAreNotOverwritten) {
    saveDirectly("ann", "example.com", "Old-Password-111", "old notes");
    auto model = makeModel({"example.com", "New-Password-222", std::nullopt, std::nullopt});
    model->usernameInput.set("ann");
    model->notesInput.set("other notes");
    std::optional<SaveOutcome> outcome;
    model->save(true, [&](SaveOutcome o) { outcome = o; });
    run();
    EXPECT_EQ(outcome, SaveOutcome::notSaved);
    // No update offered: the refusal alert tells of the existing account instead.
    EXPECT_FALSE(model->newAccountConfirmationDialogConfiguration.get());
    ASSERT_TRUE(model->canSaveUserAlertConfiguration.get());
    EXPECT_EQ(model->canSaveUserAlertConfiguration.get()->errorCode, KRTSavedAccountStoreSaveUserErrorCode::ExistingAccount);
    EXPECT_EQ(savedAccountFor("ann")->password().value_or(""), "Old-Password-111");
}

// --- Rows, focus and the group picker -------------------------------------------------------

TEST_F(AddAccountTest, FocusStartsWhereTheUserTypesAndReturnWalksTheRows) {
    auto empty = present(makeModel());
    EXPECT_EQ(focusedIdentifier(*empty), "TitleFieldInput");
    const char* order[] = {"UserNameTextField", "PasswordTextField", "WebsiteTextField", "NotesTextField"};
    for (const char* next : order) {
        ASSERT_TRUE(empty->byId(focusedIdentifier(*empty)).submit());
        EXPECT_EQ(focusedIdentifier(*empty), next);
    }
    empty->byId("NotesTextField").submit();
    EXPECT_EQ(focusedIdentifier(*empty), "NotesTextField");

    auto withSite = present(makeModel({"example.com", "", std::nullopt, std::nullopt}));
    EXPECT_EQ(focusedIdentifier(*withSite), "UserNameTextField");
}

TEST_F(AddAccountTest, LeavingATitleThatIsASiteFillsTheWebsite) {
    auto model = makeModel();
    auto ui = present(model);
    ui->byId("TitleFieldInput").type("Shop.net");
    input(*ui, "UserNameTextField").focus();
    EXPECT_EQ(model->websiteInput.get(), "shop.net");
    input(*ui, "PasswordTextField").focus();
    EXPECT_TRUE(model->didFocusPasswordField.get());
}

TEST_F(AddAccountTest, GroupRowListsNotSharedFirstThenTheGroups) {
    auto model = makeModel();
    auto ui = present(model);
    EXPECT_FALSE(ui->byId("GroupPicker"));

    groups->groups.set({VXSharingGroup{KRTSavedAccount::GroupID{"g-family"}, "Family", ""},
                        VXSharingGroup{KRTSavedAccount::GroupID{"g-work"}, "Work", ""}});
    ui->update();
    auto picker = ui->byId("GroupPicker");
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker.choose(std::string("g-work")));
    EXPECT_EQ(model->groupID.get(), KRTSavedAccount::GroupID{"g-work"});
    ASSERT_TRUE(ui->byId("GroupPicker").choose(std::string()));
    EXPECT_EQ(model->groupID.get(), std::nullopt);
    const std::string dump = ui->dump();
    EXPECT_LT(dump.find("Not Shared"), dump.find("Family"));
    EXPECT_LT(dump.find("Family"), dump.find("Work"));
}

TEST_F(AddAccountTest, HeaderIconFollowsTheWebsiteAfterAPause) {
    auto model = makeModel();
    auto ui = present(model);
    input(*ui, "WebsiteTextField").type("shop.example");
    scheduler.advance(std::chrono::milliseconds(300));
    input(*ui, "WebsiteTextField").type("shop.example.com");
    scheduler.advance(std::chrono::milliseconds(300));
    ui->update();
    EXPECT_EQ(ui->byId("AccountIcon").accessibilityLabel(), "");
    scheduler.advance(std::chrono::milliseconds(250));
    ui->update();
    EXPECT_EQ(model->debouncedEffectiveCustomTitleAndWebsite.get().website, "shop.example.com");
    EXPECT_EQ(ui->byId("AccountIcon").accessibilityLabel(), "shop.example.com");
}

TEST_F(AddAccountTest, UserNamesUsedOftenAreSuggestedWhileTheFieldHasFocus) {
    saveFourTimes("ann@example.com", "site");
    saveDirectly("anna.rare@example.com", "rare.example", "Pass-word-rare");
    auto model = makeModel();
    auto ui = present(model);
    typeUserName(*ui, "an");
    EXPECT_EQ(model->userNameSuggestions.get(), std::vector<std::string>{"ann@example.com"});
    ui->update();
    ASSERT_TRUE(ui->byText("ann@example.com").press());
    EXPECT_EQ(model->usernameInput.get(), "ann@example.com");

    EXPECT_EQ(ui->byId("UserNameTextField").textInputSuggestions().size(), 1u) << "the field's completions";
    input(*ui, "WebsiteTextField").focus();
    EXPECT_TRUE(ui->byId("UserNameTextField").textInputSuggestions().empty()) << "none while another row has the focus";
}

TEST_F(AddAccountTest, WritingTheSameUserNameAgainLooksTheSuggestionsUpAgain) {
    saveFourTimes("ann@example.com", "site");
    auto model = makeModel();
    auto ui = present(model);
    typeUserName(*ui, "an");
    EXPECT_EQ(model->userNameSuggestions.get(), std::vector<std::string>{"ann@example.com"});
    saveFourTimes("andy@example.com", "other");
    ui->update();
    typeUserName(*ui, "an");
    EXPECT_EQ(model->usernameInput.get(), "an");
    const auto suggestions = model->userNameSuggestions.get();
    EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "andy@example.com"), suggestions.end())
        << "the equal value still asked the store again";
}

TEST_F(AddAccountTest, InlineStyleHasNoToolbarButSavesThroughTheModel) {
    auto model = makeModel({"example.net", "", std::nullopt, std::nullopt});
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
    auto model = makeModel();
    auto ui = present(model);
    input(*ui, "UserNameTextField").focus();
    run();
    EXPECT_FALSE(model->canUseMaskmail.get());
    EXPECT_TRUE(ui->byId("UserNameTextField").textInputSuggestions().empty());

    input(*ui, "UserNameTextField").type(marker);
    EXPECT_EQ(model->usernameInput.get(), "");
    EXPECT_TRUE(model->showMaskmailWebsiteRequiredAlert.get());
    ASSERT_EQ(ui->alertTitle(), "Cannot Use Maskmail");
    ASSERT_TRUE(ui->byText("Add Website").press());
    EXPECT_FALSE(model->showMaskmailWebsiteRequiredAlert.get());
    EXPECT_EQ(focusedIdentifier(*ui), "WebsiteTextField");

    input(*ui, "WebsiteTextField").type("shop.example.com");
    input(*ui, "UserNameTextField").type(marker);
    EXPECT_TRUE(model->isMaskmailSheetPresented.get());
    EXPECT_FALSE(ui->byId("UserNameTextField").isEnabled());
    run();
    ui->update();
    EXPECT_FALSE(model->isMaskmailSheetPresented.get());
    EXPECT_EQ(model->usernameInput.get(), "");
    EXPECT_TRUE(ui->byId("UserNameTextField").isEnabled());
}

TEST_F(AddAccountTest, MaskmailOutsideAWindowIsLoggedAndClearsTheField) {
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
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
    std::vector<std::optional<std::string>> windows;
    void fetchCanCreateAddresses(std::function<void(outside::Result<bool>)> completion) override { completion(true); }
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
    VXMaskmailManager::shared().setRelayService(service);
    auto model = makeModel({"shop.example.com", "", std::nullopt, std::nullopt});
    auto ui = present(model);
    typeUserName(*ui, "");
    ui->update();
    EXPECT_TRUE(model->canUseMaskmail.get());
    auto completions = ui->byId("UserNameTextField").textInputSuggestions();
    ASSERT_FALSE(completions.empty());
    ASSERT_EQ(completions.back().kind(), Kind::section) << "the relay entry stands in a section of its own";
    ASSERT_TRUE(completions.back().byText("Maskmail").press());
    run();
    ui->update();
    EXPECT_EQ(service->windows, (std::vector<std::optional<std::string>>{std::string("window-1")}));
    EXPECT_EQ(model->usernameInput.get(), "new-shop.example.com@relay.example");
    VXMaskmailManager::shared().setRelayService(nullptr);
    run();
}

// The title's placeholder is the name the site is known by, asked without caching.
TEST_F(AddAccountTest, TheSuggestedTitleIsTheSitesKnownName) {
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
    EXPECT_EQ(names->asked, (std::vector<std::pair<std::string, bool>>{{"shop.example.com", false}}));
    EXPECT_EQ(makeModel({"mail.example.com", "", std::nullopt, std::nullopt})->suggestedTitle(), "mail.example.com") << "no name: the host";
    saved->setWebsiteNameProvider(nullptr);
}

// The sheet cannot be swiped away once the user typed something; Cancel still closes it.
TEST_F(AddAccountTest, TypingBlocksInteractiveDismissal) {
    auto model = makeModel({"example.com", "Generated-Pass-12345", std::nullopt, std::nullopt});
    auto ui = present(model);
    auto blocked = [&] {
        ui->update();
        const bool* flag = ui->byId("NewPasswordView").style("interactiveDismissDisabled").get<bool>();
        return flag && *flag;
    };
    EXPECT_FALSE(blocked());
    ui->byId("NotesTextField").type("x");
    EXPECT_TRUE(blocked());
    ASSERT_TRUE(ui->byId("CancelButton").press());
    EXPECT_EQ(completions, std::vector<bool>{false});
}

// --- A verification code for the new account ------------------------------------------------

using outside::imaging::testing::writeQRCodeImage;

constexpr const char* kLink = "otpauth://totp/Shop:ann?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Shop";

TEST(SetUpVerificationCode, ATypedOrPastedKeyMakesACodeOrSaysWhyNot) {
    using Kind = VXSetUpVerificationCodeAlertError::Kind;
    struct Case {
        std::string text;
        std::optional<Kind> error;
    };
    const Case cases[] = {
        {kLink, std::nullopt},
        {"  gezd gnbv gy3t qojq  ", std::nullopt},
        {"otpauth-migration://offline?data=AAAA", Kind::isOtpauthMigrationURL},
        {"not a key!", Kind::invalidSetupKey},
        {"", Kind::invalidSetupKey},
    };
    for (const Case& c : cases) {
        const auto result = VXSetUpVerificationCode::fromSetupKey(c.text);
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<VXSetUpVerificationCodeAlertError>(result)) << c.text;
            EXPECT_EQ(std::get<VXSetUpVerificationCodeAlertError>(result).kind, *c.error) << c.text;
        } else {
            EXPECT_TRUE(std::holds_alternative<KRTTOTPGenerator>(result)) << c.text;
        }
    }
}

TEST(SetUpVerificationCode, AnImageFileIsReadForItsQRCode) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    const auto code = VXSetUpVerificationCode::fromQRCodeImageFile(writeQRCodeImage(directory.path() / "code.png", kLink));
    ASSERT_TRUE(std::holds_alternative<KRTTOTPGenerator>(code));
    EXPECT_EQ(std::get<KRTTOTPGenerator>(code), *KRTTOTPGenerator::initWithUserProvidedString(kLink));

    using Kind = VXSetUpVerificationCodeAlertError::Kind;
    auto errorKind = [](const VXSetUpVerificationCodeResult& result) { return std::get<VXSetUpVerificationCodeAlertError>(result).kind; };
    EXPECT_EQ(errorKind(VXSetUpVerificationCode::fromQRCodeImageFile(writeQRCodeImage(directory.path() / "site.png", "https://shop.example"))),
              Kind::invalidQRCodeImage);
    EXPECT_EQ(errorKind(VXSetUpVerificationCode::fromQRCodeImageFile(directory.path() / "missing.png")), Kind::invalidQRCodeImage);
}

TEST(SetUpVerificationCode, AnImageThatCannotBeReadKeepsItsCauseInTheLogAndTheError) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    const auto qrImage = writeQRCodeImage(directory.path() / "site.png", "https://shop.example");
    const auto png = outside::readFile(qrImage, 1 << 22);
    ASSERT_TRUE(png);
    auto write = [&](const std::string& name, std::string_view bytes) {
        std::ofstream(directory.path() / name, std::ofstream::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return directory.path() / name;
    };
    struct Case {
        std::filesystem::path file;
        std::string cause;  // empty: read, but no usable code in it
    };
    const Case cases[] = {
        {directory.path() / "missing-zq7.png", "The file could not be read."},
        {write("notes-zq7.png", "plain words, not a picture"), "The file is not an image in a format that can be read."},
        {write("cut-zq7.png", std::string_view(reinterpret_cast<const char*>(png->data()), 40)),
         "The image is damaged or in a format that cannot be read."},
        {qrImage, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> logged;
        outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
        const auto result = VXSetUpVerificationCode::fromQRCodeImageFile(c.file);
        outside::log::setSinkForTesting(nullptr);
        ASSERT_TRUE(std::holds_alternative<VXSetUpVerificationCodeAlertError>(result)) << c.file;
        const auto& error = std::get<VXSetUpVerificationCodeAlertError>(result);
        EXPECT_EQ(error.kind, VXSetUpVerificationCodeAlertError::Kind::invalidQRCodeImage) << c.file;
        EXPECT_EQ(error.imageProblem, c.cause) << c.file;
        if (c.cause.empty()) {
            EXPECT_TRUE(logged.empty()) << c.file;
        } else {
            EXPECT_EQ(logged, std::vector<std::string>{"Error performing vision request: " + c.cause}) << c.file;
        }
        for (const auto& line : logged) EXPECT_EQ(line.find("zq7"), std::string::npos) << "the file's name stays out of the log";
    }
}

TEST(SetUpVerificationCode, TheImageChooserOffersAFormatExactlyWhenTheCodecsReadIt) {
    const auto patterns = VXSetUpVerificationCode::imageFilePatterns();
    const auto decodable = outside::imaging::decodableTypes();
    auto offered = [&](const std::string& pattern) { return std::find(patterns.begin(), patterns.end(), pattern) != patterns.end(); };
    for (const char* always : {"*.jpg", "*.png", "*.heif", "*.heic"}) EXPECT_TRUE(offered(always)) << always;
    struct Case {
        const char* pattern;
        const char* type;
    };
    const Case cases[] = {{"*.tiff", "image/tiff"}, {"*.webp", "image/webp"}, {"*.gif", "image/gif"}, {"*.bmp", "image/bmp"}};
    for (const Case& c : cases)
        EXPECT_EQ(offered(c.pattern), std::find(decodable.begin(), decodable.end(), c.type) != decodable.end()) << c.pattern;
}

TEST(SetUpVerificationCode, AQRCodeSetsUpACodeOnlyFromItsLink) {
    using Kind = VXSetUpVerificationCodeAlertError::Kind;
    constexpr const char* bareKey = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        std::optional<Kind> error;
    };
    const Case cases[] = {
        {"a link", {kLink}, std::nullopt},
        {"a bare key", {bareKey}, Kind::invalidQRCodeImage},
        {"a bare key before a link", {bareKey, kLink}, std::nullopt},
        {"a migration link", {"otpauth-migration://offline?data=AAAA"}, Kind::isOtpauthMigrationURL},
        {"nothing", {}, Kind::invalidQRCodeImage},
    };
    const KRTTOTPGenerator linked = *KRTTOTPGenerator::initWithUserProvidedString(kLink);
    for (const Case& c : cases) {
        const auto result = VXSetUpVerificationCode::fromQRCodeMessages(c.messages);
        const auto* error = std::get_if<VXSetUpVerificationCodeAlertError>(&result);
        EXPECT_EQ(error ? std::optional(error->kind) : std::nullopt, c.error) << c.name;
        if (!error) EXPECT_EQ(std::get<KRTTOTPGenerator>(result), linked) << c.name;
    }
}

// The sheet's rows are title, user name, password, website, group and notes: no verification
// code row, in either style, and a saved account carries no code.
TEST_F(AddAccountTest, TheSheetHasNoVerificationCodeRow) {
    for (auto style : {VXAddAccountView::PresentationStyle::sheet, VXAddAccountView::PresentationStyle::inlineForm}) {
        auto ui = present(makeModel(), style);
        for (const char* row : {"UserNameTextField", "PasswordTextField", "WebsiteTextField", "NotesTextField"})
            EXPECT_TRUE(ui->byId(row)) << row;
        for (const char* absent : {"VerificationCodeRow", "SetUpCodeButton", "VerificationCodeText", "SetUpVerificationCodeSheet"})
            EXPECT_FALSE(ui->byId(absent)) << absent;
        for (const char* text : {"Verification Code", "Set Up Code…", "Change…"}) EXPECT_FALSE(ui->byText(text)) << text;
    }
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
    outside::ui::Pasteboard::general().clearContents();
}

// The set-up sheet alone, with the desktop clipboard's contents a test gives.
struct SetUpSheetTest : ::testing::Test {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    std::shared_ptr<bool> presented = std::make_shared<bool>(true);
    std::vector<VXSetUpVerificationCodeResult> results;
    VXClipboardContents clipboard;

    // `imageFile`: what the QR code image chooser answers (counted in `imageRequests`); none
    // gives no chooser.
    std::unique_ptr<Inspector> present(std::optional<std::filesystem::path> imageFile = std::nullopt) {
        Binding<bool> isPresented([p = presented] { return *p; }, [p = presented](bool on) { *p = on; });
        auto environment = EnvironmentValues().with(VXClipboardReaderKey, VXClipboardReader([this] { return clipboard; }));
        if (imageFile) {
            environment = environment.with(VXQRCodeImageFileChooserKey, VXQRCodeImageFileChooser([this, file = *imageFile](auto chosen) {
                                               ++imageRequests;
                                               outside::dispatch::Queue::main()->async([chosen, file] { chosen(file); });
                                           }));
        }
        return std::make_unique<Inspector>(
            setUpVerificationCodeAlert(Text("host"), isPresented, VXSetUpVerificationCodeAlertPurpose::general(),
                                       [this](const VXSetUpVerificationCodeResult& result) { results.push_back(result); }),
            environment);
    }
    int imageRequests = 0;
    outside::Data pictureOf(const std::string& message) {
        auto bytes = outside::readFile(writeQRCodeImage(directory.path() / "copied.png", message), 1 << 22);
        return bytes ? *bytes : outside::Data();
    }
};

TEST_F(SetUpSheetTest, ACodeIsReadFromAQRImageFile) {
    auto ui = present(writeQRCodeImage(directory.path() / "shop-code.png", kLink));
    ASSERT_TRUE(ui->byId("SetUpVerificationCodeSheet"));
    ASSERT_TRUE(ui->byId("ChooseQRCodeButton").press());
    scheduler.runUntilIdle();
    ui->update();
    EXPECT_EQ(imageRequests, 1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<KRTTOTPGenerator>(results.front()), *KRTTOTPGenerator::initWithUserProvidedString(kLink));
    EXPECT_FALSE(*presented);
}

TEST_F(SetUpSheetTest, AnImageWithoutACodeSaysSoAndTheTypedKeyStillWorks) {
    auto ui = present(writeQRCodeImage(directory.path() / "site.png", "https://shop.example"));
    ASSERT_TRUE(ui->byId("ChooseQRCodeButton").press());
    scheduler.runUntilIdle();
    ui->update();
    EXPECT_EQ(ui->alertTitle(), "A verification code could not be created from this image.");
    EXPECT_TRUE(ui->byId("SetUpVerificationCodeSheet"));
    EXPECT_TRUE(results.empty());

    ASSERT_TRUE(ui->alert().byText("OK").press());
    ASSERT_TRUE(ui->byId("SetupKeyField").type("GEZDGNBVGY3TQOJQ"));
    ASSERT_TRUE(ui->byId("UseSetupKeyButton").press());
    ui->update();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<KRTTOTPGenerator>(results.front()));
    EXPECT_FALSE(*presented);
}

// Without a clipboard reader in the environment the general pasteboard is read; without a
// chooser no image can be chosen.
TEST(SetUpVerificationCode, TheGeneralPasteboardsLinkSetsUpTheCode) {
    outside::dispatch::TestScheduler scheduler;
    outside::ui::Pasteboard::general().setString(kLink);
    auto presented = std::make_shared<bool>(true);
    Binding<bool> isPresented([presented] { return *presented; }, [presented](bool on) { *presented = on; });
    std::vector<VXSetUpVerificationCodeResult> results;
    Inspector ui(setUpVerificationCodeAlert(Text("host"), isPresented, VXSetUpVerificationCodeAlertPurpose::general(),
                                            [&](const VXSetUpVerificationCodeResult& result) { results.push_back(result); }));
    EXPECT_FALSE(ui.byId("ChooseQRCodeButton"));
    ASSERT_TRUE(ui.byId("PasteSetupKeyButton").press());
    ui.update();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<KRTTOTPGenerator>(results.front()), *KRTTOTPGenerator::initWithUserProvidedString(kLink));
    outside::ui::Pasteboard::general().clearContents();
}

TEST_F(SetUpSheetTest, TheClipboardsPictureOfAQRCodeSetsUpTheCode) {
    clipboard.image = pictureOf(kLink);
    auto ui = present();
    ASSERT_TRUE(ui->byId("PasteSetupKeyButton").press());
    scheduler.runUntilIdle();
    ui->update();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<KRTTOTPGenerator>(results.front()), *KRTTOTPGenerator::initWithUserProvidedString(kLink));
    EXPECT_FALSE(*presented);
}

TEST_F(SetUpSheetTest, TheClipboardsTextWinsAndAPictureWithoutACodeSaysSo) {
    clipboard.text = kLink;
    clipboard.image = pictureOf("https://shop.example");
    auto ui = present();
    ASSERT_TRUE(ui->byId("PasteSetupKeyButton").press());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<KRTTOTPGenerator>(results.front()));

    results.clear();
    *presented = true;
    clipboard.text.reset();
    ui = present();
    ASSERT_TRUE(ui->byId("PasteSetupKeyButton").press());
    scheduler.runUntilIdle();
    ui->update();
    EXPECT_EQ(ui->alertTitle(), "A verification code could not be created from this image.");
    EXPECT_TRUE(results.empty()) << "the sheet stays for another try";
}

TEST_F(SetUpSheetTest, TheImageAlertSaysWhyAPictureCouldNotBeRead) {
    struct Case {
        outside::Data picture;
        bool saysWhy;
    };
    const std::string notAPicture = "not a picture";
    const Case cases[] = {{outside::Data(notAPicture.begin(), notAPicture.end()), true}, {pictureOf("https://shop.example"), false}};
    for (const Case& c : cases) {
        clipboard.image = c.picture;
        auto ui = present();
        ASSERT_TRUE(ui->byId("PasteSetupKeyButton").press());
        scheduler.runUntilIdle();
        ui->update();
        EXPECT_EQ(ui->alertTitle(), "A verification code could not be created from this image.");
        EXPECT_EQ(static_cast<bool>(ui->byText("The image is damaged or in a format that cannot be read.")), c.saysWhy);
        EXPECT_TRUE(results.empty());
    }
}

TEST_F(SetUpSheetTest, UseSetupKeyIsOfferedExactlyWhenTheTypedTextMakesACode) {
    auto ui = present();
    struct Case {
        const char* typed;
        bool enabled;
    };
    const Case cases[] = {{"", false}, {"not a key!", false}, {"GEZD", false}, {"GEZDGNBVGY3TQOJQ", true}, {kLink, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ui->byId("SetupKeyField").type(c.typed)) << c.typed;
        ui->update();
        EXPECT_EQ(ui->byId("UseSetupKeyButton").isEnabled(), c.enabled) << c.typed;
    }
    EXPECT_EQ(ui->byId("UseSetupKeyButton").text(), "Use Setup Key");
}

TEST(SetUpVerificationCode, ClosingTheSheetWithoutAnAnswerGivesUpOnce) {
    outside::dispatch::TestScheduler scheduler;
    auto presented = std::make_shared<bool>(true);
    Binding<bool> isPresented([presented] { return *presented; }, [presented](bool on) { *presented = on; });
    std::vector<VXSetUpVerificationCodeResult> results;
    Inspector ui(setUpVerificationCodeAlert(Text("host"), isPresented, VXSetUpVerificationCodeAlertPurpose::general(),
                                            [&](const VXSetUpVerificationCodeResult& result) { results.push_back(result); }));
    auto sheet = ui.byId("SetUpVerificationCodeSheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet.dismiss());
    ui.update();
    EXPECT_FALSE(*presented);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<VXSetUpVerificationCodeAlertError>(results.front()).kind, VXSetUpVerificationCodeAlertError::Kind::canceled);
}

}  // namespace
