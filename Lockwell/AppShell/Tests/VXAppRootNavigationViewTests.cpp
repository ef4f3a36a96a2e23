/*
 * Drives the app's window views through an in-memory Inspector and checks what they show against
 * the models behind them. The fixture fills a mock account store with two accounts and installs
 * dependency overrides, which must be in place before a view or model is made. A test then builds
 * an Inspector over a view, changes a model or presses a control, and calls update() where a model
 * change has to reach the screen. Delayed and off-queue work waits in a test scheduler, so each
 * test drains it before finishing, while its views and models are still alive.
 */
#include <gtest/gtest.h>

#include "Lockwell/ImportExport/VXCredentialExchangeDataImportModel.h"
#include "Lockwell/ImportExport/VXImportView.h"
#include "Lockwell/SecurityRecommendations/VXCredentialImporter.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"

#include <chrono>
#include <typeindex>

#include "Lockwell/AccountDetailsWindows/VXMultipleItemsDetailsModel.h"
#include "Lockwell/AccountsList/VXAppAccountsList.h"
#include "Lockwell/AddAccount/VXAddAccountView.h"
#include "Lockwell/AppShell/VXAccountsNavigationContainerView.h"
#include "Lockwell/AppShell/VXAppCommands.h"
#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppShell/VXAppRootNavigationView.h"
#include "Lockwell/AppShell/VXAppRootView.h"
#include "Lockwell/AppShell/VXOnboardingRootView.h"
#include "Lockwell/AppState/VXWareyardReviewController.h"
#include "Lockwell/BrowserPanels/VXAccountPickerView.h"
#include "Lockwell/ImportExport/Tests/GeneratedPasswordRecords.h"
#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidLogView.h"
#include "Lockwell/Links/VXHandleInboundTOTPMigrationURL.h"
#include "Lockwell/Links/VXInboundOTPAuthURL.h"
#include "Lockwell/Links/VXNotificationManager.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/MultiSelection/VXMultipleAccountsDetailsView.h"
#include "Lockwell/MultiSelection/VXMultipleItemsDetailsView.h"
#include "Lockwell/SetupFlows/VXTipView.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Lockwell/SharedComponents/VXAppNonScrollableViewWithSeamlessToolbar.h"
#include "Lockwell/SharedComponents/VXAppSeamlessToolbarItemPlaceholder.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/MigrationPayloadWriter.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Lockwell/WiFiAndCodes/VXMultipleWiFiDetailsModel.h"
#include "Lockwell/WiFiAndCodes/VXMultipleWiFiNetworksDetailsView.h"
#include "Outside/UI/AppHost.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/ElementData.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/SceneStorage.h"

using namespace outside::ui;

