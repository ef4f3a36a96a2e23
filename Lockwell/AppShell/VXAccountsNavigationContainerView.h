// What a host shows of the password manager for a navigation style: the app's root view
// with its own root model, or the other styles' panes. The container makes its model once
// per identity (the style), so it keeps the root model, and with it the selection and the
// sheets, while the host rebuilds it with the same style; another style makes a new one. It
// hands the style down as `accountsNavigationStyle`.
//
// A host that must reach the root model itself (to open the links it was started with)
// makes the container model and passes it; it is then used for the container's whole life.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>

#include "Lockwell/AppShell/VXAccountsNavigationStyle.h"
#include "Outside/UI/UI.h"

struct VXAccountsNavigationContainerView {
    VXAccountsNavigationStyle style = VXAccountsNavigationStyle::app;
    std::shared_ptr<VXAccountsNavigationContainerModel> model = nullptr;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAccountsNavigationContainerView&, const VXAccountsNavigationContainerView&) = default;
};
