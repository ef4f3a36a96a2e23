// Scenes and commands: windows by group and value, settings, the menu-bar extra, and menu
// commands that follow the focused window.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Outside/Dispatch/Observable.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/AppTermination.h"
#include "Outside/UI/ApplicationNotifications.h"
#include "Outside/UI/DismissalConfirmation.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/UI.h"
#include "Outside/UI/WindowValue.h"

using namespace outside::ui;

namespace {

struct Document {
    std::string name;
};

// The content of a main window. It publishes its name under the "document" key for the menu
// commands to read, and its two buttons drive the host through the environment: "Close" dismisses
// the window it is in, "Open Details" opens the "details" scene with the name as its value.
struct DocumentView {
    std::string name;
    Element body(Context& cx) const {
        auto dismiss = cx.environment(env::dismiss);
        auto openWindow = cx.environment(env::openWindow);
        return VStack({
                   Text("Document " + name),
                   Button("Close", [dismiss] { dismiss(); }),
                   Button("Open Details", [openWindow, n = name] { openWindow("details", n); }),
               })
            .focusedSceneValue(FocusedValueKey<std::string>{"document"}, name);
    }
};

// Spelled with the same string and type as the key in DocumentView, which is how the commands find
// the name that the focused window published.
const FocusedValueKey<std::string> documentKey{"document"};

// Puts commands in three ways: after a standard group, in place of one, and as a menu of its own.
// With "doc1" focused the first item reads "Duplicate doc1"; with no focused value it reads
// "Duplicate Nothing" and is disabled, which also switches off its shortcut.
struct AppCommands {
    Element body(Context& cx) const {
        auto document = cx.focusedValue(documentKey);
        auto openURL = cx.environment(env::openURL);
        return Commands({
            CommandGroup(CommandPosition::after, CommandPlacement::newItem,
                         {Button("Duplicate " + document.value_or("Nothing"), [] {}).disabled(!document)
                              .keyboardShortcut({"d", EventModifiers::command})}),
            CommandGroup(CommandPosition::replacing, CommandPlacement::help,
                         {Button("Library Help", [openURL] { openURL("https://example.com/help"); })}),
            CommandMenu("Items", {Button("Refresh", [] {}), Divider(), Menu(Text("Sort"), {Button("By Title", [] {})})}),
        });
    }
};

// Lists a menu's items in order. A divider is given as a dash, so the expected lists can pin down
// where it stands.
std::vector<std::string> titles(const AppHost::Menu& m) {
    std::vector<std::string> out;
    for (const auto& i : m.items) out.push_back(i.kind() == Kind::divider ? "—" : i.text());
    return out;
}

AppHost makeApp() {
    int counter = 0;
    // The closure owns its copy of the counter, which goes up each time a main window's content is
    // built: the first window is "doc1", the next "doc2". A second app made by this function
    // starts at "doc1" again.
    return AppHost("Library",
                   {Scene::WindowGroup("Library", "main", [counter]() mutable { return Element(DocumentView{"doc" + std::to_string(++counter)}); }),
                    Scene::WindowGroupForValue("Details", "details", [](const std::string& v) { return Text("Details of " + v); }),
                    Scene::Settings([] { return Toggle(Text("Show Favourites"), Binding<bool>::constant(true)); }),
                    Scene::MenuBarExtra("Library", "key", [] { return Button("Open Library", [] {}); })},
                   AppCommands{});
}

TEST(AppHost, OpensTheFirstGroupAndWindowsByGroupAndValue) {
    // Creating the host is enough to open a window of the first group; the tests below count on it
    // being window 0.
    AppHost app = makeApp();
    ASSERT_EQ(app.windowCount(), 1u);
    EXPECT_TRUE(app.window(0).byText("Document doc1").exists());

    // The button passes the window's own name, so the new window is keyed by scene "details" and
    // value "doc1". It is appended at index 1 and takes the focus.
    ASSERT_TRUE(app.window(0).byText("Open Details").press());
    ASSERT_EQ(app.windowCount(), 2u);
    EXPECT_EQ(app.windowSceneID(1), "details");
    EXPECT_EQ(app.windowValue(1), "doc1");
    EXPECT_TRUE(app.window(1).byText("Details of doc1").exists());

    // The same value again brings its window forward instead of opening another.
    app.focusWindow(0);
    ASSERT_TRUE(app.window(0).byText("Open Details").press());
    EXPECT_EQ(app.windowCount(), 2u);
    EXPECT_EQ(app.focusedWindow(), 1u);

    // A dismiss action in a window closes that window.
    app.focusWindow(0);
    ASSERT_TRUE(app.window(0).byText("Close").press());
    ASSERT_EQ(app.windowCount(), 1u);
    // Indexes are positions, not lasting names: with window 0 gone, the details window moves from
    // 1 to 0.
    EXPECT_EQ(app.windowSceneID(0), "details");
}

// Closing a window takes its content off the screen: its views' disappear actions run, once,
// whether the window is closed by the host or by its own dismiss action, and they may open
// another window.
TEST(AppHost, ClosingAWindowRunsItsContentsDisappearActions) {
    // Declared before the host, because the disappear actions write to it through a reference.
    std::vector<std::string> gone;
    AppHost app("Library", {Scene::WindowGroupForValue("Details", "details", [&gone](const std::string& v) {
                    return Element(VStack({Text("Details of " + v).onDisappear([&gone, v] { gone.push_back("text of " + v); }),
                                           Button("Done", [] {})}))
                        .onDisappear([&gone, v] { gone.push_back(v); });
                })});
    // The window opened at start, then two more.
    app.openWindow("details", "a");
    app.openWindow("details", "b");
    ASSERT_EQ(app.windowCount(), 3u);
    ASSERT_EQ(app.windowValue(1), "a");
    EXPECT_TRUE(gone.empty());
    app.closeWindow(1);
    // The container's action runs before that of the text inside it, hence "a" ahead of "text of
    // a". The comparison is of the whole list, so an action that ran twice or a window "b" that
    // was wrongly told to disappear would show here.
    EXPECT_EQ(gone, (std::vector<std::string>{"a", "text of a"}));
    ASSERT_EQ(app.windowCount(), 2u);
    EXPECT_EQ(app.windowValue(1), "b");

    // The builder refers to the host that is still being constructed. It may, since building the
    // content just stores the reference; the host is used later, when a window closes. The test
    // for "first" keeps the other windows from opening more in turn.
    AppHost reopening("Library", {Scene::WindowGroupForValue("Details", "details", [&reopening](const std::string& v) {
                          return Element(Text("Details of " + v)).onDisappear([&reopening, v] {
                              if (v == "first") reopening.openWindow("details", "second");
                          });
                      })});
    reopening.openWindow("details", "first");
    ASSERT_EQ(reopening.windowCount(), 2u);
    reopening.closeWindow(1);
    // Still two: "first" left and its disappear action added "second" while the close was under
    // way. The new window must survive that close and take the freed last place, index 1.
    ASSERT_EQ(reopening.windowCount(), 2u);
    EXPECT_EQ(reopening.windowValue(1), "second");
}

TEST(AppHost, AWindowOfValuesCanGiveItselfAnotherValue) {
    AppHost app("Library", {Scene::WindowGroupForValue("Details", "details", [](const std::string& v) {
                    return Text("Details of " + v);
                })});
    int changes = 0;
    // Set after construction, so the window opened at start is not counted. Opening "a" makes the
    // count 1 and writing "b" makes it 2.
    app.setWindowsChangedHandler([&] { ++changes; });
    app.openWindow("details", "a");
    ASSERT_EQ(app.windowCount(), 2u);
    // Taken from the window's root environment, as a view inside it would get it. The same access
    // object is kept through the rename and the close to show that it follows its window.
    const WindowValueAccess access = app.window(1).root().shared()->env.get(env::windowValue);
    ASSERT_TRUE(access.isAvailable());
    EXPECT_EQ(access.read(), "a");

    access.write("b");
    EXPECT_EQ(app.windowValue(1), "b");
    EXPECT_EQ(access.read(), "b");
    EXPECT_EQ(changes, 2) << "opened, then renamed";
    access.write("b");
    EXPECT_EQ(changes, 2) << "the same value changes nothing";

    // The window is known by its new value: asking for it brings it forward, the old one opens anew.
    app.openWindow("details", "b");
    EXPECT_EQ(app.windowCount(), 2u);
    app.openWindow("details", "a");
    // The first window for "a" is now known as "b", so nothing matches "a" and a third window
    // opens at index 2. Index 1 is still the renamed one, which is closed next.
    EXPECT_EQ(app.windowCount(), 3u);

    // Once the window is closed its access does nothing.
    app.closeWindow(1);
    access.write("c");
    EXPECT_EQ(access.read(), "");
}

TEST(AppHost, CommandsArePlacedInTheMenusAndFollowTheFocusedWindow) {
    AppHost app = makeApp();
    // The app's own "Items" menu lands between the standard Edit and Help menus, while the two
    // command groups add no menu of their own but change File and Help.
    const auto bar = app.menuBar();
    std::vector<std::string> menus;
    for (const auto& m : bar) menus.push_back(m.title);
    EXPECT_EQ(menus, (std::vector<std::string>{"Library", "File", "Edit", "Items", "Help"}));
    EXPECT_EQ(titles(app.menu("Library")), (std::vector<std::string>{"Settings…", "Quit Library"}));
    EXPECT_EQ(titles(app.menu("File")), (std::vector<std::string>{"New Window", "Duplicate doc1"}));
    EXPECT_EQ(titles(app.menu("Edit")), std::vector<std::string>{"Delete"});  // the platform's own
    EXPECT_EQ(titles(app.menu("Items")), (std::vector<std::string>{"Refresh", "—", "Sort"}));
    EXPECT_EQ(titles(app.menu("Help")), std::vector<std::string>{"Library Help"});  // replaced the standard group

    // Runs the main group's builder a second time, giving "doc2", and focuses the new window. The
    // File menu therefore changes its title with no call to refresh it, and changes back when
    // window 0 is focused again.
    ASSERT_TRUE(app.shortcut({"n", EventModifiers::command}));  // New Window
    ASSERT_EQ(app.windowCount(), 2u);
    EXPECT_EQ(titles(app.menu("File"))[1], "Duplicate doc2");
    app.focusWindow(0);
    EXPECT_EQ(titles(app.menu("File"))[1], "Duplicate doc1");

    // The environment's openURL action reaches the host, which records the address here for the
    // test to read.
    ASSERT_TRUE(app.menu("Help").items[0].press());
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"https://example.com/help"});
    EXPECT_TRUE(app.shortcut({"d", EventModifiers::command}));
    // The windows of this app hold nothing back, so the quit is granted at once; the BusyApp tests
    // below cover the other case.
    ASSERT_TRUE(app.shortcut({"q", EventModifiers::command}));
    EXPECT_TRUE(app.quitRequested());
}

