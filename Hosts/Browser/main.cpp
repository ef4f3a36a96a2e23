// lumora-browser: the least browser host. Opens a page in the web engine (a window when a
// display exists, headless otherwise), records each finished visit in the profile's history,
// and can print the page's text or save a snapshot. AutoFill's page scripts run in every page
// it opens: what they report about the forms a person uses is printed, and `--forms` prints
// how AutoFill understood the page's forms. Its web extensions (old storage migrated at start,
// unpacked folders given with `--extension`) see its page as a tab; `--export-extensions`
// writes the enabled ones to a file. With a window, a second window shows the extensions'
// toolbar items (icons, badges, their popups in windows of the engine) and asks the person about
// their requests for access to websites. While it
// runs it offers the sandbox broker to entitled callers. Elements a person hid with Erasquill
// (`--hide X,Y` picks and hides the element at a point of the page, never its root or body)
// stay hidden on the host's later pages until `--unhide` or `--unhide-all` shows them again;
// `--hidden` lists them. With a window, the hidden element dissolves into dust in a window of
// its own.
// `--site-info` fetches and stores the page's favicon and link metadata in the profile and
// prints them. `--fill` fills a saved account of the page's site (the saved-account store's,
// as `lumora-passwords add` keeps them) into its sign-in form; with several, it lists them and
// `--account USER` chooses. In a window, focusing the user name or password field of a sign-in
// form opens the account picker over the saved accounts of the field's frame, and the account
// chosen there is filled into that form; the new password field of a sign-up form offers a
// strong password made to the page's rules; submitting a form with a new or changed password
// offers to save it in the password store. With a window and no URL it opens the profile's
// start page (frequently visited sites, recents, the privacy report, For You, the background),
// whose chosen site then opens as a URL given would. `--add-web-app` adds the page as a web app
// (a bundle and a desktop entry); `--web-app BUNDLE` runs one, in a window and a store of its own.
// The later browser pieces attach here.
#include <sys/auxv.h>
#include <QApplication>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "Hosts/Browser/BrowserAccountPicker.h"
#include "Hosts/Browser/BrowserAuthenticationSessions.h"
#include "Hosts/Browser/BrowserCompletion.h"
#include "Hosts/Browser/BrowserCredentialPicker.h"
#include "Hosts/Browser/BrowserWebAuthentication.h"
#include "Hosts/Browser/BrowserWebApps.h"
#include "Outside/Log/Log.h"
#include "Outside/IPC/ProcessHardening.h"
#include "Outside/WebEngine/EngineWebAuthentication.h"
#include "Hosts/Browser/BrowserExtensionAssistant.h"
#include "Hosts/Browser/BrowserExtensionCustomization.h"
#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Hosts/Browser/BrowserExtensions.h"
#include "Hosts/Browser/BrowserAnalyticsLogger.h"
#include "Hosts/Browser/BrowserBlockedRequests.h"
#include "Hosts/Browser/BrowserFinishedPages.h"
#include "Hosts/Browser/BrowserHistory.h"
#include "Hosts/Browser/BrowserPasswordChange.h"
#include "Hosts/Browser/BrowserTabClusters.h"
#include "Hosts/Browser/BrowserPasswordSaver.h"
#include "Hosts/Browser/BrowserPasswordSettings.h"
#include "Hosts/Browser/BrowserReader.h"
#include "Hosts/Browser/BrowserStrongPasswordOffer.h"
#include "Hosts/Browser/BrowserSandboxBrokerService.h"
#include "Hosts/Browser/BrowserSiteAccess.h"
#include "Hosts/Browser/BrowserStartPage.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/IPC/ProcessMonitor.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Passkeys/KRTKeystileAgentProxy.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/VisibilityAdjustment.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/AutomationCommands/KRTAutomationCommandDispatcher.h"
#include "Panemoor/Extensions/KRTCloudExtensionStateManager.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillSavedAccountFiller.h"
#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillController.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillEffectView.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillImageAnalysis.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProvider.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderPersistenceController.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconRequest.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataProvider.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataRequest.h"
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionFeedbackController.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationContext.h"
#include "Panemoor/WebViewHelpers/Interface/KRTFluidProgressController.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Panemoor/WebViewHelpers/Interface/LocaleAndDefaultsPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/BackForwardListItemPanemoorExtras.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationPreferences.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/UserContentControllerPanemoorExtras.h"
#include "Panemoor/Search/KRTSearchEngineBannerActivityTracker.h"
#include "Panemoor/WebViewHelpers/WebView/KRTUserScriptProvider.h"
#include "Panemoor/WebViewHelpers/WebView/ApplicationManifestPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/WebsiteDataStoreVellowayExtras.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/BrowserCurrentPage.h"

using namespace outside;
using namespace outside::webengine;

