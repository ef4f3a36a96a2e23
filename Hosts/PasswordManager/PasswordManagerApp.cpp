#include "Hosts/PasswordManager/PasswordManagerApp.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "Hosts/PasswordManager/LinkHandOver.h"
#include "Hosts/PasswordManager/PasswordManagerWindows.h"
#include "Lockwell/Model/GroupAccountSync.h"
#include "Lockwell/Model/GroupAccountSyncRunner.h"
#include "Lockwell/Model/LocalSharingGroups.h"
#include "Lockwell/Model/LocalSharingGroupsMemberData.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AppState/VXFrontmostApplication.h"
#include "Lockwell/AppShell/VXCredentialExchangeExportFlow.h"
#include "Lockwell/AppShell/VXDesqApplicationDelegate.h"
#include "Lockwell/AutomaticPasswordChange/AutomaticPasswordChangeCLITrigger.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Lockwell/AutomaticPasswordChange/VXHalvoAutomaticPasswordChangeProxy.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Desktop/PrivacyConsent.h"
#include "Outside/Desktop/UserActivity.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Vaultring/VaultringSharingGroupManager.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"

namespace outside::passwordmanager {

namespace {

constexpr const char* kUsage = R"(usage: lumora-password-manager [--mini-list] [--import-credentials TOKEN] [URL...]
       lumora-password-manager --help

Opens the password manager on your saved accounts. Each URL (an otpauth or
otpauth-migration link, or one of the app's own links) is opened in a window
that shows no sheet, else in a new one. When the password manager already
runs, the URLs go to its windows and this start ends. The desktop tray's entry
opens the compact password list: the accounts and codes of the page the
browser shows first, then the newest accounts.

Options:
  --mini-list  open the compact password list at start too
  --import-credentials TOKEN
               accept the accounts another credential manager offers under
               TOKEN (a UUID): the import shows once they have arrived
  --help, -h   print this help

Environment:
  LUMORA_MINI_LIST_SCREENSHOT=FILE.png  saves the compact password list's
               window once it shows the accounts, then ends

See the manual: man lumora-password-manager (docs/man/lumora-password-manager.1.md)
)";

// Pumping state lives here because the pump reschedules itself on the main queue.
struct Pump {
    PasswordManagerWindows* windows = nullptr;
    const AppOptions* options = nullptr;
    std::shared_ptr<VXAccountStore> accountStore;
    // Pumps run since the accounts loaded; the window gets a few to lay the rows out.
    int pumpsSinceLoaded = -1;
    bool finished = false;
    // Where the compact list's window is saved once it shows the accounts (empty: not).
    std::string miniListScreenshot;
    int miniListPumps = 0;
};

// Saves the compact list's window once its rows are laid out; true when done (saved or not).
bool saveMiniListWhenShown(Pump& pump) {
    QWidget* window = pump.windows->miniVorerodidWindow();
    if (!window || !pump.accountStore || !pump.accountStore->hasLoadedAccounts.get()) return false;
    // A few turns to lay the rows out and to hear from the browser.
    if (++pump.miniListPumps < 40) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!window->grab().save(QString::fromStdString(pump.miniListScreenshot), "PNG")) {
        std::fprintf(stderr, "lumora-password-manager: could not save %s\n", pump.miniListScreenshot.c_str());
        return true;
    }
    std::printf("%s\n", pump.miniListScreenshot.c_str());
    std::fflush(stdout);
    return true;
}

void pumpQt(std::shared_ptr<Pump> pump) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    ui::AppHost& host = pump->windows->host();
    // The app ends with its last main window or from its Quit command.
    if (host.windowCount() == 0 || host.quitRequested()) {
        dispatch::stopMain(0);
        return;
    }
    if (!pump->miniListScreenshot.empty() && saveMiniListWhenShown(*pump)) {
        dispatch::stopMain(0);
        return;
    }
    if (pump->options->onAccountsShown && !pump->finished && pump->accountStore) {
        if (pump->pumpsSinceLoaded < 0 && pump->accountStore->hasLoadedAccounts.get()) pump->pumpsSinceLoaded = 0;
        QWidget* window = pump->windows->application().window(0);
        if (window && pump->pumpsSinceLoaded >= 0 && ++pump->pumpsSinceLoaded > 3) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            pump->finished = true;
            if (pump->options->onAccountsShown(*window)) {
                dispatch::stopMain(0);
                return;
            }
        }
    }
    dispatch::Queue::main()->after(std::chrono::milliseconds(8), [pump] { pumpQt(pump); });
}

}  // namespace

