// A standalone web app's manifest: read back from the information property list of the app's
// template bundle, written there when the site's manifest changed, and the values the web app
// derives from it (name, start URL, scope, display mode, category, icons), with their site
// quirks.
//
// Values attached to a manifest object live as long as it; a manifest is used on the main
// queue. The process's own web app manifest is read once and replaced when a newer one is
// written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"
#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/ApplicationManifest.h"

extern const char* const KRTWevApplicationManifestRootLevelKey;                     // "Manifest"
extern const char* const KRTWevApplicationManifestURLRootLevelKey;                  // "WevManifestURL"
extern const char* const KRTWevApplicationManifestIconKindRootLevelKey;             // "WevManifestIconKind"
extern const char* const KRTWevApplicationManifestLegacyIsSynthesizedRootLevelKey;  // "WevManifestIsSynthesized"

extern const char* const KRTWevApplicationManifestScopeKey;
extern const char* const KRTWevApplicationManifestNameKey;
extern const char* const KRTWevApplicationManifestShortNameKey;
extern const char* const KRTWevApplicationManifestStartURLKey;
extern const char* const KRTWevApplicationManifestIconsKey;
extern const char* const KRTWevApplicationManifestDisplayModeBrowserKey;

extern const char* const KRTWevApplicationManifestIconKindManifestIcon;  // "Manifest"
extern const char* const KRTWevApplicationManifestIconKindTouchIcon;     // "Touch"
extern const char* const KRTWevApplicationManifestIconKindFavicon;       // "Favicon"
extern const char* const KRTWevApplicationManifestIconKindMonogram;      // "Monogram"
extern const char* const KRTWevApplicationManifestIconKindCustomIcon;    // "Custom"

// "minimal-ui", "standalone", "fullscreen" for 1, 2, 3; none for anything else.
std::optional<std::string> KRTWevStringForManifestDisplayMode(std::int64_t mode);

using outside::webengine::ApplicationManifest;
using outside::webengine::ApplicationManifestPtr;

// The running web app's manifest, from its template bundle; none outside a web app.
ApplicationManifestPtr lumora_webAppManifest();
ApplicationManifestPtr lumora_manifestWithInfoDictionary(const outside::Value& infoDictionary);
ApplicationManifestPtr _manifestWithInfoDictionary(const outside::Value& infoDictionary, bool withSynthesizedProperties);
ApplicationManifestPtr lumora_manifestWithName(const std::string& name, const outside::URL& url);
// Writes `manifest` into the template bundle when it differs from the stored one in its
// content or its icon kind, keeping the name and start URL already chosen for the app. True
// when the bundle was written.
bool lumora_persistUpdatedManifestIfNeeded(const ApplicationManifestPtr& manifest);

std::optional<std::string> lumora_name(ApplicationManifest& manifest);
void lumora_setName(ApplicationManifest& manifest, const std::optional<std::string>& name);
outside::URL lumora_startURL(ApplicationManifest& manifest);
void lumora_setStartURL(ApplicationManifest& manifest, const outside::URL& url);
std::vector<outside::imaging::ImagePtr> lumora_images(ApplicationManifest& manifest);
void lumora_setImages(ApplicationManifest& manifest, std::vector<outside::imaging::ImagePtr> images);
std::optional<std::string> lumora_iconKind(ApplicationManifest& manifest);
void lumora_setIconKind(ApplicationManifest& manifest, const std::optional<std::string>& iconKind);
std::optional<outside::URL> lumora_scope(ApplicationManifest& manifest);
std::optional<std::string> lumora_enforcedStartURLPrefix(ApplicationManifest& manifest);
std::int64_t lumora_displayMode(ApplicationManifest& manifest);
bool lumora_isStandalone(ApplicationManifest& manifest);
bool lumora_respectsHasOpener(ApplicationManifest& manifest);
std::optional<std::string> lumora_applicationCategoryType(ApplicationManifest& manifest);
outside::Value lumora_dictionaryRepresentation(ApplicationManifest& manifest);

// The name as the web app shows it: none for a site builder's placeholder name, or for the
// search site's home page name "webhp"; otherwise `name` as it is.
std::optional<std::string> _lumora_quirkedNameFrom(ApplicationManifest& manifest, const std::optional<std::string>& name);

struct _KRTWevApplicationManifestExtrasUtilities {
    // The category type of the first category, in list order, that the library's
    // "WebAppCategories" table names; none when none does.
    static std::optional<std::string> applicationCategoryTypeForCategories(const std::vector<std::string>& categories);
};
