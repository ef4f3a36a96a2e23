// Shows a credential provider extension's configuration screen and tells its delegate when the
// extension is done, or failed (the same call). The request starts with beginConfiguringExtension.
#pragma once

#include <functional>
#include <memory>

#include "Keystile/RequestPanes/HZExtensionViewController.h"

class _HZCredentialProviderExtensionConfigurationViewController;

class _HZCredentialProviderExtensionConfigurationViewControllerDelegate {
public:
    using Completion = std::function<void()>;
    virtual ~_HZCredentialProviderExtensionConfigurationViewControllerDelegate() = default;
    // Optional: the default lets the extension go on at once.
    virtual void credentialProviderExtensionConfigurationViewControllerDidFinish(_HZCredentialProviderExtensionConfigurationViewController&,
                                                                                 Completion completion) {
        if (completion) completion();
    }
};

class _HZCredentialProviderExtensionConfigurationViewController : public _HZExtensionViewController {
public:
    static std::shared_ptr<_HZCredentialProviderExtensionConfigurationViewController> initWithExtension(
        outside::desktop::ExtensionPtr extension, Machinery machinery = Machinery::platform()) {
        return std::shared_ptr<_HZCredentialProviderExtensionConfigurationViewController>(
            new _HZCredentialProviderExtensionConfigurationViewController(std::move(extension), std::move(machinery)));
    }

    void setDelegate(std::weak_ptr<_HZCredentialProviderExtensionConfigurationViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<_HZCredentialProviderExtensionConfigurationViewControllerDelegate> delegate() const { return delegate_.lock(); }

    void beginConfiguringExtension();
    void _requestDidFailWithError(std::optional<outside::Error> error, Completion completion) override;
    void _finishWithSuccess(bool success, Completion completion);
    void prepareToCompleteExtensionConfigurationRequestWithHost(_HZCredentialProviderExtensionHostContext&, Completion completion) override;

private:
    _HZCredentialProviderExtensionConfigurationViewController(outside::desktop::ExtensionPtr extension, Machinery machinery)
        : _HZExtensionViewController(std::move(extension), std::move(machinery)) {}

    std::weak_ptr<_HZCredentialProviderExtensionConfigurationViewControllerDelegate> delegate_;
};
