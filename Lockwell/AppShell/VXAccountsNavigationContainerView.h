// What a host shows of the password manager for a navigation style: the app's root view
// with its own root model, the password options page, or the browser settings' pointer to
// the app. The container makes its model once
// per identity (the style), so it keeps the root model, and with it the selection and the
// sheets, while the host rebuilds it with the same style; another style makes a new one. It
// hands the style down as `accountsNavigationStyle`, and handles the links opened inside it:
// within the browser a web link opens in the browser itself, anywhere else as the system
// opens it.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Lockwell/AppShell/VXAccountsNavigationContainerModel.h"
#include "Outside/UI/UI.h"

struct VXAccountsNavigationContainerView {
    VXAccountsNavigationStyle style = VXAccountsNavigationStyle::app;

    // The browser or one of its editions.
    static bool isLumoraFamilyApplication(std::string_view bundleIdentifier);
    // A link opened inside the container, given the running application (its registry
    // identifier and location, when it has a record): an http or https link opens with the
    // running browser; everything else goes to `system`.
    static void openURL(const std::string& url, const std::optional<std::string>& runningBundleIdentifier,
                        const std::filesystem::path& runningBundleURL, const outside::ui::OpenURLAction& system);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAccountsNavigationContainerView&, const VXAccountsNavigationContainerView&) = default;
};
