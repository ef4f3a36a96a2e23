// The credential picker pane: its rows, footer and bar buttons for the view model's decisions,
// and what confirming a choice sends to its delegate.
#include "Lockwell/BrowserPanels/VXCredentialPickerViewController.h"

#include <gtest/gtest.h>

#include <mutex>

#include "Lockwell/BrowserPanels/Tests/CredentialRequestFixtures.h"

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"
#include "Keystile/RequestPanes/HZCredentialAuthenticationViewController.h"
#include "Keystile/RequestPanes/HZCredentialListViewController.h"
#include "Keystile/RequestPanes/Tests/FakeExtensionPlatform.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Pinhallow/RequestModel/JWXPhoneNumber.h"
#include "Plinthor/ProviderExtensions/Tests/ProviderExtensionTestSupport.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/Tests/WebAuthnTestVectors.h"

#include "Lockwell/Tests/Support/NimbraAccountHome.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Lockwell/Tests/Support/ScriptedAuthenticator.h"
#include "Lockwell/Tests/Support/SettingsAgentStandIn.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/Passkeys/KRTGlobalFrameIdentifier.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Outside/Log/Log.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/IntrinsicSize.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProviderExtensionLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDCredential.h"
#include "Outside/Pinhallow/RequestModel/JWXZanticIDLoginChoice.h"

namespace credential_picker {

using UI = HZAuthorizationUIContext;
using Action = UI::MainButton::ButtonAction;

// Builds the entry that leads to a provider's own list instead of naming one saved account. The
// last field, the provider app's bundle identifier, is left null on purpose: IconsOfEachKind
// expects no icon for this choice, while the same choice with an app named there gets that app's
// icon.
JWXLoginChoicePtr provider() {
    return std::make_shared<JWXCredentialProviderExtensionLoginChoice>(JWXCredentialProviderExtensionLoginChoice::Fields{"Vault", "com.example.vault.ext", std::nullopt});
}
using namespace credential_request_fixtures;

// Turns a presentation context into the view model a pane is made from. If UI::make gives nothing,
// EXPECT_TRUE marks the test as failed and a default-built value is returned, so the caller runs
// on to its own assertions instead of dereferencing an empty result. The context is taken by
// value, so a test that still needs its own copy can pass it without moving it.
UI model(JWXAuthorizationPresentationContext context) {
    auto ui = UI::make(std::move(context), false, system());
    EXPECT_TRUE(ui);
    return ui ? *ui : UI{};
}


// Plays the host of the pane. The overrides write their name into `calls` in order of arrival and
// keep the arguments that tests look at. It answers nothing by itself: a request stays open until
// the test runs the stored completion, which lets a test look at the pane while it is waiting, or
// drop the pane before the answer comes.
class RecordingDelegate : public HZCredentialRequestPaneViewControllerDelegate {
public:
    // One ending of the request. The credential is kept as the same shared pointer that was passed
    // in, so a test can compare it by identity with the object it handed to the completion.
    struct Dismissal {
        std::shared_ptr<const JWXCredentialProtocol> credential;
        std::optional<outside::Error> error;
    };
    std::vector<Dismissal> dismissals;
    // This list, `contexts` and `completions` grow together in one override, so the same index in
    // the three belongs to the same request: completions[0] answers requested[0], which was sent
    // with contexts[0]. A null context is stored too, since tests check for it.
    std::vector<JWXLoginChoicePtr> requested;
    std::vector<std::shared_ptr<JWXLocalAuthenticationContext>> contexts;
    std::vector<CredentialCompletion> completions;
    // Tests compare this whole list with the expected one, so an extra call or a changed order
    // fails as well as a missing call.
    std::vector<std::string> calls;
    // Chooses between a host that handles early delivery and one that does not. It is read at the
    // time of the call, so it must be set before the completion is run.
    bool respondsToEarlyDelivery = true;

