#include "Hosts/Browser/BrowserExtensions.h"

#include <iostream>

#include "Hosts/Browser/BrowserNativeMessaging.h"
#include "Hosts/Browser/BrowserSiteAccess.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/LanguageModel/PrintableText.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTExtensionsAnalyticsEventCoalescer.h"
#include "Panemoor/Extensions/KRTExtensionsExporter.h"
#include "Panemoor/Extensions/KRTLumoraExtensionStateObserver.h"
#include "Panemoor/Extensions/KRTManagedExtensionsController.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/TranslatedFileURL/ExtensionURLTranslator.h"
#include "Outside/Velloway/TranslatedFileURL/TranslatedFileURLProtocol.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionNewTabOverridePreferencesManager.h"
#include "Panemoor/Extensions/KRTWebExtensionSQLiteStoreMigrator.h"
#include "Panemoor/Extensions/KRTWebExtensionTab.h"
#include "Panemoor/Extensions/KRTWebExtensionToolbarItem.h"
#include "Panemoor/Extensions/KRTSignedExtensionsHost.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/WebViewHelpers/WebView/UserContentControllerPanemoorExtras.h"

namespace lumora::browser {

// The host has one window.
class BrowserWindow : public KRTWebExtensionWindow {
public:
    explicit BrowserWindow(std::string profile) : profile_(std::move(profile)) {}
    std::shared_ptr<KRTWebExtensionTab> tab;

    void validateToolbarItemForExtension(const std::shared_ptr<KRTWebExtensionData>&) override {}
    bool moveWebExtensionTab(const std::shared_ptr<KRTWebExtensionTab>&, const std::shared_ptr<KRTWebExtensionTab>&, outside::Error* error) override {
        // One tab: there is nowhere to move it.
        if (error) *error = outside::Error::withDescription("com.zantic.Lumora.Browser", 1, "The window has a single tab");
        return false;
    }
    double idForWebExtensions() const override { return 1; }
    bool isFocused() const override { return true; }
    bool isPrivate() const override { return false; }
    bool isPopupWindow() const override { return false; }
    bool isVisibleToExtensions() const override { return true; }
    KRTWebExtensionWindowGeometry webExtensionWindowGeometry() const override { return {0, 0, 1280, 800}; }
    std::vector<std::shared_ptr<KRTWebExtensionTab>> webExtensionTabs() const override {
        return tab ? std::vector<std::shared_ptr<KRTWebExtensionTab>>{tab} : std::vector<std::shared_ptr<KRTWebExtensionTab>>{};
    }
    std::shared_ptr<KRTWebExtensionTab> activeWebExtensionTab() const override { return tab; }
    std::string profile() const override { return profile_; }

private:
    std::string profile_;
};

// The page: the window's one tab, over the host's web view.
class BrowserPageTab : public KRTWebExtensionTab {
public:
    BrowserPageTab(std::weak_ptr<outside::webengine::WebView> view, std::weak_ptr<BrowserWindow> window, std::string profile)
        : view_(std::move(view)), window_(std::move(window)), profile_(std::move(profile)) {}
    std::string title;
    bool loading = true;

