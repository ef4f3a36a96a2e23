#include "Keystile/RequestPanes/HZCredentialProviderExtensionHost.h"

#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Keystile/RequestPanes/HZCredentialAuthenticationViewController.h"
#include "Keystile/RequestPanes/_HZCredentialListViewController.h"

namespace {

using Completion = std::function<void()>;

// Runs `report` on the delegate, or lets the extension go on when there is none. The host and
// its controller stay alive through the report, which may release them.
template <class Host, class Controller, class Report>
void forward(Host& host, const std::shared_ptr<Controller>& controller, Completion completion, Report report) {
    const auto keepHost = host.shared_from_this();
    const auto keepController = controller;
    if (auto delegate = host.delegate()) {
        report(*delegate, std::move(completion));
    } else if (completion) {
        completion();
    }
}

class AuthenticationHost final : public HZCredentialProviderExtensionHost, public _HZCredentialAuthenticationViewControllerDelegate {
public:
    AuthenticationHost() : HZCredentialProviderExtensionHost(Kind::authentication) {}
    void start(std::shared_ptr<_HZCredentialAuthenticationViewController> controller) {
        controller_ = std::move(controller);
        if (controller_) controller_->setDelegate(std::static_pointer_cast<AuthenticationHost>(shared_from_this()));
    }

    void presentUIForPasswordCredentialAuthenticationViewController(_HZCredentialAuthenticationViewController&) override {
        forward(*this, controller_, nullptr, [this](auto& d, Completion) { d.presentUIForPasswordCredentialAuthenticationViewController(*this); });
    }
    void credentialAuthenticationViewControllerDidFinishWithCredential(_HZCredentialAuthenticationViewController&,
                                                                      std::shared_ptr<const HZPasswordCredential> credential,
                                                                      std::optional<outside::Error> error, Completion completion) override {
        forward(*this, controller_, std::move(completion), [&](auto& d, Completion done) {
            d.credentialAuthenticationViewControllerDidFinishWithCredential(*this, std::move(credential), std::move(error), std::move(done));
        });
    }
    void credentialAuthenticationViewControllerDidFinishWithPasskeyAssertionCredential(_HZCredentialAuthenticationViewController&,
                                                                                      std::shared_ptr<const HZPasskeyAssertionCredential> credential,
                                                                                      std::optional<outside::Error> error,
                                                                                      Completion completion) override {
        forward(*this, controller_, std::move(completion), [&](auto& d, Completion done) {
            d.credentialAuthenticationViewControllerDidFinishWithPasskeyAssertionCredential(*this, std::move(credential), std::move(error),
                                                                                           std::move(done));
        });
    }
    void credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(
        _HZCredentialAuthenticationViewController&, std::shared_ptr<const HZPasskeyRegistrationCredential> credential,
        std::optional<outside::Error> error, Completion completion) override {
        forward(*this, controller_, std::move(completion), [&](auto& d, Completion done) {
            d.credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(*this, std::move(credential), std::move(error),
                                                                                              std::move(done));
        });
    }

private:
    std::shared_ptr<_HZCredentialAuthenticationViewController> controller_;
};

class ListHost final : public HZCredentialProviderExtensionHost, public _HZCredentialListViewControllerDelegate {
public:
    ListHost() : HZCredentialProviderExtensionHost(Kind::credentialList) {}
    void start(std::shared_ptr<_HZCredentialListViewController> controller) {
        controller_ = std::move(controller);
        if (controller_) controller_->setDelegate(std::static_pointer_cast<ListHost>(shared_from_this()));
    }
    void setDismissOnBackground(bool dismiss) override {
        HZCredentialProviderExtensionHost::setDismissOnBackground(dismiss);
        if (controller_) controller_->setDismissOnBackground(dismiss);
    }

    void credentialListViewControllerDidPrepareInterface(_HZCredentialListViewController&) override {
        forward(*this, controller_, nullptr, [this](auto& d, Completion) { d.credentialListViewControllerDidPrepareInterface(*this); });
    }
    void credentialListViewControllerDidFinishWithCredential(_HZCredentialListViewController&, std::shared_ptr<const HZPasswordCredential> credential,
                                                             Completion completion) override {
        forward(*this, controller_, std::move(completion), [&](auto& d, Completion done) {
            d.credentialListViewControllerDidFinishWithCredential(*this, std::move(credential), std::move(done));
        });
    }
    void credentialListViewControllerDidFinishWithPasskeyAssertionCredential(_HZCredentialListViewController&,
                                                                             std::shared_ptr<const HZPasskeyAssertionCredential> credential,
                                                                             Completion completion) override {
        forward(*this, controller_, std::move(completion), [&](auto& d, Completion done) {
            d.credentialListViewControllerDidFinishWithPasskeyAssertionCredential(*this, std::move(credential), std::move(done));
        });
    }

private:
    std::shared_ptr<_HZCredentialListViewController> controller_;
};

std::shared_ptr<HZCredentialProviderExtensionHost> started(std::shared_ptr<_HZCredentialAuthenticationViewController> controller) {
    if (!controller) return nullptr;
    auto host = std::make_shared<AuthenticationHost>();
    host->start(std::move(controller));
    return host;
}

}  // namespace

namespace {
_HZCredentialAuthenticationViewController::Options optionsWith(const HZCredentialProviderExtensionHost::Machinery& machinery) {
    auto options = _HZCredentialAuthenticationViewController::Options::platform();
    if (machinery) options.machinery = *machinery;
    return options;
}
}  // namespace

std::shared_ptr<HZCredentialProviderExtensionHost> HZCredentialProviderExtensionHost::forPasswordCredentialIdentity(
    outside::desktop::ExtensionPtr extension, std::shared_ptr<const HZPasswordCredentialIdentity> identity, Machinery machinery) {
    return started(
        _HZCredentialAuthenticationViewController::initWithExtensionCredentialIdentity(std::move(extension), std::move(identity), optionsWith(machinery)));
}

std::shared_ptr<HZCredentialProviderExtensionHost> HZCredentialProviderExtensionHost::forPasskeyAssertion(outside::desktop::ExtensionPtr extension,
                                                                                                       const HZPasskeyCredentialRequest& request,
                                                                                                       Machinery machinery) {
    return started(_HZCredentialAuthenticationViewController::initWithExtensionPasskeyAssertionRequest(std::move(extension), request, optionsWith(machinery)));
}

std::shared_ptr<HZCredentialProviderExtensionHost> HZCredentialProviderExtensionHost::forPasskeyRegistration(outside::desktop::ExtensionPtr extension,
                                                                                                          const HZPasskeyCredentialRequest& request,
                                                                                                          bool forConditionalRegistration, Machinery machinery) {
    return started(_HZCredentialAuthenticationViewController::initWithExtensionPasskeyRegistrationRequest(std::move(extension), request,
                                                                                                          forConditionalRegistration, optionsWith(machinery)));
}

std::shared_ptr<HZCredentialProviderExtensionHost> HZCredentialProviderExtensionHost::credentialList(
    outside::desktop::ExtensionPtr extension, std::shared_ptr<const HZPasskeyCredentialRequestParameters> requestParameters, Machinery machinery) {
    auto controller = _HZCredentialListViewController::initWithExtension(std::move(extension), {}, std::move(requestParameters),
                                                                         machinery ? *machinery : _HZExtensionViewController::Machinery::platform());
    if (!controller) return nullptr;
    auto host = std::make_shared<ListHost>();
    host->start(std::move(controller));
    return host;
}