    void requestPaneViewControllerDismissWithCredential(HZCredentialRequestPaneViewController&, std::shared_ptr<const JWXCredentialProtocol> credential,
                                                        std::optional<outside::Error> error) override {
        calls.push_back("dismissWithCredential");
        dismissals.push_back({std::move(credential), std::move(error)});
    }
    void requestPaneViewControllerDidRequestCredentialForLoginChoice(HZCredentialRequestPaneViewController&, JWXLoginChoicePtr choice,
                                                                    std::shared_ptr<JWXLocalAuthenticationContext> context, CredentialCompletion completion) override {
        calls.push_back("request");
        requested.push_back(std::move(choice));
        contexts.push_back(std::move(context));
        // The completion is stored, not called. The test decides when the answer comes and whether
        // it brings a credential or an error.
        completions.push_back(std::move(completion));
    }
    bool requestPaneViewControllerDeliverCredentialToClient(HZCredentialRequestPaneViewController&, std::shared_ptr<const JWXCredentialProtocol>,
                                                            std::optional<outside::Error>) override {
        // The refusal comes before the name is recorded, so a host without early delivery leaves
        // no trace in `calls`. The returned bool is how the pane learns whether the host took the
        // credential.
        if (!respondsToEarlyDelivery) return false;
        calls.push_back("deliver");
        return true;
    }
    bool requestPaneViewControllerDismiss(HZCredentialRequestPaneViewController&) override {
        // Follows the same switch as the early delivery above, so a host either takes part in both
        // steps or in neither.
        if (!respondsToEarlyDelivery) return false;
        calls.push_back("dismiss");
        return true;
    }
    // The remaining overrides carry no data that a test reads, so the name alone is recorded.
    // These short names are what the expected lists in the tests are written with.
    void requestPaneViewControllerRequiresPINEntryInterface(HZCredentialRequestPaneViewController&) override { calls.push_back("pin"); }
    void requestPaneViewControllerPresentManualPasswordEntryInterface(HZCredentialRequestPaneViewController&) override { calls.push_back("manual"); }
    void requestPaneViewControllerPresentExpandedLoginChoiceInterface(HZCredentialRequestPaneViewController&) override { calls.push_back("expanded"); }
    void requestPaneViewControllerNeedsReload(HZCredentialRequestPaneViewController&) override { calls.push_back("reload"); }
    void requestPaneViewControllerPresentSecurityKeyView(HZCredentialRequestPaneViewController&) override { calls.push_back("securityKey"); }
};

// Makes a pane drawable as an element, so an Inspector can look into what it shows. The body is
// asked of the pane whenever the element is evaluated, so a later change of the pane shows up in a
// new or updated drawing.
struct PaneBody {
    std::shared_ptr<VXCredentialPickerViewController> pane;
    // The defaulted comparison compares the shared pointers: two bodies are equal when they hold
    // the same pane, whatever that pane shows at the moment.
    bool operator==(const PaneBody&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const { return pane->body(cx); }
};

// What every picker test has: the delegate that records the pane's outcomes. Each fixture below
// brings the test scheduler the queues run on.
class PickerFixture : public ::testing::Test {
protected:
    // Brings a pane up in the order its window would: made, given its delegate, loaded, then on
    // screen. The delegate comes before loadView so that calls made while loading are recorded. A
    // test that must change something between these steps, such as the device's biometry or the
    // extension machinery, writes them out itself. The pane gets whatever recorder `delegate_`
    // holds now, so a loop that wants a fresh one has to replace it first.
    std::shared_ptr<VXCredentialPickerViewController> show(UI ui) {
        auto pane = VXCredentialPickerViewController::make(std::move(ui));
        pane->delegate = delegate_;
        pane->loadView();
        pane->viewDidAppear();
        return pane;
    }
    // Reads the code of a recorded ending and checks on the way that the error is in the
    // authorization domain, so callers that compare a code also cover the domain. A missing
    // dismissal makes at() throw, which is why callers assert the count first. An ending without
    // an error gives -1, so the comparison fails instead of crashing. Errors of other domains have
    // to be read from `dismissals` directly.
    std::int64_t errorCode(std::size_t dismissal = 0) const {
        const auto& error = delegate_->dismissals.at(dismissal).error;
        EXPECT_TRUE(error && error->domain == JWXAuthorizationErrorDomain);
        return error ? error->code : -1;
    }
    // Tests that walk through a table of cases put a new recorder here for each case, so that
    // counts such as one dismissal refer to that case alone.
    std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

class CredentialPicker : public PickerFixture {
protected:
    // Queued work runs when a test calls runUntilIdle() or advance(), so a test can look at the
    // state before and after a queued step. Being a fixture member, it exists before the test body
    // makes its first pane.
    outside::dispatch::TestScheduler scheduler_;
};

// Checks the table's numbers through the pane's own questions and then again through the data
// source calls a table would make, so the two ways cannot drift apart.
TEST_F(CredentialPicker, RowsFollowTheViewModel) {
    // One set of choices with what the table must report for it. `singleTableIdentifier` says
    // whether the pane names its table at all; the name itself is checked once at the end of the
    // test.
    struct Case {
        const char* name;
        std::vector<JWXLoginChoicePtr> choices;
        std::uint64_t types;
        std::int64_t rows;
        double rowHeight;
        bool clearBackground;
        bool singleTableIdentifier;
    };
    // A lone password needs no list, so it has no rows, while a lone passkey has one lower row for
    // its platter. Two passwords are the case with a filled background and no identifier. A lone
    // provider entry is listed as an ordinary row of 40, yet keeps the clear background and the
    // identifier of a single choice.
    const Case cases[] = {
        {"one password: no rows", {password()}, JWXAuthorizationRequestTypePassword, 0, 40, true, true},
        {"two passwords: a row each", {password("alice"), password("bob")}, JWXAuthorizationRequestTypePassword, 2, 40, false, false},
        {"one passkey: the platter", {passkey()}, JWXAuthorizationRequestTypePasskeyAssertion, 1, 26, false, true},
        {"only an other-accounts entry: listed", {provider()}, JWXAuthorizationRequestTypePasskeyAssertion, 1, 40, true, true},
    };
    for (const auto& c : cases) {
        const auto pane = show(model(request(c.choices, c.types)));
        EXPECT_EQ(pane->numberOfTableRows(), c.rows) << c.name;
        // Row 0 is asked for even where the case has no rows: the lone password reports 0 rows and
        // still a height of 40.
        EXPECT_EQ(pane->tableViewHeightOfRow(0), c.rowHeight) << c.name;
        EXPECT_EQ(pane->hasClearTableBackground(), c.clearBackground) << c.name;
        EXPECT_EQ(pane->tableAccessibilityIdentifier().has_value(), c.singleTableIdentifier) << c.name;
        ASSERT_TRUE(pane->tableView()) << c.name;
        const auto& table = *pane->tableView();
        EXPECT_EQ(pane->tableViewNumberOfRowsInSection(table, 0), c.rows) << c.name;
        // Asks for a row's view in the way the table does, by column and row number.
        const auto rowView = [&](std::int64_t row) { return pane->tableViewViewForTableColumn(table, "column0", row); };
        for (std::int64_t row = 0; row < c.rows; ++row) EXPECT_TRUE(rowView(row)) << c.name;
        // A row beyond the table gives no view. With two rows, rows 0 and 1 have views and row 3
        // has none.
        EXPECT_FALSE(rowView(c.rows + 1)) << c.name;
    }
    EXPECT_EQ(show(model(request({password()}, 1)))->tableAccessibilityIdentifier(), "SingleCredentialProviderTable");
}

// The picker's rows are drawn in the base pane's table: its scroll view is sized for the
// choices, its fill shows behind the rows (clear for a lone choice without the platter), and a
// click on a row selects the choice without the list highlighting it.
TEST_F(CredentialPicker, TheRowsAreDrawnInThePanesTableWithItsFill) {
    using outside::ui::Color;
    // The expected look of the table for one set of choices: the fill behind the rows, the scroll
    // view's height, whether it bounces, and the identifier under which the table is found in the
    // drawing.
    struct Case {
        const char* name;
        std::vector<JWXLoginChoicePtr> choices;
        std::uint64_t types;
        Color fill;
        double height;
        bool elastic;
        const char* identifier;
    };
    const auto four = std::vector<JWXLoginChoicePtr>{password("alice"), password("bob"), password("carol"), password("dave")};
    // The height follows the number of rows until it is capped. Four rows of 40 points would need
    // 160, but the view is 148 high, so the list has to scroll and gets its elasticity. Two rows
    // need 80 and fit into 100, so that view stays still.
    const Case cases[] = {
        {"two passwords: filled", {password("alice"), password("bob")}, JWXAuthorizationRequestTypePassword, Color::tertiarySystemFill(), 100, false,
         "HZCredentialRequestPane.table"},
        {"four passwords: filled and elastic", four, JWXAuthorizationRequestTypePassword, Color::tertiarySystemFill(), 148, true,
         "HZCredentialRequestPane.table"},
        {"only an other-accounts entry: clear", {provider()}, JWXAuthorizationRequestTypePasskeyAssertion, Color::clear(), 46, false,
         "SingleCredentialProviderTable"},
    };
    for (const auto& c : cases) {
        const auto pane = show(model(request(c.choices, c.types)));
        ASSERT_TRUE(pane->scrollView()) << c.name;
        EXPECT_EQ(pane->scrollView()->height, c.height) << c.name;
        EXPECT_EQ(pane->scrollView()->hasVerticalElasticity, c.elastic) << c.name;
        // The two numbers above are read from the pane's scroll view object; from here on the test
        // reads what is actually drawn.
        outside::ui::Inspector shown{outside::ui::Element(PaneBody{pane})};
        const auto table = shown.byId(c.identifier);
        ASSERT_TRUE(table) << c.name << shown.dump();
        EXPECT_EQ(table.style("cornerRadius"), outside::ui::AnyTag(8.0)) << c.name;
        // A list draws a background of its own. It has to be hidden, or it would cover the fill
        // that the pane draws behind it.
        EXPECT_EQ(table.byKind(outside::ui::Kind::list).style("scrollContentBackground"), outside::ui::AnyTag(std::string("hidden"))) << c.name;
        const auto fill = shown.byId("HZCredentialRequestPane.tableBackground");
        ASSERT_TRUE(fill) << c.name;
        EXPECT_EQ(fill.style("fill"), outside::ui::AnyTag(c.fill)) << c.name;
        // The fill has the same corner radius as the table. With another radius its corners would
        // show outside the table's.
        EXPECT_EQ(fill.style("cornerRadius"), outside::ui::AnyTag(8.0)) << c.name;
    }
    // The click is tried on a new pane with two rows, so that selecting the second one is a real
    // change from the first.
    const auto pane = show(model(request({password("alice"), password("bob")}, JWXAuthorizationRequestTypePassword)));
    outside::ui::Inspector shown{outside::ui::Element(PaneBody{pane})};
    ASSERT_TRUE(shown.byText("bob").select());
    EXPECT_EQ(pane->selectedLoginChoiceIndex.get(), 1);
    // Compares pointers: the selected choice is the very object at index 1 of the list shown, not
    // an equal copy.
    EXPECT_EQ(pane->selectedLoginChoice(), pane->loginChoicesToShow().at(1));
}

// Walks through the three forms of the footer: an icon for a single choice, hidden for several,
// and shown again for several when a fingerprint confirms the choice.
TEST_F(CredentialPicker, OneChoiceShowsItsIconInTheFooterAndSeveralHideTheFooter) {
    const auto single = show(model(request({password()}, JWXAuthorizationRequestTypePassword)));
    EXPECT_FALSE(single->isFooterHidden());
    // The footer's sub-pane shows the single choice's icon (a password's key) in place of its button.
    const auto& singleFooter = single->confirmButtonSubpane();
    EXPECT_EQ(singleFooter->lastAuthenticationViewVisibility(), HZAuthenticationViewVisibilityMainIcon);
    EXPECT_EQ(singleFooter->arrangedKinds(), std::vector<HZCredentialRequestConfirmButtonSubPane::Arranged>{HZCredentialRequestConfirmButtonSubPane::Arranged::iconStack});
    EXPECT_TRUE(outside::ui::Inspector{outside::ui::Element(PaneBody{single})}.byId("HZCredentialRequestConfirmButtonSubPane.icon").exists());
    // Although the footer shows an icon in place of its button, the bar's continue button is what
    // confirms the choice here. It must therefore be visible, and it carries the default action's
    // key so that Return triggers it.
    const auto& continueButton = single->continueBarButtonItem()->button();
    EXPECT_FALSE(continueButton->isHidden.get());
    EXPECT_EQ(continueButton->accessibilityIdentifier.get(), "CredentialPickerContinueButton");
    EXPECT_EQ(continueButton->keyEquivalent.get(), outside::ui::KeyboardShortcut::defaultAction());

    const auto several = show(model(request({password("alice"), password("bob")}, JWXAuthorizationRequestTypePassword)));
    EXPECT_TRUE(several->isFooterHidden());
    EXPECT_FALSE(several->confirmButtonSubpane()->biometricsView());

    // Fingerprint biometry: the control authenticates, the continue button is hidden and the
    // footer stays.
    auto ui = model(request({password("alice"), password("bob")}, JWXAuthorizationRequestTypePassword));
    // The same two passwords that hid the footer above keep it once these two fields are set. Both
    // are changed on the finished view model, before the pane is made from it.
    ui.userVerificationType = UI::UserVerificationType::biometrics;
    ui.biometryType = UI::fingerprintBiometryType;
    const auto biometric = show(ui);
    EXPECT_FALSE(biometric->isFooterHidden());
    EXPECT_TRUE(biometric->continueBarButtonItem()->button()->isHidden.get());
    // The sub-pane's button is set up for the selected choice with the main button's title; on
    // this device (no sensor) it is the enabled button, which opens the password sheet.
    const auto& footer = biometric->confirmButtonSubpane();
    EXPECT_EQ(footer->selectedLoginChoice(), biometric->selectedLoginChoice());
    EXPECT_EQ(footer->lastAuthenticationViewVisibility(), HZAuthenticationViewVisibilityContinueButton);
    EXPECT_TRUE(footer->authorizationCapabilityEnabled());
    // The bar button is hidden but keeps its title, and the footer's button must show the same
    // one. This is why the pane goes on applying the title to a button that nobody sees.
    EXPECT_EQ(footer->buttonText(), biometric->continueBarButtonItem()->title());
    EXPECT_TRUE(footer->paneContext());
}

// The picker's confirm sub-pane is shared, so its layouts (which find it through
// shared_from_this()) can be asked of it.
TEST_F(CredentialPicker, ItsConfirmSubPaneIsSharedAndTakesItsLayouts) {
    const auto pane = show(model(request({password()}, JWXAuthorizationRequestTypePassword)));
    const auto& subPane = pane->confirmButtonSubpane();
    ASSERT_TRUE(subPane);
    // weak_from_this() gives the object back only if a shared_ptr owns it. A sub-pane held in
    // another way would make shared_from_this() throw std::bad_weak_ptr, and that is what the
    // EXPECT_NO_THROW lines below would catch.
    EXPECT_EQ(subPane->weak_from_this().lock(), subPane);
    EXPECT_NO_THROW(subPane->showContinueButton());
    EXPECT_NO_THROW(subPane->showActivityIndicator());
    EXPECT_TRUE(subPane->isShowingActivityIndicator());
}

// On a fingerprint device the footer's sub-pane shows its biometric prompt for the selected
// choice; expanding the other choices, or a main button that hides the footer, takes it away.
TEST_F(CredentialPicker, ThePromptInTheFooterGoesWhenTheChoicesExpandOrTheFooterHides) {
    // The step that should take the prompt away is kept as a function, so both cases share one
    // setup and one set of checks.
    struct Case {
        const char* name;
        std::function<void(VXCredentialPickerViewController&)> act;
    };
    const Case cases[] = {
        {"expand", [](VXCredentialPickerViewController& pane) { pane.expandLoginChoicesButtonPressed(); }},
        {"footer hidden", [](VXCredentialPickerViewController& pane) { pane.configureConfirmButton(UI::MainButton{}); }},
    };
    for (const auto& c : cases) {
        auto context = request({password("alice"), password("bob")}, JWXAuthorizationRequestTypePassword);
        // The test options travel inside the presentation context, so they are attached before the
        // context is copied into the view model.
        auto options = std::make_shared<JWXCredentialRequestTestOptions>();
        options->biometryType = 1;
        context.testOptions = options;
        auto ui = model(context);
        ui.userVerificationType = UI::UserVerificationType::biometrics;
        ui.biometryType = UI::fingerprintBiometryType;
        // The steps of show() are written out here because the device's biometry has to be
        // replaced after make() has created the sub-pane and before loadView() sets up the footer.
        // Done later, the footer would already be laid out for a device without a sensor.
        const auto pane = VXCredentialPickerViewController::make(ui);
        pane->delegate = delegate_;
        pane->confirmButtonSubpane()->deviceBiometryType = [] { return HZBiometryType::touch; };
        pane->loadView();
        const auto& footer = pane->confirmButtonSubpane();
        // Stops the case if the prompt is not there to begin with. Otherwise the checks after the
        // action would pass without the action having removed anything.
        ASSERT_TRUE(footer->biometricsView()) << c.name;
        EXPECT_EQ(footer->lastAuthenticationViewVisibility(), HZAuthenticationViewVisibilityUsePassword) << c.name;
        EXPECT_EQ(footer->biometricLabelText(), "Fingerprint to Use Password") << c.name;
        EXPECT_TRUE(outside::ui::Inspector{outside::ui::Element(PaneBody{pane})}.byId("HZCredentialRequestConfirmButtonSubPane.biometrics").exists()) << c.name;
        c.act(*pane);
        // The biometric view and the container around it must both be gone. A container left
        // behind would keep its place in the footer.
        EXPECT_FALSE(footer->biometricsView()) << c.name;
        EXPECT_FALSE(footer->biometricsContainerView()) << c.name;
    }
}

// The password sheet of a choice that needs a check is drawn over the pane, with the footer
// shown (one choice) and hidden (several).
TEST_F(CredentialPicker, ThePasswordSheetIsDrawnWhetherTheFooterShowsOrNot) {
    auto authenticator = std::make_shared<ScriptedAuthenticator>();
    // The default factory is process-wide, so it is replaced for this test and put back at its
    // end. The lambda holds the scripted authenticator by shared pointer and hands out that same
    // one each time it is asked.
    outside::auth::LocalAuthenticator::setDefaultFactory([authenticator] { return authenticator; });
    for (const bool several : {false, true}) {
        // A new recorder for each pass, so that the check for no calls at the end speaks of this
        // pane alone.
        delegate_ = std::make_shared<RecordingDelegate>();
        auto ui = model(several ? request({password("alice"), password("bob")}, JWXAuthorizationRequestTypePassword)
                                : request({password("alice")}, JWXAuthorizationRequestTypePassword));
        // The password kind together with the required check makes the main button ask for
        // authentication first. Without the second field the tap below would go straight to the
        // delegate and no sheet would appear.
        ui.kind = UI::Kind::password;
        ui.shouldRequireLocalAuthenticationForVorerodid = true;
        const auto pane = show(ui);
        // Confirms that the two passes really differ: one password shows the footer and two hide
        // it. The sheet has to appear in both.
        EXPECT_EQ(pane->isFooterHidden(), several);
        pane->userTappedContinueButton();
        outside::ui::Inspector shown{outside::ui::Element(PaneBody{pane})};
        const auto field = shown.byId("HZLocalAuthenticationSheet.password");
        ASSERT_TRUE(field.exists()) << several << shown.dump();
        // Cancels through the drawn button, as a person would, and not through the sheet object.
        // The result passes through the queue, so the sheet is checked after the scheduler has
        // run.
        ASSERT_TRUE(shown.byId("HZLocalAuthenticationSheet.cancel").press());
        scheduler_.runUntilIdle();
        EXPECT_FALSE(pane->confirmButtonSubpane()->presentedAuthenticationSheet()) << several;
        // A cancelled sheet is not an answer to the request: the delegate hears neither a request
        // nor a dismissal, and the pane stays ready for another try.
        EXPECT_TRUE(delegate_->calls.empty()) << several;
    }
    outside::auth::LocalAuthenticator::setDefaultFactory(nullptr);
}

TEST_F(CredentialPicker, BarButtonsAndOtherOptionsTitles) {
    const auto pane = show(model(request({password()}, JWXAuthorizationRequestTypePassword)));
    const auto& item = pane->hz_navigationItem();
    ASSERT_EQ(item->leftBarButtonItems.size(), 1u);
    EXPECT_EQ(item->leftBarButtonItems.front()->title(), "Cancel");
    // Whether the continue button stands alone on the right depends on the view model, so the
    // check is made only where the model offers no other options.
    if (pane->uiContext().otherOptionsText() == UI::OtherOptionsText::none) {
        ASSERT_EQ(item->rightBarButtonItems.size(), 1u);
        EXPECT_EQ(item->rightBarButtonItems.front(), pane->continueBarButtonItem());
    }
    using T = UI::OtherOptionsText;
    // The title is decided by a static function of the option kind alone, so it needs no pane. No
    // options means no title, not an empty one, and the assertion and registration forms of a kind
    // share their words.
    EXPECT_EQ(VXCredentialPickerViewController::otherOptionsTitle(T::none), std::nullopt);
    EXPECT_EQ(VXCredentialPickerViewController::otherOptionsTitle(T::caBLEAssertion), "Use Other Device");
    EXPECT_EQ(VXCredentialPickerViewController::otherOptionsTitle(T::caBLERegistration), "Use Other Device");
    EXPECT_EQ(VXCredentialPickerViewController::otherOptionsTitle(T::genericAssertion), "More Options");
    EXPECT_EQ(VXCredentialPickerViewController::otherOptionsTitle(T::genericRegistration), "More Options");
}

TEST_F(CredentialPicker, SelectingAnotherRowReappliesTheMainButton) {
    // The request types are bits and are joined with |, so both choices belong to the request.
    auto ui = model(request({password("alice"), securityKey(1)}, JWXAuthorizationRequestTypePassword | JWXAuthorizationRequestTypeSecurityKeyAssertion));
    ui.kind = UI::Kind::password;  // a password gets a button, a security key none
    const auto pane = show(ui);
    ASSERT_EQ(pane->loginChoicesToShow().size(), 2u);
    const auto& button = pane->continueBarButtonItem();
    // A copy of the title, not a reference, since the button may be changed by the selection that
    // follows.
    const auto before = button->title();
    EXPECT_FALSE(before.empty());
    // The other row has no main button: refreshing keeps the applied one.
    pane->selectLoginChoiceAtIndex(1);
    EXPECT_EQ(pane->selectedLoginChoice(), pane->loginChoicesToShow()[1]);
    EXPECT_EQ(button->title(), before);
    // An empty selection or a row that is gone keeps the choice.
    pane->selectLoginChoiceAtIndex(-1);
    pane->selectLoginChoiceAtIndex(7);
    EXPECT_EQ(pane->selectedLoginChoiceIndex.get(), 1);
}

TEST_F(CredentialPicker, ContinueSendsTheChoiceToTheDelegateAndItsAnswerEndsTheRequest) {
    const auto pane = show(model(request({password()}, JWXAuthorizationRequestTypePassword)));
    pane->userTappedContinueButton();
    ASSERT_EQ(delegate_->requested.size(), 1u);
    EXPECT_EQ(delegate_->requested[0], pane->loginChoicesToShow().front());
    // No local check was needed for this choice, so no proof goes with the request. Compare the
    // end of MainButtonActionsThatEndTheRequest, where a passed check sends one.
    EXPECT_EQ(delegate_->contexts[0], nullptr);
    const auto credential = std::make_shared<JWXPasswordCredential>("alice", "pw");
    // Plays the agent's answer. There is deliberately no run of the scheduler between this line
    // and the check of the dismissals.
    delegate_->completions[0](credential, std::nullopt);
    // The answer ends the request on the thread it arrives on, without waiting for a queue.
    ASSERT_EQ(delegate_->dismissals.size(), 1u);
    EXPECT_EQ(delegate_->dismissals[0].credential, credential);
    EXPECT_FALSE(delegate_->dismissals[0].error);
}

// Covers main buttons that do something other than ask for a credential, then the switch that
// works, a disabled button, and a button that needs a local check first.
TEST_F(CredentialPicker, MainButtonActionsThatEndTheRequest) {
    // A view model kind, the action its main button must have, and the settings addresses the pane
    // itself should open for it.
    struct Case {
        const char* name;
        UI::Kind kind;
        Action::Case action;
        std::vector<std::string> opened;
    };
    // The three actions end the request with the same code and differ in what is opened. The
    // passcode case opens nothing, the sync case opens one settings address through the pane's own
    // hook, and the provider case asks the agent.
    const Case cases[] = {
        {"set a passcode", UI::Kind::passcodeUpsell, Action::Case::setPasscode, {}},
        {"vaultring sync that cannot be switched on", UI::Kind::nimbraVaultringUpsell, Action::Case::nimbraSettings,
         {VXCredentialPickerViewController::settingsURLForVaultringSync}},
        {"provider settings", UI::Kind::credentialProviderSelection, Action::Case::credentialProviderSelection, {}},
    };
    // The provider settings are opened by the authentication agent.
    lockwell::testing::SettingsAgentStandIn agent;
    const auto workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    outside::desktop::Workspace::setShared(workspace);
    for (const auto& c : cases) {
        workspace->openedWithConfiguration.clear();
        agent.agent().requests.clear();
        delegate_ = std::make_shared<RecordingDelegate>();
        auto ui = model(request({passkey()}, JWXAuthorizationRequestTypePasskeyAssertion));
        ui.kind = c.kind;
        ui.shouldExpandLoginChoices = false;
        ui.canVaultringSyncBeEnabled = true;
        // Guards the setup: if this kind of view model no longer led to this action, the case
        // would stop here instead of testing something else. The action is read for the first
        // choice, which is the one selected when the pane opens.
        ASSERT_EQ(ui.mainButton(ui.presentationContext.loginChoices.front().get())->action.kind, c.action) << c.name;
        const auto pane = show(ui);
        std::vector<std::string> opened;
        // Replaces the hook that opens a settings address, so the address is collected here and
        // does not reach the workspace. The test after this one leaves the hook alone and finds
        // the address at the workspace.
        pane->openSettingsURL = [&opened](const std::string& url) { opened.push_back(url); };
        // The account service cannot switch sync on for an account that cannot sync.
        const lockwell::testing::NimbraAccountHome home(R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": false})");
        pane->userTappedContinueButton();
        scheduler_.runUntilIdle();
        ASSERT_EQ(delegate_->dismissals.size(), 1u) << c.name;
        EXPECT_EQ(errorCode(), 2) << c.name;
        EXPECT_EQ(opened, c.opened) << c.name;
        const bool opensProviderSettings = c.action == Action::Case::credentialProviderSelection;
        EXPECT_TRUE(workspace->openedWithConfiguration.empty()) << c.name;
        // For the provider settings the agent must have received exactly one request, with that
        // selector. For the other actions it must have received none.
        EXPECT_EQ(agent.agent().requests, opensProviderSettings ? std::vector<std::string>{std::string(JWXAgentSelector::openCredentialProviderAppSettings)}
                                                                : std::vector<std::string>{})
            << c.name;
    }
    // The shared workspace is process-wide. Null puts it back, so that later tests do not go on
    // using this recorder.
    outside::desktop::Workspace::setShared(nullptr);

    // Switching sync on succeeds: the request goes on (the sync notice reloads the pane).
    delegate_ = std::make_shared<RecordingDelegate>();
    auto ui = model(request({passkey()}, JWXAuthorizationRequestTypePasskeyAssertion));
    ui.kind = UI::Kind::nimbraVaultringUpsell;
    ui.canVaultringSyncBeEnabled = true;
    const auto pane = show(ui);
    // Puts an account in place that is allowed to sync. It must exist before the tap, since the
    // action asks the account service, and it stays in place until the test ends.
    const lockwell::testing::NimbraAccountHome home(R"({"isUsingNimbra": true, "canVaultringSyncBeEnabled": true})");
    pane->userTappedContinueButton();
    scheduler_.runUntilIdle();
    EXPECT_TRUE(KRTVaultringSyncingMonitor::sharedMonitor()->isVaultringSyncEnabled());
    EXPECT_TRUE(delegate_->dismissals.empty());
    // The request is still open after the switch, so the pane shows that it is busy and its bar
    // button stays disabled. A second tap in between could otherwise start the action again.
    EXPECT_TRUE(pane->confirmButtonSubpane()->isShowingActivityIndicator());
    EXPECT_FALSE(pane->hz_navigationItem()->rightBarButtonItems.front()->isEnabled());

    // A disabled main button does nothing.
    delegate_ = std::make_shared<RecordingDelegate>();
    auto disabled = show(model(request({password()}, JWXAuthorizationRequestTypePassword)));
    // A main button with nothing but its enabled flag changed. It is applied to the pane directly,
    // without a view model that would produce one.
    UI::MainButton off;
    off.isEnabled = false;
    disabled->configureConfirmButton(off);
    EXPECT_FALSE(disabled->continueBarButtonItem()->isEnabled());
    // A choice that needs a passcode check opens the sub-pane's password sheet; a wrong
    // password or a cancelled sheet leaves the pane as it is.
    auto authenticator = std::make_shared<ScriptedAuthenticator>();
    // From here on, local checks are answered by the scripted authenticator. The pane made below
    // is the first one in this test that needs it.
    outside::auth::LocalAuthenticator::setDefaultFactory([authenticator] { return authenticator; });
    auto checked = model(request({password()}, JWXAuthorizationRequestTypePassword));
    checked.kind = UI::Kind::password;
    checked.shouldRequireLocalAuthenticationForVorerodid = true;
    const auto needsCheck = show(checked);
    needsCheck->userTappedContinueButton();
    auto sheet = needsCheck->confirmButtonSubpane()->presentedAuthenticationSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title, "Sign in with “alice”.");
    sheet->submitPassword("wrong");
    // The refusal of the wrong password comes back through the queue. It is allowed to arrive
    // first, so the cancel that follows acts on a sheet that is still open after a failed try.
    scheduler_.runUntilIdle();
    sheet->cancel();
    scheduler_.runUntilIdle();
    // After a failed and a cancelled check the delegate has heard nothing, so the request is still
    // open and the same pane can be used again below.
    EXPECT_TRUE(delegate_->calls.empty());
    // With a check that passes, the choice is performed with the sheet's proof.
    needsCheck->userTappedContinueButton();
    // The sheet is fetched again: the earlier one was cancelled, and the second tap presents its
    // own.
    sheet = needsCheck->confirmButtonSubpane()->presentedAuthenticationSheet();
    ASSERT_TRUE(sheet);
    sheet->submitPassword(authenticator->correctPassword);
    scheduler_.runUntilIdle();
    // Put back before the closing assertion, which would leave the test early if it failed.
    outside::auth::LocalAuthenticator::setDefaultFactory(nullptr);
    ASSERT_EQ(delegate_->contexts.size(), 1u);
    // The proof the sheet produced reaches the delegate with the request. The object is created
    // inside the flow, so the test can only check that there is one.
    EXPECT_TRUE(delegate_->contexts[0]);
}

// Left with its own services, the vaultring sync action asks the account service and, when
// sync cannot be switched on, opens the service's settings with the shared workspace.
TEST_F(CredentialPicker, TheVaultringSyncActionUsesTheAccountServiceAndTheWorkspace) {
    outside::testing::TemporaryDirectory home;
    // Points the home directory at an empty temporary one, so the account service finds no account
    // there and cannot switch sync on. That leads the action to its second step, opening the
    // settings.
    outside::xdg::setHomeOverrideForTesting(home.path());
    const auto workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    outside::desktop::Workspace::setShared(workspace);
    auto ui = model(request({passkey()}, JWXAuthorizationRequestTypePasskeyAssertion));
    ui.kind = UI::Kind::nimbraVaultringUpsell;
    ui.canVaultringSyncBeEnabled = true;
    const auto pane = show(ui);
    pane->userTappedContinueButton();
    scheduler_.runUntilIdle();
    // Compares the whole list: the address is opened once, and nothing else is opened with it.
    EXPECT_EQ(workspace->openedWithDefault, std::vector<std::string>{VXCredentialPickerViewController::settingsURLForVaultringSync});
    ASSERT_EQ(delegate_->dismissals.size(), 1u);
    EXPECT_EQ(errorCode(), 2);
    outside::desktop::Workspace::setShared(nullptr);
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

// Shows that the credential kind of a security key decides both whether the delegate is asked and
// whether its answer ends the request.
TEST_F(CredentialPicker, SecurityKeysByCredentialKind) {
    struct Case {
        std::int64_t credentialKind;
        bool asksDelegate;
        bool answerEndsRequest;
        std::optional<std::int64_t> failure;
    };
    // Kinds 0 and 1 are sent to the delegate and end with its answer. Kind 2 is sent too, but the
    // same answer leaves the request open. Kind 5 is not sent at all and ends at once with code 2.
    const Case cases[] = {{0, true, true, {}}, {1, true, true, {}}, {2, true, false, {}}, {5, false, false, 2}};
    for (const auto& c : cases) {
        delegate_ = std::make_shared<RecordingDelegate>();
        auto ui = model(request({securityKey(c.credentialKind)}, JWXAuthorizationRequestTypeSecurityKeyAssertion));
        ui.kind = UI::Kind::passkey;
        const auto pane = show(ui);
        pane->userTappedContinueButton();
        EXPECT_EQ(delegate_->requested.size(), c.asksDelegate ? 1u : 0u) << c.credentialKind;
        // This case has to leave the loop here: the delegate was not asked, so there is no
        // completion to answer below.
        if (c.failure) {
            ASSERT_EQ(delegate_->dismissals.size(), 1u);
            EXPECT_EQ(errorCode(), *c.failure);
            continue;
        }
        // The error that comes back ends the request like any other, even a PIN request.
        delegate_->completions.at(0)(nullptr, outside::Error(std::string(JWXAuthorizationErrorDomain), 3));
        scheduler_.runUntilIdle();
        EXPECT_EQ(delegate_->dismissals.size(), c.answerEndsRequest ? 1u : 0u) << c.credentialKind;
        if (c.answerEndsRequest) {
            EXPECT_EQ(errorCode(), 3);
        }
    }
}

// Checks the buttons beside the main one. They do not confirm the selected choice; they ask the
// host for another interface or start a request of their own.
TEST_F(CredentialPicker, OtherOptionsAskTheHostForTheRightPane) {
    auto ui = model(request({password(), securityKey(0)}, JWXAuthorizationRequestTypePassword | JWXAuthorizationRequestTypeSecurityKeyAssertion));
    const auto pane = show(ui);
    pane->expandLoginChoicesButtonPressed();
    pane->manualPasswordEntryButtonPressed();
    const auto others = pane->uiContext().otherLoginChoices();
    // The first expected call depends on what the view model counts as other choices. If a
    // security key is the sole one, the host is sent straight to the key's view; otherwise it is
    // asked for the expanded list. The test works this out by the same rule instead of fixing one
    // name.
    const bool onlyAKey = others.size() == 1 && others.front()->loginChoiceKind() == JWXLoginChoiceKind::SecurityKeyPublicKeyCredential;
    EXPECT_EQ(delegate_->calls, (std::vector<std::string>{onlyAKey ? "securityKey" : "expanded", "manual"}));
    EXPECT_FALSE(pane->confirmButtonSubpane()->biometricsView());

    delegate_->calls.clear();
    auto withPhone = model(request({password(), ofKind(JWXLoginChoiceKind::SecurityKeyOtherAccounts)}, JWXAuthorizationRequestTypePassword));
    const auto phone = show(withPhone);
    phone->useCABLEButtonPressed();
    // Checked before the scheduler runs, to show that the button only queues its request.
    EXPECT_TRUE(delegate_->requested.empty()) << "asked from a task on the main queue";
    scheduler_.runUntilIdle();
    ASSERT_EQ(delegate_->requested.size(), 1u);
    EXPECT_EQ(delegate_->requested[0]->loginChoiceKind(), JWXLoginChoiceKind::SecurityKeyOtherAccounts);
    // A failed nearby-device request is only logged: the pane stays.
    delegate_->completions[0](nullptr, outside::Error(std::string(JWXAuthorizationErrorDomain), 14));
    EXPECT_TRUE(delegate_->dismissals.empty());
}

TEST_F(CredentialPicker, BiometricConfirmationDeliversEarlyThenCloses) {
    // A kind of biometry and a kind of host, with the complete list of calls the delegate should
    // see.
    struct Case {
        const char* name;
        std::int64_t biometry;
        bool respondsToEarlyDelivery;
        std::vector<std::string> calls;
    };
    // With a fingerprint the credential is handed over first and the pane is closed in a second
    // call. A host that refuses early delivery records just the request, and the pane does not
    // turn to dismissWithCredential instead. Without biometry the credential and the closing come
    // together in that one call.
    const Case cases[] = {
        {"fingerprint", UI::fingerprintBiometryType, true, {"request", "deliver", "dismiss"}},
        {"fingerprint, a host without early delivery", UI::fingerprintBiometryType, false, {"request"}},
        {"no biometry", UI::noBiometryType, true, {"request", "dismissWithCredential"}},
    };
    for (const auto& c : cases) {
        delegate_ = std::make_shared<RecordingDelegate>();
        delegate_->respondsToEarlyDelivery = c.respondsToEarlyDelivery;
        auto ui = model(request({password()}, JWXAuthorizationRequestTypePassword));
        ui.biometryType = c.biometry;
        const auto pane = show(ui);
        // The proof is opaque here. What matters is that the delegate gets this same object, which
        // is compared by pointer below.
        const auto context = std::make_shared<JWXLocalAuthenticationContext>(outside::Data{1, 2});
        pane->confirmButtonSubPaneDidEnterProcessingState(context);
        // The bar button goes off as soon as processing starts, before an answer has come, so the
        // choice cannot be confirmed twice.
        EXPECT_FALSE(pane->hz_navigationItem()->rightBarButtonItems.front()->isEnabled()) << c.name;
        ASSERT_EQ(delegate_->contexts.size(), 1u) << c.name;
        EXPECT_EQ(delegate_->contexts[0], context) << c.name;
        delegate_->completions[0](std::make_shared<JWXPasswordCredential>("alice", "pw"), std::nullopt);
        scheduler_.runUntilIdle();
        EXPECT_EQ(delegate_->calls, c.calls) << c.name;
    }
}

// The pane itself is its confirm sub-pane's delegate: what the sub-pane asks of its delegate is
// answered by the pane, and its proof of presence starts the pane's processing.
TEST_F(CredentialPicker, ThePaneIsItsConfirmSubPanesDelegate) {
    const auto pane = show(model(request({password("alice"), password("bob")}, JWXAuthorizationRequestTypePassword)));
    const auto& subpane = pane->confirmButtonSubpane();
    // The sub-pane holds its delegate weakly. The pane owns the sub-pane, so a strong pointer back
    // would keep both alive for good.
    const auto asked = subpane->delegate.lock();
    ASSERT_TRUE(asked);
    // The pane has several base classes, so it is converted to the delegate's type first. The
    // comparison then asks whether both shared pointers name the same object.
    EXPECT_EQ(asked, std::static_pointer_cast<HZCredentialRequestSubPaneConfirmButtonDelegate>(pane));
    EXPECT_TRUE(asked->validateReadyForAuthorization(*subpane));
    EXPECT_EQ(asked->localizedCallerNameForGlintstrip(), pane->localizedCallerNameForGlintstrip());
    // Without this, the comparison above could also pass with two empty names.
    EXPECT_FALSE(asked->localizedCallerNameForGlintstrip().empty());
    EXPECT_EQ(asked->authenticationSheetDetailsForConfirmButtonSubPane(*subpane).callerName, pane->confirmButtonSheetDetails().callerName);
    ASSERT_TRUE(pane->hz_navigationItem()->rightBarButtonItems.front()->isEnabled());
    // Goes through the delegate interface, as the sub-pane does, and with the authenticator's own
    // context type. The pane's overload without the sub-pane argument takes the request model's
    // context and is tested on its own elsewhere.
    asked->confirmButtonSubPaneDidEnterProcessingState(*subpane, std::make_shared<outside::auth::AuthenticatedContext>());
    EXPECT_FALSE(pane->hz_navigationItem()->rightBarButtonItems.front()->isEnabled());
    EXPECT_EQ(delegate_->completions.size(), 1u);
}

// The agent's answer ends the sub-pane's processing state also when the pane is gone by then
// (with a credential the block of the match is called, without one it is dropped); nothing
// is sent for a pane that is gone.
TEST_F(CredentialPicker, TheSubPaneLeavesItsProcessingStateWhenThePaneIsGone) {
    for (const bool withCredential : {true, false}) {
        delegate_ = std::make_shared<RecordingDelegate>();
        auto pane = show(model(request({password()}, JWXAuthorizationRequestTypePassword)));
        // A copy of the shared pointer, not a reference into the pane, so the sub-pane outlives
        // the pane that is released below.
        const auto subpane = pane->confirmButtonSubpane();
        bool matchFinished = false;
        subpane->processBiometricMatchWithCompletionHandler([&matchFinished] { matchFinished = true; });
        scheduler_.runUntilIdle();
        // The sub-pane has to be processing before the pane goes, or the later check that it
        // stopped would prove nothing.
        ASSERT_TRUE(subpane->isProcessing());
        pane->confirmButtonSubPaneDidEnterProcessingState(std::make_shared<JWXLocalAuthenticationContext>(outside::Data{}));
        ASSERT_EQ(delegate_->completions.size(), 1u);
        const auto completion = delegate_->completions[0];
        // Forgets the request that was just sent, so that the closing check covers only what
        // happens after the pane is gone.
        delegate_->calls.clear();
        std::weak_ptr<VXCredentialPickerViewController> gone = pane;
        pane.reset();
        // The stored completion is still held by the recorder and by the copy above. That the pane
        // is nevertheless freed shows that the completion does not own it. It must therefore cope
        // with finding no pane when it runs.
        ASSERT_TRUE(gone.expired());
        if (withCredential) completion(std::make_shared<JWXPasswordCredential>("alice", "pw"), std::nullopt);
        else completion(nullptr, outside::Error(std::string(JWXAuthorizationErrorDomain), 14));
        scheduler_.runUntilIdle();
        EXPECT_FALSE(subpane->isProcessing()) << withCredential;
        // The handler of the match runs when a credential came and is dropped when none did, so
        // its flag equals the case's own.
        EXPECT_EQ(matchFinished, withCredential);
        EXPECT_TRUE(delegate_->calls.empty()) << withCredential;
    }
}

// Runs the two ways a local check can lead to a request, each with the PIN error and with another
// one. Both ways have to treat the two errors alike.
TEST_F(CredentialPicker, APINRequiredAfterLocalAuthenticationAsksForThePINPane) {
    const auto pinRequired = outside::Error(std::string(JWXAuthorizationErrorDomain), static_cast<std::int64_t>(JWXAuthorizationErrorCode::pinRequired));
    const auto other = outside::Error(std::string(JWXAuthorizationErrorDomain), 14);
    for (const bool biometric : {true, false}) {
        for (const auto& error : {pinRequired, other}) {
            delegate_ = std::make_shared<RecordingDelegate>();
            const auto pane = show(model(request({password()}, JWXAuthorizationRequestTypePassword)));
            const auto context = std::make_shared<JWXLocalAuthenticationContext>(outside::Data{});
            if (biometric) pane->confirmButtonSubPaneDidEnterProcessingState(context);
            else pane->performAuthorizationWithAuthenticatedContext(context);
            delegate_->completions.at(0)(nullptr, error);
            scheduler_.runUntilIdle();
            if (error.code == pinRequired.code) {
                // The exact list shows that a PIN request is not an ending: after the request the
                // host is asked for the PIN pane, and no dismissal follows.
                EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"request", "pin"}));
            } else {
                ASSERT_EQ(delegate_->dismissals.size(), 1u);
                EXPECT_EQ(errorCode(), 14);
                // A failure re-enables the bar button the processing disabled.
                EXPECT_TRUE(pane->hz_navigationItem()->rightBarButtonItems.front()->isEnabled());
            }
        }
    }
}

