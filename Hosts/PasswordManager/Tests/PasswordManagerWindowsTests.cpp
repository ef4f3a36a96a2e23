// The app's windows on the offscreen Qt platform: the menu bar built from the app's commands,
// and the file choosers installed in the importer-exporter (stand-ins here, never a dialog).
#include <gtest/gtest.h>

#include "Lockwell/Tests/Support/RunningAutomaticPasswordChangeManager.h"
#include "Outside/Desktop/Workspace.h"

#include <sys/stat.h>

#include <QAccessible>
#include <QAction>
#include <QEnterEvent>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

#include "Hosts/PasswordManager/DebugSettingsWindow.h"
#include "Hosts/PasswordManager/PasswordManagerApp.h"
#include "Hosts/PasswordManager/PasswordManagerWindows.h"
#include "AppWindowsFixture.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsView.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsWindowModel.h"
#include "Lockwell/AccountDetailsWindows/VXAppDetailsWindowView.h"
#include "Lockwell/AppShell/VXAccountsNavigationContainerView.h"
#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Lockwell/AppShell/VXAppRootView.h"
#include "Lockwell/SettingsAndOnboarding/VXLumoraSettingsBreadcrumbs.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsView.h"
#include "Lockwell/AppShell/VXCredentialExchangeExport.h"
#include "Lockwell/Lock/VXWindowAuthenticationSheets.h"
#include "Lockwell/AppShell/VXOnboardingRootView.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Model/VXWindowGroupIdentifier.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsView.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

using outside::passwordmanager::FileChoosers;
using outside::passwordmanager::PasswordManagerWindows;

namespace {

// One menu entry as the user would see it. The defaulted equality compares title and enabled
// state, so a vector of expected rows fails alike on a wrong title, a wrong state, a wrong order
// or an extra row.
struct MenuRow {
    std::string title;
    bool enabled;
    bool operator==(const MenuRow&) const = default;
};

// GoogleTest prints a row through this operator when a comparison fails. A disabled row reads "New
// Window" (disabled), an enabled one is the quoted title alone.
std::ostream& operator<<(std::ostream& out, const MenuRow& row) {
    return out << '"' << row.title << '"' << (row.enabled ? "" : " (disabled)");
}

// Looks a top-level menu up by its exact text and has it refreshed before handing it out, so
// callers read rows that match the app's present state. The menu stays owned by the window. Null
// means there is no such menu, which callers must check.
QMenu* menuOf(QWidget* window, const QString& title) {
    auto* main = qobject_cast<QMainWindow*>(window);
    // qobject_cast passes a null pointer through as null, so a missing window and one that is not
    // a QMainWindow both end at the return below.
    if (!main) return nullptr;
    for (QAction* top : main->menuBar()->actions())
        if (top->text() == title && top->menu()) {
            emit top->menu()->aboutToShow();  // as when the user opens it: rebuilt from the commands
            return top->menu();
        }
    return nullptr;
}

// Takes the menu's state as it stands, in menu order, leaving out separators and hidden actions.
// Pass it a menu that came from menuOf, which has just refreshed it.
std::vector<MenuRow> rowsOf(QMenu* menu) {
    std::vector<MenuRow> rows;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->isVisible()) rows.push_back({a->text().toStdString(), a->isEnabled()});
    return rows;
}

// Goes through menuOf, so the action found belongs to the refreshed menu. Use the pointer at once:
// another lookup in the same menu refreshes it again and may replace its actions.
QAction* actionIn(QWidget* window, const QString& menuTitle, const QString& title) {
    QMenu* menu = menuOf(window, menuTitle);
    if (!menu) return nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == title) return a;
    return nullptr;
}

