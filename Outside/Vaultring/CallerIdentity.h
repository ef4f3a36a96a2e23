// Who is asking the secure item store: an application identifier and the access groups it is
// entitled to. Items live in exactly one access group; a caller sees and changes only items of
// its groups and adds items only to them. The inter-process layer fills this from the peer's
// credentials and entitlement manifest; in-process callers use currentProcess().
//
// A plain value type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace outside::vaultring {

// The access group of the saved accounts of the password manager and the browser.
inline constexpr std::string_view kSavedAccountsAccessGroup = "com.zantic.vorerodid";

struct CallerIdentity {
    std::string applicationIdentifier;
    // The first group is where an item goes when the caller names none.
    std::vector<std::string> accessGroups;

    bool mayUseAccessGroup(std::string_view group) const;

    // This process: entitled to the saved-accounts group unless setCurrentProcess() said else.
    static CallerIdentity currentProcess();
    // Programs with another entitlement manifest set their identity once at start.
    static void setCurrentProcess(CallerIdentity identity);
};

}  // namespace outside::vaultring
