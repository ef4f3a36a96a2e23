#include <gtest/gtest.h>

#include "Outside/UI/Transaction.h"

#include <fstream>

#include "Keystile/RequestPanes/ViewService/HZExportViewController.h"
#include "Lockwell/ImportExport/VXCredentialExchangeOnboardingView.h"
#include "Lockwell/ImportExport/VXCredentialExchangeViewController.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Lockwell/Tests/Support/ScriptedAuthenticator.h"
#include "Lockwell/Tests/Support/TranslatedLibraryBundle.h"
#include "Outside/LocalAuthentication/AuthenticationSheetController.h"
#include "Outside/Log/Log.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/UserActivity.h"
#include "Outside/Desktop/Workspace.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"
#include "Outside/Base/Coding.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/Inspector.h"

namespace export_sheet_tests {

using View = VXCredentialExchangeOnboardingView;
using Credential = HZImportableCredential;

// Makes a password item that is matched by its web addresses. Each url has to be parseable,
// because the parse result is dereferenced directly.
HZImportableItem loginAt(std::string title, std::vector<std::string> urls) {
    HZImportableItem made;
    made.title = std::move(title);
    made.credentials.push_back({Credential::BasicAuthentication{}});
    // The scope is optional and has to exist before urls can be added; an item made with an empty
    // list still has a scope, just one without urls.
    made.scope.emplace();
    for (const auto& url : urls) made.scope->urls.push_back(*outside::URL::parse(url));
    return made;
}
// A passkey item gets no scope, so the relying party is the one thing in it that can match a list
// of sites.
HZImportableItem passkeyFor(std::string title, std::string relyingParty) {
    HZImportableItem made;
    made.title = std::move(title);
    Credential::Passkey passkey;
    passkey.relyingPartyIdentifier = std::move(relyingParty);
    made.credentials.push_back({passkey});
    return made;
}
// Puts the items in a single account. An empty list still gives data with one account in it, which
// is not the same as having no data.
HZExportedCredentialData exported(std::vector<HZImportableItem> items) {
    HZExportedCredentialData data;
    data.accounts.push_back({});
    data.accounts.back().items = std::move(items);
    return data;
}

class RecordingDelegate : public HZExportViewControllerDelegate {
public:
    // The flag is read during the callback, so the list keeps what the controller said at that
    // moment, even if the flag changes later.
    void viewControllerDidCancel(HZExportViewController& controller) override { launchedSeen.push_back(controller.didLaunchDestinationApp()); }
    void userDidSelectImportingDestinationWithApplicationIdentifier(const std::string& id, HZExportViewController&) override {
        selected.push_back(id);
    }
    void setTokenForImport(const outside::UUID& token) override { tokens.push_back(token); }
    // Answers before returning, and with no data unless a test has filled the data field. The
    // request is counted before the reply, so whatever the reply sets off already sees the new
    // count.
    void getExportedCredentialData(std::function<void(std::optional<outside::Data>)> reply) override {
        ++dataAsked;
        reply(data);
    }
    std::vector<bool> launchedSeen;
    std::vector<std::string> selected;
    std::vector<outside::UUID> tokens;
    int dataAsked = 0;
    std::optional<outside::Data> data;
};

outside::Data bytesOf(const std::string& s) { return outside::Data(s.begin(), s.end()); }

// Notes the activities it is asked to hand to apps; starts nothing.
class RecordingWorkspace : public outside::desktop::Workspace {
public:
    // Holds copies, so a test can examine them after the call that delivered them has returned.
    struct Opened {
        outside::desktop::UserActivity activity;
        outside::desktop::BundleRecord application;
        outside::desktop::OpenConfiguration configuration;
    };
    // This and the next override are the ways to start an app without an activity. They share one
    // list, so a single check that it is empty rules out both.
    void openApplicationAtURL(const std::filesystem::path& url) override { startedOtherwise.push_back(url); }
    void openApplicationAtURLWithConfiguration(const std::filesystem::path& url, const outside::desktop::OpenConfiguration&) override {
        startedOtherwise.push_back(url);
    }
    void openUserActivity(const outside::desktop::UserActivity& activity, const outside::desktop::BundleRecord& application,
                          const outside::desktop::OpenConfiguration& configuration) override {
        opened.push_back({activity, application, configuration});
    }
    std::vector<Opened> opened;
    std::vector<std::filesystem::path> startedOtherwise;
};

// The token an activity hands over.
std::optional<std::string> handedOverToken(const outside::desktop::UserActivity& activity) {
    // The token has to be the sole entry: an activity that carries anything besides it yields
    // nothing here, and the comparison with the delegate's token then fails.
    if (!activity.userInfo || activity.userInfo->size() != 1 || !activity.userInfo->count("HZCredentialImportToken")) return std::nullopt;
    const auto* token = activity.userInfo->at("HZCredentialImportToken").asString();
    return token ? std::optional(*token) : std::nullopt;
}

// The local authentication's checks answered by a scripted authenticator while it lives.
struct InstalledAuthenticator {
    // The factory hands out this same object at every request, so a test can change its settings
    // after installing it and later checks will see the change.
    std::shared_ptr<ScriptedAuthenticator> scripted = std::make_shared<ScriptedAuthenticator>();
    InstalledAuthenticator() {
        outside::auth::LocalAuthenticator::setDefaultFactory([scripted = scripted] { return scripted; });
    }
    // Without this reset the factory would go on handing out the script to tests that run later in
    // the same process.
    ~InstalledAuthenticator() { outside::auth::LocalAuthenticator::setDefaultFactory(nullptr); }
    ScriptedAuthenticator* operator->() const { return scripted.get(); }
};

class CredentialExchangeSheetTest : public ::testing::Test {
protected:
    // The controller as the authorization library makes it: found by its name.
    // `presentAuthentication` is the host's window for the password prompt.
    std::shared_ptr<VXCredentialExchangeViewController> makeController(std::optional<outside::Data> data,
                                                                       VXLocalAuthentication::Presenter presentAuthentication = nullptr) {
        // The lookup goes by a string, so renaming the controller class without its registered
        // name shows up here, at run time, and not when compiling.
        const auto* made = static_cast<const HZExportViewControllerClass*>(outside::runtime::lookUpClass("VXCredentialExchangeViewController"));
        EXPECT_NE(made, nullptr);
        if (!made) return nullptr;
        auto controller = std::dynamic_pointer_cast<VXCredentialExchangeViewController>(made->make(std::move(data), "com.other.Exporter"));
        // The delegate and the presenter are in place before viewDidLoad runs, so loading the view
        // can rely on both.
        controller->delegate = delegate;
        controller->presentAuthentication = std::move(presentAuthentication);
        controller->viewDidLoad();
        return controller;
    }
    // Returns a copy of the hosted view. The controller must host one: with data that does not
    // decode there is none, and this dereference would not be valid.
    View sheet(const std::shared_ptr<VXCredentialExchangeViewController>& controller) { return *controller->hostedView(); }