// Every text assistive technology can read in the window, hidden widgets' too.
void collectAccessibleTexts(QAccessibleInterface* face, QStringList& out, int depth = 0) {
    // The limit ends the walk in a very deep or circular tree. It also lets a caller read one
    // interface without its children: started at 64 the texts are still collected, while each
    // child arrives with 65 and returns here. The null check covers children that an interface
    // counts but does not supply.
    if (!face || depth > 64) return;
    for (auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
        if (const QString text = face->text(t); !text.isEmpty()) out << text;
    // Children are followed whatever their state, so text in a hidden widget counts as readable.
    for (int i = 0; i < face->childCount(); ++i) collectAccessibleTexts(face->child(i), out, depth + 1);
}

// Joins two walks: the tree below the window's own interface, then each descendant widget alone,
// started at depth 64 so that it does not descend again. A widget reached by both is listed twice,
// which does no harm because the list is only searched.
QStringList accessibleTexts(QWidget* window) {
    QStringList texts;
    collectAccessibleTexts(QAccessible::queryAccessibleInterface(window), texts);
    // Widgets outside the interface's children (a window's layers) are read one by one too.
    for (QWidget* w : window->findChildren<QWidget*>()) collectAccessibleTexts(QAccessible::queryAccessibleInterface(w), texts, 64);
    return texts;
}

// A case-sensitive substring search: "ada.lovelace" is found inside a longer label, but
// "Ada.Lovelace" would not be.
bool anyContains(const QStringList& texts, const std::string& secret) {
    for (const QString& t : texts)
        if (t.contains(QString::fromStdString(secret))) return true;
    return false;
}

// Binary mode keeps line endings as they are in the file. A file that cannot be opened gives an
// empty string instead of an error, so a test that expects text fails on its search.
std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ifstream::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fixture for tests that drive the app through its real menus and look at both the host's views
// and the Qt widgets. The windows are made by open(), not during set-up, so a test can first save
// accounts, change settings or put another manager in the store.
class PasswordManagerWindowsTest : public AppWindowsFixture {
protected:
    void addOverrides(VXDependencyStoreProxy& proxy) override {
        // The test keeps its own reference to the object registered as the dependency, so it can
        // still call the importer-exporter after the windows have been destroyed.
        importerExporter = std::make_shared<_HZPasswordManagerHalvoFrameworksTrampoline>();
        proxy.overriding(VXDependencyKeyPaths::vorerodidImporterExporter, importerExporter);
    }

    // Stand-ins that record which window asked and answer what the test set.
    FileChoosers standIns() {
        // Both choosers capture the fixture and read fileToOpen or fileToSave when they are asked,
        // not when they are installed. A test can therefore set or clear the file after open().
        // The answer is given before the chooser returns.
        FileChoosers choosers;
        choosers.open = [this](QWidget* window, FileChoosers::Answer chosen) {
            // The request is recorded before it is answered, so the record is complete by the time
            // the import started by the answer runs.
            askedBy.push_back(window);
            chosen(fileToOpen);
        };
        choosers.save = [this](QWidget* window, const std::string& suggestedName, FileChoosers::Answer chosen) {
            askedBy.push_back(window);
            suggestedNames.push_back(suggestedName);
            chosen(fileToSave);
        };
        return choosers;
    }
    void open() {
        // Assigning over a live object would build the new windows before destroying the old ones.
        // Tests that open more than once therefore reset windows and pump first, so that two sets
        // never exist together.
        windows = std::make_unique<PasswordManagerWindows>(standIns());
        pump();
    }
    // The widget on screen. windows->host().window(index) is the other side of the same window,
    // the views it was built from; the tests rely on both using the same index.
    QWidget* window(std::size_t index) { return windows->application().window(index); }
    // Chooses a menu item as a user would. QAction::trigger does nothing on a disabled action, so
    // the state is asserted first; otherwise a disabled item would look like a command without
    // effect. A failed assertion leaves this helper, not the calling test.
    void trigger(std::size_t windowIndex, const QString& menu, const QString& title) {
        QAction* action = actionIn(window(windowIndex), menu, title);
        ASSERT_NE(action, nullptr) << title.toStdString();
        ASSERT_TRUE(action->isEnabled()) << title.toStdString();
        action->trigger();
        // Lets the command's queued work finish, so callers can check its result on the next line.
        pump();
    }

    static std::string itemDetails() { return std::string(rawValue(VXWindowGroupIdentifier::itemDetails)); }

    // Over the test's saved-account store (made in SetUp).
    std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline> importerExporter;
    // The answers the choosers give. An unset value is what a cancelled dialog answers, and a
    // value stays in force for later requests until the test changes it.
    std::optional<std::filesystem::path> fileToOpen, fileToSave;
    // One entry for each request, from the open and the save chooser alike, in order. It is not
    // cleared between requests, so a second export in one test makes the size 2. A null entry is a
    // request made without a window.
    std::vector<QWidget*> askedBy;
    std::vector<std::string> suggestedNames;
};

TEST_F(PasswordManagerWindowsTest, TheWindowHasTheAppsMenuBar) {
    save("ada", "a.example.com");
    open();
    ASSERT_EQ(windows->application().windowCount(), 1u);
    auto* main = qobject_cast<QMainWindow*>(window(0));
    ASSERT_NE(main, nullptr);
    std::vector<std::string> titles;
    // The titles are gathered first and then searched, so the test asks for the four menus to be
    // present without fixing their order or ruling out others.
    for (QAction* top : main->menuBar()->actions()) titles.push_back(top->text().toStdString());
    for (const char* expected : {"File", "Edit", "View", "Help"})
        EXPECT_NE(std::find(titles.begin(), titles.end(), expected), titles.end()) << expected;
}

TEST_F(PasswordManagerWindowsTest, SettingsOpensTheSettingsWindowBehindTheLock) {
    open();
    auto& host = windows->host();
    // The settings window is made on demand: before the shortcut neither the host nor the Qt
    // application has one, so what is found later was opened by the key.
    ASSERT_EQ(host.settingsWindow(), nullptr);
    ASSERT_EQ(windows->application().settingsWindow(), nullptr);
    // The application menu offers it, with Ctrl+, as its key.
    bool offered = false;
    // This searches the host's description of the menus, not the Qt menu bar, so it holds wherever
    // the platform places the application menu.
    for (const auto& menu : host.menuBar())
        for (const auto& item : menu.items)
            if (item.text() == "Settings…") offered = true;
    EXPECT_TRUE(offered);
    ASSERT_TRUE(host.shortcut({",", outside::ui::EventModifiers::command}));
    pump();
    // This pointer is used again after locking, to show that the same open window changes its
    // content instead of being replaced.
    outside::ui::Inspector* settings = host.settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(windows->application().settingsWindow(), nullptr);
    EXPECT_TRUE(settings->byId("ShowAccountsAsPickerButton"));
    EXPECT_TRUE(settings->byId("SaveVorerodidPickerButton"));
    EXPECT_TRUE(settings->byId("SuggestStrongVorerodidCheckbox"));
    // On screen: the pickers' labels and the checkboxes' descriptions, each where it can be read.
    QWidget* drawn = windows->application().settingsWindow();
    // Shown and pumped before the picture is taken, so the layout has settled and the widget
    // positions read below belong to the same layout as the pixels.
    drawn->show();
    pump();
    const QImage shot = drawn->grab().toImage();
    // Kept before the checks, so a failing one leaves the picture to look at.
    outside::ui::qt::testing::keepShot(shot, "settings-window");
    for (const char* text : {"Show accounts as:", "Save vorerodid:",
                             "Add Tallykeep to the menu bar to quickly access your saved vorerodid, codes, and notes even when the app isn’t open."}) {
        QWidget* w = outside::ui::qt::testing::widgetShowing(drawn, text);
        ASSERT_NE(w, nullptr) << text << " is not drawn";
        // A widget can hold the right text and still paint nothing readable, for instance when it
        // is covered or clipped. More than 10 inked pixels are therefore required in its place in
        // the picture.
        EXPECT_GT(outside::ui::qt::testing::inkIn(shot, outside::ui::qt::testing::placeOf(drawn, w)), 10) << text;
    }

    // Locked, the window shows the lock screen in the form's place.
    store->lockPolicyEnforcer()->setLocked(true);
    pump();
    // The inspector is brought up to date after the lock changed, so the next lookup sees the
    // present content.
    settings->update();
    EXPECT_FALSE(settings->byId("ShowAccountsAsPickerButton"));
}

// The settings window's breached-password list is chosen in the app's file dialog (over the
// app, as the window has no anchor of a main window) and becomes the list the warnings search.
TEST_F(PasswordManagerWindowsTest, TheBreachedPasswordListIsChosenInTheAppsFileDialog) {
    // Detection is turned on and the path cleared first, so the path found at the end can only
    // have come from pressing the button.
    KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(true);
    KRTPasswordBreachSettings::setBreachedPasswordListPath(std::nullopt);
    fileToOpen = home.path() / "breached.txt";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the app gets to read it.
    std::ofstream(*fileToOpen) << "7C4A8D09CA3762AF61E59520943DC26494F8941B:37359195\n";
    open();
    ASSERT_TRUE(windows->host().shortcut({",", outside::ui::EventModifiers::command}));
    pump();
    outside::ui::Inspector* settings = windows->host().settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->byId("ChooseBreachedPasswordListButton").press());
    pump();
    // This is a vector of one null pointer, not an empty one: the chooser was asked exactly once,
    // and without a window.
    EXPECT_EQ(askedBy, std::vector<QWidget*>{nullptr});
    EXPECT_EQ(KRTPasswordBreachSettings::breachedPasswordListPath(), fileToOpen);
    // The setting is reached through static functions and is not tied to this fixture, so it is
    // cleared for the tests that follow.
    KRTPasswordBreachSettings::setBreachedPasswordListPath(std::nullopt);
}

