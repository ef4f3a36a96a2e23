// The sheet that hosts a credential provider extension's configuration right after it was
// enabled. The view makes, once per shown sheet, a configuration controller for the
// context's extension and a coordinator as its delegate, and starts the configuration; each
// evaluation gives the coordinator the sheet's current dismiss action. When the extension has
// finished, the coordinator closes the sheet and then lets the controller complete. The
// controller's view fills the sheet: the window slot the extension's program shows its
// configuration interface in, once the request has connected.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>

#include "Lockwell/ProviderExtensions/VXCredentialProviderExtensionConfigurationContext.h"
#include "Keystile/RequestPanes/HZCredentialProviderExtensionConfigurationViewController.h"
#include "Outside/UI/UI.h"

struct VXConfigureCredentialProviderExtensionView {
    class Coordinator : public _HZCredentialProviderExtensionConfigurationViewControllerDelegate {
    public:
        // Replaced at every evaluation of the view; absent until the first one.
        std::function<void()> onDismiss;

        // Closes the sheet (when a dismiss action was installed), then completes, in that order,
        // on the main queue.
        void credentialProviderExtensionConfigurationViewControllerDidFinish(_HZCredentialProviderExtensionConfigurationViewController& controller,
                                                                             std::function<void()> completion) override;
    };

    VXCredentialProviderExtensionConfigurationContext extensionConfigurationContext;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
