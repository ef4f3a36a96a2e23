// Importing and exporting through the File menu as a person does it, on a real X server
// (under-xvfb.sh): the menu item opens the file chooser over the window, the person picks a
// file in it, and the alert that follows tells how it went. The chooser and the alert are read
// back with OCR (Debian's tesseract); so is the sheet of an import another credential manager
// hands the app, which no menu opens, the sheet of an export to another credential manager
// in a window of its own, as the agent's request pane shows it, and the picker of destination
// apps that "Export All Items to App…" shows over the main window. Set LUMORA_UI_SCREENSHOT_DIR to
// keep the pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "AppWindowsFixture.h"
#include "Hosts/PasswordManager/FileChoosers.h"
#include "Hosts/PasswordManager/PasswordManagerWindows.h"
#include "ScreenReading.h"
#include "Keystile/CredentialExchange/HZAgentCredentialExchangeListenerProxy.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/AppShell/VXCredentialExchangeExportFlow.h"
#include "Lockwell/ImportExport/VXCredentialExchangeViewController.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Keystile/CredentialExchange/Tests/Helpers/ScriptedExportService.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Pinhallow/Presenter/JWXAuthorizationRemotePresenter.h"
#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/ImportExport/VXCredentialExchangeDataImportModel.h"
#include "Lockwell/ImportExport/VXCredentialExchangeOnboardingView.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXCredentialImporter.h"
#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Desktop/UserActivity.h"

using outside::passwordmanager::FileChoosers;
using outside::passwordmanager::PasswordManagerWindows;
using outside::passwordmanager::testing::readsWord;
using outside::passwordmanager::testing::readWidget;

namespace {

[[maybe_unused]] const bool choosersDrawnAtTwiceTheSize = qputenv("QT_SCALE_FACTOR", "2");

class ImportExportScreenshotTest : public AppWindowsFixture {
protected:
    void SetUp() override {
        AppWindowsFixture::SetUp();
        if (!outside::imaging::TextRecognizer::shared()->isAvailable()) GTEST_SKIP() << "no OCR program (tesseract)";
        store->appDefaults()->setBool(false, VXAppRootModel::onboardingShouldShowDefaultsKey);  // past the first run
        windows = std::make_unique<PasswordManagerWindows>(FileChoosers::dialogs());
        pump();
    }
    void addOverrides(VXDependencyStoreProxy& proxy) override {
        proxy.overriding(VXDependencyKeyPaths::vorerodidImporterExporter,
                         std::make_shared<_HZPasswordManagerHalvoFrameworksTrampoline>());
    }
    QWidget* mainWindow() { return windows->application().window(0); }

    // Chooses `title` in the main window's File menu, as a person does.
    void chooseInFileMenu(const QString& title) {
        auto* main = qobject_cast<QMainWindow*>(mainWindow());
        ASSERT_TRUE(main);
        for (QAction* top : main->menuBar()->actions()) {
            if (top->text() != "File" || !top->menu()) continue;
            emit top->menu()->aboutToShow();  // rebuilt from the commands, as when it opens
            for (QAction* item : top->menu()->actions()) {
                if (item->text() != title) continue;
                ASSERT_TRUE(item->isEnabled()) << title.toStdString();
                item->trigger();
                pump();
                return;
            }
        }
        FAIL() << "no " << title.toStdString() << " in the File menu";
    }
    // The file chooser shown over the main window, its folder the private home's.
    QFileDialog* chooser() {
        auto* dialog = mainWindow()->findChild<QFileDialog*>();
        if (!dialog || !dialog->isVisible()) return nullptr;
        dialog->setDirectory(QString::fromStdString(home.path().string()));
        pump();
        return dialog;
    }
    // Picks `name` in the chooser's folder, typed into its name field and confirmed with its
    // button.
    void pick(QFileDialog* dialog, const std::string& name) {
        auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(field);
        field->setText(QString::fromStdString(name));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        for (QAbstractButton* button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) button->click();
        pump();
    }
    // The sheet shown over a window of the app, if one shows.
    static QWidget* shownSheet() {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (QWidget* w : top->findChildren<QDialog*>("Sheet"))
                if (w->isVisible()) return w;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "Sheet" && top->isVisible()) return top;
        return nullptr;
    }
    // What OCR reads in the alert shown over the main window; empty when none shows.
    // The outcome shows once the work behind it is done: it is waited for (bounded).
    std::string readAlert(const char* name) {
        auto shown = [&] {
            auto* alert = mainWindow()->findChild<QMessageBox*>("OutcomeAlert");
            return alert && alert->isVisible() ? alert : nullptr;
        };
        pumpUntil([&] { return shown() != nullptr; });
        auto* alert = shown();
        return alert ? readWidget(alert, name) : std::string();
    }
};