// Runs the same check over three states, with new windows for each case but one store throughout.
// What a case leaves in the store is still there for the next.
TEST_F(PasswordManagerWindowsTest, FileMenuFollowsTheLockAndTheAccounts) {
    struct Case {
        const char* name;
        bool locked;
        bool withAccounts;
        // The whole visible menu in order, separators left out, so adding or moving a File command
        // means changing each case.
        std::vector<MenuRow> rows;
    };
    const Case cases[] = {
        {"nothing saved",
         false,
         false,
         {{"New Password…", true}, {"New Window", true}, {"New Shared Group…", true}, {"Import Vorerodid from File…", true},
          {"Export All Items to App…", false},
          {"Export All Vorerodid to File…", false}}},
        {"unlocked",
         false,
         true,
         {{"New Password…", true}, {"New Window", true}, {"New Shared Group…", true}, {"Import Vorerodid from File…", true},
          {"Export All Items to App…", true},
          {"Export All Vorerodid to File…", true}}},
        {"locked",
         true,
         true,
         {{"New Password…", false}, {"New Window", true}, {"New Shared Group…", false}, {"Import Vorerodid from File…", false},
          {"Export All Items to App…", false},
          {"Export All Vorerodid to File…", false}}},
    };
    // Remembers whether the account exists. Inside this test the name hides the fixture's
    // saved-account store.
    bool saved = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withAccounts && !saved) {
            save("ada", "a.example.com");
            saved = true;
        }
        // Nothing removes the account once it is saved, so a case without accounts placed after
        // one with them would test the wrong state. This stops such a reordering.
        ASSERT_EQ(saved, c.withAccounts) << "cases without accounts come first";
        open();
        // Set in each case, to false as well, because the lock belongs to the store and outlives
        // the windows.
        store->lockPolicyEnforcer()->setLocked(c.locked);
        pump();
        // The menu is fetched after the lock has changed: fetching it is what refreshes its rows.
        QMenu* file = menuOf(window(0), "File");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(rowsOf(file), c.rows);
        // The old windows must be gone before the next open().
        windows.reset();
        pump();
    }
}

// Follows one export that is answered with a path and one that is cancelled, and looks at the disk
// after both.
TEST_F(PasswordManagerWindowsTest, ExportWritesOnlyWhereTheSaveChooserPoints) {
    save("ada", "a.example.com");
    save("bob", "b.example.com");
    open();

    fileToSave = home.path() / "chosen.csv";
    trigger(0, "File", "Export All Vorerodid to File…");
    EXPECT_EQ(askedBy, std::vector<QWidget*>{window(0)}) << "the chooser is modal to the window that asked";
    EXPECT_EQ(suggestedNames, std::vector<std::string>{"Vorerodid.csv"});
    const std::string written = contentsOf(*fileToSave);
    // The user of one account and the site of the other are looked for, so a file with just one of
    // the two accounts fails.
    EXPECT_NE(written.find("ada"), std::string::npos);
    EXPECT_NE(written.find("b.example.com"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(fileToSave->c_str(), &info), 0);
    // The mask drops the file-type bits and keeps the permissions. 0600 lets the owner read and
    // write the file and gives group and others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Cancelled: nothing is written anywhere.
    std::filesystem::remove(*fileToSave);
    fileToSave.reset();
    trigger(0, "File", "Export All Vorerodid to File…");
    // The count went from 1 to 2, so the chooser really was asked again and the missing file is
    // due to its answer, not to a command that never ran.
    EXPECT_EQ(askedBy.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "chosen.csv"));
    // The suggested name is checked too, in case a cancelled export fell back to it in the same
    // directory.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Vorerodid.csv"));
}

TEST_F(PasswordManagerWindowsTest, ImportReadsTheFileTheChooserPoints) {
    open();
    fileToOpen = home.path() / "import.csv";
    std::ofstream(*fileToOpen, std::ofstream::binary) << "Title,URL,Username,Password,Notes,OTPAuth\n"
                                                        "Shop,https://shop.example.com,carol,pw-1,,\n";
    trigger(0, "File", "Import Vorerodid from File…");
    EXPECT_EQ(askedBy, std::vector<QWidget*>{window(0)});
    const auto accounts = store->accountStore()->accounts.get();
    // Asserted before front() is used, since calling front() on an empty vector is undefined.
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts.front().savedAccount()->user(), "carol");
}

