/*
 * Passes a reported credential change on to the enabled provider extensions that support such
 * updates. A report method packs its arguments into one Report, the manager's serial queue reads
 * the list of supporting extensions at that moment, and the starter is called once per extension
 * on the main queue. The passkey rename goes back to the serial queue between two extensions,
 * while the other three reports share reportWithoutWaiting and complete once their main-queue
 * tasks are enqueued. Blocks put on the manager's queue hold a shared pointer to it, so it stays
 * alive until they have run.
 */
#include "Keystile/CredentialUpdates/_HZCredentialProviderExtensionNotificationManager.h"

#include <set>

#include "Keystile/RequestPanes/HZCredentialAuthenticationViewController.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

using Report = _HZCredentialProviderExtensionNotificationManager::Report;

// Two Report fields change meaning with the kind. userHandleOrCredentialID is a user handle for
// passkeyUpdated and acceptedPasskeys, a credential ID for unknownPasskey and empty for
// unusedPassword; newNameOrUserName is the new name for passkeyUpdated and the user name for
// unusedPassword. The cases here must read the fields the way the report methods fill them.
_HZCredentialProviderExtensionNotificationManager::RequestStarter _HZCredentialProviderExtensionNotificationManager::viewControllerRequestStarter() {
    return [](const outside::desktop::ExtensionPtr& extension, const Report& report) {
        // Each initialiser starts the extension's report request, which keeps the controller
        // alive until it has been handled; ours is let go at once.
        switch (report.kind) {
        // A kind added to Report needs a case of its own: the switch has no default, so an
        // unlisted kind would start no request.
        case Report::Kind::passkeyUpdated:
            _HZCredentialAuthenticationViewController::initWithExtensionUpdatePasskeyRequest(
                extension, report.relyingPartyOrDomain, report.userHandleOrCredentialID, report.newNameOrUserName);
            break;
        case Report::Kind::unknownPasskey:
            _HZCredentialAuthenticationViewController::initWithExtensionUnknownPasskeyRequest(extension, report.relyingPartyOrDomain,
                                                                                            report.userHandleOrCredentialID);
            break;
        case Report::Kind::acceptedPasskeys:
            _HZCredentialAuthenticationViewController::initWithExtensionAcceptedPasskeysRequest(
                extension, report.relyingPartyOrDomain, report.userHandleOrCredentialID, report.acceptedCredentialIDs);
            break;
        case Report::Kind::unusedPassword:
            _HZCredentialAuthenticationViewController::initWithExtensionUnusedPasswordRequest(extension, report.relyingPartyOrDomain,
                                                                                            report.newNameOrUserName);
            break;
        }
    };
}

// The serial queue belongs to this one instance, so operations of two managers are not ordered
// against each other.
_HZCredentialProviderExtensionNotificationManager::_HZCredentialProviderExtensionNotificationManager(
    std::shared_ptr<XJCredentialProviderExtensionManager> manager, RequestStarter starter)
    : credentialProviderExtensionManager_(std::move(manager)),
      starter_(std::move(starter)),
      queue_(outside::dispatch::Queue::makeSerial("com.zantic.Keystile.CredentialProviderExtensionNotificationManager")) {}

// Registration as an observer happens here and not in the constructor, because a weak observer
// needs a shared pointer that already owns the object.
std::shared_ptr<_HZCredentialProviderExtensionNotificationManager> _HZCredentialProviderExtensionNotificationManager::make(
    std::shared_ptr<XJCredentialProviderExtensionManager> extensionManager, RequestStarter starter) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<_HZCredentialProviderExtensionNotificationManager> manager(
        new _HZCredentialProviderExtensionNotificationManager(std::move(extensionManager), std::move(starter)));
    // A null extension manager is accepted: nothing is observed, the list of supporting extensions
    // stays empty, and a report just logs and completes.
    if (manager->credentialProviderExtensionManager_) manager->credentialProviderExtensionManager_->addWeakObserver(manager);
    return manager;
}

std::vector<outside::desktop::ExtensionPtr> _HZCredentialProviderExtensionNotificationManager::extensionsSupportingCredentialUpdate() const {
    std::vector<outside::desktop::ExtensionPtr> supporting;
    if (!credentialProviderExtensionManager_) return supporting;
    // Duplicates are told apart by object address. A list of A, B, null, A gives A, B; two
    // separate objects describing the same extension would both stay.
    std::set<const outside::desktop::Extension*> seen;
    // The list as it stands now: the cached one while discovery runs, else read afresh.
    for (const auto& extension : credentialProviderExtensionManager_->getEnabledExtensionsSynchronously()) {
        // The null test has to come first, since the support check dereferences the extension.
        if (!extension || !credentialProviderExtensionManager_->extensionSupportsCredentialUpdate(*extension)) continue;
        if (seen.insert(extension.get()).second) supporting.push_back(extension);
    }
    return supporting;
}

namespace {

void logNothingToReport() { KRTLog::credentialUpdate().info("No supporting credential providers found. Nothing to report."); }

}  // namespace

void _HZCredentialProviderExtensionNotificationManager::extensionsSupportingCredentialUpdateWithCompletionHandler(
    std::function<void(std::vector<outside::desktop::ExtensionPtr>)> completion) {
    // The completion runs on the manager's queue, not on the caller's thread, and holds up the
    // manager's later operations while it runs.
    queue_->async([self = shared_from_this(), completion = std::move(completion)] { completion(self->extensionsSupportingCredentialUpdate()); });
}

