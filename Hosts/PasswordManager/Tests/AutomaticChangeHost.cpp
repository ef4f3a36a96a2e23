// The password manager app for the automatic-change test: the same program, except that the
// account's password is never asked for and the automatic changes are switched on. Once the
// accounts are shown it takes the road a person takes: the sidebar's Security tile, the fix
// card's "Get Started" once the card offers a fix, the introduction's "Continue", then the fix
// sheet's "Fix" button, once the sheet offers the account titled TITLE (the sheet is saved then
// as OFFER.png, beside RUNNING.png). It saves the main window while the change runs, and once
// it is over the window again (after the recommendations no longer hold the account) and the
// fix card's details ("Show Details") as DONE-details.png, and exits 0 when the change succeeded.
//
// usage: lumora-password-manager-change TITLE RUNNING.png DONE.png [BREACHED-LIST]
//
// BREACHED-LIST becomes the breached-password list of the compromised check (the setting the
// app's settings choose).
//
// What it prints names the phases and the outcome, never a password.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Hosts/PasswordManager/PasswordManagerApp.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Testing/NotificationServiceStandIn.h"
#include "Outside/Velloway/PasswordChangeLogging/KRTAutomaticPasswordChangeLogging.h"

namespace {

using Task = KRTSavedAccountSecurityUpgradeTask;

// How long the change may take, from the click to its end.
constexpr auto kChangeDeadline = std::chrono::seconds(300);

struct Run {
    std::string title, runningShot, doneShot;
    std::shared_ptr<VXAutomaticPasswordChangeManager> manager;
    std::optional<VXAccount> account;
    bool runningSaved = false;
    std::optional<KRTAutomaticPasswordChangePhase> lastPhase;
    int status = 1;
    int waitsForRefresh = 0;
    int waitsForOffer = 0;
    std::string offerShot;
};

bool saveWindow(QWidget& window, const std::string& path) {
    return window.grab().toImage().save(QString::fromStdString(path), "PNG");
}

// The button of `window` showing `text` (its own or a label's inside it; with `prefix`, a text
// that begins so), clicked as a person would.
bool clickButton(QWidget& window, const QString& text, bool prefix = false) {
    const auto matches = [&](const QString& shown) { return prefix ? shown.startsWith(text) : shown == text; };
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        if (button->isVisibleTo(&window) && button->isEnabled() && matches(button->text())) return button->click(), true;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!matches(label->text()) || !label->isVisibleTo(&window)) continue;
        for (QWidget* w = label; w && w != &window; w = w->parentWidget())
            if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->click(), true;
    }
    return false;
}

// The sheets shown.
std::vector<QDialog*> shownSheets() {
    std::vector<QDialog*> sheets;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) sheets.push_back(dialog);
    return sheets;
}

// The largest sheet shown, if any.
QDialog* shownSheet() {
    QDialog* largest = nullptr;
    for (QDialog* dialog : shownSheets())
        if (!largest || dialog->width() * dialog->height() > largest->width() * largest->height()) largest = dialog;
    return largest;
}

// Whether `widget` shows `text` in one of its labels.
bool shows(QWidget& widget, const QString& text) {
    for (QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget) && label->text() == text) return true;
    return false;
}

bool stillRecommended(const Run& run) {
    for (const auto& [severity, list] : VXDependencyStore::shared().accountStore()->prioritizedSecurityRecommendations.get())
        for (const auto& r : list)
            if (r.savedAccount() && run.account->savedAccount() && r.savedAccount()->uniqueIdentifier() == run.account->savedAccount()->uniqueIdentifier())
                return true;
    return false;
}

void finish(const std::shared_ptr<Run>& run, QWidget* window);

void watch(const std::shared_ptr<Run>& run, QWidget* window) {
    auto& manager = *run->manager;
    if (const auto phase = manager.currentPhase(); phase && phase != run->lastPhase) {
        run->lastPhase = phase;
        std::printf("Automatic change: %s\n", description(*phase).c_str());
        std::fflush(stdout);
    }
    if (manager.isRunning()) {
        if (run->lastPhase && !run->runningSaved) run->runningSaved = saveWindow(*window, run->runningShot);
        outside::dispatch::Queue::main()->after(std::chrono::milliseconds(200), [run, window] { watch(run, window); });
        return;
    }
    const auto status = manager.status(*run->account);
    const bool succeeded = status && status->isSuccess();
    if (succeeded) std::printf("Automatic change: succeeded\n");
    else std::fprintf(stderr, "Automatic change: failed (error %lld)\n", status && status->error() ? static_cast<long long>(status->error()->rawValue) : -1LL);
    if (!run->runningSaved) std::fputs("FAIL: the running change was never shown\n", stderr);
    run->status = succeeded && run->runningSaved ? 0 : 1;
    finish(run, window);
}

// Once the recommendations let the changed account go (or a while has passed), the window and
// the fix card's details are saved.
void finish(const std::shared_ptr<Run>& run, QWidget* window) {
    if (run->status == 0 && stillRecommended(*run) && ++run->waitsForRefresh < 100) {
        outside::dispatch::Queue::main()->after(std::chrono::milliseconds(200), [run, window] { finish(run, window); });
        return;
    }
    if (run->status == 0 && stillRecommended(*run)) {
        std::fputs("FAIL: the changed account is still recommended\n", stderr);
        run->status = 1;
    }
    // The fix card's details tell the change's outcome, once the card shows it (past the
    // introduction shown the first time).
    outside::dispatch::Queue::main()->after(std::chrono::seconds(2), [run, window] {
        clickButton(*window, "Show Details");
        outside::dispatch::Queue::main()->after(std::chrono::milliseconds(800), [run, window] {
            if (QWidget* sheet = shownSheet()) clickButton(*sheet, "Continue");
            outside::dispatch::Queue::main()->after(std::chrono::milliseconds(800), [run, window] {
                if (!saveWindow(*window, run->doneShot)) run->status = 1;
                std::string details = run->doneShot;
                if (details.size() > 4 && details.ends_with(".png")) details.resize(details.size() - 4);
                if (QWidget* sheet = shownSheet(); sheet && !saveWindow(*sheet, details + "-details.png")) run->status = 1;
                outside::dispatch::stopMain(run->status);
            });
        });
    });
}

