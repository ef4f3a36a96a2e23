// What the application registry knows of one installed bundle: an application or one of the
// extensions it ships. Records come from the manifests the registry reads; they are plain
// values and may be copied between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"

namespace outside::desktop {

enum class BundleRecordKind { Application, ApplicationExtension };

struct BundleRecord {
    BundleRecordKind kind = BundleRecordKind::Application;
    std::string bundleIdentifier;
    // The signing team; nothing for an unsigned bundle.
    std::optional<std::string> teamIdentifier;
    // The name shown to people; the bundle identifier when the manifest names none.
    std::string localizedName;
    // Whether the manifest names the bundle itself ("localizedName"), or localizedName only
    // stands in with the bundle identifier.
    bool hasLocalizedName = false;
    // The name in other languages, by language tag (manifest key "localizedNames": {"de": ...}).
    std::map<std::string, std::string> localizedNames;
    // The version and the description the bundle shows people ("" when it names none).
    std::string shortVersion;
    std::string humanReadableDescription;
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
    // Applications only: a web app the browser installed (manifest key "isWebApp").
    bool isWebApp = false;
    // Applications only: the system keeps the person from running it (manifest key
    // "isRestricted"), and how it came to be installed ("installType", 0 when not said).
    bool isRestricted = false;
    std::int64_t installType = 0;
    // Applications only: the app's item identifier in the app store ("storeItemIdentifier";
    // none for an app installed from elsewhere) and whether it is a pre-release test build
    // ("isPreReleaseBuild").
    std::optional<std::string> storeItemIdentifier;
    bool isPreReleaseBuild = false;
    // Applications only: the name of the developer the app store shows for the app
    // ("developerName"; none when the manifest names none).
    std::optional<std::string> developerName;
    // The files the signature seals ("codeResources": path relative to the manifest's folder to
    // the hexadecimal SHA-256 digest); an extension carries its app's. None when the manifest
    // has no seal at all, which is not the same as a seal of no files. See CodeSigning.h.
    std::optional<std::map<std::string, std::string>> codeResources;
    // The bundle identifier of the same app or extension on the vendor's handheld system
    // ("kelvoOSBundleIdentifier"; none when it has no such twin).
    std::optional<std::string> kelvoOSBundleIdentifier;
    // The system the bundle was built for (1 desktop, 2 handheld, 6 handheld app rebuilt for
    // the desktop, ...) and the major.minor version of the SDK it was built with ("" unknown).
    std::int64_t platform = 1;
    std::string sdkVersion;
    // Applications only: the domains the app declares for services, as the associated-domains
    // service records them (see AssociatedDomains.h).
    Value::Array associatedDomains;

    // "<team>.<bundle identifier>", or the bundle identifier alone when unsigned.
    std::string applicationIdentifier() const;
    // The name shown to people of this language: its own entry, else that of its base language
    // ("de" for "de-CH"), else localizedName.
    std::string localizedNameForLanguage(std::string_view language) const;
    bool isApplication() const { return kind == BundleRecordKind::Application; }
    bool boolAttribute(std::string_view name) const;
};

}  // namespace outside::desktop
