// The relay e-mail address (Maskmail) service as the add-account sheet sees it: whether the
// user's account may create addresses, the address already issued for a site, and creating
// one. This system has no relay address service, so the manager says it is unavailable,
// knows no address and creates none; the sheet then never offers the option.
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
};