    // Asynchronous steps of the sheet wait here until runUntilIdle, so a test decides when they
    // happen and needs no sleeping.
    outside::dispatch::TestScheduler scheduler;
    // Tests that loop over cases replace this before calling makeController, which passes on
    // whichever delegate is current, so counts start from zero in each case.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(CredentialExchangeSheetTest, TheConfirmationNamesFraudTargetsFirstAndCountsTheRest) {
    // The first list holds the high-priority sites and the second the other targets. Names come
    // out in that order, then the remaining items, keeping the order of the data, and no more than
    // three are given. With Bank fourth of five, the result is Bank, A, B, and C drops out. A
    // login matches through one of several urls and also through a subdomain, as
    // login.bank.example does for bank.example, while a passkey needs the exact relying party.
    View::FraudTargets targets{{"bank.example"}, {"shop.example"}};
    struct Case {
        const char* name;
        std::vector<HZImportableItem> items;
        // False stands for lists that have not arrived. Titles are then given as they are, so two
        // items called Same yield Same twice, whereas with the lists loaded they yield it once.
        bool loaded;
        std::vector<std::string> names;
    } cases[] = {
        {"nothing on a list", {loginAt("A", {"https://a.example"}), loginAt("B", {"https://b.example"}), loginAt("C", {"https://c.example"}),
                               loginAt("D", {"https://d.example"}), loginAt("E", {"https://e.example"})}, true, {"A", "B", "C"}},
        {"a high-priority target fourth", {loginAt("A", {"https://a.example"}), loginAt("B", {"https://b.example"}),
                                           loginAt("C", {"https://c.example"}), loginAt("Bank", {"https://login.bank.example"}),
                                           loginAt("E", {"https://e.example"})}, true, {"Bank", "A", "B"}},
        {"an other target after a high one", {loginAt("A", {"https://a.example"}), loginAt("Shop", {"https://x.example", "https://shop.example"}),
                                              passkeyFor("Key", "bank.example"), loginAt("D", {"https://d.example"})}, true, {"Key", "Shop", "A"}},
        {"a passkey of a subdomain is no match", {passkeyFor("Key", "login.bank.example"), loginAt("A", {"https://a.example"})}, true, {"Key", "A"}},
        {"repeated titles, loaded", {loginAt("Same", {"https://a.example"}), loginAt("Same", {"https://b.example"})}, true, {"Same"}},
        {"repeated titles, not loaded", {loginAt("Same", {"https://a.example"}), loginAt("Same", {"https://b.example"})}, false, {"Same", "Same"}},
    };
    auto controller = makeController(std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        View view = sheet(controller);
        // Both values are set in every pass because all the sheets come from one controller, and a
        // case must not depend on what the previous one left.
        view.exportedCredentialData.set(exported(c.items));
        view.fraudTargets.set(c.loaded ? std::optional(targets) : std::nullopt);
        EXPECT_EQ(view.itemNamesToMention(), c.names);
    }
}

TEST_F(CredentialExchangeSheetTest, TheConfirmationMessageFollowsTheNumberOfNames) {
    // No destination is chosen in this test, so there is nothing between the quotes where the
    // app's name goes. Up to three titles are spelled out and the rest become a number: five items
    // give A, B, C and 5 - 3 = 2 more. One item also changes the wording to the singular, item and
    // account.
    auto controller = makeController(std::nullopt);
    struct Case {
        std::vector<HZImportableItem> items;
        std::string message;
    } cases[] = {
        {{}, ""},
        {{loginAt("A", {"https://a.example"})},
         "“” will receive your login information for “A”. This app will be able to use the item you export to access your account."},
        {{loginAt("A", {"https://a.example"}), loginAt("B", {"https://b.example"}), loginAt("C", {"https://c.example"})},
         "“” will receive your login information for “A”, “B”, and “C”. This app will be able to use the items you export to access your "
         "accounts."},
        {{loginAt("A", {"https://a.example"}), loginAt("B", {"https://b.example"}), loginAt("C", {"https://c.example"}),
          loginAt("D", {"https://d.example"}), loginAt("E", {"https://e.example"})},
         "“” will receive your login information for “A”, “B”, “C”, and 2 more. This app will be able to use the items you export to "
         "access your accounts."},
    };
    for (const auto& c : cases) {
        View view = sheet(controller);
        view.exportedCredentialData.set(exported(c.items));
        EXPECT_EQ(view.confirmationMessage(), c.message);
    }
    View view = sheet(controller);
    // Index 3 is the case with five items, which the two titles below count. Keep it in that
    // position when adding cases.
    view.exportedCredentialData.set(exported(cases[3].items));
    EXPECT_EQ(view.confirmationTitle(), "Export 5 items to “”?");
    EXPECT_EQ(view.destinationSelectionTitle(), "Export 5 Items");
    // With the data gone there is no count to show, so the title turns into a plain request to
    // choose.
    view.exportedCredentialData.set(std::nullopt);
    EXPECT_EQ(view.destinationSelectionTitle(), "Select a Destination");
}

// A translation words the titles as the forms of their plural variable for the count, the
// confirmation's with the app's name in its place.
TEST_F(CredentialExchangeSheetTest, TheTitlesAreTheFormsOfTheirPluralVariable) {
    // The first table maps an English format to a text with a plural variable, the second maps
    // format#variable to the forms by count. The confirmation is a variable as a whole, app name
    // included, while the other title has a variable for the number and noun followed by fixed
    // text. For two items, the form other gives 2 Objekte, and the fixed text makes it 2 Objekte
    // exportieren. The bundle stays alive through the loop below, where the titles are looked up.
    const lockwell::testing::TranslatedLibraryBundle german(
        "de", {{"Export %lu items to “%@”?", "%#@numberOfItems@"}, {"Export %ld Items", "%#@numberOfItems@ exportieren"}},
        {{"Export %lu items to “%@”?#numberOfItems", {{"one", "%lu Objekt nach „%@“ exportieren?"}, {"other", "%lu Objekte nach „%@“ exportieren?"}}},
         {"Export %ld Items#numberOfItems", {{"one", "%lu Objekt"}, {"other", "%lu Objekte"}}}});
    auto controller = makeController(std::nullopt);
    struct Case {
        std::vector<HZImportableItem> items;
        std::string confirmationTitle;
        std::string destinationSelectionTitle;
    } cases[] = {
        {{loginAt("A", {"https://a.example"})}, "1 Objekt nach „“ exportieren?", "1 Objekt exportieren"},
        {{loginAt("A", {"https://a.example"}), loginAt("B", {"https://b.example"})}, "2 Objekte nach „“ exportieren?", "2 Objekte exportieren"},
    };
    for (const auto& c : cases) {
        View view = sheet(controller);
        view.exportedCredentialData.set(exported(c.items));
        EXPECT_EQ(view.confirmationTitle(), c.confirmationTitle);
        EXPECT_EQ(view.destinationSelectionTitle(), c.destinationSelectionTitle);
    }
}

TEST_F(CredentialExchangeSheetTest, CandidatesAreOrderedAsAFileBrowserOrdersNames) {
    // The input is arranged so that simpler orderings fail: comparing characters would put vault
    // 10 before vault 2, and capitals ahead of alpha. Digits have to count as numbers and case
    // must not separate names. Vault 2 and vault 2 differ in case alone and come out in the order
    // they went in.
    std::vector<View::DestinationCandidate> candidates;
    for (const char* name : {"vault 10", "Vault 2", "alpha", "Beta", "vault 2"}) {
        View::DestinationCandidate c;
        // The id repeats the name, so the sorted order can be read from the ids.
        c.id = name;
        c.displayName = name;
        candidates.push_back(c);
    }
    View::sortByDisplayName(candidates);
    std::vector<std::string> order;
    for (const auto& c : candidates) order.push_back(c.id);
    EXPECT_EQ(order, (std::vector<std::string>{"alpha", "Beta", "Vault 2", "vault 2", "vault 10"}));
}

TEST_F(CredentialExchangeSheetTest, TheControllerHostsTheSheetOnlyForDataThatDecodes) {
    // Absent data and undecodable data are different cases: without data there is still a sheet,
    // which can ask the delegate later, but with bytes that do not decode there is no sheet at
    // all.
    EXPECT_TRUE(makeController(std::nullopt)->hostedView());
    auto withData = makeController(bytesOf(*exported({loginAt("A", {"https://a.example"})}).encodeJSON()));
    ASSERT_TRUE(withData->hostedView());
    EXPECT_EQ(withData->hostedView()->destinationSelectionTitle(), "Export 1 Item");
    EXPECT_FALSE(makeController(bytesOf("{not json"))->hostedView());
    // The flag is true although nothing was launched on this controller. It reads false when the
    // delegate is told of a cancel, so on its own it does not prove that an app was started.
    EXPECT_TRUE(withData->didLaunchDestinationApp()) << "until the person cancels";
}

TEST_F(CredentialExchangeSheetTest, ContinuingAsksTheDelegateForDataOnlyWhenTheSheetHasNone) {
    struct Case {
        const char* name;
        bool preset;
        std::optional<outside::Data> delivered;
        // The expected number of data requests, and also of selection callbacks, since the
        // delegate hears of the chosen app just in the cases where the data is fetched from it.
        int asked;
        bool confirmationShown;
    } cases[] = {
        {"created with data", true, std::nullopt, 0, true},
        {"the delegate delivers none", false, std::nullopt, 1, true},
        {"the delegate delivers data", false, bytesOf(*exported({loginAt("A", {"https://a.example"})}).encodeJSON()), 1, true},
        {"the delegate delivers no exchange JSON", false, bytesOf("[1,2]"), 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = std::make_shared<RecordingDelegate>();
        delegate->data = c.delivered;
        // The preset data has an account but no items. That still counts as having data, so the
        // delegate is not asked.
        auto controller = makeController(c.preset ? std::optional(bytesOf(*exported({}).encodeJSON())) : std::nullopt);
        View view = sheet(controller);
        // Continue means different things on different pages. With the destination page already
        // showing, it moves on to the confirmation and does not start the authentication that
        // belongs to the start page.
        view.showDestinationSelectionScreen.set(true);
        view.selectedDestinationApplicationID.set("TEAM.com.other.Importer");
        view.performContinue();
        scheduler.runUntilIdle();
        EXPECT_EQ(delegate->dataAsked, c.asked);
        EXPECT_EQ(delegate->selected.size(), static_cast<std::size_t>(c.asked));
        // A delegate that delivers nothing does not stop the sheet, but bytes that fail to decode
        // do: [1,2] is valid JSON without the shape of exchange data, so the confirmation stays
        // away.
        EXPECT_EQ(view.showConfirmationView.get(), c.confirmationShown);
    }
}

TEST_F(CredentialExchangeSheetTest, TheDelegateTellsALaunchFromACancel) {
    auto controller = makeController(std::nullopt);
    View view = sheet(controller);
    // Shown, the sheet dismisses itself through its environment.
    outside::ui::Inspector ui(view);
    view.cancel();
    EXPECT_EQ(delegate->launchedSeen, std::vector<bool>{false});
    EXPECT_EQ(ui.dismissRequests(), 0) << "the delegate closes a cancelled sheet";

    // The chosen app has no record here: the token still goes to the delegate, nothing opens.
    auto workspace = std::make_shared<RecordingWorkspace>();
    // Has to be installed before the launch, so that an attempt to open an app ends up in the
    // recorder.
    outside::desktop::Workspace::setShared(workspace);
    view.selectedDestinationApplicationID.set("TEAM.com.missing.Importer");
    view.launchDestinationApp();
    outside::desktop::Workspace::setShared(nullptr);
    EXPECT_TRUE(workspace->opened.empty());
    EXPECT_TRUE(workspace->startedOtherwise.empty());
    EXPECT_EQ(delegate->tokens.size(), 1u);
    EXPECT_EQ(ui.dismissRequests(), 1);
    // Both outcomes reach the delegate through viewControllerDidCancel, and the flag is what tells
    // them apart. The list has grown over the test: false from the cancel, then true from the
    // launch, on the same controller.
    EXPECT_EQ(delegate->launchedSeen, (std::vector<bool>{false, true}));
}

// The person answers the local authentication's own prompt, shown where the host says.
TEST_F(CredentialExchangeSheetTest, ACancelledAuthenticationKeepsTheStartPageAndTheRightPasswordShowsTheDestinations) {
    InstalledAuthenticator authenticator;
    // Declared ahead of the controller because the presenter writes to it by reference and so must
    // not outlive it. The presenter is called with the prompt to show it and with null to take it
    // away, which is how the check after the cancel can find it empty.
    std::shared_ptr<outside::auth::AuthenticationSheetController> prompt;
    auto controller = makeController(std::nullopt, [&](std::shared_ptr<outside::auth::AuthenticationSheetController> shown) { prompt = std::move(shown); });
    View view = sheet(controller);
    outside::ui::Inspector ui(view);
    std::vector<std::string> logged;
    // The sink refers to a local list, so it is taken out again further down, before that list
    // goes out of scope.
    outside::log::setSinkForTesting([&](const outside::log::Record& record) { logged.push_back(record.message); });
    view.performContinue();
    scheduler.runUntilIdle();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->message, "export the selected items");
    prompt->cancel();
    scheduler.runUntilIdle();
    EXPECT_FALSE(prompt) << "the prompt went away";
    EXPECT_FALSE(view.showDestinationSelectionScreen.get());
    // Just the beginning of the message is compared, so the reason that follows may vary, but a
    // cancel must be logged exactly once.
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const std::string& m) { return m.starts_with("Failed to authenticate before exporting credentials. "); }),
              1);
    outside::log::setSinkForTesting(nullptr);

    // The destinations come in with the default animation.
    ui.update();
    view.performContinue();
    scheduler.runUntilIdle();
    ASSERT_TRUE(prompt);
    // The password is taken from the installed authenticator, the same object that checks it.
    prompt->submitPassword(authenticator->correctPassword);
    scheduler.runUntilIdle();
    EXPECT_TRUE(view.showDestinationSelectionScreen.get());
    ui.update();
    EXPECT_TRUE(ui.byId("ExportDestinationPage"));
    // Refers to the latest update alone, so it has to stay directly after the update that brought
    // in the page.
    EXPECT_TRUE(ui.graph().lastUpdateWasAnimated());
}