TEST_F(ImportExportScreenshotTest, ImportingAFileChosenFromTheFileMenuTellsWhatItAdded) {
    save("kept", "kept.example.com");
    const auto file = home.path() / "Exported-Logins.csv";
    std::ofstream(file, std::ofstream::binary) << "name,url,username,password,note\n"
                                                  "Quarry,https://quarry.example,quentin,Import-Pass-91,\n"
                                                  "Harbor,https://harbor.example,hattie,Import-Pass-92,\n";
    chooseInFileMenu("Import Vorerodid from File…");
    QFileDialog* dialog = chooser();
    ASSERT_TRUE(dialog) << "no file chooser over the window";
    ASSERT_TRUE(outside::ui::qt::testing::settleUntil([&] { return readsWord(readWidget(dialog, "import-chooser"), "Exported-Logins.csv"); }))
        << "the chooser does not list the file to import:\n"
        << readWidget(dialog, "import-chooser");

    pick(dialog, file.filename().string());
    const std::string alert = readAlert("import-finished");
    for (const char* word : {"Import", "Finished", "2", "imported"}) EXPECT_TRUE(readsWord(alert, word)) << "\"" << word << "\" is not read:\n" << alert;
    for (const char* secret : {"Import-Pass-91", "Import-Pass-92"}) EXPECT_FALSE(readsWord(alert, secret)) << alert;
    EXPECT_EQ(saved->savedAccounts().size(), 3u);
}

TEST_F(ImportExportScreenshotTest, ExportingToAFileChosenFromTheFileMenuWritesItAndSaysSo) {
    save("olive", "orchard.example");
    save("oscar", "observatory.example");
    const auto file = home.path() / "Saved-Export.csv";
    chooseInFileMenu("Export All Vorerodid to File…");
    QFileDialog* dialog = chooser();
    ASSERT_TRUE(dialog) << "no file chooser over the window";
    // The suggested name stands selected in the name field; a click into it leaves it plain.
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(field);
    field->deselect();
    pump();
    const std::string shown = readWidget(dialog, "export-chooser");
    EXPECT_TRUE(readsWord(shown, "Vorerodid.csv")) << "the suggested name is not shown:\n" << shown;

    pick(dialog, file.filename().string());
    const std::string alert = readAlert("export-finished");
    for (const char* word : {"Export", "Finished", "2", "exported"}) EXPECT_TRUE(readsWord(alert, word)) << "\"" << word << "\" is not read:\n" << alert;
    std::ifstream in(file, std::ifstream::binary);
    std::stringstream written;
    written << in.rdbuf();
    for (const char* text : {"olive", "orchard.example", "oscar", "observatory.example"})
        EXPECT_NE(written.str().find(text), std::string::npos) << text << " is not in the file";
}