namespace {

struct Options {
    std::filesystem::path profile;
    std::string url;
    std::string screenshot;
    bool printText = false;
    // Page-automation commands (name, arguments as JSON text), run in order once the page loaded.
    std::vector<std::pair<std::string, std::string>> automationCommands;
    bool history = false;
    bool tabClusters = false;
    bool forms = false;
    bool siteInfo = false;
    std::string translateTo;
    std::optional<bool> headless;
    std::vector<std::filesystem::path> extensions;
    std::filesystem::path exportExtensions;
    std::optional<outside::imaging::Point> hidePoint;
    bool listHidden = false;
    std::vector<std::string> unhide;
    bool unhideAll = false;
    bool fill = false;
    bool changePassword = false;
    bool changePasswordRequests = false;
    std::optional<std::filesystem::path> script;
    std::optional<std::string> account;
    bool passkeyRequest = false;
    bool passwordSettings = false;
    bool address = false;
    bool extensionAssistant = false;
    std::optional<std::string> customizeExtension;
    std::filesystem::path startPageBackground;
    // The tab group of the profile, or the named profile of its store, whose start page it is.
    std::optional<std::string> tabGroup;
    std::optional<std::string> namedProfile;
    std::optional<KRTReaderTheme> reader;
    bool authenticationSessions = false;
    bool addWebApp = false;
    std::optional<std::filesystem::path> webApp;
};

constexpr const char* kSynopsis =
    "usage: lumora-browser [--profile DIR] [--headless|--window] [--text] [--forms] [--site-info] [--translate LANG] [--screenshot FILE.png]\n"
    "                      [--extension DIR]... [--export-extensions FILE.json] [--hide X,Y] [--password-settings] [--address] URL\n"
    "       lumora-browser [--profile DIR] --window [--tab-group GROUP|--named-profile NAME] [--start-page-background FILE] [page options]\n"
    "       lumora-browser [--profile DIR] [--tab-group GROUP|--named-profile NAME] --start-page-background FILE\n"
    "       lumora-browser [--profile DIR] --history\n"
    "       lumora-browser [--profile DIR] [--window [--screenshot FILE.png]] --tab-clusters\n"
    "       lumora-browser [--profile DIR] --hidden URL\n"
    "       lumora-browser [--profile DIR] (--unhide SELECTOR... | --unhide-all) [other options] URL\n"
    "       lumora-browser [--profile DIR] [--headless|--window] (--automation-command NAME JSON)... URL\n"
    "       lumora-browser [--profile DIR] [--text] --fill [--account USER] URL\n"
    "       lumora-browser [--profile DIR] --change-password [--account USER] [--script FILE] URL\n"
    "       lumora-browser [--profile DIR] --change-password-requests\n"
    "       lumora-browser [--profile DIR] --authentication-sessions\n"
    "       lumora-browser [--profile DIR] --window --passkey-request URL\n"
    "       lumora-browser [--profile DIR] --window --extension-assistant URL\n"
    "       lumora-browser [--profile DIR] --window --customize-extension NAME URL\n"
    "       lumora-browser [--profile DIR] [--headless|--window] --add-web-app URL\n"
    "       lumora-browser [--headless|--window] [--screenshot FILE.png] --web-app BUNDLE\n"
    "       lumora-browser [--profile DIR] [--headless|--window] --reader [--reader-theme THEME] [--screenshot FILE.png] URL\n"
    "       lumora-browser --help\n";

// The browser's own deadlines, in seconds from the environment: a page's load, and the favicon's
// server for --site-info.
constexpr const char* kLoadDeadlineVariable = "LUMORA_BROWSER_LOAD_DEADLINE";
constexpr int kDefaultLoadDeadlineSeconds = 60;
constexpr const char* kSiteInfoDeadlineVariable = "LUMORA_BROWSER_SITE_INFO_DEADLINE";
constexpr int kDefaultSiteInfoDeadlineSeconds = 20;

int usage() {
    std::cerr << kSynopsis;
    return 2;
}

// Runs the page-automation commands from `next` on, in order, printing each reply on a line of
// its own; `done` gets 1 when a command answered an error reply or none, else 0.
void runAutomationCommands(const std::shared_ptr<WebView>& view, const std::vector<std::pair<std::string, std::string>>& commands,
                           std::size_t next, std::function<void(int)> done) {
    if (next >= commands.size()) return done(0);
    KRTAutomationCommandDispatcher().performCommandForWebView(
        view, commands[next].first, commands[next].second, [view, &commands, next, done](std::optional<std::string> reply) {
            if (!reply) {
                std::cerr << "lumora-browser: the command " << commands[next].first << " gave no reply\n";
                return done(1);
            }
            std::cout << *reply << "\n";
            auto decoded = outside::json::decode(*reply);
            const auto* record = decoded ? decoded->asDictionary() : nullptr;
            const bool failed = !record || record->count("error") > 0;
            runAutomationCommands(view, commands, next + 1, [done, failed](int later) { done(failed ? 1 : later); });
        });
}

int help() {
    std::cout << kSynopsis
              << "\nOpens URL in the web engine (Chromium), records the visit in the profile's history and\n"
                 "does what the options ask once the page has loaded. In a window, focusing the user name or\n"
                 "password field of a sign-in form opens the account picker with the site's saved accounts;\n"
                 "the one chosen is filled into that form. The new password field of a sign-up form offers a\n"
                 "strong password made to the page's rules. Submitting a form with a new or changed password\n"
                 "offers to save it in the password store.\n"
                 "With --window and no URL it opens the profile's start page: its frequently visited sites,\n"
                 "the pages viewed lately, the privacy report and For You over the chosen background. The\n"
                 "site chosen there opens (with the page options given); a site hidden there stays hidden.\n"
                 "Without --window a URL is needed (the one exception: --start-page-background alone).\n"
                 "In a window it runs until interrupted or until its page's window (and the start page's) is\n"
                 "closed.\n"
                 "A page added with --add-web-app becomes a web app the desktop lists; it runs as this program\n"
                 "with --web-app.\n"
                 "\nOptions:\n"
                 "  --profile DIR               the profile's folder (default $XDG_DATA_HOME/lumora/Browser)\n"
                 "  --headless                  no window, even with a display\n"
                 "  --window                    a window (needs a display); the default when one exists\n"
                 "  --text                      print the page's text\n"
                 "  --forms                     print how AutoFill read the page's forms (never their values)\n"
                 "  --site-info                 fetch, store and print the page's favicon and link metadata\n"
                 "  --translate LANG            translate the page to LANG (installed Apertium pairs)\n"
                 "  --screenshot FILE.png       save a picture of the page\n"
                 "  --extension DIR             load the unpacked web extension in DIR (repeatable)\n"
                 "  --export-extensions FILE.json  write the enabled extensions to FILE.json\n"
                 "  --hide X,Y                  hide the element at that point of the page, and keep it hidden\n"
                 "                              (never the page's root or body)\n"
                 "  --hidden                    list the elements hidden on URL's site, one selector a line, and exit\n"
                 "  --unhide SELECTOR           show the element hidden as SELECTOR on URL's site again (repeatable),\n"
                 "                              before the page opens\n"
                 "  --unhide-all                show everything hidden on URL's site again, before the page opens\n"
                 "  --password-settings         with a window: the password settings beside the page (until dismissed)\n"
                 "  --address                   with a window: the address field, whose completion list ranks the\n"
                 "                              profile's visited pages and bookmarks for what is typed, with the\n"
                 "                              suggestions of the chosen search engine when the settings allow them\n"
                 "  --customize-extension NAME  with a window: open the customization window of the kept generated\n"
                 "                              extension of that name (or identifier) over the page once it has\n"
                 "                              loaded: rename it, choose its websites, ask for a change, delete it\n"
                 "  --extension-assistant       with a window: open the Extension Assistant for the page once it has\n"
                 "                              loaded, to describe an extension for it in words and have the\n"
                 "                              configured model write it (lumora-language-model configure)\n"
                 "  --history                   print the profile's recent visits and exit\n"
                 "  --tab-clusters              print the profile's recent pages grouped into named topics and exit;\n"
                 "                              with --window, show them in the clustering inspector (with\n"
                 "                              --screenshot, save its picture once clustered and exit)\n"
                 "  --start-page-background FILE  keep the picture in FILE as the start page's background (a damaged or\n"
                 "                              oversized picture is refused, and the browser exits 1); a bare name that is\n"
                 "                              no file here is a published background's, downloaded first; alone, it exits then;\n"
                 "                              with --window and no page, the start page offers it (its thumbnail and name)\n"
                 "                              and keeps it when Use This Background is pressed\n"
                 "  --tab-group GROUP           with --window and no page, or with --start-page-background: the start page\n"
                 "                              of the profile's tab group GROUP (its identifier or its title), whose\n"
                 "                              background of its own is chosen, shown and removed there (without one it\n"
                 "                              shows the profile's); an unknown GROUP exits 1\n"
                 "  --named-profile NAME        the same for the named profile NAME of the profile's store\n"
                 "  --automation-command NAME JSON\n"
                 "                              run the page-automation command NAME (get_page_content, page_interactions,\n"
                 "                              evaluate_javascript) with the JSON object of its arguments and print its JSON\n"
                 "                              reply on a line of its own; repeatable, run in order; an error reply exits 1\n"
                 "  --fill                      fill the site's saved account into its sign-in form (several: list them)\n"
                 "  --account USER              with --fill: the saved account to fill; with --change-password: the one to change\n"
                 "  --change-password           change the password of the site's saved account on the site, and save the new one\n"
                 "                              (the agents run on the model set with lumora-language-model configure)\n"
                 "  --script FILE               with --change-password: run the agents on the recorded transcript FILE\n"
                 "  --change-password-requests  change passwords for the password manager, as it asks over the endpoint\n"
                 "                              the launch agent handed it (descriptor 3), without a window; exits once\n"
                 "                              it has gone\n"
                 "  --authentication-sessions   show apps' web sign-in pages as the launch agent hands them over,\n"
                 "                              without a window, and give each app the URL that ended its sign-in;\n"
                 "                              exits once none has been open for 20 seconds\n"
                 "  --passkey-request           ask for the site's passkey: the credential picker in a window lists\n"
                 "                              its saved credentials and a security key; the account password (read\n"
                 "                              from standard input) releases the saved one chosen, an attached key\n"
                 "                              signs (its PIN asked in the window), and the user is printed\n"
                 "  --reader                    show the page's article in the reader and print its title (a\n"
                 "                              --screenshot saves the reader's picture instead of the page's); a page\n"
                 "                              that holds no article is refused\n"
                 "  --reader-theme THEME        with --reader: white (the default), sepia, gray or night\n"
                 "  --add-web-app               add the page as a web app: its manifest (without one: its title and\n"
                 "                              address) and its best icon go into a new bundle in\n"
                 "                              $XDG_DATA_HOME/lumora/Applications, and a desktop entry in\n"
                 "                              $XDG_DATA_HOME/applications starts it\n"
                 "  --web-app BUNDLE            run as the web app of BUNDLE: its start page in a window of its own\n"
                 "                              (without the browser's toolbar when it is standalone), its data in its\n"
                 "                              own container; once the page has loaded, a changed manifest is kept\n"
                 "  --help                      print this help\n"
                 "\nEnvironment:\n"
                 "  LUMORA_CHROMIUM                    the Chromium executable to run (default\n"
                 "                                     /usr/lib/chromium/chromium, then /usr/bin/chromium)\n"
                 "  LUMORA_BROWSER_LOAD_DEADLINE       seconds a page may take to load (default 60)\n"
                 "  LUMORA_BROWSER_SITE_INFO_DEADLINE  seconds --site-info waits for the favicon's and the link's servers (default 20)\n"
                 "  LUMORA_WEBENGINE_START_DEADLINE    seconds Chromium may take to answer on its pipe (default 30)\n"
                 "  LUMORA_WEBENGINE_CALL_DEADLINE     seconds Chromium may take to answer each call (default 30)\n"
                 "\nExit status: 0 on success, a page without a favicon too (its reason printed); 1 when the page\n"
                 "did not load (without a window: within the load deadline), Chromium did not answer in time, the\n"
                 "favicon's server did not answer within its deadline, a step failed (no element at the --hide\n"
                 "point, nothing hidden as an --unhide selector, a picture not saved, a translation or an export\n"
                 "that failed, a start page background refused, a web app not added, a --web-app bundle that holds\n"
                 "no web app) or the profile could not be opened; 2 on a usage\n"
                 "error (a deadline that is not a positive number of seconds too); 77 when no Chromium executable\n"
                 "is found.\n"
                 "\nSee the manual: man lumora-browser (docs/man/lumora-browser.1.md)\n";
    return 0;
}

const char* formKind(KRTAutoFillFormType type) {
    switch (type) {
        case KRTAutoFillFormType::AutoFillableLogin: return "sign-in";
        case KRTAutoFillFormType::NewAccount: return "new account";
        case KRTAutoFillFormType::ChangePassword: return "change password";
        case KRTAutoFillFormType::NonAutoFillable: return "not fillable";
        case KRTAutoFillFormType::AutoFillableStandard: return "standard";
        case KRTAutoFillFormType::Undetermined: break;
    }
    return "undetermined";
}

// A field by its name on the page (its identifier when it has none); never its value.
std::string fieldName(const KRTFormMetadata& form, const std::optional<std::string>& controlID) {
    if (!controlID) return {};
    const auto* control = form.control(*controlID);
    return control && !control->fieldName.empty() ? control->fieldName : *controlID;
}

std::string describeForm(const KRTFormMetadata& form) {
    std::string line = std::string(formKind(form.formType)) + " form " + std::to_string(form.formID);
    const std::pair<const char*, const std::optional<std::string>*> roles[] = {
        {"user name", &form.usernameElementID},
        {"password", &form.passwordElementID},
        {"new password confirmation", &form.confirmPasswordElementID},
        {"old password", &form.oldPasswordElementID},
    };
    for (const auto& [role, id] : roles)
        if (*id) line += ", " + std::string(role) + " field \"" + fieldName(form, *id) + "\"";
    if (!form.oneTimeCodeControls().empty()) line += ", one-time code field";
    return line;
}

// What AutoFill's page scripts tell about the forms a person uses, as lines on standard error.
class AutoFillReporter : public KRTAutoFillFocusObserver {
public:
    void textFieldFocusedWithFrameInfo(const FrameInfo& frame, const KRTFormMetadata& form, const KRTFormControlMetadata& control) override {
        std::cerr << "AutoFill: field \"" << (control.fieldName.empty() ? control.controlUniqueID : control.fieldName) << "\" focused in the "
                  << describeForm(form) << " of " << frame.url << "\n";
    }
    void textDidChangeInTextFieldWithMetadata(const KRTFormControlMetadata&, const KRTFormMetadata&, const FrameInfo&) override {}
    void formSubmitted(const KRTFormMetadata& form, const FrameInfo& frame) override {
        std::cerr << "AutoFill: " << describeForm(form) << " submitted in " << frame.url << "\n";
    }
    void formObservedChangeIndicatingFormSubmission(const std::optional<KRTFormMetadata>& form, const std::vector<KRTFormControlMetadata>&,
                                const FrameInfo& frame) override {
        if (form) std::cerr << "AutoFill: the " << describeForm(*form) << " of " << frame.url << " left the page after typing\n";
    }
};

// The password store as `lumora-passwords list` opens it: read-only, never created here; or,
// for a window that offers to save passwords, as `lumora-passwords add` opens it.
Result<std::shared_ptr<KRTSavedAccountStore>> openSavedAccountStore(bool forSaving = false) {
    KRTSavedAccountStore::Options storeOptions;
    storeOptions.externalChangePollInterval = std::chrono::nanoseconds(0);
    storeOptions.createIfNeeded = forSaving;
    storeOptions.checkIntegrity = forSaving;
    return KRTSavedAccountStore::makeWithOptions(storeOptions);
}

// `--fill`: the first sign-in form (main frame first) with saved accounts of its frame's site
// gets the account: the only one, or the one named with --account. Several without a choice
// are listed, user names and sites only. The completion gets the exit status.
void fillSavedAccount(const WebViewPtr& view, const std::shared_ptr<KRTAutoFillJavaScriptInjectionController>& autoFill,
                      const std::optional<std::string>& chosenUser, std::function<void(int)> completion) {
    auto store = openSavedAccountStore();
    if (!store) {
        std::cerr << "lumora-browser: cannot open the password store: " << store.error().localizedDescription() << "\n";
        return completion(1);
    }
    auto quirks = KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(false);
    auto filler = std::make_shared<KRTAutoFillSavedAccountFiller>(autoFill, *store, quirks ? quirks->associatedDomainsManager() : nullptr);
    std::weak_ptr<WebView> weakView = view;
    filler->signInForms(view, [filler, weakView, chosenUser, completion](std::vector<KRTAutoFillSavedAccountFiller::SignInForm> forms) {
        auto view = weakView.lock();
        if (!view) return completion(1);
        for (const auto& target : forms) {
            auto matches = filler->matchesForFrame(target.frame);
            if (chosenUser) std::erase_if(matches, [&](const KRTSavedAccountMatch& m) { return m.savedAccount->user().value_or("") != *chosenUser; });
            if (matches.empty()) continue;
            if (matches.size() > 1) {
                for (const auto& m : matches)
                    std::cout << "AutoFill: saved account \"" << m.savedAccount->user().value_or("") << "\" for " << m.matchedSite << "\n";
                std::cout << "AutoFill: " << matches.size() << " saved accounts for " << target.frame.url << "; choose one with --account USER\n";
                return completion(0);
            }
            const auto account = matches.front().savedAccount;
            return filler->fill(view, target, account, [filler, target, account, completion](Result<KRTAutoFillFillResult> filled) {
                if (!filled) {
                    std::cerr << "lumora-browser: the saved account was not filled: " << lumora::browser::fillRefusalText(filled.error()) << "\n";
                    return completion(1);
                }
                std::cout << "AutoFill: filled the saved account \"" << account->user().value_or("") << "\" into the " << describeForm(target.form)
                          << " in " << target.frame.url << "\n";
                completion(0);
            });
        }
        std::cerr << "lumora-browser: " << (forms.empty() ? "the page has no sign-in form" : "no saved account for this page's sign-in forms") << "\n";
        completion(1);
    });
}

// The browser's side of element hiding: one manager per profile (its "Erasquill" folder), the
// page's user content controller for the rules, and the hiding reported on standard error.
// How long the browser waits for the page to take a hide before it goes on.
constexpr std::chrono::seconds kErasquillPageTookHideDeadline{10};

class ErasquillHost : public KRTErasquillControllerDelegate,
                      public KRTUserDefinedContentBlockerManagerObserver,
                      public std::enable_shared_from_this<ErasquillHost> {
public:
    ErasquillHost(const std::filesystem::path& profile, std::shared_ptr<UserContentController> userContentController)
        : manager_(KRTUserDefinedContentBlockerManager::make(profile / "Erasquill", nullptr)), userContentController_(std::move(userContentController)) {}
    std::shared_ptr<KRTUserDefinedContentBlockerManager> userDefinedContentBlockerManager() override { return manager_; }
    // The stored edits are rules of the page's user content, and the engine leaves what the
    // host's and the global edits name unpainted from the start of the page of `host`: in
    // before the page loads, and anew on each change of them.
    void installContentRules(const std::string& host, std::function<void()> completion) {
        pageHost_ = host;
        auto pending = std::make_shared<int>(2);
        auto done = [pending, completion = std::move(completion)] {
            if (--*pending == 0 && completion) completion();
        };
        manager_->installContentRuleList({userContentController_}, done);
        manager_->installPaintingAvoidanceForHost({userContentController_}, host, done);
    }
    void userDefinedContentBlockerManagerDidUpdateAllRules(KRTUserDefinedContentBlockerManager& manager) override {
        manager.installContentRuleList({userContentController_});
        manager.installPaintingAvoidanceForHost({userContentController_}, pageHost_);
    }
    std::vector<std::shared_ptr<UserContentController>> normalBrowsingUserContentControllers() override { return {userContentController_}; }
    void erasquillControllerRunHidingAnimationWithElementRect(KRTErasquillController&, const imaging::Rect& rect) override {
        std::cerr << "Erasquill: hiding the element at " << rect.x << "," << rect.y << " (" << rect.width << " x " << rect.height << ")\n";
        if (playHidingEffect) playHidingEffect(rect);
    }

    // With a window: takes the page's picture while the element is still in it, then goes on;
    // and plays the hiding effect over the element's part of that picture.
    std::function<void(std::function<void()>)> pictureBeforeHiding;
    std::function<void(const imaging::Rect&)> playHidingEffect;

    // The page took a hide once the engine answered a count of its unpainted elements asked
    // for right after the hide: the engine runs that question after the hide's own adjustment,
    // which waits for the element's picture, so by then the picture was taken and its
    // recognition queued. Recognitions run one at a time, so work queued after it runs once
    // that text is read, and its answer on the main queue comes after the text's, which the
    // edit keeps. The answer is this hide's whatever the count says: an element inside one
    // already unpainted adds nothing to it, and a validation pass may raise it before the hide
    // lands, so a rise of the count is no sign of this hide.
    static void whenPageTookHide(const WebViewPtr& view, std::function<void()> tookHide) {
        if (!view) return tookHide();
        outside::webengine::numberOfVisibilityAdjustmentRects(*view, [tookHide = std::move(tookHide)](Result<std::uint64_t>) {
            imageAnalysisQueue()->async([tookHide] { dispatch::Queue::main()->async(tookHide); });
        });
    }

    // Picks the element at `point`, hides it and keeps the edit for the page's host; the
    // completion gets whether an element was hidden, once the page no longer shows it and the
    // edit holds the text of its picture (or after kErasquillPageTookHideDeadline, whatever came
    // of it, saying so on standard error).
    void hideElementAtPoint(const std::shared_ptr<KRTErasquillController>& controller, imaging::Point point, std::function<void(bool)> completion) {
        std::weak_ptr<KRTErasquillController> weak = controller;
        std::weak_ptr<ErasquillHost> weakHost = weak_from_this();
        auto before = pictureBeforeHiding;
        controller->startErasquillingWithCompletionHandler([weak, weakHost, point, completion, before](KRTUserDefinedContentBlockerPtr blocker) {
            auto controller = weak.lock();
            if (!controller || !blocker) return completion(false);
            controller->updateSelectionToPoint(point, [weak, weakHost, completion, before] {
                auto hide = [weak, weakHost, completion] {
                    auto controller = weak.lock();
                    auto host = weakHost.lock();
                    if (!controller || !host) return completion(false);
                    controller->hideSelectedElementAnimated(true);
                    const bool hid = controller->numberOfChangesFromCurrentSession() > 0;
                    controller->endErasquillingAndSaveChanges(hid);
                    if (!hid) return completion(false);
                    auto once = std::make_shared<bool>(false);
                    auto done = [once, completion](bool inTime) {
                        if (std::exchange(*once, true)) return;
                        if (!inTime)
                            std::cerr << "lumora-browser: the page did not take the hide within " << kErasquillPageTookHideDeadline.count()
                                      << " s; the edit is kept as it stands\n";
                        completion(true);
                    };
                    whenPageTookHide(controller->webView(), [done] { done(true); });
                    dispatch::Queue::main()->after(kErasquillPageTookHideDeadline, [done] { done(false); });
                };
                auto controller = weak.lock();
                if (before && controller && controller->selectedErasquillElement()) return before(hide);
                hide();
            });
        });
    }

    // Shows again what the person hid on `host`: every element, or those hidden as one of
    // `selectors`; each is printed. The completion gets whether every selector named a hide.
    void unhide(const std::string& host, const std::vector<std::string>& selectors, bool all, std::function<void(bool)> completion) {
        auto manager = manager_;
        manager->contentBlockerForHost(host, false, [manager, host, selectors, all, completion](KRTUserDefinedContentBlockerPtr blocker) {
            const auto actions = blocker ? blocker->actions : std::vector<KRTUserDefinedContentBlockerActionPtr>{};
            bool found = true;
            std::vector<KRTUserDefinedContentBlockerActionPtr> shown;
            for (const auto& selector : selectors) {
                const auto before = shown.size();
                for (const auto& action : actions)
                    if (action->selector == selector && std::find(shown.begin(), shown.end(), action) == shown.end()) shown.push_back(action);
                if (shown.size() == before) {
                    std::cerr << "lumora-browser: nothing is hidden on " << host << " as " << selector << "\n";
                    found = false;
                }
            }
            if (all) shown = actions;
            for (const auto& action : shown) std::cout << "Erasquill: shown again on " << host << ": " << action->selector << "\n";
            if (all && blocker) manager->clearAllEditsForContentBlocker(blocker);
            else if (!shown.empty()) manager->deleteActions(shown);
            completion(found);
        });
    }

private:
    std::shared_ptr<KRTUserDefinedContentBlockerManager> manager_;
    std::shared_ptr<UserContentController> userContentController_;
    std::string pageHost_;
};

std::string hostOfURL(const std::string& text) {
    auto url = URL::parse(text);
    return url && url->host() ? *url->host() : std::string();
}

// `--hidden`: the elements the person hid on the site, by the selectors `--unhide` takes. No
// page is opened.
int listHiddenElements(const std::filesystem::path& profile, const std::string& pageURL) {
    const std::string host = hostOfURL(pageURL);
    if (host.empty()) {
        std::cerr << "lumora-browser: " << pageURL << " names no site\n";
        return 2;
    }
    auto manager = KRTUserDefinedContentBlockerManager::make(profile / "Erasquill", nullptr);
    manager->contentBlockerForHost(host, false, [host](KRTUserDefinedContentBlockerPtr blocker) {
        if (!blocker || blocker->actions.empty()) std::cout << "Erasquill: nothing is hidden on " << host << "\n";
        else
            for (const auto& action : blocker->actions) std::cout << "Erasquill: hidden on " << host << ": " << action->selector << "\n";
        dispatch::stopMain(0);
    });
    return dispatch::runMain(true);
}

class HistoryRecorder : public NavigationDelegate {
public:
    HistoryRecorder(std::shared_ptr<KRTHistory> history, std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill,
                    std::shared_ptr<lumora::browser::BrowserExtensions> extensions, std::shared_ptr<lumora::browser::BrowserFinishedPages> pages)
        : history_(std::move(history)), autoFill_(std::move(autoFill)), extensions_(std::move(extensions)), pages_(std::move(pages)) {}
    // A new document: AutoFill forgets what it loaded into the old one, and the page's
    // translation goes on there or restores what the page's item kept.
    void didCommitNavigation(WebView& view) override {
        autoFill_->didCommitLoadForMainFrame(view);
        // A new document: the search engine banner of the old one is gone (the tracker keeps a
        // state whose app navigation still waits for the banner's press).
        KRTSearchEngineBannerActivityTracker::sharedTracker()->resetForWebView(view.shared_from_this());
        extensions_->pageDidCommitNavigation();
        if (auto translation = translation_.lock()) translation->owningWebViewDidCommitNavigationWithURL(view.url(), nullptr);
    }
    // The engine let a navigation go ahead: the translated page's state is kept on the item
    // being left, and whether the next page may continue the translation noted.
    void didDecidePolicyForNavigationAction(WebView& view, const NavigationAction& action, std::int64_t policy) override {
        // A navigation to a promoted app (the search engine banner's targets) is noted, so the
        // banner it came from counts as accepted.
        if (const auto category = KRTSearchEngineBannerActivityTracker::promoCategoryForNavigationURL(outside::URL::parse(action.requestURL)))
            KRTSearchEngineBannerActivityTracker::sharedTracker()->noteAppNavigationInWebView(view.shared_from_this(), category);
        if (auto translation = translation_.lock())
            translation->owningWebViewDidDecidePolicy(policy, action, lumora_translationContextSnapshotStore(view.backForwardListCurrentItem()));
    }
    // The page's translation context, once the page is translated.
    void setTranslationContext(const std::shared_ptr<KRTTranslationContext>& translation) { translation_ = translation; }
    void didFinishNavigation(WebView& view) override {
        extensions_->pageDidFinishNavigation();
        std::string url = view.url();
        std::weak_ptr<WebView> page = view.shared_from_this();
        view.evaluateJavaScript("document.title", std::nullopt, nullptr, [this, url, page](Result<Value> title) {
            const std::string text = title && title->asString() ? *title->asString() : std::string();
            if (auto recorded = lumora::browser::recordFinishedVisit(*history_, url, text); !recorded) {
                std::cerr << "lumora-browser: could not record the visit: " << recorded.error().localizedDescription() << "\n";
                return;
            }
            // The site's icon and the page's topic, kept beside the visit.
            if (auto view = page.lock()) pages_->pageDidFinish(*view, url, text);
        });
    }
    void didFailProvisionalNavigation(WebView&, const Error& error) override {
        std::cerr << "lumora-browser: the page did not load: " << error.localizedDescription() << "\n";
    }
    void webContentProcessDidTerminate(WebView&) override { std::cerr << "lumora-browser: the page's process ended\n"; }
    // The person closed the page's window.
    void webViewDidClose(WebView&) override {
        std::cerr << "lumora-browser: the page's window was closed\n";
        if (onPageClosed) onPageClosed();
    }
    std::function<void()> onPageClosed;

private:
    std::shared_ptr<KRTHistory> history_;
    std::shared_ptr<KRTAutoFillJavaScriptInjectionController> autoFill_;
    std::shared_ptr<lumora::browser::BrowserExtensions> extensions_;
    std::shared_ptr<lumora::browser::BrowserFinishedPages> pages_;
    std::weak_ptr<KRTTranslationContext> translation_;
};

// The page's favicon and link metadata, fetched (when not stored yet) and stored in the
// profile's "Favicons" and "LinkMetadata" folders, each printed as a line; `done` runs on the
// main queue once both are printed, with 1 when the favicon's server (or the link's page) did
// not answer within the deadline, else 0. Both are fetched at once, within the one deadline. A
// page without a favicon gets the reason, as soon as it is known.
class SiteInfoFetch : public std::enable_shared_from_this<SiteInfoFetch> {
public:
    // The favicons go to the finished pages' store, the one the process keeps open; it writes
    // what it holds when the browser ends.
    static void run(const std::filesystem::path& profile, const std::shared_ptr<lumora::browser::BrowserFinishedPages>& pages,
                    const std::string& pageURL, EnvironmentDeadline deadline, std::function<void(int)> done) {
        auto fetch = std::shared_ptr<SiteInfoFetch>(
            new SiteInfoFetch(profile, pages->favicons(), pages->siteMetadataManager(), pageURL, std::move(deadline), std::move(done)));
        pages->withIconStore([fetch](auto) { fetch->askForFavicon(); });
    }