TEST_F(CredentialPicker, VendorSignInWithoutAProviderEndsWithCodeOne) {
    auto context = request({ofKind(JWXLoginChoiceKind::ZanticID)}, JWXAuthorizationRequestTypeZanticID);
    context.zanticIDAuthorizationRequest = "request-1";
    // The service name is what the pane needs to build a sign-in provider. Without it there is
    // nobody to sign in with, although the request itself is there.
    context.serviceName.reset();
    auto ui = model(request({ofKind(JWXLoginChoiceKind::ZanticID)}, JWXAuthorizationRequestTypeZanticID));
    // The context is put in after model() has accepted an ordinary request, so the missing name
    // reaches the pane without having passed through UI::make.
    ui.presentationContext = context;
    const auto pane = show(ui);
    EXPECT_FALSE(pane->hasSignInAuthorizationProvider());
    pane->performAuthorizationWithAuthenticatedContext(nullptr);
    // The vendor's sign-in is not handed to the agent as a substitute. The request ends instead,
    // and here it does so without the scheduler running.
    EXPECT_TRUE(delegate_->requested.empty());
    ASSERT_EQ(delegate_->dismissals.size(), 1u);
    EXPECT_EQ(errorCode(), 1);
}

// The pane drawn as its window would draw it.
// A request for the vendor's sign-in, from the app "Notes" (com.example.notes), on a device
// whose primary vendor account is Ada's (or nobody's).
class VendorSignIn : public CredentialPicker {
protected:
    // The account is stored in the process's default store, not in one that belongs to the test. A
    // failure here stops the test before its body, since the expected names and identifiers depend
    // on this account.
    void SetUp() override { ASSERT_TRUE(store_->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"ada-1", "Ada Park", "ada@example.com"})); }
    // Clears the shared store again, so that tests without this fixture do not find an account.
    void TearDown() override { EXPECT_TRUE(store_->setPrimaryAccount(std::nullopt)); }
    // A context complete enough for the pane to build its provider: the service name makes the
    // provider possible, and the bundle identifier is passed on to it and shows up later as the
    // client of the sign-in request.
    static JWXAuthorizationPresentationContext signInContext(std::vector<JWXLoginChoicePtr> choices) {
        auto context = request(std::move(choices), JWXAuthorizationRequestTypeZanticID);
        context.zanticIDAuthorizationRequest = "request-1";
        context.serviceName = "Notes";
        context.bundleIdentifier = "com.example.notes";
        return context;
    }
    std::shared_ptr<VXCredentialPickerViewController> showSignIn(std::vector<JWXLoginChoicePtr> choices) {
        auto pane = show(model(signInContext(std::move(choices))));
        // The window is named after the pane has been shown. The provider's view still carries it,
        // since the view's request is put together when the sign-in starts.
        pane->windowIdentifier = "window-7";
        return pane;
    }
    // The same store the code under test finds through defaultStore(), so an account set here is
    // the one it sees.
    std::shared_ptr<outside::vendoraccounts::VendorAccountStore> store_ = outside::vendoraccounts::VendorAccountStore::defaultStore();
};

