// A web app manifest as the engine reads it: the site's JSON processed against the manifest's
// and the document's URLs (start URL and scope resolved, kept within the document's origin;
// display mode, categories, icons, theme colour), with the JSON text kept as it came. Callers
// may keep values on a manifest object (associated values).
//
// Immutable once made, apart from the associated values, which are not synchronised: a manifest
// whose values are set stays on one queue.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/AssociatedValues.h"
#include "Outside/Base/URL.h"

namespace outside::webengine {

enum class ApplicationManifestDisplayMode : std::int64_t { browser = 0, minimalUI = 1, standalone = 2, fullscreen = 3 };

struct ApplicationManifestIcon {
    enum Purpose : std::int64_t { any = 1, monochrome = 2, maskable = 4 };
    URL src;
    std::vector<std::string> sizes;      // as written: "48x48", "any"
    std::vector<std::int64_t> purposes;  // empty when the site gave none
    std::string type;
};

class ApplicationManifest;
using ApplicationManifestPtr = std::shared_ptr<ApplicationManifest>;

class ApplicationManifest : public AssociatedValues {
public:
    // None when the text is not a JSON object, or when no start URL can be had (neither a valid
    // "start_url" nor a document URL). Manifests are small: text over 1 MiB is refused.
    static ApplicationManifestPtr fromJSON(std::string_view json, const std::optional<URL>& manifestURL, const std::optional<URL>& documentURL);

    const std::string& rawJSON() const { return rawJSON_; }
    const std::optional<std::string>& name() const { return name_; }
    const std::optional<std::string>& shortName() const { return shortName_; }
    const URL& startURL() const { return *startURL_; }
    // The start URL's folder when the site declared no usable scope (`isDefaultScope`).
    const URL& scope() const { return *scope_; }
    bool isDefaultScope() const { return defaultScope_; }
    ApplicationManifestDisplayMode displayMode() const { return display_; }
    const std::vector<std::string>& categories() const { return categories_; }
    const std::vector<ApplicationManifestIcon>& icons() const { return icons_; }
    const std::optional<std::string>& themeColor() const { return themeColor_; }
    const std::optional<URL>& manifestURL() const { return manifestURL_; }

private:
    ApplicationManifest() = default;

    std::string rawJSON_;
    std::optional<std::string> name_, shortName_, themeColor_;
    std::optional<URL> startURL_, scope_;  // always set once made
    bool defaultScope_ = true;
    ApplicationManifestDisplayMode display_ = ApplicationManifestDisplayMode::browser;
    std::vector<std::string> categories_;
    std::vector<ApplicationManifestIcon> icons_;
    std::optional<URL> manifestURL_;
};

}  // namespace outside::webengine
