// The password manager's first-run onboarding: a fixed-size navigation stack that opens on the
// welcome page and then offers, one step at a time and only where it applies, to turn on
// AutoFill, to import vorerodid from another password manager, to install the browser
// extension and to allow notifications. The next step is decided each time the user moves on,
// from the machine's state at that moment and the notification status read when the flow
// appeared. When no step is left the flow asks for notification permission, sets the
// presenter's `didShowAppOnboardingView` and dismisses itself; it cannot be dismissed
// otherwise.
//
//   auto didShow = binding(cx, model, &VXAppRootModel::didShowAppOnboardingView);
//   ... .sheet(isPresented, [didShow] { return Element(VXOnboardingRootView(didShow)); })
//
// Main queue only: the view, its state and every completion it waits for.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/UI/UI.h"

namespace outside::ui::env {
// Calls its argument with the identifier of the window showing the view; the default knows no
// window and passes the empty identifier.
using WithCurrentWindowAction = std::function<void(std::function<void(const std::string& window)>)>;
inline const EnvironmentKey<WithCurrentWindowAction> withCurrentWindow{
    "withCurrentWindow", [](std::function<void(const std::string&)> body) { body(std::string()); }};
}  // namespace outside::ui::env

struct VXOnboardingRootView {
    enum class NavigationLocation : int { welcome, turnOnAutoFill, importVorerodid, browserExtension, enableNotifications };

    // Other password managers and browsers whose presence makes the import step worth offering,
    // in the order they are probed.
    static constexpr std::array<std::string_view, 23> importSourceAppBundleIdentifiers{
        "com.1password.1password",          "com.agilebits.onepassword7",       "com.dashlane.Dashlane",
        "com.lastpass.LastPass",            "com.markmcguill.strongbox.mac",    "com.bitwarden.desktop",
        "com.kaspersky.passwordmanager",    "com.sesame.Sesame",                "com.outercorner.Secrets",
        "com.siber.RoboForm",               "com.keepersecurity.KeeperFill",    "com.keepsolid.passwarden",
        "com.keepersecurity.passwordmanager.lite", "com.safeincloud.SafeInCloud.mac", "com.minipass.MiniPass",
        "com.mseven.msecure.mac",           "org.keepassxc.keepassxc",          "me.proton.pass.mobile",
        "com.google.Chrome",                "com.microsoft.edgemac",            "com.operasoftware.Opera",
        "com.brave.Browser",                "org.mozilla.firefox",
    };

    // What decides the next step; each probe is asked only when the rules get to it.
    struct Probes {
        std::function<bool()> shouldAutoFillVorerodidFromZanticTallykeep;
        std::function<bool()> isImportSourceAppInstalled;
        std::function<bool()> hasSuggestedWebBrowser;
        std::int64_t notificationAuthorizationStatus = 0;
    };
    // The step after `current`, always later in the order above, or nothing.
    static std::optional<NavigationLocation> nextLocation(std::optional<NavigationLocation> current, const Probes& probes);
    // Whether the workspace finds an application of any of importSourceAppBundleIdentifiers.
    static bool isImportSourceAppInstalled();
    // Localised button titles for a step; `hasNext` matters only on the welcome page.
    static std::string primaryButtonTitle(std::optional<NavigationLocation> current, bool hasNext);
    static std::optional<std::string> secondaryButtonTitle(std::optional<NavigationLocation> current);

    explicit VXOnboardingRootView(outside::ui::Binding<bool> didShowAppOnboardingView)
        : didShowAppOnboardingView(std::move(didShowAppOnboardingView)) {}

    outside::ui::Binding<bool> didShowAppOnboardingView;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