    void mute() override {}
    void unmute() override {}
    void toggleReader() override {}
    void loadURL(const std::string& url) override {
        if (auto view = view_.lock()) view->load(url);
    }
    void reload() override {
        if (auto view = view_.lock()) view->load(view->url());
    }
    void reloadFromOrigin() override { reload(); }
    void goBack() override {}
    void goForward() override {}
    void close() override {}
    void select() override {}
    double idForWebExtensions() const override { return 1; }
    std::shared_ptr<outside::webengine::WebView> webViewForExtensions() const override { return view_.lock(); }
    std::optional<std::string> urlForExtensions() const override {
        auto view = view_.lock();
        return view ? std::optional(view->url()) : std::nullopt;
    }
    std::optional<std::string> expectedOrCurrentURL() const override { return urlForExtensions(); }
    std::optional<std::string> expectedOrCurrentURLOrLastActiveURL() const override { return urlForExtensions(); }
    std::optional<std::string> pendingURLForWebExtensions() const override { return std::nullopt; }
    bool isLoadingComplete() const override { return !loading; }
    bool isAudible() const override { return false; }
    bool isMuted() const override { return false; }
    bool isFrontmost() const override { return true; }
    bool isSelected() const override { return true; }
    bool isPinnedTab() const override { return false; }
    bool isPrivate() const override { return false; }
    bool isArticle() const override { return false; }
    bool isInReaderMode() const override { return false; }
    std::string tabTitle() const override { return title; }
    KRTWebExtensionTabViewSize tabViewSize() const override { return {1280, 800}; }
    std::shared_ptr<KRTWebExtensionWindow> webExtensionWindow() const override { return window_.lock(); }
    std::string profile() const override { return profile_; }
    // The host's translation of the page, while it has one.
    std::weak_ptr<KRTTranslationContext> translation;
    std::shared_ptr<KRTTranslationContext> translationContext() const override { return translation.lock(); }
    std::optional<KRTWebExtensionTabPosition> previousWebExtensionTabPosition() const override { return previous_; }
    void setPreviousWebExtensionTabPosition(std::optional<KRTWebExtensionTabPosition> position) override { previous_ = position; }
    std::uint64_t changedPropertiesForOnUpdatedWebExtensionEvent() const override { return changed_; }
    void setChangedPropertiesForOnUpdatedWebExtensionEvent(std::uint64_t mask) override { changed_ = mask; }
    double zoomFactor() const override { return 1; }
    void setZoomFactor(double) override {}

private:
    std::weak_ptr<outside::webengine::WebView> view_;
    std::weak_ptr<BrowserWindow> window_;
    std::string profile_;
    std::optional<KRTWebExtensionTabPosition> previous_;
    std::uint64_t changed_ = 0;
};

namespace {

// The page learns of enabled and disabled extensions; the host says so on standard error.
class BrowserExtensionStateReporter : public KRTExtensionStateWebView {
public:
    void extensionsWereEnabled(const std::map<std::string, std::string>& hostsToNames) override {
        for (const auto& [host, name] : hostsToNames) std::cerr << "lumora-browser: extension \"" << outside::lm::printableText(name) << "\" is on\n";
    }
    void extensionsWereDisabled(const std::set<std::string>& hosts) override {
        if (!hosts.empty()) std::cerr << "lumora-browser: " << hosts.size() << " extension(s) turned off\n";
    }
};

// The popup page's window, in points (the engine's window has its own frame around it).
constexpr int kBrowserPopupWidth = 400;
constexpr int kBrowserPopupHeight = 300;

// The host's toolbar item of one extension: it keeps the popup's web view while the popup is
// shown (and is its navigation delegate, so it hears the person close the popup's window), and
// brings the bar up to date when the action changes.
class BrowserToolbarItem : public KRTWebExtensionToolbarItem {
public:
    using KRTWebExtensionToolbarItem::KRTWebExtensionToolbarItem;
    std::weak_ptr<BrowserSiteAccess> siteAccess;
    // Told once the popup is gone, whoever closed it.
    std::function<void()> popupDidClose;

    bool showingExtensionPopup() const override { return popup_ != nullptr; }
    std::shared_ptr<outside::webengine::WebView> popupWebView() const override { return popup_; }
    void wevcoreExtensionActionDidChangeForTab(const outside::webengine::WebExtensionActionPtr&, const std::shared_ptr<KRTWebExtensionTab>&) override {
        validate();
    }

    void showPopup(std::shared_ptr<outside::webengine::WebView> view, outside::webengine::WebExtensionActionPtr action) {
        popup_ = view;
        popupAction_ = std::move(action);
        popupAction_->setPopupWebView(std::move(view));
        validate();
    }
    void closePopup() {
        if (auto action = std::exchange(popupAction_, nullptr)) action->closePopup();
        forgetPopup();
    }
    // The person closed the popup's window, or the page closed itself.
    void webViewDidClose(outside::webengine::WebView&) override {
        if (auto action = std::exchange(popupAction_, nullptr)) action->setPopupWebView(nullptr);
        forgetPopup();
    }

private:
    void forgetPopup() {
        if (!std::exchange(popup_, nullptr)) return;
        validate();
        if (popupDidClose) popupDidClose();
    }
    void validate() {
        if (auto shown = siteAccess.lock()) shown->validateToolbar();
    }