// The standard menus' titles are texts of the string tables like any other; the app's name and
// a menu of its own titled with a plain string are shown as given. Menus are still found by
// their keys, whatever the language.
TEST(AppHost, MenuTitlesAreShownInTheUsersLanguageAndFoundByTheirKeys) {
    // "Library" and "Items" have entries on purpose: their labels are expected unchanged, which
    // proves that the app's name and the app's own menu are not looked up. "Edit" has none, so the
    // localizer hands back its key.
    const std::map<std::string, std::string> german = {{"File", "Ablage"}, {"Help", "Hilfe"}, {"Library", "Bibliothek"}, {"Items", "Objekte"}};
    const Localizer localizer{[german](const std::string& key, const std::string&, std::optional<long long>) {
        auto it = german.find(key);
        return it == german.end() ? key : it->second;
    }};
    AppHost app("Library", {Scene::WindowGroup("Library", "main", [] { return Element(DocumentView{"doc"}); })}, AppCommands{},
                EnvironmentValues{}.with(env::localizer, localizer));
    std::vector<std::string> keys, labels;
    for (const auto& m : app.menuBar()) {
        keys.push_back(m.title);
        labels.push_back(m.label);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Library", "File", "Edit", "Items", "Help"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"Library", "Ablage", "Edit", "Items", "Hilfe"}));
    // Asked for by the key "Help", although the menu is shown as "Hilfe".
    EXPECT_EQ(titles(app.menu("Help")), std::vector<std::string>{"Library Help"});
}

TEST(AppHost, CommandsNeedingAFocusedWindowAreDisabledWithoutOne) {
    AppHost app = makeApp();
    // Without a window there is no focused value either, so the command falls back to "Nothing".
    // The item stays listed, next to New Window, and is merely disabled.
    app.closeWindow(0);
    const auto file = app.menu("File");
    ASSERT_EQ(file.items.size(), 2u);
    EXPECT_EQ(file.items[1].text(), "Duplicate Nothing");
    EXPECT_FALSE(file.items[1].isEnabled());
    // A disabled item's keys are not taken: the call reports false instead of pressing the button.
    EXPECT_FALSE(app.shortcut({"d", EventModifiers::command}));
}

TEST(AppHost, TheHiddenDebugMenuShowsWhenTheStandardDefaultsAskForItAtStart) {
    outside::testing::TemporaryDirectory home;
    // Redirects the home directory before the standard defaults are first used here, so the flag
    // is written to the temporary directory. It is undone at the end for the tests that follow.
    outside::xdg::setHomeOverrideForTesting(home.path());
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        // Must come before makeApp(), since the host looks at the flag when it starts. Both values
        // are written out, so the second round does not depend on what the first one left.
        outside::Defaults::standard()->setBool(on, kShowDebugMenuDefaultsKey);
        AppHost app = makeApp();
        const auto debug = app.menu("Debug");
        // Asking for a menu that is not there gives one without items, so 0 stands for a hidden
        // menu.
        ASSERT_EQ(debug.items.size(), on ? 1u : 0u);
        if (on) EXPECT_EQ(debug.items[0].text(), "Print View Tree");
    }
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

TEST(AppHost, SettingsWindowAndMenuBarExtra) {
    AppHost app = makeApp();
    // The settings window is created on demand: null until the shortcut or openSettings() asks for
    // it. The menu-bar extra, in contrast, needs no opening.
    EXPECT_EQ(app.settingsWindow(), nullptr);
    ASSERT_TRUE(app.shortcut({",", EventModifiers::command}));
    ASSERT_NE(app.settingsWindow(), nullptr);
    EXPECT_TRUE(app.settingsWindow()->byText("Show Favourites").exists());
    ASSERT_NE(app.menuBarExtra(), nullptr);
    EXPECT_EQ(app.menuBarExtraScene()->symbol, "key");
    EXPECT_TRUE(app.menuBarExtra()->byText("Open Library").exists());
}

}  // namespace