// The vendor's sign-in is the provider's, not the agent's: it shows its view over the pane,
// hides it when the user answers, and a sign-in ends the request with the vendor credential;
// a decline in that view leaves the pane, any other failure ends the request.
TEST_F(VendorSignIn, TheProviderSignsInThroughItsViewAndTheAgentIsNotAsked) {
    using Answer = outside::vendoraccounts::SignInSheetAnswer;
    // What the person answers in the provider's view, and whether that ends the request.
    struct Case {
        const char* name;
        Answer::Kind answer;
        bool ends;
    } cases[] = {
        {"signed in: the request ends with the credential", Answer::Kind::signIn, true},
        {"declined in the vendor's view: the pane stays", Answer::Kind::cancel, false},
        {"answered with what was not asked: the request ends with the error", Answer::Kind::password, true},
    };
    for (const auto& c : cases) {
        // The recorder is kept across the cases, so its endings are cleared for each of them.
        // `requested` is not cleared and has to stay empty throughout.
        delegate_->dismissals.clear();
        const auto pane = showSignIn({std::make_shared<JWXZanticIDLoginChoice>("ada-1")});
        ASSERT_TRUE(pane->signInAuthorizationProvider()) << c.name;
        EXPECT_EQ(pane->signInAuthorizationProvider()->bundleIdentifier(), "com.example.notes");
        pane->performPasswordAuthentication();
        scheduler_.runUntilIdle();
        ASSERT_EQ(pane->presentedViewControllers.get().size(), 1u) << c.name;
        // A copy of the pointer. The pane takes the view out of its list once the answer is in,
        // and this keeps the view alive until the case is over.
        const auto view = pane->presentedViewControllers.get().front();
        EXPECT_EQ(view->request().application.clientID, "com.example.notes");
        EXPECT_EQ(view->request().hostWindow, "window-7");
        // The view asks for the account named in the login choice, which here is also the device's
        // account.
        EXPECT_EQ(view->request().account.altDSID, "ada-1");
        outside::ui::Inspector ui{outside::ui::Element(PaneBody{pane})};
        EXPECT_TRUE(ui.byId("SignInAuthorizationView").exists()) << c.name << "\n" << ui.dump();
        view->answer(Answer{c.answer, std::nullopt});
        scheduler_.runUntilIdle();
        EXPECT_TRUE(pane->presentedViewControllers.get().empty()) << c.name;
        EXPECT_TRUE(delegate_->requested.empty()) << c.name;
        ASSERT_EQ(delegate_->dismissals.size(), c.ends ? 1u : 0u) << c.name;
        // Only the sign-in case has a credential to look at. The credential arrives as its
        // protocol type, so the cast also checks that it is the vendor's kind.
        if (c.answer == Answer::Kind::signIn) {
            const auto credential = std::dynamic_pointer_cast<const JWXZanticIDCredential>(delegate_->dismissals[0].credential);
            ASSERT_TRUE(credential) << c.name;
            // The user identifier depends on both the account and the app. The expected one is
            // made by the same function from the two inputs, so no fixed text has to be kept in
            // step with it.
            EXPECT_EQ(credential->authorization().credential.userIdentifier,
                      outside::vendoraccounts::AuthorizationController::userIdentifier("ada-1", "com.example.notes"));
        }
    }
    // Another choice selected: only logged, nothing shown.
    const auto other = show(model(request({password()}, JWXAuthorizationRequestTypePassword)));
    other->performPasswordAuthentication();
    scheduler_.runUntilIdle();
    EXPECT_TRUE(delegate_->requested.empty());
    EXPECT_TRUE(other->presentedViewControllers.get().empty());
}

// The local authentication path confirms a vendor sign-in choice through the provider too, and
// the login choice's account must be the device's.
TEST_F(VendorSignIn, ALoginChoiceOfAnotherAccountEndsWithTheProvidersError) {
    // The fixture signs in one account and the choice names another. The provider refuses before
    // it shows a view, so the pane must have nothing presented.
    const auto pane = showSignIn({std::make_shared<JWXZanticIDLoginChoice>("bea-2")});
    pane->performAuthorizationWithAuthenticatedContext(nullptr);
    scheduler_.runUntilIdle();
    EXPECT_TRUE(delegate_->requested.empty());
    EXPECT_TRUE(pane->presentedViewControllers.get().empty());
    ASSERT_EQ(delegate_->dismissals.size(), 1u);
    ASSERT_TRUE(delegate_->dismissals[0].error);
    // This error belongs to the provider's domain, so errorCode(), which insists on the
    // authorization domain, cannot be used. The pane passes the error on as it is.
    EXPECT_EQ(delegate_->dismissals[0].error->domain, outside::vendoraccounts::kAuthenticationErrorDomain);
    EXPECT_EQ(delegate_->dismissals[0].error->code, static_cast<std::int64_t>(outside::vendoraccounts::AuthenticationErrorCode::NotSignedIn));
}

// Without a signed-in account the provider asks for an alert: the sub-pane is told to continue
// with the password, the alert comes 1.1 seconds later over the pane with the provider's texts
// and the caution icon, and its buttons run the provider's actions.
TEST_F(VendorSignIn, TheProvidersAlertComesLaterAndItsButtonsRunItsActions) {
    // Removes the account that SetUp stored, which is the condition under which the provider asks
    // for an alert.
    ASSERT_TRUE(store_->setPrimaryAccount(std::nullopt));
    // A button response and the error its action ends the request with. The second button's
    // response is the first one's plus one.
    struct Case {
        const char* name;
        std::int64_t response;
        outside::vendoraccounts::AuthenticationErrorCode code;
    } cases[] = {
        {"the first button: the primary action", VXCredentialPickerViewController::alertFirstButtonReturn,
         outside::vendoraccounts::AuthenticationErrorCode::NotSignedIn},
        {"the second button: the alternate action", VXCredentialPickerViewController::alertFirstButtonReturn + 1,
         outside::vendoraccounts::AuthenticationErrorCode::UserCanceled},
    };
    for (const auto& c : cases) {
        delegate_->dismissals.clear();
        // The choice names no account either, so it cannot clash with an account on the device.
        // What is tested is the missing sign-in alone.
        const auto pane = showSignIn({std::make_shared<JWXZanticIDLoginChoice>(std::nullopt)});
        pane->performAuthorizationWithAuthenticatedContext(nullptr);
        // The two steps enclose the delay of 1.1 seconds: after 1000 ms there is no alert yet, and
        // after 200 ms more, at 1200 ms, it is there.
        scheduler_.advance(std::chrono::milliseconds(1000));
        EXPECT_FALSE(pane->presentedProviderAlert.get()) << c.name;
        scheduler_.advance(std::chrono::milliseconds(200));
        // Copied out, since ending the alert below clears the pane's own pointer.
        const auto alert = pane->presentedProviderAlert.get();
        ASSERT_TRUE(alert) << c.name;
        EXPECT_EQ(alert->messageText, "Not Signed In");
        EXPECT_EQ(alert->informativeText, "Sign in to your Zantic Account in Settings to continue with \u201CNotes\u201D.");
        EXPECT_EQ(alert->firstButtonTitle, "OK");
        EXPECT_EQ(alert->secondButtonTitle, "Cancel");
        outside::ui::Inspector ui{outside::ui::Element(PaneBody{pane})};
        EXPECT_EQ(ui.alertTitle(), "Not Signed In");
        EXPECT_EQ(ui.alertIcon(), std::string(VXCredentialPickerViewController::cautionIcon));
        // Passes the response to the pane as if the button had been pressed. The provider's action
        // then runs through the queue and ends the request.
        pane->endProviderAlert(c.response);
        scheduler_.runUntilIdle();
        EXPECT_FALSE(pane->presentedProviderAlert.get());
        ASSERT_EQ(delegate_->dismissals.size(), 1u) << c.name;
        ASSERT_TRUE(delegate_->dismissals[0].error);
        EXPECT_EQ(delegate_->dismissals[0].error->code, static_cast<std::int64_t>(c.code)) << c.name;
    }
}

// The same alert reaches the confirm sub-pane in the footer, the one the person sees: "Sign Up
// Not Completed" stands in place of its button for the alert's time, then the button comes back
// as "Sign in with Password" and signs in with the account password, through the provider's view.
TEST_F(VendorSignIn, TheFooterShowsTheAlertThenOffersToSignInWithThePassword) {
    ASSERT_TRUE(store_->setPrimaryAccount(std::nullopt));
    const auto pane = showSignIn({std::make_shared<JWXZanticIDLoginChoice>(std::nullopt)});
    pane->performAuthorizationWithAuthenticatedContext(nullptr);
    // Long enough for the footer to take over the message, and well before the alert over the pane
    // is due.
    scheduler_.advance(std::chrono::milliseconds(100));
    {
        // Drawn in a block of its own, so that the later look at the footer has to use a new
        // drawing and cannot read this one by mistake.
        outside::ui::Inspector ui{outside::ui::Element(PaneBody{pane})};
        EXPECT_EQ(ui.byId("HZCredentialRequestConfirmButtonSubPane.label").text(), "Sign Up Not Completed") << ui.dump();
        EXPECT_FALSE(ui.byId("HZCredentialRequestConfirmButtonSubPane.buttonContainer").exists()) << ui.dump();
    }
    // The steps add up: 100 and 1500 ms make 1600, when the message is still shown, and 200 more
    // make 1800, when it has gone. The message's time therefore ends between these two points.
    scheduler_.advance(std::chrono::milliseconds(1500));
    EXPECT_TRUE(outside::ui::Inspector{outside::ui::Element(PaneBody{pane})}.byId("HZCredentialRequestConfirmButtonSubPane.alert").exists())
        << "still within the alert's time";
    scheduler_.advance(std::chrono::milliseconds(200));
    outside::ui::Inspector ui{outside::ui::Element(PaneBody{pane})};
    EXPECT_FALSE(ui.byId("HZCredentialRequestConfirmButtonSubPane.alert").exists()) << ui.dump();
    // The button is looked up inside the footer's container, so a button elsewhere in the pane,
    // such as one in the bar, cannot be taken for it.
    const auto button = ui.byId("HZCredentialRequestConfirmButtonSubPane.buttonContainer").byKind(outside::ui::Kind::button);
    ASSERT_TRUE(button.exists()) << ui.dump();
    EXPECT_EQ(button.text(), "Sign in with Password");
    EXPECT_TRUE(button.isEnabled());
    // Signed in meanwhile: the button opens the provider's sign-in view over the pane.
    ASSERT_TRUE(store_->setPrimaryAccount(outside::vendoraccounts::VendorAccount{"ada-1", "Ada Park", "ada@example.com"}));
    ASSERT_TRUE(button.press());
    scheduler_.runUntilIdle();
    ASSERT_EQ(pane->presentedViewControllers.get().size(), 1u);
    EXPECT_EQ(pane->presentedViewControllers.get().front()->request().account.altDSID, "ada-1");
}

// Hiding a view the pane does not show is only logged.
TEST_F(VendorSignIn, HidingAViewThatWasNotShownIsLogged) {
    std::vector<std::string> logged;
    // The log sink is process-wide and writes into a local vector through a reference. It has to
    // be removed before that vector goes out of scope.
    outside::log::setSinkForTesting([&logged](const outside::log::Record& r) { logged.push_back(r.message); });
    const auto pane = showSignIn({std::make_shared<JWXZanticIDLoginChoice>(std::nullopt)});
    // A view that the pane did not present. The hide request names the pane's real provider, so
    // the view is the one thing that does not fit.
    auto stray = std::make_shared<outside::vendoraccounts::SignInAuthorizationViewController>(outside::vendoraccounts::SignInSheetRequest{}, nullptr);
    pane->authenticationProviderHideViewController(*pane->signInAuthorizationProvider(), stray);
    scheduler_.runUntilIdle();
    outside::log::setSinkForTesting(nullptr);
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Authentication provider tried to pop view controller but it was not presented"), logged.end());
}

// The vendor sign-in rows and the header's message come from the provider's row data; a request
// without a service name has no provider, and its sign-in row shows only its radio button.
TEST_F(VendorSignIn, RowsAndTheHeaderMessageShowTheProvidersRowData) {
    // Two choices, so that the sign-in is drawn as a row with its radio button and has a neighbour
    // of another kind.
    const auto pane = showSignIn({std::make_shared<JWXZanticIDLoginChoice>("ada-1"), password("bob")});
    outside::ui::Inspector ui{outside::ui::Element(PaneBody{pane})};
    EXPECT_TRUE(ui.byText("Ada Park").exists()) << ui.dump();
    EXPECT_TRUE(ui.byText("ada@example.com").exists());
    EXPECT_TRUE(ui.byId("VXTransparentTableRowView").exists());
    // The provider names the app as the view model shows the service.
    EXPECT_EQ(ui.byId("TarnHeaderMessage").text(), "Sign in to \u201C" + pane->uiContext().service.name() + "\u201D with your Zantic Account.");
    const auto& provider = pane->signInAuthorizationProvider();
    ASSERT_TRUE(provider);
    const JWXZanticIDLoginChoice ada("ada-1");
    // Asks the cell directly, without a pane. A sign-in choice holds an account identifier and
    // nothing to show, so both lines of the row come from the provider.
    EXPECT_EQ(VXLoginChoiceCell::rowTexts(ada, false, provider.get()), (VXLoginChoiceCell::Texts{"Ada Park", "ada@example.com"}));
    const auto icon = VXLoginChoiceCell::rowIcon(ada, false, std::nullopt, provider.get());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->providerImage, provider->loginRowData().iconImage);
    // Without a provider the cell has no texts and no icon for this choice. It does not fall back
    // to a general name.
    EXPECT_FALSE(VXLoginChoiceCell::rowTexts(ada, false, nullptr));
    EXPECT_FALSE(VXLoginChoiceCell::rowIcon(ada, false, std::nullopt, nullptr));

    auto unnamed = model(signInContext({std::make_shared<JWXZanticIDLoginChoice>("ada-1"), password("bob")}));
    // The name is removed after the view model has been built from a complete request, so the
    // model's other values are those of a named service.
    unnamed.presentationContext.serviceName.reset();
    const auto without = show(unnamed);
    EXPECT_FALSE(without->signInAuthorizationProvider());
    // The header names the app as the view model shows the service, with or without a service
    // name in the request.
    unnamed.service = HZDisplayableService::app("Notes (shown)");
    const VXCredentialPickerHeaderView header(unnamed, without);
    // The pane has no provider, yet the header has one of its own. It takes the app's name from
    // the view model's service, which is present even when the request names none.
    ASSERT_TRUE(header.signInAuthorizationProvider);
    EXPECT_EQ(header.signInAuthorizationProvider->appName(), unnamed.service.name());
    EXPECT_EQ(header.signInAuthorizationProvider->bundleIdentifier(), "com.example.notes");
    outside::ui::Inspector none{outside::ui::Element(PaneBody{without})};
    EXPECT_FALSE(none.byText("Ada Park").exists());
    // The row is still there and can be chosen; only its texts are missing.
    EXPECT_TRUE(none.byId("LoginChoiceRadioButton-0").exists());
}

