// The app host in real (offscreen) windows: a window per host window with the app's menu
// bar, menu actions reaching the views, and the pasteboard mirrored to the clipboard.
#include <gtest/gtest.h>

#include <QScreen>

#include <QClipboard>
#include <QMimeData>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>

#include <set>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/UI/ApplicationNotifications.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/UI/Qt/Application.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/UI/Sample/SampleScreen.h"
#include "Outside/UI/ToolkitWindow.h"

using namespace outside::ui;
using namespace outside::ui::qt;
using namespace outside::ui::qt::testing;
using namespace outside::ui::sample;

namespace {

// Looks only at the direct entries of menus with this title, not into submenus, and compares the
// text exactly, so the ellipsis in "New Item…" must be the single character. Returns null when
// nothing matches; callers assert on that before using the action.
QAction* findAction(QMenuBar* bar, const QString& menuTitle, const QString& text) {
    for (QAction* top : bar->actions())
        if (top->text() == menuTitle && top->menu()) {
            // A menu emits this signal just before it opens. Sending it by hand lets handlers that
            // fill or update the menu run without showing it, so the search sees the entries a
            // user would.
            emit top->menu()->aboutToShow();
            for (QAction* a : top->menu()->actions())
                if (a->text() == text) return a;
        }
    return nullptr;
}

// The sample app in two main windows (make the QApplication first).
struct TwoSampleWindows {
    // The order of these members matters: the host is built from the library and the application
    // from the host, and destruction runs in reverse, so the application goes while its host still
    // exists.
    std::shared_ptr<SampleLibrary> library = std::make_shared<SampleLibrary>(SampleLibrary::demoItems());
    AppHost host{"Library", sampleScenes(library), SampleCommands{}};
    Application app{host};
    TwoSampleWindows() {
        // The host already starts with one window of its own, so this makes the second. The
        // application follows the host's windows on a later turn of the event loop, hence the
        // settle before a test counts them.
        host.openWindow("main");
        settle();
    }
};

// The windows the process is told are key, kept as an observer of the notifications keeps them.
struct KeyWindows {
    // Declared before the subscriptions so that it exists by the time either callback can run. The
    // callbacks capture this object's address, so it must not be copied or moved. The pointers
    // serve as names to compare and are never dereferenced.
    std::set<const void*> windows;
    outside::Subscription becomeKey = outside::NotificationCenter::defaultCenter().addObserver(
        WindowDidBecomeKeyNotification, nullptr, nullptr, [this](const outside::Notification& n) { windows.insert(n.object); });
    // Erasing a name that is not in the set does nothing, so a window that resigns without having
    // been key leaves the record unchanged.
    outside::Subscription resignKey = outside::NotificationCenter::defaultCenter().addObserver(
        WindowDidResignKeyNotification, nullptr, nullptr, [this](const outside::Notification& n) { windows.erase(n.object); });
};

TEST(ApplicationTest, TheActiveWindowIsKeyUntilAnotherTakesOverOrItGoes) {
    application();
    // Lives outside the inner scope so that it still listens while the windows and their
    // application are destroyed; the last check depends on notifications sent then.
    KeyWindows key;
    {
        TwoSampleWindows sample;
        AppHost& host = sample.host;
        Application& app = sample.app;
        ASSERT_EQ(app.windowCount(), 2u);
        QWidget* first = app.window(0);
        // A QPointer turns null when its widget is deleted, which lets the test see that the
        // closed window is really gone and not merely hidden.
        QPointer<QWidget> second = app.window(1);
        using Key = std::set<const void*>;
        // A window is named by what its content knows it as.
        const void* firstName = host.window(0).root()->env.get(env::window);
        const void* secondName = host.window(1).root()->env.get(env::window);
        ASSERT_NE(firstName, nullptr);
        ASSERT_NE(firstName, secondName);

        first->activateWindow();
        EXPECT_TRUE(settleUntil([&] { return key.windows == Key{firstName}; }));
        second->activateWindow();
        // Comparing the whole set checks both halves of the handover: a missing resignation would
        // leave both names in it, a missing activation would leave it without the second.
        EXPECT_TRUE(settleUntil([&] { return key.windows == Key{secondName}; }));

        // Closed while key: it resigns before it goes, so nobody keeps a freed window.
        host.closeWindow(1);
        ASSERT_TRUE(settleUntil([&] { return second.isNull(); }));
        EXPECT_EQ(key.windows.count(secondName), 0u);

        // Makes a window key again before the scope ends. Otherwise the set could already be
        // empty, and the final check would pass without any window having resigned during
        // teardown.
        first->activateWindow();
        EXPECT_TRUE(settleUntil([&] { return key.windows == Key{firstName}; }));
    }
    // The application host itself gone: none of its windows is key.
    EXPECT_TRUE(key.windows.empty());
}

TEST(ApplicationTest, WindowsWithMenusThatOpenWindowsAndReachTheViews) {
    application();
    auto library = std::make_shared<SampleLibrary>(SampleLibrary::demoItems());
    AppHost host("Library", sampleScenes(library), SampleCommands{});
    Application app(host);
    settle();
    // The baseline for the menu test: one window before "New Window" is triggered, two after it,
    // in the host and in the application alike.
    ASSERT_EQ(app.windowCount(), 1u);
    auto* window = static_cast<QMainWindow*>(app.window(0));
    ASSERT_NE(window, nullptr);
    EXPECT_NE(widgetShowing(window, "All Items"), nullptr);

    QAction* newWindow = findAction(window->menuBar(), "File", "New Window");
    ASSERT_NE(newWindow, nullptr);
    EXPECT_EQ(newWindow->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    newWindow->trigger();
    settle();
    EXPECT_EQ(host.windowCount(), 2u);
    EXPECT_EQ(app.windowCount(), 2u);

    // Uses the menu bar of the window just opened, which shows that a later window gets working
    // menus too. Both windows share one library, so the effect can be read from the library's
    // flag.
    QAction* newItem = findAction(static_cast<QMainWindow*>(app.window(1))->menuBar(), "File", "New Item…");
    ASSERT_NE(newItem, nullptr);
    EXPECT_TRUE(newItem->isEnabled());
    newItem->trigger();
    settle();
    EXPECT_TRUE(library->isAddSheetPresented.get());

    Pasteboard::general().setString("ann.smith");
    settle();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "ann.smith");
    // Ordinary text must stay unmarked, otherwise clipboard managers would drop it from their
    // history along with the secrets.
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasFormat("x-kde-passwordManagerHint"));
    // A secret reaches the clipboard marked, so that clipboard managers keep no copy of it.
    Pasteboard::general().setString("hunter2", /*isSensitive=*/true, std::chrono::seconds(60));
    settle();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "hunter2");
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data("x-kde-passwordManagerHint"), QByteArray("secret"));
    // The clipboard still holds the text the pasteboard put there, so clearing the pasteboard
    // empties it too. The next case differs only in that other text has taken its place.
    Pasteboard::general().clearContents();
    settle();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "");
    // Another program's text that replaced a secret stays when the secret expires.
    Pasteboard::general().setString("hunter3", /*isSensitive=*/true, std::chrono::seconds(60));
    settle();
    QApplication::clipboard()->setText("notes of another program");
    // Clearing by hand stands in for the expiry, so the test does not have to wait the sixty
    // seconds.
    Pasteboard::general().clearContents();
    settle();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "notes of another program");
}

