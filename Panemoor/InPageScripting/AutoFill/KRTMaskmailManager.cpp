/*
 * Answers whether a masked e-mail address exists for a web address, can be created, or cannot, and
 * on request has one provisioned. Lookup and provisioning share performOperation, which checks the
 * account, then the excluded domain, then the e-mail controller, and stops at the first that
 * settles the answer. Only after these does it ask the controller, and only a reply that no
 * address exists leads on to the eligibility check. States such as a missing account come back as
 * records; errors are kept for a missing service or a failed request.
 */
#include "Panemoor/InPageScripting/AutoFill/KRTMaskmailManager.h"

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTPrimaryZanticAccountObserver.h"
#include "Outside/Velloway/Privacy/KRTCloudSubscriptionFeatureAvailabilityObserver.h"

using namespace outside;

namespace {

const log::Handle& maskmailLog() {
    static const log::Handle handle("com.zantic.Panemoor", "Maskmail");
    return handle;
}

}  // namespace

// Built on the first call and shared from then on. It starts without an e-mail controller, so
// until setCollaborators supplies one, requests that pass the account and domain checks end in an
// error.
KRTMaskmailManager& KRTMaskmailManager::sharedManager() {
    static KRTMaskmailManager manager(KRTPrimaryZanticAccountObserver::sharedObserver(),
                                      KRTCloudSubscriptionFeatureAvailabilityObserver::provisionNewMaskmailAvailabilityObserver(), nullptr);
    return manager;
}

KRTMaskmailManager::KRTMaskmailManager(std::shared_ptr<KRTPrimaryZanticAccountObserver> accountObserver,
                                       std::shared_ptr<KRTCloudSubscriptionFeatureAvailabilityObserver> availabilityObserver,
                                       std::shared_ptr<KRTPrivateEmailController> privateEmailController) {
    setCollaborators(std::move(accountObserver), std::move(availabilityObserver), std::move(privateEmailController));
}

void KRTMaskmailManager::setCollaborators(std::shared_ptr<KRTPrimaryZanticAccountObserver> accountObserver,
                                          std::shared_ptr<KRTCloudSubscriptionFeatureAvailabilityObserver> availabilityObserver,
                                          std::shared_ptr<KRTPrivateEmailController> privateEmailController) {
    accountObserver_ = std::move(accountObserver);
    availabilityObserver_ = std::move(availabilityObserver);
    privateEmailController_ = std::move(privateEmailController);
}

void KRTMaskmailManager::getRecordForURL(const std::string& url, RecordCompletion completion) {
    performOperation(Operation::Lookup, url, std::move(completion));
}

void KRTMaskmailManager::provisionRecordForURL(const std::string& url, std::optional<std::string> hostWindow, RecordCompletion completion) {
    // The interface provider goes in before the operation starts, so that it is in place when the
    // controller is asked for an address. This happens even if the account or domain check then
    // ends the request.
    if (auto controller = privateEmailController_) controller->installInterfaceProvider(std::move(hostWindow));
    performOperation(Operation::Provision, url, std::move(completion));
}