TEST_F(CredentialExchangeSheetTest, TheSheetWalksFromTheStartPageToTheDestinations) {
    auto controller = makeController(bytesOf(*exported({loginAt("A", {"https://a.example"}), loginAt("B", {"https://b.example"})}).encodeJSON()));
    // Asks for the start page explicitly, so the walk begins there whatever page a sheet created
    // with data would open on.
    controller->hostedView()->showDestinationSelectionScreen.set(false);
    View view = sheet(controller);
    // A person without a password has nothing to prove: no prompt.
    InstalledAuthenticator authenticator;
    // This controller was made without a presenter, so a prompt would have nowhere to appear. With
    // authentication unavailable, continuing goes straight to the destinations.
    authenticator->available = false;
    outside::ui::Inspector ui(view);
    EXPECT_TRUE(ui.byText("Export Vorerodid"));
    EXPECT_TRUE(ui.byText("Choose Destination App"));
    EXPECT_TRUE(ui.byText("Exported Items Are Not Deleted"));
    // The rest of the walk depends on this press, so a missing or disabled button ends the test
    // here.
    ASSERT_TRUE(ui.byId("ExportContinueButton").press());
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_TRUE(ui.byId("ExportDestinationPage"));
    // The list sits flush in the form, without vertical margins or a background of its own.
    const auto list = ui.byId("ExportDestinationList");
    ASSERT_TRUE(list);
    EXPECT_EQ(list.style("contentMarginsTop"), outside::ui::AnyTag(0.0));
    EXPECT_EQ(list.style("contentMarginsBottom"), outside::ui::AnyTag(0.0));
    EXPECT_EQ(list.style("scrollContentBackground"), outside::ui::AnyTag(std::string("hidden")));
    EXPECT_TRUE(ui.byText("Export 2 Items"));
    // The same button serves both pages: it could be pressed on the start page and is disabled
    // now, until an app is selected.
    EXPECT_FALSE(ui.byId("ExportContinueButton").isEnabled()) << "no destination chosen yet";
    EXPECT_TRUE(ui.byId("ExportCancelButton")) << "every page can be cancelled";
}

