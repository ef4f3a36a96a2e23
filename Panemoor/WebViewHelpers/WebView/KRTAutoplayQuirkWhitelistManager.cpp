#include "Panemoor/WebViewHelpers/WebView/KRTAutoplayQuirkWhitelistManager.h"

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"

using namespace outside;

namespace {

constexpr double kDefaultUpdateInterval = 86400;

std::optional<std::filesystem::path> builtInList() {
    auto bundle = Bundle::named("Panemoor");
    if (!bundle) return std::nullopt;
    return bundle->pathForResource("SitesAllowedToUseAutoplayQuirks", "plist");
}

double updateIntervalFromDefaults() {
    double interval = Defaults::standard()->doubleForKey(KRTDebugAutoplayWhitelistConfigurationUpdateIntervalKey);
    return interval == 0 ? kDefaultUpdateInterval : interval;
}

}  // namespace

std::shared_ptr<KRTAutoplayQuirkWhitelistSnapshot> KRTAutoplayQuirkWhitelistSnapshotTransformer::objectFromData(const Data& data) const {
    return KRTAutoplayQuirkWhitelistSnapshot::initWithSnapshotData(data);
}

KRTAutoplayQuirkWhitelistManager::KRTAutoplayQuirkWhitelistManager()
    : KRTAutoplayQuirkWhitelistManager(builtInList(), xdg::configHome() / "lumora", "SitesAllowedToUseAutoplayQuirks", "1",
                                       KRTAutoplayQuirksWhitelistConfigurationUpdateDateKey, updateIntervalFromDefaults()) {}

KRTAutoplayQuirkWhitelistManager::KRTAutoplayQuirkWhitelistManager(std::optional<std::filesystem::path> builtInWhitelistURL,
                                                                   std::filesystem::path downloadsDirectoryURL, std::string resourceName,
                                                                   std::string resourceVersion, std::string updateDateDefaultsKey,
                                                                   double updateInterval)
    : remotelyUpdatableDataController_(std::make_unique<KRTRemotelyUpdatableDataController<KRTAutoplayQuirkWhitelistSnapshot>>(
          0, std::move(builtInWhitelistURL), std::move(downloadsDirectoryURL), std::move(resourceName), std::move(resourceVersion),
          std::move(updateDateDefaultsKey), updateInterval, std::make_shared<const KRTAutoplayQuirkWhitelistSnapshotTransformer>())) {
    if (updateInterval != 0) remotelyUpdatableDataController_->setShouldAttemptToUpdateConfiguration(true);
}

void KRTAutoplayQuirkWhitelistManager::quirksForDomain(const std::string& domain, const std::function<void(std::uint64_t)>& completionHandler) {
    remotelyUpdatableDataController_->loadSnapshotIfNeededWithCompletionHandler(
        [&](std::shared_ptr<KRTAutoplayQuirkWhitelistSnapshot> snapshot) { completionHandler(snapshot ? snapshot->quirkTypeForDomain(domain) : 0); });
}

void KRTAutoplayQuirkWhitelistManager::prepareForTermination() { remotelyUpdatableDataController_->prepareForTermination(); }