TEST(ApplicationTest, OptionsTitleAndSizeEachWindowAndWindowsAreFoundByTheirHostWindow) {
    application();
    auto library = std::make_shared<SampleLibrary>(SampleLibrary::demoItems());
    AppHost host("Library", sampleScenes(library), SampleCommands{});
    Application::Options options;
    // Gives a title only to windows opened without a value. Both windows here have none, so both
    // are called "Window of main".
    options.windowTitle = [](const std::string& sceneID, const std::string& value) { return value.empty() ? "Window of " + sceneID : ""; };
    options.windowWidth = 1234;
    options.windowHeight = 777;
    Application app(host, std::move(options));
    host.openWindow("main");
    settle();
    ASSERT_EQ(app.windowCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QWidget* window = app.window(i);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle().toStdString(), "Window of main");
        // The size asked for, within the screen's free area (the offscreen screen is smaller).
        const QSize room = window->screen()->availableGeometry().size();
        // boundedTo takes the smaller width and the smaller height separately, and 40 pixels of
        // the free height are held back. On a free area of 800 by 800, a request for 1234 by 777
        // becomes 800 by 760.
        EXPECT_EQ(window->size(), QSize(1234, 777).boundedTo(room - QSize(0, 40)));
        EXPECT_LE(window->width(), room.width());
        EXPECT_LE(window->height(), room.height());
        EXPECT_EQ(app.windowShowing(host.window(i)), window);
    }
    // An inspector that belongs to none of the host's windows must give null rather than some
    // window that happens to be open.
    Inspector elsewhere(Text("not shown"));
    EXPECT_EQ(app.windowShowing(elsewhere), nullptr);
}

