// The host's tabs and windows as extensions see them: positions, the events forwarded to the
// engine's extension controller, visibility, the media permission conversions, the toolbar
// item's reading of the extension's action, and the extension's icons read from its folder.
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/WebExtension.h"
#include "Outside/WebEngine/WebExtensionContext.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Panemoor/Extensions/KRTSavePermissionsToStorageInformation.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionTab.h"
#include "Panemoor/Extensions/KRTWebExtensionTabMoves.h"
#include "Panemoor/Extensions/KRTWebExtensionToolbarItem.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/Extensions/Tests/ExtensionsTestConfiguration.h"

namespace {

namespace engine = outside::webengine;
namespace imaging = outside::imaging;

struct TabsTestWindow;

struct TabsTestTab : KRTWebExtensionTab {
    double identifier = 1;
    std::optional<std::string> url;
    std::string profileID = "DefaultProfile";
    bool privateTab = false;
    std::weak_ptr<KRTWebExtensionWindow> window;

    std::vector<std::string>* calls = nullptr;
    bool readerMode = false;

    void mute() override {
        if (calls) calls->push_back("mute");
    }
    void unmute() override {}
    void toggleReader() override {
        if (calls) calls->push_back("reader");
        readerMode = !readerMode;
    }
    void loadURL(const std::string& u) override { url = u; }
    void reload() override {}
    void reloadFromOrigin() override {}
    void goBack() override {}
    void goForward() override {}
    void close() override {}
    void select() override {}
    double idForWebExtensions() const override { return identifier; }
    std::shared_ptr<engine::WebView> webViewForExtensions() const override { return nullptr; }
    std::optional<std::string> urlForExtensions() const override { return url; }
    std::optional<std::string> expectedOrCurrentURL() const override { return url; }
    std::optional<std::string> expectedOrCurrentURLOrLastActiveURL() const override { return url; }
    std::optional<std::string> pendingURLForWebExtensions() const override { return std::nullopt; }
    bool isLoadingComplete() const override { return true; }
    bool isAudible() const override { return false; }
    bool isMuted() const override { return false; }
    bool isFrontmost() const override { return true; }
    bool isSelected() const override { return true; }
    bool isPinnedTab() const override { return false; }
    bool isPrivate() const override { return privateTab; }
    bool isArticle() const override { return false; }
    bool isInReaderMode() const override { return readerMode; }
    std::string tabTitle() const override { return "Tab"; }
    KRTWebExtensionTabViewSize tabViewSize() const override { return {800, 600}; }
    std::shared_ptr<KRTWebExtensionWindow> webExtensionWindow() const override { return window.lock(); }
    std::string profile() const override { return profileID; }
    std::shared_ptr<KRTTranslationContext> translationContext() const override { return nullptr; }
    std::optional<KRTWebExtensionTabPosition> previousWebExtensionTabPosition() const override { return previous; }
    void setPreviousWebExtensionTabPosition(std::optional<KRTWebExtensionTabPosition> p) override { previous = p; }
    std::uint64_t changedPropertiesForOnUpdatedWebExtensionEvent() const override { return changed; }
    void setChangedPropertiesForOnUpdatedWebExtensionEvent(std::uint64_t mask) override { changed = mask; }
    double zoomFactor() const override { return 1; }
    void setZoomFactor(double) override {}

    std::optional<KRTWebExtensionTabPosition> previous;
    std::uint64_t changed = 0;
};

struct TabsTestWindow : KRTWebExtensionWindow {
    double identifier = 7;
    bool visible = true;
    bool privateWindow = false;
    std::string profileID = "DefaultProfile";
    std::vector<std::shared_ptr<KRTWebExtensionTab>> tabs;

    void validateToolbarItemForExtension(const std::shared_ptr<KRTWebExtensionData>&) override {}
    bool moveWebExtensionTab(const std::shared_ptr<KRTWebExtensionTab>&, const std::shared_ptr<KRTWebExtensionTab>&, outside::Error*) override {
        return false;
    }
    double idForWebExtensions() const override { return identifier; }
    bool isFocused() const override { return true; }
    bool isPrivate() const override { return privateWindow; }
    bool isPopupWindow() const override { return false; }
    bool isVisibleToExtensions() const override { return visible; }
    KRTWebExtensionWindowGeometry webExtensionWindowGeometry() const override { return {0, 0, 800, 600}; }
    std::vector<std::shared_ptr<KRTWebExtensionTab>> webExtensionTabs() const override { return tabs; }
    std::shared_ptr<KRTWebExtensionTab> activeWebExtensionTab() const override { return tabs.empty() ? nullptr : tabs.front(); }
    std::string profile() const override { return profileID; }
};

// A host's data object, whose URL access prompt the test answers.
struct TabsTestData : KRTWebExtensionData {
    using KRTWebExtensionData::KRTWebExtensionData;
    std::function<void(const std::set<std::string>&, const std::shared_ptr<KRTWebExtensionTab>&, AccessToURLsCompletion)> prompt;
    void promptForAccessToURLs(const std::set<std::string>& urls, const std::shared_ptr<KRTWebExtensionTab>& tab,
                               AccessToURLsCompletion completion) override {
        if (!prompt) return KRTWebExtensionData::promptForAccessToURLs(urls, tab, std::move(completion));
        prompt(urls, tab, std::move(completion));
    }
};

struct TabsTestController : KRTWebExtensionsController {
    using KRTWebExtensionsController::KRTWebExtensionsController;
    const KRTExtensionDataClass& _extensionDataClass() const override { return KRTWebExtensionData::dataClass<TabsTestData>(); }
    std::shared_ptr<KRTWebExtensionWindow> window;
    std::shared_ptr<KRTWebExtensionWindow> _findWindowWithID(double identifier) override {
        return window && window->idForWebExtensions() == identifier ? window : nullptr;
    }
    unsigned toolbarItemIdealPointSize() const override { return 16; }

