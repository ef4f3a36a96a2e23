/*
 * Builds the explanation's rows from a configuration and gives them value equality. The list holds
 * three fixed rows, of which only the first one's symbol depends on the configuration, and may end
 * with one more: search suggestions or location privacy, never both. Each row is made from a
 * symbol name, which becomes an image before the shared, const item is created. Equality and hash
 * treat images the same way, by symbol name where there is one, so rows built separately from
 * equal inputs can match.
 */
#include "Panemoor/StartPage/Privacy/KRTPrivateBrowsingExplanationItem.h"

#include <functional>
#include <optional>

#include "Outside/Base/Bundle.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Panemoor/Search/KRTSearchProviderDefinitions.h"
#include "Panemoor/StartPage/Privacy/KRTPrivacyProxyAvailabilityManager.h"

using outside::imaging::ImagePtr;

namespace {

// The English text is both the lookup key and the fallback, so rewording it also changes which
// translation is found. Without the bundle the key itself is shown.
std::string localized(const char* key) {
    auto bundle = outside::Bundle::named("Panemoor");
    return bundle ? bundle->localizedString(key, key) : std::string(key);
}

// Any kind other than the two named constants, including the configuration's default of 0, gets
// the plain lock.
const char* lockSymbolName(std::int64_t biometryType) {
    if (biometryType == kBiometryTypeFace) return "face.scan";
    if (biometryType == kBiometryTypeFingerprint) return "fingerprint";
    return "lock.fill";
}

std::optional<std::string> symbolName(const ImagePtr& image) {
    if (!image) return std::nullopt;
    return outside::imaging::symbolNameOfImage(*image);
}

// Two separately created images of the "clock" symbol are equal though their pointers differ.
// Images without a symbol name are equal only when they are the same object: the check on nameA
// keeps two absent names from counting as a match.
bool sameImage(const ImagePtr& a, const ImagePtr& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    auto nameA = symbolName(a);
    return nameA && nameA == symbolName(b);
}

// Must follow sameImage: images that share a name hash by that name, and only unnamed ones hash by
// address. Hashing every image by address would give equal items different hashes.
std::size_t hashOfImage(const ImagePtr& image) {
    if (!image) return 0;
    if (auto name = symbolName(image)) return std::hash<std::string>()(*name);
    return std::hash<const void*>()(image.get());
}

}  // namespace

KRTPrivateBrowsingExplanationItem::KRTPrivateBrowsingExplanationItem(ImagePtr image, std::string title, std::string message,
                                                                     bool limitedToPrivateBrowsing)
    : limitedToPrivateBrowsing_(limitedToPrivateBrowsing), image_(std::move(image)), message_(std::move(message)), title_(std::move(title)) {}

std::shared_ptr<const KRTPrivateBrowsingExplanationItem> KRTPrivateBrowsingExplanationItem::_initWithImage(ImagePtr image, std::string title,
                                                                                                          std::string message,
                                                                                                          bool limitedToPrivateBrowsing) {
    return std::make_shared<const KRTPrivateBrowsingExplanationItem>(std::move(image), std::move(title), std::move(message),
                                                                     limitedToPrivateBrowsing);
}

std::shared_ptr<const KRTPrivateBrowsingExplanationItem> KRTPrivateBrowsingExplanationItem::_initWithSymbolName(const std::string& symbolName,
                                                                                                               std::string title,
                                                                                                               std::string message,
                                                                                                               bool limitedToPrivateBrowsing) {
    return _initWithImage(outside::imaging::systemSymbolImage(symbolName), std::move(title), std::move(message), limitedToPrivateBrowsing);
}

bool KRTPrivateBrowsingExplanationItem::isEqual(const KRTPrivateBrowsingExplanationItem& other) const {
    return sameImage(image_, other.image_) && title_ == other.title_ && message_ == other.message_ &&
           limitedToPrivateBrowsing_ == other.limitedToPrivateBrowsing_;
}

// Leaves out limitedToPrivateBrowsing_, which isEqual does compare. Items that differ only there
// collide, but equal items still hash alike, which is what hashed containers need. A field added
// here must also be compared in isEqual.
std::size_t KRTPrivateBrowsingExplanationItem::hash() const {
    return hashOfImage(image_) ^ std::hash<std::string>()(message_) ^ std::hash<std::string>()(title_);
}

// For example, biometry type 1 with Google as the engine gives four rows, from the "fingerprint"
// symbol to the "sparkle.magnifyingglass" one; type 0 with neither an engine nor a proxy manager
// gives three, starting with "lock.fill".
std::vector<std::shared_ptr<const KRTPrivateBrowsingExplanationItem>> KRTPrivateBrowsingExplanationItem::itemsForConfiguration(
    const KRTPrivateBrowsingExplanationConfiguration& configuration) {
    std::vector<std::shared_ptr<const KRTPrivateBrowsingExplanationItem>> items;
    items.push_back(_initWithSymbolName(lockSymbolName(configuration.biometryType()), localized("Locked Private Browsing"),
                                        localized("Private Browsing windows lock when not in use."), true));
    items.push_back(_initWithSymbolName(
        "clock", localized("Advanced Tracking and Fingerprinting Protection"),
        localized("Helps prevent websites from tracking or identifying your device using advanced techniques."), true));
    items.push_back(_initWithSymbolName(
        "puzzlepiece.extension", localized("Enhanced Extension Control"),
        localized("Extensions with website access are off by default. They can be turned on later in Lumora Settings."), false));
    const auto& engine = configuration.privateBrowsingSearchEngine();
    const auto& proxy = configuration.privacyProxyAvailabilityManager();
    // Tested before the proxy, so with this engine the proxy manager isn't consulted at all. An
    // absent engine falls through to the proxy checks.
    if (engine && engine->shortName() == KRTSearchProviderShortNameGoogle) {
        items.push_back(_initWithSymbolName(
            "sparkle.magnifyingglass", localized("Search Suggestions"),
            localized("See search suggestions while in Private Browsing. Suggestions are on-device and based on popular searches."), true));
    } else if (proxy && !proxy->isPrivacyProxyPaidTierUnavailableInUserCountry() && proxy->isUserAccountInSubscriberTierForPrivacyProxy() &&
               proxy->isPrivacyProxyOnInNimbraSettings()) {
        // Needs a manager and all three of its answers: the paid tier isn't unavailable in the
        // country, the account subscribes, and the setting is on. If any fails, the list stays at
        // three rows.
        items.push_back(_initWithSymbolName("network.badge.shield.half.filled", localized("Nimbra Hushroute Location Privacy Enhancements"),
                                            localized("For Hushroute users, Private Browsing uses IP address locations based on your "
                                                      "country and time zone, rather than your general location."),
                                            false));
    }
    return items;
}
