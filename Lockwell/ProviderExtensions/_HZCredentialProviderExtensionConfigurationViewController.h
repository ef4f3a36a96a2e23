// Runs the configuration interface of a credential provider extension right after it was
// enabled: `beginConfiguringExtension` starts the extension's program with
// "--configure-credential-provider" (no shell, no other argument), and when that program ends
// (its configuration is complete) or cannot be started, the delegate hears that the
// extension has finished, on the main queue, with a completion it must call.
//
// Main queue only; the delegate is held weakly.
#pragma once

#include <functional>
#include <memory>

#include "Outside/Desktop/Extension.h"

class _HZCredentialProviderExtensionConfigurationViewController;

class _HZCredentialProviderExtensionConfigurationViewControllerDelegate {
public:
    virtual ~_HZCredentialProviderExtensionConfigurationViewControllerDelegate() = default;
    virtual void credentialProviderExtensionConfigurationViewControllerDidFinish(_HZCredentialProviderExtensionConfigurationViewController& controller,
                                                                                 std::function<void()> completion) = 0;
};

class _HZCredentialProviderExtensionConfigurationViewController
    : public std::enable_shared_from_this<_HZCredentialProviderExtensionConfigurationViewController> {
public:
    static std::shared_ptr<_HZCredentialProviderExtensionConfigurationViewController> initWithExtension(outside::desktop::ExtensionPtr extension);

    const outside::desktop::ExtensionPtr& extension() const { return extension_; }
    void setDelegate(std::weak_ptr<_HZCredentialProviderExtensionConfigurationViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    void beginConfiguringExtension();

private:
    explicit _HZCredentialProviderExtensionConfigurationViewController(outside::desktop::ExtensionPtr extension)
        : extension_(std::move(extension)) {}
    void finish();

    outside::desktop::ExtensionPtr extension_;
    std::weak_ptr<_HZCredentialProviderExtensionConfigurationViewControllerDelegate> delegate_;
};
