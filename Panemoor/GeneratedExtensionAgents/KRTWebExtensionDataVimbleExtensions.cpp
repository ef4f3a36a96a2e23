/*
 * Each answer looks the record up afresh, and a missing store is treated just like a missing
 * record.
 */
#include "Panemoor/GeneratedExtensionAgents/KRTWebExtensionDataVimbleExtensions.h"

#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionIcons.h"

namespace KRTWebExtensionDataVimbleExtensions {

namespace {

KRTVimbleExtensionPtr vimbleExtensionRecord(const KRTWebExtensionData& data, const Database& database) {
    // The const reference also keeps the shared store alive if the call returns it by value, so it
    // stays valid for the lookup below.
    const auto& store = database ? database : KRTVimbleExtensionsDatabaseController::shared();
    return store ? store->vimbleExtension(data.wevcoreExtension()) : nullptr;
}

}  // namespace

outside::imaging::ImagePtr vimbleExtensionIcon(const KRTWebExtensionData& data, const Database& database) {
    return vimbleExtensionIconWithSize(data, KRTVimbleExtensionIcons::kDefaultIconSize, database);
}

outside::imaging::ImagePtr vimbleExtensionIconWithSize(const KRTWebExtensionData& data, outside::imaging::Size size, const Database& database) {
    auto record = vimbleExtensionRecord(data, database);
    // `size` counts only when a record is found; the default icon is asked for without it.
    return record ? KRTVimbleExtensionIcons::icon(*record, size) : KRTVimbleExtensionIcons::defaultIcon();
}

std::string vimbleExtensionUsageDescription(const KRTWebExtensionData& data, const Database& database) {
    auto record = vimbleExtensionRecord(data, database);
    return record ? record->usageDescription() : std::string();
}

}  // namespace KRTWebExtensionDataVimbleExtensions
