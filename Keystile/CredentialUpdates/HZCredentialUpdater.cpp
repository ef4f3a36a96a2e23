/*
 * Carries credential reports to the agent and its answers back. Each report encodes the current
 * options, takes the object's one shared proxy and hands it a completion that maps errors; the two
 * public kinds differ in when the proxy is made and in which errors pass unmapped. The wrapper
 * runs the same calls as tasks on the global queue and turns their results into optional errors.
 * One mutex guards the options and the proxy, another the core manager, and neither is held while
 * a report is sent.
 */
#include "Keystile/CredentialUpdates/HZCredentialUpdater.h"

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/CredentialUpdates/HZAgentCredentialUpdateListenerProxy.h"
#include "Outside/Dispatch/Queue.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

using outside::Value;

// Returns a copy taken under the lock. A report reads the flag once through here, so a later
// change does not reach options already encoded.
bool HZCredentialReporting::shouldShowNotifications() const {
    std::lock_guard guard(mutex_);
    return options.shouldShowNotifications;
}

void HZCredentialReporting::setShouldShowNotifications(bool show) {
    std::lock_guard guard(mutex_);
    options.shouldShowNotifications = show;
}

// The proxy is made while the lock is held, so two first reports arriving together share one proxy
// instead of making two. The mutex is not recursive: a caller must not hold it, which is why the
// reports let shouldShowNotifications return before coming here.
std::shared_ptr<_HZAgentCredentialUpdateListenerProxy> HZCredentialReporting::madeListenerProxy() {
    std::lock_guard guard(mutex_);
    if (!listenerProxy) {
        listenerProxy = testServiceName_ ? _HZAgentCredentialUpdateListenerProxy::initWithServiceName(*testServiceName_)
                                  : _HZAgentCredentialUpdateListenerProxy::init();
    }
    return listenerProxy;
}

namespace {

// Rules shared by both objects: an agent refusal keeps its texts, anything else goes under 1004.
outside::Error wrapped(const outside::Error& error) {
    // A recognised refusal is rebuilt from its code and domain, and the rebuilt user info goes
    // into the authorization error. Any other error is kept whole as the underlying error, so its
    // own domain and code remain readable.
    if (auto refusal = _HZCredentialUpdateError::from(error)) {
        return HZMakeAuthorizationError(HZAuthorizationErrorCode::failed, refusal->error().userInfo);
    }
    outside::Error result = HZMakeAuthorizationError(HZAuthorizationErrorCode::failed);
    result.setUnderlyingError(error);
    return result;
}

}  // namespace

// The pass-through test comes first because wrapping would bury an authorization error's own code
// beneath 1004. With the flag false, such an error is wrapped like the rest.
outside::Error HZCredentialReporting::mapError(const outside::Error& error, bool passesAuthorizationErrors) {
    if (passesAuthorizationErrors && error.domain == HZAuthorizationErrorDomain) return error;
    return wrapped(error);
}

// Builds the closure that receives the agent's answer. It captures the flag by value and not
// `this`, and mapError is static, so the reporting object may be gone when the answer comes. An
// empty completion is skipped, because calling an empty std::function throws. The macro moves from
// its argument, so a method can use it only once per completion.
#define HZ_REPORT_COMPLETION(completion)                                                                          \
    [pass = passesAuthorizationErrors_, completion = std::move(completion)](std::optional<outside::Error> error) { \
        if (!completion) return;                                                                                  \
        if (!error) return completion({});                                                                        \
        completion(mapError(*error, pass));                                                                       \
    }

void HZCredentialReporting::reportPublicKeyCredentialUpdate(const std::string& relyingPartyIdentifier, const outside::Data& userHandle,
                                                            const std::string& newName, Completion completion) {
    // The flag is read and encoded at the time of the call, so each report carries the setting
    // that held when it was made.
    auto options = HZCredentialUpdateOptions{shouldShowNotifications()}.encoded();
    madeListenerProxy()->reportPublicKeyCredentialUpdateForRelyingParty(relyingPartyIdentifier, userHandle, newName, options,
                                                                    HZ_REPORT_COMPLETION(completion));
}

void HZCredentialReporting::reportUnknownPublicKeyCredential(const std::string& relyingPartyIdentifier, const outside::Data& credentialID,
                                                             Completion completion) {
    auto options = HZCredentialUpdateOptions{shouldShowNotifications()}.encoded();
    madeListenerProxy()->reportUnknownPublicKeyCredentialForRelyingParty(relyingPartyIdentifier, credentialID, options,
                                                                     HZ_REPORT_COMPLETION(completion));
}