namespace {

using Source = VXAppSourceListModel::Source;
using SizeClass = std::optional<UserInterfaceSizeClass>;

// Both identifiers derive from the user name, so "alice" gives "unique-alice" and
// "persistent-alice". Two accounts made here need different users to stay distinct; the title
// plays no part in identity.
VXAccount savedAccount(const std::string& user, const std::string& title) {
    KRTSavedAccount::Fields fields;
    fields.uniqueIdentifier = "unique-" + user;
    fields.persistentIdentifier = "persistent-" + user;
    fields.user = user;
    fields.password = "correct horse";
    fields.customTitle = title;
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

// The window's sheet state as the host would change it under the navigation view.
struct SheetHost {
    std::shared_ptr<VXAppRootNavigationModel> model;
    // Only seeds the state in body(); later values come from the toggle button. Starting at true
    // lets a test tell a value present at first appearance from one that changed afterwards.
    bool startsPresented = false;
    Element body(Context& cx) const {
        auto presented = cx.state<bool>("presented", startsPresented);
        // The button sits beside the navigation view, not inside it, so the view learns of the
        // flag only through its environment, never by writing it itself.
        return VStack({Button(std::string("Toggle sheet"), [presented] { presented.set(!presented.get()); }),
                       Element(VXAppRootNavigationView{model}).environment(VXIsSheetPresented, presented.get())});
    }
};

// A host that can rebuild the container, or change its style.
struct ContainerHost {
    // The rebuild count is not handed to the container, so "Rebuild" reruns this body while the
    // container's own input stays equal. The style buttons are what change that input.
    Element body(Context& cx) const {
        auto style = cx.state<VXAccountsNavigationStyle>("style", VXAccountsNavigationStyle::app);
        auto rebuilds = cx.state<int>("rebuilds", 0);
        return VStack({Button(std::string("Rebuild"), [rebuilds] { rebuilds.set(rebuilds.get() + 1); }),
                       Button(std::string("Options"), [style] { style.set(VXAccountsNavigationStyle::passwordOptions); }),
                       Button(std::string("App"), [style] { style.set(VXAccountsNavigationStyle::app); }),
                       Text("rebuilt " + std::to_string(rebuilds.get())),
                       VXAccountsNavigationContainerView{style.get()}});
    }
};

// Member order matters here: members are built from top to bottom and destroyed in reverse, and
// the later ones use the earlier ones.
class RootNavigationViewTest : public ::testing::Test {
protected:
    // The scope's initializer reads the directory, the exporter and the environment, so all three
    // are declared before it. The notification manager and review controller are overridden with
    // null pointers, so views under test run without either.
    RootNavigationViewTest()
        : environment(0),
          scope(environment.storesProxy()
                    .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())
                    .overriding(VXDependencyKeyPaths::tipsStore, environment.tipsStore())
                    .overriding(VXDependencyKeyPaths::appDefaults, std::shared_ptr<outside::Defaults>(
                                                                       *outside::Defaults::makeUnshared("test.rootview", directory.path())))
                    .overriding(VXDependencyKeyPaths::lockPolicyEnforcer,
                                VXSecureWindowLockPolicyEnforcer::make(std::make_shared<NoPasswordAuthenticator>()))
                    .overriding(VXDependencyKeyPaths::credentialExporter, exporter)
                    .overriding(VXDependencyKeyPaths::notificationManager, std::shared_ptr<VXNotificationManager>())
                    .overriding(VXDependencyKeyPaths::reviewController, std::shared_ptr<VXWareyardReviewController>())) {
        // The constructor body runs after all members are built, so the navigation model already
        // exists when the accounts arrive. Lists have to take them from the store's observables,
        // not from a copy made at construction.
        environment.accountStore()->accounts.set({mail, shop});
        environment.accountStore()->hasLoadedAccounts.set(true);
    }

    // Focused values come back untyped, keyed by type name, so the cast holds only while the view
    // publishes a shared_ptr to the model under that key. Returns null when nothing is published.
    // The result is a copy that keeps the model alive, so a caller can compare it with a later one
    // without the address being reused.
    static std::shared_ptr<VXAppRootNavigationModel> shownNavigationModel(Inspector& ui) {
        const void* published = ui.graph().focusedValue(typeid(VXAppRootNavigationModel).name(), nullptr);
        return published ? *static_cast<const std::shared_ptr<VXAppRootNavigationModel>*>(published) : nullptr;
    }
    // An empty size class is passed on as it is; the views treat it as a regular window.
    static EnvironmentValues window(SizeClass sizeClass) { return EnvironmentValues().with(VXWindowHorizontalSizeClass, sizeClass); }
    // The search field is a modifier on the split view, not a node of its own. The reference
    // points into the current tree, so fetch it again after an update instead of keeping it.
    static const SearchOptions& searchField(Inspector& ui) {
        return ui.byKind(Kind::splitView)->modifier(ModKind::searchable)->as<SearchOptions>();
    }

    // Declared first and so destroyed last: it outlives the models and views that may have queued
    // work on it.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    // The same object goes into the scope, so what a test sets on this pointer is what the
    // window's export alert reacts to.
    std::shared_ptr<VXCredentialExporter> exporter = VXCredentialExporter::make();
    LockwellMockEnvironment environment;
    // Keeps the overrides in force for the fixture's lifetime. It is destroyed before the
    // environment and exporter declared above it.
    VXDependencyStoreProxy::Scope scope;
    VXAccount mail = savedAccount("alice", "Mailbox");
    VXAccount shop = savedAccount("bob", "Grocer");
    // Made after the scope, so dependencies looked up during construction or later resolve to the
    // overrides.
    std::shared_ptr<VXAppRootNavigationModel> model = VXAppRootNavigationModel::make();
};

// Each row opens a fresh window with its own model, so a source chosen in one row cannot leak into
// the next.
TEST_F(RootNavigationViewTest, AppearingSelectsAllVorerodidOnlyInARegularWindowWithNothingChosen) {
    struct Case {
        const char* name;
        SizeClass sizeClass;
        std::optional<Source> before;
        std::optional<Source> after;
        bool compact;
    };
    // With nothing chosen, a regular window goes from no source to the full list; with passkeys
    // already chosen, it stays on passkeys. The missing size class must behave like the first row,
    // isCompact included.
    const Case cases[] = {
        {"regular", UserInterfaceSizeClass::regular, std::nullopt, Source::allVorerodid(), false},
        {"no size class counts as regular", std::nullopt, std::nullopt, Source::allVorerodid(), false},
        {"a choice is kept", UserInterfaceSizeClass::regular, Source::passkeys(), Source::passkeys(), false},
        // This view selects nothing in a compact window; the sidebar's first report of its
        // columns is what picks the first source there.
        {"compact: only the sidebar's report selects", UserInterfaceSizeClass::compact, std::nullopt, Source::allVorerodid(), true},
    };
    for (const auto& c : cases) {
        auto window = VXAppRootNavigationModel::make();
        // The choice has to be made before the Inspector exists, since building it makes the view
        // appear, and appearing is what may select a source.
        if (c.before) window->sourceListModel()->selectedSource.set(*c.before);
        // The local variable named window hides the fixture's helper, hence the qualified call.
        Inspector ui(VXAppRootNavigationView{window}, RootNavigationViewTest::window(c.sizeClass));
        EXPECT_EQ(window->sourceListModel()->selectedSource.get(), c.after) << c.name;
        EXPECT_EQ(window->isCompact.get(), c.compact) << c.name;
        scheduler.runUntilIdle();
    }
}

TEST_F(RootNavigationViewTest, TheColumnsShowTheListOfTheSourceAndThePlaceholders) {
    Inspector compact(VXAppRootNavigationView{model}, window(UserInterfaceSizeClass::compact));
    // The sidebar has already picked a source in this compact window, so the selection is cleared
    // again to reach the empty columns.
    model->sourceListModel()->selectedSource.set(std::nullopt);
    compact.update();
    ASSERT_TRUE(model->contentState.get().isEmpty());
    EXPECT_TRUE(compact.byId("AccountListView").byText("Select a Source").exists())
        << "the empty content column keeps the list's identifier";
    EXPECT_TRUE(compact.byId("EmptyDetail").exists());
    EXPECT_FALSE(compact.byId("EmptyDetail").toolbar().empty()) << "the empty detail keeps its toolbar";
    EXPECT_TRUE(compact.byId("EmptyDetail").byType<VXAppNonScrollableViewWithSeamlessToolbar>().exists())
        << "the empty detail is the detail pages' own empty page";
    // Exactly one item, the placeholder, may stand in the toolbar: an extra button on the empty
    // page would fail here.
    const auto emptyToolbar = compact.byId("EmptyDetail").toolbar();
    EXPECT_TRUE(emptyToolbar.size() == 1 && emptyToolbar.front().byType<VXAppSeamlessToolbarItemPlaceholder>().exists());

    // A second window with its own model. Being regular it selects the full list on appearing, so
    // both accounts show without a choice being made.
    auto regular = VXAppRootNavigationModel::make();
    Inspector ui(VXAppRootNavigationView{regular}, window(UserInterfaceSizeClass::regular));
    auto list = ui.byId("AccountListView");
    EXPECT_TRUE(list.byText("Mailbox").exists());
    EXPECT_TRUE(list.byText("alice").exists());
    EXPECT_TRUE(list.byText("Grocer").exists());
    EXPECT_FALSE(ui.byText("Select a Source").exists());

    // One selected item is enough: the view for multiple accounts also serves a single account,
    // and it replaces the empty detail.
    regular->contentState.get().as<VXAppAccountsListModel>()->selectedItemIDs.set({VXItem(mail).id()});
    ui.update();
    EXPECT_TRUE(ui.byType<VXMultipleAccountsDetailsView>().exists());
    EXPECT_FALSE(ui.byId("EmptyDetail").exists());
    scheduler.runUntilIdle();
}

// Sets the detail state directly instead of selecting rows, which tests the mapping from state to
// view apart from the lists.
TEST_F(RootNavigationViewTest, TheDetailColumnFollowsTheDetailStateAndExportsAreHandledInTheWindow) {
    Inspector ui(VXAppRootNavigationView{model}, window(UserInterfaceSizeClass::regular));
    using Detail = VXAppRootNavigationModel::Detail;
    struct Case {
        const char* name;
        Detail detail;
        // The expected views are unrelated types, so the table keeps their type_index and the
        // lookup happens at run time.
        std::type_index view;
    };
    // The Wi-Fi model is made from an empty list and must still bring up its own view: the column
    // goes by the kind of detail, not by how many items it holds.
    const Case cases[] = {
        {"mixed items", Detail{VXMultipleItemsDetailsModel::make({VXItem(mail).id(), VXItem(shop).id()}, VXItemDetailsContext::accountsList)},
         typeid(VXMultipleItemsDetailsView)},
        {"Wi-Fi networks", Detail{VXMultipleWiFiDetailsModel::make({})}, typeid(VXMultipleWiFiNetworksDetailsView)},
    };
    for (const auto& c : cases) {
        model->detailState.set(c.detail);
        ui.update();
        EXPECT_TRUE(ui.root().byType(c.view).exists()) << c.name;
        EXPECT_FALSE(ui.byId("EmptyDetail").exists()) << c.name;
    }

    // Items that cannot leave are announced before the rest is exported.
    EXPECT_FALSE(ui.alert());
    // Filling this value is what raises the alert; it holds the accounts still to be exported once
    // the user agrees.
    exporter->accountsToExportAfterAlert.set(std::vector<VXAccount>{mail});
    ui.update();
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alertTitle(), "Some items will not be exported.");
    ASSERT_TRUE(ui.byText("Cancel").press());
    // Cancelling must empty the value, not just hide the alert, or the accounts would still be
    // waiting for export.
    EXPECT_EQ(exporter->accountsToExportAfterAlert.get(), std::nullopt);
    scheduler.runUntilIdle();
}