    std::shared_ptr<KRTWebExtensionWindow> lastFocusedWindow() override { return window; }
    std::shared_ptr<KRTWebExtensionTab> newTab;
    std::vector<std::string> calls;
    void _createNewTabInWindow(const std::shared_ptr<KRTWebExtensionWindow>&, std::optional<std::size_t> index, const std::optional<std::string>& url,
                               bool active, std::function<void(std::shared_ptr<KRTWebExtensionTab>)> completion) override {
        calls.push_back("create " + url.value_or("") + " at " + std::to_string(index.value_or(99)) + (active ? " active" : ""));
        completion(newTab);
    }
    void _pinTab(const std::shared_ptr<KRTWebExtensionTab>&) override { calls.push_back("pin"); }
    void _relateParentTab(const std::shared_ptr<KRTWebExtensionTab>& parent, const std::shared_ptr<KRTWebExtensionTab>&) override {
        calls.push_back("parent " + std::to_string(int(parent->idForWebExtensions())));
    }
    int alertResponse = 2;
    std::vector<std::vector<std::string>> alerts;
    void _showAccessRequestAlertForExtension(const std::shared_ptr<KRTWebExtensionData>&, const std::vector<std::string>& domains,
                                             const std::string& apiName, std::function<void(int)> response) override {
        EXPECT_EQ(apiName, "permissions.request()");
        alerts.push_back(domains);
        response(alertResponse);
    }
};

struct TabsTestToolbarItem : KRTWebExtensionToolbarItem {
    using KRTWebExtensionToolbarItem::KRTWebExtensionToolbarItem;
    int selections = 0;
    std::vector<std::shared_ptr<KRTWebExtensionTab>> changedTabs;
    void didSelectTab(const std::shared_ptr<KRTWebExtensionTab>&) override { ++selections; }
    void wevcoreExtensionActionDidChangeForTab(const engine::WebExtensionActionPtr&, const std::shared_ptr<KRTWebExtensionTab>& tab) override {
        changedTabs.push_back(tab);
    }
};

void writeTabsTestFile(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

void writeTabsTestPNG(const std::filesystem::path& path, int size, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::filesystem::create_directories(path.parent_path());
    auto png = imaging::encodePNG(imaging::Bitmap::filled(size, size, r, g, b));
    ASSERT_TRUE(png);
    ASSERT_TRUE(outside::writeFileAtomically(path, *png));
}

// The straight-alpha colour at a pixel of an image's best bitmap.
std::array<int, 4> tabsTestPixel(const imaging::ImagePtr& image, int x, int y) {
    const imaging::Bitmap* bitmap = image ? image->decodedBitmap() : nullptr;
    if (!bitmap) return {-1, -1, -1, -1};
    const std::uint8_t* p = bitmap->pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

struct WebExtensionTabsFixture : ::testing::Test {
    WebExtensionTabsFixture() {
        system.emplace(dir.path());
        auto made = std::make_shared<TestHostController<TabsTestController>>(defaultProfileServerID(), nullptr);
        made->allowUnsigned = true;
        controller = made;
        controller->setExtensionsEnabled(true);
        controller->loadEnabledExtensions();
        window = std::make_shared<TabsTestWindow>();
        controller->window = window;
        tab = std::make_shared<TabsTestTab>();
        tab->window = window;
        other = std::make_shared<TabsTestTab>();
        other->identifier = 2;
        other->window = window;
        window->tabs = {other, tab};
    }

    // An unpacked extension in `name` with `manifest`, loaded into the controller.
    std::shared_ptr<KRTWebExtensionData> addExtension(std::string_view name, std::string_view manifest, bool enable = false) {
        writeTabsTestFile(dir / name / "manifest.json", manifest);
        auto extension = KRTExtensionsController::unpackedExtensionAtURL(dir / name);
        if (!extension || !controller->loadExtension(extension)) return nullptr;
        // An unpacked extension turns on by itself in the default profile; the test says which.
        controller->setExtensionIsEnabled(extension, enable);
        return controller->webExtensionForExtension(extension);
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::optional<ExtensionsTestSystem> system;
    FakeEngineDefaultStore engineStore{dir / "store"};
    std::shared_ptr<TabsTestController> controller;
    std::shared_ptr<TabsTestWindow> window;
    std::shared_ptr<TabsTestTab> tab;
    std::shared_ptr<TabsTestTab> other;
};

constexpr std::string_view kTabsActionManifest = R"({"manifest_version": 3, "name": "Badger", "short_name": "Badge", "version": "1",
    "host_permissions": ["https://asked.example.com/*"],
    "action": {"default_title": "Count things", "default_icon": {"16": "action16.png"}, "default_popup": "popup.html"}})";

TEST_F(WebExtensionTabsFixture, PositionIsTheWindowAndIndexOrNoneWithoutAWindow) {
    KRTWebExtensionTabPosition inWindow(*tab);
    EXPECT_EQ(inWindow.windowID(), 7);
    EXPECT_EQ(inWindow.index(), 1u);

    auto alone = std::make_shared<TabsTestTab>();
    KRTWebExtensionTabPosition withoutWindow(*alone);
    EXPECT_EQ(withoutWindow.windowID(), KRTWebExtensionWindowIDNone);
    EXPECT_EQ(withoutWindow.index(), 0u);

    alone->window = window;  // a window that does not list it
    EXPECT_EQ(KRTWebExtensionTabPosition(*alone).index(), KRTWebExtensionTabPosition::kNotFound);
}

TEST(WebExtensionMediaPermissions, ConversionsGiveTheEngineDecision) {
    using enum KRTWevPermissionDecision;
    const std::pair<std::int64_t, KRTWevPermissionDecision> values[] = {{0, Prompt}, {1, Deny}, {2, Grant}, {3, Deny}, {4, Grant}, {7, Deny}, {-1, Deny}};
    for (auto [value, decision] : values) EXPECT_EQ(KRTUserMediaPermissionToWevPermissionDecision(value), decision) << value;
    const std::tuple<std::uint64_t, KRTWevPermissionDecision, KRTWevPermissionDecision> masks[] = {
        {0, Prompt, Prompt}, {16 | 32, Grant, Prompt}, {16, Deny, Prompt}, {2 | 4, Prompt, Grant}, {2, Prompt, Deny}, {1 | 8, Prompt, Prompt}};
    for (auto [mask, camera, microphone] : masks) {
        EXPECT_EQ(KRTUserMediaPermissionToWevPermissionDecisionCamera(mask), camera) << mask;
        EXPECT_EQ(KRTUserMediaPermissionToWevPermissionDecisionMicrophone(mask), microphone) << mask;
    }
}

TEST_F(WebExtensionTabsFixture, TabAndWindowEventsReachTheEngineController) {
    std::vector<engine::WebExtensionController::Event> events;
    controller->wevcoreController()->setObserver([&](const auto& event) { events.push_back(event); });
    using Kind = engine::WebExtensionController::Event::Kind;

    controller->didOpenWindow(window);
    controller->didActivateWindow(window);
    controller->didOpenTab(tab);
    controller->didOpenTab(other);
    controller->fireOnUpdatedEventForTab(tab, 31);
    controller->fireOnUpdatedEventForTab(tab, 32);
    controller->didSelectTab(tab, other);
    controller->didHighlightTabs(std::nullopt);
    controller->didMoveTab(tab, std::size_t(0), std::size_t(1));
    controller->didMoveTab(tab, KRTWebExtensionWindowIDNone, 3);
    controller->didMoveTab(tab, 7.0, 4);
    auto replacement = std::make_shared<TabsTestTab>();
    controller->didReplaceTab(tab, replacement);
    controller->didCloseTab(other, true);

    ASSERT_EQ(events.size(), 13u);
    EXPECT_EQ(events[0].kind, Kind::WindowOpened);
    EXPECT_EQ(events[1].kind, Kind::WindowFocused);
    EXPECT_EQ(events[4].kind, Kind::TabPropertiesChanged);
    EXPECT_EQ(events[4].changedProperties, 398u);  // title, URL, pinned, loading, muted
    EXPECT_EQ(events[5].changedProperties, 0u);
    EXPECT_EQ(events[6].kind, Kind::TabActivated);
    EXPECT_EQ(events[6].previousTab, other);
    EXPECT_EQ(events[7].kind, Kind::TabsSelected);
    EXPECT_TRUE(events[7].tabs.empty());
    EXPECT_EQ(events[8].window, window);  // within its own window
    EXPECT_EQ(events[8].oldIndex, 0u);
    EXPECT_EQ(events[9].window, nullptr);  // from no window
    EXPECT_EQ(events[10].window, window);  // found by its identifier
    EXPECT_EQ(events[10].oldIndex, 4u);
    EXPECT_EQ(events[11].kind, Kind::TabReplaced);
    EXPECT_TRUE(events[12].windowIsClosing);

    auto& engineController = *controller->wevcoreController();
    EXPECT_EQ(engineController.focusedWindow(), window);
    EXPECT_EQ(engineController.activeTab(), replacement);
    ASSERT_EQ(engineController.openTabs().size(), 1u);
    EXPECT_EQ(engineController.openTabs().front(), replacement);
}

TEST_F(WebExtensionTabsFixture, SelectingATabTellsTheToolbarItemsOfEnabledExtensions) {
    writeTabsTestPNG(dir / "on" / "action16.png", 16, 0, 0, 255);
    auto enabled = addExtension("on", kTabsActionManifest, true);
    auto disabled = addExtension("off", R"({"manifest_version": 3, "name": "Off", "version": "1"})");
    ASSERT_TRUE(enabled && disabled);
    auto enabledItem = std::make_shared<TabsTestToolbarItem>(enabled, controller);
    auto disabledItem = std::make_shared<TabsTestToolbarItem>(disabled, controller);
    enabled->setToolbarItem(enabledItem);
    disabled->setToolbarItem(disabledItem);
    controller->didSelectTab(tab, nullptr);
    EXPECT_EQ(enabledItem->selections, 1);
    EXPECT_EQ(disabledItem->selections, 0);
}

TEST_F(WebExtensionTabsFixture, VisibilityFollowsWindowProfileAndPrivateBrowsing) {
    auto data = addExtension("seer", R"({"manifest_version": 3, "name": "Seer", "version": "1"})");
    ASSERT_TRUE(data);
    struct Case {
        const char* name;
        bool windowVisible;
        std::string profile;
        bool isPrivate;
        bool allowedInPrivate;
        bool visible;
    };
    const Case cases[] = {
        {"plain", true, "DefaultProfile", false, false, true},
        {"window hidden from extensions", false, "DefaultProfile", false, true, false},
        {"another profile, even when allowed in private", true, "Other", false, true, false},
        {"private, not allowed", true, "DefaultProfile", true, false, false},
        {"private, allowed", true, "DefaultProfile", true, true, true},
    };
    for (const auto& c : cases) {
        window->visible = c.windowVisible;
        window->profileID = tab->profileID = c.profile;
        window->privateWindow = tab->privateTab = c.isPrivate;
        data->setAllowedInPrivateBrowsing(c.allowedInPrivate);
        EXPECT_EQ(controller->isTabVisibleToExtension(tab, *data), c.visible) << c.name;
        EXPECT_EQ(controller->isWindowVisibleToExtension(window, *data), c.visible) << c.name;
    }
    EXPECT_TRUE(controller->isTabVisibleToExtension(nullptr, *data));
    EXPECT_TRUE(controller->isWindowVisibleToExtension(nullptr, *data));
}

TEST_F(WebExtensionTabsFixture, ToolbarItemReadsTheActionOfEachTab) {
    writeTabsTestPNG(dir / "badger" / "action16.png", 16, 0, 0, 255);
    writeTabsTestFile(dir / "badger" / "popup.html", "<!doctype html>");
    auto data = addExtension("badger", kTabsActionManifest);
    ASSERT_TRUE(data);
    auto item = std::make_shared<KRTWebExtensionToolbarItem>(data, controller);
    EXPECT_EQ(item->label(), "Count things");
    EXPECT_TRUE(item->enabled);
    EXPECT_FALSE(item->wevcoreAction());

    // A badge set in one tab is that tab's, unread until viewed.
    auto action = data->wevcoreContext()->tabActionForTab(tab);
    action->setBadgeText("3");
    EXPECT_EQ(item->badgeTextForTab(tab), "3");
    EXPECT_EQ(item->badgeTextForTab(other), "");
    EXPECT_TRUE(item->hasUpdatedBadgeTextInTab(tab));
    item->didViewBadgeInTab(tab);
    EXPECT_FALSE(item->hasUpdatedBadgeTextInTab(tab));
    action->setEnabled(false);
    EXPECT_FALSE(item->isEnabledForTab(tab));
    EXPECT_TRUE(item->isEnabledForTab(other));
    EXPECT_EQ(item->titleForTab(other), "Count things");

    // The action's icon at the controller's toolbar size, read from the extension's folder.
    auto icon = item->iconForTab(tab);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size().width, 16);
    EXPECT_EQ(tabsTestPixel(icon, 8, 8), (std::array<int, 4>{0, 0, 255, 255}));

    // Without a named profile two parts around "Extension Popup Page", with one three.
    const std::string name = item->popupWebViewInspectionNameForAction(*action);
    EXPECT_EQ(name, "Badge \u2014 Extension Popup Page \u2014 ");

    // The extension gone: nothing to answer.
    auto gone = KRTWebExtensionData::initWithManifestDictionary({}, "gone", outside::UUID());
    auto orphan = std::make_shared<KRTWebExtensionToolbarItem>(gone, controller);
    gone.reset();
    EXPECT_FALSE(orphan->badgeTextForTab(tab));
    EXPECT_FALSE(orphan->isEnabledForTab(tab));
    EXPECT_FALSE(orphan->iconForTab(tab));
}

TEST_F(WebExtensionTabsFixture, AccessIsRequestedOnlyForAskedOrDeniedUnmanagedWebSites) {
    auto data = addExtension("asker", kTabsActionManifest);
    ASSERT_TRUE(data);
    auto policy = outside::plist::encode(
        outside::Value(outside::Value::Dictionary{{"ManagedExtensions",
                                                   outside::Value(outside::Value::Dictionary{
                                                       {data->composedIdentifier(), outside::Value(outside::Value::Dictionary{
                                                                                        {"AllowedDomains", outside::Value(outside::Value::Array{
                                                                                                               outside::Value(std::string("*.managed.example"))})}})}})}}),
        outside::plist::Format::XML);
    ASSERT_TRUE(outside::writeFileAtomically(dir / "managed" / "com.zantic.Lumora.ManagedExtensions.plist", *policy));
    auto item = std::make_shared<KRTWebExtensionToolbarItem>(data, controller);
    data->grantPermissions({}, {KRTWebExtensionMatchPattern::matchPatternWithString("https://granted.example.net/*")}, std::nullopt);
    const std::pair<const char*, bool> cases[] = {
        {"https://asked.example.com/page", true},
        {"https://granted.example.net/", false},
        {"https://never.example.org/", false},
        {"https://www.managed.example/", false},
        {"file:///etc/hosts", false},
        {"lumora-web-extension://x/page.html", false},
    };
    for (auto [url, expected] : cases) {
        tab->url = url;
        EXPECT_EQ(item->shouldRequestAccessForTab(tab), expected) << url;
    }
}

// The toolbar asks for access with the tab's own permissions in mind: a gesture in the tab
// that lent the extension its page answers the question there, and only there.
TEST_F(WebExtensionTabsFixture, AGestureInTheTabAnswersTheToolbarsAccessRequestThere) {
    auto data = addExtension("gesture", R"({"manifest_version": 3, "name": "Gesture", "version": "1", "permissions": ["activeTab"],
        "host_permissions": ["https://asked.example.com/*"]})", true);
    ASSERT_TRUE(data && data->hasPermission("activeTab"));
    auto item = std::make_shared<KRTWebExtensionToolbarItem>(data, controller);
    tab->url = "https://asked.example.com/page";
    other->url = "https://asked.example.com/page";
    EXPECT_TRUE(item->shouldRequestAccessForTab(tab));
    data->userGesturePerformedInTab(tab);
    EXPECT_FALSE(item->shouldRequestAccessForTab(tab));
    EXPECT_TRUE(item->shouldRequestAccessForTab(other));
    data->removeTemporaryPermissionsForTab(tab);
    EXPECT_TRUE(item->shouldRequestAccessForTab(tab));
}