namespace {

// An app whose Lock command is in its menu and among its system-wide shortcuts, where the
// menu's item is off while `locked` and the shortcut is not.
struct LockCommands {
    // Shared, so that the test sees the presses made through whichever copy of the commands the
    // host keeps.
    std::shared_ptr<int> locks;
    bool locked = false;
    // Two copies are equal when they point to the same counter and agree on `locked`. The number
    // in the counter plays no part, so a press does not make them differ.
    bool operator==(const LockCommands&) const = default;
    Element body(Context&) const {
        auto lock = [l = locks] { ++*l; };
        return Commands({
            CommandGroup(CommandPosition::after, CommandPlacement::appInfo,
                         {Button("Lock Library", lock).keyboardShortcut({"l", EventModifiers::command}).disabled(locked)}),
            CommandGroup(CommandPosition::replacing, CommandPlacement::appShortcuts,
                         {Button("Lock Library", lock).keyboardShortcut({"l", EventModifiers::command})}),
        });
    }
};

TEST(AppHost, SystemWideShortcutsAreNotListedInTheMenusButTheirKeysWork) {
    for (bool locked : {false, true}) {
        auto locks = std::make_shared<int>(0);
        AppHost app("Library", {Scene::WindowGroup("Library", "main", [] { return Text("Shelf"); })}, LockCommands{locks, locked});
        const auto items = titles(app.menu("Library"));
        // The same title is given in two groups. One entry means that the group for system-wide
        // shortcuts stayed out of the menu; that group is read through appShortcuts() instead.
        EXPECT_EQ(std::count(items.begin(), items.end(), "Lock Library"), 1) << "listed once, locked " << locked;
        EXPECT_EQ(titles(app.appShortcuts()), std::vector<std::string>{"Lock Library"});
        // With `locked` true the menu's button is disabled, so the keys can only have worked
        // through the system-wide one. With it false both buttons are enabled for the same keys,
        // and the count of 1 below shows that just one of them was pressed.
        ASSERT_TRUE(app.shortcut({"l", EventModifiers::command})) << "locked " << locked;
        EXPECT_EQ(*locks, 1) << "locked " << locked;
    }
}

}  // namespace