TEST_F(ImportExportScreenshotTest, AnImportHandedToTheAppShowsItsSheetWithWhatItAdded) {
    const auto importer = VXDependency<std::shared_ptr<VXCredentialImporter>>{VXDependencyKeyPaths::credentialImporter}.get();
    ASSERT_TRUE(importer);
    HZExportedCredentialData data;
    data.accounts.emplace_back();
    for (const char* user : {"ulla", "uwe"}) {
        HZImportableItem item;
        item.title = std::string("Uplands ") + user;
        item.scope = HZImportableCredentialScope{{*outside::URL::parse(std::string("https://") + user + ".uplands.example")}, {}};
        auto field = [](const std::string& value) -> HZEditableField {
            return HZImportableEditableField{std::nullopt, HZImportableEditableField::FieldType::string, value, std::nullopt};
        };
        item.credentials.push_back({HZImportableCredential::BasicAuthentication{field(user), field(std::string("Exchange-Pass-") + user)}});
        data.accounts.back().items.push_back(std::move(item));
    }
    // As the app's delegate does when another credential manager hands it an import.
    importer->importModel.set(VXCredentialExchangeDataImportModel::make(std::move(data), saved));
    ASSERT_TRUE(outside::ui::qt::testing::settleUntil([&] {
        run();
        return shownSheet() && saved->savedAccounts().size() == 2;
    })) << "no import sheet, or the items were not saved";
    pump();
    const std::string text = readWidget(shownSheet(), "import-sheet");
    for (const char* word : {"Import", "Finished", "2", "imported", "Done"})
        EXPECT_TRUE(readsWord(text, word)) << "\"" << word << "\" is not read in the sheet:\n" << text;
    for (const char* secret : {"Exchange-Pass-ulla", "Exchange-Pass-uwe"}) EXPECT_FALSE(readsWord(text, secret)) << text;
}

TEST_F(ImportExportScreenshotTest, TheExportSheetOpensOnItsStartPage) {
    HZExportedCredentialData data;
    data.accounts.emplace_back();
    for (const char* title : {"Velvet", "Willow"}) {
        HZImportableItem item;
        item.title = title;
        item.credentials.push_back({HZImportableCredential::BasicAuthentication{}});
        data.accounts.back().items.push_back(std::move(item));
    }
    VXCredentialExchangeOnboardingView sheet("", {}, std::make_shared<KRTPasswordWarningTopFraudTargetsManager>(), std::move(data));
    outside::ui::AppHost host("Export", {outside::ui::Scene::WindowGroup("Export", "export", [sheet] { return outside::ui::Element(sheet); })});
    outside::ui::qt::Application app(host, {.windowWidth = 480, .windowHeight = 600});
    pump();
    ASSERT_EQ(app.windowCount(), 1u);
    const std::string text = readWidget(app.window(0), "export-sheet");
    for (const char* word : {"Export", "Vorerodid", "Choose", "Destination", "Exported", "Deleted"})
        EXPECT_TRUE(readsWord(text, word)) << "\"" << word << "\" is not read in the sheet:\n" << text;
    // The toolbar's buttons, apart from the page, are read each alone.
    for (const QString title : {"Cancel", "Continue"}) {
        QAbstractButton* shown = nullptr;
        for (auto* button : app.window(0)->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->text() == title) shown = button;
        ASSERT_TRUE(shown) << "no " << title.toStdString() << " button";
        const std::string read = readWidget(shown, ("export-sheet-" + title.toStdString()).c_str());
        EXPECT_TRUE(readsWord(read, title.toStdString())) << read;
    }
}


// The agent's operation as the app's picker sees it: the picker's choice is answered with
// version 1.0, which goes to the export; what the export hands over to the agent (the scripted
// service) is what the confirmation page reads.
struct ExportOperation : _HZAgentCredentialExchangeListenerProxy {
    ExportOperation() : _HZAgentCredentialExchangeListenerProxy(Mode::viewService, outside::ipc::Connection::Ptr()) {}
    std::vector<std::string> selected;
    std::optional<outside::Data> bytes;
    std::function<void(std::optional<outside::Data>)> waiting;
    std::optional<outside::UUID> token;
    void didSelectImporterApplicationIdentifier(const std::string& identifier,
                                                std::function<void(std::optional<std::string>, std::optional<outside::Error>)> done) override {
        selected.push_back(identifier);
        done("1.0", std::nullopt);
    }
    void getExportedCredentialData(std::function<void(std::optional<outside::Data>)> reply) override {
        if (bytes) reply(bytes);
        else waiting = std::move(reply);
    }
    void setTokenForImport(const outside::UUID& given) override { token = given; }
    void cancelCurrentOperation() override {}
    // On the main queue.
    void handOver(const outside::Data& given) {
        bytes = given;
        if (auto reply = std::exchange(waiting, nullptr)) reply(bytes);
    }
};