TEST_F(CredentialPicker, AuthenticationSheetTextsForTheSelectedChoice) {
    // A choice and the request around it, with the texts the password sheet must show.
    // `contextIsRegistration` and the choice are set separately, so that they can disagree.
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        std::uint64_t types;
        bool contextIsRegistration;
        bool fallback;
        std::optional<std::int64_t> mechanism;
        std::string title;
        std::string callerName;
    };
    // The saved and the used passkey differ in their title. The fallback interface replaces the
    // word passkey by credential. The vendor's sign-in has no title and names itself as the
    // caller. For a security key the details stay empty, with no mechanism.
    const Case cases[] = {
        {"password", password("alice"), JWXAuthorizationRequestTypePassword, false, false, 2, "Sign in with “alice”.", "Tallykeep"},
        {"passkey", passkey("bob"), JWXAuthorizationRequestTypePasskeyAssertion, false, false, 2, "Sign in with “bob”.", "Tallykeep"},
        // The choice says whether it saves a passkey, whatever the request as a whole is.
        {"passkey of a combined request", passkey("bob"), JWXAuthorizationRequestTypePasskeyAssertion, true, false, 2, "Sign in with “bob”.", "Tallykeep"},
        {"passkey saved", registeringPasskey("bob"), JWXAuthorizationRequestTypePasskeyRegistration, false, false, 2, "Save passkey for “bob”.", "Tallykeep"},
        {"credential saved, fallback", registeringPasskey("bob"), JWXAuthorizationRequestTypePasskeyRegistration, false, true, 2, "Save credential for “bob”.",
         "Tallykeep"},
        {"vendor sign-in", ofKind(JWXLoginChoiceKind::ZanticID), JWXAuthorizationRequestTypeZanticID, false, false, 1, "", "Sign in with Zantic"},
        {"security key: nothing", securityKey(1), JWXAuthorizationRequestTypeSecurityKeyAssertion, false, false, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        auto context = request({c.choice}, c.types);
        context.isRegistrationRequest = c.contextIsRegistration;
        // The view model is made from a plain password request and given the case's context
        // afterwards, so the cases differ only in their context and in the fallback flag.
        auto ui = model(request({password()}, JWXAuthorizationRequestTypePassword));
        ui.presentationContext = context;
        ui.shouldUseFallbackPasskeyUI = c.fallback;
        const auto pane = VXCredentialPickerViewController::make(ui);  // not loaded: the context's first choice is selected
        const auto details = pane->authenticationSheetDetails("Test User");
        EXPECT_EQ(details.preferredMechanism, c.mechanism) << c.name;
        EXPECT_EQ(details.authenticationTitle, c.title) << c.name;
        EXPECT_EQ(details.callerName, c.callerName) << c.name;
        // The messages are compared only for the mechanism that uses them. The security key has no
        // mechanism, so neither block runs for it.
        if (c.mechanism == 2) {
            EXPECT_EQ(details.authenticationMessage, "Enter the computer account password for the user “Test User”.") << c.name;
        }
        if (c.mechanism == 1) {
            EXPECT_EQ(details.authenticationMessage, "Enter the password for the user “Test User” to continue.") << c.name;
            EXPECT_EQ(details.companionPrompt, "\uF8FF Sign In") << c.name;
        }
    }
}

TEST_F(CredentialPicker, ASyncNoticeWithTheSameStateAsksForNoReload) {
    const auto pane = show(model(request({password()}, JWXAuthorizationRequestTypePassword)));
    // Three notices in a row while nothing has changed. A reload asked for by one of them would
    // appear as "reload" in the list of calls.
    for (int i = 0; i < 3; ++i) outside::NotificationCenter::defaultCenter().post(KRTVaultringSyncStatusMayHaveChangedNotification);
    scheduler_.runUntilIdle();
    EXPECT_TRUE(delegate_->calls.empty());
}

// An account creation request shows the registration form under the header, and the form
// reaches the pane's selection and main button; other requests show no form.
TEST_F(CredentialPicker, AnAccountCreationRequestShowsTheRegistrationForm) {
    // The form needs two things that agree: the request accepts an e-mail address as contact, and
    // the person's state presents that same kind first.
    auto state = std::make_shared<JWXPasskeyAccountRegistrationUserState>();
    auto options = std::make_shared<JWXPublicKeyAccountRegistrationOptions>();
    options->acceptedContactIdentifiers = {JWXPublicKeyAccountRegistrationOptions::ContactIdentifierRequest::email};
    state->defaultPresentedContactIdentifier = JWXPublicKeyAccountRegistrationOptions::ContactIdentifierRequest::email;
    JWXPasskeyAccountRegistrationLoginChoice::Fields fields{"example.com", "ann", false, nullptr, nullptr};
    fields.userState = state;
    fields.accountRegistrationOptions = options;
    // One choice object is used by the first case and by the pane at the end, where the selection
    // is compared with it by pointer. The fields are moved in, so `fields` must not be used after
    // this.
    const auto registration = std::make_shared<JWXPasskeyAccountRegistrationLoginChoice>(std::move(fields));

    struct Case {
        const char* name;
        std::vector<JWXLoginChoicePtr> choices;
        std::uint64_t types;
        bool showsForm;
    };
    const Case cases[] = {
        {"account creation", {registration}, JWXAuthorizationRequestTypePasskeyAccountRegistration, true},
        {"a password", {password()}, JWXAuthorizationRequestTypePassword, false},
        {"a passkey", {passkey()}, JWXAuthorizationRequestTypePasskeyAssertion, false},
    };
    for (const auto& c : cases) {
        const auto pane = show(model(request(c.choices, c.types)));
        outside::ui::Inspector ui{outside::ui::Element(PaneBody{pane})};
        EXPECT_EQ(ui.byId("PasskeyAccountRegistrationContentView").exists(), c.showsForm) << c.name << "\n" << ui.dump();
    }

    const auto pane = show(model(request({registration}, JWXAuthorizationRequestTypePasskeyAccountRegistration)));
    // What the form asks of its pane: the selected choice and applying a main button.
    EXPECT_EQ(pane->selectedLoginChoice(), registration);
    // The form can switch the main button off, for instance while it is incomplete. Applying a
    // disabled button has to reach the bar's continue button.
    UI::MainButton off;
    off.isEnabled = false;
    pane->applyMainButton(off);
    EXPECT_FALSE(pane->continueBarButtonItem()->isEnabled());
}

// Coming on screen, the header measures the first choice's message, as a text lays it out in
// the pane's size less its side margins, for the padding above it: a short message lies within
// the header's own room, a long one pushes the header down. A header on screen before the pane
// has its size is measured once the size is known.
TEST_F(CredentialPicker, TheHeaderSetsItsTopPaddingFromTheMeasuredMessage) {
    // 16 points a line of up to 100 points' text at 5 points a character, cut to the height.
    std::vector<outside::ui::ProposedViewSize> proposals;
    outside::ui::setFittingSizeMeasure([&proposals](const outside::ui::Element& element, const outside::ui::ProposedViewSize& proposal,
                                                    const outside::ui::EnvironmentValues&) -> std::optional<outside::ui::LayoutSize> {
        // Keeps what the pane proposed, so that the test can check the size it measured with as
        // well as the result.
        proposals.push_back(proposal);
        const auto text = outside::ui::Inspector{element}.root().text();
        // With a pane 540 points wide the proposal is 500, which gives 100 characters a line. A
        // message of 120 characters then takes two lines and measures 32 points.
        const double perLine = std::floor(proposal.width.value_or(1000) / 5);
        const double height = std::ceil(static_cast<double>(text.size()) / perLine) * 16;
        return outside::ui::LayoutSize{proposal.width.value_or(0), std::min(height, proposal.height.value_or(height))};
    });
    struct Case {
        std::string site;
        outside::ui::LayoutSize paneSize;
        bool pushedDown;
    };
    // Makes a name of 252 characters, which fills more than two lines of 100 by itself, whatever
    // the sentence around it says.
    const std::string longSite = std::string(240, 'a') + ".example.com";
    const Case cases[] = {
        {"example.com", {540, 400}, false},  // one or two lines of 100 characters
        {longSite, {540, 400}, true},        // four lines and more
        {"example.com", {140, 400}, true},   // 20 characters a line
        {longSite, {140, 50}, true},         // cut to the pane's height: 50 points
    };
    for (const auto& c : cases) {
        proposals.clear();
        auto context = request({password("alice"), password("bob")}, JWXAuthorizationRequestTypePassword);
        context.serviceName = c.site;
        auto ui = model(std::move(context));
        const auto message = ui.message(ui.loginChoicesToShow().front().get()).text([](const auto&) { return std::nullopt; });
        // The long name changes the height only if it really appears in the message, so this is
        // made sure of first.
        ASSERT_TRUE(message && message->find(c.site) != std::string::npos) << c.site;
        const auto pane = show(ui);
        outside::ui::Inspector inspector{outside::ui::Element(PaneBody{pane})};
        // Updates the drawing and reads the header's top padding from it. If the header or its
        // padding is missing, the result is -1000, which no case expects, so the comparison fails
        // with a clear number.
        const auto topPadding = [&inspector] {
            inspector.update();
            const auto header = inspector.byId("CredentialPickerHeader");
            const auto* padding = header ? header->modifier(outside::ui::ModKind::padding) : nullptr;
            return padding ? padding->as<outside::ui::EdgeInsets>().top : -1000;
        };
        // The pane is on screen but has no size. The padding stays at 0 until there is a width to
        // lay the text out in.
        EXPECT_EQ(topPadding(), 0) << "no size yet";
        pane->viewSizeDidChange(c.paneSize);
        const double padding = topPadding();
        ASSERT_FALSE(proposals.empty()) << c.site;
        // The width is reduced by 40 points in total for the side margins, while the height is
        // passed on in full as the limit for the text.
        EXPECT_EQ(proposals.back(), (outside::ui::ProposedViewSize{c.paneSize.width - 40, c.paneSize.height})) << c.site;
        // The same arithmetic as the replaced measuring, written for the pane's size: a width of
        // 140 leaves 100 points, so 20 characters a line.
        const double lines = std::ceil(static_cast<double>(message->size()) / std::floor((c.paneSize.width - 40) / 5));
        EXPECT_EQ(padding, VXCredentialPickerViewController::extraTopPaddingForMessageHeight(std::min(lines * 16, c.paneSize.height))) << *message;
        EXPECT_EQ(padding > 0, c.pushedDown) << *message;
    }
    // The value behind the last case: a text cut to 50 points is 10 higher than the 40 points the
    // header has room for.
    EXPECT_EQ(VXCredentialPickerViewController::extraTopPaddingForMessageHeight(50), 10);
    // The measuring is process-wide, so the toolkit's own is put back for the tests that follow.
    outside::ui::setFittingSizeMeasure(nullptr);
}

// The function has three ranges. Below 20 points the header is pulled up by 8; from 20 to 40
// nothing is added; above 40 the excess is added, so 64 gives 24. The values 19.5, 20 and 40 sit
// at the borders, where a changed comparison would show.
TEST(CredentialPickerHeader, ExtraTopPaddingForTheMeasuredMessage) {
    const std::pair<double, double> cases[] = {{10, -8}, {19.5, -8}, {20, 0}, {30, 0}, {40, 0}, {64, 24}};
    for (const auto& [height, padding] : cases) EXPECT_EQ(VXCredentialPickerViewController::extraTopPaddingForMessageHeight(height), padding) << height;
}

// The header's values are computed by a static function from the view model and the selected
// index, so they can be checked without drawing. The expected texts are taken from the view model,
// which keeps this test about the choice of text and not its wording.
TEST(CredentialPickerHeader, MessageFollowsTheSelectionAndBadgeRules) {
    auto ui = model(request({password("alice"), password("bob")}, JWXAuthorizationRequestTypePassword));
    const auto first = VXCredentialPickerHeaderView::contentValues(ui, 0);
    EXPECT_EQ(first.title, ui.title().text());
    // The 16 points below the texts are there only if there is a title or a message. With neither,
    // the header leaves no gap.
    EXPECT_EQ(first.bottomPadding, first.title || first.message ? 16 : 0);
    EXPECT_EQ(first.message, ui.message(ui.loginChoicesToShow()[0].get()).text([](const auto&) { return std::nullopt; }));
    const auto second = VXCredentialPickerHeaderView::contentValues(ui, 1);
    // The second selection must give the second choice's message. With the index ignored, the
    // first one would be shown for both rows.
    EXPECT_EQ(second.message, ui.message(ui.loginChoicesToShow()[1].get()).text([](const auto&) { return std::nullopt; }));

    // A lock icon badges an app's request with the app's icon, never a website's.
    auto single = model(request({password()}, JWXAuthorizationRequestTypePassword));
    single.service = HZDisplayableService::app("Example");
    EXPECT_EQ(VXCredentialPickerHeaderView::contentValues(single, 0, UI::IconType::lockSymbol(), false).badge,
              VXTarnBadge::appIcon(single.appIconForPresentingApp()));
    single.service = HZDisplayableService::website("example.com");
    // Only the service has changed since the check before, from an app to a website, and that
    // alone removes the badge.
    EXPECT_FALSE(VXCredentialPickerHeaderView::contentValues(single, 0, UI::IconType::lockSymbol(), false).badge);
}

TEST(LoginChoiceCell, TextsAndSymbolsOfEachKind) {
    using Texts = VXLoginChoiceCell::Texts;
    // A password that belongs to a group: the flag and the group's name are the two fields that
    // make the second line differ from that of an ordinary password.
    auto shared = std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{"example.com", "dana", std::nullopt, std::nullopt, true, "Family", std::nullopt});
    // There is no name, so the row has to fall back to the identifier. Its first six characters
    // are shown: ABCDEFGHIJ becomes "Credential (ABCDEF)".
    auto unnamed = std::make_shared<JWXSecurityKeyPublicKeyCredentialLoginChoice>(1, std::nullopt, JWXLoginChoiceIdentifier{"ABCDEFGHIJ"});
    // A passkey of the store carries its identifier and no provider request.
    auto unnamedPasskey = std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(*JWXPlatformPublicKeyCredentialLoginChoice::initWithName(
        "", "", std::nullopt, {"QUJDREVGR0g=", ""}, "Ag==", "example.com", outside::UUID::random(), "", std::nullopt));
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        bool fallback;
        std::optional<Texts> texts;
        std::optional<std::string> symbol;
    };
    // Texts and symbol are decided separately. A key of an unknown kind, or an object that reports
    // the password kind without being a password choice, has no texts but still the symbol of its
    // kind. The entries that lead to more accounts have texts and no symbol, since they show an
    // app's icon instead.
    const Case cases[] = {
        {"password", password("alice"), false, Texts{"alice", "Password"}, "key.dots.fill"},
        {"password shared in a group", shared, false, Texts{"dana", "Password shared in “Family”"}, "key.dots.fill"},
        {"passkey", passkey("bob"), false, Texts{"bob", "Passkey"}, "person.badge.key.fill"},
        {"passkey, fallback interface", passkey("bob"), true, Texts{"bob", std::nullopt}, "person.badge.key.fill"},
        {"a stored passkey without a name", unnamedPasskey, false, Texts{"Credential (QUJDRE)", "Passkey"}, "person.badge.key.fill"},
        {"any security key", securityKey(0), false, Texts{"Use Security key", std::nullopt}, "security.key"},
        {"an unnamed credential on a key", unnamed, false, Texts{"Credential (ABCDEF)", std::nullopt}, "security.key"},
        {"a key of an unknown kind", securityKey(9), false, std::nullopt, "security.key"},
        {"a nearby device", ofKind(JWXLoginChoiceKind::SecurityKeyOtherAccounts), false, Texts{"Scan QR Code", std::nullopt}, "qrcode.viewfinder"},
        {"more from the password manager", ofKind(JWXLoginChoiceKind::PlatformOtherAccounts), false, Texts{"More from Tallykeep…", std::nullopt}, std::nullopt},
        {"more from a provider", provider(), false, Texts{"More from Vault…", std::nullopt}, std::nullopt},
        {"a password kind that is not a password", ofKind(JWXLoginChoiceKind::Password), false, std::nullopt, "key.dots.fill"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VXLoginChoiceCell::rowTexts(*c.choice, c.fallback), c.texts) << c.name;
        EXPECT_EQ(VXLoginChoiceCell::rowSymbol(*c.choice), c.symbol) << c.name;
    }
}