    // Before the page loads: the icon fetches of the run (the finished page's too, which the
    // run's end waits for) load their pages in the engine's off-screen views, with a page
    // time-out just after the deadline, which says what did not answer.
    static void boundIconFetches(KRTFaviconProvider& favicons, const EnvironmentDeadline& deadline,
                                 std::function<void(const KRTTouchIconFetchOperationResult&, KRTIconFetchFailure)> resultObserver = {}) {
        KRTTouchIconFetchOperation::Limits limits;
        limits.resultObserver = std::move(resultObserver);
        const auto justAfter = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.length) + std::chrono::seconds(1);
        limits.pageTimeout = justAfter;
        favicons.setTouchIconFetchOperationLimits(limits);
    }

private:
    // The favicon provider answers through the finished pages' manager, as it does for the
    // browser's interface.
    SiteInfoFetch(const std::filesystem::path& profile, std::shared_ptr<KRTFaviconProvider> favicons,
                  std::shared_ptr<KRTSiteMetadataManager> manager, const std::string& pageURL, EnvironmentDeadline deadline,
                  std::function<void(int)> done)
        : pageURL_(pageURL), deadline_(std::move(deadline)), done_(std::move(done)), manager_(std::move(manager)),
          favicons_(std::move(favicons)),
          linkMetadata_(KRTLPLinkMetadataProvider::make(profile / "LinkMetadata")) {
        // The link metadata is fetched beside the favicon, its page and images within the
        // deadline too: a picture that never comes leaves the link without it.
        // This run makes only this fetch, so its deadline bounds every link metadata read.
        webengine::LinkMetadataProvider::Limits linkLimits;
        linkLimits.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_.length);
        webengine::LinkMetadataProvider::setDefaultLimits(linkLimits);
    }

    // Why a page has no favicon, as the favicon line says it.
    static const char* absenceText(KRTIconFetchFailure failure) {
        switch (failure) {
            case KRTIconFetchFailure::RefusedAsTooLarge: return "the icon was refused as too large";
            case KRTIconFetchFailure::PageNamesNoIcon: return "the page names no icon";
            case KRTIconFetchFailure::NotFetched: break;
        }
        return "the icon could not be fetched";
    }

    void askForFavicon() {
        auto self = shared_from_this();
        // A fetch of this page's site that ends without an icon answers nothing more; the
        // operation says why.
        std::weak_ptr<SiteInfoFetch> weakSelf = self;
        const auto page = URL::parse(pageURL_);
        const auto host = page ? page->host() : std::nullopt;
        boundIconFetches(*favicons_, deadline_, [weakSelf, host](const KRTTouchIconFetchOperationResult& result,
                                                                 KRTIconFetchFailure failure) {
            if (result.touchIcon() || !host || result.host() != *host) return;
            dispatch::Queue::main()->async([weakSelf, text = std::string(absenceText(failure))] {
                if (auto fetch = weakSelf.lock()) fetch->faviconMissing(text, 0);
            });
        });
        manager_->registerSiteMetadataProvider(linkMetadata_);
        manager_->networkPathDidChange(true);
        auto request = std::make_shared<KRTFaviconRequest>(URL::parse(pageURL_), imaging::Size{16, 16}, 0, false, true);
        faviconToken_ = manager_->registerRequest(request, KRTSiteMetadataRequestPriority::High, [self](KRTSiteMetadataResponsePtr response) {
            auto favicon = std::dynamic_pointer_cast<const KRTFaviconResponse>(response);
            if (!favicon) return;
            if (favicon->favicon()) dispatch::Queue::main()->async([self] { self->faviconFound(); });
        });
        askForLinkMetadata();
        // A download that neither ends nor fails is the server not answering.
        dispatch::Queue::main()->after(deadline_.length, [self] {
            self->faviconMissing("the server did not answer within " + self->deadline_.seconds + " seconds", 1);
        });
        // The link's downloads end at the deadline; a little after it, the link waits no more.
        dispatch::Queue::main()->after(deadline_.length + std::chrono::seconds(2), [self] {
            if (!self->link_) self->linkMetadataArrived(std::nullopt, true);
        });
    }

    // The favicon's fate is known: true once, for the first to know it.
    bool settleFavicon() {
        if (faviconDone_) return false;
        faviconDone_ = true;
        manager_->cancelRequestWithToken(faviconToken_);
        return true;
    }

    void faviconMissing(const std::string& reason, int status) {
        if (!settleFavicon()) return;
        status_ = status;
        std::cout << "Favicon: none (" << reason << ")\n" << std::flush;
        faviconPrinted();
    }

    void faviconFound() {
        if (!settleFavicon()) return;
        auto self = shared_from_this();
        const auto& store = favicons_->persistenceController();
        store->iconInfoForPageURLString(pageURL_, false, [self, database = store->databaseURL()](auto info) {
            std::ostringstream line;
            if (info) {
                line << "Favicon: " << info->iconURLString() << " " << info->size().width << "x" << info->size().height << " pixels, stored in "
                     << database.string();
            } else {
                line << "Favicon: none stored";
            }
            dispatch::Queue::main()->async([self, text = line.str()] {
                std::cout << text << "\n";
                self->faviconPrinted();
            });
        });
    }

    void askForLinkMetadata() {
        auto self = shared_from_this();
        auto request = std::make_shared<KRTLPLinkMetadataRequest>(URL::parse(pageURL_), true);
        linkToken_ = manager_->registerOneTimeRequest(request, KRTSiteMetadataRequestPriority::High, [self](KRTSiteMetadataResponsePtr response) {
            auto metadata = KRTLPLinkMetadataProvider::unpackMetadataFromResponse(response);
            dispatch::Queue::main()->async([self, metadata] { self->linkMetadataArrived(metadata); });
        });
    }

    // The link's line, once known, follows the favicon's.
    void linkMetadataArrived(const std::optional<webengine::LinkMetadata>& metadata, bool timedOut = false) {
        if (link_) return;
        manager_->cancelRequestWithToken(linkToken_);
        std::ostringstream line;
        if (metadata) {
            line << "Link: title \"" << metadata->title.value_or("") << "\", summary \"" << metadata->summary.value_or("")
                 << "\", image " << (metadata->image ? metadata->image->url : std::string("none"));
        } else if (timedOut) {
            status_ = 1;
            line << "Link: none (the server did not answer within " << deadline_.seconds << " seconds)";
        } else {
            line << "Link: none";
        }
        link_ = line.str();
        if (faviconPrinted_) printLink();
    }

    void faviconPrinted() {
        faviconPrinted_ = true;
        if (link_) printLink();
    }

    void printLink() {
        if (linkPrinted_) return;
        linkPrinted_ = true;
        std::cout << *link_ << "\n" << std::flush;
        auto self = shared_from_this();
        linkMetadata_->savePendingChangesBeforeTerminationWithCompletionHandler(
            [self] { dispatch::Queue::main()->async([self] { self->done_(self->status_); }); });
    }

    const std::string pageURL_;
    const EnvironmentDeadline deadline_;
    const std::function<void(int)> done_;
    const std::shared_ptr<KRTSiteMetadataManager> manager_;
    const std::shared_ptr<KRTFaviconProvider> favicons_;
    const std::shared_ptr<KRTLPLinkMetadataProvider> linkMetadata_;
    KRTSiteMetadataRequestToken faviconToken_{};
    KRTSiteMetadataRequestToken linkToken_{};
    bool faviconDone_ = false;
    bool faviconPrinted_ = false;
    std::optional<std::string> link_;
    bool linkPrinted_ = false;
    int status_ = 0;
};