TEST(AppHost, EachWindowKnowsItsOwnName) {
    AppHost app = makeApp();
    ASSERT_TRUE(app.window(0).byText("Open Details").press());
    app.openSettings();
    // The main window and the details window. The settings window is reached by settingsWindow()
    // and is left out of this count, as is the menu-bar extra.
    ASSERT_EQ(app.windowCount(), 2u);
    ASSERT_TRUE(app.settingsWindow());
    // An opaque pointer that serves as the window's name. It is compared here and not followed.
    const void* first = app.window(0).root()->env.get(env::window);
    const void* second = app.window(1).root()->env.get(env::window);
    const void* settings = app.settingsWindow()->root()->env.get(env::window);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(settings, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(first, settings);
    EXPECT_NE(second, settings);
    ASSERT_TRUE(app.menuBarExtra());
    EXPECT_EQ(app.menuBarExtra()->root()->env.get(env::window), nullptr) << "the menu-bar extra is no window";
}

namespace {

// A window that opens links while it shows no sheet, as the app's main window does.
struct LinkWindow {
    int number;
    std::shared_ptr<std::vector<std::string>> received;
    bool startsWithSheet = false;
    Element body(Context& cx) const {
        auto sheet = cx.state<bool>("sheet", startsWithSheet);
        const bool presenting = cx.environment(env::isSheetPresented);
        return VStack({Text("Window " + std::to_string(number)), Toggle(Text("Sheet"), sheet.binding()).accessibilityIdentifier("sheet")})
            .sheet(sheet.binding(), [] { return Text("A sheet"); })
            .style("handlesExternalEvents", std::string(presenting ? "" : "*"))
            .onOpenURL([received = received, n = number](const std::string& url) { received->push_back(std::to_string(n) + " " + url); });
    }
};

}  // namespace

TEST(AppHost, AnOpenedLinkGoesToAWindowThatShowsNoSheet) {
    // One routing situation. `sheets` lists which of the two main windows show a sheet, and
    // `expected` is the complete log, so a link delivered twice fails as well.
    struct Case {
        const char* name;
        std::vector<bool> sheets;  // per window, the second focused
        std::vector<std::string> expected;
        std::size_t windowsAfter;
        bool newWindowsStartWithASheet = false;
    };
    const Case cases[] = {
        {"the focused window first", {false, false}, {"2 link:a"}, 2},
        {"past the focused window's sheet", {false, true}, {"1 link:a"}, 2},
        {"a new window when every window shows a sheet", {true, true}, {"3 link:a"}, 3},
        {"the new window takes it even with a sheet of its own", {true, true}, {"3 link:a"}, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto received = std::make_shared<std::vector<std::string>>();
        // Numbers the windows as they are built. Two exist before the link is opened, so `made >
        // 2` picks out the one that the link itself opens.
        int made = 0;
        AppHost app("Links",
                    {Scene::WindowGroup("Links", "main",
                                        [&made, &c, received] { return Element(LinkWindow{++made, received, made > 2 && c.newWindowsStartWithASheet}); }),
                     Scene::WindowGroupForValue("Details", "details", [](const std::string& v) { return Text("Details of " + v); })});
        app.openWindow("main");
        app.openWindow("details", "x");  // takes no links: it has no link action
        // The details window was opened last and has the focus. Moving it to index 1 makes main
        // window 2 the preferred receiver in every case.
        app.focusWindow(1);
        for (std::size_t i = 0; i < c.sheets.size(); ++i)
            if (c.sheets[i]) {
                ASSERT_TRUE(app.window(i).byId("sheet").toggle());
                // Lets the body run again with the sheet presented, so that the style changes from
                // "*" to empty before the link is sent.
                app.window(i).update();
            }
        // With sheets {false, true} the focused window 2 is passed over and window 1 logs "1
        // link:a". With {true, true} neither qualifies, so window 3 is opened and gets the link,
        // even if it starts with a sheet.
        EXPECT_TRUE(app.openURL("link:a"));
        EXPECT_EQ(*received, c.expected);
        // The expected counts cover the main windows; the one added is the details window. Three
        // main windows thus make four in all.
        EXPECT_EQ(app.windowCount(), c.windowsAfter + 1) << "the details window stays as it is";
    }
}

namespace {

// A window that takes web pages continued from elsewhere and tells its number, the activity
// and its scene phase.
struct ActivityWindow {
    int number;
    std::shared_ptr<std::vector<std::string>> received;
    Element body(Context& cx) const {
        const ScenePhase phase = cx.environment(env::scenePhase);
        auto r = received;
        return Text(phase == ScenePhase::active ? "active" : "inactive")
            .onContinueUserActivity("page", [r, n = number](const outside::desktop::UserActivity& a) {
                r->push_back(std::to_string(n) + " " + a.activityType);
            });
    }
};

}  // namespace

TEST(AppHost, AnActivityGoesToTheFocusedWindowThatTakesItsTypeAndOnlyTheFocusedSceneIsActive) {
    auto received = std::make_shared<std::vector<std::string>>();
    int made = 0;
    AppHost app("Activities", {Scene::WindowGroup("Activities", "main", [&made, received] { return Element(ActivityWindow{++made, received}); })});
    app.openWindow("main");
    // The second window took the focus when it opened, which changes the phase of both. Each is
    // updated so that its text shows the new phase before it is read.
    app.window(0).update();
    app.window(1).update();
    EXPECT_TRUE(app.window(1).byText("active")) << "the focused window";
    EXPECT_TRUE(app.window(0).byText("inactive"));
    EXPECT_TRUE(app.continueUserActivity({"page", std::nullopt, "", {}, {}, {}, {}}));
    app.focusWindow(0);
    app.window(0).update();
    app.window(1).update();
    EXPECT_TRUE(app.window(0).byText("active"));
    EXPECT_TRUE(app.window(1).byText("inactive"));
    EXPECT_TRUE(app.continueUserActivity({"page", std::nullopt, "", {}, {}, {}, {}}));
    // Both windows accept "page", yet each activity was logged once: the first by window 2, which
    // had the focus, and the second by window 1 after the focus moved.
    EXPECT_EQ(*received, (std::vector<std::string>{"2 page", "1 page"}));
    // An activity of a type no window takes opens a new window, which does not take it either.
    EXPECT_FALSE(app.continueUserActivity({"other", std::nullopt, "", {}, {}, {}, {}}));
    EXPECT_EQ(received->size(), 2u);
}

namespace {

// Takes the activities of one type, handing back the windows it names, and counts the quits.
class TakingDelegate final : public ApplicationDelegate {
public:
    std::string takes;
    std::vector<std::size_t> restores;
    std::vector<std::string> heard;
    bool application(AppHost&, const outside::desktop::UserActivity& activity, RestorationHandler restorationHandler) override {
        heard.push_back(activity.activityType);
        if (activity.activityType != takes) return false;
        restorationHandler(restores);
        return true;
    }
    std::vector<std::string> terminations;
    void applicationWillTerminate(const outside::Notification& notification) override { terminations.push_back(notification.name); }
};

}  // namespace

TEST(AppHost, TheDelegateIsOfferedAnActivityBeforeTheWindowsAndHearsTheQuitAfterItsNotice) {
    auto received = std::make_shared<std::vector<std::string>>();
    int made = 0;
    AppHost app("Activities", {Scene::WindowGroup("Activities", "main", [&made, received] { return Element(ActivityWindow{++made, received}); })});
    app.openWindow("main");
    auto delegate = std::make_shared<TakingDelegate>();
    delegate->takes = "import";
    // The index of the window to bring forward. Window 1 has the focus at first, so the change to
    // 0 can only come from this.
    delegate->restores = {0};
    app.setDelegate(delegate);
    EXPECT_EQ(app.delegate(), delegate);

    // Taken by the delegate: no window hears it, and the window it hands back comes forward.
    EXPECT_EQ(app.focusedWindow(), std::optional<std::size_t>(1));
    EXPECT_TRUE(app.continueUserActivity({"import", std::nullopt, "", {}, {}, {}, outside::Value::Dictionary{{"k", outside::Value("v")}}}));
    EXPECT_TRUE(received->empty());
    EXPECT_EQ(app.focusedWindow(), std::optional<std::size_t>(0));
    // Declined by the delegate: the windows are offered it as before.
    EXPECT_TRUE(app.continueUserActivity({"page", std::nullopt, "", {}, {}, {}, {}}));
    // Window 1 and not window 2 logs it, because the delegate's restoration has moved the focus to
    // index 0.
    EXPECT_EQ(*received, std::vector<std::string>{"1 page"});
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{"import", "page"}));

    std::vector<std::string> order;
    auto observer = outside::NotificationCenter::defaultCenter().addObserver(
        ApplicationWillTerminateNotification, nullptr, nullptr, [&](const outside::Notification&) { order.push_back("posted"); });
    app.terminate();
    // Repeated on purpose: the notice is posted once and the delegate is told once, however often
    // the app is asked to terminate.
    app.terminate();
    EXPECT_EQ(order, std::vector<std::string>{"posted"});
    EXPECT_EQ(delegate->terminations, std::vector<std::string>{ApplicationWillTerminateNotification});
}

