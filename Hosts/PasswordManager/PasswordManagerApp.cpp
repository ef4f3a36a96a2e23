#include "Hosts/PasswordManager/PasswordManagerApp.h"

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "Lockwell/AccountStore/VXAccountStore.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AppInfrastructure/VXDependencyStore.h"
#include "Lockwell/AppInfrastructure/VXWindowHorizontalSizeClass.h"
#include "Lockwell/AppShell/VXAccountsNavigationContainerView.h"
#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/AppShell/VXDesqApplicationDelegate.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/UI/SceneStorage.h"
#include "Outside/UI/Qt/Renderer.h"
#include "Outside/UI/Qt/Window.h"

namespace outside::passwordmanager {

namespace {

constexpr const char* kUsage = R"(usage: lumora-password-manager [URL...]

Opens the password manager on your saved accounts. Each URL (an otpauth or
otpauth-migration link, or one of the app's own links) is opened in the window.
)";

// Pumping state lives here because the pump reschedules itself on the main queue.
struct Pump {
    ui::qt::Window* window = nullptr;
    const AppOptions* options = nullptr;
    std::shared_ptr<VXAccountStore> accountStore;
    // Pumps run since the accounts loaded; the window gets a few to lay the rows out.
    int pumpsSinceLoaded = -1;
    bool finished = false;
};

void pumpQt(std::shared_ptr<Pump> pump) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (pump->options->onAccountsShown && !pump->finished && pump->accountStore) {
        if (pump->pumpsSinceLoaded < 0 && pump->accountStore->hasLoadedAccounts.get()) pump->pumpsSinceLoaded = 0;
        if (pump->pumpsSinceLoaded >= 0 && ++pump->pumpsSinceLoaded > 3) {
            pump->window->renderer().render();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            pump->finished = true;
            if (pump->options->onAccountsShown(*pump->window->widget())) {
                dispatch::stopMain(0);
                return;
            }
        }
    }
    dispatch::Queue::main()->after(std::chrono::milliseconds(8), [pump] { pumpQt(pump); });
}

}  // namespace

int runPasswordManager(int argc, char** argv, const AppOptions& options) {
    std::vector<std::string> urls;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg.rfind("-", 0) == 0) {
            std::fprintf(stderr, "lumora-password-manager: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
        urls.emplace_back(arg);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(VXLocalizedTallykeepAppName()));
    QApplication::setDesktopFileName("lumora-password-manager");

    auto container = std::make_shared<VXAccountsNavigationContainerModel>(VXAccountsNavigationStyle::app);
    ui::EnvironmentValues environment;
    environment = environment.with(VXWindowHorizontalSizeClass, std::optional(ui::UserInterfaceSizeClass::regular));
    // The main window's scene state (which columns it shows) comes back with the window and
    // is written whenever it changes, so a crash loses nothing.
    const auto scenePath = xdg::stateHome() / "lumora-password-manager" / "main-window.scene.json";
    auto loadedScene = ui::SceneStorage::load(scenePath);
    if (!loadedScene.ok()) std::fprintf(stderr, "lumora-password-manager: the window's saved state could not be read; starting afresh\n");
    std::shared_ptr<ui::SceneStorage> scene = loadedScene.ok() ? loadedScene.value() : ui::SceneStorage::make();
    outside::Subscription sceneSaving = scene->changeCount.observe([scene, scenePath](long long, long long) {
        if (!scene->save(scenePath).ok()) std::fprintf(stderr, "lumora-password-manager: the window's state could not be saved\n");
    });
    environment = environment.with(ui::env::sceneStorage, scene);
    auto window = std::make_unique<ui::qt::Window>(VXAccountsNavigationContainerView{VXAccountsNavigationStyle::app, container},
                                                   VXLocalizedTallykeepAppName(), environment);
    window->resize(1100, 700);
    window->show();
    for (const auto& url : urls) container->state().appRootModel->handleOpenURL(url);

    auto pump = std::make_shared<Pump>();
    pump->window = window.get();
    pump->options = &options;
    pump->accountStore = VXDependencyStore::shared().accountStore();
    QObject::connect(&app, &QApplication::lastWindowClosed, [] { dispatch::stopMain(0); });
    dispatch::Queue::main()->async([pump] { pumpQt(pump); });
    const int status = dispatch::runMain(/*stopOnTerminationSignal=*/true);

    // Pending changes of the saved accounts are written before the program ends.
    VXDesqApplicationDelegate().applicationWillTerminate();
    window.reset();
    return status;
}

}  // namespace outside::passwordmanager