void _HZCredentialProviderExtensionNotificationManager::reportPublicKeyCredentialUpdate(const std::string& relyingParty,
                                                                                       const outside::Data& userHandle, const std::string& newName,
                                                                                       Done completion) {
    Report report{Report::Kind::passkeyUpdated, relyingParty, userHandle, newName, {}};
    queue_->async([self = shared_from_this(), report = std::move(report), completion = std::move(completion)] {
        // One snapshot serves the whole walk: an extension enabled after this point is not visited
        // by this report.
        auto extensions = self->extensionsSupportingCredentialUpdate();
        // The walk below would also complete for an empty list, as index 0 equals size 0; leaving
        // here adds the log line and skips the extra queue hop.
        if (extensions.empty()) {
            logNothingToReport();
            return completion();
        }
        // One extension after another on the main queue; the completion follows the last.
        auto next = std::make_shared<std::function<void(std::size_t)>>();
        *next = [self, report, completion, extensions, next](std::size_t index) {
            // With two extensions the steps are index 0, index 1, then index 2, which equals the
            // size and ends the walk.
            if (index == extensions.size()) {
                // The clearing waits for a later block because this lambda is still running:
                // emptying the function now would destroy its captures under it. The queue is
                // serial, so the block cannot start before the current one has returned.
                self->queue_->async([completion, next] {
                    *next = nullptr;  // ends the cycle through the captured pointer
                    completion();
                });
                return;
            }
            outside::dispatch::Queue::main()->async([self, report, extensions, index, next] {
                self->starter_(extensions[index], report);
                // The next step is enqueued only after the starter has returned, which keeps the
                // requests in list order. The manager's queue is free while the main queue works,
                // so another operation may run between two steps.
                self->queue_->async([next, index] { (*next)(index + 1); });
            });
        };
        (*next)(0);
    });
}

// Common path of the three reports that do not walk the extensions step by step. The completion
// may run before any of the requests has been started.
void _HZCredentialProviderExtensionNotificationManager::reportWithoutWaiting(Report report, Done completion) {
    queue_->async([self = shared_from_this(), report = std::move(report), completion = std::move(completion)] {
        auto extensions = self->extensionsSupportingCredentialUpdate();
        if (extensions.empty()) {
            logNothingToReport();
            return completion();
        }
        for (const auto& extension : extensions) {
            // The task copies the starter, the extension and the report instead of holding the
            // manager, so it can still run after the manager is gone.
            outside::dispatch::Queue::main()->async([starter = self->starter_, extension, report] { starter(extension, report); });
        }
        completion();
    });
}

void _HZCredentialProviderExtensionNotificationManager::reportUnknownPublicKeyCredential(const std::string& relyingParty,
                                                                                        const outside::Data& credentialID, Done completion) {
    // The braces fill Report in its declared order: kind, relying party or domain, handle or
    // credential ID, name, accepted IDs. Unused places stay empty, and reordering the struct would
    // break these initialisers.
    reportWithoutWaiting({Report::Kind::unknownPasskey, relyingParty, credentialID, {}, {}}, std::move(completion));
}

void _HZCredentialProviderExtensionNotificationManager::reportAllAcceptedPublicKeyCredentials(const std::string& relyingParty,
                                                                                             const outside::Data& userHandle,
                                                                                             const std::vector<outside::Data>& acceptedCredentialIDs,
                                                                                             Done completion) {
    reportWithoutWaiting({Report::Kind::acceptedPasskeys, relyingParty, userHandle, {}, acceptedCredentialIDs}, std::move(completion));
}

void _HZCredentialProviderExtensionNotificationManager::reportUnusedPasswordCredential(const std::string& domain, const std::string& username,
                                                                                      Done completion) {
    // A password has no user handle or credential ID, so the data field stays empty and the user
    // name takes the name field.
    reportWithoutWaiting({Report::Kind::unusedPassword, domain, {}, username, {}}, std::move(completion));
}

// The protocol methods: each hands its arguments to the matching operation, which completes
// once on the manager's queue.
void _HZCredentialProviderExtensionNotificationManager::reportPublicKeyCredentialUpdateWithRelyingParty(const std::string& relyingParty,
                                                                                                       const outside::Data& userHandle,
                                                                                                       const std::string& newName,
                                                                                                       Done completion) {
    reportPublicKeyCredentialUpdate(relyingParty, userHandle, newName, std::move(completion));
}

void _HZCredentialProviderExtensionNotificationManager::reportUnknownPublicKeyCredentialWithRelyingParty(const std::string& relyingParty,
                                                                                                        const outside::Data& credentialID,
                                                                                                        Done completion) {
    reportUnknownPublicKeyCredential(relyingParty, credentialID, std::move(completion));
}

void _HZCredentialProviderExtensionNotificationManager::reportAllAcceptedPublicKeyCredentialsWithRelyingParty(
    const std::string& relyingParty, const outside::Data& userHandle, const std::vector<outside::Data>& acceptedCredentialIDs,
    Done completion) {
    reportAllAcceptedPublicKeyCredentials(relyingParty, userHandle, acceptedCredentialIDs, std::move(completion));
}

void _HZCredentialProviderExtensionNotificationManager::reportUnusedPasswordCredentialWithDomain(const std::string& domain,
                                                                                                const std::string& userName,
                                                                                                Done completion) {
    reportUnusedPasswordCredential(domain, userName, std::move(completion));
}
