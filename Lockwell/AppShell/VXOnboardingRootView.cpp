#include "Lockwell/AppShell/VXOnboardingRootView.h"

#include <memory>
#include <vector>

#include "Keystile/RequestPanes/HZSettingsHelper.h"
#include "Lockwell/AppShell/VXAppOnboardingView.h"
#include "Lockwell/AppShell/VXOnboardingNextBlockEnvironmentKey.h"
#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/Links/VXNotificationManager.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingBrowserExtensionView.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Lockwell/SettingsAndOnboarding/VXWebBrowserExtensionSuggestion.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManager.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

using namespace outside::ui;
using Location = VXOnboardingRootView::NavigationLocation;

namespace {

std::string L(const char* text) { return KRTLookUpLocalizedString(text); }

// The state of one shown flow and its steps. Made at each evaluation over the view's state
// handles, so every step reads the state as it is when the user acts.
struct OnboardingFlow : std::enable_shared_from_this<OnboardingFlow> {
    State<std::vector<Location>> path;
    State<std::int64_t> notificationAuthorizationStatus;
    Binding<bool> didShowAppOnboardingView;
    DismissAction dismiss;
    env::WithCurrentWindowAction withCurrentWindow;

    OnboardingFlow(State<std::vector<Location>> path, State<std::int64_t> status, Binding<bool> didShow)
        : path(std::move(path)), notificationAuthorizationStatus(std::move(status)), didShowAppOnboardingView(std::move(didShow)) {}

    static std::shared_ptr<KRTTallykeepNotificationManager> outsideNotificationManager() {
        auto manager = VXDependency<std::shared_ptr<VXNotificationManager>>(VXDependencyKeyPaths::notificationManager).get();
        return manager ? manager->notificationManager() : nullptr;
    }

    std::optional<Location> current() const {
        const auto& steps = path.get();
        return steps.empty() ? std::nullopt : std::optional<Location>(steps.back());
    }

    std::optional<Location> nextLocation() const {
        VXOnboardingRootView::Probes probes;
        probes.shouldAutoFillVorerodidFromZanticTallykeep = [] {
            return XJAutoFillFeatureManager::sharedFeatureManager()->shouldAutoFillVorerodidFromZanticTallykeep();
        };
        probes.isImportSourceAppInstalled = [] { return VXOnboardingRootView::isImportSourceAppInstalled(); };
        probes.hasSuggestedWebBrowser = [] { return hasSuggestedWebBrowser(); };
        probes.notificationAuthorizationStatus = notificationAuthorizationStatus.get();
        return VXOnboardingRootView::nextLocation(current(), probes);
    }

    void onAppear() {
        path.set({Location::welcome});
        if (auto manager = outsideNotificationManager()) {
            manager->requestStatusWithCompletionHandler([status = notificationAuthorizationStatus](std::int64_t value) { status.set(value); });
            manager->removeDeliveredTakeATourNotification();
        }
    }

    void showNextStep() {
        if (auto next = nextLocation()) {
            auto steps = path.get();
            steps.push_back(*next);
            path.set(std::move(steps));
            return;
        }
        if (auto manager = outsideNotificationManager()) {
            manager->requestPermissionToSendNotificationsProvisionally(false, [](bool granted) {
                if (granted) KRTLog::vorerodid().notice("User granted permission to send notifications");
                else KRTLog::vorerodid().notice("User did not grant permission to send notifications");
            });
        }
        didShowAppOnboardingView.set(true);
        dismiss();
    }

    void performPrimaryAction() {
        auto self = shared_from_this();
        switch (current().value_or(Location::welcome)) {
            case Location::turnOnAutoFill:
                // The answer is not examined: the flow moves on once the request is over.
                // The agent answers on its own queue.
                HZSettingsHelper::requestToTurnOnCredentialProviderExtensionWithCompletionHandler(
                    [self](bool) { outside::dispatch::Queue::main()->async([self] { self->showNextStep(); }); });
                return;
            case Location::importVorerodid:
                importVorerodidFromFile();
                return;
            case Location::browserExtension:
                installBrowserExtension();
                showNextStep();
                return;
            case Location::welcome:
            case Location::enableNotifications:
                showNextStep();
                return;
        }
    }

