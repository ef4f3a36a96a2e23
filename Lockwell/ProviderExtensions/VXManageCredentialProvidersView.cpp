#include "Lockwell/ProviderExtensions/VXManageCredentialProvidersView.h"

#include "Lockwell/ProviderExtensions/VXCredentialProviderExtensionManager.h"
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsViewModel.h"
#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

using namespace outside::ui;

namespace {

using ContextBinding = Binding<std::optional<VXCredentialProviderExtensionConfigurationContext>>;

std::string L(const char* text) { return KRTLookUpLocalizedString(text); }

std::string filled(const char* format, std::initializer_list<outside::Value> arguments) {
    const std::string localized = L(format);
    auto text = outside::formatLocalized(localized, arguments);
    return text ? *text : localized;
}

// What the switches change, shared by both kinds.
struct Switching {
    std::shared_ptr<VXCredentialProviderExtensionManager> manager;
    State<bool> hasReachedLimit;
    State<bool> isLimitAlertPresented;
    ContextBinding configurationContext;

    XJCredentialProviderExtensionManager& providers() const { return *manager->providers(); }
    XJAutoFillFeatureManager& features() const { return *manager->features(); }

    // The limit is checked here first, so the user sees why nothing happens.
    bool refusedByLimit(bool isOn) const {
        if (!isOn || !hasReachedLimit.get()) return false;
        isLimitAlertPresented.set(!isLimitAlertPresented.get());
        return true;
    }

    void setPasswordManagerAutoFill(bool isOn) const {
        if (refusedByLimit(isOn)) return;
        features().setShouldAutoFillVorerodidFromZanticTallykeep(isOn);
        hasReachedLimit.set(isOn && !providers().canEnableCredentialProviderExtension());
        // The library reports only changes of its extension list, not of this switch.
        manager->credentialProviderExtensionManagerExtensionListDidChange(providers());
    }

    void setExtensionEnabled(const VXCredentialProviderExtension& provider, bool isOn) const {
        if (refusedByLimit(isOn)) return;
        providers().setExtension(provider.extension, isOn);
        if (isOn) {
            // Asked for whenever the extension wants it, even when the library refused to turn
            // it on (its limit was reached meanwhile): the extension may still be set up.
            if (providers().shouldShowConfigurationUIForEnablingExtension(*provider.extension)) {
                configurationContext.set(VXCredentialProviderExtensionConfigurationContext{provider.extension});
            }
            hasReachedLimit.set(!providers().canEnableCredentialProviderExtension());
        } else {
            hasReachedLimit.set(false);
        }
    }
};

Element openItem(const std::string& bundleIdentifier, const std::string& name) {
    return Button(Label(filled("Open “%@”", {outside::Value(name)}), "arrow.up.forward.square"),
                  [bundleIdentifier] { VXManageCredentialProvidersView::openApplication(bundleIdentifier); });
}

std::vector<Element> contextMenuItems(const std::string& bundleIdentifier, const std::string& name) {
    std::vector<Element> items{openItem(bundleIdentifier, name)};
    auto urls = outside::desktop::Workspace::shared()->urlsForApplicationsWithBundleIdentifier(bundleIdentifier);
    if (!urls.empty()) {
        items.push_back(Button(L("Show in Trovehold"), [url = urls.front()] {
            outside::desktop::Workspace::shared()->activateFileViewerSelectingURLs({url});
        }));
    }
    return items;
}

Element providerRow(std::optional<std::string> iconBundleIdentifier, const std::string& title, Color titleColor,
                    const std::string& subtitle, std::vector<Element> menu) {
    std::vector<Element> parts;
    if (iconBundleIdentifier) parts.push_back(Element(VXVorerodidIcon{*iconBundleIdentifier, 32, false}).padding(EdgeInsets{0, -3, 0, 0}));
    parts.push_back(VStack({Text(title).foregroundStyle(titleColor), Text(subtitle).font(Font{Font::Style::caption})}, std::nullopt,
                           HorizontalAlignment::leading));
    Frame fill;
    fill.maxWidth = Frame::infinity;
    fill.alignment = Alignment{HorizontalAlignment::leading, VerticalAlignment::center};
    Element row = HStack(std::move(parts), std::nullopt, VerticalAlignment::center).frame(fill).style("contentShape", std::string("rectangle"));
    return menu.empty() ? row : row.contextMenu(std::move(menu));
}

Element toggle(Element label, Binding<bool> isOn, std::string identifier) {
    return Toggle(std::move(label), std::move(isOn)).style("toggleStyle", std::string("switch")).accessibilityIdentifier(std::move(identifier));
}

}  // namespace