// Without a title from the options a window is named by its group's declared title, then by
// the group's identifier.
TEST(ApplicationTest, AWindowWithoutATitleFromTheOptionsTakesItsGroupsTitle) {
    application();
    // The first group has both a title and an identifier, the second an empty title, so the two
    // windows exercise the two steps of the fallback.
    AppHost host("Titles", {Scene::WindowGroup("Saved Passwords", "titled", [] { return Element(Text("a")); }),
                            Scene::WindowGroup("", "untitled", [] { return Element(Text("b")); })});
    Application app(host, {});
    host.openWindow("untitled");
    settle();
    std::set<std::string> titles;
    // Gathered into a set because the order of the windows is not what is being tested.
    for (std::size_t i = 0; i < app.windowCount(); ++i) titles.insert(app.window(i)->windowTitle().toStdString());
    EXPECT_EQ(titles, (std::set<std::string>{"Saved Passwords", "untitled"}));
}

TEST(ApplicationTest, AClosedWindowGoesWithItsRendererWhileTheOthersStay) {
    application();
    TwoSampleWindows sample;
    AppHost& host = sample.host;
    Application& app = sample.app;
    ASSERT_EQ(app.windowCount(), 2u);
    QWidget* kept = app.window(0);

    // The close button: the host drops the window, and its renderer goes first.
    app.window(1)->close();
    settle();
    EXPECT_EQ(host.windowCount(), 1u);
    EXPECT_EQ(app.windowCount(), 1u);
    // Compares addresses: the remaining window must be the same widget as before, not one rebuilt
    // after the other closed.
    EXPECT_EQ(app.window(0), kept);

    // Closed by the host itself: the same.
    host.openWindow("main");
    settle();
    ASSERT_EQ(app.windowCount(), 2u);
    host.closeWindow(1);
    settle();
    EXPECT_EQ(app.windowCount(), 1u);
    // Beyond still existing, the remaining window must still show its content after its
    // neighbour's renderer has been destroyed.
    EXPECT_NE(widgetShowing(kept, "All Items"), nullptr);
}

TEST(ApplicationTest, AWindowGroupMayOpenAtASizeOfItsOwn) {
    application();
    auto library = std::make_shared<SampleLibrary>(SampleLibrary::demoItems());
    AppHost host("Library", sampleScenes(library), SampleCommands{});
    Application::Options options;
    options.windowWidth = 900;
    options.windowHeight = 600;
    // A scene without a size of its own returns nullopt, which leaves it to the general width and
    // height set above.
    options.windowSize = [](const std::string& sceneID) -> std::optional<std::pair<int, int>> {
        if (sceneID == "main") return std::pair(1040, 660);
        return std::nullopt;
    };
    Application app(host, std::move(options));
    settle();
    ASSERT_GE(app.windowCount(), 1u);
    const QSize room = app.window(0)->screen()->availableGeometry().size();
    EXPECT_EQ(app.window(0)->size(), QSize(1040, 660).boundedTo(room - QSize(0, 40)));
    // Holds even where the screen limits the width: on a free area of 800 by 800 the window is 800
    // by 660, while the general size would give 800 by 600. The heights tell them apart.
    EXPECT_NE(app.window(0)->size(), QSize(900, 600).boundedTo(room - QSize(0, 40))) << "not the size of every other window";
}