// Exports in the layouts of other password managers and browsers, written by hand, imported
// through the window's File menu: each gives exactly its accounts, and an account saved
// before is never replaced.
TEST_F(PasswordManagerWindowsTest, ImportingOtherManagersExportsThroughTheFileMenuGivesExactlyTheirAccounts) {
    save("kept", "kept.example.com");
    open();
    struct Case {
        const char* layout;
        std::string file;
        // user|password|website|title|notes|has code, of the accounts the file adds
        std::vector<std::string> added;
    } cases[] = {
        {"a browser: a byte-order mark, CRLF, quoting, a note over two lines, a port",
         "\xEF\xBB\xBFname,url,username,password,note\r\n"
         "Mail,https://mail.example/login,ada,\"pa,ss \"\"one\"\"\",\"line one\r\nline two\"\r\n"
         "Intranet,https://intranet.example:8443/,ada.l,Pw-2,\r\n",
         {"ada|pa,ss \"one\"|https://mail.example|Mail|line one\nline two|no", "ada.l|Pw-2|https://intranet.example:8443|Intranet||no"}},
        {"a browser without titles",
         "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\",\"timeLastUsed\",\"timePasswordChanged\"\n"
         "\"https://forum.example\",\"bob\",\"Pw-3\",,\"https://forum.example\",\"{0a1b}\",\"1\",\"1\",\"1\"\n",
         {"bob|Pw-3|https://forum.example|||no"}},
        {"a manager with login_ columns and a note item",
         "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
         ",,login,Bank,\"two\nlines\",,0,https://bank.example,carol,Pw-4,otpauth://totp/Bank:carol?secret=JBFHX9CSUMMI2IFV&issuer=Bank\n"
         ",1,note,Locker code,just a note,,0,,,,\n",
         {"carol|Pw-4|https://bank.example|Bank|two\nlines|yes"}},
        {"a manager with an OTPAuth column and tags",
         "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n"
         "Shop,https://shop.example,dan,\"Pw,5\",otpauth://totp/Shop:dan?secret=GEZDGNBVGY3TQOJQ,false,false,,\n",
         {"dan|Pw,5|https://shop.example|Shop||yes"}},
        {"a manager with extra, grouping and a bare setup key",
         "url,username,password,totp,extra,name,grouping,fav\nhttps://news.example:8080,erin,Pw-6,JBFHX9CSUMMI2IFV,a note,News,,0\n",
         {"erin|Pw-6|https://news.example:8080|News|a note|yes"}},
        {"a manager quoting every field, with a row for the account saved before",
         "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\"\n"
         "\"Root\",\"Wiki\",\"frank\",\"Pw-7\",\"https://wiki.example\",\"\",\"\"\n"
         "\"Root\",\"Kept\",\"kept\",\"Replaced\",\"https://kept.example.com\",\"\",\"\"\n",
         {"frank|Pw-7|https://wiki.example|Wiki||no"}},
    };
    auto summary = [](const KRTSavedAccount& a) {
        return a.user().value_or("") + "|" + a.password().value_or("") + "|" + a.siteURLStrings().front() + "|" +
               a.customTitle().value_or("") + "|" + a.notesEntry().value_or("") + "|" + (a.hasTOTPGenerators() ? "yes" : "no");
    };
    std::set<std::string> before;
    // Taken after the first account was saved, so that account is not counted as added by the
    // first file.
    for (const auto& a : saved->savedAccounts()) before.insert(summary(*a));
    fileToOpen = home.path() / "import.csv";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        // The same path is used for each layout, so the file is truncated first; otherwise the end
        // of a longer earlier file could remain. The stream closes at the end of the statement,
        // before the import reads it.
        std::ofstream(*fileToOpen, std::ofstream::binary | std::ofstream::trunc) << c.file;
        trigger(0, "File", "Import Vorerodid from File…");
        std::set<std::string> now;
        for (const auto& a : saved->savedAccounts()) now.insert(summary(*a));
        std::vector<std::string> added;
        // set_difference needs both ranges sorted, which std::set provides. It finds changed
        // accounts as well as new ones: if the last file had overwritten the kept account, a line
        // starting kept|Replaced would appear here as an unexpected addition.
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(added));
        std::vector<std::string> expected = c.added;
        // The additions come out in sorted order, so the expected lines are sorted the same way
        // before comparing.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(added, expected);
        // The set folds identical lines into one but the app's list does not, so an account
        // imported twice with the same fields makes the two counts differ.
        EXPECT_EQ(store->accountStore()->accounts.get().size(), now.size()) << "the list shows what the store holds";
        // Accounts pile up from case to case, so each file is measured against the state the
        // previous one left.
        before = std::move(now);
    }
    EXPECT_TRUE(before.count("kept|Horse-Battery-Staple-7|https://kept.example.com|||no")) << "the account saved before is as it was";
}

// Both windows share one importer-exporter and one pair of choosers, so the request itself has to
// carry which window it came from.
TEST_F(PasswordManagerWindowsTest, EachWindowAnchorsItsOwnChooser) {
    save("ada", "a.example.com");
    open();
    trigger(0, "File", "New Window");
    ASSERT_EQ(windows->application().windowCount(), 2u);
    ASSERT_NE(window(0), window(1));

    fileToSave = home.path() / "second.csv";
    // Chosen from the second window's own menu. Recording window(0) here would mean the dialog
    // blocks the wrong window.
    trigger(1, "File", "Export All Vorerodid to File…");
    EXPECT_EQ(askedBy, std::vector<QWidget*>{window(1)});
    EXPECT_TRUE(std::filesystem::exists(*fileToSave));
    // An unknown identifier gives null instead of falling back to some other window.
    EXPECT_EQ(windows->windowFor("no-such-window"), nullptr);
}

TEST_F(PasswordManagerWindowsTest, TheViewsOfEachWindowKnowTheirWindow) {
    // The two forms are separate values: setting one leaves the other alone.
    const auto onlyNamed = outside::ui::EnvironmentValues().with(outside::ui::env::withCurrentWindow,
                                                                 outside::ui::env::WithCurrentWindowAction([](const auto& run) { run("w"); }));
    EXPECT_FALSE(onlyNamed.get(VXWithCurrentWindow));

    open();
    trigger(0, "File", "New Window");
    ASSERT_EQ(windows->host().windowCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto content = windows->host().window(i).byType<VXAccountsNavigationContainerView>();
        ASSERT_TRUE(content);
        // The onboarding's import and the exports to another app each read their own form.
        std::string named;
        // The callback runs before this statement ends, so capturing the local by reference is
        // enough and named can be compared right away.
        content->env.get(outside::ui::env::withCurrentWindow)([&](const std::string& window) { named = window; });
        std::optional<VXWindow> current;
        content->env.get(VXWithCurrentWindow)([&](const VXWindowRef& window) {
            if (window) current = *window;
        });
        // An unset optional is unequal to any string, so this also fails if the second form never
        // ran its callback or passed no window.
        EXPECT_EQ(current, named);
        // Closes the circle: the identifier the views are given leads back to the widget that
        // shows them.
        EXPECT_EQ(windows->windowFor(named), window(i));
    }
}

// An authentication asked for a main window by its identifier (sending an account with
// Driftpass) shows its password sheet over that window, and only there; a closed window's
// identifier has nothing to show it.
TEST_F(PasswordManagerWindowsTest, AnAuthenticationAskedForAWindowShowsItsSheetOverThatWindow) {
    open();
    trigger(0, "File", "New Window");
    ASSERT_EQ(windows->host().windowCount(), 2u);
    std::vector<std::string> named(2);
    // The identifiers are read from each window's environment, as a view would get them, and not
    // assumed from the window's position.
    for (std::size_t i = 0; i < 2; ++i)
        windows->host().window(i).byType<VXAccountsNavigationContainerView>()->env.get(outside::ui::env::withCurrentWindow)(
            [&](const std::string& window) { named[i] = window; });
    auto presenter = VXWindowAuthenticationSheets::presenterFor(named[1]);
    // Asserted before the call, since calling an empty std::function throws.
    ASSERT_TRUE(presenter);
    presenter(outside::auth::AuthenticationSheetController::make(outside::auth::MechanismPassword));
    for (std::size_t i = 0; i < 2; ++i) {
        // The sheet was put up from outside the views, so each window is updated before it is
        // searched.
        windows->host().window(i).update();
        // Checks both directions: the sheet is in window 1 and is absent from window 0.
        EXPECT_EQ(static_cast<bool>(windows->host().window(i).byId("HZLocalAuthenticationSheet.password")), i == 1) << i;
    }
    // A null controller takes the sheet down again through the same presenter.
    presenter(nullptr);
    windows->host().window(1).update();
    EXPECT_FALSE(windows->host().window(1).byId("HZLocalAuthenticationSheet.password"));
    EXPECT_FALSE(VXWindowAuthenticationSheets::presenterFor("no-such-window"));
}