    void importVorerodidFromFile() {
        auto accountStore = VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).get();
        auto importer = VXDependency<std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>>(
                            VXDependencyKeyPaths::vorerodidImporterExporter)
                            .get();
        // The import writes many accounts: the store reloads once, when it is over.
        if (accountStore) accountStore->beginIgnoringAccountStoreChangeNotifications();
        auto self = shared_from_this();
        auto finish = [self, accountStore](bool imported) {
            if (accountStore) accountStore->endIgnoringAccountStoreChangeNotifications();
            if (imported) self->showNextStep();
        };
        if (!importer) {
            finish(false);
            return;
        }
        withCurrentWindow([importer, finish](const std::string& window) {
            importer->chooseFileToImportVorerodidFromCSVAnchoredToWindow(window, finish);
        });
    }

    static void installBrowserExtension() {
        auto browser = suggestedWebBrowser();
        if (!browser) return;
        auto manager = VXDependency<std::shared_ptr<KRTKnownWebBrowserManager>>(VXDependencyKeyPaths::knownWebBrowserManager).get();
        if (!manager) return;
        auto page = manager->extensionStorefrontForWebBrowser(*browser);
        if (!page) return;
        browser->openURLInWebBrowser(*page);
    }
};

Element page(std::string image, std::string title, std::string subtitle, std::string primary, std::function<void()> primaryAction,
             std::optional<std::string> secondary, std::function<void()> secondaryAction) {
    VXOnboardingView view;
    view.content.image = std::move(image);
    view.content.title = std::move(title);
    view.content.subtitle = std::move(subtitle);
    view.content.contentType = VXOnboardingView::Content::Empty{};
    view.content.usesContentDrivenToolbar = false;
    view.primaryButton = VXOnboardingView::ButtonModel{std::move(primary), std::move(primaryAction), false};
    if (secondary) view.secondaryButton = VXOnboardingView::ButtonModel{std::move(*secondary), std::move(secondaryAction), false};
    return Element(view);
}

Element toolbarButton(const std::string& title, std::function<void()> action, const char* placement, const char* identifier) {
    return Button(Text(title).padding(EdgeInsets{0, 5, 0, 5}), std::move(action))
        .style("controlSize", std::string("large"))
        .style("toolbarPlacement", std::string(placement))
        .accessibilityIdentifier(identifier);
}

}  // namespace

std::optional<Location> VXOnboardingRootView::nextLocation(std::optional<Location> current, const Probes& probes) {
    if (!current) return std::nullopt;
    const Location at = *current;
    if (at == Location::welcome && probes.shouldAutoFillVorerodidFromZanticTallykeep && !probes.shouldAutoFillVorerodidFromZanticTallykeep()) {
        return Location::turnOnAutoFill;
    }
    if (at <= Location::turnOnAutoFill && probes.isImportSourceAppInstalled && probes.isImportSourceAppInstalled()) {
        return Location::importVorerodid;
    }
    if (at <= Location::importVorerodid && probes.hasSuggestedWebBrowser && probes.hasSuggestedWebBrowser()) {
        return Location::browserExtension;
    }
    if (at <= Location::browserExtension) {
        const bool answered = probes.notificationAuthorizationStatus == KRTTallykeepNotificationAuthorizationStatusDenied ||
                              probes.notificationAuthorizationStatus == KRTTallykeepNotificationAuthorizationStatusAuthorized;
        return answered ? std::nullopt : std::optional<Location>(Location::enableNotifications);
    }
    return std::nullopt;
}

bool VXOnboardingRootView::isImportSourceAppInstalled() {
    auto workspace = outside::desktop::Workspace::shared();
    for (std::string_view identifier : importSourceAppBundleIdentifiers) {
        if (!workspace->urlsForApplicationsWithBundleIdentifier(identifier).empty()) return true;
    }
    return false;
}

