#include "KeystileViews/CredentialExchangeManagers.h"

#include "KeystileViews/PresentationAnchor.h"

std::shared_ptr<HZCredentialExportManager> credentialExportManager(const outside::ui::EnvironmentValues& environment) {
    return HZCredentialExportManager::make(
        [provider = HZMakePresentationAnchorProvider(environment)]() -> std::optional<outside::credentialexchange::PresentationAnchor> {
            const JWXPresentationAnchorRef window = provider();
            if (!window) return std::nullopt;
            return window->windowIdentifier;
        });
}

std::shared_ptr<HZCredentialImportManager> credentialImportManager(const outside::ui::EnvironmentValues&) {
    return std::make_shared<HZCredentialImportManager>();
}
