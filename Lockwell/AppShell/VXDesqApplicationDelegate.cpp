#include "Lockwell/AppShell/VXDesqApplicationDelegate.h"

#include <algorithm>

#include "Lockwell/ImportExport/VXCredentialExchangeDataImportModel.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXCredentialImporter.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Error.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Keystile/CredentialExchange/HZCredentialImportManager.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"

bool VXDesqApplicationDelegate::continueUserActivity(const UserActivity& activity) {
    if (activity.activityType != credentialExchangeActivityType) return false;
    if (!activity.userInfo) return false;
    const auto* info = activity.userInfo->asDictionary();
    if (!info) return false;
    auto entry = info->find(credentialImportTokenKey);
    if (entry == info->end()) return false;
    const auto* token = entry->second.asData();
    if (!token || token->size() != 16) return false;
    outside::UUID::Bytes bytes{};
    std::copy(token->begin(), token->end(), bytes.begin());
    HZCredentialImportManager().importCredentials(outside::UUID(bytes), [store = importStore](outside::Result<HZExportedCredentialData> data) {
        if (!data) {
            namespace exchange = outside::credentialexchange;
            if (data.error().is(exchange::errorDomain, static_cast<std::int64_t>(exchange::ErrorCode::cancelled))) return;
            KRTLog::credentialExchange().error("Failed to import credentials. {}", {outside::log::Pub(loggerDescription(data.error()))});
            return;
        }
        auto importer = VXDependency<std::shared_ptr<VXCredentialImporter>>{VXDependencyKeyPaths::credentialImporter}.get();
        if (importer) importer->importModel.set(VXCredentialExchangeDataImportModel::make(std::move(data).value(), store));
    });
    return true;
}

std::optional<VXDesqApplicationDelegate::UserActivity> VXDesqApplicationDelegate::handedOverActivity(const char* activityType,
                                                                                                   const char* userInfo) {
    if (!activityType || !*activityType) return std::nullopt;
    UserActivity activity{activityType, std::nullopt};
    if (!userInfo || !*userInfo) return activity;
    auto decoded = outside::json::decode(userInfo);
    if (!decoded || !decoded->asDictionary()) return std::nullopt;
    auto info = *decoded->asDictionary();
    if (auto token = info.find(credentialImportTokenKey); token != info.end() && token->second.asString()) {
        if (auto uuid = outside::UUID::fromString(*token->second.asString())) {
            const auto& bytes = uuid->bytes();
            token->second = outside::Value(outside::Data(bytes.begin(), bytes.end()));
        }
    }
    activity.userInfo = outside::Value(std::move(info));
    return activity;
}

void VXDesqApplicationDelegate::applicationWillTerminate() {
    if (auto store = KRTSavedAccountStore::sharedStore()) store->savePendingChangesBeforeTermination();
}