    std::shared_ptr<outside::webengine::WebView> popup_;
    outside::webengine::WebExtensionActionPtr popupAction_;
};

// Installed app extensions are signed: each is checked against its signature, its stored state
// is keyed by its team identifier, and the browser keeps its profile under the profile server
// identifier alone.
class BrowserExtensionsController : public KRTSignedExtensionsHost<> {
public:
    // The default profile's controller over the windows' content controller. Unsigned
    // (unpacked) extensions may load when the browser is asked to load some; the extension
    // defaults are the profile's own, which keep the start-up flags beside its other settings.
    BrowserExtensionsController(std::shared_ptr<outside::webengine::UserContentController> userContentController, bool allowUnsigned,
                                std::shared_ptr<outside::Defaults> extensionDefaults)
        : KRTSignedExtensionsHost(std::string(kDefaultProfileServerID), std::move(userContentController)),
          extensionDefaults_(std::move(extensionDefaults)) {
        _allowUnsignedExtensions = allowUnsigned;
    }
    bool allowUnsignedExtensions() const override { return _allowUnsignedExtensions; }
    // The administrator's policy names the extensions this browser blocks.
    bool _isExtensionBlockedByBlocklist(const KRTExtensionPtr& extension, const std::optional<std::string>& developer) override {
        return isBlockedByManagedPolicy(extension, developer);
    }
    std::shared_ptr<outside::Defaults> _extensionDefaults() const override { return extensionDefaults_; }
    std::weak_ptr<KRTWebExtensionWindow> window;
    std::shared_ptr<KRTWebExtensionWindow> _findWindowWithID(double identifier) override {
        auto found = window.lock();
        return found && found->idForWebExtensions() == identifier ? found : nullptr;
    }
    unsigned toolbarItemIdealPointSize() const override { return 16; }
    // This browser runs the extension support the library's feature tables describe; its own
    // release number says nothing of which extensions it can run.
    std::optional<std::string> _lumoraShortVersion() const override { return std::string(KRTWebExtensionFeatureTablesLumoraShortVersion); }

    // A generated extension the person kept (here, from the command line or on another device)
    // and never turned off in this profile runs: it was made to be used.
    bool _extensionShouldBeAutomaticallyEnabled(const KRTExtensionPtr& extension) override {
        if (!extension || !isVimbleExtension(*extension)) return KRTWebExtensionsController::_extensionShouldBeAutomaticallyEnabled(extension);
        _storeAutomaticallyEnabledState(extension);
        return true;
    }

    // The host tells the user on standard error why an extension was turned off.
    void _showPromptForExtensionDisabledBecauseItDoesNotSupportThisVersionOfLumoraWithMessage(const std::string& message,
                                                                                            const std::string&) override {
        std::cerr << "lumora-browser: " << outside::lm::printableText(message) << "\n";
    }
    void _showPromptForExtensionDisabledBecauseItHasRequestedAdditionalPermissions(const std::string& displayName, const std::string&) override {
        std::cerr << "lumora-browser: \u201C" << outside::lm::printableText(displayName) << "\u201D was turned off because it can now do more; turn it on again to allow it\n";
    }

    // New tabs stop pointing at the page of an extension that is gone for good.
    void _clearNewTabPreferenceIfNecessaryForRemovedExtensionWithComposedIdentifier(const std::string& composedIdentifier) override {
        auto defaults = lumora_browserDefaults();
        auto& manager = tabOverridePreferencesManager();
        // Not the user's choice on this device: another device's choice of a page may still win.
        if (manager.extensionComposedIdentifierForNewTabPreferenceInDefaults(*defaults) == composedIdentifier)
            manager.clearNewTabBehaviorInDefaults(*defaults, false);
        if (manager.extensionComposedIdentifierForNewWindowPreferenceInDefaults(*defaults) == composedIdentifier)
            manager.clearNewWindowBehaviorInDefaults(*defaults);
    }

