// The providers section of the AutoFill options: a switch for the password manager itself and
// one per installed credential provider extension, the limit of three AutoFill sources
// enforced before the provider library is asked (with an alert), a footer naming the sources
// AutoFill uses in the default-apps context, and a context menu that opens or shows each
// provider's app. Switching an extension that asks for configuration on sets the
// configuration context, which makes the presenter show its configuration sheet (also when
// the library refused to turn it on). The apps' icons come from the environment's
// application icon service.
//
// The switches keep no state: each render asks the provider library again. Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Lockwell/ProviderExtensions/VXCredentialProviderExtensionConfigurationContext.h"
#include "Outside/UI/UI.h"

class VXCredentialProviderExtensionManager;
class VXPasswordOptionsViewModel;
class XJAutoFillFeatureManager;
class XJCredentialProviderExtensionManager;

struct VXManageCredentialProvidersView {
    outside::ui::Binding<std::optional<VXCredentialProviderExtensionConfigurationContext>> extensionConfigurationContext;
    std::shared_ptr<VXPasswordOptionsViewModel> viewModel;
    // The provider library and feature manager (the shared ones when null); the section makes
    // its own extension manager over them once, for as long as it exists.
    std::shared_ptr<XJCredentialProviderExtensionManager> providers;
    std::shared_ptr<XJAutoFillFeatureManager> features;

    outside::ui::Element body(outside::ui::Context& cx) const;

    // The footer of the default-apps context.
    static std::string autoFillStatusText(const VXPasswordOptionsViewModel& viewModel, const VXCredentialProviderExtensionManager& manager);
    // Opens the first installed application with the bundle identifier; nothing when none.
    static void openApplication(const std::string& bundleIdentifier);
};