TEST_F(CredentialExchangeSheetTest, ThePasswordManagerIsOfferedUnlessItExportsAndTheChosenAppNamesTheConfirmation) {
    outside::testing::TemporaryDirectory apps;
    std::ofstream(apps / "manager.json") << R"({"bundleIdentifier": "com.zantic.Tallykeep", "localizedName": "Tallykeep"})";
    std::ofstream(apps / "importer.json") << R"({"bundleIdentifier": "org.example.Importer", "localizedName": "Importer App"})";
    // Builds a new registry over the directory and drops the shared extension manager, so that
    // neither keeps answering from the files as they were before. Call it again after adding a
    // file.
    auto useRegistry = [&] {
        outside::desktop::ApplicationRegistry::setShared(
            std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{apps.path()}, apps / "elections.json"));
        XJCredentialProviderExtensionManager::setSharedManagerForTesting(nullptr);
    };
    useRegistry();
    auto controller = makeController(bytesOf(*exported({loginAt("A", {"https://a.example"})}).encodeJSON()));
    View view = sheet(controller);
    auto offered = [](const View& sheet) {
        std::vector<std::string> ids;
        for (const auto& c : sheet.destinationCandidates()) ids.push_back(c.id);
        return ids;
    };
    EXPECT_TRUE(offered(view).empty()) << "no provider extension on the system: nothing is offered, the password manager neither";

    // A credential manager whose provider takes part in the exchange.
    std::ofstream(apps / "exchanger.json")
        << R"({"bundleIdentifier": "org.example.Exchanger", "localizedName": "Exchanger", "extensions": [{"bundleIdentifier": )"
           R"("org.example.Exchanger.AutoFill", "localizedName": "Exchanger", "extensionPoint": )"
           R"("com.zantic.authentication-services-credential-provider-ui", "attributes": {"HZCredentialProviderExtensionCapabilities": )"
           R"({"SupportsCredentialExchange": true, "SupportedCredentialExchangeVersions": ["1.0"]}}}]})";
    useRegistry();
    // The view from before is asked again and now answers differently, so the candidates are
    // worked out at each request and not remembered. One exchanging provider is enough for
    // Tallykeep to be offered as well.
    EXPECT_EQ(offered(view), (std::vector<std::string>{"org.example.Exchanger", "com.zantic.Tallykeep"}));
    View fromTheManager = view;
    fromTheManager.exporterBundleID = "com.zantic.Tallykeep";
    EXPECT_EQ(offered(fromTheManager), std::vector<std::string>{"org.example.Exchanger"}) << "the exporting app is never its own destination";

    // This app was not among the candidates, yet the title shows its name, which is found through
    // the registry from the identifier alone.
    view.selectedDestinationApplicationID.set("org.example.Importer");
    EXPECT_EQ(view.confirmationTitle(), "Export 1 item to “Importer App”?");
    XJCredentialProviderExtensionManager::setSharedManagerForTesting(nullptr);
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