TEST(ApplicationTest, AWindowChangeLeftForTheNextTurnIsDroppedWithTheApplication) {
    application();
    auto library = std::make_shared<SampleLibrary>(SampleLibrary::demoItems());
    AppHost host("Library", sampleScenes(library), SampleCommands{});
    {
        Application app(host);
        settle();
        // The host says its windows changed; the application would bring its own in line
        // at the next turn, but it goes first.
        host.openWindow("main");
    }
    // Runs the events still queued after the application is destroyed. An update that was left
    // pending would reach into freed memory at this point.
    settle();  // nothing of the application is left to run
    // The host keeps its own list, so both windows remain there although the application that
    // displayed them is gone.
    EXPECT_EQ(host.windowCount(), 2u);
}

}  // namespace

TEST(ApplicationTest, AViewSeesItsWindowAsTheToolkitDoesWithTheScrollViewsLaidOut) {
    application();
    TwoSampleWindows sample;
    auto* shown = static_cast<QMainWindow*>(sample.app.window(0));
    // The later check for a screen needs a window that is actually shown, so the test waits for
    // that first.
    ASSERT_TRUE(settleUntil([&] { return shown->isVisible(); }));
    std::shared_ptr<const ToolkitWindow> window;
    // Tells a callback that never ran from one that was handed a null window. It is checked
    // without settling, so the callback has to run before the call returns.
    bool called = false;
    sample.host.window(0).root()->env.get(env::currentToolkitWindow)([&](const std::shared_ptr<const ToolkitWindow>& w) {
        called = true;
        window = w;
    });
    ASSERT_TRUE(called);
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->screen) << "a shown window is on a screen";
    const QWidget* content = shown->centralWidget();
    ASSERT_TRUE(window->contentView);
    EXPECT_EQ(window->contentView->frame, (ViewRect{0, 0, double(content->width()), double(content->height())}));
    EXPECT_EQ(window->frame.width, content->width());
    // The sample's lists are scroll views, each inside the content and scrolling its rows.
    std::function<const ToolkitScrollView*(const View&)> firstScrollView = [&](const View& view) -> const ToolkitScrollView* {
        if (const auto* scrollView = dynamic_cast<const ToolkitScrollView*>(&view)) return scrollView;
        for (const auto& subview : view.subviews)
            if (const ToolkitScrollView* found = firstScrollView(*subview)) return found;
        return nullptr;
    };
    const ToolkitScrollView* scrollView = firstScrollView(*window->contentView);
    ASSERT_TRUE(scrollView);
    // A view's frame is given in its superview's coordinates, so the conversion starts from the
    // superview; null as the target means the window. Only then can the result be compared with
    // the size of the content widget.
    const ViewRect inWindow = scrollView->superview->convertRect(scrollView->frame, nullptr);
    EXPECT_GT(inWindow.width, 0);
    EXPECT_GT(inWindow.height, 0);
    EXPECT_GE(inWindow.x, 0);
    EXPECT_GE(inWindow.y, 0);
    EXPECT_LE(inWindow.x + inWindow.width, content->width());
    EXPECT_LE(inWindow.y + inWindow.height, content->height());
    ASSERT_TRUE(scrollView->documentView);
    // A document view with some height shows that the rows inside the scroll view were laid out
    // too, not just the frame around them.
    EXPECT_GT(scrollView->documentView->frame.height, 0);
}

TEST(ApplicationTest, AViewKnowsItsWindowByTheWindowSystemsIdentifierAndTitle) {
    application();
    TwoSampleWindows sample;
    ASSERT_EQ(sample.app.windowCount(), 2u);
    // Goes through both windows, so a view that reported the first or the active window instead of
    // its own would fail on one of them.
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QWidget* shown = sample.app.window(i);
        std::optional<WindowIdentity> identity;
        sample.host.window(i).root()->env.get(env::currentWindow)([&](std::optional<WindowIdentity> w) { identity = std::move(w); });
        ASSERT_TRUE(identity);
        char expected[32];
        // The identifier is the native window id in lower-case hexadecimal: 4194311 is written as
        // "0x400007". The cast gives the id the type the format expects, and even 16 digits with
        // prefix and terminator need only 19 of the 32 characters.
        std::snprintf(expected, sizeof expected, "0x%llx", static_cast<unsigned long long>(shown->winId()));
        EXPECT_EQ(identity->identifier, expected);
        EXPECT_EQ(identity->title, shown->windowTitle().toStdString());
    }
}