namespace {

// A window whose work is "busy" while the flag is on; its dialog counts the quits it let go.
struct BusyView {
    std::shared_ptr<outside::Observable<bool>> busy;
    std::shared_ptr<int> quits;
    Element body(Context& cx) const {
        // Subscribes the view as well as reading the flag, so the guard is rebuilt with the new
        // value after a change and an update.
        const bool isBusy = observe(cx, *busy);
        auto q = quits;
        return dismissalConfirmationDialog(Text("Working"), DismissalConfirmation{
                                                                "Still working.",
                                                                isBusy,
                                                                {{"Stay", ButtonRole::cancel, {}, KeyboardShortcut::defaultAction(), "StayButton"},
                                                                 {"Leave", ButtonRole::destructive, [q] { ++*q; }, std::nullopt, "LeaveButton"}},
                                                                "Leaving now stops the work."});
    }
};

// The order of the members matters: the host opens its window while being constructed, and the
// builder then reads `busy` and `quits`, so they must be initialised first. The builder also keeps
// `this`, so an object of this type has to stay where it was made.
struct BusyApp {
    std::shared_ptr<outside::Observable<bool>> busy = std::make_shared<outside::Observable<bool>>(false);
    std::shared_ptr<int> quits = std::make_shared<int>(0);
    AppHost app{"Library", {Scene::WindowGroup("Library", "main", [this] { return Element(BusyView{busy, quits}); })}};
};

}  // namespace