// The sheet hands the accounts to the manager once the access to codes is settled; the change is
// watched from when it runs (or already has an outcome).
void awaitStart(const std::shared_ptr<Run>& run, QWidget* window) {
    if (run->manager->isRunning() || run->manager->status(*run->account)) return watch(run, window);
    outside::dispatch::Queue::main()->after(std::chrono::milliseconds(100), [run, window] { awaitStart(run, window); });
}

// How many times the offer is looked for, 200 ms apart.
constexpr int kOfferLooks = 300;

// The road to the fix: "Get Started" on the card once it offers a fix, "Continue" on the
// introduction, "Fix" on the sheet once it lists the account.
void offer(const std::shared_ptr<Run>& run, QWidget* window) {
    auto again = [run, window] {
        if (++run->waitsForOffer >= kOfferLooks) {
            std::fprintf(stderr, "FAIL: the fix was never offered (%zu accounts offered)\n", run->manager->automaticPasswordChangeRecommendations().size());
            return outside::dispatch::stopMain(1);
        }
        outside::dispatch::Queue::main()->after(std::chrono::milliseconds(200), [run, window] { offer(run, window); });
    };
    // The introduction and the fix's sheet may both be shown: each is known by what it offers.
    const std::vector<QDialog*> sheets = shownSheets();
    if (sheets.empty()) {
        clickButton(*window, "Get Started");
        return again();
    }
    for (QDialog* shown : sheets)
        if (clickButton(*shown, "Continue")) return again();
    QDialog* sheet = nullptr;
    for (QDialog* shown : sheets)
        if (shows(*shown, QString::fromStdString(run->title))) sheet = shown;
    if (!sheet) return again();
    if (!saveWindow(*sheet, run->offerShot)) std::fputs("FAIL: the offer could not be saved\n", stderr);
    if (!clickButton(*sheet, "Fix ", true)) return again();
    std::printf("Automatic change: started from the offer\n");
    std::fflush(stdout);
    awaitStart(run, window);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fputs("usage: lumora-password-manager-change TITLE RUNNING.png DONE.png [BREACHED-LIST]\n", stderr);
        return 2;
    }
    if (argc == 5) KRTPasswordBreachSettings::setBreachedPasswordListPath(std::filesystem::path(argv[4]));
    auto run = std::make_shared<Run>();
    run->title = argv[1];
    run->runningShot = argv[2];
    run->doneShot = argv[3];
    run->offerShot = (std::filesystem::path(run->runningShot).parent_path() / "offer.png").string();
    // The person switched automatic changes on, and allows the app to read delivered
    // verification codes when the desktop's alert asks (the script gives the app a session bus
    // of its own, whose notification service this is).
    vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
    outside::testing::NotificationServiceStandIn desktop;
    if (!desktop.ready()) {
        std::fputs("FAIL: no notification service on the session bus\n", stderr);
        return 1;
    }
    std::size_t answered = 0;
    std::function<void()> allowCodes;
    allowCodes = [&desktop, &allowCodes, &answered] {
        const auto shown = desktop.shown();
        for (; answered < shown.size(); ++answered)
            if (shown[answered].summary.find("verification codes") != std::string::npos) {
                std::printf("Automatic change: the person allows the verification codes\n");
                std::fflush(stdout);
                desktop.act(static_cast<std::uint32_t>(answered + 1), std::string("default"));
            }
        outside::dispatch::Queue::main()->after(std::chrono::milliseconds(200), allowCodes);
    };
    allowCodes();
    outside::auth::LocalAuthenticator::setDefaultFactory([] { return std::make_shared<NoPasswordAuthenticator>(); });

    outside::passwordmanager::AppOptions options;
    options.onAccountsShown = [run](QWidget& window) {
        run->manager = std::dynamic_pointer_cast<VXAutomaticPasswordChangeManager>(VXDependencyStore::shared().automaticPasswordChangeManager());
        for (const auto& account : VXDependencyStore::shared().accountStore()->accounts.get())
            if (account.title() == run->title) run->account = account;
        if (!run->manager || !run->manager->proxy() || !run->account || !clickButton(window, "Security")) {
            std::fprintf(stderr, "FAIL: no account \"%s\" to change, or no browser road\n", run->title.c_str());
            return true;
        }
        offer(run, &window);
        return false;
    };
    outside::dispatch::Queue::main()->after(kChangeDeadline, [] {
        std::fputs("FAIL: the change did not end in time\n", stderr);
        outside::dispatch::stopMain(1);
    });
    char* appArguments[] = {argv[0], nullptr};
    const int status = outside::passwordmanager::runPasswordManager(1, appArguments, options);
    return status ? status : run->status;
}

// The desktop bus and font libraries keep process-lifetime caches that the leak checker
// reports at exit; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1\nleak:libfontconfig\n";
}
