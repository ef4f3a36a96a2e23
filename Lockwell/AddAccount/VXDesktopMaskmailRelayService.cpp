/*
 * Answers the relay service's calls on the spot with fixed results: the create feature counts as
 * not usable, and each look-up, creation or listing fails with the same error. Only the primary
 * account's identifier comes from live data, read from the vendor account store at each call.
 */
#include "Lockwell/AddAccount/VXDesktopMaskmailRelayService.h"

#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace {

// One error for the three address calls, so their callers see the same domain and code whichever
// they made.
outside::Error unavailable() {
    return outside::Error::withDescription(VXDesktopMaskmailRelayService::errorDomain,
                                           static_cast<std::int64_t>(VXDesktopMaskmailRelayService::ErrorCode::RelayUnavailable),
                                           "The relay e-mail service of the vendor's cloud is not available on this desktop.");
}

}  // namespace

VXDesktopMaskmailRelayService::VXDesktopMaskmailRelayService(std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts)
    : accounts_(accounts ? std::move(accounts) : outside::vendoraccounts::VendorAccountStore::defaultStore()) {}

void VXDesktopMaskmailRelayService::fetchFeature(const std::string& featureIdentifier, std::function<void(outside::Result<bool>)> completion) {
    // An unknown feature is an error, while the known one succeeds with the value false, so a
    // caller can tell "not usable" from "no such feature".
    if (featureIdentifier != VXMaskmailManager::maskmailCreateFeature) {
        completion(outside::Error::withDescription(errorDomain, static_cast<std::int64_t>(ErrorCode::UnknownFeature),
                                                   "No such cloud feature: " + featureIdentifier));
        return;
    }
    // The vendor's cloud subscription, which grants the feature, cannot be had on this desktop.
    completion(false);
}

// Empty when there is no store or no primary account.
std::optional<std::string> VXDesktopMaskmailRelayService::primaryAccountAlternateIdentifier() {
    auto account = accounts_ ? accounts_->primaryAccount() : std::nullopt;
    if (!account) return std::nullopt;
    return account->altDSID;
}

// The completion runs inside this call, so a caller must be ready for the answer before it asks.
void VXDesktopMaskmailRelayService::lookUpAddress(const RequestContext&, AddressCompletion completion) { completion(unavailable()); }

void VXDesktopMaskmailRelayService::fetchAddress(const RequestContext&, const std::optional<std::string>&, AddressCompletion completion) {
    completion(unavailable());
}

void VXDesktopMaskmailRelayService::listAddresses(const std::string&,
                                                  std::function<void(outside::Result<std::optional<std::vector<std::string>>>)> completion) {
    completion(unavailable());
}

std::string VXDesktopMaskmailRelayService::mailDomainSuffix() const { return "@maskmail.nimbra.com"; }
