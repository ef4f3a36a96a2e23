#include "Lockwell/AutomaticPasswordChange/AutomaticPasswordChangeCLITrigger.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Vaultring/CallerIdentity.h"
#include "Outside/Vaultring/Vaultring.h"

using outside::log::Priv;
using outside::log::Pub;

namespace {
const outside::log::Handle& cliLog() {
    static const outside::log::Handle handle("com.zantic.Lockwell", "automaticPasswordChangeCLI");
    return handle;
}

outside::vaultring::CallerIdentity caller() {
    return {outside::vaultring::CallerIdentity::currentProcess().applicationIdentifier,
            {std::string(automaticPasswordChangeCLIVaultringAccessGroup)}};
}

outside::vaultring::VaultringQuery triggerItem() {
    outside::vaultring::VaultringQuery query;
    query.account = std::string(automaticPasswordChangeCLITriggerAccountName);
    query.accessGroup = std::string(automaticPasswordChangeCLIVaultringAccessGroup);
    query.synchronizable = false;
    return query;
}

// The identifier the trigger names, with the item consumed; nothing when there is none to use.
std::optional<std::string> readTrigger(const std::filesystem::path& vaultDirectory) {
    auto vault = outside::vaultring::Vaultring::open({vaultDirectory.empty() ? outside::vaultring::Vaultring::defaultDirectory() : vaultDirectory, true});
    if (!vault) {
        cliLog().error("Failed to read trigger from vaultring: {}", {Pub(vault.error().code)});
        return std::nullopt;
    }
    auto found = (*vault)->find(caller(), triggerItem());
    if (!found) {
        cliLog().error("Failed to read trigger from vaultring: {}", {Pub(found.error().code)});
        return std::nullopt;
    }
    if (found->empty()) {
        cliLog().info("No trigger found in vaultring");
        return std::nullopt;
    }
    const std::string text(found->front().data.begin(), found->front().data.end());
    // Consumed whether or not its content is usable.
    (void)(*vault)->remove(caller(), triggerItem());
    auto json = outside::json::decode(text);
    if (!json || !(json->asDictionary() || json->asArray())) {
        cliLog().error("Trigger vaultring data is not valid JSON ({}, {} bytes)",
                       {Pub(json ? std::string("not an array or object") : json.error().debugDescription()), Pub(static_cast<std::int64_t>(text.size()))});
        return std::nullopt;
    }
    if (!json->asDictionary()) {
        cliLog().error("Trigger vaultring data is valid JSON but not a dictionary ({} bytes)", {Pub(static_cast<std::int64_t>(text.size()))});
        return std::nullopt;
    }
    const outside::Value* uuid = json->find("savedAccountUUID");
    if (!uuid || !uuid->asString()) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : *json->asDictionary()) keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        std::string joined;
        for (const auto& key : keys) joined += (joined.empty() ? "" : ", ") + key;
        auto shown = uuid ? outside::json::encode(*uuid) : outside::Result<std::string>(std::string("nil"));
        cliLog().error("Trigger JSON missing or invalid 'savedAccountUUID' (value: {}, keys: {})",
                       {Priv(shown ? *shown : std::string("?")), Pub(joined)});
        return std::nullopt;
    }
    if (const outside::Value* tool = json->find("triggeredByTool"); tool && tool->asBool() == std::optional<bool>(true))
        VXAutomaticPasswordChangeManager::triggeredByTool = true;
    return *uuid->asString();
}
}  // namespace

void AutomaticPasswordChangeCLITrigger::handleTrigger(const std::shared_ptr<VXAccountStore>& accountStore,
                                                      const std::shared_ptr<VXAutomaticPasswordChangeManaging>& manager,
                                                      const std::filesystem::path& vaultDirectory) {
    // Internal installs only: elsewhere the item is neither read nor deleted.
    if (!KRTFeatureAvailability::isInternalInstall()) return;
    const auto uuid = readTrigger(vaultDirectory);
    if (!uuid) return;
    cliLog().info("Received trigger: savedAccountUUID={}", {Pub(*uuid)});
    const auto& accounts = accountStore->accountsBySavedAccountUUID();
    const auto found = accounts.find(*uuid);
    if (found == accounts.end()) {
        cliLog().error("Account not found for savedAccountUUID={}", {Pub(*uuid)});
        return;
    }
    cliLog().info("Found account, enqueuing automatic password change...");
    outside::dispatch::Queue::main()->async([manager, account = found->second] {
        manager->enqueueRequestingPermissionIfNecessary(account, KRTSavedAccountSecurityUpgradeTask::TriggerEvent::tool, nullptr,
                                                        [](outside::Result<void> enqueued) {
                                                            if (enqueued) cliLog().info("Enqueue succeeded");
                                                            else cliLog().error("Enqueue failed: {}", {Pub(enqueued.error().debugDescription())});
                                                        });
    });
}

std::int32_t AutomaticPasswordChangeCLITrigger::registerListener(std::shared_ptr<VXAccountStore> accountStore,
                                                                 std::shared_ptr<VXAutomaticPasswordChangeManaging> manager,
                                                                 std::filesystem::path vaultDirectory) {
    const auto token = outside::ipc::SystemNotificationCenter::shared().addObserver(
        std::string(automaticPasswordChangeCLINotificationName), outside::dispatch::Queue::main(),
        [accountStore = std::move(accountStore), manager = std::move(manager), vaultDirectory = std::move(vaultDirectory)](const std::string&) {
            handleTrigger(accountStore, manager, vaultDirectory);
        });
    cliLog().info("Registered automatic password change CLI trigger listener");
    return static_cast<std::int32_t>(token);
}