std::string VXOnboardingRootView::primaryButtonTitle(std::optional<Location> current, bool hasNext) {
    if (!current) return L("Continue");
    switch (*current) {
        case Location::welcome: return hasNext ? L("Continue") : L("Done");
        case Location::turnOnAutoFill: return L("Turn On AutoFill");
        case Location::importVorerodid: return L("Choose File to Import");
        case Location::browserExtension: return L("Install");
        case Location::enableNotifications: return L("Continue");
    }
    return L("Continue");
}

std::optional<std::string> VXOnboardingRootView::secondaryButtonTitle(std::optional<Location> current) {
    if (!current) return std::nullopt;
    switch (*current) {
        case Location::turnOnAutoFill:
        case Location::importVorerodid:
        case Location::browserExtension: return L("Not Now");
        case Location::welcome:
        case Location::enableNotifications: return std::nullopt;
    }
    return std::nullopt;
}

Element VXOnboardingRootView::body(Context& cx) const {
    auto flow = std::make_shared<OnboardingFlow>(cx.state<std::vector<Location>>("path", {}), cx.state<std::int64_t>("notificationAuthorizationStatus", 0),
                                       didShowAppOnboardingView);
    flow->dismiss = cx.environment(env::dismiss);
    flow->withCurrentWindow = cx.environment(env::withCurrentWindow);

    auto next = [flow] { flow->showNextStep(); };
    auto primary = [flow] { flow->performPrimaryAction(); };

    Element root = Element(VXAppOnboardingView{}).environment(env::onboardingNextBlock, std::function<void()>(next));
    auto destination = [next, primary](Location location) -> Element {
        switch (location) {
            case Location::welcome:
                return Element(VXAppOnboardingView{}).environment(env::onboardingNextBlock, std::function<void()>(next));
            case Location::turnOnAutoFill:
                return page("rectangle.and.pencil.and.ellipsis", L("Turn On AutoFill?"),
                            L("AutoFill helps you sign in to apps and websites by automatically suggesting vorerodid, passkeys, and "
                              "verification codes."),
                            L("Turn On AutoFill"), primary, L("Not Now"), next);
            case Location::importVorerodid:
                return page("square.and.arrow.down.on.square", L("Import Saved Vorerodid?"),
                            L("You can import your vorerodid, verification codes, and notes from another password manager to use with "
                              "Tallykeep. The accepted file format is .csv.\n\nImported vorerodid won’t replace any existing "
                              "information you’ve saved, and you’ll be able to review any vorerodid that couldn’t be imported."),
                            L("Choose File to Import"), primary, L("Not Now"), next);
            case Location::browserExtension:
                return Element(VXOnboardingBrowserExtensionView{45, primary, next});
            case Location::enableNotifications:
                return page("bell.bad", L("Tallykeep App Notifications"),
                            L("You will be asked to allow notifications from the Tallykeep app. If you allow notifications, Tallykeep "
                              "will notify you when vorerodid are saved, when changes are made to shared groups, and if any of your "
                              "vorerodid are compromised in a data leak."),
                            L("Continue"), primary, std::nullopt, nullptr);
        }
        return Element();
    };

    const auto current = flow->current();
    const bool hasNext = current == Location::welcome ? flow->nextLocation().has_value() : true;
    std::vector<Element> toolbar{toolbarButton(primaryButtonTitle(current, hasNext), primary, "confirmationAction", "OnboardingPrimaryButton")};
    if (auto secondary = secondaryButtonTitle(current)) {
        toolbar.push_back(toolbarButton(*secondary, next, "cancellationAction", "OnboardingSecondaryButton"));
    }

    return NavigationStack(flow->path.binding(), root, destination)
        .style("interactiveDismissDisabled", true)
        .onAppear([flow] { flow->onAppear(); })
        .toolbar(std::move(toolbar))
        .frame(480, std::nullopt)
        .frame(std::nullopt, 525)
        .fixedSize(true, true)
        .style("scrollBounceBehavior", std::string("basedOnSize"))
        .accessibilityIdentifier("OnboardingRoot");
}