void HZCredentialReporting::reportAllAcceptedPublicKeyCredentials(const std::string& relyingPartyIdentifier, const outside::Data& userHandle,
                                                                  const std::vector<outside::Data>& acceptedCredentialIDs,
                                                                  Completion completion) {
    auto options = HZCredentialUpdateOptions{shouldShowNotifications()}.encoded();
    // The list of identifiers is handed on as given, whether empty or holding duplicates.
    madeListenerProxy()->reportAllAcceptedPublicKeyCredentialsForRelyingParty(relyingPartyIdentifier, userHandle, acceptedCredentialIDs,
                                                                          options, HZ_REPORT_COMPLETION(completion));
}

void HZCredentialReporting::reportUnusedPasswordCredential(const std::string& domain, const std::string& userName, Completion completion) {
    auto options = HZCredentialUpdateOptions{shouldShowNotifications()}.encoded();
    madeListenerProxy()->reportUnusedPasswordCredentialForDomain(domain, userName, options, HZ_REPORT_COMPLETION(completion));
}

#undef HZ_REPORT_COMPLETION

HZCredentialUpdater::HZCredentialUpdater() : HZCredentialUpdater(std::nullopt) {}

// The default constructor ends here too, with no service name. The false makes mapError wrap
// authorization errors as well. The pointer returned by the call in the body can be dropped, as
// the object keeps its own in listenerProxy.
HZCredentialUpdater::HZCredentialUpdater(std::optional<std::string> testServiceName) : HZCredentialReporting(std::move(testServiceName), false) {
    // The updater's connection exists from the start.
    madeListenerProxy();
}

namespace {

// Gathers bundle identifiers from the extension manager's answer. The set folds several extensions
// of one app into a single entry.
void enabledProviderApps(std::function<void(std::optional<std::set<std::string>>, std::optional<outside::Error>)> completion) {
    auto manager = XJCredentialProviderExtensionManager::sharedManager();
    manager->getEnabledExtensionsWithCompletion([completion](XJCredentialProviderExtensionManager::ExtensionList extensions,
                                                             std::optional<outside::Error> error) {
        // An error wins over any extensions delivered with it, so the receiver gets either a set
        // or an error, not both.
        if (error) return completion(std::nullopt, std::move(error));
        std::set<std::string> bundleIDs;
        for (const auto& extension : extensions) {
            // Null entries and extensions without a containing app have no identifier to give and
            // are passed over.
            if (extension && extension->containingApp()) bundleIDs.insert(extension->containingApp()->bundleIdentifier);
        }
        completion(std::move(bundleIDs), std::nullopt);
    });
}

}  // namespace

HZCredentialDataManager::HZCredentialDataManager() : HZCredentialReporting(std::nullopt, true) {
    // The core library answers from this process's credential provider extensions.
    static std::once_flag installed;
    // The source belongs to the core class and not to one object, so it is installed once per
    // process. call_once makes a second constructor running at the same time wait until the source
    // is in place. The constructor taking a service name leaves it alone.
    std::call_once(installed, [] { JWXCredentialDataManager::setEnabledCredentialProviderAppBundleIDsSource(enabledProviderApps); });
}

// Shares the pass-through rule of the plain constructor. The source is only stored here and
// reaches the core manager when that is first made.
HZCredentialDataManager::HZCredentialDataManager(std::string testServiceName, BundleIDsSource bundleIDs)
    : HZCredentialReporting(std::move(testServiceName), true), bundleIDs_(std::move(bundleIDs)) {}

// Has a mutex of its own, so making the core manager does not hold up reports or changes to the
// options. A source set at construction is chosen over the one installed for the class.
std::shared_ptr<JWXCredentialDataManager> HZCredentialDataManager::madeCoreCredentialDataManager() {
    std::lock_guard guard(coreMutex_);
    if (!coreCredentialDataManager) {
        coreCredentialDataManager = bundleIDs_ ? std::make_shared<JWXCredentialDataManager>(bundleIDs_) : std::make_shared<JWXCredentialDataManager>();
    }
    return coreCredentialDataManager;
}

// The completion must not be empty, as it is called without a test. The closure holds only the
// completion, so it does not depend on this object staying alive.
void HZCredentialDataManager::enabledCredentialProviderAppBundleIDs(std::function<void(outside::Result<std::set<std::string>>)> completion) {
    madeCoreCredentialDataManager()->getEnabledCredentialProviderAppBundleIDsWithCompletionHandler([completion = std::move(completion)](
                                                                                                  std::optional<std::set<std::string>> ids,
                                                                                                  std::optional<outside::Error> error) {
        if (error) return completion(*error);
        completion(ids.value_or(std::set<std::string>{}));
    });
}

