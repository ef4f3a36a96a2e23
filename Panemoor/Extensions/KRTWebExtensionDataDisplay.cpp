// How an extension is named to the user and in process and inspection lists, and the colour
// its symbol stands on.
#include <array>

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Panemoor/Extensions/KRTExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/Extensions/KRTWebExtensionLocalization.h"

using outside::Value;

namespace {

// Chooses the texts that name an extension, preferring what the manifest declares and falling back
// step by step to engine or bundle data or the composed identifier. Names from the manifest pass
// through the extension's own localization, while the phrases around them pass through the host's,
// by way of one shared format helper. The symbol colour depends on the composed identifier alone.
std::optional<std::string> displayManifestString(const Value::Dictionary& manifest, std::string_view key) {
    auto it = manifest.find(key);
    if (it == manifest.end() || !it->second.asString()) return std::nullopt;
    return *it->second.asString();
}

}  // namespace

namespace krt_webextension_detail {

// The English format is also the lookup key, so changing any character of it at a call site
// changes which translation is found. If the translation can't be formatted with these arguments
// the English text is used, and failing that an empty string.
std::string displayFormat(std::string_view englishFormat, std::initializer_list<Value> arguments) {
    if (auto text = outside::formatLocalized(KRTLookUpLocalizedString(englishFormat), arguments)) return *text;
    auto english = outside::formatLocalized(englishFormat, arguments);
    return english ? *english : std::string();
}

}  // namespace krt_webextension_detail

using krt_webextension_detail::displayFormat;

std::optional<std::string> KRTWebExtensionData::displayShortName() const {
    if (auto shortName = displayManifestString(manifestDictionary(), "short_name")) return localization()->localizedStringForString(*shortName);
    return displayName();
}

// Here the caller supplies the fallback name, and displayName() is not called. The parameter hides
// the method of the same name.
std::optional<std::string> KRTWebExtensionData::_displayShortName(std::optional<std::string> displayName) const {
    if (auto shortName = displayManifestString(manifestDictionary(), "short_name")) return localization()->localizedStringForString(*shortName);
    return displayName;
}

// A manifest with version_name "2.0 beta" and version "2.0.1" shows "2.0 beta", as written and not
// localized. The bundle's short version is used only when the engine has none.
std::optional<std::string> KRTWebExtensionData::displayVersion() const {
    if (auto versionName = displayManifestString(manifestDictionary(), "version_name")) return versionName;
    if (auto engineVersion = version()) return engineVersion;
    if (extension_ && !extension_->record().shortVersion.empty()) return extension_->record().shortVersion;
    return std::nullopt;
}

std::string KRTWebExtensionData::processDisplayName() const {
    const std::string shortName = displayShortName().value_or(composedIdentifier_);
    auto controller = extensionsController();
    if (controller && controller->profileName())
        return displayFormat("%@ (%@) Lumora Web Extension", {Value(shortName), Value(*controller->profileName())});
    return displayFormat("%@ Lumora Web Extension", {Value(shortName)});
}

std::string KRTWebExtensionData::_remoteInspectionMenuTitle() const {
    return _remoteInspectionMenuTitle(displayShortName().value_or(composedIdentifier_));
}

std::string KRTWebExtensionData::_remoteInspectionMenuTitle(const std::string& shortName) const {
    const bool serviceWorker = backgroundPageIsServiceWorker();
    auto controller = extensionsController();
    if (controller && controller->hasNamedProfiles()) {
        // Named profiles may exist while this controller's profile has no name; the title then
        // keeps both dashes with nothing between them.
        const std::string profile = controller->profileName().value_or(std::string());
        return displayFormat(serviceWorker ? "%@ \u2014 %@ \u2014 Extension Service Worker " : "%@ \u2014 %@ \u2014 Extension Background Page ",
                             {Value(shortName), Value(profile)});
    }
    return displayFormat(serviceWorker ? "%@ \u2014 Extension Service Worker" : "%@ \u2014 Extension Background Page", {Value(shortName)});
}

KRTWebExtensionPlatterColor KRTWebExtensionData::_stableSymbolPlatterColor() const {
    using enum KRTWebExtensionPlatterColor;
    // The order and length of this list are part of the result: with ten entries the last decimal
    // digit of the hash picks the colour, so a hash ending in 4 gives Teal. Reordering or
    // extending it recolours existing extensions.
    static const std::array<KRTWebExtensionPlatterColor, 10> palette{Red, Orange, Yellow, Green, Teal, Blue, Indigo, Pink, Purple, Brown};
    // FNV-1a: the same in every launch, unlike the standard library's string hash.
    std::uint64_t hash = 14695981039346656037ull;
    // Bytes are read as unsigned so that those above 127 mix in the same way on every platform.
    // The product wraps at 64 bits, which is well defined for an unsigned type.
    for (unsigned char c : composedIdentifier_) hash = (hash ^ c) * 1099511628211ull;
    return palette[hash % palette.size()];
}
