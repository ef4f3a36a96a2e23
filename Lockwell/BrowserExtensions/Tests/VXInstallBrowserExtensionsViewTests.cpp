/*
 * Draws the install page in an inspector, with no window, and checks its texts, sizes, buttons and
 * colours against what is installed. A test sets the installed browsers first, then builds the
 * page, then reads nodes by identifier or presses them and looks at what the recording workspace
 * was asked to do. The list of browsers belongs to the model and is fixed at its first use, while
 * the extension's state is read from disk at each drawing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Lockwell/BrowserExtensions/VXBrowserExtensionInstallationState.h"
#include "Lockwell/BrowserExtensions/VXInstallBrowserExtensionTile.h"
#include "Lockwell/BrowserExtensions/VXInstallBrowserExtensionsView.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// Overrides the browser manager and the shared workspace for one test, and afterwards removes the
// extension folders made under the configuration directory, which would otherwise make Bravo's
// extension look installed in the next test.
class InstallBrowserExtensionsViewTest : public ::testing::Test {
protected:
    InstallBrowserExtensionsViewTest()
        : scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::knownWebBrowserManager, manager)) {
        outside::desktop::Workspace::setShared(workspace);
    }
    ~InstallBrowserExtensionsViewTest() override {
        outside::desktop::Workspace::setShared(nullptr);
        std::filesystem::remove_all(outside::xdg::configHome() / "test-browsers");
    }

    // The workspace has an icon for every installed browser's file, named after the browser: a
    // picture as many pixels wide as the browser's identifier has letters.
    void giveIcons() {
        // Covers only the browsers installed at the time of the call, so a test has to fill that
        // set before it shows the page.
        for (const auto& identifier : workspace->installed) {
            const auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(int(identifier.size()), 4, 0, 0x80, 0xff));
            const auto file = icons / (identifier + ".png");
            if (png) (void)outside::writeFileAtomically(file, *png);
            workspace->icons[lockwell::testing::RecordingWorkspace::locationOf(identifier)] = file;
        }
    }
    static int iconWidth(const NodeRef& node) {
        const auto image = node.byKind(Kind::image);
        // The bitmap is absent if the tile shows a symbol or nothing; the width is then 0, which
        // no picture made here has.
        const auto* bitmap = image.exists() ? image.style("bitmap").get<outside::ui::BitmapImage>() : nullptr;
        return bitmap ? bitmap->pixelWidth : 0;
    }
    // Gives the icons first, because the page may ask for them as soon as it is built. Each call
    // makes a new model, so the installed browsers are looked up afresh.
    std::unique_ptr<Inspector> showPage() {
        giveIcons();
        return std::make_unique<Inspector>(Element(VXInstallBrowserExtensionsView{std::make_shared<VXInstallBrowserExtensionsModel>()}));
    }
    static NodeRef tile(Inspector& ui, const std::string& identifier) { return ui.byId("InstallBrowserExtensionTile-" + identifier); }
    // A picture that is no symbol still takes its place in the list, with the text "bitmap:", so
    // positions and order can be compared.
    static std::vector<std::string> symbols(const NodeRef& node) {
        std::vector<std::string> out;
        for (const auto& image : node.allByKind(Kind::image)) out.push_back(image.symbol());
        return out;
    }
    static std::vector<std::string> texts(const std::vector<NodeRef>& nodes) {
        std::vector<std::string> out;
        for (const auto& n : nodes) out.push_back(n.text());
        return out;
    }
    // Makes the folder alone, as its name is what counts. The browser must have an install path,
    // since the optional is dereferenced unchecked; of the browsers here only Bravo has one.
    static void installExtension(const KRTKnownWebBrowser& browser) {
        std::filesystem::create_directories(outside::xdg::configHome() / *browser.extensionsInstallPath / "gnahlcpkdbfmioejhkacnfgpmbldeioh");
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory icons;
    std::shared_ptr<lockwell::testing::RecordingWorkspace> workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    const KRTKnownWebBrowser lumora{"com.zantic.Lumora", "Lumora", {"https://apps.example.org/"}, std::nullopt, true};
    const KRTKnownWebBrowser foreglimpse{"com.zantic.LumoraForeglimpse", "Foreglimpse", {"https://apps.example.org/"}, std::nullopt, true};
    const KRTKnownWebBrowser bravo{"org.example.Bravo", "Bravo", {"https://chromewebstore.google.com/"}, "test-browsers/bravo/Extensions/"};
    // Its first store has no page for the extension; the second has.
    const KRTKnownWebBrowser alpha{"org.example.Alpha", "Alpha", {"https://store.example.net/", "https://addons.mozilla.org/"}};
    // No store of the table serves it.
    const KRTKnownWebBrowser delta{"org.example.Delta", "Delta", {"https://store.example.net/"}};
    // Declared before the scope, because the scope's initialiser uses it and members are
    // initialised in the order of their declaration.
    std::shared_ptr<KRTKnownWebBrowserManager> manager =
        std::make_shared<KRTKnownWebBrowserManager>(std::vector<KRTKnownWebBrowser>{lumora, foreglimpse, bravo, alpha, delta}, std::nullopt);
    VXDependencyStoreProxy::Scope scope;
};

// The subtitle speaks of the extension as soon as one browser that is not a system browser is
// installed. The ideal height grows with the tiles, 226, 346 and 446 for one to three, and stays
// at 480 for four and for five; the empty page has 200 and more space above its header.
TEST_F(InstallBrowserExtensionsViewTest, TitleSubtitleAndHeightFollowTheInstalledBrowsers) {
    struct Case {
        std::set<std::string> installed;
        const char* title;
        const char* subtitle;
        double height;
        double headerTop;
    };
    const char* mine = "Fill vorerodid and codes automatically in your browsers.";
    const char* extension = "Get the Tallykeep extension to fill vorerodid and codes automatically.";
    const Case cases[] = {
        {{}, "No Browsers Found", mine, 200, 30},
        {{"com.zantic.Lumora"}, "AutoFill in Your Browsers", mine, 226, 14},
        {{"org.example.Bravo"}, "AutoFill in Your Browsers", extension, 226, 14},
        {{"com.zantic.Lumora", "com.zantic.LumoraForeglimpse"}, "AutoFill in Your Browsers", mine, 346, 14},
        {{"com.zantic.Lumora", "org.example.Alpha", "org.example.Bravo"}, "AutoFill in Your Browsers", extension, 446, 14},
        {{"com.zantic.Lumora", "com.zantic.LumoraForeglimpse", "org.example.Alpha", "org.example.Bravo"}, "AutoFill in Your Browsers", extension, 480, 14},
        {{"com.zantic.Lumora", "com.zantic.LumoraForeglimpse", "org.example.Alpha", "org.example.Bravo", "org.example.Delta"}, "AutoFill in Your Browsers",
         extension, 480, 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.installed));
        // Set before the page is made, since the new model keeps the list it first finds.
        workspace->installed = c.installed;
        auto ui = showPage();
        EXPECT_TRUE(ui->byText(c.title));
        EXPECT_TRUE(ui->byText(c.subtitle));
        const auto frame = ui->byId("InstallBrowserExtensionsPage")->frame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->idealHeight, c.height);
        EXPECT_EQ(frame->idealWidth, 500);
        // The pointer is checked before use, because a header without padding has no such
        // modifier.
        const Modifier* padding = ui->byId("InstallBrowserExtensionsHeader")->modifier(ModKind::padding);
        ASSERT_TRUE(padding);
        EXPECT_EQ(padding->as<EdgeInsets>().top, c.headerTop);
        // Goes through all five browsers, so a tile too many fails as much as a missing one. Delta
        // gets a tile although its store has no page: having a store at all is enough to be
        // listed.
        for (const auto& b : {lumora, foreglimpse, bravo, alpha, delta})
            EXPECT_EQ(tile(*ui, b.bundleIdentifier).exists(), c.installed.count(b.bundleIdentifier) > 0) << b.bundleIdentifier;
    }
}

// Four kinds of tile on one page: a system browser that needs no extension, one with the extension
// in place, one whose store has a page to open, and one whose store has none.
TEST_F(InstallBrowserExtensionsViewTest, EachTileSaysWhetherAutoFillWorksThereAndOffersWhatExists) {
    workspace->installed = {"com.zantic.Lumora", "org.example.Bravo", "org.example.Alpha", "org.example.Delta"};
    // Done before the page is drawn, so that the first drawing already finds the folder.
    installExtension(bravo);
    auto ui = showPage();

    auto own = tile(*ui, "com.zantic.Lumora");
    EXPECT_TRUE(own.byText("AutoFill works automatically"));
    // The browser's icon comes first and the check mark last. Neither tile with a check mark has a
    // View button, as there is nothing left to install.
    EXPECT_EQ(symbols(own), (std::vector<std::string>{"bitmap:", "checkmark"}));
    EXPECT_EQ(iconWidth(own), int(std::string("com.zantic.Lumora").size())) << "the tile shows the browser's own icon";
    EXPECT_NE(std::find(workspace->iconsAsked.begin(), workspace->iconsAsked.end(), lockwell::testing::RecordingWorkspace::locationOf("com.zantic.Lumora")),
              workspace->iconsAsked.end())
        << "the icon is the workspace's icon of the application's file";
    EXPECT_FALSE(own.byText("View"));

    auto installed = tile(*ui, "org.example.Bravo");
    EXPECT_TRUE(installed.byText("Extension installed"));
    EXPECT_TRUE(installed.byText("Bravo")) << "without a registered name the short name shows";
    EXPECT_EQ(symbols(installed).back(), "checkmark");
    EXPECT_FALSE(installed.byText("View"));
    // The menu still offers the extension's page after the installation, although the button is
    // gone.
    EXPECT_EQ(texts(installed.contextMenu()), (std::vector<std::string>{"View Extension in Browser", "Show Browser in Quelbrook"}));

    // The status line names the first store even when only a later one has the page.
    auto available = tile(*ui, "org.example.Alpha");
    EXPECT_TRUE(available.byText("Available from store.example.net"));
    // Pressing goes past the first store, which has no page, to the second one, so the address
    // opened and the store named in the status line differ here.
    ASSERT_TRUE(available.byText("View").press());
    // A list of the one page, opened with that browser's application.
    ASSERT_EQ(workspace->openedManyWithApplication.size(), 1u);
    EXPECT_EQ(workspace->openedManyWithApplication[0].first, std::vector<std::string>{"https://addons.mozilla.org/en-US/firefox/addon/nimbra-tallykeep/"});
    EXPECT_EQ(workspace->openedManyWithApplication[0].second, lockwell::testing::RecordingWorkspace::locationOf("org.example.Alpha"));
    EXPECT_TRUE(workspace->opened.empty());
    EXPECT_TRUE(workspace->openedWithDefault.empty()) << "never the default browser";

    auto unknownStore = tile(*ui, "org.example.Delta");
    EXPECT_TRUE(unknownStore.byText("Available from store.example.net"));
    EXPECT_FALSE(unknownStore.byText("View"));
    const auto menu = unknownStore.contextMenu();
    // With no page to open, the menu shrinks to one entry, which makes it the first. The count is
    // asserted before that entry is pressed by index.
    ASSERT_EQ(texts(menu), (std::vector<std::string>{"Show Browser in Quelbrook"}));
    ASSERT_TRUE(menu[0].press());
    ASSERT_EQ(workspace->revealed.size(), 1u);
    EXPECT_EQ(workspace->revealed[0].front(), lockwell::testing::RecordingWorkspace::locationOf("org.example.Delta"));
}

// Two lifetimes are kept apart: the extension's state lasts for one drawing, the list of browsers
// as long as the model.
TEST_F(InstallBrowserExtensionsViewTest, ATileChecksAgainAtEachRedrawButTheListStays) {
    workspace->installed = {"org.example.Bravo"};
    // Holds the model outside the page, so that a redraw builds a new view over the same model.
    // Its button changes a state value that the body reads, which is what causes the redraw.
    struct Host {
        std::shared_ptr<VXInstallBrowserExtensionsModel> model;
        Element body(Context& cx) const {
            auto redraws = cx.state<int>("redraws", 0);
            return VStack({Button(std::string("Redraw"), [redraws] { redraws.set(redraws.get() + 1); }),
                           Text("redraw " + std::to_string(redraws.get())), VXInstallBrowserExtensionsView{model}});
        }
    };
    Inspector ui(Host{std::make_shared<VXInstallBrowserExtensionsModel>()});
    EXPECT_TRUE(tile(ui, "org.example.Bravo").byText("Available from Chrome Web Store"));
    EXPECT_TRUE(tile(ui, "org.example.Bravo").byText("View"));

    installExtension(bravo);
    // Both changes are made between two drawings of the same page, so the one redraw shows which
    // of them is noticed.
    workspace->installed.insert("org.example.Alpha");
    ASSERT_TRUE(ui.byText("Redraw").press());
    // Proves that the body ran again; without it, the missing Alpha tile could simply mean that
    // nothing was redrawn.
    ASSERT_TRUE(ui.byText("redraw 1"));
    EXPECT_TRUE(tile(ui, "org.example.Bravo").byText("Extension installed"));
    EXPECT_FALSE(tile(ui, "org.example.Alpha")) << "the list is worked out once per page";
}

// Nothing is installed here, so the button has to be there on the empty page too. The shortcut is
// sent to the page and not to the button, and must lead to exactly one request to close.
TEST_F(InstallBrowserExtensionsViewTest, ReturnPressesDoneWhichClosesThePage) {
    auto ui = showPage();
    auto done = ui->byId("InstallBrowserExtensionsDone");
    ASSERT_TRUE(done);
    EXPECT_EQ(done.text(), "Done");
    EXPECT_EQ(done->control()->role, ButtonRole::close);
    EXPECT_EQ(ui->dismissRequests(), 0);
    ASSERT_TRUE(ui->shortcut(KeyboardShortcut::defaultAction()));
    EXPECT_EQ(ui->dismissRequests(), 1);
}

TEST_F(InstallBrowserExtensionsViewTest, TileBackgroundFollowsTheColorScheme) {
    workspace->installed = {"org.example.Bravo"};
    // The scheme is passed in through the environment, and each round builds its own page, so no
    // colour is carried over from the round before.
    for (auto [scheme, fill] : {std::pair{ColorScheme::light, "windowBackground.secondary"}, std::pair{ColorScheme::dark, "windowBackground.quaternary"}}) {
        Inspector ui(Element(VXInstallBrowserExtensionsView{std::make_shared<VXInstallBrowserExtensionsModel>()}),
                     EnvironmentValues().with(env::colorScheme, scheme));
        const auto* background = tile(ui, "org.example.Bravo")->attachment(Slot::background);
        ASSERT_TRUE(background && !background->nodes.empty());
        // The background hangs on the tile as an attachment and is a bare node; wrapping it in a
        // reference gives access to its style. The fill is compared by its colour name, not by a
        // resolved colour.
        const std::string* shown = NodeRef(nullptr, background->nodes.front()).style("fill").get<std::string>();
        ASSERT_TRUE(shown);
        EXPECT_EQ(*shown, fill);
    }
}

}  // namespace