TEST(AppHost, QuittingOrClosingWhileNothingHoldsTheDismissalGoesAheadWithoutADialog) {
    BusyApp quitting;
    ASSERT_TRUE(quitting.app.shortcut({"q", EventModifiers::command}));
    EXPECT_TRUE(quitting.app.quitRequested());
    EXPECT_FALSE(quitting.app.window(0).confirmationDialog());

    // A second app, since the quit above has already been granted in the first.
    BusyApp closing;
    closing.app.closeWindow(0);
    EXPECT_EQ(closing.app.windowCount(), 0u);
}

TEST(AppHost, HeldQuitAsksAndTheCancelActionKeepsTheAppRunning) {
    BusyApp b;
    b.busy->set(true);
    // Needed for the guard to be rebuilt with the flag on before the quit is asked for.
    b.app.window(0).update();
    ASSERT_TRUE(b.app.shortcut({"q", EventModifiers::command}));
    // The quit is held, not refused: the window shows the dialog and the host waits for the
    // answer.
    EXPECT_FALSE(b.app.quitRequested());
    auto& window = b.app.window(0);
    ASSERT_TRUE(window.confirmationDialog());
    EXPECT_EQ(window.alertTitle(), "Still working.");
    EXPECT_TRUE(window.byText("Leaving now stops the work."));
    // Return picks the cancel action.
    ASSERT_TRUE(window.shortcut(KeyboardShortcut::defaultAction()));
    EXPECT_FALSE(window.confirmationDialog());
    EXPECT_FALSE(b.app.quitRequested());
    // "Stay" has an empty action, so the count would only move if "Leave" had been pressed.
    EXPECT_EQ(*b.quits, 0);
}

