/*
 * Builds a manifest object from JSON text in one pass through fromJSON. The start URL is settled
 * first, because the scope is checked against it, the default scope is cut from it and it can
 * serve as the base for icon addresses. Oversized text, text that is not a JSON object and the
 * lack of any start URL give no manifest. Other members that are missing or malformed fall back to
 * a default or are skipped.
 */
#include "Outside/WebEngine/ApplicationManifest.h"

#include <algorithm>
#include <sstream>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/Coding.h"

namespace outside::webengine {

namespace {

constexpr std::size_t kMaximumManifestSize = 1 << 20;

bool sameOrigin(const URL& a, const URL& b) { return a.scheme() == b.scheme() && a.host() == b.host() && a.effectivePort() == b.effectivePort(); }

// A member of another type reads as missing, so a numeric "name" leaves the name unset instead of
// failing the whole manifest.
std::optional<std::string> stringMember(const Value::Dictionary& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->second.asString()) return std::nullopt;
    return *it->second.asString();
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// The start URL's folder: its path up to the last slash, without query or fragment.
URL folderOf(const URL& url) {
    std::string path = url.percentEncodedPath();
    // "/app/index.html" has its last slash at 4, so five characters stay: "/app/". Without a
    // slash, npos + 1 wraps to 0 and the empty result becomes "/" below.
    path = path.substr(0, path.rfind('/') + 1);
    if (path.empty()) path = "/";
    return URL::parse(path, url)->withQuery(std::nullopt).withFragment(std::nullopt);
}

ApplicationManifestDisplayMode parseDisplayMode(const std::optional<std::string>& text) {
    std::string mode = asciiLowercase(text.value_or(""));
    if (mode == "fullscreen") return ApplicationManifestDisplayMode::fullscreen;
    if (mode == "standalone") return ApplicationManifestDisplayMode::standalone;
    if (mode == "minimal-ui") return ApplicationManifestDisplayMode::minimalUI;
    return ApplicationManifestDisplayMode::browser;
}

std::vector<ApplicationManifestIcon> parseIcons(const Value::Dictionary& object, const URL& base) {
    std::vector<ApplicationManifestIcon> out;
    auto it = object.find("icons");
    if (it == object.end() || !it->second.asArray()) return out;
    for (const Value& entry : *it->second.asArray()) {
        const auto* icon = entry.asDictionary();
        if (!icon) continue;
        auto src = stringMember(*icon, "src");
        auto url = src ? URL::parse(*src, base) : std::nullopt;
        if (!url) continue;
        ApplicationManifestIcon parsed{*url, words(stringMember(*icon, "sizes").value_or("")), {}, stringMember(*icon, "type").value_or("")};
        // Any unknown word sets this, even beside a known one; it counts only when no known
        // purpose was found. "maskable badge" stays as maskable, "badge" alone is dropped, and an
        // icon that states no purpose stays with an empty list.
        bool unknownOnly = false;
        for (const auto& purpose : words(asciiLowercase(stringMember(*icon, "purpose").value_or("")))) {
            if (purpose == "any") parsed.purposes.push_back(ApplicationManifestIcon::any);
            else if (purpose == "monochrome") parsed.purposes.push_back(ApplicationManifestIcon::monochrome);
            else if (purpose == "maskable") parsed.purposes.push_back(ApplicationManifestIcon::maskable);
            else unknownOnly = true;
        }
        // An icon meant only for purposes this engine does not know is of no use to it.
        if (unknownOnly && parsed.purposes.empty()) continue;
        out.push_back(std::move(parsed));
    }
    return out;
}

}  // namespace

ApplicationManifestPtr ApplicationManifest::fromJSON(std::string_view json, const std::optional<URL>& manifestURL, const std::optional<URL>& documentURL) {
    // Checked before decoding, so oversized text is never parsed; exactly 1 MiB still passes.
    if (json.size() > kMaximumManifestSize) return nullptr;
    auto decoded = outside::json::decode(json);
    if (!decoded || !decoded->asDictionary()) return nullptr;
    const Value::Dictionary& object = *decoded->asDictionary();
    const std::optional<URL>& base = manifestURL ? manifestURL : documentURL;

    std::optional<URL> start;
    if (auto text = stringMember(object, "start_url"); text && base) start = URL::parse(*text, *base);
    else if (text) start = URL::parse(*text);
    // A start URL on another origin than the document would let a manifest send the app anywhere.
    if (start && documentURL && !sameOrigin(*start, *documentURL)) start.reset();
    // Covers a start URL that was missing, did not parse or was dropped for its origin.
    if (!start) start = documentURL;
    if (!start) return nullptr;

    // The constructor is private, which rules out std::make_shared here.
    ApplicationManifestPtr manifest(new ApplicationManifest());
    manifest->rawJSON_ = std::string(json);
    manifest->name_ = stringMember(object, "name");
    manifest->shortName_ = stringMember(object, "short_name");
    manifest->themeColor_ = stringMember(object, "theme_color");
    manifest->startURL_ = start;
    manifest->manifestURL_ = manifestURL;
    manifest->display_ = parseDisplayMode(stringMember(object, "display"));

    std::optional<URL> scope;
    if (auto text = stringMember(object, "scope"); text && base) scope = URL::parse(*text, *base);
    // The start URL must lie within the scope, else the declared scope is ignored.
    if (scope && (!sameOrigin(*scope, *start) || start->percentEncodedPath().rfind(scope->percentEncodedPath(), 0) != 0)) scope.reset();
    // Must follow the check above: a declared scope that was rejected counts as default too. That
    // check compares the paths as text from their beginning, so scope "/app/" admits start
    // "/app/index.html" but not "/app", whose default scope is then "/".
    manifest->defaultScope_ = !scope;
    manifest->scope_ = scope ? scope->withQuery(std::nullopt).withFragment(std::nullopt) : folderOf(*start);

    if (auto it = object.find("categories"); it != object.end() && it->second.asArray())
        for (const Value& category : *it->second.asArray())
            if (category.asString()) manifest->categories_.push_back(asciiLowercase(*category.asString()));
    // With neither a manifest nor a document URL, icon addresses resolve against the start URL.
    manifest->icons_ = parseIcons(object, base.value_or(*start));
    return manifest;
}

}  // namespace outside::webengine