// Clicking a row of the table selects it, as its radio button does; the radio buttons follow.
TEST_F(CredentialPicker, ClickingARowSelectsItsChoice) {
    const auto pane = show(model(request({password("alice"), password("bob"), password("carol")}, JWXAuthorizationRequestTypePassword)));
    outside::ui::Inspector ui{outside::ui::Element(PaneBody{pane})};
    ASSERT_TRUE(ui.byText("bob").select()) << ui.dump();
    EXPECT_EQ(pane->selectedLoginChoiceIndex.get(), 1);
    EXPECT_EQ(pane->selectedLoginChoice(), pane->loginChoicesToShow()[1]);
    // Reads the three radio buttons afresh at each call, so the same lambda serves before and
    // after a selection. It also checks that they are real toggles without a title, since the
    // row's text stands beside them.
    const auto radioButtonsOn = [&ui] {
        std::vector<bool> on;
        for (int row : {0, 1, 2}) {
            const auto button = ui.byId("LoginChoiceRadioButton-" + std::to_string(row));
            EXPECT_EQ(button.kind(), outside::ui::Kind::toggle) << "the toolkit's radio button, row " << row;
            EXPECT_EQ(button.text(), "") << "untitled, row " << row;
            on.push_back(button.isOn());
        }
        return on;
    };
    EXPECT_EQ(radioButtonsOn(), (std::vector<bool>{false, true, false}));
    ASSERT_TRUE(ui.byText("carol").select());
    EXPECT_EQ(pane->selectedLoginChoiceIndex.get(), 2);
    // The radio button of a row selects it through its target; exactly that button is on.
    ASSERT_TRUE(ui.byId("LoginChoiceRadioButton-0").toggle());
    EXPECT_EQ(pane->selectedLoginChoiceIndex.get(), 0);
    EXPECT_EQ(radioButtonsOn(), (std::vector<bool>{true, false, false}));
    // A toggle would normally switch off when pressed again. In a group of radio buttons one must
    // stay on, so the second press leaves row 0 selected.
    ASSERT_TRUE(ui.byId("LoginChoiceRadioButton-0").toggle());
    EXPECT_EQ(pane->selectedLoginChoiceIndex.get(), 0) << "a click on the button that is on keeps its row";
    ui.byId("LoginChoiceRadioButton-2").toggle();
    EXPECT_EQ(pane->selectedLoginChoiceIndex.get(), 2);
    // An empty table selection keeps the choice.
    pane->tableViewSelectionDidChange(std::nullopt);
    EXPECT_EQ(pane->selectedLoginChoiceIndex.get(), 2);
}

// A failed nearby-device request is logged, with the error's log description (its underlying
// errors included), unless it is the request's own cancellation: code 12 of another domain is a
// failure like any other.
TEST_F(CredentialPicker, OnlyTheRequestsOwnCancellationOfANearbyDeviceGoesUnlogged) {
    std::vector<std::string> logged;
    // Collects the messages of the whole process for this test. The sink refers to the local
    // vector, so it is removed at the end.
    outside::log::setSinkForTesting([&logged](const outside::log::Record& r) { logged.push_back(r.message); });
    // An error the request may come back with, and whether it should leave a line in the log.
    struct Case {
        const char* name;
        outside::Error error;
        bool logs;
    } cases[] = {
        {"cancelled by the caller", outside::Error(std::string(JWXAuthorizationErrorDomain), 12), false},
        {"code 12 of another domain", outside::Error("com.example.OtherError", 12), true},
        {"another code", outside::Error(std::string(JWXAuthorizationErrorDomain), 14), true},
        {"with an underlying error",
         outside::Error(std::string(JWXAuthorizationErrorDomain), 14).setUnderlyingError(outside::Error("NSPOSIXErrorDomain", 2)), true},
    };
    for (const auto& c : cases) {
        delegate_ = std::make_shared<RecordingDelegate>();
        // The log is cleared before the pane is made, so a line found below belongs to this case's
        // request.
        logged.clear();
        const auto pane = show(model(request({password(), ofKind(JWXLoginChoiceKind::SecurityKeyOtherAccounts)}, JWXAuthorizationRequestTypePassword)));
        pane->useCABLEButtonPressed();
        scheduler_.runUntilIdle();
        ASSERT_EQ(delegate_->completions.size(), 1u) << c.name;
        delegate_->completions[0](nullptr, c.error);
        const std::string prefix = "Failed to request credential for caBLE login choice.";
        // The message is searched by its beginning because the rest is the error's description,
        // which differs from case to case and is compared in full below.
        const auto found = std::find_if(logged.begin(), logged.end(), [&prefix](const std::string& m) { return m.starts_with(prefix); });
        EXPECT_EQ(found != logged.end(), c.logs) << c.name;
        if (c.logs && found != logged.end()) EXPECT_EQ(*found, prefix + " " + loggerDescription(c.error)) << c.name;
        // Logged or not, a failed request of this kind does not end anything, so the person can
        // still pick another choice.
        EXPECT_TRUE(delegate_->dismissals.empty()) << c.name;
    }
    outside::log::setSinkForTesting(nullptr);
}

// The kind-0 sheet names the requesting app by its icon's location, percent-encoded.
TEST_F(CredentialPicker, TheVendorSignInSheetShowsTheRequestingAppsIcon) {
    const auto workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    // The one app the workspace knows. Its identifier contains a space, so the encoding of the
    // path becomes visible.
    workspace->installed = {"com.example.My App"};
    outside::desktop::Workspace::setShared(workspace);
    // An installed app gives its location with the space written as %20. An app that is not
    // installed, and a request that names none, both give an empty path and not an error.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"com.example.My App", "/apps/com.example.My%20App"}, {"com.example.missing", ""}, {std::nullopt, ""}};
    for (const auto& [bundle, path] : cases) {
        auto context = request({ofKind(JWXLoginChoiceKind::ZanticID)}, JWXAuthorizationRequestTypeZanticID);
        context.bundleIdentifier = bundle;
        auto ui = model(request({password()}, JWXAuthorizationRequestTypePassword));
        ui.presentationContext = context;
        // The pane is not loaded here: the details follow from the view model and the first choice
        // alone.
        EXPECT_EQ(VXCredentialPickerViewController::make(ui)->authenticationSheetDetails("Ann").callerIconPath, path) << bundle.value_or("none");
    }
    outside::desktop::Workspace::setShared(nullptr);
}

// Goes through the rules for the header's icon and badge, first in the computed values and then in
// the drawn header, which must agree.
TEST(CredentialPickerHeader, BadgesAndIconsForTheHeadersIcon) {
    using IconType = UI::IconType;
    auto several = model(request({password("alice"), password("bob")}, JWXAuthorizationRequestTypePassword));
    // `manyProviders` is passed to the header directly, so the case does not have to build choices
    // from several providers.
    struct Case {
        const char* name;
        std::optional<IconType> icon;
        HZDisplayableService service;
        bool manyProviders;
        bool hasIcon;
        bool badge;
    } cases[] = {
        {"a lock for an app", IconType::lockSymbol(), HZDisplayableService::app("Example"), false, true, true},
        {"a lock for a website", IconType::lockSymbol(), HZDisplayableService::website("example.com"), false, true, false},
        {"fingerprint: no icon, still the badge", IconType::forBiometrics(IconType::Biometrics::tapprint), HZDisplayableService::app("Example"), false, false, true},
        {"face: the icon and the badge", IconType::forBiometrics(IconType::Biometrics::mienscan), HZDisplayableService::app("Example"), false, true, true},
        {"another symbol: no badge", IconType::passkeySymbol(), HZDisplayableService::app("Example"), false, true, false},
        {"several choices and providers: no badge", IconType::lockSymbol(), HZDisplayableService::app("Example"), true, true, false},
    };
    for (const auto& c : cases) {
        // A copy for each case, since the service is changed in it.
        auto ui = several;
        ui.service = c.service;
        const auto values = VXCredentialPickerHeaderView::contentValues(ui, 0, c.icon, c.manyProviders);
        // The icon and the badge are independent: for the fingerprint the header has no icon and
        // still shows the app's badge.
        EXPECT_EQ(values.icon.has_value(), c.hasIcon) << c.name;
        const auto badge = c.badge ? std::optional<VXTarnBadge>(VXTarnBadge::appIcon(ui.appIconForPresentingApp())) : std::nullopt;
        EXPECT_EQ(values.badge, badge) << c.name;
        // The header is the shared sheet header drawn from those values.
        const VXCredentialPickerHeaderContentView content{c.icon, ui.service, ui.appIconForPresentingApp(), ui.title(),
                                                          ui.message(ui.loginChoicesToShow().front().get()), 2, false, nullptr, c.manyProviders};
        outside::ui::Inspector drawn{outside::ui::Element(content)};
        EXPECT_TRUE(drawn.byType<VXTarnHeaderContentView>().exists()) << c.name;
        // What the values say must be what is drawn. A header that drew the icon regardless would
        // pass the check of the values and fail here.
        EXPECT_EQ(drawn.byId("TarnHeaderIcon").exists(), c.hasIcon) << c.name << "\n" << drawn.dump();
        if (values.title) EXPECT_EQ(drawn.byId("TarnHeaderTitle").text(), *values.title) << c.name;
    }
}

TEST(LoginChoiceCell, IconsOfEachKind) {
    using Icon = VXLoginChoiceCell::Icon;
    // A password whose provider app is known. With several providers in the list this is what lets
    // its row show the app's icon.
    const auto external = std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{"example.com", "ann", "com.example.vault"});
    const auto vault = HZAppIcon::forBundleIdentifier("com.example.vault");
    const auto other = std::make_shared<JWXCredentialProviderExtensionLoginChoice>(
        JWXCredentialProviderExtensionLoginChoice::Fields{"Vault", "com.example.vault.ext", "com.example.vault"});
    // The first three cases use the same password and differ in their surroundings: how many
    // providers are in the list and what the header already shows. The provider's icon is used
    // when it tells rows apart, and is left out when the header shows the same one.
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        bool manyProviders;
        std::optional<UI::IconType> headerIcon;
        std::optional<Icon> icon;
    } cases[] = {
        {"one provider: the symbol", external, false, std::nullopt, Icon{std::nullopt, "key.dots.fill"}},
        {"several: the provider's app icon", external, true, std::nullopt, Icon{vault, "key.dots.fill"}},
        {"several, the header shows that app: the symbol", external, true, UI::IconType::forAppIcon(vault), Icon{std::nullopt, "key.dots.fill"}},
        {"several, a password saved here: the password manager", password(), true, std::nullopt, Icon{HZAppIcon::passwordManager(), "key.dots.fill"}},
        {"more from the password manager", ofKind(JWXLoginChoiceKind::PlatformOtherAccounts), false, std::nullopt, Icon{HZAppIcon::passwordManager(), std::nullopt}},
        {"more from a provider: its app", other, false, std::nullopt, Icon{vault, std::nullopt}},
        {"more from a provider without its app", provider(), false, std::nullopt, std::nullopt},
        {"the vendor's sign-in", ofKind(JWXLoginChoiceKind::ZanticID), false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VXLoginChoiceCell::rowIcon(*c.choice, c.manyProviders, c.headerIcon), c.icon) << c.name;
    }
}

// Provider extensions.

}  // namespace credential_picker

// The tests' way to the pane's private extension machinery: the hosts the pane starts run their
// requests on a stand-in platform instead of starting extension programs.
struct VXCredentialPickerViewControllerTesting {
    // Has to be called before the pane starts its first host, since the hosts are given the
    // machinery when they are made. The fixture below does it between make() and loadView().
    static void runExtensionsOn(VXCredentialPickerViewController& pane, _HZExtensionViewController::Machinery machinery) {
        pane.extensionMachineryForTesting_ = std::move(machinery);
    }
};

namespace credential_picker {

using outside::desktop::ExtensionPtr;

// The agent's AutoFill service on a local listener: it records which question about the running
// passkey assertion came, with what, and answers with one archive of parameters.
class AssertionParametersService : public outside::ipc::ListenerDelegate {
public:
    // Questions arrive on the connection's side while the test reads on its own, so `asked` is
    // touched under this lock on both sides.
    std::mutex mutex;
    std::vector<std::pair<std::string, outside::Value::Array>> asked;

    // Gives every accepted connection its own method table with the three questions about a
    // running assertion. The interface and the table are set before resume(), because messages may
    // arrive from then on and need something to answer them. Returning true accepts the
    // connection.
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        auto table = std::make_shared<outside::ipc::MethodTable>();
        for (const char* selector : {"getPasskeyAssertionRequestParametersForWebFrameIdentifier:completionHandler:",
                                     "getPasskeyAssertionRequestParametersForApplicationIdentifier:completionHandler:",
                                     "getPasskeyAssertionRequestParametersForCABLEWithCompletionHandler:"}) {
            // The selector is a pointer to a string literal, so the captured copy stays valid.
            // `this` is captured as a bare pointer, so the service has to outlive its connections;
            // the fixture keeps it as a member and closes the listener first.
            table->on(selector, [this, selector](outside::ipc::Invocation& i) {
                {
                    // The lock covers the recording only and is released before the reply, so a
                    // test that takes it when the answer arrives does not have to wait for this
                    // handler.
                    std::lock_guard l(mutex);
                    asked.emplace_back(selector, i.arguments);
                }
                const HZPasskeyCredentialRequestParameters parameters("agent.example", outside::Data(32, 7), "required", {outside::Data{1}},
                                                                      std::make_shared<HZPasskeyAssertionCredentialExtensionInput>());
                // The same parameters answer the three questions, so a test tells them apart by
                // the recorded selector and not by the reply. The relying party's name differs
                // from the one in the choices, which shows that the values come from here.
                i.reply({outside::Value(*outside::KeyedArchiver::archivedData(parameters))});
            });
        }
        connection->setExportedInterface(KRTKeyminderAutoFillProtocol());
        connection->setExportedObject(table);
        connection->resume();
        return true;
    }
};

// The extension's own record of a password. The tests read its parts back in two places: in the
// request given to the host, and in the description of the provider attached to the finished
// password.
JWXExternalCredentialIdentity vaultIdentity() {
    return {"example.com", 0, "ann", "record-1", "com.example.vault (T1)", "com.example.vault", "com.example.vault.AutoFill"};
}

// A password that names a provider app. Without the record there is nothing to hand to the
// extension, so such a password is left to the agent although a provider is named.
JWXLoginChoicePtr extensionPassword(std::optional<JWXExternalCredentialIdentity> identity) {
    JWXPasswordLoginChoice::Fields fields{"example.com", "ann", "com.example.vault"};
    fields.externalCredentialIdentity = std::move(identity);
    return std::make_shared<JWXPasswordLoginChoice>(std::move(fields));
}

// A passkey held by a provider app, or one to be saved there if `registration` is set. The
// provider request carries what an extension needs to sign or to create a passkey, including a
// hash of 32 bytes.
JWXLoginChoicePtr extensionPasskey(std::optional<std::string> provider, bool registration) {
    JWXPlatformPublicKeyCredentialLoginChoice::Fields fields{"example.com", "ann", "Vault", "Vault", std::move(provider), true, registration};
    JWXPlatformPublicKeyCredentialLoginChoice::ProviderRequest r;
    r.name = "ann";
    r.credentialID = "AQID";
    r.userHandle = "BAUG";
    r.clientDataHash = outside::Data(32, 0x5A);
    return std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(std::move(fields), std::move(r));
}

// The entry for an extension's own list, with the extension named freely so that a test can also
// name one that does not exist.
JWXLoginChoicePtr extensionList(std::string extension) {
    return std::make_shared<JWXCredentialProviderExtensionLoginChoice>(JWXCredentialProviderExtensionLoginChoice::Fields{"Vault", std::move(extension), std::nullopt});
}

// An assertion as an extension would return it. The single bytes are different from each other, so
// a test can see that signature (2) and credential (3) are not exchanged. The authenticator data
// is the caller's, because the check of the assertion depends on it.
std::shared_ptr<const HZPasskeyAssertionCredential> assertionFromExtension(outside::Data authenticatorData) {
    return std::make_shared<HZPasskeyAssertionCredential>(outside::Data{1}, "example.com", outside::Data{2}, outside::Data(32, 0x5A), std::move(authenticatorData),
                                                          outside::Data{3});
}

// A registration built from the test vectors, since it has to hold a well-formed attestation. The
// hash is the same as the one in the choices above.
std::shared_ptr<const HZPasskeyRegistrationCredential> registrationFromExtension() {
    return std::make_shared<HZPasskeyRegistrationCredential>("example.com", outside::Data(32, 0x5A), *outside::hexDecode(vectors::kCredentialID),
                                                             *outside::hexDecode(vectors::kAttestationNone));
}