TEST(AppHost, HeldDismissalGoesAheadOnceAnotherActionIsChosen) {
    BusyApp quitting;
    quitting.busy->set(true);
    quitting.app.window(0).update();
    ASSERT_TRUE(quitting.app.shortcut({"q", EventModifiers::command}));
    ASSERT_TRUE(quitting.app.window(0).byId("LeaveButton").press());
    EXPECT_TRUE(quitting.app.quitRequested());
    // The button's own action ran, once, besides the quit being let through.
    EXPECT_EQ(*quitting.quits, 1);

    BusyApp closing;
    closing.busy->set(true);
    closing.app.window(0).update();
    closing.app.closeWindow(0);
    // The window stays open while its dialog waits. Choosing "Leave" then completes what was held,
    // which is this close and not a quit, so quitRequested() remains false at the end.
    ASSERT_EQ(closing.app.windowCount(), 1u);
    ASSERT_TRUE(closing.app.window(0).byId("LeaveButton").press());
    EXPECT_EQ(closing.app.windowCount(), 0u);
    EXPECT_FALSE(closing.app.quitRequested());
}

// An idle guard around the window (the app's own) does not hide a busy one inside it.
TEST(AppHost, ABusyGuardInsideAnIdleOneStillHoldsTheDismissal) {
    // On from the start, so the first build already has the busy guard and no update is needed
    // before the close.
    auto busy = std::make_shared<outside::Observable<bool>>(true);
    auto quits = std::make_shared<int>(0);
    AppHost app{"Library", {Scene::WindowGroup("Library", "main", [&] {
                    return dismissalConfirmationDialog(Element(BusyView{busy, quits}), DismissalConfirmation{"Idle.", false, {}, {}});
                })}};
    app.closeWindow(0);
    ASSERT_EQ(app.windowCount(), 1u);
    // The title tells the two guards apart: the outer one would have shown "Idle."
    EXPECT_EQ(app.window(0).alertTitle(), "Still working.");
    ASSERT_TRUE(app.window(0).byId("LeaveButton").press());
    EXPECT_EQ(app.windowCount(), 0u);
}

// Content that keeps the app from quitting leaves it running, shown as a window's content or
// as a sheet in it; content that says it does not, and unmarked content, let the quit go ahead.
TEST(AppHost, ContentMarkedAsPreventingTerminationKeepsTheAppRunning) {
    struct Case {
        const char* name;
        std::optional<bool> prevents;  // none: unmarked
        bool inSheet;
        bool quits;
    };
    // The cases pair the mark with where the content is shown. Only a mark of true stops the quit,
    // in the window and in the sheet alike; false behaves like no mark.
    for (const Case& c : {Case{"unmarked", std::nullopt, false, true}, Case{"marked false", false, false, true},
                          Case{"marked true", true, false, false}, Case{"a sheet marked true", true, true, false},
                          Case{"a sheet marked false", false, true, true}}) {
        SCOPED_TRACE(c.name);
        AppHost app{"Library", {Scene::WindowGroup("Library", "main", [c] {
                        Element shown = Text("Shown");
                        if (c.prevents) shown = presentationPreventsAppTermination(shown, *c.prevents);
                        if (!c.inSheet) return shown;
                        // A binding that reads true and ignores writes, so the sheet is up from
                        // the first build and cannot be put away.
                        return Text("Window").sheet(Binding<bool>([] { return true; }, [](bool) {}), [shown] { return shown; });
                    })}};
        // Makes sure that the content is on screen, inside the sheet where there is one, before
        // the quit is tried.
        ASSERT_TRUE(app.window(0).byText("Shown"));
        ASSERT_TRUE(app.shortcut({"q", EventModifiers::command}));
        EXPECT_EQ(app.quitRequested(), c.quits);
        // Unlike a busy guard, this mark stops the quit without asking anything.
        EXPECT_FALSE(app.window(0).confirmationDialog());
    }
}

// A dialog closed without a choice abandons the dismissal: a later press of another action in
// a dialog shown for nothing does not quit.
TEST(AppHost, HeldDismissalClosedWithoutAChoiceIsAbandoned) {
    BusyApp b;
    b.busy->set(true);
    b.app.window(0).update();
    ASSERT_TRUE(b.app.shortcut({"q", EventModifiers::command}));
    // Closes the dialog without pressing either button, so neither action runs and the pending
    // quit is dropped.
    ASSERT_TRUE(b.app.window(0).confirmationDialog().dismiss());
    EXPECT_FALSE(b.app.quitRequested());
    b.busy->set(false);
    // A fresh request, needed because the first was abandoned. The flag is off by now, so it is
    // granted without a dialog.
    ASSERT_TRUE(b.app.shortcut({"q", EventModifiers::command}));
    EXPECT_TRUE(b.app.quitRequested());
}

