#include "Lockwell/AppShell/VXDesqApplicationDelegate.h"

#include <algorithm>

#include "Lockwell/ImportExport/VXCredentialExchangeDataImportModel.h"
#include "Lockwell/SecurityRecommendations/VXCredentialImporter.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Error.h"
#include "Keystile/CredentialExchange/HZCredentialExportManager.h"
#include "Keystile/CredentialExchange/HZCredentialImportManager.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"

VXDesqApplicationDelegate::VXDesqApplicationDelegate() : credentialImporter(VXDependencyKeyPaths::credentialImporter) {}

bool VXDesqApplicationDelegate::application(outside::ui::AppHost&, const outside::desktop::UserActivity& userActivity, RestorationHandler) {
    if (userActivity.activityType != HZCredentialExchangeActivity) return false;
    if (!userActivity.userInfo) return false;
    const auto& info = *userActivity.userInfo;
    auto entry = info.find(HZCredentialImportToken);
    if (entry == info.end()) return false;
    const auto* token = entry->second.asData();
    if (!token || token->size() != 16) return false;
    outside::UUID::Bytes bytes{};
    std::copy(token->begin(), token->end(), bytes.begin());
    // The fetch answers on the main queue; the importer is read there, once the data is in.
    HZCredentialImportManager().importCredentials(outside::UUID(bytes), [importer = credentialImporter](outside::Result<HZExportedCredentialData> data) {
        if (!data) {
            namespace exchange = outside::credentialexchange;
            if (data.error().is(exchange::errorDomain, static_cast<std::int64_t>(exchange::ErrorCode::cancelled))) return;
            KRTLog::credentialExchange().error("Failed to import credentials. {}", {outside::log::Pub(loggerDescription(data.error()))});
            return;
        }
        if (auto model = importer.get())
            model->importModel.set(VXCredentialExchangeDataImportModel::make(std::move(data).value(), KRTSavedAccountStore::sharedStore()));
    });
    return true;
}

std::optional<outside::desktop::UserActivity> VXDesqApplicationDelegate::handedOverActivity(const char* activityType, const char* userInfo) {
    if (!activityType || !*activityType) return std::nullopt;
    outside::desktop::UserActivity activity;
    activity.activityType = activityType;
    if (!userInfo || !*userInfo) return activity;
    auto decoded = outside::json::decode(userInfo);
    if (!decoded || !decoded->asDictionary()) return std::nullopt;
    auto info = *decoded->asDictionary();
    if (auto token = info.find(HZCredentialImportToken); token != info.end() && token->second.asString()) {
        if (auto uuid = outside::UUID::fromString(*token->second.asString())) {
            const auto& bytes = uuid->bytes();
            token->second = outside::Value(outside::Data(bytes.begin(), bytes.end()));
        }
    }
    activity.userInfo = std::move(info);
    return activity;
}

void VXDesqApplicationDelegate::applicationWillTerminate(const outside::Notification&) {
    if (auto store = KRTSavedAccountStore::sharedStore()) store->savePendingChangesBeforeTermination();
}
