// The relay e-mail address (Maskmail) service as the add-account sheet and the details see it:
// whether the user's account may create addresses, the address already issued for a site,
// creating one, whether a user name is such an address, and opening the place where the user
// manages them. This system has no relay address service, so the manager says it is
// unavailable, knows no address, creates none, takes no user name for one and opens nothing;
// the sheet and the details then never offer the option.
//
// Queue contract: main queue only; completions are called on the main queue, never inside
// the call.
#pragma once

#include <functional>
#include <optional>
#include <string>

class VXMaskmailManager {
public:
    static VXMaskmailManager& shared();

    void isAvailable(std::function<void(bool)> completion) const;
    void existingAddress(const std::string& host, std::function<void(std::optional<std::string>)> completion) const;
    // `host` may be absent; the completion gets the new address, or nothing on failure.
    void createAddress(const std::optional<std::string>& host, std::function<void(std::optional<std::string>)> completion) const;
    // Whether `userName` is a relay address (issued for `highLevelDomain` where one is given).
    void isRelayAddress(const std::string& userName, const std::optional<std::string>& highLevelDomain,
                        std::function<void(bool)> completion) const;
    // Opens the settings where the user's relay addresses are managed.
    void openSettings() const;
};
