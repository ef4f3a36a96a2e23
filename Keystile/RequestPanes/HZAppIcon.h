// The source of an application's icon in the credential panes: the password manager's own
// icon, the icon of the application with a bundle identifier, or image data with its scale
// (an icon another device sent). Equal and hashed by case and payload (data byte for byte).
//
// A plain value; any thread.
#pragma once

#include <cstddef>
#include <string>

#include "Outside/Base/Value.h"

struct HZAppIcon {
    enum class Case { passwordManager, bundleIdentifier, data };
    Case kind = Case::passwordManager;
    std::string identifier;   // bundleIdentifier
    outside::Data imageData;  // data
    double iconScale = 0;     // data

    static HZAppIcon passwordManager() { return {}; }
    static HZAppIcon forBundleIdentifier(std::string bundleIdentifier) { return {Case::bundleIdentifier, std::move(bundleIdentifier), {}, 0}; }
    static HZAppIcon fromData(outside::Data data, double scale) { return {Case::data, {}, std::move(data), scale}; }

    bool operator==(const HZAppIcon&) const = default;
    std::size_t hashValue() const;
};

template <>
struct std::hash<HZAppIcon> {
    std::size_t operator()(const HZAppIcon& icon) const noexcept { return icon.hashValue(); }
};
