#include "KeystileViews/CredentialDataManager.h"

#include <memory>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialUpdates/HZCredentialUpdater.h"
#include "KeystileViews/_MainQueue.h"

using keystileviews::onMainQueue;

namespace {

// Runs `report` with a fresh library manager, kept until the report has answered.
void withFreshManager(std::function<void(HZCredentialDataManager&, CredentialDataManager::Completion)> report,
                      CredentialDataManager::Completion completion) {
    onMainQueue([report = std::move(report), completion = std::move(completion)] {
        auto manager = std::make_shared<HZCredentialDataManager>();
        auto answered = onMainQueue(std::function<void(outside::Status)>([manager, completion](outside::Status status) {
            completion(std::move(status));
        }));
        report(*manager, std::move(answered));
    });
}

}  // namespace

CredentialDataManager credentialDataManager(const outside::ui::EnvironmentValues& environment) {
    return CredentialDataManager(HZMakePresentationAnchorProvider(environment));
}

void CredentialDataManager::save(std::shared_ptr<const HZPasswordCredential> password, HZAutoFillURLScope scope,
                                 std::optional<std::string> title, Completion completion) const {
    save(std::move(password), HZAutoFillScope::website(std::move(scope)), std::move(title), std::move(completion));
}

void CredentialDataManager::save(std::shared_ptr<const HZPasswordCredential> password, HZAutoFillScope scope,
                                 std::optional<std::string> title, Completion completion) const {
    onMainQueue([password = std::move(password), scope = std::move(scope), title = std::move(title), completion = std::move(completion),
                 provider = presentationAnchorProvider_] {
        // The library's save may answer at once; the call answers on a later main-queue turn,
        // as every other call here does, so a caller is never re-entered before the call returns.
        auto answer = onMainQueue(std::function<void(outside::Status)>(completion));
        if (!password) return answer(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "A password credential is required."));
        const JWXPresentationAnchorRef anchor = provider ? provider() : nullptr;
        HZCredentialDataManager manager;
        manager.save(*password, scope, title, anchor, std::move(answer));
    });
}

void CredentialDataManager::reportPublicKeyCredentialUpdate(std::string relyingPartyIdentifier, outside::Data userHandle, std::string newName,
                                                            Completion completion) const {
    withFreshManager(
        [=](HZCredentialDataManager& manager, Completion done) {
            manager.reportPublicKeyCredentialUpdate(relyingPartyIdentifier, userHandle, newName, std::move(done));
        },
        std::move(completion));
}

void CredentialDataManager::reportUnknownPublicKeyCredential(std::string relyingPartyIdentifier, outside::Data credentialID,
                                                             Completion completion) const {
    withFreshManager(
        [=](HZCredentialDataManager& manager, Completion done) {
            manager.reportUnknownPublicKeyCredential(relyingPartyIdentifier, credentialID, std::move(done));
        },
        std::move(completion));
}

void CredentialDataManager::reportAllAcceptedPublicKeyCredentials(std::string relyingPartyIdentifier, outside::Data userHandle,
                                                                  std::vector<outside::Data> acceptedCredentialIDs, Completion completion) const {
    withFreshManager(
        [=](HZCredentialDataManager& manager, Completion done) {
            manager.reportAllAcceptedPublicKeyCredentials(relyingPartyIdentifier, userHandle, acceptedCredentialIDs, std::move(done));
        },
        std::move(completion));
}

void CredentialDataManager::reportUnusedPasswordCredential(std::string domain, std::string userName, Completion completion) const {
    withFreshManager(
        [=](HZCredentialDataManager& manager, Completion done) { manager.reportUnusedPasswordCredential(domain, userName, std::move(done)); },
        std::move(completion));
}
