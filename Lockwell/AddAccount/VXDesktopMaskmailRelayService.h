// The relay e-mail address service as this desktop has it: the vendor account service's primary
// account comes from the vendor account store; the cloud feature service and the relay
// controller of the vendor's cloud are not on this desktop. The feature "mail.maskmail.create"
// is answered as not usable, and a look-up, creation or listing that is asked all the same
// fails with RelayUnavailable, so the manager offers no relay address and recognises none.
//
// Thread-safe; every answer is given before the call returns.
#pragma once

#include <memory>

#include "Lockwell/AddAccount/VXMaskmailManager.h"

namespace outside::vendoraccounts {
class VendorAccountStore;
}

class VXDesktopMaskmailRelayService final : public VXMaskmailRelayService {
public:
    static constexpr const char* errorDomain = "com.zantic.Lockwell.VXDesktopMaskmailRelayService";
    enum class ErrorCode : std::int64_t { RelayUnavailable = 1, UnknownFeature = 2 };

    // Over the vendor account store; null: its default store.
    explicit VXDesktopMaskmailRelayService(std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts = nullptr);

    void fetchFeature(const std::string& featureIdentifier, std::function<void(outside::Result<bool>)> completion) override;
    std::optional<std::string> primaryAccountAlternateIdentifier() override;
    void lookUpAddress(const RequestContext& context, AddressCompletion completion) override;
    void fetchAddress(const RequestContext& context, const std::optional<std::string>& hostWindow, AddressCompletion completion) override;
    void listAddresses(const std::string& alternateIdentifier,
                       std::function<void(outside::Result<std::optional<std::vector<std::string>>>)> completion) override;
    std::string mailDomainSuffix() const override;

private:
    std::shared_ptr<outside::vendoraccounts::VendorAccountStore> accounts_;
};