// With no choice stored, an extension that asks for no sites may run in private windows; a
// stored choice wins over that, and the administrator's setting over both, replacing the
// stored choice.
TEST_F(WebExtensionTabsFixture, PrivateBrowsingIsAllowedAtFirstOnlyForExtensionsThatAskForNoSites) {
    auto quiet = addExtension("quiet", R"({"manifest_version": 3, "name": "Quiet", "version": "1", "permissions": ["storage"]})");
    auto asker = addExtension("asker", kTabsActionManifest);
    ASSERT_TRUE(quiet && asker);
    EXPECT_TRUE(quiet->readAllowedInPrivateBrowsingValueFromDisk());
    EXPECT_TRUE(quiet->allowedInPrivateBrowsing());
    EXPECT_FALSE(asker->readAllowedInPrivateBrowsingValueFromDisk());
    quiet->setAllowedInPrivateBrowsing(false);
    EXPECT_FALSE(quiet->readAllowedInPrivateBrowsingValueFromDisk());
    asker->setAllowedInPrivateBrowsing(true);
    EXPECT_TRUE(asker->readAllowedInPrivateBrowsingValueFromDisk());

    auto stored = [&](const std::shared_ptr<KRTWebExtensionData>& data) -> std::optional<bool> {
        const auto* entry = controller->_extensionStateEntryForExtension(*data->extension());
        if (!entry) return std::nullopt;
        auto it = entry->find(KRTExtensionStateAllowInPrivateBrowsingKey);
        return it != entry->end() ? it->second.asBool() : std::nullopt;
    };
    auto policy = [&](const std::string& askerSetting, const std::string& quietSetting) {
        auto entry = [](const std::string& setting) {
            return outside::Value(outside::Value::Dictionary{{"PrivateBrowsing", outside::Value(setting)}});
        };
        auto encoded = outside::plist::encode(
            outside::Value(outside::Value::Dictionary{{"ManagedExtensions", outside::Value(outside::Value::Dictionary{
                                                                                 {asker->composedIdentifier(), entry(askerSetting)},
                                                                                 {quiet->composedIdentifier(), entry(quietSetting)}})}}),
            outside::plist::Format::XML);
        ASSERT_TRUE(outside::writeFileAtomically(dir / "managed" / "com.zantic.Lumora.ManagedExtensions.plist", *encoded));
    };
    policy("AlwaysOff", "AlwaysOn");
    EXPECT_FALSE(asker->readAllowedInPrivateBrowsingValueFromDisk());
    EXPECT_EQ(stored(asker), false);
    EXPECT_TRUE(quiet->readAllowedInPrivateBrowsingValueFromDisk());
    EXPECT_EQ(stored(quiet), true);
}