desktop::PrivacyConsentStore::Prompt verificationCodesConsentPrompt() {
    return [](const std::string&, const std::string&, std::function<void(bool)> answer) {
        dispatch::Queue::main()->async([answer = std::move(answer)] {
            const auto app = QString::fromStdString(VXLocalizedTallykeepAppName());
            auto* box = new QMessageBox(QMessageBox::Question, app,
                                        QStringLiteral("Allow %1 to use verification codes sent to you in messages and mail while it "
                                                       "changes passwords automatically?")
                                            .arg(app),
                                        QMessageBox::Yes | QMessageBox::No);
            box->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(box, &QMessageBox::finished, box,
                             [box, answer](int) { answer(box->clickedButton() == box->button(QMessageBox::Yes)); });
            box->open();
        });
    };
}

int runPasswordManager(int argc, char** argv, const AppOptions& options) {
    std::vector<std::string> urls;
    std::vector<UUID> importTokens;
    bool openMiniList = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--mini-list") {
            openMiniList = true;
            continue;
        }
        if (arg == "--import-credentials") {
            const auto token = i + 1 < argc ? UUID::fromString(argv[i + 1]) : std::nullopt;
            if (!token) {
                std::fprintf(stderr, "lumora-password-manager: --import-credentials needs a UUID\n%s", kUsage);
                return 2;
            }
            importTokens.push_back(*token);
            ++i;
            continue;
        }
        if (arg.rfind("-", 0) == 0) {
            std::fprintf(stderr, "lumora-password-manager: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
        urls.emplace_back(arg);
    }

    // A password manager already running opens the links in its own windows and takes the
    // imports.
    if (handToRunningApp(urls, importTokens)) return 0;

    // Sessions of automatic password changes, with their limits and history, outlive the app.
    if (auto upgrades = KRTSavedAccountSecurityUpgradeStore::openPersistent(outside::vaultring::Vaultring::defaultDirectory())) {
        KRTSavedAccountSecurityUpgradeStore::installSharedStore(std::move(*upgrades));
    } else {
        // Without the stored sessions the limits could not be kept: no change may run.
        std::fputs("lumora-password-manager: automatic password changes are off, their store could not be opened\n", stderr);
        KRTSavedAccountSecurityUpgradeStore::installSharedStore(KRTSavedAccountSecurityUpgradeStore::unavailable(upgrades.error()));
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(VXLocalizedTallykeepAppName()));
    QApplication::setDesktopFileName("lumora-password-manager");

    desktop::PrivacyConsentStore::shared()->setPrompt(verificationCodesConsentPrompt());

    // The group lists, a shared account's contributor and the tips' questions read the profile's
    // groups through the core library's sharing group provider: those of its record server when
    // it is connected to one, else those this device keeps.
    if (auto connection = outside::lockwell::RecordServerSharingGroups::shared())
        outside::lockwell::installRecordServerGroupsAsMemberDataSource(std::move(connection));
    else
        outside::lockwell::installSharingGroupsAsMemberDataSource();
    // Opened at start, the compact list serves the app that was in front when this one started
    // (once the main window shows, it is the one in front); opened later, the one in front then.
    const char* miniListShot = std::getenv("LUMORA_MINI_LIST_SCREENSHOT");
    const bool miniListAtStart = openMiniList || (miniListShot && *miniListShot);
    MiniVorerodid::Services miniList;
    if (miniListAtStart) {
        auto inFrontAtStart = std::make_shared<std::optional<desktop::RunningApplication>>(frontmostApplication(false));
        auto taken = std::make_shared<bool>(false);
        miniList.frontmostApplication = [inFrontAtStart, taken] {
            if (*taken) return frontmostApplication(false);
            *taken = true;
            return *inFrontAtStart;
        };
    }
    auto windows = std::make_unique<PasswordManagerWindows>(FileChoosers::dialogs(), std::move(miniList));
    // The app's exports to another credential manager show their picker of destination apps
    // as a sheet over the window that exports.
    VXCredentialExchangeExportFlow::install();
    // The automatic password changes run in the browser host beside this program.
    if (auto manager = std::dynamic_pointer_cast<VXAutomaticPasswordChangeManager>(VXDependencyStore::shared().automaticPasswordChangeManager())) {
        manager->setProxy(VXHalvoAutomaticPasswordChangeProxy::make(*manager));
        manager->initializeState([] {});
        // Internal installs let the command-line tool start a change; others never listen.
        if (KRTFeatureAvailability::isInternalInstall()) {
            if (auto items = VXDependencyStore::shared().itemStoreManager())
                AutomaticPasswordChangeCLITrigger::registerListener(items->accountStore(), manager);
        }
    }
    // The link itself is not printed: a verification-code link carries its secret.
    const auto open = [w = windows.get()](const std::string& url) {
        if (!w->openURL(url)) std::fputs("lumora-password-manager: no window could open a link\n", stderr);
    };
    for (const auto& url : urls) open(url);
    // The app's delegate takes the credential exchange hand-offs; the windows take the other
    // activities handed to the app.
    ui::AppHost& application = windows->host();
    application.setDelegate(std::make_shared<VXDesqApplicationDelegate>());
    // A hand-off is the activity the exporting manager continues in this app: its import
    // token, as the UUID's 16 bytes.
    const auto importCredentials = [&application](const UUID& token) {
        desktop::UserActivity activity;
        activity.activityType = HZCredentialExchangeActivity;
        activity.userInfo = Value::Dictionary{{std::string(HZCredentialImportToken), Value(Data(token.bytes().begin(), token.bytes().end()))}};
        if (!application.continueUserActivity(activity)) std::fputs("lumora-password-manager: the credential import was declined\n", stderr);
    };
    for (const auto& token : importTokens) importCredentials(token);
    // Started by the desktop for a hand-over (another credential manager's export the person
    // sent here, or a page continued from elsewhere): the activity is taken once the window is
    // up. It is not handed on to the programs this one starts.
    if (auto activity = VXDesqApplicationDelegate::handedOverActivity(std::getenv(desktop::userActivityTypeVariable),
                                                                     std::getenv(desktop::userActivityUserInfoVariable))) {
        ::unsetenv(desktop::userActivityTypeVariable);
        ::unsetenv(desktop::userActivityUserInfoVariable);
        application.continueUserActivity(*activity);
    }
    if (miniListAtStart) windows->openMiniVorerodid();
    // Links opened from now on by later starts come here.
    auto laterLinks = LinkReceiver::start(open);
    if (laterLinks) laterLinks->setImportTokenHandler(importCredentials);

    // A profile connected to a groups server keeps its shared groups' accounts in step with it
    // while the app runs: at start, at unlock, after the group manager or a group's accounts
    // changed here, and at the interval setting's pace (the store's change refreshes the
    // windows as any other change does). The runner and the groups provider share the one
    // connection, so what a pass finds other members changed in the groups reaches the
    // windows' lists through it.
    // Whether a person can be invited is the server's answer there too (the add-people sheet
    // asks it on the sharing service's queue).
    std::unique_ptr<outside::lockwell::GroupAccountSyncRunner> groupSync;
    Subscription unlockSubscription;
    if (auto connection = outside::lockwell::RecordServerSharingGroups::shared()) {
        VaultringSharingGroupManager::setDirectory([connection](const std::string& handle) { return connection->canInvite(handle); });
        const auto stateFile = outside::lockwell::GroupAccountSync::stateFileFor(outside::vaultring::Vaultring::defaultDirectory());
        VaultringSharingGroupManager::setGroupService(
            outside::lockwell::RecordServerSharingGroups::groupService(connection, KRTSavedAccountStore::sharedStore(), stateFile));
        groupSync = outside::lockwell::GroupAccountSyncRunner::startForProfile(KRTSavedAccountStore::sharedStore(), connection, stateFile);
        if (auto enforcer = VXDependencyStore::shared().lockPolicyEnforcer()) {
            unlockSubscription = enforcer->isLocked.observe([runner = groupSync.get()](bool, bool locked) {
                if (!locked) runner->request();
            });
        }
    } else {
        // Without one, the group manager's requests go to the groups this device keeps.
        VaultringSharingGroupManager::setGroupService(
            outside::lockwell::LocalSharingGroups::groupService(outside::lockwell::LocalSharingGroups::standard()));
    }

    auto pump = std::make_shared<Pump>();
    pump->windows = windows.get();
    pump->options = &options;
    pump->accountStore = VXDependencyStore::shared().accountStore();
    if (miniListShot) pump->miniListScreenshot = miniListShot;
    dispatch::Queue::main()->async([pump] { pumpQt(pump); });
    const int status = dispatch::runMain(/*stopOnTerminationSignal=*/true);

    // A pass under way ends (each of its waits is bounded) before the store is written.
    unlockSubscription = {};
    groupSync.reset();
    VaultringSharingGroupManager::setDirectory({});
    VaultringSharingGroupManager::setGroupService({});
    // Every way out of the app comes here (the last window closed, Quit, a termination signal):
    // the application tells the process once that it is quitting (the shared lock state tells
    // the other process from it), then its delegate has the saved accounts' pending changes written.
    application.terminate();
    laterLinks.reset();
    windows.reset();
    return status;
}

}  // namespace outside::passwordmanager