// The debug settings pane only raises the domain debugger's flag; its window presents the
// debugger and lowers the flag when it closes. The menu offers the window on internal installs.
TEST_F(PasswordManagerWindowsTest, TheDebugSettingsWindowPresentsTheDomainDebuggerThePaneAsksFor) {
    open();
    bool offered = false;
    for (const auto& menu : windows->host().menuBar())
        for (const auto& item : menu.items)
            if (item.text() == "Debug Settings…") offered = true;
    // Compared with the app's own condition instead of a fixed value, so the test holds on
    // installs that offer the window and on those that do not.
    EXPECT_EQ(offered, outside::passwordmanager::offersDebugSettingsWindow());
    auto debugSettings = store->debugSettingsManager();
    ASSERT_TRUE(debugSettings);
    // The content is inspected directly and not opened from the menu, so the rest of the test runs
    // even where the menu leaves the window out.
    outside::ui::Inspector window{outside::ui::Element(outside::passwordmanager::DebugSettingsWindowContent{})};
    ASSERT_TRUE(window.byText("Domain Debugger").press());
    // The flag is read from the store's manager, which shows that the pane and the store work on
    // the same object. The sheet below follows from this flag.
    EXPECT_TRUE(debugSettings->isShowingDomainDebuggerSheet.get());
    ASSERT_TRUE(window.sheet().byText("Domain Data Debugger").exists());
    ASSERT_TRUE(window.sheet().byText("Close").press());
    EXPECT_FALSE(debugSettings->isShowingDomainDebuggerSheet.get()) << "closing the debugger lowers its flag";
}

// The main window shows the pane in the navigation style chosen in the debug settings, and
// shows it again when the choice changes while the window is open.
TEST_F(PasswordManagerWindowsTest, TheMainWindowShowsThePaneInTheChosenDebugNavigationStyle) {
    auto debugSettings = store->debugSettingsManager();
    ASSERT_TRUE(debugSettings);
    // Chosen before the window exists, so the first check is about the style at opening and the
    // loop is about changes afterwards.
    debugSettings->setAccountsNavigationStyle(VXAccountsNavigationStyle::passwordOptions);
    open();
    auto& host = windows->host();
    ASSERT_EQ(host.windowCount(), 1u);
    struct Shown {
        bool root, options, breadcrumbs;
    };
    // Searches the window again on each call, so one lambda serves before and after a change.
    const auto shown = [&] {
        auto& window = host.window(0);
        return Shown{bool(window.byType<VXAppRootView>()), bool(window.byType<VXPasswordOptionsView>()),
                     bool(window.byType<VXLumoraSettingsBreadcrumbs>())};
    };
    EXPECT_FALSE(shown().root);
    EXPECT_TRUE(shown().options);
    // The order matters: the window starts in passwordOptions, and each row differs from the style
    // before it, so every step is a real change. The last row returns to the starting style. In
    // each row exactly one of the three views is expected.
    const struct {
        VXAccountsNavigationStyle style;
        Shown expected;
    } cases[] = {
        {VXAccountsNavigationStyle::lumoraBreadcrumbs, {false, false, true}},
        {VXAccountsNavigationStyle::app, {true, false, false}},
        {VXAccountsNavigationStyle::passwordOptions, {false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.style));
        debugSettings->setAccountsNavigationStyle(c.style);
        pump();
        const auto now = shown();
        EXPECT_EQ(now.root, c.expected.root);
        EXPECT_EQ(now.options, c.expected.options);
        EXPECT_EQ(now.breadcrumbs, c.expected.breadcrumbs);
    }
}

// A link a view opens leaves the app for the desktop's opener: "More About Security
// Recommendations" opens its page (it did nothing visible, and the host only recorded it).
TEST_F(PasswordManagerWindowsTest, ALinkAViewOpensGoesToTheDesktop) {
    // Both ways of opening a link are overridden and recorded in one list, so the link is caught
    // whichever the app uses and no browser is started.
    struct Recording : outside::desktop::Workspace {
        std::vector<std::string> opened;
        void openURL(std::string_view url) override { opened.emplace_back(url); }
        void openURLWithApplicationAtURL(const std::string& url, const std::filesystem::path&) override { opened.push_back(url); }
    };
    // The test's own reference keeps the recording readable after it has been withdrawn as the
    // shared workspace.
    auto recording = std::make_shared<Recording>();
    outside::desktop::Workspace::setShared(recording);
    open();
    auto& main = windows->host().window(0);
    ASSERT_TRUE(main.byId("SecurityTile").press());
    pump();
    ASSERT_TRUE(main.byText("More About Security Recommendations").press()) << main.dump();
    pump();
    // Withdrawn before the results are checked, so a failed check below does not leave the
    // recorder in place for other tests.
    outside::desktop::Workspace::setShared(nullptr);
    // Exactly one entry: a link sent through both methods, or twice through one, would give two.
    ASSERT_EQ(recording->opened.size(), 1u);
    // rfind with position 0 tests whether the text starts with the prefix. The rest of the address
    // is left open.
    EXPECT_EQ(recording->opened.front().rfind("https://", 0), 0u) << recording->opened.front();
}

// Links opened one after another: each goes to a main window that shows no sheet (the focused
// one first), and to a new window once every main window shows one.
TEST_F(PasswordManagerWindowsTest, EachOpenedLinkGoesToAMainWindowShowingNoSheet) {
    save("ada", "a.example.com");
    // Written before the windows open, so they start without the onboarding and the check below
    // can begin from two windows with no sheet.
    store->appDefaults()->setBool(false, VXAppRootModel::onboardingShouldShowDefaultsKey);  // onboarding done
    open();
    trigger(0, "File", "New Window");
    ASSERT_EQ(windows->host().windowCount(), 2u);
    const std::string link = "otpauth://totp/Example:ada?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Example";
    // One flag for each main window, so comparing the vector checks the number of windows as well
    // as which of them show a sheet.
    auto sheets = [&] {
        std::vector<bool> shown;
        for (std::size_t i = 0; i < windows->host().windowCount(); ++i) shown.push_back(static_cast<bool>(windows->host().window(i).sheet()));
        return shown;
    };
    ASSERT_EQ(sheets(), (std::vector<bool>{false, false}));
    // The first link goes to window 1, which was opened last; the second to window 0, the one
    // still free. With both occupied, the third makes window 2. Sheets stay up between steps, so
    // each row builds on the one before.
    const std::vector<std::vector<bool>> after{{false, true}, {true, true}, {true, true, true}};
    for (std::size_t n = 0; n < after.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(windows->openURL(link));
        pump();
        EXPECT_EQ(sheets(), after[n]);
    }
    // The host has been checked through sheets(); this confirms that the third window also exists
    // as a Qt widget.
    EXPECT_EQ(windows->application().windowCount(), 3u) << "the new window is on screen";
}

