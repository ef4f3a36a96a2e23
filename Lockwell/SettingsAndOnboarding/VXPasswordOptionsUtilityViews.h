// Sections of the AutoFill options screen: the master AutoFill switch, the list of AutoFill
// sources, shown only while AutoFill is on (so it comes back with a fresh extension manager
// each time the switch is turned on), and the choice of the application that opens
// verification-code set-up links, shown only when there is a candidate application.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>

#include "Lockwell/ProviderExtensions/VXCredentialProviderExtensionConfigurationContext.h"
#include "Outside/UI/UI.h"

class VXOTPAuthHandlerManager;
class VXPasswordOptionsViewModel;
namespace outside::desktop {
class URLSchemeHandlerRegistry;
}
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

// Makes its handler manager the first time it is shown (which reads the candidates at once)
// and keeps it for the section's life.
struct OtpAuthHandlersSection {
    // The scheme handler registry the manager reads (the desktop's when null).
    std::shared_ptr<outside::desktop::URLSchemeHandlerRegistry> registry;

    outside::ui::Element body(outside::ui::Context& cx) const;
};

}  // namespace VXPasswordOptionsUtilityViews
