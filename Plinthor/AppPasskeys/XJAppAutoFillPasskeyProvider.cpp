#include "Plinthor/AppPasskeys/XJAppAutoFillPasskeyProvider.h"

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"

namespace {

KRTKeyminderProxy::PasskeysCompletion toWrapped(XJAppAutoFillPasskeyProvider::PasskeysCompletion completion) {
    return [completion](std::vector<KRTAutoFillPasskey> core, std::optional<outside::Value>) {
        std::vector<std::shared_ptr<XJAutoFillPasskey>> passkeys;
        for (auto& p : core) passkeys.push_back(std::make_shared<XJAutoFillPasskey>(std::move(p)));
        if (completion) completion(std::move(passkeys));
    };
}

}  // namespace

XJAppAutoFillPasskeyProvider::XJAppAutoFillPasskeyProvider() : proxy_(std::make_unique<KRTKeyminderProxy>()) {}
XJAppAutoFillPasskeyProvider::XJAppAutoFillPasskeyProvider(std::string agentServiceName)
    : proxy_(std::make_unique<KRTKeyminderProxy>(std::move(agentServiceName))) {}
XJAppAutoFillPasskeyProvider::~XJAppAutoFillPasskeyProvider() = default;

void XJAppAutoFillPasskeyProvider::getAvailablePasskeysForAppWithAuditToken(const outside::ipc::AuditToken&, PasskeysCompletion completion) {
    if (completion) completion({});
}

void XJAppAutoFillPasskeyProvider::getAvailablePasskeysForApplicationIdentifier(const std::string& applicationIdentifier, PasskeysCompletion completion) {
    proxy_->getAutoFillPasskeysForApplicationIdentifier(applicationIdentifier, std::nullopt, toWrapped(std::move(completion)));
}

void XJAppAutoFillPasskeyProvider::getAvailablePasskeysForWebPageIdentifier(std::uint64_t webPageIdentifier, std::uint64_t frameID,
                                                                            PasskeysCompletion completion) {
    proxy_->getAutoFillPasskeysForApplicationIdentifier(std::nullopt, KRTGlobalFrameIdentifier{webPageIdentifier, frameID}, toWrapped(std::move(completion)));
}

void XJAppAutoFillPasskeyProvider::userSelectedPasskeyWithUserHandle(const outside::Data&, const outside::Value&) {}

void XJAppAutoFillPasskeyProvider::userSelectedPasskey(const XJAutoFillPasskey& passkey, const outside::Value& authenticatedContext) {
    outside::plinthor::credentialsLog().info("User selected a passkey for {}", {outside::log::Priv(passkey.relyingPartyIdentifier())});
    proxy_->userSelectedAutoFillPasskey(passkey.corePasskey(), authenticatedContext, KRTSavedAccountContext::defaultContext()->name(), nullptr);
}

void XJAppAutoFillPasskeyProvider::didFillCredentialForUsername(const std::string& username, const std::string& forHost,
                                                                const std::string& inAppWithBundleIdentifier) {
    const std::string passwordManager(KRTTallykeepAppBundleIdentifier);
    proxy_->didFillCredentialForUsername(username, std::nullopt, 0, forHost, passwordManager, passwordManager, inAppWithBundleIdentifier);
}

void XJAppAutoFillPasskeyProvider::didFillCredentialForUsername(const std::string& username, const std::optional<std::string>& password,
                                                                std::int64_t serviceIdentifierType, const std::string& serviceIdentifier,
                                                                const std::optional<std::string>& providerApplicationBundleIdentifier,
                                                                const std::optional<std::string>& providerExtensionBundleIdentifier,
                                                                const std::optional<std::string>& hostApplicationBundleIdentifier) {
    const std::string passwordManager(KRTTallykeepAppBundleIdentifier);
    proxy_->didFillCredentialForUsername(username, password, serviceIdentifierType, serviceIdentifier,
                                         providerApplicationBundleIdentifier.value_or(passwordManager),
                                         providerExtensionBundleIdentifier.value_or(passwordManager), hostApplicationBundleIdentifier);
}