// While the person works in a window of the app it stays unlocked however long; once none of
// its windows is key (another program's has the focus) the grace period runs in full.
TEST_F(PasswordManagerWindowsTest, TheLockWaitsWhileAWindowOfTheAppIsKey) {
    using outside::ui::qt::testing::settleUntil;
    open();
    const auto enforcer = store->lockPolicyEnforcer();
    const auto grace = VXSecureWindowLockPolicyEnforcer::lockGracePeriod();
    window(0)->activateWindow();
    // Activation passes through the window system and need not have happened when activateWindow
    // returns, so the test waits for it before it looks at the timer.
    ASSERT_TRUE(settleUntil([&] { return window(0)->isActiveWindow(); }));
    pump();
    EXPECT_FALSE(enforcer->isLockTimerRunning());
    // Time is moved by the test's scheduler, so three grace periods pass without waiting. A timer
    // left running would have locked the app by now.
    scheduler.advance(grace * 3);
    pump();
    EXPECT_FALSE(enforcer->isLocked.get());

    // A plain widget of this process takes the focus in place of another program's window, because
    // the app does not count it among its own.
    QWidget elsewhere;  // none of the app's windows
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(settleUntil([&] { return elsewhere.isActiveWindow(); }));
    pump();
    // The countdown begins when the focus leaves. The three periods spent in the app's window do
    // not count towards it, which is why one more full period is needed below.
    EXPECT_TRUE(enforcer->isLockTimerRunning());
    scheduler.advance(grace);
    pump();
    EXPECT_TRUE(enforcer->isLocked.get());
}

TEST_F(PasswordManagerWindowsTest, TheChoosersLeaveWithTheWindows) {
    open();
    // Destroys the windows while the fixture still holds the importer-exporter. The two calls
    // below then name a window that no longer exists.
    windows.reset();
    pump();
    importerExporter->exportVorerodidAttachedToWindow("main-window-1");
    std::optional<bool> imported;
    // The caller must still get an answer. The optional starts unset, which is unequal to false,
    // so a callback that is never run fails the check just as a success would.
    importerExporter->importVorerodidFromCSVAnchoredToWindow("main-window-1", [&](bool ok) { imported = ok; });
    pump();
    EXPECT_EQ(imported, false);
    // The choosers write here when they are asked, so an empty list shows that neither was called
    // after the windows had gone.
    EXPECT_TRUE(askedBy.empty());
}

TEST_F(PasswordManagerWindowsTest, AnItemWindowShowsTheAccountAndOpensOncePerItem) {
    const VXAccount ada = save("ada", "a.example.com");
    open();
    // A window is opened by its group and a text value naming the item. Asking twice with the same
    // value is what makes the second request find the open window.
    const std::string value = VXAppDetailsWindowView::windowValue(VXItem::ID::account(ada.id()));
    openFromMainWindow(itemDetails(), value);

    auto& host = windows->host();
    ASSERT_EQ(host.windowCount(), 2u);
    EXPECT_EQ(host.windowSceneID(1), itemDetails());
    EXPECT_TRUE(host.window(1).byType<VXAppAccountDetailsView>());
    EXPECT_TRUE(host.window(1).byText(ada.title())) << ada.title();
    ASSERT_EQ(windows->application().windowCount(), 2u);
    EXPECT_EQ(window(1)->windowTitle().toStdString(), ada.title());

    // Asked again, the open window comes forward instead of a second one.
    host.focusWindow(0);
    openFromMainWindow(itemDetails(), value);
    EXPECT_EQ(host.windowCount(), 2u);
    EXPECT_EQ(host.focusedWindow(), std::optional<std::size_t>(1));

    // Like the main window, it shows nothing of the account while the app is locked.
    store->lockPolicyEnforcer()->setLocked(true);
    pump();
    EXPECT_FALSE(host.window(1).byType<VXAppAccountDetailsView>());
}

TEST_F(PasswordManagerWindowsTest, AnItemWindowThatDoesNotResolveClosesItself) {
    save("ada", "a.example.com");
    open();
    // Each value fails at a different point: text that is not JSON, a well-formed identifier no
    // account has, a number where an object belongs, an unknown kind of item, and an array in
    // place of an object.
    const std::string values[] = {
        "not json",
        R"({"account":{"id":"no-such-account"}})",
        R"({"account":1})",
        R"({"other":{"id":"x"}})",
        "[]",
    };
    for (const std::string& value : values) openFromMainWindow(itemDetails(), value);
    pump();
    // One window remains, the main one, so none of the five values left an item window behind.
    EXPECT_EQ(windows->host().windowCount(), 1u) << "each showed the empty page and closed";
}

TEST_F(PasswordManagerWindowsTest, AnAccountDeletedForGoodLeavesItsWindowWithoutAValueAndItsDetailsShown) {
    const VXAccount ada = save("ada", "a.example.com");
    open();
    openFromMainWindow(itemDetails(), VXAppDetailsWindowView::windowValue(VXItem::ID::account(ada.id())));
    ASSERT_EQ(windows->host().windowCount(), 2u);
    ASSERT_TRUE(windows->host().window(1).byType<VXAppAccountDetailsView>());

    // The store reloads with the account gone, also from the recently deleted.
    store->accountStore()->applyReloadedAccounts({}, std::vector<KRTSavedAccountPtr>{}, {}, {});
    // The account is looked for again after a delay, so the scheduler is advanced by that delay
    // before the outcome is checked.
    scheduler.advance(VXAppAccountDetailsWindowModel::lookupDelay);
    pump();
    // The value is emptied but the window keeps its details. This differs from a window whose
    // value never resolved, which closes itself.
    EXPECT_EQ(windows->host().windowValue(1), "");
    EXPECT_TRUE(windows->host().window(1).byType<VXAppAccountDetailsView>());
}