void KRTMaskmailManager::performOperation(Operation operation, const std::string& url, RecordCompletion completion) {
    auto parsed = URL::parse(url);
    // A web address that does not parse or has no host is not refused; it goes on with an empty
    // host, which the record then carries.
    const std::string host = parsed && parsed->host() ? *parsed->host() : std::string();
    // Falls back to the host itself when no high-level domain can be derived, which also makes the
    // second lookup below unnecessary.
    const std::string domain = highLevelDomain(host).value_or(host);
    maskmailLog().debug("Performing Maskmail operation. Looking up primary account altDSID.");
    // A missing observer, a missing identifier and an empty one all count as no account. The
    // completion is then called before this method returns, as in the other early exits.
    auto identifier = accountObserver_ ? accountObserver_->primaryAccountAlternateIdentifier() : std::nullopt;
    if (!identifier || identifier->empty()) {
        maskmailLog().info("Primary altDSID not available or empty. Returning record with state: {}.",
                           {log::Pub(KRTMaskmailRecordStateStringForRecordState(KRTMaskmailRecordState::NoPrimaryAccount))});
        return completion(KRTMaskmailRecord{host, KRTMaskmailRecordState::NoPrimaryAccount, std::nullopt});
    }
    maskmailLog().debug("Found primary account altDSID. Verifying domain eligibility against quirks list.");
    // The domain is compared, not the host, so hosts beneath the excluded domain are caught as
    // well.
    if (domain == KRTMaskmailQuirkDomain) {
        maskmailLog().info("Domain matches entry on quirks list. Returning record with state: {}.",
                           {log::Pub(KRTMaskmailRecordStateStringForRecordState(KRTMaskmailRecordState::CannotCreate))});
        return completion(KRTMaskmailRecord{host, KRTMaskmailRecordState::CannotCreate, std::nullopt});
    }
    maskmailLog().debug("Domain is not on the quirks list. Starting {}.",
                        {log::Pub(operation == Operation::Lookup ? "Lookup (Get Existing)" : "Fetch (Provision New)")});

    // The local pointer keeps this controller in use for the whole request, even if
    // setCollaborators replaces it between the two lookups.
    auto controller = privateEmailController_;
    if (!controller) {
        // Signed in, but the platform offers no private e-mail service to ask.
        Error error = Error::withDescription(std::string(KRTPrivateEmailErrorDomain), 0, "No private e-mail service is available.");
        maskmailLog().error("Failed to get Maskmail record with error: {}.", {log::Pub(error.localizedDescription())});
        return completion(error);
    }
    // Final step for lookups and provisioning alike. It captures the observer, host and completion
    // by value and not the manager, so a late reply depends on nothing the manager still holds.
    auto finish = [availability = availabilityObserver_, host, completion](Result<std::string> address) {
        if (address) {
            maskmailLog().info("Maskmail record exists. Returning record with state: {}.", {log::Pub(KRTMaskmailRecordStateStringForRecordState(KRTMaskmailRecordState::Exists))});
            return completion(KRTMaskmailRecord{host, KRTMaskmailRecordState::Exists, *address});
        }
        // Only the no-such-address error means that a new address might be created; any other
        // error goes to the caller unchanged.
        if (!address.error().is(KRTPrivateEmailErrorDomain, KRTPrivateEmailErrorNoSuchAddress)) {
            maskmailLog().error("Failed to get Maskmail record with error: {}.", {log::Pub(address.error().localizedDescription())});
            return completion(address.error());
        }
        maskmailLog().info("Maskmail record does not exist in local cache. Looking up whether account is eligible to create a new record.");
        auto answer = [host, completion](bool available) {
            const auto state = available ? KRTMaskmailRecordState::CanCreate : KRTMaskmailRecordState::CannotCreate;
            maskmailLog().info("Eligibility to create a new record: {}. Returning record with state: {}.",
                               {log::Pub(available ? "YES" : "NO"), log::Pub(KRTMaskmailRecordStateStringForRecordState(state))});
            completion(KRTMaskmailRecord{host, state, std::nullopt});
        };
        // Without an observer to ask, the account is taken as not eligible and the state is
        // CannotCreate.
        if (!availability) return answer(false);
        availability->getFeatureEligibilityWithCompletionHandler(answer);
    };
    if (operation == Operation::Provision) return controller->fetchOrCreateAddress(host, finish);
    // An address may be stored under the exact host or under its domain, so the host is tried
    // first and the domain after a failure. The second lookup is skipped when both names are
    // equal, and its reply alone decides when it runs. The record still names the host, whichever
    // lookup succeeded.
    controller->lookUpAddress(host, [controller, domain, host, finish](Result<std::string> address) {
        if (address || domain == host) return finish(std::move(address));
        controller->lookUpAddress(domain, finish);
    });
}
