// On internal installs a command-line tool may start an automatic password change for one
// saved account: it stores a small JSON object ({"savedAccountUUID": "...", "triggeredByTool":
// true}) as a non-synchronisable item of the secure item store (access group and account
// below, no service) and posts the system-wide notification named below. The listener reads
// the item, deletes it, finds the account and enqueues it with the trigger event `tool`. On any
// other install the notification is ignored and the item left alone.
//
// Main queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

class VXAccountStore;
class VXAutomaticPasswordChangeManaging;

inline constexpr std::string_view automaticPasswordChangeCLITriggerAccountName = "AutomaticPasswordChangeTrigger";
inline constexpr std::string_view automaticPasswordChangeCLINotificationName = "com.zantic.Tallykeep.AutomaticPasswordChange.trigger";
inline constexpr std::string_view automaticPasswordChangeCLIVaultringAccessGroup = "com.zantic.Tallykeep.LocalState";
inline constexpr std::string_view automaticPasswordChangeCLIAgentLogsPathAccountName = "AutomaticPasswordChangeAgentLogsPath";

struct AutomaticPasswordChangeCLITrigger {
    // Adds a listener for the notification (each call one more) that holds both strongly, and
    // answers its token. `vaultDirectory`: the secure item store the item is read from.
    static std::int32_t registerListener(std::shared_ptr<VXAccountStore> accountStore,
                                         std::shared_ptr<VXAutomaticPasswordChangeManaging> automaticPasswordChangeManager,
                                         std::filesystem::path vaultDirectory = {});
    // Reads and consumes the trigger item once, as a notification does.
    static void handleTrigger(const std::shared_ptr<VXAccountStore>& accountStore,
                              const std::shared_ptr<VXAutomaticPasswordChangeManaging>& automaticPasswordChangeManager,
                              const std::filesystem::path& vaultDirectory);
};