void HZCredentialDataManager::save(const HZPasswordCredential&, const HZAutoFillURLScope&, const std::optional<std::string>&,
                                   const JWXPresentationAnchor&, Completion completion) {
    // Runs before save returns, so a caller must not hold a lock that its completion also takes.
    completion(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "The request is unavailable on halvoOS"));
}

void HZCredentialDataManager::save(const HZPasswordCredential&, const HZAutoFillScope&, const std::optional<std::string>&,
                                   const JWXPresentationAnchorRef&, Completion completion) {
    completion(HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "The request is unavailable on halvoOS"));
}

namespace {

// Turns a Status into an optional error: success becomes nullopt, failure the error itself. The
// returned function is non-empty even when `completion` is, so the absent case is dealt with here
// once the answer arrives.
HZCredentialReporting::Completion toErrorCompletion(_HZCredentialDataManagerWrapper::ErrorCompletion completion) {
    return [completion = std::move(completion)](outside::Status status) {
        if (!completion) return;
        completion(status ? std::nullopt : std::optional<outside::Error>(status.error()));
    };
}

// Each operation runs as a task of its own on the shared pool, the call returning at once; the
// completion comes on whichever thread ends it.
void startTask(std::function<void()> work) { outside::dispatch::Queue::global()->async(std::move(work)); }

}  // namespace

void _HZCredentialDataManagerWrapper::reportPublicKeyCredentialUpdateForRelyingPartyIdentifier(const std::string& relyingParty,
                                                                                               const outside::Data& userHandle,
                                                                                               const std::string& newName,
                                                                                               ErrorCompletion completion) {
    // The arguments are copied into the task because the caller's references may be gone when it
    // runs, and the shared manager pointer keeps the manager alive if the wrapper is destroyed
    // first. `mutable` lets the completion be moved out, so the task is good for one run.
    startTask([manager = _manager, relyingParty, userHandle, newName, completion = std::move(completion)]() mutable {
        manager->reportPublicKeyCredentialUpdate(relyingParty, userHandle, newName, toErrorCompletion(std::move(completion)));
    });
}

void _HZCredentialDataManagerWrapper::reportUnknownPublicKeyCredentialForRelyingPartyIdentifier(const std::string& relyingParty,
                                                                                                const outside::Data& credentialID,
                                                                                                ErrorCompletion completion) {
    // The notification flag is read when the task runs, not when this method is called. A change
    // made through the wrapper straight after the call can still affect this report.
    startTask([manager = _manager, relyingParty, credentialID, completion = std::move(completion)]() mutable {
        manager->reportUnknownPublicKeyCredential(relyingParty, credentialID, toErrorCompletion(std::move(completion)));
    });
}

void _HZCredentialDataManagerWrapper::reportAllAcceptedPublicKeyCredentialsForRelyingPartyIdentifier(
    const std::string& relyingParty, const outside::Data& userHandle, const std::vector<outside::Data>& acceptedCredentialIDs,
    ErrorCompletion completion) {
    // Each report is a separate task, and nothing here orders one after another. A caller that
    // needs one report finished before the next has to wait for its completion.
    startTask([manager = _manager, relyingParty, userHandle, acceptedCredentialIDs, completion = std::move(completion)]() mutable {
        manager->reportAllAcceptedPublicKeyCredentials(relyingParty, userHandle, acceptedCredentialIDs, toErrorCompletion(std::move(completion)));
    });
}

void _HZCredentialDataManagerWrapper::reportUnusedPasswordCredentialForDomain(const std::string& domain, const std::string& userName,
                                                                              ErrorCompletion completion) {
    // Making the wrapper creates no proxy; the first report task to run does that, on the queue's
    // thread.
    startTask([manager = _manager, domain, userName, completion = std::move(completion)]() mutable {
        manager->reportUnusedPasswordCredential(domain, userName, toErrorCompletion(std::move(completion)));
    });
}

void _HZCredentialDataManagerWrapper::getEnabledCredentialProviderAppBundleIDsWithCompletionHandler(
    std::function<void(std::optional<std::set<std::string>>, std::optional<outside::Error>)> completion) {
    startTask([manager = _manager, completion = std::move(completion)]() mutable {
        // The manager needs a completion it can call, so it gets this closure, and the wrapper's
        // possibly absent one is tested inside. The result is split so that exactly one of the two
        // arguments is filled; an empty set still counts as an answer.
        manager->enabledCredentialProviderAppBundleIDs([completion = std::move(completion)](outside::Result<std::set<std::string>> ids) {
            if (!completion) return;
            if (!ids) return completion(std::nullopt, ids.error());
            completion(std::move(*ids), std::nullopt);
        });
    });
}