    // Every extension's website requests are asked about in the site access prompt.
    std::weak_ptr<BrowserSiteAccess> siteAccess;
    void _showAccessRequestAlertForExtension(const std::shared_ptr<KRTWebExtensionData>& data, const std::vector<std::string>& domains,
                                             const std::string&, std::function<void(int)> response) override {
        auto access = siteAccess.lock();
        if (!access) return response(BrowserSiteAccessDontAllow);
        access->ask(data, domains, std::move(response));
    }

protected:
    // The bar shows what is loaded: it is looked at again once a load or unload is through.
    void _loadEnabledExtension(const KRTExtensionPtr& extension) override {
        KRTWebExtensionsController::_loadEnabledExtension(extension);
        validateToolbarSoon();
        // Once the engine names the extension, its app's native messaging host allows it.
        whenEngineIsIdle([weak = nativeMessaging](std::optional<outside::Error>) {
            if (auto messaging = weak.lock()) messaging->registerHosts();
        });
    }
    void _unloadPreviouslyEnabledExtension(const KRTExtensionPtr& extension) override {
        KRTWebExtensionsController::_unloadPreviouslyEnabledExtension(extension);
        validateToolbarSoon();
    }
    void validateToolbarSoon() {
        outside::dispatch::Queue::main()->async([access = siteAccess] {
            if (auto shown = access.lock()) shown->validateToolbar();
        });
    }
    // The browser's data class: each object asks the browser's site access prompter and has a
    // toolbar item of the browser's.
    struct BrowserDataClass final : KRTExtensionDataClass {
        std::shared_ptr<KRTLumoraExtension> initWithExtension(const KRTExtensionPtr& extension,
                                                              const std::shared_ptr<KRTExtensionsController>& extensionsController) const override {
            auto controller = std::dynamic_pointer_cast<BrowserExtensionsController>(extensionsController);
            if (!controller) return nullptr;
            auto made = KRTWebExtensionData::initWithExtension<BrowserWebExtensionData>(extension, controller);
            if (made) made->siteAccess = controller->siteAccess;
            std::shared_ptr<KRTWebExtensionData> data = made;
            if (data) {
                auto item = std::make_shared<BrowserToolbarItem>(data, controller);
                item->siteAccess = controller->siteAccess;
                item->popupDidClose = controller->popupDidClose;
                data->setToolbarItem(std::move(item));
            }
            if (auto access = controller->siteAccess.lock()) access->attach(data);
            return data;
        }
    };
    const KRTExtensionDataClass& _extensionDataClass() const override {
        static const BrowserDataClass dataClass;
        return dataClass;
    }

public:
    // Told once any item's popup is gone.
    std::function<void()> popupDidClose;
    std::weak_ptr<BrowserNativeMessaging> nativeMessaging;

private:
    const std::shared_ptr<outside::Defaults> extensionDefaults_;
};

// Pages and files of the extension URL scheme are served from the extension's folder by the
// URL translator, which has the extension's controller check each file it serves against the
// extension's signature (a file that fails unloads the extension).
const Velloway::TranslatedFileURLProtocol::ProtocolInfo& extensionURLProtocol() {
    static const Velloway::TranslatedFileURLProtocol::ProtocolInfo info{
        [] { return std::string(KRTWebExtensionURLScheme); },
        [](const outside::URL& url) { return Velloway::ExtensionURLTranslator::shared().fileURLForExtensionURL(url); },
    };
    return info;
}

}  // namespace

outside::Result<std::shared_ptr<BrowserExtensions>> BrowserExtensions::start(Options options) {
    // Old extension storage moves into the engine's layout once, before any extension runs.
    auto defaults = outside::Defaults::makeUnshared("com.zantic.Lumora", options.profile / "Preferences");
    if (!defaults) return defaults.error();
    KRTWebExtensionSQLiteStoreMigrator(*defaults, options.profile).migrateSQLiteStorageToWevcoreIfNecessary();
    // Older builds kept one new tab and one new window choice; they become the default profile's.
    KRTWebExtensionNewTabOverridePreferencesManager::migrateStorageToPerProfileFormatIfNecessaryWithDefaults(*lumora_browserDefaults());

    // The profile's browser takes extensions: the enabled ones load at every start.
    outside::webengine::setChromiumExtensionsEnabled(true);
    Velloway::TranslatedFileURLProtocol::registerProtocol(&extensionURLProtocol());
    // The profile folder holds the browser's settings, the default profile's extension settings
    // in its "Extensions".
    lumora_setBrowserSettingsDirectoryURL(options.profile);
    // The browser's windows share the default profile's content controller (and its private
    // windows the private-browsing one).
    auto controller = KRTWebExtensionsController::make<BrowserExtensionsController>(lumora_defaultProfileUserContentController(),
                                                                                    !options.unpackedExtensions.empty(), *defaults);
    // The engine keeps the manifests of the programs it may start for native messages in the
    // profile's store.
    const auto store = controller->websiteDataStore();
    const auto engineManifests = store && store->isPersistent() ? store->directory() / "NativeMessagingHosts" : std::filesystem::path();
    auto siteAccess = std::make_shared<BrowserSiteAccess>(KRTWebExtensionsController::pendingSiteAccessTimeoutInterval(**defaults));
    controller->siteAccess = siteAccess;
    auto extensions = std::make_shared<BrowserExtensions>();
    // Before the engine starts, so that it and the relays it starts know the socket.
    auto messaging = BrowserNativeMessaging::start(controller, BrowserNativeMessaging::defaultRuntimeDirectory(), engineManifests,
                                                   BrowserNativeMessaging::relayBesideThisProgram());
    if (messaging) {
        extensions->nativeMessaging_ = *messaging;
        controller->nativeMessaging = *messaging;
    } else {
        std::cerr << "lumora-browser: extensions' native messages are not delivered: "
                  << outside::lm::printableText(messaging.error().localizedDescription()) << "\n";
    }
    std::weak_ptr<BrowserExtensions> weakExtensions = extensions;
    siteAccess->onPress = [weakExtensions](const std::string& composedIdentifier) {
        if (auto shown = weakExtensions.lock()) shown->pressToolbarItem(composedIdentifier);
    };
    // What the popup did shows once it is gone.
    controller->popupDidClose = [weakExtensions] {
        if (auto shown = weakExtensions.lock()) shown->refreshToolbarActions();
    };
    // This browser has no switch for all extensions: they are on from the start.
    controller->setExtensionsEnabled(true);
    controller->loadEnabledExtensions();
    // The kept generated extensions are discovered with the profile's others (the store's
    // records), and load as those do.
    controller->findExtensions();
    for (const auto& folder : options.unpackedExtensions) {
        auto extension = KRTExtensionsController::unpackedExtensionAtURL(std::filesystem::absolute(folder));
        if (!extension) return outside::Error::withDescription("com.zantic.Lumora.Browser", 2, "No web extension in " + folder.string());
        // The same folder named twice loads once.
        if (!controller->loadUnpackedExtension(extension)) continue;
        // One whose data could not be made is blocked (no lookup finds it); one the
        // administrator's blocklist names stays listed but never runs.
        if (!controller->extensionWithBundleIdentifier(extension->identifier()))
            return outside::Error::withDescription("com.zantic.Lumora.Browser", 4, "The extension in " + folder.string() + " cannot be read");
        if (controller->managedExtensionsController().isBlocked(extension->identifier(),
                                                                 controller->composedIdentifierForExtensionStateForExtension(*extension), std::nullopt))
            return outside::Error::withDescription("com.zantic.Lumora.Browser", 5, "The extension in " + folder.string() + " is on the blocklist");
        // One this browser cannot run (its manifest, its browser version range) is refused with
        // its data's reason.
        std::string reason;
        if (auto data = controller->webExtensionForExtension(extension); data && !data->canLoadWithErrorString(&reason)) {
            auto refused = outside::Error::withDescription("com.zantic.Lumora.Browser", 3, reason);
            refused.set(outside::ErrorKey::localizedFailureReason, outside::Value(std::string("The extension's manifest is not supported")));
            return refused;
        }
        controller->setExtensionIsEnabled(extension, true);
    }
    extensions->controller_ = controller;
    extensions->siteAccess_ = siteAccess;
    extensions->window_ = std::make_shared<BrowserWindow>(controller->profileServerID());
    controller->window = extensions->window_;
    return extensions;
}

BrowserExtensions::~BrowserExtensions() = default;

std::shared_ptr<KRTWebExtensionTab> BrowserExtensions::pageTab() const { return tab_; }

void BrowserExtensions::setPageTranslationContext(const std::shared_ptr<KRTTranslationContext>& context) {
    if (tab_) tab_->translation = context;
}
std::shared_ptr<KRTWebExtensionWindow> BrowserExtensions::window() const { return window_; }

void BrowserExtensions::whenEngineIsIdle(std::function<void(std::optional<outside::Error>)> completion) {
    controller_->whenEngineIsIdle(std::move(completion));
}

void BrowserExtensions::attachPage(const std::shared_ptr<outside::webengine::WebView>& view) {
    tab_ = std::make_shared<BrowserPageTab>(view, window_, controller_->profileServerID());
    window_->tab = tab_;
    siteAccess_->setTab(tab_);
    controller_->didOpenWindow(window_);
    controller_->didOpenTab(tab_);
    controller_->didActivateWindow(window_);
    controller_->didSelectTab(tab_, nullptr);
    stateWebView_ = std::make_shared<BrowserExtensionStateReporter>();
    stateObserver_ = std::make_unique<KRTLumoraExtensionStateObserver>(stateWebView_, controller_);
    stateObserver_->startObservingExtensionStateChanges();
}

void BrowserExtensions::pageDidCommitNavigation() {
    if (!tab_) return;
    tab_->loading = true;
    controller_->fireOnUpdatedEventForTab(tab_, KRTWebExtensionTabChangedPropertyURL | KRTWebExtensionTabChangedPropertyLoading);
}

void BrowserExtensions::pageDidFinishNavigation() {
    if (!tab_) return;
    tab_->loading = false;
    auto view = tab_->webViewForExtensions();
    if (!view) return;
    std::weak_ptr<BrowserPageTab> weakTab = tab_;
    std::weak_ptr<KRTWebExtensionsController> weakController = controller_;
    view->evaluateJavaScript("document.title", std::nullopt, nullptr, [weakTab, weakController](outside::Result<outside::Value> title) {
        auto tab = weakTab.lock();
        auto controller = weakController.lock();
        if (!tab || !controller) return;
        tab->title = title && title->asString() ? *title->asString() : std::string();
        controller->fireOnUpdatedEventForTab(tab, KRTWebExtensionTabChangedPropertyTitle | KRTWebExtensionTabChangedPropertyLoading);
    });
    // Each enabled extension whose scripts the page took counts as used, once a day (the engine
    // puts an extension's content into every page its content patterns match).
    if (auto url = tab_->urlForExtensions())
        for (const auto& extension : controller_->enabledExtensions())
            if (auto data = controller_->webExtensionForExtension(extension); data && data->hasInjectedContentDataForURL(*url))
                controller_->analyticsEventCoalescer()->didInjectScriptForExtensionWithIdentifier(data->composedIdentifier());
    refreshToolbarActions();
}

namespace {

// The state the engine read becomes the tab's own action when it differs from what the tab
// shows; the toolbar item then hears of the change.
void applyActionState(KRTWebExtensionsController& controller, const std::shared_ptr<KRTWebExtensionData>& data,
                      const std::shared_ptr<KRTWebExtensionTab>& tab, const outside::webengine::ExtensionActionState& state) {
    const auto& context = data->wevcoreContext();
    auto shown = context->actionForTab(tab);
    const std::optional<std::string> popup = state.popup.empty() ? std::nullopt : std::optional(state.popup);
    if (shown->badgeText() == state.badgeText && shown->badgeBackgroundColor() == state.badgeBackgroundColor && shown->label() == state.title &&
        shown->isEnabled() == state.enabled && shown->popupPath() == popup)
        return;
    auto action = context->tabActionForTab(tab);
    action->setBadgeText(state.badgeText);
    action->setBadgeBackgroundColor(state.badgeBackgroundColor);
    action->setLabel(state.title);
    action->setEnabled(state.enabled);
    action->setPopupPath(popup);
    controller.webExtensionControllerDidUpdateAction(*controller.wevcoreController(), action, context);
}

// The popup page's URL in the running extension `identifier`; none for a path that leaves it.
std::optional<std::string> popupURL(const std::string& identifier, std::string path) {
    while (path.starts_with("./") || path.starts_with("/")) path.erase(0, path.starts_with("/") ? 1 : 2);
    if (path.empty() || path.find("://") != std::string::npos) return std::nullopt;
    return "chrome-extension://" + identifier + "/" + path;
}

}  // namespace

void BrowserExtensions::refreshToolbarActions(std::function<void()> completion) {
    struct Round {
        std::size_t left = 1;
        std::function<void()> done;
    };
    auto round = std::make_shared<Round>();
    round->done = std::move(completion);
    auto finishOne = [round] {
        if (--round->left == 0 && round->done) round->done();
    };
    auto view = tab_ ? tab_->webViewForExtensions() : nullptr;
    for (const auto& extension : view ? controller_->extensions() : std::vector<KRTExtensionPtr>{}) {
        if (!controller_->isExtensionLoaded(extension)) continue;
        auto data = controller_->webExtensionForExtension(extension);
        if (!data || !data->wevcoreContext()->webExtension() || !data->wevcoreContext()->webExtension()->actionDictionary()) continue;
        auto identifier = data->wevcoreContext()->loadedIdentifier();
        if (!identifier) continue;
        ++round->left;
        std::weak_ptr<KRTWebExtensionsController> weakController = controller_;
        std::weak_ptr<KRTWebExtensionData> weakData = data;
        std::weak_ptr<BrowserPageTab> weakTab = tab_;
        view->extensionActionState(*identifier, [weakController, weakData, weakTab, finishOne](
                                                    outside::Result<std::optional<outside::webengine::ExtensionActionState>> state) {
            auto controller = weakController.lock();
            auto data = weakData.lock();
            auto tab = weakTab.lock();
            // No background running, or an engine that could not read it: the item keeps what it shows.
            if (controller && data && tab && state && *state) applyActionState(*controller, data, tab, **state);
            finishOne();
        });
    }
    finishOne();
}

void BrowserExtensions::refreshToolbarActionsEvery(double seconds) {
    std::weak_ptr<BrowserExtensions> weakSelf = weak_from_this();
    const auto interval = std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(seconds));
    refreshTimer_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), interval, true, [weakSelf] {
        if (auto self = weakSelf.lock()) self->refreshToolbarActions();
    });
}

