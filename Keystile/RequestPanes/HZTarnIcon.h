// The icon of a credential pane header: a system symbol, a symbol from the platform's
// internal set, a named image in a bundle, an app's icon (by the app's bundle identifier) or a
// website's icon image (encoded image bytes). Equal and hashed by case and payload.
//
// A plain value; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HZTarnIcon {
    enum class Case { symbol, internalSymbol, bundleSymbol, appIcon, websiteIcon };
    Case kind = Case::symbol;
    std::string name;                // symbol and bundle image name, or the app's bundle identifier
    std::string bundle;              // bundleSymbol: the bundle holding the image
    std::vector<std::uint8_t> image; // websiteIcon

    static HZTarnIcon symbol(std::string name) { return {Case::symbol, std::move(name), {}, {}}; }
    static HZTarnIcon internalSymbol(std::string name) { return {Case::internalSymbol, std::move(name), {}, {}}; }
    static HZTarnIcon bundleSymbol(std::string name, std::string bundle) { return {Case::bundleSymbol, std::move(name), std::move(bundle), {}}; }
    static HZTarnIcon appIcon(std::string bundleIdentifier) { return {Case::appIcon, std::move(bundleIdentifier), {}, {}}; }
    static HZTarnIcon websiteIcon(std::vector<std::uint8_t> image) { return {Case::websiteIcon, {}, {}, std::move(image)}; }

    bool operator==(const HZTarnIcon&) const = default;
    std::size_t hashValue() const;
};