TEST_F(RootNavigationViewTest, EachListModelGetsItsOwnListView) {
    Inspector ui(VXAppRootNavigationView{model}, window(UserInterfaceSizeClass::regular));
    // The reference is kept across the update on purpose. Had the view been reused for the new
    // model, this node would still exist afterwards.
    auto allList = ui.byType<VXAppAccountsList>();
    ASSERT_TRUE(allList.exists());
    model->sourceListModel()->selectedSource.set(Source::passkeys());
    ui.update();
    auto passkeysList = ui.byType<VXAppAccountsList>();
    ASSERT_TRUE(passkeysList.exists());
    EXPECT_FALSE(allList.exists()) << "a different list model replaces the list view";
    EXPECT_FALSE(ui.byText("Mailbox").exists()) << "no passkeys among the accounts";
    scheduler.runUntilIdle();
}

TEST_F(RootNavigationViewTest, TheSheetFlagIsCopiedOnChangesOnlyAndTheSearchTextFollowsBothWays) {
    // The host starts with the sheet flag at true while the model's flag is false, so a copy made
    // on appearing would show at once.
    Inspector ui(SheetHost{model, /*startsPresented=*/true}, window(UserInterfaceSizeClass::regular));
    EXPECT_FALSE(model->isSheetPresented.get()) << "the value at first appearance is not copied";
    ASSERT_TRUE(ui.byText("Toggle sheet").press());
    // Two presses take the host's flag from true to false and back to true. The model now reads
    // true, although the same value at first appearance was ignored; the third press brings it to
    // false.
    ASSERT_TRUE(ui.byText("Toggle sheet").press());
    EXPECT_TRUE(model->isSheetPresented.get());
    ASSERT_TRUE(ui.byText("Toggle sheet").press());
    EXPECT_FALSE(model->isSheetPresented.get());

    searchField(ui).text.set("groc");
    ui.update();
    EXPECT_EQ(model->searchModel().searchText.get(), "groc");
    // The opposite direction: a text set on the model, as other code may do, has to replace what
    // the field shows.
    model->searchModel().searchText.set("alice");
    ui.update();
    EXPECT_EQ(searchField(ui).text.get(), "alice");

    // The list searches off the main queue; its results then replace the rows.
    scheduler.runUntilIdle();
    ui.update();
    // The content state can also be empty or hold another kind of model, in which case this is
    // null; the assertion stops the test before it is used.
    auto list = model->contentState.get().as<VXAppAccountsListModel>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->searchText.get(), "alice");
    EXPECT_EQ(list->highlightSearchText.get(), "alice");
    // The shown rows are the item store's own search results for that text.
    EXPECT_EQ(list->listedItems.get(), environment.itemStoreManager()->filter(list->sortedItems.get(), "alice"));
    // Neither the title "Grocer" nor its user "bob" contains "alice", so the row must be gone from
    // the list column.
    EXPECT_FALSE(ui.byId("AccountListView").byText("Grocer").exists());
}