TEST_F(WebExtensionTabsFixture, IconsComeFromTheFolderAtTheAskedSizeOnThePlatter) {
    writeTabsTestPNG(dir / "painted" / "small.png", 16, 255, 0, 0);
    writeTabsTestPNG(dir / "painted" / "large.png", 128, 0, 255, 0);
    writeTabsTestPNG(dir / "outside.png", 128, 0, 0, 255);
    auto painted = addExtension("painted", R"({"manifest_version": 3, "name": "Painted", "version": "1",
        "icons": {"16": "small.png", "128": "large.png"}})");
    auto escaping = addExtension("escaping", R"({"manifest_version": 3, "name": "Escaping", "version": "1",
        "icons": {"128": "../outside.png"}})");
    auto bare = addExtension("bare", R"({"manifest_version": 3, "name": "Bare", "version": "1"})");
    ASSERT_TRUE(painted && escaping && bare);

    // The smallest declared size that covers the square, else the largest.
    const auto& package = *painted->wevcoreExtension();
    EXPECT_EQ(tabsTestPixel(package.iconForSize(8), 4, 4), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(tabsTestPixel(package.iconForSize(48), 4, 4), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(tabsTestPixel(package.iconForSize(256), 4, 4), (std::array<int, 4>{0, 255, 0, 255}));

    // An unpacked extension's icon stands on its platter: the corner is the platter, the
    // middle the icon.
    auto icon = painted->icon();
    ASSERT_TRUE(icon && icon->decodedBitmap());
    EXPECT_EQ(icon->decodedBitmap()->width, 64);
    EXPECT_EQ(tabsTestPixel(icon, 32, 32), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_NE(tabsTestPixel(icon, 1, 1), tabsTestPixel(icon, 32, 32));
    ASSERT_TRUE(painted->preferencesIcon());
    EXPECT_EQ(painted->preferencesIcon()->decodedBitmap()->width, 48);

    // A file outside the folder is never read: the symbol on the platter instead, as for an
    // extension without icons.
    EXPECT_FALSE(escaping->wevcoreExtension()->iconForSize(64));
    for (const auto& data : {escaping, bare}) {
        auto fallback = data->icon();
        ASSERT_TRUE(fallback && fallback->decodedBitmap());
        EXPECT_EQ(fallback->decodedBitmap()->width, 64);
        // The white extension symbol on the opaque platter.
        const auto& pixels = *fallback->decodedBitmap();
        bool white = false, platter = false;
        for (std::size_t i = 0; i + 3 < pixels.rgba.size(); i += 4) {
            if (pixels.rgba[i + 3] != 255) continue;
            const bool isWhite = pixels.rgba[i] == 255 && pixels.rgba[i + 1] == 255 && pixels.rgba[i + 2] == 255;
            (isWhite ? white : platter) = true;
        }
        EXPECT_TRUE(white && platter);
    }
    // A missing icon is the package's error, as any file the manifest names.
    auto missing = addExtension("missing", R"({"manifest_version": 3, "name": "Missing", "version": "1",
        "icons": {"48": "nowhere.png"}, "action": {"default_icon": "nothing.png"}})");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->wevcoreExtension()->errors().size(), 2u);
    EXPECT_TRUE(painted->wevcoreExtension()->errors().empty());

    // The toolbar image without an action icon is the plain symbol.
    ASSERT_TRUE(bare->toolbarImage());
    EXPECT_TRUE(bare->toolbarImage()->isSymbolImage());
    EXPECT_EQ(imaging::symbolNameOfImage(*bare->toolbarImage()), "puzzlepiece.extension.fill");
}

TEST_F(WebExtensionTabsFixture, EngineQuestionsAboutWindowsTabsAndActionsAreAnswered) {
    auto data = addExtension("asker", kTabsActionManifest);
    ASSERT_TRUE(data);
    auto& engineController = *controller->wevcoreController();
    auto context = data->wevcoreContext();
    auto stranger = std::make_shared<engine::WebExtensionContext>(engine::WebExtension::make(outside::Value::Dictionary{}));

    // An action change in a tab reaches the toolbar item; the default action's does not.
    auto item = std::make_shared<TabsTestToolbarItem>(data, controller);
    data->setToolbarItem(item);
    controller->webExtensionControllerDidUpdateAction(engineController, context->tabActionForTab(tab), context);
    controller->webExtensionControllerDidUpdateAction(engineController, context->actionForTab(nullptr), context);
    ASSERT_EQ(item->changedTabs.size(), 1u);
    EXPECT_EQ(item->changedTabs.front(), tab);

    // The focused window, only when the extension may see it.
    EXPECT_EQ(controller->webExtensionControllerFocusedWindow(engineController, context), window);
    EXPECT_EQ(controller->webExtensionControllerFocusedWindow(engineController, stranger), nullptr);
    window->privateWindow = true;
    EXPECT_EQ(controller->webExtensionControllerFocusedWindow(engineController, context), nullptr);
    window->privateWindow = false;

    // A new tab: pinned, muted, reader mode turned on and related to its parent, in that order.
    auto created = std::make_shared<TabsTestTab>();
    created->calls = &controller->calls;
    controller->newTab = created;
    engine::WebExtensionTabConfiguration configuration;
    configuration.window = window;
    configuration.index = 2;
    configuration.url = "https://example.com/";
    configuration.shouldBePinned = configuration.shouldBeMuted = configuration.shouldReaderModeBeActive = true;
    configuration.parentTab = other;
    engine::WebExtensionTabPtr answered;
    controller->webExtensionControllerOpenNewTab(engineController, configuration, context,
                                                 [&](engine::WebExtensionTabPtr t, std::optional<outside::Error> e) {
                                                     EXPECT_FALSE(e);
                                                     answered = t;
                                                 });
    EXPECT_EQ(answered, created);
    EXPECT_EQ(controller->calls, (std::vector<std::string>{"create https://example.com/ at 2 active", "pin", "mute", "reader", "parent 2"}));
    EXPECT_TRUE(created->readerMode);

    // Named permissions are granted at once, without expiry.
    std::optional<std::set<std::string>> allowed;
    controller->webExtensionControllerPromptForPermissions(engineController, {"tabs", "storage"}, tab, context,
                                                           [&](std::set<std::string> a, std::optional<outside::Date> expiry) {
                                                               EXPECT_FALSE(expiry);
                                                               allowed = a;
                                                           });
    EXPECT_EQ(allowed, (std::set<std::string>{"storage", "tabs"}));
}

TEST_F(WebExtensionTabsFixture, SitePermissionRequestsAskTheUserUnlessForEverySite) {
    auto data = addExtension("asker", kTabsActionManifest);
    ASSERT_TRUE(data);
    auto& engineController = *controller->wevcoreController();
    auto pattern = [](std::string_view text) { return engine::WebExtensionMatchPattern::shared(text); };
    struct Answer {
        std::vector<engine::WebExtensionMatchPatternPtr> allowed;
        std::optional<outside::Date> expiry;
    };
    auto ask = [&](std::vector<engine::WebExtensionMatchPatternPtr> patterns) {
        std::optional<Answer> answer;
        controller->webExtensionControllerPromptForPermissionMatchPatterns(
            engineController, patterns, tab, data->wevcoreContext(),
            [&](std::vector<engine::WebExtensionMatchPatternPtr> a, std::optional<outside::Date> e) { answer = Answer{a, e}; });
        return answer;
    };

    for (const char* everySite : {"<all_urls>", "*://*/*"}) {
        auto answer = ask({pattern("https://a.example/*"), pattern(everySite)});
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->allowed.empty()) << everySite;
    }
    EXPECT_TRUE(controller->alerts.empty());

    const std::vector<engine::WebExtensionMatchPatternPtr> two = {pattern("https://www.one.example/*"), pattern("https://*.two.example/*")};
    controller->alertResponse = 2;
    auto denied = ask(two);
    ASSERT_TRUE(denied);
    EXPECT_TRUE(denied->allowed.empty());
    ASSERT_EQ(controller->alerts.size(), 1u);
    EXPECT_EQ(controller->alerts.front(), (std::vector<std::string>{"one.example", "two.example"}));

    controller->alertResponse = 1;
    const auto before = outside::dispatch::wallNow();
    auto limited = ask(two);
    ASSERT_TRUE(limited && limited->expiry);
    EXPECT_EQ(limited->allowed.size(), 2u);
    EXPECT_NEAR(limited->expiry->secondsSince(before), KRTWebExtensionsController::temporarySiteAccessTimeInterval(), 60);
    EXPECT_EQ(data->permissionStateForURL("https://www.one.example/page"), 1);

    controller->alertResponse = 0;
    auto forever = ask({pattern("https://three.example/*")});
    ASSERT_TRUE(forever && forever->expiry);
    EXPECT_EQ(*forever->expiry, engine::WebExtensionContext::distantFuture());
}