// The picked identifier is turned into a bundle identifier, and the app with that bundle
// identifier is started: an unsigned app's identifier is its bundle identifier whole, a signed
// one's team prefix is split off, whichever team the installed app is signed by.
TEST_F(CredentialExchangeSheetTest, ThePickedAppIsStartedWithTheHandOverActivityAndItsImportToken) {
    outside::testing::TemporaryDirectory apps;
    std::ofstream(apps / "importer.json") << R"({"bundleIdentifier": "org.example.Importer", "localizedName": "Importer App"})";
    std::ofstream(apps / "signed.json")
        << R"({"bundleIdentifier": "org.example.Signed", "teamIdentifier": "TEAMONE", "localizedName": "Signed App"})";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{apps.path()}, apps / "elections.json"));
    // The last pair is the telling one: TEAMTWO is split off, org.example.Signed remains, and the
    // record signed by TEAMONE is found. In the first pair nothing may be split off, as
    // example.Importer would match no record.
    const std::pair<const char*, const char*> cases[] = {
        {"org.example.Importer", "importer.json"},
        {"TEAMONE.org.example.Signed", "signed.json"},
        {"TEAMTWO.org.example.Signed", "signed.json"},
    };
    for (const auto& [picked, started] : cases) {
        SCOPED_TRACE(picked);
        // A new delegate and a new workspace for every case let the checks below expect exactly
        // one token and one opened app.
        delegate = std::make_shared<RecordingDelegate>();
        auto workspace = std::make_shared<RecordingWorkspace>();
        outside::desktop::Workspace::setShared(workspace);
        auto controller = makeController(bytesOf(*exported({loginAt("A", {"https://a.example"})}).encodeJSON()));
        View view = sheet(controller);
        view.selectedDestinationApplicationID.set(std::string(picked));
        view.launchDestinationApp();
        // Put back before the assertions, because a failing ASSERT leaves the test at once and
        // would otherwise leave the recorder installed.
        outside::desktop::Workspace::setShared(nullptr);

        ASSERT_EQ(workspace->opened.size(), 1u);
        ASSERT_EQ(delegate->tokens.size(), 1u);
        EXPECT_TRUE(workspace->startedOtherwise.empty()) << "the app is started only with the activity";
        const auto& opened = workspace->opened[0];
        // The registry is fed from JSON files here, so the file name in the bundle URL tells which
        // record was picked.
        EXPECT_EQ(opened.application.bundleURL.filename(), started);
        EXPECT_EQ(opened.activity.activityType, "HZCredentialExchangeActivity");
        EXPECT_EQ(handedOverToken(opened.activity), delegate->tokens[0].uuidString()) << "the activity carries the token the exchange was given";
        EXPECT_TRUE(opened.configuration.environment.empty()) << "the default open configuration";
        EXPECT_EQ(delegate->launchedSeen, std::vector<bool>{true});
    }
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

