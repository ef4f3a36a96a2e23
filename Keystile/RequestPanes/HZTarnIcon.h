// The icon of a credential pane header: a system symbol, a symbol from the platform's
// internal set, a named image in a bundle, an app's icon (`HZAppIcon`) or a website's icon
// image (encoded image bytes). Equal and hashed by case and payload.
//
// A plain value; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Keystile/RequestPanes/HZAuthorizationUIContext.h"
#include "Keystile/RequestPanes/HZAppIcon.h"

struct HZTarnIcon {
    enum class Case { symbol, internalSymbol, bundleSymbol, appIcon, websiteIcon };
    Case kind = Case::symbol;
    std::string name;                // symbol and bundle image name
    std::string bundle;              // bundleSymbol: the bundle holding the image
    std::vector<std::uint8_t> image; // websiteIcon
    HZAppIcon app;                   // appIcon

    static HZTarnIcon symbol(std::string name) { return {Case::symbol, std::move(name), {}, {}, {}}; }
    static HZTarnIcon internalSymbol(std::string name) { return {Case::internalSymbol, std::move(name), {}, {}, {}}; }
    static HZTarnIcon bundleSymbol(std::string name, std::string bundle) { return {Case::bundleSymbol, std::move(name), std::move(bundle), {}, {}}; }
    static HZTarnIcon appIcon(HZAppIcon icon) { return {Case::appIcon, {}, {}, {}, std::move(icon)}; }
    static HZTarnIcon websiteIcon(std::vector<std::uint8_t> image) { return {Case::websiteIcon, {}, {}, std::move(image), {}}; }
    static HZTarnIcon lockSymbol() { return symbol("lock.fill"); }
    static HZTarnIcon passkeySymbol() { return symbol(HZAuthorizationUIContext::IconType::passkeySymbolName); }
    // Style 1: the library's own image of several security keys; any other: the key symbol.
    static HZTarnIcon securityKeySymbol(std::int64_t style) {
        return style == 1 ? bundleSymbol("SecurityKeysIcon", "Keystile") : internalSymbol("security.key");
    }
    static HZTarnIcon vorerodiDymbol() { return internalSymbol(HZAuthorizationUIContext::IconType::passwordInternalSymbolName); }
    // The system symbol of one kind of biometry (named after it).
    static HZTarnIcon biometrics(HZAuthorizationUIContext::IconType::Biometrics biometry) {
        return symbol(HZAuthorizationUIContext::IconType::rawValue(biometry));
    }
    // The header icon for a picker icon type.
    static HZTarnIcon fromIconType(const HZAuthorizationUIContext::IconType& icon);

    bool operator==(const HZTarnIcon&) const = default;
    std::size_t hashValue() const;
};
