// What the application registry knows of one installed bundle: an application or one of the
// extensions it ships. Records come from the manifests the registry reads; they are plain
// values and may be copied between threads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

namespace outside::desktop {

enum class BundleRecordKind { Application, ApplicationExtension };

struct BundleRecord {
    BundleRecordKind kind = BundleRecordKind::Application;
    std::string bundleIdentifier;
    // The signing team; nothing for an unsigned bundle.
    std::optional<std::string> teamIdentifier;
    std::string localizedName;
    // The program the bundle runs (canonical path); empty when the bundle has none.
    std::filesystem::path executable;
    // The manifest the record was read from (the bundle's location).
    std::filesystem::path bundleURL;
    Value::Dictionary entitlements;
    // Extensions only: the application that contains it, the extension point it serves and its
    // declared attributes (what the extension says it supports).
    std::optional<std::string> containingBundleIdentifier;
    std::optional<std::string> extensionPointIdentifier;
    Value::Dictionary attributes;
    // A placeholder stands for an application that is being installed and cannot run yet.
    bool isPlaceholder = false;

    // "<team>.<bundle identifier>", or the bundle identifier alone when unsigned.
    std::string applicationIdentifier() const;
    bool isApplication() const { return kind == BundleRecordKind::Application; }
    bool boolAttribute(std::string_view name) const;
};

}  // namespace outside::desktop