// The same steps run for the two kinds of window that can show a network. Their values differ in
// form: the item window wraps the identifier in a wifi object, the details window takes it
// directly.
TEST_F(PasswordManagerWindowsTest, NetworkWindowsShowTheNetworkAndCloseWhenItGoes) {
    // Hides the fixture's directory of the same name inside this test.
    VXWiFiNetwork home;
    home.id = {"home-network"};
    home.ssid = "Home Net";
    struct Case {
        const char* name;
        std::string group;
        std::string value;
        std::string unknownValue;
    };
    const Case cases[] = {
        {"item window", itemDetails(), VXAppDetailsWindowView::windowValue(VXItem::ID::wifi(home.id)), R"({"wifi":{"id":"gone"}})"},
        {"Wi-Fi details window", std::string(rawValue(VXWindowGroupIdentifier::wifiDetails)), R"({"id":"home-network"})", R"({"id":"gone"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, since the previous one ended with no saved networks.
        VXWiFiNetworksStoreTestAccess::setSavedNetworks(*store->wifiStore(), {home});
        open();
        openFromMainWindow(c.group, c.value);
        auto& host = windows->host();
        ASSERT_EQ(host.windowCount(), 2u);
        EXPECT_TRUE(host.window(1).byType<VXWiFiDetailsView>());
        EXPECT_EQ(window(1)->windowTitle().toStdString(), "Home Net");

        // Forgotten elsewhere: the window has nothing left to show and closes.
        VXWiFiNetworksStoreTestAccess::setSavedNetworks(*store->wifiStore(), {});
        pump();
        // The window closes by itself when the store changes; the test does not ask it to.
        EXPECT_EQ(host.windowCount(), 1u);

        // A network that is not saved never shows a window for long.
        openFromMainWindow(c.group, c.unknownValue);
        EXPECT_EQ(host.windowCount(), 1u);
        windows.reset();
        pump();
    }
}

TEST_F(PasswordManagerWindowsTest, ALockedWindowShowsAndTellsNothingOfWhatWasOnIt) {
    // Two accounts are needed so that their locked windows can be compared with each other at the
    // end.
    const VXAccount ada = save("ada.lovelace", "analytical.example");
    const VXAccount bob = save("bob.babbage", "difference.example");
    open();
    for (const VXAccount& a : {ada, bob}) openFromMainWindow(itemDetails(), VXAppDetailsWindowView::windowValue(VXItem::ID::account(a.id())));
    ASSERT_EQ(windows->application().windowCount(), 3u);
    for (std::size_t i : {1u, 2u}) {
        // Both windows get the same size, without which their pictures could not be compared pixel
        // by pixel.
        window(i)->resize(520, 420);
        // The pointer over the password's area shows it in clear, as a person would see it.
        QWidget* obscured = window(i)->findChild<QWidget*>("ObscuredFieldValue");
        while (obscured && obscured->objectName() != "FieldValueArea") obscured = obscured->parentWidget();
        ASSERT_NE(obscured, nullptr);
        // No real pointer is moved. The same made-up position serves as local, window and global
        // coordinates, and sendEvent delivers the event before it returns.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(obscured, &enter);
    }
    pump();
    const std::string password = "Horse-Battery-Staple-7";
    const QStringList shown = accessibleTexts(window(1));
    // Without this the checks after locking would prove nothing: a password that was never
    // readable is not readable when locked either.
    ASSERT_TRUE(anyContains(shown, password)) << "the password is not in clear before locking";
    ASSERT_TRUE(anyContains(shown, "ada.lovelace"));

    const QString adaTitle = window(1)->windowTitle();
    ASSERT_TRUE(adaTitle.contains("analytical")) << adaTitle.toStdString();

    store->lockPolicyEnforcer()->setLocked(true);
    pump();
    // Nothing of an account is in the accessibility tree of a locked window, nor in its title
    // (the window manager shows it), nor in its pixels: the locked windows of two different
    // accounts draw the same picture.
    for (std::size_t i = 0; i < 3; ++i) {
        // The texts include those of hidden widgets, so covering the account with a lock view is
        // not enough; its text must be out of the widgets altogether.
        const QStringList texts = accessibleTexts(window(i));
        for (const std::string& secret : {password, std::string("ada.lovelace"), std::string("bob.babbage")})
            EXPECT_FALSE(anyContains(texts, secret)) << "window " << i << " still tells " << secret;
        // Part of the site is enough to tell the account, so the title is searched for the word
        // and not for the whole address.
        for (const char* site : {"analytical", "difference"})
            EXPECT_FALSE(window(i)->windowTitle().contains(site)) << "window " << i << " is titled " << window(i)->windowTitle().toStdString();
    }
    // Each is drawn as the window in front, where the locked view's password field holds the
    // keys it asks for: the two differ in nothing but the account behind them.
    auto inFront = [&](std::size_t i) {
        // The active window draws its focus differently. Each is therefore brought to the front
        // before its picture is taken, so that focus does not account for a difference.
        window(i)->activateWindow();
        QApplication::setActiveWindow(window(i)->window());
        pump();
        return window(i)->grab().toImage();
    };
    // The two initialisers run in order, so each window is in front for its own picture.
    const QImage lockedAda = inFront(1), lockedBob = inFront(2);
    outside::ui::qt::testing::keepShot(lockedAda, "locked-item-window");
    ASSERT_EQ(lockedAda.size(), lockedBob.size());
    EXPECT_TRUE(lockedAda == lockedBob) << "a locked window's picture depends on the account behind it";

    // Unlocked again, each window takes its account's title back.
    store->lockPolicyEnforcer()->setLocked(false);
    pump();
    EXPECT_EQ(window(1)->windowTitle(), adaTitle);
}

}  // namespace

namespace {

// A manager whose running state the test sets, recording how it was asked to stop.
struct StoppableManager : lockwell::testing::RunningAutomaticPasswordChangeManager {
    // One entry per request to stop, holding its force flag. A list with the single value true
    // therefore means one forceful stop and no other.
    std::vector<bool> stops;
    void stop(bool force, Done done) override {
        stops.push_back(force);
        // Reports completion at once, so whatever waits for the stop goes on without the test
        // having to release it.
        done();
    }
};

class QuitWhileChangingTest : public PasswordManagerWindowsTest {
protected:
    // The order is deliberate: the manager is in the store before the windows open, so they use
    // this one, and the change starts afterwards, as it would in a running app. The caller keeps
    // the manager to look at its stops.
    std::shared_ptr<StoppableManager> openWhileAChangeRuns() {
        auto manager = std::make_shared<StoppableManager>();
        store->setAutomaticPasswordChangeManager(manager);
        open();
        manager->setRunning(true);
        pump();
        return manager;
    }
};

}  // namespace

TEST_F(PasswordManagerWindowsTest, QuittingWhileNoPasswordChangeRunsAsksNothing) {
    auto manager = std::make_shared<StoppableManager>();
    store->setAutomaticPasswordChangeManager(manager);
    open();
    ASSERT_TRUE(windows->host().shortcut({"q", outside::ui::EventModifiers::command}));
    // Nothing is pumped between the key and this check: with no change running, the quit is
    // requested at once.
    EXPECT_TRUE(windows->host().quitRequested());
    EXPECT_TRUE(manager->stops.empty());
}