TEST_F(RootNavigationViewTest, TheAddAccountSheetShowsWhileTheModelHoldsOneAndClosingDropsIt) {
    Inspector ui(VXAppRootNavigationView{model}, window(UserInterfaceSizeClass::regular));
    EXPECT_FALSE(ui.sheet());
    model->presentAddAccountSheet("example.com");
    ui.update();
    ASSERT_TRUE(ui.sheet());
    EXPECT_TRUE(ui.sheet().byType<VXAddAccountView>().exists());
    ASSERT_TRUE(ui.sheet().dismiss());
    // Dismissing has to drop the sheet model itself. The sheet shows while the model is held, so
    // one left behind would keep it open.
    EXPECT_FALSE(model->addAccountSheetModel.get());
    EXPECT_FALSE(ui.sheet());
    scheduler.runUntilIdle();
}

TEST_F(RootNavigationViewTest, TheSearchFieldIsFocusedShortlyAfterAppearingAndTheModelIsPublished) {
    Inspector ui(VXAppRootNavigationView{model}, window(UserInterfaceSizeClass::regular));
    // Focus is not taken during appearing but by delayed work, so it must still be false before
    // the scheduler moves.
    EXPECT_FALSE(model->searchModel().isFocused.get());
    // Moves the scheduler's clock forward instead of waiting. A focus delay longer than 100 ms
    // would need a larger step here.
    scheduler.advance(std::chrono::milliseconds(100));
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->searchModel().isFocused.get());
    EXPECT_EQ(shownNavigationModel(ui), model);
}