// The part of the page's picture under `rect` (clipped to the picture); none when nothing of
// it is left.
imaging::ImagePtr erasquillElementPicture(const imaging::Bitmap& page, const imaging::Rect& rect) {
    const int x0 = std::clamp(static_cast<int>(std::floor(rect.x)), 0, page.width);
    const int y0 = std::clamp(static_cast<int>(std::floor(rect.y)), 0, page.height);
    const int x1 = std::clamp(static_cast<int>(std::ceil(rect.x + rect.width)), x0, page.width);
    const int y1 = std::clamp(static_cast<int>(std::ceil(rect.y + rect.height)), y0, page.height);
    if (x1 == x0 || y1 == y0 || !page.valid()) return nullptr;
    auto part = imaging::Bitmap::filled(x1 - x0, y1 - y0, 0, 0, 0, 0);
    for (int y = y0; y < y1; ++y) std::copy_n(page.pixel(x0, y), static_cast<std::size_t>(x1 - x0) * 4, part.pixel(0, y - y0));
    return imaging::Image::withBitmap(std::move(part));
}

// The dust effect the "Erasquill" window shows while an element goes, and the page's picture
// taken just before the hide.
// The page's translation: the person asked for it on the command line, so consent is given, and
// an error the context would show is printed.
class TranslationHost : public KRTTranslationContextDelegate {
public:
    explicit TranslationHost(std::shared_ptr<WebView> view) : view_(std::move(view)) {}
    bool translationContextShowFirstTimeConsentAlert(KRTTranslationContext&, std::function<void(bool)> answer) override {
        answer(true);
        return true;
    }
    bool translationContextURLForCurrentPage(KRTTranslationContext&, std::function<void(std::string)> answer) override {
        answer(view_->url());
        return true;
    }
    bool translationContextShowTranslationErrorAlert(KRTTranslationContext&, const std::string& title, const std::string& message) override {
        std::cerr << "lumora-browser: " << title << ": " << message << "\n";
        return true;
    }

private:
    std::shared_ptr<WebView> view_;
};

