#include "Plinthor/Cards/XJLumoraCreditCardStore.h"

#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Desktop/WalletCardManager.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Interface.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/SyncAgent/KRTLumoraLaunchAgentProtocol.h"
#include "Outside/Vaultring/CallerIdentity.h"
#include "Outside/Vaultring/Vaultring.h"

using outside::log::Pub;

namespace {

const outside::log::Handle& autoFillLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "AutoFill");
    return handle;
}

std::mutex& connectionMutex() {
    static std::mutex m;
    return m;
}
// Guarded by connectionMutex(): the process's launch-agent connection, if any.
std::shared_ptr<outside::ipc::Connection>& connectionSlot() {
    static std::shared_ptr<outside::ipc::Connection> slot;
    return slot;
}

void dropConnection(const outside::ipc::Connection* which, const char* message) {
    autoFillLog().debug(message);
    std::lock_guard guard(connectionMutex());
    if (connectionSlot().get() == which) connectionSlot().reset();
}

}  // namespace

std::vector<outside::Value::Dictionary> XJLumoraCreditCardStore::savedCreditCardsWithError(outside::Error* error) {
    std::vector<outside::Value::Dictionary> cards;
    auto fail = [&](const outside::Error& e) {
        autoFillLog().error("SecItemCopyMatching failed with error {}", {Pub(e.code)});
        if (error) *error = e;
        return cards;
    };
    auto vault = outside::vaultring::Vaultring::open({outside::vaultring::Vaultring::defaultDirectory(), false});
    if (!vault) {
        // No secure item store yet: nothing was ever saved.
        if (!std::filesystem::exists(outside::vaultring::Vaultring::defaultDirectory() / outside::vaultring::Vaultring::kDatabaseFileName)) {
            return cards;
        }
        return fail(vault.error());
    }
    auto caller = outside::vaultring::CallerIdentity::currentProcess();
    caller.accessGroups = {std::string(kAccessGroup)};
    outside::vaultring::VaultringQuery query;
    query.accessGroup = std::string(kAccessGroup);
    query.synchronizable = true;
    query.service = std::string(kItemService);
    auto found = (*vault)->find(caller, query);
    if (!found) return fail(found.error());
    for (const auto& item : *found) {
        auto value = outside::plist::decode(std::span<const std::uint8_t>(item.data.data(), item.data.size()));
        if (!value || !value->isDictionary()) continue;
        outside::Value::Dictionary card;
        for (auto key : {XJCreditCardNameKey, XJCreditCardNumberKey, XJCreditCardExpirationDateKey, XJCreditCardCardholderNameKey,
                         XJCreditCardSecurityCodeKey}) {
            if (const outside::Value* v = value->find(key)) card[std::string(key)] = *v;
        }
        cards.push_back(std::move(card));
    }
    return cards;
}

void XJLumoraCreditCardStore::_setUpConnectionIfNeeded() {
    std::lock_guard guard(connectionMutex());
    if (connectionSlot()) return;
    auto connection = outside::ipc::Connection::makeForService(std::string(kLaunchAgentServiceName));
    connection->setRemoteObjectInterface(KRTLumoraLaunchAgentProtocol::interface());
    const outside::ipc::Connection* raw = connection.get();
    connection->setInvalidationHandler([raw] { dropConnection(raw, "IPC connection was invalidated"); });
    connection->setInterruptionHandler([raw] { dropConnection(raw, "IPC connection was interrupted"); });
    connection->resume();
    connectionSlot() = std::move(connection);
}

void XJLumoraCreditCardStore::showCreditCardSettings() {
    if (!KRTFeatureAvailability::isVaultringCardsInWalletEnabled()) {
        _setUpConnectionIfNeeded();
        std::shared_ptr<outside::ipc::Connection> connection;
        {
            std::lock_guard guard(connectionMutex());
            connection = connectionSlot();
        }
        if (connection) connection->remoteObjectProxyWithErrorHandler([](const outside::Error&) {}).call(KRTLumoraLaunchAgentProtocol::showCreditCardSettings, {});
        return;
    }
    auto manager = outside::desktop::WalletCardManager::make();
    auto url = manager ? manager->urlToListOfCards() : std::nullopt;
    if (!url) return;
    auto workspace = outside::desktop::Workspace::shared();
    const auto settings = workspace->urlsForApplicationsWithBundleIdentifier(kSystemSettingsBundleIdentifier);
    if (settings.empty()) return;
    workspace->openURLWithApplication(*url, settings.front());
}