// The visible, enabled button of the sheet with this title (each page carries the toolbar's).
QAbstractButton* sheetButton(QWidget* sheet, const QString& title) {
    QAbstractButton* found = nullptr;
    for (auto* button : sheet->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->isEnabled() && button->text() == title) found = button;
    return found;
}

TEST_F(ImportExportScreenshotTest, ExportingAllItemsToAnAppShowsThePickerOfTheAppsThatImportAndStartsThePickedOne) {
    // Two credential managers that take part in the exchange, and one whose provider does not.
    outside::testing::TemporaryDirectory apps;
    auto app = [&](const std::string& bundle, const std::string& name, bool exchanges) {
        std::ofstream(apps / (bundle + ".json"))
            << "{\"bundleIdentifier\": \"" << bundle << "\", \"teamIdentifier\": \"TEAM1\", \"localizedName\": \"" << name
            << "\", \"extensions\": [{\"bundleIdentifier\": \"" << bundle << ".AutoFill\", \"localizedName\": \"" << name
            << "\", \"extensionPoint\": \"com.zantic.authentication-services-credential-provider-ui\", \"attributes\": "
               "{\"HZCredentialProviderExtensionCapabilities\": {\"SupportsCredentialExchange\": "
            << (exchanges ? "true" : "false") << ", \"SupportedCredentialExchangeVersions\": [\"1.0\"]}}}]}\n";
    };
    app("org.example.ferncase", "Ferncase Vault", true);
    app("org.example.bramble", "Bramble Safe", true);
    app("org.example.plain", "Plain Notes", false);
    // This program stands for the password manager app, as the registry knows it.
    std::ofstream(apps / "manager.json") << "{\"bundleIdentifier\": \"com.zantic.Tallykeep\", \"localizedName\": \"Tallykeep\", \"executable\": \""
                                         << std::filesystem::read_symlink("/proc/self/exe").string() << "\"}\n";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{apps.path()}, apps / "elections.json"));
    // The app's managers made the process's extension manager over the registry of before; the
    // picker's is made again over this one.
    XJCredentialProviderExtensionManager::setSharedManagerForTesting(nullptr);
    // The export goes to the agent's exchange service, scripted here, through the manager's own
    // proxy and presenter; the presenter brings up the app's picker for the service's operation.
    outside::testing::TemporaryDirectory serviceDirectory;
    outside::testing::LocalServiceDirectory services{serviceDirectory.path()};
    auto service = outside::testing::ScriptedExportService::start();
    ASSERT_TRUE(service->listening());
    auto operation = std::make_shared<ExportOperation>();
    service->onHandOver([operation](const outside::Data& bytes) {
        outside::dispatch::Queue::main()->async([operation, bytes] { operation->handOver(bytes); });
    });
    // The desktop's workspace is asked to start the picked app with the hand-over activity.
    struct StartingWorkspace : outside::desktop::Workspace {
        std::vector<std::pair<std::filesystem::path, std::map<std::string, std::string>>> started;
        void openApplicationAtURLWithConfiguration(const std::filesystem::path& url, const outside::desktop::OpenConfiguration& configuration) override {
            started.emplace_back(url, configuration.environment);
        }
    };
    auto workspace = std::make_shared<StartingWorkspace>();
    outside::desktop::Workspace::setShared(workspace);
    VXCredentialExchangeExportFlow::Options options;
    options.exchangeProxyFactory = [operation](const std::string&) { return std::static_pointer_cast<_HZAgentCredentialExchangeListenerProxy>(operation); };
    VXCredentialExchangeExportFlow::install(options);
    // A person without a password: the export asks for nothing before the destinations.
    outside::auth::LocalAuthenticator::setDefaultFactory([] { return std::make_shared<NoPasswordAuthenticator>(); });
    struct Restore {
        ~Restore() {
            outside::auth::LocalAuthenticator::setDefaultFactory(nullptr);
            outside::desktop::Workspace::setShared(nullptr);
            VXCredentialExchangeExportFlow::remove();
            outside::desktop::ApplicationRegistry::setShared(nullptr);
            XJCredentialProviderExtensionManager::setSharedManagerForTesting(nullptr);
        }
    } restore;
    save("vera", "velvet.example");

    chooseInFileMenu("Export All Items to App…");
    pumpUntil([&] { return shownSheet() != nullptr; });
    QWidget* sheet = shownSheet();
    ASSERT_TRUE(sheet) << "no picker over the window";
    const std::string start = readWidget(sheet, "export-picker-start");
    EXPECT_TRUE(readsWord(start, "Choose")) << start;
    ASSERT_TRUE(sheetButton(sheet, "Continue"));
    sheetButton(sheet, "Continue")->click();
    pump();

    ASSERT_TRUE(pumpUntil([&] { return readsWord(readWidget(shownSheet(), "export-picker-destinations"), "Ferncase"); }))
        << readWidget(shownSheet(), "export-picker-destinations");
    const std::string destinations = readWidget(shownSheet(), "export-picker-destinations");
    for (const char* word : {"Ferncase", "Bramble"}) EXPECT_TRUE(readsWord(destinations, word)) << word << " is not offered:\n" << destinations;
    for (const char* word : {"Plain", "Tallykeep"}) EXPECT_FALSE(readsWord(destinations, word)) << word << " is offered:\n" << destinations;

    // The person picks Bramble Safe in the list.
    auto flow = VXCredentialExchangeExportFlow::current().get();
    ASSERT_TRUE(flow);
    auto controller = std::dynamic_pointer_cast<VXCredentialExchangeViewController>(flow->sheet());
    ASSERT_TRUE(controller && controller->hostedView());
    controller->hostedView()->selectedDestinationApplicationID.set("TEAM1.org.example.bramble");
    pump();
    ASSERT_TRUE(pumpUntil([&] { return sheetButton(shownSheet(), "Continue") != nullptr; }));
    sheetButton(shownSheet(), "Continue")->click();
    pump();

    ASSERT_TRUE(pumpUntil([&] { return sheetButton(shownSheet(), "Continue in “Bramble Safe”") != nullptr; }))
        << readWidget(shownSheet(), "export-picker-confirmation");
    const std::string confirmation = readWidget(shownSheet(), "export-picker-confirmation");
    for (const char* word : {"Export", "Bramble", "velvet.example"}) EXPECT_TRUE(readsWord(confirmation, word)) << word << ":\n" << confirmation;
    EXPECT_EQ(operation->selected, std::vector<std::string>{"TEAM1.org.example.bramble"});
    sheetButton(shownSheet(), "Continue in “Bramble Safe”")->click();
    pumpUntil([&] { return shownSheet() == nullptr; });
    EXPECT_FALSE(shownSheet()) << "the picker stays after the app was started";
    ASSERT_EQ(workspace->started.size(), 1u);
    const auto bramble = outside::desktop::ApplicationRegistry::shared()->recordForBundleIdentifier("org.example.bramble", false);
    ASSERT_TRUE(bramble);
    EXPECT_EQ(workspace->started[0].first, bramble->bundleURL);
    ASSERT_TRUE(operation->token);
    auto& environment = workspace->started[0].second;
    EXPECT_EQ(environment[outside::desktop::userActivityTypeVariable], "HZCredentialExchangeActivity");
    EXPECT_NE(environment[outside::desktop::userActivityUserInfoVariable].find(operation->token->uuidString()), std::string::npos)
        << environment[outside::desktop::userActivityUserInfoVariable];
}

}  // namespace