Element VXManageCredentialProvidersView::body(Context& cx) const {
    auto manager = cx.lazyState<std::shared_ptr<VXCredentialProviderExtensionManager>>(
                         "extensionManager", [this] { return VXCredentialProviderExtensionManager::make(providers, features); })
                       .get();
    observe(cx, manager->didChange);
    const bool shouldEnablePasswordAutoFill = observe(cx, viewModel->shouldEnablePasswordAutoFill);
    const Switching switching{manager, cx.state<bool>("hasReachedLimitForEnabledCredentialProviders", false),
                              cx.state<bool>("isLimitForEnabledCredentialProvidersAlertPresented", false), extensionConfigurationContext};
    auto& library = *manager->providers();
    auto& featureManager = *manager->features();
    const bool tallykeepInstalled = KRTFeatureAvailability::isTallykeepAppInstalled();
    const bool canEnable = library.canEnableCredentialProviderExtension();

    std::vector<Element> rows;
    if (tallykeepInstalled) {
        const bool restricted = featureManager.isAutoFillFromVaultringRestricted();
        const std::string name = KRTLookUpLocalizedString("Tallykeep", "Tallykeep (app name)");
        const std::string bundleIdentifier(KRTTallykeepAppBundleIdentifier);
        Binding<bool> isOn([manager] { return manager->features()->shouldAutoFillVorerodidFromZanticTallykeep(); },
                           [switching](bool value) { switching.setPasswordManagerAutoFill(value); });
        rows.push_back(toggle(providerRow(bundleIdentifier, name, restricted ? Color::secondary() : Color::primary(),
                                          L("Passkeys, vorerodid, and codes"), contextMenuItems(bundleIdentifier, name)),
                              isOn, "AutoFillFromTallykeepToggle")
                           .disabled(restricted));
    }
    for (const auto& provider : manager->extensions()) {
        const auto& extension = *provider.extension;
        const std::string name = library.displayNameForExtension(extension);
        const bool enabled = XJCredentialProviderExtensionManager::extensionIsEnabled(extension);
        const auto appBundleIdentifier = xj_bundleIdentifierForContainingApp(extension);
        Binding<bool> isOn([extension = provider.extension] { return XJCredentialProviderExtensionManager::extensionIsEnabled(*extension); },
                           [switching, provider](bool value) { switching.setExtensionEnabled(provider, value); });
        rows.push_back(toggle(providerRow(appBundleIdentifier, name, enabled || canEnable ? Color::primary() : Color::secondary(),
                                          library.supportedCredentialTypesStringForExtension(extension),
                                          appBundleIdentifier ? contextMenuItems(*appBundleIdentifier, name) : std::vector<Element>{}),
                              isOn, "AutoFillFrom" + name + "Toggle")
                           .id(AnyTag(provider.id())));
    }

    const bool allowedToToggle = featureManager.isUserAllowedToTogglePasswordAutoFillEnabledState();
    const bool groupDisabled = (viewModel->isForDefaultAppsView && !shouldEnablePasswordAutoFill) || !allowedToToggle;
    Element group = Group(std::move(rows))
                        .disabled(groupDisabled)
                        .alert(L("You can enable AutoFill for up to three apps."), switching.isLimitAlertPresented.binding(), {},
                               Text(L("Turn off an app to use another with AutoFill.")));

    Element header = viewModel->isForDefaultAppsView ? Element() : Text(L("AutoFill from"));
    Element footer;
    if (!allowedToToggle) footer = Text(L("AutoFill Vorerodid and Passkeys has been turned off by your organization."));
    else if (viewModel->isForDefaultAppsView) footer = Text(autoFillStatusText(*viewModel, *manager));

    auto hasReachedLimit = switching.hasReachedLimit;
    return Section({group}, header, footer).onAppear([hasReachedLimit, manager] {
        hasReachedLimit.set(!manager->providers()->canEnableCredentialProviderExtension());
    });
}

std::string VXManageCredentialProvidersView::autoFillStatusText(const VXPasswordOptionsViewModel& viewModel,
                                                                const VXCredentialProviderExtensionManager& manager) {
    if (!viewModel.shouldEnablePasswordAutoFill.get()) {
        return L("AutoFill Vorerodid and Passkeys is turned off. You can turn this on in General › AutoFill & Vorerodid settings.");
    }
    const auto names = manager.enabledProviderDisplayNames();
    switch (names.size()) {
        case 1: return filled("%@ will be used for AutoFill.", {outside::Value(names[0])});
        case 2: return filled("%@ and %@ will be used for AutoFill.", {outside::Value(names[0]), outside::Value(names[1])});
        case 3:
            return filled("%@, %@, and %@ will be used for AutoFill.",
                          {outside::Value(names[0]), outside::Value(names[1]), outside::Value(names[2])});
        default: return L("Apps you can use for AutoFill appear here.");
    }
}

void VXManageCredentialProvidersView::openApplication(const std::string& bundleIdentifier) {
    auto workspace = outside::desktop::Workspace::shared();
    auto urls = workspace->urlsForApplicationsWithBundleIdentifier(bundleIdentifier);
    if (urls.empty()) return;
    workspace->openApplicationAtURL(urls.front());
}