// The one page's window for the translation's progress: the bar it shows is the translation's.
class TranslationProgressWindow : public KRTFluidProgressControllerWindowDelegate {
public:
    explicit TranslationProgressWindow(std::weak_ptr<KRTTranslationContext> translation) : translation_(std::move(translation)) {}
    std::shared_ptr<KRTFluidProgressStateSource> currentFluidProgressStateSource() override { return translation_.lock(); }
    void fluidProgressRocketAnimationDidComplete() override {}

private:
    std::weak_ptr<KRTTranslationContext> translation_;
};

struct ErasquillEffectState {
    std::shared_ptr<KRTErasquillEffectView> effect;
    imaging::ImagePtr pagePicture;
};

// Lets Qt handle the extensions window's events every few milliseconds from the main queue,
// so the window's state stays on the main queue's thread.
void pumpExtensionsWindow() {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    dispatch::Queue::main()->after(std::chrono::milliseconds(8), pumpExtensionsWindow);
}

}  // namespace

int main(int argc, char** argv) {
    // The program holds the authentication agent's entitlement to ask for any site's passkeys:
    // installed set-group-ID, it keeps its identity group for its connections only and is not
    // dumpable. Elsewhere (the build tree, an installation without the group) its peers read
    // its program from /proc as before: the launch agent, which connects to the browser's own
    // listener, could not read a browser that made itself not dumpable there.
    if (::getauxval(AT_SECURE) != 0) outside::ipc::hardenProcessOrExit("lumora-browser");
    // Its messages are written in pieces while the engine's and the services' threads log.
    outside::log::keepStandardErrorLinesWhole();
    Options options;
    options.profile = xdg::dataHome() / "lumora" / "Browser";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help") return help();
        if (arg == "--profile" && i + 1 < argc) options.profile = argv[++i];
        else if (arg == "--screenshot" && i + 1 < argc) options.screenshot = argv[++i];
        else if (arg == "--text") options.printText = true;
        else if (arg == "--automation-command" && i + 2 < argc) {
            options.automationCommands.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        }
        else if (arg == "--forms") options.forms = true;
        else if (arg == "--site-info") options.siteInfo = true;
        else if (arg == "--fill") options.fill = true;
        else if (arg == "--change-password") options.changePassword = true;
        else if (arg == "--change-password-requests") options.changePasswordRequests = true;
        else if (arg == "--authentication-sessions") options.authenticationSessions = true;
        else if (arg == "--script" && i + 1 < argc) options.script = argv[++i];
        else if (arg == "--account" && i + 1 < argc) options.account = argv[++i];
        else if (arg == "--passkey-request") options.passkeyRequest = true;
        else if (arg == "--translate" && i + 1 < argc) options.translateTo = argv[++i];
        else if (arg == "--history") options.history = true;
        else if (arg == "--tab-clusters") options.tabClusters = true;
        else if (arg == "--headless") options.headless = true;
        else if (arg == "--window") options.headless = false;
        else if (arg == "--password-settings") options.passwordSettings = true;
        else if (arg == "--address") options.address = true;
        else if (arg == "--extension-assistant") options.extensionAssistant = true;
        else if (arg == "--customize-extension" && i + 1 < argc) options.customizeExtension = argv[++i];
        else if (arg == "--extension" && i + 1 < argc) options.extensions.push_back(argv[++i]);
        else if (arg == "--export-extensions" && i + 1 < argc) {
            // A bare file name is one in the folder the browser was started in.
            std::error_code ec;
            options.exportExtensions = std::filesystem::absolute(argv[++i], ec);
            if (ec) options.exportExtensions = argv[i];
        }
        else if (arg == "--hide" && i + 1 < argc) {
            double x = 0, y = 0;
            char comma = 0;
            std::istringstream point(argv[++i]);
            if (!(point >> x >> comma >> y) || comma != ',' || !point.eof()) return usage();
            options.hidePoint = imaging::Point{x, y};
        }
        else if (arg == "--hidden") options.listHidden = true;
        else if (arg == "--reader") options.reader = options.reader.value_or(KRTReaderThemeWhite);
        else if (arg == "--reader-theme" && i + 1 < argc) {
            options.reader = lumora::browser::readerThemeNamed(argv[++i]);
            if (!options.reader) return usage();
        }
        else if (arg == "--unhide" && i + 1 < argc) options.unhide.push_back(argv[++i]);
        else if (arg == "--unhide-all") options.unhideAll = true;
        else if (arg == "--start-page-background" && i + 1 < argc) options.startPageBackground = argv[++i];
        else if (arg == "--tab-group" && i + 1 < argc) options.tabGroup = argv[++i];
        else if (arg == "--named-profile" && i + 1 < argc) options.namedProfile = argv[++i];
        else if (arg == "--add-web-app") options.addWebApp = true;
        else if (arg == "--web-app" && i + 1 < argc) {
            std::error_code ec;
            options.webApp = std::filesystem::absolute(argv[++i], ec);
            if (ec) options.webApp = argv[i];
        }
        else if (!arg.empty() && arg[0] != '-' && options.url.empty()) options.url = arg;
        else return usage();
    }
    // The process's analytics logger: usage events go to the system log and stay on this machine.
    KRTAnalyticsLogger::setSharedLogger(std::make_shared<lumora::browser::BrowserAnalyticsLogger>());
    // After an update the engine's experimental switches go back to their defaults.
    lumora_resetPageloomExperimentalFeaturesIfNeeded(*lumora_browserDefaults());
    // The web app process: its bundle's manifest names the page, and its container holds what it
    // keeps (its history and icons here, its website data in the web app's own store).
    ApplicationManifestPtr webAppManifest;
    if (options.webApp) {
        if (!options.url.empty() || options.addWebApp) return usage();
        lumora_setTemplateApplicationBundlePath(*options.webApp);
        webAppManifest = lumora_isWebAppProxy() ? lumora_webAppManifest() : nullptr;
        auto settings = lumora_webAppSettingsDirectoryURL();
        if (!webAppManifest || !settings) {
            std::cerr << "lumora-browser: " << options.webApp->string() << " holds no web app\n";
            return 1;
        }
        options.url = lumora_startURL(*webAppManifest).absoluteString();
        options.profile = *settings;
        setChromiumStandaloneWindow(lumora_isStandalone(*webAppManifest));
    }
    if (options.authenticationSessions) {
        if (!options.url.empty()) return usage();
        if (!chromiumExecutable()) {
            std::cerr << "lumora-browser: no Chromium executable (install the chromium package)\n";
            return 77;
        }
        setChromiumHeadless(true);
        return lumora::browser::serveAuthenticationSessions(options.profile);
    }
    auto history = lumora::browser::openBrowserHistory(options.profile);
    if (!history) {
        std::cerr << "lumora-browser: " << history.error().localizedDescription() << "\n";
        return 1;
    }
    KRTHistory::setExistingSharedHistory(*history);
    if (options.tabClusters) {
        return options.headless == false ? lumora::browser::showTabClustersInspector(**history, options.screenshot, argc, argv)
                                         : lumora::browser::printTabClusters(**history, std::cout);
    }
    if (options.history) {
        auto visits = lumora::browser::recentBrowserVisits(**history, 100);
        if (!visits) {
            std::cerr << "lumora-browser: " << visits.error().localizedDescription() << "\n";
            return 1;
        }
        for (const auto& v : *visits) std::cout << v.url << "\t" << v.title << "\n";
        return 0;
    }
    // With a window and no page the start page offers the picture, to be kept there.
    const bool offersBackground = options.url.empty() && options.headless == false;
    // A tab group's or a named profile's start page: its own background is chosen and shown.
    lumora::browser::StartPageOwner owner;
    if (options.tabGroup || options.namedProfile) {
        if ((options.tabGroup && options.namedProfile) || (options.startPageBackground.empty() && !offersBackground)) return usage();
        auto backgrounds = lumora::browser::StartPageBackgrounds::forProfile(options.profile);
        auto named = options.tabGroup ? backgrounds->tabGroupPage(*options.tabGroup) : backgrounds->namedProfilePage(*options.namedProfile);
        if (!named) {
            std::cerr << "lumora-browser: " << named.error().localizedDescription() << "\n";
            return 1;
        }
        owner = *named;
    }
    auto startPageSources = lumora::browser::StartPageSources::host(owner);
    if (!options.startPageBackground.empty() && !offersBackground) {
        // The background managers answer on the main queue: it runs until the choice is stored.
        Status chosen;
        startPageSources.chooseBackground(options.profile, options.startPageBackground, [&chosen](Status status) {
            chosen = std::move(status);
            dispatch::stopMain();
        });
        dispatch::runMain();
        if (!chosen) {
            std::cerr << "lumora-browser: " << chosen.error().localizedDescription() << "\n";
            return 1;
        }
        if (options.url.empty() && options.headless != false) return 0;
    }
    // With a window and no page, the start page; the options that need the page before it opens
    // do not apply there.
    // Serving the password manager's changes needs no window and opens no page of its own.
    if (options.changePasswordRequests) {
        if (!options.url.empty() || options.changePassword || options.fill || options.script || options.account) return usage();
        options.headless = true;
    }
    const bool startPage = options.url.empty() && options.headless == false;
    if (startPage && (options.listHidden || !options.unhide.empty() || options.unhideAll || options.passkeyRequest)) return usage();
    if ((options.url.empty() && !startPage && !options.changePasswordRequests) || (options.account && !options.fill && !options.changePassword)) return usage();
    if ((options.script && !options.changePassword) || (options.changePassword && (options.fill || startPage))) return usage();
    auto loadDeadline = deadlineFromEnvironment(kLoadDeadlineVariable, kDefaultLoadDeadlineSeconds);
    auto siteInfoDeadline = deadlineFromEnvironment(kSiteInfoDeadlineVariable, kDefaultSiteInfoDeadlineSeconds);
    for (const Status& deadline : {loadDeadline ? Status::success() : Status(loadDeadline.error()),
                                   siteInfoDeadline ? Status::success() : Status(siteInfoDeadline.error()), chromiumDeadlinesAreValid()})
        if (!deadline) {
            std::cerr << "lumora-browser: " << deadline.error().localizedDescription() << "\n";
            return 2;
        }
    if (options.listHidden) return listHiddenElements(options.profile, options.url);
    if ((!options.unhide.empty() || options.unhideAll) && hostOfURL(options.url).empty()) {
        std::cerr << "lumora-browser: " << options.url << " names no site\n";
        return 2;
    }
    if (options.customizeExtension && (startPage || options.headless.value_or(false) || options.extensionAssistant)) {
        std::cerr << "lumora-browser: --customize-extension needs a window and a page, without --extension-assistant\n";
        return 2;
    }
    if (options.extensionAssistant && (startPage || options.headless.value_or(false))) {
        std::cerr << "lumora-browser: --extension-assistant needs a window and a page\n";
        return 2;
    }
    if (options.passkeyRequest && options.headless.value_or(false)) {
        std::cerr << "lumora-browser: --passkey-request needs a window\n";
        return 2;
    }
    // While the browser runs, services that watch it (the tab group sync) see it running. A web
    // app is a program of its own to them: it runs under its bundle's identifier.
    const std::string runningAs = options.webApp ? lumora_templateApplicationBundleIdentifier().value_or("")
                                                 : std::string(lumora_lumoraApplicationPlatformBundleIdentifier());
    auto runningInstance = ipc::ProcessMonitor::announceRunningInstance(runningAs);
    if (!runningInstance) std::cerr << "lumora-browser: " << runningInstance.error().localizedDescription() << "\n";
    if (!chromiumExecutable()) {
        std::cerr << "lumora-browser: no Chromium executable (install the chromium package)\n";
        return 77;
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool headless = options.headless.value_or(!(display && *display) && !(wayland && *wayland));
    setChromiumHeadless(headless);

    WebViewConfiguration configuration;
    // The profile folder's profile is the browser's default one: its stores are the folder's,
    // where the privacy report reads what its pages loaded and had refused.
    lumora::browser::keepPrivacyReportStoresInProfile(options.profile, options.webApp.has_value());
    // A web app's own store, else the browser's default store with the properties every store
    // shares.
    configuration.websiteDataStore = lumora_defaultDataStore();
    if (!configuration.websiteDataStore) {
        std::cerr << "lumora-browser: the web app's website data cannot be kept\n";
        return 1;
    }
    // Blocked requests: the privacy lists' tracker blocking rules (when compiled) join the pages'
    // content, and each request the content rules refuse is counted in the profile.
    using lumora::browser::BrowserBlockedRequests;
    auto trackerRules = BrowserBlockedRequests::addTrackerBlockingRules(configuration.userContentController, BrowserBlockedRequests::defaultRulesDirectory());
    if (!trackerRules) std::cerr << "lumora-browser: pages load without tracker blocking: " << trackerRules.error().localizedDescription() << "\n";
    auto blockedRequests = BrowserBlockedRequests::open(options.profile);
    if (!blockedRequests) std::cerr << "lumora-browser: blocked requests are not counted: " << blockedRequests.error().localizedDescription() << "\n";
    auto autoFill = std::make_shared<KRTAutoFillJavaScriptInjectionController>(std::make_shared<KRTUserScriptProvider>(),
                                                                               lumora_sharedUIContentWorld());
    autoFill->addUserScriptsToUserContentController(configuration.userContentController);
    lumora_addSearchEngineBannerDetection(configuration.userContentController);
    // With a window, a page's public key credential requests go to the authentication agent, whose
    // sheet asks the person; the engine's own security key dialog never shows for them.
    std::shared_ptr<lumora::browser::BrowserWebAuthentication> webAuthentication;
    if (!headless) {
        if (!KRTMainBundleApplicationIdentifier())
            KRTSetMainBundleApplicationIdentifier(std::string(lumora_lumoraApplicationPlatformBundleIdentifier()));
        webAuthentication = lumora::browser::BrowserWebAuthentication::make();
        webAuthentication->onReport = [](const std::string& line) { std::cerr << line << "\n"; };
        webAuthentication->addTo(*configuration.userContentController);
        outside::webengine::setEngineWebAuthenticationEnabled(false);
    }
    auto autoFillReporter = std::make_shared<AutoFillReporter>();
    auto extensions = lumora::browser::BrowserExtensions::start({options.profile, options.extensions});
    if (!extensions) {
        std::cerr << "lumora-browser: " << outside::lm::printableText(extensions.error().localizedDescription()) << "\n";
        return 1;
    }
    // An extension's page named by its lasting address (the extension's composed identifier as
    // host) opens under the address the extension is served under in this run.
    if (auto url = outside::URL::parse(options.url); url && lumora_isLumoraExtensionURL(*url))
        if (auto loadable = (*extensions)->controller()->canonicalURLForWebExtensionURL(options.url)) options.url = *loadable;
    // Extensions' enabled state and the new tab page follow the user's other devices from
    // the start; the manager reaches the sync service when it needs it, asks the profile's
    // extensions controller for its states and hands it the cloud's decisions.
    if (auto* cloud = KRTCloudExtensionStateManager::sharedManager()) cloud->addProvider((*extensions)->controller());
    auto finishedPages = lumora::browser::BrowserFinishedPages::make(options.profile, *history);
    finishedPages->setTabsOffscreen(headless);
    if (options.siteInfo) {
        SiteInfoFetch::boundIconFetches(*finishedPages->favicons(), *siteInfoDeadline);
        finishedPages->setIconDownloadDeadline(siteInfoDeadline->length + std::chrono::seconds(1));
    }
    // The start page and the completion list ask for the sites' icons through the finished
    // pages' favicon requests, answered from the store those pages write.
    startPageSources.faviconRequests = [finishedPages](auto use) { finishedPages->withFaviconRequests(std::move(use)); };
    auto recorder = std::make_shared<HistoryRecorder>(*history, autoFill, *extensions, finishedPages);
    // Sandboxed callers reach the user's shared links through the browser while it runs; when
    // it cannot be offered, the browser runs without it.
    auto broker = lumora::browser::BrowserSandboxBrokerService::start();
    if (!broker) std::cerr << "lumora-browser: the sandbox broker is not offered: " << broker.error().localizedDescription() << "\n";
    // With a window, the extensions' toolbar items and the site access prompt get one too.
    std::unique_ptr<QApplication> qtApp;
    std::unique_ptr<ui::AppHost> windowHost;
    std::unique_ptr<ui::qt::Application> windows;
    auto erasquillEffect = std::make_shared<ErasquillEffectState>();
    // With a window, focusing a sign-in field opens the account picker over the site's saved
    // accounts, and submitting a form with a password the store does not hold offers to save
    // it; without a password store there is nothing to offer, no picker and no offer.
    std::shared_ptr<lumora::browser::BrowserAccountPicker> accountPicker;
    std::shared_ptr<lumora::browser::BrowserPasswordSaver> passwordSaver;
    std::shared_ptr<lumora::browser::BrowserStrongPasswordOffer> strongPassword;
    std::shared_ptr<lumora::browser::BrowserCredentialPicker> credentialPicker;
    std::optional<VXDependencyStoreProxy::Scope> accountPickerStores;
    std::shared_ptr<lumora::browser::BrowserPasswordSettings> passwordSettings;
    std::shared_ptr<lumora::browser::BrowserStartPage> startPageWindow;
    std::shared_ptr<lumora::browser::BrowserExtensionAssistant> extensionAssistant;
    std::shared_ptr<lumora::browser::BrowserExtensionCustomization> extensionCustomization;
    // A password change fills the site's forms itself: the picker, the strong password offer and
    // the save offer would answer its own focus and submission.
    if (!headless && !options.changePassword && !options.changePasswordRequests) {
        if (auto store = openSavedAccountStore(true)) {
            auto quirks = KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(false);
            accountPicker = lumora::browser::BrowserAccountPicker::make(autoFill, *store, quirks);
            // The agent knows this browser's passkey requests by the browser's identifier.
            if (!KRTMainBundleApplicationIdentifier())
                KRTSetMainBundleApplicationIdentifier(std::string(lumora_lumoraApplicationPlatformBundleIdentifier()));
            accountPicker->onReport = [](const std::string& line) { std::cerr << line << "\n"; };
            accountPickerStores.emplace(accountPicker->dependencies());
            credentialPicker = lumora::browser::BrowserCredentialPicker::make(*store);
            credentialPicker->onReport = [](const std::string& line) { std::cerr << line << "\n"; };
            passwordSaver = lumora::browser::BrowserPasswordSaver::make(*store);
            passwordSaver->onReport = [](const std::string& line) { std::cerr << line << "\n"; };
            strongPassword = lumora::browser::BrowserStrongPasswordOffer::make(autoFill, nullptr);
            strongPassword->onReport = [](const std::string& line) { std::cerr << line << "\n"; };
            std::weak_ptr<lumora::browser::BrowserPasswordSaver> saver = passwordSaver;
            strongPassword->onPasswordFilled = [saver](const std::string& origin, const std::string& password) {
                if (auto strong = saver.lock()) strong->noteGeneratedPassword(origin, password);
            };
        } else {
            std::cerr << "lumora-browser: cannot open the password store: " << store.error().localizedDescription() << "\n";
        }
    }
    if (!headless) {
        qtApp = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName("lumora-browser");
        auto siteAccess = (*extensions)->siteAccess();
        std::vector<ui::Scene> scenes{ui::Scene::WindowGroup("Extensions", "extensions",
                                                             [siteAccess] { return ui::Element(lumora::browser::BrowserSiteAccessView{siteAccess}); }),
                                      ui::Scene::WindowGroup("Erasquill", "erasquill", [erasquillEffect] {
                                          return erasquillEffect->effect ? erasquillEffect->effect->view() : ui::Element();
                                      })};
        if (accountPicker) scenes.push_back(accountPicker->scene());
        if (passwordSaver) scenes.push_back(passwordSaver->scene());
        if (strongPassword) scenes.push_back(strongPassword->scene());
        if (credentialPicker) scenes.push_back(credentialPicker->scene());
        if (options.address)
            scenes.push_back(lumora::browser::BrowserCompletion::forHistory(**history, Defaults::standard(), options.profile, startPageSources.faviconRequests)->scene());
        if (options.passwordSettings) {
            passwordSettings = lumora::browser::BrowserPasswordSettings::make();
            scenes.push_back(passwordSettings->scene());
        }
        // What a person thinks of a generated extension, and a creation that failed, is kept in
        // the profile, closed to other users.
        KRTVimbleExtensionFeedbackController::sharedController().setServiceMaker(
            KRTVimbleExtensionFeedbackController::serviceKeptIn(options.profile / "Feedback"));
        // Once a day, the number of generated extensions goes to the process's analytics logger.
        KRTAnalyticsLogger::sharedLogger()->scheduleVimbleExtensionsDailyReport();
        if (options.customizeExtension) {
            extensionCustomization =
                lumora::browser::BrowserExtensionCustomization::make(KRTVimbleExtensionsDatabaseController::shared(), (*extensions)->controller(),
                                                                     options.profile / "Feedback");
            scenes.push_back(extensionCustomization->scene());
            scenes.push_back(extensionCustomization->progressScene());
        }
        if (options.extensionAssistant) {
            extensionAssistant = lumora::browser::BrowserExtensionAssistant::make((*extensions)->controller());
            scenes.push_back(extensionAssistant->scene());
            scenes.push_back(extensionAssistant->progressScene());
        }
        if (startPage) {
            auto opened = lumora::browser::BrowserStartPage::open(options.profile, *history, startPageSources);
            if (!opened) {
                std::cerr << "lumora-browser: the start page could not be opened: " << opened.error().localizedDescription() << "\n";
                return 1;
            }
            startPageWindow = *opened;
            scenes.push_back(startPageWindow->scene());
        }
        windowHost = std::make_unique<ui::AppHost>("lumora-browser", std::move(scenes));
        ui::qt::Application::Options windowOptions;
        windowOptions.windowWidth = 640;
        windowOptions.windowHeight = 200;
        windows = std::make_unique<ui::qt::Application>(*windowHost, windowOptions);
        if (accountPicker) accountPicker->setWindows(windowHost.get(), windows.get());
        if (passwordSaver) passwordSaver->setWindows(windowHost.get(), windows.get());
        if (strongPassword) strongPassword->setWindows(windowHost.get(), windows.get());
        if (credentialPicker) credentialPicker->setWindows(windowHost.get(), windows.get());
        if (extensionAssistant) extensionAssistant->setWindows(windowHost.get(), windows.get());
        if (extensionCustomization) extensionCustomization->setWindows(windowHost.get(), windows.get());
        if (options.address) {
            windowHost->openWindow("address");
            windows->sync();
        }
        if (passwordSettings) {
            passwordSettings->setWindows(windowHost.get(), windows.get());
            if (!passwordSettings->show()) std::cerr << "lumora-browser: the password settings were dismissed\n";
        }
        if (startPageWindow) {
            windowHost->openWindow("start-page");
            windows->sync();
            for (std::size_t i = 0; i < windowHost->windowCount(); ++i)
                if (auto* window = windowHost->windowSceneID(i) == "start-page" ? windows->windowShowing(windowHost->window(i)) : nullptr)
                    window->resize(lumora::browser::BrowserStartPage::kWindowWidth, lumora::browser::BrowserStartPage::kWindowHeight);
            // Said once the window shows what the page loaded, drawn.
            startPageWindow->reload([&windows] {
                windows->sync();
                QApplication::processEvents(QEventLoop::AllEvents, 50);
                std::cerr << "lumora-browser: the start page is shown\n";
            });
            if (!options.startPageBackground.empty())
                startPageWindow->offerBackground(options.startPageBackground, [page = std::weak_ptr(startPageWindow), &windows] {
                    windows->sync();
                    QApplication::processEvents(QEventLoop::AllEvents, 50);
                    auto shown = page.lock();
                    if (!shown) return;
                    const auto now = shown->content.get();
                    if (now.offeredBackground) std::cerr << "lumora-browser: the start page offers the background " << now.offeredBackgroundName << "\n";
                    else std::cerr << "lumora-browser: " << now.backgroundChoiceProblem << "\n";
                });
        }
        dispatch::Queue::main()->async(pumpExtensionsWindow);
        // The bar shows what the extensions set on their items since.
        (*extensions)->refreshToolbarActionsEvery(2);
    }
    int status = 0;
    std::shared_ptr<WebView> view;
    // `--reader`: the reader over the page, kept while the browser runs.
    std::shared_ptr<WebView> readerView;
    auto erasquillHost = std::make_shared<ErasquillHost>(options.profile, configuration.userContentController);
    erasquillHost->userDefinedContentBlockerManager()->addUserDefinedContentBlockerObserver(erasquillHost);
    std::shared_ptr<KRTErasquillController> erasquill;
    if (windowHost) {
        erasquillHost->pictureBeforeHiding = [&view, erasquillEffect](std::function<void()> hide) {
            view->takeSnapshot([erasquillEffect, hide](Result<Data> png) {
                erasquillEffect->pagePicture = png ? imaging::Image::withData(*png) : nullptr;
                hide();
            });
        };
        // Only a hide whose picture was taken before plays: afterwards the element is gone.
        erasquillHost->playHidingEffect = [&view, &windowHost, &windows, erasquillEffect](const imaging::Rect& rect) {
            auto page = std::exchange(erasquillEffect->pagePicture, nullptr);
            const auto* bitmap = page ? page->decodedBitmap() : nullptr;
            auto picture = bitmap ? erasquillElementPicture(*bitmap, rect) : nullptr;
            if (!picture) return;
            const double width = view->frame().width, height = view->frame().height;
            auto effect = KRTErasquillEffectView::make(KRTErasquillEffectView::imageForErasquillEffect(picture, rect, {width, height}, 1),
                                                       {0, 0, width, height});
            erasquillEffect->effect = effect;
            windowHost->openWindow("erasquill");
            windows->sync();
            for (std::size_t i = 0; i < windowHost->windowCount(); ++i)
                if (auto* window = windowHost->windowSceneID(i) == "erasquill" ? windows->windowShowing(windowHost->window(i)) : nullptr)
                    window->resize(640, static_cast<int>(640 * height / width));
            effect->startEffectWithCompletion([&windowHost, &windows, erasquillEffect, shown = effect.get()] {
                if (erasquillEffect->effect.get() != shown) return;
                erasquillEffect->effect.reset();
                for (std::size_t i = windowHost->windowCount(); i-- > 0;) {
                    if (windowHost->windowSceneID(i) != "erasquill") continue;
                    // The Qt window is deleted later, from an event loop this host does not
                    // run: it goes out of sight now.
                    if (auto* window = windows->windowShowing(windowHost->window(i))) window->hide();
                    windowHost->closeWindow(i);
                }
                windows->sync();
            });
        };
    }
    // Translates the loaded page from its own language to the one asked for, then goes on; a
    // language the translator cannot reach (or a translation that fails) stops the browser.
    std::shared_ptr<TranslationHost> translationHost;
    std::shared_ptr<KRTTranslationContext> translation;
    std::shared_ptr<dispatch::Timer> translationWatch;
    auto translationProgress = KRTFluidProgressController::make();
    std::shared_ptr<TranslationProgressWindow> translationProgressWindow;
    auto translate = [&](std::function<void()> then, std::function<void()> fail) {
        Defaults::standard()->registerDefaults(defaultTranslationPreferenceValues());
        // The text inside the page's images is translated by the engine, through our translator.
        outside::translation::bindImageAnalysisToSharedTranslator();
        translationHost = std::make_shared<TranslationHost>(view);
        translation = KRTTranslationContext::translationContextWithWebView(view, translationHost);
        if (!translation) {
            std::cerr << "lumora-browser: this page cannot be translated\n";
            return fail();
        }
        (*extensions)->setPageTranslationContext(translation);
        recorder->setTranslationContext(translation);
        // The translation drives the page's progress as a load would.
        translationProgressWindow = std::make_shared<TranslationProgressWindow>(translation);
        translationProgress->setWindowDelegate(translationProgressWindow);
        translation->setFluidProgressController(translationProgress);
        view->pageText([&, then, fail](Result<std::string> original) {
            std::string before = original ? *original : std::string();
            translation->setWebpageLocaleWithExtractedTextSamples({before}, view->url(), [&, then, fail, before](std::string locale) {
                if (locale.empty() || !translation->validateTargetLocale(options.translateTo)) {
                    std::cerr << "lumora-browser: The language pair " << (locale.empty() ? "?" : locale) << " > " << options.translateTo
                              << " is unavailable\n";
                    return fail();
                }
                translation->requestTranslatingWebpageToLocale(options.translateTo, nullptr);
                // The page is translated once the context shows the translation, every paragraph
                // it found at first is filled in, and the page's text has changed; an error, or a
                // minute without it, fails.
                auto ticks = std::make_shared<int>(0);
                translationWatch = dispatch::Timer::make(dispatch::Queue::main(), std::chrono::milliseconds(250), true, [&, then, fail, before, ticks] {
                    if (!translationWatch || translationWatch->isCancelled()) return;
                    auto state = translation->state();
                    if (state == KRTTranslationStateError || ++*ticks > 240) {
                        translationWatch->cancel();
                        if (state != KRTTranslationStateError) std::cerr << "lumora-browser: the page was not translated in time\n";
                        return fail();
                    }
                    if (state != KRTTranslationStateShowingTranslation || translation->estimatedProgressWithScope(0) < 1.0) return;
                    view->pageText([&, then, before](Result<std::string> now) {
                        if (!translationWatch || translationWatch->isCancelled() || !now || *now == before) return;
                        translationWatch->cancel();
                        then();
                    });
                });
            });
        });
    };
    // A server that never answers, or answers too slowly, is said at the load deadline. Without
    // a window nobody watches the page, so that ends the run; a window stays open.
    auto loadAnswered = std::make_shared<bool>(false);
    // How long the page took to load: a password change gets the rest of its time.
    double pageLoadSeconds = 0;
    auto loadPage = [&, loadAnswered] {
        dispatch::Queue::main()->after(loadDeadline->length, [loadAnswered, headless, seconds = loadDeadline->seconds] {
            if (*loadAnswered) return;
            std::cerr << "lumora-browser: the page did not load within " << seconds << " seconds\n";
            if (headless) dispatch::stopMain(1);
        });
        const auto loadStarted = dispatch::now();
        view->load(options.url, [&, loadAnswered, loadStarted](Status loaded) {
            *loadAnswered = true;
            pageLoadSeconds = std::chrono::duration<double>(dispatch::now() - loadStarted).count();
            if (!loaded) {
                status = 1;
                if (headless) dispatch::stopMain(1);
                return;
            }
            // Wait for the visit to be recorded (its title read) before anything else.
            view->evaluateJavaScript("document.title", std::nullopt, nullptr, [&](Result<Value>) {
                // The start page beside the page counts the page's own loads in its privacy report.
                if (startPageWindow) startPageWindow->pageWasOpened(view);
                // The run ends once the page's icon and topic are kept (ten seconds at most).
                auto stop = [&] {
                    if (headless) finishedPages->whenIdle(std::chrono::seconds(10), [&] { dispatch::stopMain(status); });
                };
                auto finish = [&, stop] {
                    if (extensionAssistant) extensionAssistant->showCreationWindow(view);
                    if (extensionCustomization) {
                        auto kept = extensionCustomization->savedExtensionNamed(*options.customizeExtension);
                        if (!kept) {
                            std::cerr << "lumora-browser: no kept generated extension is named " << outside::lm::printableText(*options.customizeExtension) << "\n";
                            status = 1;
                            return dispatch::stopMain(1);
                        }
                        // Shown once the browser has it: its websites are the ones it asks for.
                        auto shown = extensionCustomization;
                        shown->controller()->configure(view, (*extensions)->controller());
                        shown->controller()->loadExtension(kept, false, true, [shown, kept, view] { shown->showCustomizationWindow(kept, view); });
                    }
                    if (options.exportExtensions.empty()) return stop();
                    (*extensions)->exportExtensions(options.exportExtensions, [&, stop](std::optional<Error> error) {
                        if (error) {
                            std::cerr << "lumora-browser: the extensions were not exported: " << error->localizedDescription() << "\n";
                            status = 1;
                        }
                        stop();
                    });
                };
                // Adding the page as a web app; in a web app, its manifest brought up to date.
                auto webApps = [&, finish] {
                    if (options.addWebApp) {
                        auto places = lumora::browser::WebAppPlaces::user();
                        if (!places) {
                            std::cerr << "lumora-browser: no web app was added: " << places.error().localizedDescription() << "\n";
                            status = 1;
                            return finish();
                        }
                        return lumora::browser::addPageAsWebApp(view, *places, [&, finish](Result<lumora::browser::WebAppInstallation> added) {
                            if (!added) {
                                std::cerr << "lumora-browser: no web app was added: " << added.error().localizedDescription() << "\n";
                                status = 1;
                            } else {
                                std::cout << "Web app: added \"" << outside::lm::printableText(added->name) << "\" as " << added->bundle.string()
                                          << ", started by " << added->desktopEntry.string() << "\n" << std::flush;
                            }
                            finish();
                        });
                    }
                    if (!options.webApp) return finish();
                    lumora::browser::updateWebAppManifestFromPage(view, [finish](bool updated) {
                        std::cout << (updated ? "Web app: the stored manifest was updated\n" : "Web app: the stored manifest is current\n") << std::flush;
                        finish();
                    });
                };
                auto snapshot = [&, webApps] {
                    if (options.reader)
                        return lumora::browser::showReader(view, *options.reader, options.screenshot,
                                                           [&, webApps](std::shared_ptr<WebView> reader) {
                                                               if (!reader) status = 1;
                                                               // Shown in the window until the browser ends.
                                                               readerView = std::move(reader);
                                                               webApps();
                                                           });
                    if (options.screenshot.empty()) return webApps();
                    view->takeSnapshot([&, webApps](Result<Data> png) {
                        if (!png) {
                            std::cerr << "lumora-browser: no snapshot: " << png.error().localizedDescription() << "\n";
                            status = 1;
                        } else if (auto written = outside::writeFileAtomically(options.screenshot, *png, 0644); !written) {
                            std::cerr << "lumora-browser: the picture could not be saved to " << options.screenshot << ": "
                                      << written.error().localizedDescription() << "\n";
                            status = 1;
                        }
                        webApps();
                    });
                };
                auto hide = [&, snapshot] {
                    auto url = URL::parse(view->url());
                    erasquill->loadContentBlockerForHost(url && url->host() ? *url->host() : std::string());
                    if (!options.hidePoint) return snapshot();
                    erasquillHost->hideElementAtPoint(erasquill, *options.hidePoint, [&, snapshot](bool hid) {
                        if (!hid) {
                            std::cerr << "lumora-browser: no element to hide there\n";
                            status = 1;
                        }
                        snapshot();
                    });
                };
                auto forms = [&, hide] {
                    if (!options.forms) return hide();
                    autoFill->metadataForAllFormsInAllFramesOfWebView(view, KRTFormMetadataRequestType::Normal,
                                                                      [hide](std::vector<FrameInfo> frames, std::vector<KRTFormMetadata> found) {
                                                                          for (std::size_t i = 0; i < found.size() && i < frames.size(); ++i)
                                                                              std::cout << "AutoFill: " << describeForm(found[i]) << " in " << frames[i].url << "\n";
                                                                          if (found.empty()) std::cout << "AutoFill: no forms\n";
                                                                          hide();
                                                                      });
                };
                auto siteInfo = [&, forms] {
                    if (!options.siteInfo) return forms();
                    SiteInfoFetch::run(options.profile, finishedPages, view->url(), *siteInfoDeadline, [&, forms](int result) {
                        if (result) status = result;
                        forms();
                    });
                };
                auto automation = [&, siteInfo] {
                    runAutomationCommands(view, options.automationCommands, 0, [&, siteInfo](int result) {
                        if (result) status = result;
                        siteInfo();
                    });
                };
                auto text = [&, automation] {
                    if (!options.printText) return automation();
                    view->pageText([&, automation](Result<std::string> text) {
                        if (text) std::cout << *text << "\n";
                        automation();
                    });
                };
                // A saved account is filled before the page's text is read.
                auto fill = [&, text] {
                    if (options.changePassword)
                        return lumora::browser::changeSavedPassword(view, autoFill, {options.account, options.script, pageLoadSeconds}, [&, text](int result) {
                            if (result) status = result;
                            text();
                        });
                    if (!options.fill) return text();
                    fillSavedAccount(view, autoFill, options.account, [&, text](int result) {
                        if (result) status = result;
                        text();
                    });
                };
                // The site's passkey request is answered before anything else is done.
                auto passkey = [&, fill] {
                    if (!options.passkeyRequest) return fill();
                    auto url = URL::parse(view->url());
                    const std::string site = url && url->host() ? *url->host() : std::string();
                    if (!credentialPicker) {
                        status = 1;
                        return fill();
                    }
                    credentialPicker->onFinished = [&, fill](const lumora::browser::BrowserCredentialPicker::Outcome& outcome) {
                        // Cancelling ends the run: nothing else was asked for this page.
                        if (!outcome.chosenUser) {
                            std::cerr << "lumora-browser: the passkey request was cancelled\n";
                            status = 1;
                            return dispatch::stopMain(1);
                        }
                        std::cout << "Passkeys: chose " << *outcome.chosenUser << std::endl;
                        fill();
                    };
                    // A site's request names no kind of authenticator: a security key serves too.
                    if (!credentialPicker->presentPasskeyRequest(site, {.allowsSecurityKeys = true})) {
                        status = 1;
                        fill();
                    }
                };
                if (options.translateTo.empty()) return passkey();
                translate(passkey, [&, stop] {
                    status = 1;
                    stop();
                });
            });
        });
    };
    auto openPage = [&] {
        view = WebView::make({0, 0, 1280, 800}, configuration);
        view->setNavigationDelegate(recorder);
        if (blockedRequests) (*blockedRequests)->attach(view);  // blocked requests counted
        (*extensions)->attachPage(view);
        autoFill->addFocusObserver(autoFillReporter, view);
        if (accountPicker) {
            accountPicker->attach(view);
            autoFill->addFocusObserver(accountPicker, view);
        }
        if (passwordSaver) autoFill->addFocusObserver(passwordSaver, view);
        if (strongPassword) {
            strongPassword->attach(view);
            autoFill->addFocusObserver(strongPassword, view);
        }
        erasquill = KRTErasquillController::make(view);
        erasquill->setDelegate(erasquillHost);
        // The host's earlier edits are rules of the page's user content, in before it loads;
        // those the person asked to show again go first.
        if (options.unhide.empty() && !options.unhideAll) return erasquillHost->installContentRules(hostOfURL(options.url), loadPage);
        erasquillHost->unhide(hostOfURL(options.url), options.unhide, options.unhideAll, [&, loadPage](bool found) {
            if (!found) status = 1;
            erasquillHost->installContentRules(hostOfURL(options.url), loadPage);
        });
    };
    // The page opens once the extensions are in the engine, so they see it from its start. From
    // the start page, the site the person chooses opens then (in the same page when one is open).
    bool engineIdle = false;
    // Whether the person closed the page's window (a site chosen later opens a new one).
    bool pageWindowClosed = false;
    if (startPageWindow)
        startPageWindow->onOpenSite = [&](const std::string& url) {
            std::cerr << "lumora-browser: opening " << url << " from the start page\n";
            options.url = url;
            if (!engineIdle) return;
            if (view && !pageWindowClosed) return erasquillHost->installContentRules(hostOfURL(url), loadPage);
            pageWindowClosed = false;
            openPage();
        };
    // Closing the browser's last window ends it: its windows are the page's and the start page's;
    // the others (the extensions bar, the assistant, the panels) stand for parts of the page's
    // window and go with it.
    std::shared_ptr<dispatch::Timer> windowWatch;
    if (windowHost) {
        auto startPageShown = [&] {
            for (std::size_t i = 0; i < windowHost->windowCount(); ++i)
                if (windowHost->windowSceneID(i) == "start-page") return true;
            return false;
        };
        auto endWithoutWindows = [&, startPageShown] {
            const bool pageShown = view && !pageWindowClosed;
            const bool startPageClosed = startPageWindow && !startPageShown();
            if (pageShown || (startPageWindow && !startPageClosed) || !(pageWindowClosed || startPageClosed)) return;
            if (windowWatch) windowWatch->cancel();
            std::cerr << "lumora-browser: the last window was closed\n";
            dispatch::stopMain(status);
        };
        recorder->onPageClosed = [&, endWithoutWindows] {
            pageWindowClosed = true;
            endWithoutWindows();
        };
        if (startPageWindow) windowWatch = dispatch::Timer::make(dispatch::Queue::main(), std::chrono::milliseconds(200), true, endWithoutWindows);
    }
    dispatch::Queue::main()->async([&] {
        (*extensions)->whenEngineIsIdle([&](std::optional<Error> error) {
            if (error) std::cerr << "lumora-browser: an extension did not load: " << outside::lm::printableText(error->localizedDescription()) << "\n";
            engineIdle = true;
            if (options.changePasswordRequests) {
                auto makeView = [&configuration] { return WebView::make({0, 0, 1280, 800}, configuration); };
                return lumora::browser::serveChangeRequests(makeView, autoFill, [](int result) { dispatch::stopMain(result); });
            }
            if (!options.url.empty()) openPage();
        });
    });
    // With a window, the password manager's compact list asks which page it shows, to offer
    // that site's accounts; without one there is no page in front to ask about.
    std::shared_ptr<desktop::BrowserPagePublisher> pagePublisher;
    if (windowHost) {
        // The browser names itself as the application registry knows it, so that the list,
        // which finds the browser in front through the registry, asks it by the same location;
        // a browser run from outside an installation (no record) names its program.
        desktop::RunningApplication self{"com.zantic.Lumora", "Lumora", std::nullopt, false};
        if (const auto record = desktop::ApplicationRegistry::recordOfRunningProgram()) {
            self.bundleIdentifier = record->bundleIdentifier;
            self.localizedName = record->localizedName;
            self.bundleLocation = record->bundleURL;
        } else {
            std::error_code noPath;
            self.bundleLocation = std::filesystem::read_symlink("/proc/self/exe", noPath);
        }
        auto published = desktop::BrowserPagePublisher::start([&view, self] {
            desktop::BrowserPagePublisher::Page page{self, std::nullopt};
            if (view && !view->url().empty()) page.url = view->url();
            return page;
        });
        if (published) pagePublisher = published.value();
        else std::cerr << "lumora-browser: its page is not offered to the password manager: " << published.error().localizedDescription() << "\n";
    }
    int result = dispatch::runMain(true);
    if (windowWatch) windowWatch->cancel();
    recorder->onPageClosed = nullptr;
    finishedPages->savePendingChanges();
    pagePublisher.reset();
    if (startPageWindow) startPageWindow->onOpenSite = nullptr;
    startPageWindow.reset();
    // Background assets being installed are finished before the process ends.
    if (startPage) lumora::browser::StartPageBackgrounds::forProfile(options.profile)->savePendingChangesBeforeTermination();
    if (translationWatch) translationWatch->cancel();
    translation.reset();
    if (erasquill) erasquill->invalidate();
    readerView.reset();
    view.reset();
    if (accountPicker) accountPicker->setWindows(nullptr, nullptr);
    accountPicker.reset();
    if (passwordSaver) passwordSaver->setWindows(nullptr, nullptr);
    passwordSaver.reset();
    if (strongPassword) strongPassword->setWindows(nullptr, nullptr);
    if (credentialPicker) credentialPicker->setWindows(nullptr, nullptr);
    credentialPicker.reset();
    strongPassword.reset();
    windows.reset();
    windowHost.reset();
    // The shared extension state manager lives to the process's end and would keep the
    // extensions controller, and with it the store's engine, past it.
    if (auto* cloud = KRTCloudExtensionStateManager::sharedManagerIfCreated()) cloud->removeProvider((*extensions)->controller());
    // The engine ends here, asked to close so its profile records a clean exit, whatever
    // still holds the store.
    configuration.websiteDataStore->shutDownEngine();
    return result ? result : status;
}