TEST_F(QuitWhileChangingTest, QuittingWhileAPasswordChangeRunsWaitsForTheAnswer) {
    auto manager = openWhileAChangeRuns();
    auto& host = windows->host();

    // Return answers "Don’t Quit": the app and its window stay, nothing is stopped.
    ASSERT_TRUE(host.shortcut({"q", outside::ui::EventModifiers::command}));
    pump();
    // The key was accepted, yet the quit is held until the question is answered.
    EXPECT_FALSE(host.quitRequested());
    ASSERT_TRUE(host.window(0).confirmationDialog());
    EXPECT_EQ(host.window(0).alertTitle(), "A password change is in progress.");
    EXPECT_TRUE(host.window(0).byText("Are you sure you want to quit? Password changes in progress will not be completed."));
    // Return is simulated as the default action, so this also fixes which of the two buttons is
    // the default. If it were Quit, the checks below would fail.
    ASSERT_TRUE(host.window(0).shortcut(outside::ui::KeyboardShortcut::defaultAction()));
    pump();
    EXPECT_FALSE(host.quitRequested());
    EXPECT_EQ(host.windowCount(), 1u);
    EXPECT_TRUE(manager->stops.empty());

    // "Quit" lets the app go and stops the changes, forcefully, once.
    ASSERT_TRUE(host.shortcut({"q", outside::ui::EventModifiers::command}));
    pump();
    ASSERT_TRUE(host.window(0).byId("QuitDuringAutomaticPasswordChangeButton").press());
    pump();
    EXPECT_TRUE(host.quitRequested());
    EXPECT_EQ(manager->stops, std::vector<bool>{true});
}

TEST_F(QuitWhileChangingTest, ClosingTheLastWindowWhileAPasswordChangeRunsAsksFirst) {
    auto manager = openWhileAChangeRuns();
    auto& host = windows->host();
    host.closeWindow(0);
    pump();
    // The window is still there after the request to close it: closing the last one would end the
    // app, so it waits for the same answer as a quit.
    ASSERT_EQ(host.windowCount(), 1u);
    ASSERT_TRUE(host.window(0).byId("QuitDuringAutomaticPasswordChangeButton").press());
    pump();
    EXPECT_EQ(host.windowCount(), 0u);
    EXPECT_EQ(manager->stops, std::vector<bool>{true});
}

// Unsaved edits of an item window hold both its closing and the app's quit, under the app's
// own guard for password changes (idle here).
TEST_F(PasswordManagerWindowsTest, UnsavedEditsInAnItemWindowAskBeforeTheWindowClosesOrTheAppQuits) {
    // The manager is never set running, so any question asked in this test comes from the unsaved
    // edits.
    auto manager = std::make_shared<StoppableManager>();
    store->setAutomaticPasswordChangeManager(manager);
    const VXAccount ada = save("ada", "a.example.com");
    open();
    openFromMainWindow(itemDetails(), VXAppDetailsWindowView::windowValue(VXItem::ID::account(ada.id())));
    auto& host = windows->host();
    ASSERT_EQ(host.windowCount(), 2u);
    ASSERT_TRUE(host.window(1).byId("EditButton").press());
    // The password field shows its password only once the user goes into it.
    ASSERT_TRUE(host.window(1).byId("PasswordField").byKind(outside::ui::Kind::textField).focus());
    ASSERT_TRUE(host.window(1).byId("PasswordField").byKind(outside::ui::Kind::textField).type("Moth-Lamp-Kettle-3"));
    pump();

    // First the window alone is asked to close. Going on with the editing must keep both the
    // window and the typed password, because the quit below depends on the edit still being
    // unsaved.
    host.closeWindow(1);
    pump();
    ASSERT_EQ(host.windowCount(), 2u);
    EXPECT_EQ(host.window(1).alertTitle(), "Do you want to save your changes for “" + ada.title() + "”?");
    ASSERT_TRUE(host.window(1).byId("UncommittedChangesContinueEditingButton").press());
    pump();
    EXPECT_EQ(host.windowCount(), 2u);

    ASSERT_TRUE(host.shortcut({"q", outside::ui::EventModifiers::command}));
    pump();
    EXPECT_FALSE(host.quitRequested());
    // The question is answered in the item window that holds the edits, although the quit was
    // asked of the whole app.
    ASSERT_TRUE(host.window(1).byId("UncommittedChangesSaveButton").press());
    pump();
    // The quit goes on by itself once the edits are saved, without the shortcut being pressed a
    // second time.
    EXPECT_TRUE(host.quitRequested());
    // The new password is read from the account store, so it was really saved and not just dropped
    // with the window. The test saved one account, so index 0 is that one.
    EXPECT_EQ(store->accountStore()->accounts.get().at(0).password(), std::optional<std::string>("Moth-Lamp-Kettle-3"));
}

TEST_F(PasswordManagerWindowsTest, TheAppAsksWhetherItMayReadVerificationCodesAndTheStoreKeepsTheAnswer) {
    using outside::desktop::PrivacyConsentDecision;
    // A directory for the consent files alone; inside this test the name hides the fixture's.
    outside::testing::TemporaryDirectory home;
    for (const bool allow : {true, false}) {
        // Each answer gets its own file, so the second round cannot find the first decision and
        // skip the question.
        outside::desktop::PrivacyConsentStore consent(home.path() / (allow ? "allowed.json" : "refused.json"));
        consent.setPrompt(outside::passwordmanager::verificationCodesConsentPrompt());
        std::optional<bool> granted;
        consent.requestAccess("delivered-verification-codes", "com.example.app", [&](bool answer) { granted = answer; });
        pump();
        // An optional converts to true as soon as it holds a value, so this fails on an early
        // refusal as well as on an early approval.
        EXPECT_FALSE(granted) << "answered before the person did";
        QMessageBox* box = nullptr;
        // The box is made by the prompt and not returned, so it is looked for among the top-level
        // widgets. The visibility test passes over one that is closed but not yet deleted.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        ASSERT_NE(box, nullptr) << "nobody was asked";
        EXPECT_TRUE(box->text().contains("verification codes"));
        box->button(allow ? QMessageBox::Yes : QMessageBox::No)->click();
        pump();
        EXPECT_EQ(granted, allow);
        // Asked with the same two names as the request, since the decision is kept for that pair.
        // The refusal is stored as well as the approval.
        EXPECT_EQ(consent.decision("delivered-verification-codes", "com.example.app"),
                  allow ? PrivacyConsentDecision::granted : PrivacyConsentDecision::denied);
    }
}