// A sharing tip shown in the window reads the window's navigation model from the focused values
// and starts the new group flow of its source list, in the accounts list and in the sidebar.
TEST_F(RootNavigationViewTest, ASharingTipInTheWindowStartsTheNewGroupFlowOfTheWindowsSourceList) {
    // Set before the window is built, so the tip is there from the first appearance.
    environment.tipsStore()->tip.set(VXTip::make(HZAccountManagerTipTypeGeneralSharing));
    Inspector ui(VXAppRootNavigationView{model}, window(UserInterfaceSizeClass::regular));
    scheduler.runUntilIdle();
    ui.update();
    std::vector<NodeRef> tipButtons;
    // The tip may be shown in more than one column, so all buttons with its identifier are
    // gathered, and each must work on its own.
    for (auto button : ui.root().allByKind(Kind::button))
        if (button.identifier() == VXTipView::actionButtonIdentifier) tipButtons.push_back(button);
    ASSERT_FALSE(tipButtons.empty());
    for (auto button : tipButtons) {
        // Cleared before each press; otherwise the value left by the first button would let a
        // broken second one pass.
        model->sourceListModel()->contextForPresentedNewGroupFlow.set(std::nullopt);
        ASSERT_TRUE(button.press());
        scheduler.runUntilIdle();
        ui.update();
        EXPECT_EQ(model->sourceListModel()->contextForPresentedNewGroupFlow.get(), VXNewGroupContext::general());
    }
}

TEST_F(RootNavigationViewTest, TheRootViewKeepsAMinimumHeightAndHandsDownItsLinkAction) {
    EXPECT_FALSE(EnvironmentValues().get(VXOpenURLWithinAppEnvironmentKey).handler) << "outside a root view the action does nothing";
    // Calling the action with no handler must do nothing, so a view that sits outside a root view
    // can call it without checking first.
    EnvironmentValues().get(VXOpenURLWithinAppEnvironmentKey)("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV");

    auto root = VXAppRootModel::make();
    Inspector ui(VXAppRootView{root}, window(UserInterfaceSizeClass::regular));
    const Frame* frame = nullptr;
    // Walks from the root view down through first children until a node carries a frame modifier.
    // The loop ends at a node without children, which leaves frame null for the assertion below.
    for (const Node* n = ui.byType<VXAppRootView>().shared().get(); n && !frame; n = n->children.empty() ? nullptr : n->children.front().get())
        if (const Modifier* m = n->modifier(ModKind::frame)) frame = &m->as<Frame>();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->minHeight, 308);
    scheduler.runUntilIdle();
}

TEST_F(RootNavigationViewTest, TheRootViewShowsTheOnboardingWhileTheModelSaysAndTheSheetsOfInboundLinks) {
    auto root = VXAppRootModel::make();
    ASSERT_TRUE(root->isShowingOnboardingSheet.get()) << "a first launch shows the onboarding";
    Inspector ui(VXAppRootView{root}, window(UserInterfaceSizeClass::regular));
    ASSERT_TRUE(ui.sheet());
    EXPECT_TRUE(ui.sheet().byType<VXOnboardingRootView>().exists());
    // The flag, not the sheet, is the source of truth: clearing it on the model closes the sheet,
    // and setting it again reopens it.
    root->isShowingOnboardingSheet.set(false);
    ui.update();
    EXPECT_FALSE(ui.sheet());
    root->isShowingOnboardingSheet.set(true);
    ui.update();
    EXPECT_TRUE(ui.sheet().byType<VXOnboardingRootView>().exists()) << "asking again shows it again";
    // The onboarding is closed first, so the sheet found after each link below can only be the
    // link's own.
    root->isShowingOnboardingSheet.set(false);
    ui.update();

    root->handleOpenURL("otpauth://totp/Example:alice?secret=JBFHX9CSUMMI2IFV&issuer=Example");
    ui.update();
    ASSERT_TRUE(ui.sheet());
    // The verification-code picker, titled for its sheet's title bar.
    ASSERT_TRUE(ui.sheet().byType<VXAccountPickerViewContent>());
    EXPECT_EQ(ui.sheet().byType<VXAccountPickerViewContent>()->navigationTitle(), "Add Verification Code");
    ASSERT_TRUE(ui.sheet().dismiss());
    // The picker model must go with the sheet, so that the next link starts from an empty state.
    EXPECT_FALSE(root->inboundOTPAuthModel->pickerModel.get()) << "closing the sheet withdraws the picker";

    // A migration link takes another path than a single otpauth link: it fills the migration model
    // and offers an import instead of the account picker.
    root->handleOpenURL(lockwell::testing::migrationLink({{"12345678901234567890", "alice", "Example", 1, 2, 2}}));
    ui.update();
    ASSERT_TRUE(ui.sheet());
    EXPECT_TRUE(ui.sheet().byText("Import Verification Codes"));
    ASSERT_TRUE(ui.sheet().dismiss());
    EXPECT_FALSE(root->inboundTOTPMigrationModel->migrationModel.get());
    scheduler.runUntilIdle();
}