// Hands out a picture for one app and notes how it was asked for.
class RecordingIconService : public outside::desktop::ApplicationIconService {
public:
    std::optional<outside::desktop::IconImage> prepareImage(std::string_view bundleIdentifier,
                                                            const outside::desktop::IconImageDescriptor& descriptor) const override {
        // Noted before the identifier is looked at, so requests that get no picture are recorded
        // too. The list is mutable because the interface makes this method const.
        asked.push_back(descriptor);
        if (bundleIdentifier != "org.example.Importer") return std::nullopt;
        // The picture takes its size from the request and comes without the optional second value.
        return outside::desktop::IconImage{"/icons/importer.png", std::nullopt, descriptor.pointWidth, descriptor.pointHeight};
    }
    mutable std::vector<outside::desktop::IconImageDescriptor> asked;
};

TEST_F(CredentialExchangeSheetTest, TheConfirmationPageHasOneHeaderImageTheAppsIconWhenThereIsOne) {
    struct Case {
        std::optional<std::string> icon;
        std::string shown;
    };
    // The page is built directly from its values, with no controller or sheet. Comparing the whole
    // list of images shows that the icon replaces the fallback symbol and is not drawn next to it.
    for (const Case& c : {Case{"file:/icons/importer.png", "file:/icons/importer.png"}, Case{std::nullopt, "app.2.stack.3d"}}) {
        outside::ui::Inspector ui(View::ConfirmationView{c.icon, "Export 1 item to “Importer App”?", "", "Importer App", [] {}});
        std::vector<std::string> images;
        for (const auto& image : ui.root().allByKind(outside::ui::Kind::image)) images.push_back(image.symbol());
        EXPECT_EQ(images, std::vector<std::string>{c.shown});
    }
}

