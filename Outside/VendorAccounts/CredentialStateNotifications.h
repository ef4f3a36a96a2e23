// The service's notices to apps that one of their vendor-account credentials changed state.
// An app registers its handler; when the user revokes a sign-in of that app (SignInController),
// the handler hears of it without a change report, and answers whether it handled it.
//
// A handler belongs to the app this process runs (callingApplication(), asked when a notice
// goes out): the notice reaches it when that app is the one the revocation names and runs in
// the process that revokes. Handlers are called on the serial queue
// "com.zantic.outside.VendorAccounts.notifications". Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

namespace outside::vendoraccounts {

class CredentialStateNotifications {
public:
    using Completion = std::function<void(bool handled, std::optional<Error> error)>;
    using Handler = std::function<void(const std::optional<Value>& changeReport, Completion completion)>;

    static CredentialStateNotifications& shared();

    // Registers the handler of this process's app; the token takes it back.
    std::uint64_t registerHandler(Handler handler);
    void unregisterHandler(std::uint64_t token);
    // Tells the handlers when `clientID` is this process's app (no report: the credential was
    // revoked).
    void notify(const std::string& clientID, std::optional<Value> changeReport);

private:
    struct Registration {
        std::uint64_t token;
        Handler handler;
    };
    std::mutex mutex_;
    std::uint64_t nextToken_ = 1;
    std::vector<Registration> registrations_;
};

}  // namespace outside::vendoraccounts