// Each row gets a new root model, raises one flag and follows its alert from hidden to shown and
// back.
TEST_F(RootNavigationViewTest, TheRootViewsAlertsFollowTheirFlagsWithTheirTexts) {
    struct Case {
        // A pointer to member lets the table name a flag before any root model exists; it is
        // applied to the row's own root in the loop.
        outside::Observable<bool> VXAppRootModel::*flag;
        const char* title;
        const char* message;  // empty: no message
        // Alerts with buttons of their own are closed through one here; the others get the
        // platform's single default button, which the inspector does not model, so their flag
        // is cleared as that button does.
        bool hasButtons;
    };
    const Case cases[] = {
        {&VXAppRootModel::isShowingAcceptNimbraTermsAndConditionsAlert, "New Nimbra Terms and Conditions",
         "To continue syncing vorerodid and passkeys across your devices, you must accept the new Nimbra Terms and Conditions in "
         "System Settings.",
         true},
        {&VXAppRootModel::shouldShowSharedVorerodidGroupsUnavailableAlert, "Shared Vorerodid Groups are unavailable.", "", false},
        {&VXAppRootModel::shouldShowSharingGroupUnavailableAlert, "Group Unavailable", "You were removed from this group or the owner deleted it.",
         false},
    };
    for (const auto& c : cases) {
        auto root = VXAppRootModel::make();
        // A new root starts with its onboarding showing; it is switched off before the view is
        // built so that only the alert is on screen.
        root->isShowingOnboardingSheet.set(false);
        auto& flag = (*root).*c.flag;
        Inspector ui(VXAppRootView{root}, window(UserInterfaceSizeClass::regular));
        EXPECT_FALSE(ui.alert()) << c.title;
        flag.set(true);
        ui.update();
        ASSERT_TRUE(ui.alert()) << c.title;
        EXPECT_EQ(ui.alertTitle(), c.title);
        // Rows with an empty message skip this check, since there is no text to look for.
        if (*c.message) {
            EXPECT_TRUE(ui.byText(c.message)) << c.title;
        }
        if (c.hasButtons) {
            ASSERT_TRUE(ui.byText("Not Now").press()) << c.title;
            EXPECT_FALSE(flag.get()) << c.title << ": closing the alert clears its flag";
        } else {
            flag.set(false);
        }
        EXPECT_FALSE(ui.alert()) << c.title;
        scheduler.runUntilIdle();
    }
}

// Deleting or leaving a group with other people in it ends with the warning that they may keep
// copies of its accounts: the edit-group sheet writes their names and the flag into the app
// state, and the window's root shows it once that sheet is gone.
TEST_F(RootNavigationViewTest, TheWarningAfterLeavingOrDeletingAGroupShowsTheNamesTheSheetLeft) {
    struct Case {
        // Flag and names are paired per row because deleting and leaving keep separate lists in
        // the app state; reading the wrong list would show no names.
        VXPasswordManagerState::Published<bool> VXPasswordManagerState::*flag;
        VXPasswordManagerState::Published<std::vector<std::string>> VXPasswordManagerState::*names;
    };
    const Case cases[] = {
        {&VXPasswordManagerState::isMembersOfDeletedGroupMightHaveAccessToAccountsAlertPresented, &VXPasswordManagerState::groupMemberNamesOfDeletedGroup},
        {&VXPasswordManagerState::isMembersOfGroupUserLeftMightHaveAccessToAccountsAlertPresented, &VXPasswordManagerState::groupMemberNamesOfGroupTheyLeft},
    };
    for (const auto& c : cases) {
        auto root = VXAppRootModel::make();
        root->isShowingOnboardingSheet.set(false);
        auto appState = VXPasswordManagerState::make();
        // The app state reaches the root view through the environment, so the test writes to the
        // very object the view observes.
        Inspector ui(VXAppRootView{root}, window(UserInterfaceSizeClass::regular).with(passwordManagerState, appState));
        EXPECT_FALSE(ui.alert());
        ((*appState).*c.names).set({"Bo", "Cy"});
        ((*appState).*c.flag).set(true);
        ui.update();
        ASSERT_TRUE(ui.alert());
        // The title is built from the stored names: {"Bo", "Cy"} becomes "Bo and Cy", in the order
        // they were stored.
        EXPECT_EQ(ui.alertTitle(), "Bo and Cy may still have access to accounts you shared in this group.");
        EXPECT_TRUE(ui.byText("You should change the vorerodid and passkeys for accounts you no longer want them to have access to."));
        ((*appState).*c.flag).set(false);
        ui.update();
        EXPECT_FALSE(ui.alert());
        scheduler.runUntilIdle();
    }
}

