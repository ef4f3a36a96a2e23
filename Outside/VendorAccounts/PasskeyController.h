// Verifies a passkey sign-in of the device's primary vendor account for the vendor's own
// account site: the site's client data hash (and PRF salt) travel in the setup context's
// app-provided data, and the answer is the dictionary the site receives, untouched.
//
// The vendor's account servers do the verification, and this device has no connection to
// them: a request for the signed-in account is answered with VerificationUnavailable. A
// request for another account than the primary one gets NotSignedIn; one without
// app-provided data InvalidRequest. All errors are of kErrorDomain.
//
// The completion is called exactly once, on the calling thread, before verify returns (the
// answer needs no more than a look at the account store). Made fresh for each request.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace outside::vendoraccounts {

struct PasskeySetupContext {
    explicit PasskeySetupContext(std::string altDSID) : altDSID(std::move(altDSID)) {}
    std::string altDSID;
    Value::Dictionary appProvidedData;
};

class PasskeyController {
public:
    using VerifyCompletion = std::function<void(std::optional<Value::Dictionary>, std::optional<Error>)>;

    explicit PasskeyController(std::shared_ptr<VendorAccountStore> store = VendorAccountStore::defaultStore());
    void verifyWithContext(const PasskeySetupContext& context, VerifyCompletion completion);

private:
    std::shared_ptr<VendorAccountStore> store_;
};

}  // namespace outside::vendoraccounts