TEST_F(WebExtensionTabsFixture, URLAccessRequestsGoToTheExtensionsPrompter) {
    auto data = addExtension("urls", kTabsActionManifest);
    ASSERT_TRUE(data);
    auto& engineController = *controller->wevcoreController();
    struct Answer {
        std::set<std::string> allowed;
        std::optional<outside::Date> expiry;
    };
    auto ask = [&](const engine::WebExtensionContextPtr& context) {
        std::optional<Answer> answer;
        controller->webExtensionControllerPromptForPermissionToAccessURLs(
            engineController, {"https://a.example/", "https://b.example/x"}, tab, context,
            [&](std::set<std::string> a, std::optional<outside::Date> e) { answer = Answer{std::move(a), e}; });
        return answer;
    };
    // Without a prompter nothing is allowed, at once; an unknown context is not asked about.
    auto unanswered = ask(data->wevcoreContext());
    ASSERT_TRUE(unanswered);
    EXPECT_TRUE(unanswered->allowed.empty());
    EXPECT_FALSE(unanswered->expiry);

    std::vector<std::set<std::string>> asked;
    std::shared_ptr<KRTWebExtensionTab> askedTab;
    const outside::Date until = outside::dispatch::wallNow().addingSeconds(60);
    auto hosts = std::dynamic_pointer_cast<TabsTestData>(data);
    ASSERT_TRUE(hosts) << "the controller makes its data objects of the host's class";
    hosts->prompt = [&](const std::set<std::string>& urls, const std::shared_ptr<KRTWebExtensionTab>& inTab,
                        KRTWebExtensionData::AccessToURLsCompletion completion) {
        asked.push_back(urls);
        askedTab = inTab;
        completion({*urls.begin()}, until);
    };
    auto answered = ask(data->wevcoreContext());
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->allowed, (std::set<std::string>{"https://a.example/"}));
    EXPECT_EQ(answered->expiry, std::optional(until));
    EXPECT_EQ(askedTab, tab);
    auto foreign = ask(std::make_shared<engine::WebExtensionContext>(data->wevcoreExtension()));
    ASSERT_TRUE(foreign);
    EXPECT_TRUE(foreign->allowed.empty());
    EXPECT_EQ(asked.size(), 1u);
}

}  // namespace