TEST_F(RootNavigationViewTest, TheContainerKeepsItsRootModelUntilTheStyleChanges) {
    Inspector ui(ContainerHost{}, window(UserInterfaceSizeClass::regular));
    // Held until the end of the test, so the first model's address cannot be given to the second
    // one and the comparison below stays meaningful.
    auto first = shownNavigationModel(ui);
    ASSERT_TRUE(first);
    EXPECT_TRUE(ui.byType<VXAppRootView>().exists());

    ASSERT_TRUE(ui.byText("Rebuild").press());
    // Proves that the host's body really ran again; without it, an unchanged model would say
    // nothing about rebuilding.
    ASSERT_TRUE(ui.byText("rebuilt 1").exists());
    EXPECT_EQ(shownNavigationModel(ui), first) << "the same style in the same place keeps the root model";

    ASSERT_TRUE(ui.byText("Options").press());
    EXPECT_FALSE(ui.byType<VXAppRootView>().exists()) << "the password options make no root model";
    // The published model must disappear with the root view, or menu commands could still act on a
    // window that is gone.
    EXPECT_FALSE(shownNavigationModel(ui));

    ASSERT_TRUE(ui.byText("App").press());
    // The last window going away does not lock a user who has no password to unlock with.
    EXPECT_FALSE(VXDependency<std::shared_ptr<VXSecureWindowLockPolicyEnforcer>>{VXDependencyKeyPaths::lockPolicyEnforcer}.get()->isLocked.get());
    auto second = shownNavigationModel(ui);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first) << "back to the app style, a new root model";
    scheduler.runUntilIdle();
}

TEST_F(RootNavigationViewTest, TheGeneratedVorerodidSheetFollowsTheFlagAndClearsItOnClose) {
    auto browser = std::make_shared<KRTGeneratedVorerodiDtore>();
    browser->addGeneratedPassword(generated_password_testing::record("shop.example", "Xk2-pq9-Lm4", outside::dispatch::wallNow()));
    // Starts from the proxy in force, which already carries the fixture's overrides, and adds one
    // more to it.
    VXDependencyStoreProxy proxy = VXDependencyStoreProxy::current();
    // Declared before the Inspector, so it outlives the view that reads the store; it ends with
    // the test, before the fixture's own scope does.
    VXDependencyStoreProxy::Scope generated(proxy.overriding(VXDependencyKeyPaths::generatedVorerodiDtore, VXGeneratedVorerodiDtore::make(browser)));

    Inspector ui(VXAppRootNavigationView{model}, window(UserInterfaceSizeClass::regular));
    EXPECT_FALSE(ui.sheet());
    // The sheet has no model of its own to hold: this flag alone opens it, and both ways of
    // closing it below must reset the flag.
    model->showGeneratedVorerodidSheet.set(true);
    ui.update();
    ASSERT_TRUE(ui.sheet().byType<VXGeneratedVorerodidLogView>());
    EXPECT_TRUE(ui.sheet().byText("shop.example"));

    // "Done" closes the sheet and clears the flag; setting the flag again opens it again.
    ASSERT_TRUE(ui.sheet().byText("Done").press());
    EXPECT_FALSE(ui.sheet());
    EXPECT_FALSE(model->showGeneratedVorerodidSheet.get());
    model->showGeneratedVorerodidSheet.set(true);
    ui.update();
    // Closes it the other way, without "Done"; a flag left at true here would keep the sheet from
    // opening on the next request.
    ASSERT_TRUE(ui.sheet().dismiss());
    EXPECT_FALSE(model->showGeneratedVorerodidSheet.get());
    scheduler.runUntilIdle();
}

TEST_F(RootNavigationViewTest, ColumnVisibilityIsRestoredWithTheWindowsScene) {
    auto scene = SceneStorage::make();
    // Hides the fixture's member of the same name. Both windows below share these values, and
    // through them one scene storage.
    const EnvironmentValues environment = window(UserInterfaceSizeClass::regular).with(env::sceneStorage, scene);
    {
        // The inner block destroys the first view before the second is made, so only the scene
        // storage can carry the column choice across.
        Inspector ui(VXAppRootNavigationView{model}, environment);
        EXPECT_EQ(ui.byKind(Kind::splitView).columnVisibility(), NavigationSplitViewVisibility::all) << "all columns at first";
        ASSERT_TRUE(ui.byKind(Kind::splitView).setColumnVisibility(NavigationSplitViewVisibility::doubleColumn));
        scheduler.runUntilIdle();
    }
    // The window comes back over the same scene, with a new view and model.
    Inspector restored(VXAppRootNavigationView{VXAppRootNavigationModel::make()}, environment);
    EXPECT_EQ(restored.byKind(Kind::splitView).columnVisibility(), NavigationSplitViewVisibility::doubleColumn);
    // A window with a storage of its own starts with all columns, which shows that the choice
    // belongs to the scene and not to the app.
    Inspector otherWindow(VXAppRootNavigationView{VXAppRootNavigationModel::make()},
                          window(UserInterfaceSizeClass::regular).with(env::sceneStorage, SceneStorage::make()));
    EXPECT_EQ(otherWindow.byKind(Kind::splitView).columnVisibility(), NavigationSplitViewVisibility::all);
    scheduler.runUntilIdle();
}

