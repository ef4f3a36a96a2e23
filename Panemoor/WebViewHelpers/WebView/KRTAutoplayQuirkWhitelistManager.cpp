#include "Panemoor/WebViewHelpers/WebView/KRTAutoplayQuirkWhitelistManager.h"

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"

using namespace outside;

namespace {

// A list of sites is small; anything larger is not one.
constexpr std::size_t kLargestList = 1 << 20;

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

std::shared_ptr<KRTAutoplayQuirkWhitelistSnapshot> snapshotAt(const std::filesystem::path& file) {
    auto bytes = readFile(file, kLargestList);
    return bytes ? KRTAutoplayQuirkWhitelistSnapshotTransformer().objectFromData(*bytes) : nullptr;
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
    : builtInWhitelistURL_(std::move(builtInWhitelistURL)),
      downloadsDirectoryURL_(std::move(downloadsDirectoryURL)),
      resourceName_(std::move(resourceName)),
      resourceVersion_(std::move(resourceVersion)),
      updateDateDefaultsKey_(std::move(updateDateDefaultsKey)),
      updateInterval_(updateInterval) {}

std::filesystem::path KRTAutoplayQuirkWhitelistManager::downloadedWhitelistPath() const {
    return downloadsDirectoryURL_ / (resourceName_ + "-" + resourceVersion_ + ".plist");
}

std::shared_ptr<KRTAutoplayQuirkWhitelistSnapshot> KRTAutoplayQuirkWhitelistManager::snapshot() {
    if (loaded_) return snapshot_;
    loaded_ = true;
    snapshot_ = snapshotAt(downloadedWhitelistPath());
    if (!snapshot_ && builtInWhitelistURL_) snapshot_ = snapshotAt(*builtInWhitelistURL_);
    return snapshot_;
}

void KRTAutoplayQuirkWhitelistManager::quirksForDomain(const std::string& domain, const std::function<void(std::uint64_t)>& completionHandler) {
    auto current = snapshot();
    completionHandler(current ? current->quirkTypeForDomain(domain) : 0);
}

void KRTAutoplayQuirkWhitelistManager::prepareForTermination() {}