namespace {

TEST_F(WebExtensionTabsFixture, TheExtensionObjectHoldsItsBaseURIAndSharedCodeSigningObject) {
    auto data = addExtension("held", R"({"manifest_version": 3, "name": "Held", "version": "1"})");
    ASSERT_TRUE(data);
    const KRTLumoraExtension& base = *data;
    EXPECT_EQ(base.lumoraExtensionBaseURI(), data->baseURI());
    EXPECT_EQ(base.lumoraDisplayName(), "Held");
    // An unpacked extension is its own folder: no app contains it; the library shows no label.
    EXPECT_FALSE(data->containingAppBundleIdentifier());
    EXPECT_FALSE(data->toolbarLabel());
    EXPECT_FALSE(data->toolbarPopupPath());
    EXPECT_EQ(base.lumoraExtensionsController(), controller);

    // Setting the same code-signing object again keeps one hold of it; replacing lets it go.
    outside::desktop::StaticCodeRef codeRef = std::make_shared<outside::desktop::StaticCode>();
    data->setBundleCodeRef(codeRef);
    data->setBundleCodeRef(codeRef);
    EXPECT_EQ(codeRef.use_count(), 2);
    data->setBundleCodeRef(nullptr);
    EXPECT_EQ(codeRef.use_count(), 1);
}

TEST_F(WebExtensionTabsFixture, AUserGestureLendsTheTabsPageToAnActiveTabExtensionUntilRemoved) {
    auto data = addExtension("gesture", R"({"manifest_version": 3, "name": "Gesture", "version": "1", "permissions": ["activeTab"],
        "host_permissions": ["https://asked.example.com/*"]})", true);
    auto plain = addExtension("plain", kTabsActionManifest, true);
    ASSERT_TRUE(data && plain);
    ASSERT_TRUE(data->hasPermission("activeTab"));
    data->revokePermissions({}, {KRTWebExtensionMatchPattern::matchPatternWithString("https://denied.example.org/*")}, std::nullopt);
    tab->url = "https://page.example.org/start";
    other->url = "https://denied.example.org/";
    EXPECT_EQ(data->permissionStateForURL("https://page.example.org/x", tab), -2);

    for (const auto& extension : {data, plain}) {
        extension->userGesturePerformedInTab(tab);
        extension->userGesturePerformedInTab(other);
    }
    EXPECT_TRUE(data->hasActiveUserGestureInTab(tab));
    struct Case {
        const char* url;
        std::shared_ptr<TabsTestTab> in;
        KRTWebExtensionPermissionState gestureExtension, withoutActiveTab;
    };
    const Case cases[] = {
        {"https://page.example.org/elsewhere", tab, 1, -2},    // the tab's site, lent by the gesture
        {"http://page.example.org/", tab, -2, -2},             // another scheme is another site
        {"https://other.example.org/", tab, -2, -2},
        {"https://asked.example.com/", tab, 0, 0},             // asked for, still to be answered
        {"https://page.example.org/", nullptr, -2, -2},        // no tab: no gesture
        {"https://denied.example.org/", other, -1, -2},        // a denial wins over the gesture
    };
    for (const auto& c : cases) {
        EXPECT_EQ(data->permissionStateForURL(c.url, c.in), c.gestureExtension) << c.url;
        EXPECT_EQ(data->hasPermissionToAccessURL(c.url, c.in), c.gestureExtension == 1) << c.url;
        EXPECT_EQ(plain->permissionStateForURL(c.url, c.in), c.withoutActiveTab) << c.url;
    }
    EXPECT_EQ(data->permissionStateForURL(std::nullopt, tab), -2);
    EXPECT_FALSE(data->hasPermissionToAccessURL(std::nullopt, tab));
    EXPECT_TRUE(data->hasPermission("tabs", tab));
    EXPECT_FALSE(data->hasPermission("tabs"));
    EXPECT_FALSE(plain->hasPermission("tabs", tab));