TEST_F(RootNavigationViewTest, TheMenusSidebarCommandHidesAndShowsTheFocusedWindowsSidebar) {
    // The window group and the commands are given the same "main" identifier. The group's closure
    // holds its own reference to the model.
    AppHost app("Tallykeep", {Scene::WindowGroup("Tallykeep", "main", [m = model] { return Element(VXAppRootNavigationView{m}); })},
                VXAppCommands("main"));
    // Depth-first search for a button by title; a button ends its branch whether it matches or
    // not, and no match gives an empty reference. It is a std::function because the lambda calls
    // itself.
    std::function<NodeRef(const NodeRef&, const std::string&)> find = [&](const NodeRef& node, const std::string& title) -> NodeRef {
        if (node.kind() == Kind::button) return node.text() == title ? node : NodeRef();
        for (auto& child : node.children())
            if (auto found = find(child, title)) return found;
        return {};
    };
    // Reads the menu again on each call, so it sees the current titles: the single sidebar command
    // changes between "Hide Sidebar" and "Show Sidebar".
    auto viewItem = [&](const std::string& title) {
        for (auto& node : app.menu("View").items)
            if (auto found = find(node, title)) return found;
        return NodeRef();
    };
    auto columns = [&] { return app.window(0).byKind(Kind::splitView).columnVisibility(); };
    EXPECT_FALSE(viewItem("Show Sidebar").exists()) << "the sidebar is shown at first";
    ASSERT_FALSE(app.menu("View").items.empty());
    EXPECT_TRUE(find(app.menu("View").items.back(), "Hide Sidebar").exists()) << "after the sources, where the platform keeps it";
    ASSERT_TRUE(viewItem("Hide Sidebar").press());
    // Hiding the sidebar goes from all columns to two, leaving the list and the detail; showing it
    // goes back to all.
    EXPECT_EQ(columns(), NavigationSplitViewVisibility::doubleColumn);
    ASSERT_TRUE(viewItem("Show Sidebar").press());
    EXPECT_EQ(columns(), NavigationSplitViewVisibility::all);
    // With only the detail left the sidebar is hidden too, so the command must offer to show it,
    // though the menu did not cause the change.
    ASSERT_TRUE(app.window(0).byKind(Kind::splitView).setColumnVisibility(NavigationSplitViewVisibility::detailOnly));
    EXPECT_TRUE(viewItem("Show Sidebar").exists()) << "the menu follows the split view's own controls";

    app.closeWindow(0);
    ASSERT_TRUE(viewItem("Show Sidebar").exists());
    // The command stays in the menu when its window closes, but disabled, so it cannot be pressed
    // without a target.
    EXPECT_FALSE(viewItem("Show Sidebar").isEnabled()) << "no main window to act on";
    scheduler.runUntilIdle();
}

}  // namespace

// Sits outside the unnamed namespace, yet can use the fixture because both are in the same
// translation unit.
TEST_F(RootNavigationViewTest, AnImportHandedToTheAppShowsAsASheetUntilClosed) {
    // The store lives in the fixture's temporary directory, so the import works on its own data
    // and leaves with the directory.
    auto saved = lockwell::testing::openPrivateSavedAccountStore(directory.path());
    // Looked up as a dependency, so the test sets the import on the same importer the view
    // watches.
    auto importer = VXDependency<std::shared_ptr<VXCredentialImporter>>{VXDependencyKeyPaths::credentialImporter}.get();
    ASSERT_TRUE(importer);
    Inspector ui(VXAppRootNavigationView{model}, window(UserInterfaceSizeClass::regular));
    EXPECT_FALSE(ui.sheet());

    // The imported data is empty, yet the sheet must still appear and start. The local pointer
    // keeps the model readable whatever the importer does with its own.
    auto importModel = VXCredentialExchangeDataImportModel::make({}, saved);
    importer->importModel.set(importModel);
    ui.update();
    ASSERT_TRUE(ui.sheet());
    EXPECT_TRUE(ui.sheet().byType<VXImportView>());
    // Either state will do: with nothing to import, the work may already be complete by the time
    // this is checked.
    EXPECT_TRUE(importModel->importInProgress.get() || importModel->importDidComplete.get()) << "the sheet starts the import";

    ASSERT_TRUE(ui.sheet().dismiss());
    EXPECT_FALSE(importer->importModel.get());
    EXPECT_FALSE(ui.sheet());
    // Gives up the test's reference to the store before the remaining work is drained.
    saved.reset();
    scheduler.runUntilIdle();
    // Removes the home override, which is not tied to the fixture, so that it does not carry over
    // into tests run later in the same process.
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