// Two enabled provider apps, "com.example.vault" whose extension offers passkeys and
// "com.example.plain" whose extension does not, in the process's registries; the agent's
// AutoFill service on a local listener; the hosts the pane starts run on a stand-in platform
// whose requests connect when a test says so.
class ProviderExtensionFlows : public PickerFixture {
protected:
    ProviderExtensionFlows() {
        // The sink comes first, so messages written while the providers are set up are collected
        // too. Tests that care about a message clear the list before their own step.
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { logged_.push_back(r.message); });
        world_.addProvider({.app = "com.example.vault", .capabilities = R"({"ProvidesPasskeys": true})"});
        world_.addProvider({.app = "com.example.plain"});
        world_.start();
        // Both extensions are switched on. The second one offers no passkeys, so a test can tell
        // an extension that is missing from one that cannot serve the request.
        world_.elect("com.example.vault");
        world_.elect("com.example.plain");
        outside::desktop::ExtensionRegistry::setShared(world_.extensions);
        // The service name is resolved in the local directory that the members have set up before
        // this body runs, so no real agent is contacted.
        listener_ = *outside::ipc::Listener::makeForService(std::string(KRTKeyminderAutoFillServiceName));
        // The delegate is set before the listener starts, so the first connection already finds
        // it.
        listener_->setDelegate(agent_);
        listener_->resume();
    }
    ~ProviderExtensionFlows() override {
        // The listener is closed and the process-wide registry and sink are put back while the
        // members they refer to still exist.
        listener_->invalidate();
        outside::desktop::ExtensionRegistry::setShared(nullptr);
        outside::log::setSinkForTesting(nullptr);
    }

    // A loaded pane for the request, whose hosts run on the stand-in platform.
    std::shared_ptr<VXCredentialPickerViewController> load(JWXAuthorizationPresentationContext context, UI::Kind kind) {
        // The model is built from a simple password request and then given the test's context and
        // kind, so one helper serves all the flows, whatever their request type.
        auto ui = model(request({password()}, JWXAuthorizationRequestTypePassword));
        ui.presentationContext = std::move(context);
        ui.kind = kind;
        auto pane = VXCredentialPickerViewController::make(ui);
        VXCredentialPickerViewControllerTesting::runExtensionsOn(*pane, platform_.machinery());
        pane->delegate = delegate_;
        pane->loadView();
        return pane;
    }
    // The same, with the continue button pressed.
    std::shared_ptr<VXCredentialPickerViewController> confirm(JWXAuthorizationPresentationContext context, UI::Kind kind = UI::Kind::password) {
        auto pane = load(std::move(context), kind);
        // Checks that the button performs the selected choice and asks for no local check. With a
        // check required, the tap would open the password sheet and no host would start.
        const auto button = pane->uiContext().mainButton(pane->selectedLoginChoice().get());
        EXPECT_TRUE(button && button->action.kind == Action::Case::loginChoiceSelected && !button->action.needsAuthentication);
        pane->userTappedContinueButton();
        scheduler_.runUntilIdle();
        return pane;
    }
    // The agent answers over a real connection: waits for the list it brings.
    void awaitList(const VXCredentialPickerViewController& pane) {
        // Waits in real time, because the answer crosses a connection that the scheduler does not
        // drive. The limit of 20 seconds is only reached when the list does not come.
        EXPECT_TRUE(scheduler_.runUntilRealtime([&pane] { return pane.credentialListViewController() != nullptr; }, std::chrono::seconds(20)));
    }
    // Connects the latest request the hosts began; what the pane's host sent is then in `platform_.remote`.
    void connectLatestRequest() {
        // Takes the last entry, since the platform collects requests over the whole test. With
        // three pending, the third is connected, at index 2, under the name request-3. The
        // scheduler then delivers what the host had to send.
        ASSERT_FALSE(platform_.pending.empty());
        platform_.connect(platform_.pending.size() - 1, "request-" + std::to_string(platform_.pending.size()));
        scheduler_.runUntilIdle();
    }
    // Wants the whole message. The next helper takes just its beginning, for messages that end in
    // a varying description.
    bool logged(const std::string& message) const { return std::find(logged_.begin(), logged_.end(), message) != logged_.end(); }
    bool loggedStart(const std::string& start) const {
        return std::any_of(logged_.begin(), logged_.end(), [&start](const std::string& m) { return m.starts_with(start); });
    }
    ExtensionPtr extension(const std::string& app) { return world_.extension(app); }
    // An account whose passkey is to be saved in `app`'s extension.
    std::shared_ptr<JWXPasskeyAccountRegistrationLoginChoice> accountChoice(const std::string& app) {
        // Fills in a person's details as the form would: the chosen provider, a mail address, a
        // phone number with blanks and punctuation, and two parts of a name. The unformatted
        // number and the missing name parts are what the registration test checks for at the end.
        auto state = std::make_shared<JWXPasskeyAccountRegistrationUserState>();
        state->selectedCredentialProvider = HZCredentialProvider::thirdParty(extension(app));
        state->emailAddress = "ann@example.com";
        state->phoneNumber = JWXPhoneNumber(" +1 (555) 010-9999 ");
        JWXPersonNameComponents name;
        name.givenName = "Ann";
        name.familyName = "Lee";
        state->name = name;
        auto options = std::make_shared<JWXPublicKeyCredentialCreationOptions>();
        options->clientDataHash = outside::Data(32, 0x5A);
        // The last field is a function that supplies the user name when it is asked, so the name
        // can come later than the choice itself.
        JWXPasskeyAccountRegistrationLoginChoice::Fields fields{"example.com", "ann", false, options, [](auto done) { done(std::string("ann@example.com")); }};
        fields.userState = state;
        return std::make_shared<JWXPasskeyAccountRegistrationLoginChoice>(std::move(fields));
    }

    providertest::World world_;
    // A reference into the world above, which therefore has to be declared before it. The world
    // owns the scheduler, so this fixture does not make a second one.
    outside::dispatch::TestScheduler& scheduler_ = world_.scheduler;
    outside::testing::TemporaryDirectory serviceDirectory_;
    // Made from the path of the temporary directory, which must be declared before it and so also
    // outlives it.
    outside::testing::LocalServiceDirectory services_{serviceDirectory_.path()};
    std::shared_ptr<AssertionParametersService> agent_ = std::make_shared<AssertionParametersService>();
    std::shared_ptr<outside::ipc::Listener> listener_;
    keystile_testing::FakePlatform platform_;
    std::vector<std::string> logged_;
};

// Which choices start an extension host, which go to the agent, and which end the request.
TEST_F(ProviderExtensionFlows, EachProviderChoiceStartsItsHostOrFallsBack) {
    enum class Host { none, password, assertion, registration, list };
    // Says for one choice which host should start, whether the agent is asked instead, and with
    // which code and message the request ends if neither happens.
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        std::uint64_t types;
        UI::Kind kind;
        Host host;
        bool asksAgent;
        std::optional<std::int64_t> endsWith;
        std::string log;
    } cases[] = {
        {"a password saved here", password(), JWXAuthorizationRequestTypePassword, UI::Kind::password, Host::none, true, {}, ""},
        {"an extension's password without its record", extensionPassword(std::nullopt), JWXAuthorizationRequestTypePassword, UI::Kind::password, Host::none, true, {}, ""},
        {"an extension's password", extensionPassword(vaultIdentity()), JWXAuthorizationRequestTypePassword, UI::Kind::password, Host::password, false, {}, ""},
        {"a password of a provider app with no enabled extension",
         [] {
             // The identity is a valid record, but the app named as the provider has no enabled
             // extension. The search goes by the app, so the request ends rather than falling back
             // to the agent.
             JWXPasswordLoginChoice::Fields fields{"example.com", "ann", "com.example.gone"};
             fields.externalCredentialIdentity = vaultIdentity();
             return JWXLoginChoicePtr(std::make_shared<JWXPasswordLoginChoice>(std::move(fields)));
         }(),
         JWXAuthorizationRequestTypePassword, UI::Kind::password, Host::none, false, 2, "No credential provider extension available"},
        {"a passkey saved here", passkey(), JWXAuthorizationRequestTypePasskeyAssertion, UI::Kind::passkey, Host::none, true, {}, ""},
        {"an extension's passkey", extensionPasskey("com.example.vault", false), JWXAuthorizationRequestTypePasskeyAssertion, UI::Kind::passkey, Host::assertion, false, {}, ""},
        {"a passkey to save in an extension", extensionPasskey("com.example.vault", true), JWXAuthorizationRequestTypePasskeyRegistration, UI::Kind::passkey, Host::registration, false, {}, ""},
        {"an extension without passkeys", extensionPasskey("com.example.plain", false), JWXAuthorizationRequestTypePasskeyAssertion, UI::Kind::passkey, Host::none, true, {}, ""},
        {"a passkey of a provider with no enabled extension", extensionPasskey("com.example.gone", false), JWXAuthorizationRequestTypePasskeyAssertion, UI::Kind::passkey, Host::none, false, 2,
         "Extension for bundle com.example.gone not found"},
        {"an extension's own list", extensionList("com.example.vault.AutoFill"), JWXAuthorizationRequestTypePasskeyAssertion, UI::Kind::passkey, Host::list, false, {}, ""},
        {"the list of an extension that is not there", extensionList("com.example.gone.AutoFill"), JWXAuthorizationRequestTypePasskeyAssertion, UI::Kind::passkey, Host::none, false, 2,
         "Extension not found: com.example.gone.AutoFill"},
        {"an account saved in an extension", accountChoice("com.example.vault"), JWXAuthorizationRequestTypePasskeyAccountRegistration, UI::Kind::passkeyAccountCreation, Host::registration,
         false, {}, ""},
        {"an account saved in an extension without passkeys", accountChoice("com.example.plain"), JWXAuthorizationRequestTypePasskeyAccountRegistration, UI::Kind::passkeyAccountCreation,
         Host::none, true, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_ = std::make_shared<RecordingDelegate>();
        logged_.clear();
        // The platform keeps its requests over the whole loop, so each case compares with the
        // number there was before it.
        const auto pending = platform_.pending.size();
        const auto pane = confirm(request({c.choice}, c.types), c.kind);
        // A list is made only after the agent has answered over its connection, so this kind has
        // to be waited for. The other hosts are there when the scheduler has run dry.
        if (c.host == Host::list) awaitList(*pane);
        EXPECT_EQ(platform_.pending.size(), pending + (c.host == Host::none ? 0u : 1u)) << "the host begins its request";
        EXPECT_EQ(delegate_->requested.size(), c.asksAgent ? 1u : 0u);
        if (c.host == Host::list) {
            const auto& list = pane->credentialListViewController();
            ASSERT_TRUE(list);
            EXPECT_EQ(list->extension()->identifier(), "com.example.vault.AutoFill");
            // The delegate is compared as the interface the list knows, since the pane's address
            // differs between its base classes.
            EXPECT_EQ(list->delegate().get(), static_cast<_HZCredentialListViewControllerDelegate*>(pane.get()));
            EXPECT_TRUE(list->dismissOnBackground());
            EXPECT_FALSE(pane->credentialAuthenticationViewController());
        } else if (c.host != Host::none) {
            const auto& host = pane->credentialAuthenticationViewController();
            ASSERT_TRUE(host);
            EXPECT_EQ(host->extension()->identifier(), "com.example.vault.AutoFill");
            EXPECT_EQ(host->delegate().get(), static_cast<_HZCredentialAuthenticationViewControllerDelegate*>(pane.get()));
            ASSERT_TRUE(host->credentialRequest());
            // Passkeys to use, passkeys to save and passwords go through the same host class, so
            // the type of its request is what tells them apart.
            const auto type = host->credentialRequest()->type();
            EXPECT_EQ(type, c.host == Host::password    ? HZCredentialRequestType::password
                            : c.host == Host::assertion ? HZCredentialRequestType::passkeyAssertion
                                                        : HZCredentialRequestType::passkeyRegistration);
            EXPECT_FALSE(pane->credentialListViewController());
        } else {
            // Where no host should start, both places must be empty, for the agent's cases as well
            // as for those that end with an error.
            EXPECT_FALSE(pane->credentialAuthenticationViewController());
            EXPECT_FALSE(pane->credentialListViewController());
        }
        if (c.endsWith) {
            ASSERT_EQ(delegate_->dismissals.size(), 1u);
            EXPECT_EQ(errorCode(), *c.endsWith);
        } else {
            EXPECT_TRUE(delegate_->dismissals.empty());
        }
        if (!c.log.empty()) EXPECT_TRUE(logged(c.log)) << c.log;
        // The agent's answer ends the request as it comes.
        if (c.asksAgent) {
            ASSERT_EQ(delegate_->completions.size(), 1u);
            const auto answer = std::make_shared<JWXPasswordCredential>("ann", "secret");
            // The agent's path stays complete for choices that name a provider: the credential
            // ends the request unchanged, as it does for one saved here.
            delegate_->completions[0](answer, std::nullopt);
            ASSERT_EQ(delegate_->dismissals.size(), 1u);
            EXPECT_EQ(delegate_->dismissals[0].credential, answer);
        }
    }

    // The password host is given the extension's record of the password.
    delegate_ = std::make_shared<RecordingDelegate>();
    const auto pane = confirm(request({extensionPassword(vaultIdentity())}, JWXAuthorizationRequestTypePassword));
    ASSERT_TRUE(pane->credentialAuthenticationViewController());
    // The host's request knows its identity by a general type. The cast checks that a password
    // identity was made before its parts are compared with the record.
    const auto* identity = dynamic_cast<const HZPasswordCredentialIdentity*>(pane->credentialAuthenticationViewController()->credentialRequest()->credentialIdentity());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->user(), "ann");
    EXPECT_EQ(identity->serviceIdentifier()->identifier(), "example.com");
    EXPECT_EQ(identity->recordIdentifier(), "record-1");
    EXPECT_EQ(identity->credentialIdentityStoreIdentifier(), "com.example.vault (T1)");
    // A new host replaces the one before it.
    const std::weak_ptr<_HZCredentialAuthenticationViewController> first = pane->credentialAuthenticationViewController();
    pane->userTappedContinueButton();
    scheduler_.runUntilIdle();
    EXPECT_NE(pane->credentialAuthenticationViewController(), first.lock());
}

// A registration host saves the passkey with the extension's interface, or, for a conditional
// registration the panel asks for, without it; any other selection only logs.
TEST_F(ProviderExtensionFlows, AConditionalRegistrationSavesThePasskeyWithoutTheExtensionsInterface) {
    // `sent` is the message the extension should receive once its request is connected, which
    // shows whether its interface is used.
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        bool conditional;
        std::string sent;  // empty: no host
        std::string log;
    } cases[] = {
        {"the continue button", extensionPasskey("com.example.vault", true), false, "prepareInterfaceForPasskeyRegistration:completionHandler:", ""},
        {"a conditional registration", extensionPasskey("com.example.vault", true), true, "performPasskeyRegistrationWithoutUserInteractionIfPossible:", ""},
        {"a conditional registration of a passkey to use", extensionPasskey("com.example.vault", false), true, "",
         "Tried to perform conditional registration with unexpected passkey login choice: "},
        {"a conditional registration of a password", extensionPassword(vaultIdentity()), true, "",
         "Tried to perform conditional registration with unexpected login choice: Optional<JWXLoginChoiceProtocol>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_ = std::make_shared<RecordingDelegate>();
        logged_.clear();
        // The request type and the view model's kind are derived from the choice, so that they fit
        // it in each case.
        const bool isPassword = c.choice->loginChoiceKind() == JWXLoginChoiceKind::Password;
        const auto context = request({c.choice}, isPassword ? JWXAuthorizationRequestTypePassword : JWXAuthorizationRequestTypePasskeyRegistration);
        const auto kind = isPassword ? UI::Kind::password : UI::Kind::passkey;
        const auto pending = platform_.pending.size();
        std::shared_ptr<VXCredentialPickerViewController> pane;
        // A conditional registration is started by a call of its own after loading. The continue
        // button is not involved, so confirm() cannot be used for it.
        if (c.conditional) {
            pane = load(context, kind);
            pane->performConditionalRegistrationIfPossible();
            scheduler_.runUntilIdle();
        } else {
            pane = confirm(context, kind);
        }
        // A choice that does not suit a conditional registration leaves no trace except in the
        // log: no host, no question to the agent and no ending.
        if (c.sent.empty()) {
            EXPECT_EQ(platform_.pending.size(), pending);
            EXPECT_FALSE(pane->credentialAuthenticationViewController());
            EXPECT_TRUE(delegate_->dismissals.empty() && delegate_->requested.empty());
            EXPECT_TRUE(loggedStart(c.log)) << c.log;
            continue;
        }
        ASSERT_TRUE(pane->credentialAuthenticationViewController());
        // The remote end is shared by the cases, so older messages are removed before this host's
        // request is connected.
        platform_.remote->sent.clear();
        connectLatestRequest();
        ASSERT_FALSE(platform_.remote->sent.empty());
        EXPECT_EQ(platform_.remote->sent.back(), c.sent);
    }
}