TEST_F(CredentialExchangeSheetTest, TheDestinationIconIsDrawnAtTheHeaderSizeInTheSheetsAppearance) {
    outside::testing::TemporaryDirectory apps;
    std::ofstream(apps / "importer.json") << R"({"bundleIdentifier": "org.example.Importer", "localizedName": "Importer App"})";
    std::ofstream(apps / "plain.json") << R"({"bundleIdentifier": "org.example.Plain", "localizedName": "Plain App"})";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{apps.path()}, apps / "elections.json"));
    struct Case {
        outside::ui::ColorScheme scheme;
        std::optional<double> scale;
        double scaleAsked;
    };
    // The scale comes from the environment when it is usable: 3.0 is passed on as it is, while a
    // missing scale and a scale of 0.0 both become 2.0.
    for (const Case& c : {Case{outside::ui::ColorScheme::dark, std::nullopt, 2.0}, Case{outside::ui::ColorScheme::light, 3.0, 3.0},
                          Case{outside::ui::ColorScheme::light, 0.0, 2.0}}) {
        auto controller = makeController(bytesOf(*exported({loginAt("A", {"https://a.example"})}).encodeJSON()));
        View view = sheet(controller);
        auto icons = std::make_shared<RecordingIconService>();
        // Setting both flags and the selection before the inspector is built opens the
        // confirmation directly, without authentication or a press of the button.
        view.showDestinationSelectionScreen.set(true);
        view.showConfirmationView.set(true);
        view.selectedDestinationApplicationID.set("org.example.Importer");
        outside::ui::Inspector ui(view, outside::ui::EnvironmentValues()
                                            .with(outside::ui::env::colorScheme, c.scheme)
                                            .with(outside::ui::env::mainScreenBackingScaleFactor, c.scale)
                                            .with(outside::ui::env::applicationIconService, std::shared_ptr<const outside::desktop::ApplicationIconService>(icons)));
        ASSERT_TRUE(ui.byId("ExportConfirmationPage"));
        ASSERT_FALSE(icons->asked.empty());
        // Drawing the page may ask for the icon more than once, so the latest request is the one
        // examined.
        const auto& asked = icons->asked.back();
        // The size is in points and the scale is passed separately: at scale 2.0, 56 points
        // correspond to 112 pixels.
        EXPECT_EQ(asked.pointWidth, 56);
        EXPECT_EQ(asked.pointHeight, 56);
        EXPECT_EQ(asked.scale, c.scaleAsked);
        const bool dark = c.scheme == outside::ui::ColorScheme::dark;
        EXPECT_EQ(asked.darkAppearance, dark);
        EXPECT_EQ(asked.drawsBorder, !dark) << "a border in the light appearance only";
        std::vector<std::string> images;
        for (const auto& image : ui.byId("ExportConfirmationPage").allByKind(outside::ui::Kind::image)) images.push_back(image.symbol());
        // The path given by the icon service, /icons/importer.png, appears with file: in front,
        // which sets a picture from disk apart from a named symbol.
        EXPECT_EQ(images, std::vector<std::string>{"file:/icons/importer.png"});

        // This app has a record but gets no picture from the recording service, which is a
        // different case from having no app chosen.
        view.selectedDestinationApplicationID.set("org.example.Plain");
        EXPECT_EQ(view.destinationAppIconImage(), std::string()) << "no picture: an empty image, not the symbol for no app";
    }
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