void BrowserExtensions::pressToolbarItem(const std::string& composedIdentifier) {
    auto data = controller_->webExtensionForComposedIdentifier(composedIdentifier);
    auto item = data ? std::dynamic_pointer_cast<BrowserToolbarItem>(data->toolbarItem()) : nullptr;
    auto view = tab_ ? tab_->webViewForExtensions() : nullptr;
    auto identifier = data ? data->wevcoreContext()->loadedIdentifier() : std::nullopt;
    if (!item || !view || !identifier || !item->isEnabledForTab(tab_)) return;
    controller_->analyticsEventCoalescer()->didInvokeToolbarButtonForExtensionWithIdentifier(composedIdentifier);
    const std::string name = outside::lm::printableText(data->displayName().value_or(composedIdentifier));
    // A second press puts the popup away, as a click beside it would.
    if (item->showingExtensionPopup()) return item->closePopup();
    auto action = data->wevcoreContext()->actionForTab(tab_);
    if (auto url = action->popupPath() ? popupURL(*identifier, *action->popupPath()) : std::nullopt) {
        outside::webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = controller_->websiteDataStore();
        configuration.opensWindow = true;
        // The page opens it, as a popup window of the engine's (no tabs, no toolbar).
        configuration.relatedWebView = view;
        auto popup = outside::webengine::WebView::make({0, 0, kBrowserPopupWidth, kBrowserPopupHeight}, configuration);
        popup->setNavigationDelegate(item);
        item->showPopup(popup, action);
        popup->load(*url, [name](outside::Status loaded) {
            if (loaded) std::cerr << "lumora-browser: the popup of \"" << name << "\" is shown\n";
            else std::cerr << "lumora-browser: the popup of \"" << name << "\" did not load: " << outside::lm::printableText(loaded.error().localizedDescription()) << "\n";
        });
        return;
    }
    std::weak_ptr<BrowserExtensions> weakSelf = weak_from_this();
    view->performExtensionAction(*identifier, [weakSelf, name](outside::Result<bool> clicked) {
        if (!clicked) std::cerr << "lumora-browser: \"" << name << "\" did not take the click: " << outside::lm::printableText(clicked.error().localizedDescription()) << "\n";
        else if (!*clicked) std::cerr << "lumora-browser: \"" << name << "\" has nothing listening for the click\n";
        // What the click changed shows.
        if (auto self = weakSelf.lock()) self->refreshToolbarActions();
    });
}

void BrowserExtensions::exportExtensions(const std::filesystem::path& file, std::function<void(std::optional<outside::Error>)> completion) {
    auto exporter = KRTExtensionsExporter::initWithURL(file);
    if (!exporter) return completion(exporter.error());
    std::vector<outside::Value> entries;
    // The controller is the export's data source.
    KRTExtensionsExportDataSource& source = *controller_;
    for (auto& entry : source.extensionsDataForExport()) entries.emplace_back(std::move(entry));
    (*exporter)->exportExtensionDictionaries(std::move(entries), [exporter = *exporter, completion](std::optional<outside::Error> error) {
        outside::dispatch::Queue::main()->async([completion, error] { completion(error); });
    });
}

}  // namespace lumora::browser