// An extension's own list is given the parameters of the assertion the agent runs, asked for a
// hybrid-transport request, else for the page's frame, else for the app; a frame text that
// names no frame asks nothing and the list goes without parameters. The list is shown when the
// extension has prepared it.
TEST_F(ProviderExtensionFlows, AnExtensionsListGetsTheAgentsRunningAssertion) {
    using outside::Value;
    // What the request says about its origin, and the question that the agent should be asked
    // because of it. No selector means that no question is asked.
    struct Case {
        const char* name;
        bool cable;
        std::optional<std::string> frame;
        std::optional<std::string> selector;
        Value::Array arguments;
    };
    // The first case also has a valid frame, which shows that hybrid transport is looked at before
    // the frame. The second has the same frame without hybrid transport and is asked by frame. The
    // app's case has no frame and is asked by the app's identifier.
    const Case cases[] = {
        {"hybrid transport", true, "3.4", "getPasskeyAssertionRequestParametersForCABLEWithCompletionHandler:", {}},
        {"a page's frame", false, "3.4", "getPasskeyAssertionRequestParametersForWebFrameIdentifier:completionHandler:", {KRTGlobalFrameIdentifier{3, 4}.encoded()}},
        {"an app", false, std::nullopt, "getPasskeyAssertionRequestParametersForApplicationIdentifier:completionHandler:", {Value("TEAM.com.example.app")}},
        {"a frame text naming no frame", false, "page-3", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Cleared under the lock, in a block of its own, because the connection may need the
            // lock again during the case.
            std::lock_guard l(agent_->mutex);
            agent_->asked.clear();
        }
        auto context = request({extensionList("com.example.vault.AutoFill")}, JWXAuthorizationRequestTypePasskeyAssertion);
        context.isCABLEAuthenticatorRequest = c.cable;
        context.frameIdentifier = c.frame;
        const auto pane = confirm(context, UI::Kind::passkey);
        // The list appears even when no question was asked, so the wait applies to every case.
        awaitList(*pane);
        ASSERT_TRUE(pane->credentialListViewController());
        // Left over from the case before, the parameters could make the last case look as if it
        // had received some.
        platform_.remote->requestParameters.reset();
        connectLatestRequest();
        // Once the extension has prepared its list, the list is shown as a sheet of the pane.
        EXPECT_FALSE(pane->presentedExtensionViewController());
        ASSERT_FALSE(platform_.remote->completions.empty());
        // Runs the completion that came with the preparation, which is how an extension says that
        // its list is ready. Before this the pane must not show it.
        platform_.remote->completions.back()();
        scheduler_.runUntilIdle();
        EXPECT_EQ(pane->presentedExtensionViewController(), pane->credentialListViewController());
        std::lock_guard l(agent_->mutex);
        if (!c.selector) {
            EXPECT_FALSE(platform_.remote->requestParameters);
            EXPECT_TRUE(agent_->asked.empty());
            continue;
        }
        ASSERT_TRUE(platform_.remote->requestParameters);
        // The values are those of the service's archive, not of the choice or the page, so they
        // have travelled from the agent through the pane to the extension.
        EXPECT_EQ(platform_.remote->requestParameters->relyingPartyIdentifier(), "agent.example");
        EXPECT_EQ(platform_.remote->requestParameters->userVerificationPreference(), "required");
        ASSERT_EQ(agent_->asked.size(), 1u);
        EXPECT_EQ(agent_->asked[0].first, *c.selector);
        EXPECT_EQ(agent_->asked[0].second, c.arguments);
    }
}

// A password from an extension ends the request; a failure ends it only for code 102 or during
// a conditional registration, and otherwise leaves the pane for another choice. The extension's
// interface is shown as a sheet of the pane, and a failure takes it away.
TEST_F(ProviderExtensionFlows, APasswordExtensionsAnswer) {
    const outside::Error cancelled(std::string(HZExtensionErrorDomain), 1);
    const outside::Error excluded(std::string(HZExtensionErrorDomain), 102);
    const outside::Error broken(std::string(HZExtensionErrorDomain), 7);
    // An answer of the extension and what becomes of the request and of the host. `ends` and
    // `keepsHost` are separate, because an error may end the request and still take the host away.
    struct Case {
        const char* name;
        bool credential;
        std::optional<outside::Error> error;
        bool conditional;
        bool ends;
        bool keepsHost;
        std::string log = {};
    } cases[] = {
        {"a password", true, std::nullopt, false, true, true},
        {"the user cancelled", false, cancelled, false, false, false, "Did not receive any external password credential because user canceled"},
        {"the user cancelled a conditional registration", false, cancelled, true, true, false},
        {"a password matching an excluded credential", false, excluded, false, true, false},
        {"another error", false, broken, false, false, false,
         "Did not receive any external password credential because of error: " + lumora_privacyPreservingDescription(broken)},
        {"neither", false, std::nullopt, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate_ = std::make_shared<RecordingDelegate>();
        logged_.clear();
        auto context = request({extensionPassword(vaultIdentity())}, JWXAuthorizationRequestTypePassword);
        // Set on the context before the pane is made. The same cancellation leaves the pane open
        // in an ordinary request and ends a conditional one.
        context.isConditionalRegistrationRequest = c.conditional;
        const auto pane = confirm(context);
        // A copy of the pointer, so the host stays valid for the calls and comparisons below even
        // when the pane has let go of it.
        const auto host = pane->credentialAuthenticationViewController();
        ASSERT_TRUE(host);
        // The sheet is shown first in each case, so that there is something for a failure to take
        // away.
        pane->presentUIForPasswordCredentialAuthenticationViewController(*host);
        EXPECT_EQ(pane->presentedExtensionViewController(), host);
        EXPECT_TRUE(outside::ui::Inspector{outside::ui::Element(PaneBody{pane})}.byId("CredentialProviderExtensionInterface").exists()) << "drawn as a sheet of the pane";
        int completions = 0;
        pane->credentialAuthenticationViewControllerDidFinishWithCredential(
            *host, c.credential ? std::make_shared<HZPasswordCredential>("ann", "secret") : nullptr, c.error, [&completions] { ++completions; });
        // The extension waits for this completion whatever it answered, so it must be run exactly
        // once for a password, for an error and for neither.
        EXPECT_EQ(completions, 1);
        ASSERT_EQ(delegate_->dismissals.size(), c.ends ? 1u : 0u);
        if (c.ends && c.credential) {
            const auto* password = dynamic_cast<const JWXPasswordCredential*>(delegate_->dismissals[0].credential.get());
            ASSERT_TRUE(password);
            EXPECT_EQ(password->user(), "ann");
            EXPECT_EQ(password->password(), "secret");
            EXPECT_FALSE(delegate_->dismissals[0].error);
        } else if (c.ends) {
            EXPECT_FALSE(delegate_->dismissals[0].credential);
            // The extension's error is passed on as it came, with its own domain and code.
            EXPECT_EQ(delegate_->dismissals[0].error, c.error);
        }
        EXPECT_EQ(pane->credentialAuthenticationViewController() != nullptr, c.keepsHost);
        // The sheet and the host go together: with a password both stay, and without one both are
        // gone, whether or not the request ended.
        EXPECT_EQ(pane->presentedExtensionViewController() != nullptr, c.keepsHost);
        if (!c.log.empty()) EXPECT_TRUE(logged(c.log)) << c.log;
    }
}

// An extension's password says which of the extension's service records it answers, for which
// site (the choice's own from an authentication host, the request's service from a list), when
// it was made and which provider app and extension hold it.
TEST_F(ProviderExtensionFlows, AnExtensionsPasswordNamesItsServiceRecordSiteAndProvider) {
    struct Case {
        const char* name;
        bool fromList;
        std::string site;
    };
    for (const Case& c : {Case{"authentication host", false, "example.com"}, Case{"credential list", true, "login.example"}}) {
        SCOPED_TRACE(c.name);
        delegate_ = std::make_shared<RecordingDelegate>();
        auto context = request({extensionPassword(vaultIdentity())}, JWXAuthorizationRequestTypePassword);
        // Differs from the site of the choice, so the two sources can be told apart in the
        // finished password.
        context.serviceName = "login.example";
        const auto pane = confirm(context);
        ASSERT_TRUE(pane->credentialAuthenticationViewController());
        // Taken before the answer, so that the creation time can be checked against it without
        // knowing the exact moment.
        const double before = outside::Date::now().secondsSinceReferenceDate;
        const auto answer = std::make_shared<HZPasswordCredential>("ann", "secret");
        // Only serves as the sender of the list's answer. The pane reads the provider from this
        // extension and did not start the list itself.
        const auto list = _HZCredentialListViewController::initWithExtension(extension("com.example.vault"), {}, nullptr, platform_.machinery());
        if (c.fromList) pane->credentialListViewControllerDidFinishWithCredential(*list, answer, [] {});
        else pane->credentialAuthenticationViewControllerDidFinishWithCredential(*pane->credentialAuthenticationViewController(), answer, std::nullopt, [] {});
        ASSERT_EQ(delegate_->dismissals.size(), 1u);
        const auto* password = dynamic_cast<const JWXPasswordCredential*>(delegate_->dismissals[0].credential.get());
        ASSERT_TRUE(password);
        ASSERT_TRUE(password->externalProvider());
        const auto& external = *password->externalProvider();
        EXPECT_EQ(external.serviceIdentifierType, 0);
        // The service record is the choice's own in both cases. Only the site below changes with
        // the way the answer came.
        EXPECT_EQ(external.serviceIdentifier, "example.com");
        EXPECT_EQ(external.site, c.site);
        EXPECT_GE(external.creationDate, before);
        EXPECT_EQ(external.externalProviderBundleIdentifier, "com.example.vault");
        EXPECT_EQ(external.externalProviderExtensionBundleIdentifier, "com.example.vault.AutoFill");
    }
}

// An extension's passkey is checked before it leaves; an account being created gets its
// passkey wrapped with the details the person gave; a list's answer without a credential ends
// the request with code 2. Each answer lets go of its host.
TEST_F(ProviderExtensionFlows, AnExtensionsPasskeyIsCheckedBeforeItLeaves) {
    const auto pane = confirm(request({extensionPasskey("com.example.vault", false)}, JWXAuthorizationRequestTypePasskeyAssertion), UI::Kind::passkey);
    // Kept by the test, since the pane drops its host with the first answer and the same host is
    // used for a second one below.
    const auto host = pane->credentialAuthenticationViewController();
    ASSERT_TRUE(host);
    // Counts across the first four answers of this test, good and bad alike. The extension has to
    // be released after each of them.
    int completions = 0;
    const auto done = [&completions] { ++completions; };
    pane->credentialAuthenticationViewControllerDidFinishWithPasskeyAssertionCredential(*host, assertionFromExtension(*outside::hexDecode(vectors::kAssertionAuthData)),
                                                                                        std::nullopt, done);
    ASSERT_EQ(delegate_->dismissals.size(), 1u);
    const auto* assertion = dynamic_cast<const JWXPlatformPublicKeyCredentialAssertion*>(delegate_->dismissals[0].credential.get());
    ASSERT_TRUE(assertion);
    EXPECT_EQ(assertion->relyingPartyIdentifier, "example.com");
    // The byte 3 was passed as the credential and 2 as the signature, so this shows that they
    // arrive in the right fields.
    EXPECT_EQ(assertion->credentialID, outside::Data{3});
    EXPECT_EQ(assertion->signature, outside::Data{2});
    EXPECT_EQ(assertion->attachment, "platform");
    EXPECT_TRUE(assertion->isExternal);
    EXPECT_TRUE(assertion->rawClientDataJSON.empty());
    EXPECT_FALSE(pane->credentialAuthenticationViewController());

    // Authenticator data that was never signed for the relying party: nothing is delivered.
    delegate_->dismissals.clear();
    // Answers a second time with the same host, now with 37 zero bytes as authenticator data. The
    // check has to refuse it, and the pane must end the request without a credential.
    pane->credentialAuthenticationViewControllerDidFinishWithPasskeyAssertionCredential(*host, assertionFromExtension(outside::Data(37)), std::nullopt, done);
    ASSERT_EQ(delegate_->dismissals.size(), 1u);
    EXPECT_FALSE(delegate_->dismissals[0].credential);
    // The extension gave no error: the request ends with the check's own reason.
    const auto expected = assertionFromExtension(outside::Data(37))->validate();
    ASSERT_FALSE(expected);
    ASSERT_TRUE(delegate_->dismissals[0].error);
    EXPECT_EQ(delegate_->dismissals[0].error->domain, expected.error().domain);
    EXPECT_EQ(delegate_->dismissals[0].error->code, expected.error().code);
    EXPECT_TRUE(logged("Returned credential failed validation: " + loggerDescription(expected.error())));

    // The list without a credential.
    delegate_->dismissals.clear();
    const auto listPane = confirm(request({extensionList("com.example.vault.AutoFill")}, JWXAuthorizationRequestTypePasskeyAssertion), UI::Kind::passkey);
    awaitList(*listPane);
    const auto list = listPane->credentialListViewController();
    ASSERT_TRUE(list);
    // An answer with neither a credential nor an error still has to end the request, so the pane
    // supplies its own code.
    listPane->credentialListViewControllerDidFinishWithPasskeyAssertionCredential(*list, nullptr, done);
    ASSERT_EQ(delegate_->dismissals.size(), 1u);
    EXPECT_EQ(errorCode(), 2);
    EXPECT_FALSE(listPane->credentialListViewController());
    // A list's password while the request names no service.
    delegate_->dismissals.clear();
    auto noService = request({extensionPassword(vaultIdentity())}, JWXAuthorizationRequestTypePassword);
    noService.serviceName.reset();
    const auto passwordPane = confirm(noService);
    // The list of the pane before is used as the sender. Without a service name the password
    // cannot be given its site, so it is not delivered and the request ends with an error.
    passwordPane->credentialListViewControllerDidFinishWithCredential(*list, std::make_shared<HZPasswordCredential>("ann", "secret"), done);
    ASSERT_EQ(delegate_->dismissals.size(), 1u);
    EXPECT_EQ(errorCode(), 2);
    // The two assertions, the empty list and the password without a service make four. The
    // completion was run for each, also where nothing was delivered.
    EXPECT_EQ(completions, 4);

    // An account registration.
    delegate_->dismissals.clear();
    const auto account = confirm(request({accountChoice("com.example.vault")}, JWXAuthorizationRequestTypePasskeyAccountRegistration), UI::Kind::passkeyAccountCreation);
    ASSERT_TRUE(account->credentialAuthenticationViewController());
    // The extension returns a plain registration. The pane recognises that an account is being
    // created and puts the registration inside an account with the person's details.
    account->credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(*account->credentialAuthenticationViewController(),
                                                                                             registrationFromExtension(), std::nullopt, done);
    ASSERT_EQ(delegate_->dismissals.size(), 1u);
    const auto* created = dynamic_cast<const JWXPlatformPublicKeyAccountRegistration*>(delegate_->dismissals[0].credential.get());
    ASSERT_TRUE(created) << "the account, not a bare registration";
    EXPECT_EQ(created->emailIdentifier, "ann@example.com");
    EXPECT_EQ(created->phoneIdentifier, "+15550109999") << "the number's unformatted international form";
    ASSERT_TRUE(created->credentialRegistration);
    EXPECT_TRUE(created->credentialRegistration->isExternal);
    ASSERT_TRUE(created->name);
    // The name is stored as a dictionary with the parts that were given, so a missing part is a
    // missing key and not an empty text.
    const auto* parts = created->name->asDictionary();
    ASSERT_TRUE(parts && parts->count("givenName") && parts->count("familyName"));
    EXPECT_EQ(*parts->at("givenName").asString(), "Ann");
    EXPECT_FALSE(parts->count("nickname")) << "only the parts given";
    EXPECT_FALSE(account->credentialAuthenticationViewController());
}

}  // namespace credential_picker

// The platter of a single passkey names its provider and says whether the passkey is to be
// saved there or used from there.
TEST(CredentialPickerPlatter, ThePlatterTakesTheProviderAndTheKindOfTheRequest) {
    // The kind of request, the platter's own name for it, and the words shown before the
    // provider's name.
    struct Case {
        bool registration;
        VXSingleLoginChoicePlatter::LoginChoiceType type;
        const char* label;
    };
    for (const auto& c : {Case{true, VXSingleLoginChoicePlatter::LoginChoiceType::registration, "Save In"},
                          Case{false, VXSingleLoginChoicePlatter::LoginChoiceType::assertion, "Passkey From"}}) {
        SCOPED_TRACE(c.label);
        // The helper returns the general choice type. It makes this class of choice and no other,
        // so a static cast is enough to reach the type the platter takes.
        const auto choice = std::static_pointer_cast<const JWXPlatformPublicKeyCredentialLoginChoice>(credential_picker::extensionPasskey("com.example.vault", c.registration));
        const VXSingleLoginChoicePlatter platter(*choice);
        EXPECT_EQ(platter.providerName, "Vault");
        EXPECT_EQ(platter.loginChoiceType, c.type);
        outside::ui::Inspector ui{outside::ui::Element(platter)};
        // The platter is drawn alone, without a pane: its label depends on the choice's
        // registration flag, and the provider's name comes from the choice as well.
        EXPECT_TRUE(ui.byText(c.label).exists());
        EXPECT_TRUE(ui.byText("Vault").exists());
    }
}
