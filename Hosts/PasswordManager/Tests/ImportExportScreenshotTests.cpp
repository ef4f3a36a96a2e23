// Importing and exporting through the File menu as a person does it, on a real X server
// (under-xvfb.sh): the menu item opens the file chooser over the window, the person picks a
// file in it, and the alert that follows tells how it went. The chooser and the alert are read
// back with OCR (Debian's tesseract); so is the sheet of an import another credential manager
// hands the app, which no menu opens, and the sheet of an export to another credential manager
// in a window of its own, as the agent's request pane shows it. Set LUMORA_UI_SCREENSHOT_DIR to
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
#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/ImportExport/HZPasswordManagerHalvoFrameworksTrampoline.h"
#include "Lockwell/ImportExport/VXCredentialExchangeDataImportModel.h"
#include "Lockwell/ImportExport/VXCredentialExchangeOnboardingView.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXCredentialImporter.h"
#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"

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
                         std::make_shared<_HZPasswordManagerHalvoFrameworksTrampoline>(nullptr, saved));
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
    VXCredentialExchangeOnboardingView sheet;
    sheet.state->exportedCredentialData = std::move(data);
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

}  // namespace