TEST(AppHost, AViewFindsTheWindowItIsInWhenItAsks) {
    AppHost app = makeApp();
    ASSERT_TRUE(app.window(0).byText("Open Details").press());
    ASSERT_EQ(app.windowCount(), 2u);
    auto identityIn = [](Inspector& window) {
        std::optional<WindowIdentity> found;
        // The environment holds a function that answers through a callback. The result is read
        // right after the call, so the callback has to run before it returns; one that came late
        // would also write to a local that is gone.
        window.root()->env.get(env::currentWindow)([&](std::optional<WindowIdentity> w) { found = std::move(w); });
        return found;
    };
    // With no resolver set the host names its windows itself, and differently for each.
    const auto first = identityIn(app.window(0));
    ASSERT_TRUE(first);
    ASSERT_TRUE(identityIn(app.window(1)));
    EXPECT_NE(first->identifier, identityIn(app.window(1))->identifier);

    // A renderer of real windows names them; it is asked each time, not once.
    std::string shownAs = "0x2a00007";
    // Replaces the host's own naming altogether: window 1 had an identity above, but has none once
    // the resolver answers nullopt for it. `shownAs` is captured by reference, so changing the
    // string shows whether the next question reaches the resolver or is answered from an earlier
    // result.
    app.setWindowIdentityResolver([&](const void* window) -> std::optional<WindowIdentity> {
        if (window != app.window(0).root()->env.get(env::window)) return std::nullopt;
        return WindowIdentity{shownAs, "Library"};
    });
    EXPECT_EQ(identityIn(app.window(0)), (WindowIdentity{"0x2a00007", "Library"}));
    shownAs = "0x2a00009";
    EXPECT_EQ(identityIn(app.window(0))->identifier, "0x2a00009");
    EXPECT_FALSE(identityIn(app.window(1)));
    ASSERT_TRUE(app.menuBarExtra());
    EXPECT_FALSE(identityIn(*app.menuBarExtra())) << "the menu-bar extra is no window";
}

TEST(AppHost, AViewSeesTheToolkitWindowItIsInAsTheRendererTakesItWhenItAsks) {
    AppHost app = makeApp();
    ASSERT_TRUE(app.window(0).byText("Open Details").press());
    ASSERT_EQ(app.windowCount(), 2u);
    auto windowIn = [](const EnvironmentValues& values) {
        // Tells a callback that was given null from one that was not run, since both leave `found`
        // empty.
        bool called = false;
        std::shared_ptr<const ToolkitWindow> found;
        values.get(env::currentToolkitWindow)([&](const std::shared_ptr<const ToolkitWindow>& w) {
            called = true;
            found = w;
        });
        EXPECT_TRUE(called) << "the body always runs";
        return found;
    };
    EXPECT_FALSE(windowIn(app.window(0).root()->env)) << "no renderer: no window";

    int taken = 0;
    // Counts just the requests for window 0; for another window it returns before the increment.
    // Two questions must therefore give 2, where a remembered result would give 1.
    app.setToolkitWindowResolver([&](const void* window) -> std::shared_ptr<const ToolkitWindow> {
        if (window != app.window(0).root()->env.get(env::window)) return nullptr;
        ++taken;
        return std::make_shared<ToolkitWindow>();
    });
    EXPECT_TRUE(windowIn(app.window(0).root()->env));
    EXPECT_TRUE(windowIn(app.window(0).root()->env));
    EXPECT_EQ(taken, 2) << "taken at each call, as the window is then";
    EXPECT_FALSE(windowIn(app.window(1).root()->env));
    ASSERT_TRUE(app.menuBarExtra());
    EXPECT_FALSE(windowIn(app.menuBarExtra()->root()->env)) << "the menu-bar extra is no window";

    // Copied while the window is open. After the close, index 0 belongs to the details window, so
    // the old environment could no longer be reached through the host.
    const EnvironmentValues first = app.window(0).root()->env;
    app.closeWindow(0);
    EXPECT_FALSE(windowIn(first)) << "a closed window is none";
}

TEST(AppHost, AViewThatOutlivesItsWindowIsInNone) {
    auto identityIn = [](const EnvironmentValues& values) {
        // Starts with a value, so finding none afterwards proves that the callback ran and was
        // given nullopt.
        std::optional<WindowIdentity> found = WindowIdentity{"unanswered", {}};
        values.get(env::currentWindow)([&](std::optional<WindowIdentity> w) { found = std::move(w); });
        return found;
    };
    // Declared outside the block, so that these environments outlive the host whose windows they
    // came from.
    std::optional<EnvironmentValues> details, settings;
    {
        AppHost app = makeApp();
        ASSERT_TRUE(app.window(0).byText("Open Details").press());
        app.openSettings();
        details = app.window(1).root()->env;
        settings = app.settingsWindow()->root()->env;
        ASSERT_TRUE(identityIn(*details));
        app.closeWindow(1);
        EXPECT_FALSE(identityIn(*details)) << "a closed window is answered as none, not by its old name";
        // Opens a window of the same scene, with the same value "doc1" and at the same index 1 as
        // the closed one. The old environment must still not be matched to it.
        ASSERT_TRUE(app.window(0).byText("Open Details").press());
        EXPECT_FALSE(identityIn(*details)) << "nor taken for the window opened after it";
        // Closing the details window leaves the settings window's identity alone; it ends with the
        // host, at the end of this block.
        EXPECT_TRUE(identityIn(*settings));
    }
    // The function kept in the environment is called after the host is destroyed and still has to
    // answer, with none, so it cannot rely on the host being there.
    EXPECT_FALSE(identityIn(*settings)) << "the host's windows went with it";
}