TEST(CredentialExchangeCandidateRow, ShowsTheIconThenTheAppsNameWithTheSeparatorFromTheIcon) {
    outside::desktop::BundleRecord record;
    record.bundleIdentifier = "org.example.Importer";
    record.localizedName = "Importer App";
    // The icon of a candidate is optional, so the row is built both ways. The name has to appear
    // in either case, and it comes from the record, as the candidate is given no display name
    // here.
    for (const bool withIcon : {true, false}) {
        View::DestinationCandidate candidate;
        candidate.id = "org.example.Importer";
        if (withIcon) candidate.icon = outside::ui::Image("key.fill");
        outside::ui::Inspector ui(View::CandidateRow{candidate, record});
        EXPECT_TRUE(ui.byText("Importer App"));
        EXPECT_EQ(static_cast<bool>(ui.byKind(outside::ui::Kind::image)), withIcon);
        // With an icon, the row names a guide for the separator to start from. Without one the
        // style is left unset, which the empty tag stands for, since there is no icon to line up
        // with.
        EXPECT_EQ(ui.root().byKind(outside::ui::Kind::hstack).style("listRowSeparatorLeading"),
                  withIcon ? outside::ui::AnyTag(std::string("rowLeading")) : outside::ui::AnyTag());
    }
}

}  // namespace export_sheet_tests