    data->removeTemporaryPermissionsForTab(tab);
    EXPECT_FALSE(data->hasActiveUserGestureInTab(tab));
    EXPECT_TRUE(data->hasActiveUserGestureInTab(other));
    EXPECT_EQ(data->permissionStateForURL("https://page.example.org/elsewhere", tab), -2);
    EXPECT_FALSE(data->hasPermission("tabs", tab));
}

TEST_F(WebExtensionTabsFixture, RemovingGrantedAndRevokedPermissionsClearsBothWhateverTheFlag) {
    auto data = addExtension("remover", kTabsActionManifest, true);
    ASSERT_TRUE(data);
    const auto granted = KRTWebExtensionMatchPattern::matchPatternWithString("https://granted.example.net/*");
    const auto revoked = KRTWebExtensionMatchPattern::matchPatternWithString("https://revoked.example.net/*");
    for (bool exactOnly : {true, false}) {
        data->grantPermissions({"storage"}, {granted}, std::nullopt);
        data->revokePermissions({"cookies"}, {revoked}, std::nullopt);
        data->removeGrantedAndRevokedPermissions({"storage", "cookies"}, {granted, revoked}, exactOnly);
        EXPECT_FALSE(data->grantedPermissions().count("storage")) << exactOnly;
        EXPECT_FALSE(data->revokedPermissions().count("cookies")) << exactOnly;
        EXPECT_TRUE(data->grantedPermissionOrigins().empty()) << exactOnly;
        EXPECT_TRUE(data->revokedPermissionOrigins().empty()) << exactOnly;
    }
    data->setRequestedOptionalAccessToAllHosts(true);
    EXPECT_TRUE(data->requestedOptionalAccessToAllHosts());
}

TEST_F(WebExtensionTabsFixture, PermissionSavesAreEqualForTheSameExtensionAndFlag) {
    auto first = addExtension("first", kTabsActionManifest);
    auto second = addExtension("second", kTabsActionManifest);
    ASSERT_TRUE(first && second);
    const KRTSavePermissionsToStorageInformation save(first, false);
    const std::pair<KRTSavePermissionsToStorageInformation, bool> cases[] = {
        {{first, false}, true},
        {{first, true}, false},
        {{second, false}, false},
        {{nullptr, false}, false},
    };
    EXPECT_TRUE(save == save);
    for (const auto& [candidate, equal] : cases) EXPECT_EQ(save == candidate, equal);
}

TEST_F(WebExtensionTabsFixture, PermissionSummaryNamesSitesAsHostsInFileBrowserOrder) {
    auto sites = addExtension("sites", R"({"manifest_version": 3, "name": "Sites", "version": "1", "permissions": ["activeTab"],
        "host_permissions": ["https://www.b.example/*", "https://*.b.example/*", "file:///*", "https://a10.example/*", "https://a9.example/*",
                             "https://*.www.d.example/*"],
        "commands": {"paint": {"description": "Paint", "suggested_key": {"default": "Ctrl+Shift+Y"}}}})", true);
    auto nothing = addExtension("nothing", R"({"manifest_version": 3, "name": "Nothing", "version": "1"})", true);
    auto tabs = addExtension("tabs", R"({"manifest_version": 3, "name": "Tabs", "version": "1", "permissions": ["tabs"]})", true);
    ASSERT_TRUE(sites && nothing && tabs);
    auto text = [](const outside::Value::Dictionary& summary, std::string_view key) {
        auto it = summary.find(key);
        return it != summary.end() && it->second.asString() ? *it->second.asString() : std::string("?");
    };
    auto hosts = [](const outside::Value::Dictionary& summary, std::string_view key) {
        std::vector<std::string> out;
        if (auto it = summary.find(key); it != summary.end() && it->second.asArray())
            for (const auto& host : *it->second.asArray()) out.push_back(*host.asString());
        return out;
    };

    sites->removeGrantedAndRevokedPermissions({}, sites->currentPermissionOrigins(), true);
    auto summary = sites->userVisiblePermissions();
    EXPECT_EQ(text(summary, KRTExtensionPermissionConfiguredSitesKey), KRTExtensionPermissionNoneValue);
    EXPECT_EQ(hosts(summary, KRTExtensionPermissionRequestedSitesKey), (std::vector<std::string>{"a9.example", "a10.example", "b.example", "d.example"}));
    EXPECT_EQ(summary.at("Requested Current Site").asBool(), true);
    EXPECT_EQ(text(summary, KRTExtensionPermissionLevelKey), KRTExtensionPermissionDiscreteAccessLevelKey);
    ASSERT_TRUE(summary.count("Commands"));
    EXPECT_EQ(*summary.at("Commands").asArray()->front().find("CommandName")->asString(), "paint");
    EXPECT_EQ(summary.at("CommandsHaveBeenCustomized").asBool(), false);
    EXPECT_EQ(summary.at(std::string(KRTPrivateBrowsingPermissionsKey)).asBool(), false);
    EXPECT_FALSE(sites->_userVisiblePermissionsIncludingCommands(false).count("Commands"));

    sites->grantPermissions({}, {KRTWebExtensionMatchPattern::matchPatternWithString("https://www.c.example/*")}, std::nullopt);
    EXPECT_EQ(hosts(sites->userVisiblePermissions(), KRTExtensionPermissionConfiguredSitesKey), std::vector<std::string>{"c.example"});
    sites->grantPermissions({}, {KRTWebExtensionMatchPattern::matchPatternWithString("<all_urls>")}, std::nullopt);
    EXPECT_EQ(text(sites->userVisiblePermissions(), KRTExtensionPermissionConfiguredSitesKey), KRTExtensionPermissionAllValue);

    // Any customized command of the stored entry counts, also one the manifest no longer has.
    ASSERT_TRUE(sites->clearShortcutForCommandWithName("dropped"));
    EXPECT_EQ(sites->userVisiblePermissions().at("CommandsHaveBeenCustomized").asBool(), true);
    EXPECT_EQ(*sites->userVisiblePermissions().at("Commands").asArray()->front().find("CommandConflict")->asString(), "");

    // Nothing asked and nothing granted; "tabs" alone reaches every site.
    auto none = nothing->userVisiblePermissions();
    EXPECT_EQ(text(none, KRTExtensionPermissionLevelKey), KRTExtensionPermissionNoPermissionsAddedValue);
    EXPECT_EQ(text(none, KRTExtensionPermissionRequestedSitesKey), KRTExtensionPermissionNoneValue);
    EXPECT_EQ(text(tabs->userVisiblePermissions(), KRTExtensionPermissionRequestedSitesKey), KRTExtensionPermissionAllValue);

    // The sites its content scripts match are requested too, without a host permission.
    auto scripts = addExtension("scripts", R"({"manifest_version": 3, "name": "Scripts", "version": "1",
        "host_permissions": ["https://e.example/*"],
        "content_scripts": [{"matches": ["https://d.example/*"], "js": ["content.js"]}]})", true);
    ASSERT_TRUE(scripts);
    EXPECT_EQ(hosts(scripts->userVisiblePermissions(), KRTExtensionPermissionRequestedSitesKey), (std::vector<std::string>{"d.example", "e.example"}));
}

}  // namespace

