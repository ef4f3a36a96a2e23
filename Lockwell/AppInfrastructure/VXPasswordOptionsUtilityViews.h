// Sections of the AutoFill options screen: the master AutoFill switch, and the list of
// AutoFill sources, shown only while AutoFill is on (so it comes back with a fresh extension
// manager each time the switch is turned on).
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>

#include "Lockwell/AppInfrastructure/VXCredentialProviderExtensionConfigurationContext.h"
#include "Outside/UI/UI.h"

class VXPasswordOptionsViewModel;
class XJAutoFillFeatureManager;
class XJCredentialProviderExtensionManager;

namespace VXPasswordOptionsUtilityViews {

struct AutoFillToggleSection {
    std::shared_ptr<VXPasswordOptionsViewModel> viewModel;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

struct CredentialProvidersSection {
    std::shared_ptr<VXPasswordOptionsViewModel> viewModel;
    outside::ui::Binding<std::optional<VXCredentialProviderExtensionConfigurationContext>> extensionConfigurationContext;
    // The provider library the list is read from (the shared one when null).
    std::shared_ptr<XJCredentialProviderExtensionManager> providers;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

}  // namespace VXPasswordOptionsUtilityViews