namespace {

// A tab that may be pinned, and a window whose moves reorder its tabs (or fail at one tab).
struct MovingTab : TabsTestTab {
    bool pinned = false;
    std::string name;
    bool isPinnedTab() const override { return pinned; }
};
struct MovingWindow : TabsTestWindow {
    std::string failAt;
    bool moveWebExtensionTab(const std::shared_ptr<KRTWebExtensionTab>& tab, const std::shared_ptr<KRTWebExtensionTab>& before, outside::Error* error) override {
        if (std::static_pointer_cast<MovingTab>(tab)->name == failAt) {
            if (error) *error = outside::Error("Tests.Move", 2);
            return false;
        }
        if (auto at = std::find(tabs.begin(), tabs.end(), tab); at != tabs.end()) tabs.erase(at);
        tabs.insert(before ? std::find(tabs.begin(), tabs.end(), before) : tabs.end(), tab);
        return true;
    }
    std::string order() const {
        std::string names;
        for (const auto& tab : tabs) names += std::static_pointer_cast<MovingTab>(tab)->name;
        return names;
    }
};
struct ForeignTab : outside::webengine::WebExtensionTab {};

// "Pp" are pinned tabs, the other letters unpinned ones; `window` holds `layout`.
struct TabMoves {
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<MovingWindow> window = std::make_shared<MovingWindow>();
    std::map<char, std::shared_ptr<MovingTab>> byName;
    explicit TabMoves(const std::string& layout) {
        double id = 1;
        for (char name : layout) {
            auto tab = std::make_shared<MovingTab>();
            tab->name = std::string(1, name);
            tab->pinned = name == 'P' || name == 'p';
            tab->identifier = id++;
            tab->window = window;
            window->tabs.push_back(tab);
            byName[name] = tab;
        }
    }
    std::optional<outside::Error> move(const std::string& names, std::int64_t index) {
        std::vector<outside::webengine::WebExtensionTabPtr> tabs;
        for (char name : names) tabs.push_back(byName.at(name));
        std::optional<std::optional<outside::Error>> answer;
        KRTWebExtensionsMoveTabs(tabs, index, window, [&](std::optional<outside::Error> error) { answer = error; });
        EXPECT_FALSE(answer) << "the request returns at once";
        scheduler.runUntilIdle();
        EXPECT_TRUE(answer) << "the completion is called";
        return answer.value_or(std::nullopt);
    }
};

TEST(WebExtensionTabMoves, PinnedTabsStayInTheirSectionAndMovingTabsAreNoAnchors) {
    struct Case {
        std::string layout, moving;
        std::int64_t index;
        std::string expected;
    } cases[] = {
        {"PpAB", "B", 0, "PpBA"},    // an unpinned tab never goes among the pinned ones
        {"PpAB", "P", 3, "pPAB"},    // a pinned tab moved past its section stays at its end
        {"PpAB", "A", 10, "PpBA"},   // past the end: no anchor, the end of the window
        {"ABC", "A", 1, "BAC"},      // with A left out, index 1 is C
        {"PpABC", "pC", 0, "pPCAB"}, // each group is placed by its own anchor
    };
    for (const auto& c : cases) {
        TabMoves moves(c.layout);
        EXPECT_FALSE(moves.move(c.moving, c.index));
        EXPECT_EQ(moves.window->order(), c.expected) << c.layout << " move " << c.moving << " to " << c.index;
    }
}

TEST(WebExtensionTabMoves, ATabPinnedInAnotherWindowCountsAsUnpinnedHere) {
    TabMoves moves("PAB");
    // P is pinned in another window and comes over: it goes among the unpinned tabs, before B.
    auto other = std::make_shared<MovingWindow>();
    moves.byName['P']->window = other;
    moves.window->tabs.erase(moves.window->tabs.begin());
    other->tabs.push_back(moves.byName['P']);
    EXPECT_FALSE(moves.move("P", 1));
    EXPECT_EQ(moves.window->order(), "APB");
}

TEST(WebExtensionTabMoves, ATabOrWindowNotTheBrowsersOrAFailedMoveEndsTheRequest) {
    TabMoves moves("ABC");
    std::vector<outside::webengine::WebExtensionTabPtr> tabs{moves.byName['A'], std::make_shared<ForeignTab>()};
    std::optional<outside::Error> answer;
    KRTWebExtensionsMoveTabs(tabs, 2, moves.window, [&](std::optional<outside::Error> error) { answer = error; });
    moves.scheduler.runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->domain, lumora_runtimeMismatchError("").domain);
    EXPECT_EQ(moves.window->order(), "ABC");

    moves.window->failAt = "B";
    auto failed = moves.move("AB", 3);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->domain, "Tests.Move");
    EXPECT_EQ(moves.window->order(), "BCA") << "the tab moved before the failure stays moved";
}

TEST_F(WebExtensionTabsFixture, AnExtensionsTabsMoveReachesTheControllerThroughTheEngine) {
    auto data = addExtension("mover", kTabsActionManifest, true);
    ASSERT_TRUE(data);
    auto& engineController = *controller->wevcoreController();
    ASSERT_EQ(engineController.delegate(), controller);
    auto moving = std::make_shared<MovingWindow>();
    for (std::string name : {"P", "A", "B"}) {
        auto t = std::make_shared<MovingTab>();
        t->name = name;
        t->pinned = name == "P";
        t->identifier = double(moving->tabs.size() + 1);
        t->window = moving;
        moving->tabs.push_back(t);
    }
    std::optional<std::optional<outside::Error>> answer;
    engineController.delegate()->webExtensionControllerMoveTabs(engineController, {moving->tabs[2]}, 0, moving, data->wevcoreContext(),
                                                                [&](std::optional<outside::Error> error) { answer = error; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_EQ(moving->order(), "PBA") << "the unpinned tab goes before the first unpinned one, not among the pinned";

    // A browser that has not said how it moves tabs reports the request failed.
    engine::WebExtensionControllerDelegate bare;
    answer.reset();
    bare.webExtensionControllerMoveTabs(engineController, {moving->tabs[1]}, 0, moving, data->wevcoreContext(),
                                        [&](std::optional<outside::Error> error) { answer = error; });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
    EXPECT_EQ(moving->order(), "PBA");
}

}  // namespace
