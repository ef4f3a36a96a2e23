#include "Panemoor/WebViewHelpers/WebView/ApplicationManifestPanemoorExtras.h"

#include <array>
#include <mutex>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Panemoor/WebViewHelpers/WebView/_WebAppsLog.h"

using namespace outside;

const char* const KRTWevApplicationManifestRootLevelKey = "Manifest";
const char* const KRTWevApplicationManifestURLRootLevelKey = "WevManifestURL";
const char* const KRTWevApplicationManifestIconKindRootLevelKey = "WevManifestIconKind";
const char* const KRTWevApplicationManifestLegacyIsSynthesizedRootLevelKey = "WevManifestIsSynthesized";
const char* const KRTWevApplicationManifestScopeKey = "scope";
const char* const KRTWevApplicationManifestNameKey = "name";
const char* const KRTWevApplicationManifestShortNameKey = "short_name";
const char* const KRTWevApplicationManifestStartURLKey = "start_url";
const char* const KRTWevApplicationManifestIconsKey = "icons";
const char* const KRTWevApplicationManifestDisplayModeBrowserKey = "browser";
const char* const KRTWevApplicationManifestIconKindManifestIcon = "Manifest";
const char* const KRTWevApplicationManifestIconKindTouchIcon = "Touch";
const char* const KRTWevApplicationManifestIconKindFavicon = "Favicon";
const char* const KRTWevApplicationManifestIconKindMonogram = "Monogram";
const char* const KRTWevApplicationManifestIconKindCustomIcon = "Custom";

namespace {

// Site quirks. The hosts are placeholders until the product names the sites it means.
// Sites whose web apps open in a minimal window whatever their manifest asks.
constexpr std::array<std::string_view, 2> kMinimalUIHosts = {"mail.example.com", "calendar.example.com"};
// The label of the site whose high-level domain turns off respecting the page's opener.
constexpr std::string_view kNoOpenerSiteLabel = "example-docs";
// The label of the search site whose home page calls itself "webhp".
constexpr std::string_view kSearchSiteLabel = "example-search";
// Names of site builder templates that say nothing of the app.
constexpr std::array<std::string_view, 4> kPlaceholderNames = {"App", "React App", "Create React App", "Create React App Sample"};

constexpr std::size_t kMaximumInfoDictionarySize = 4 << 20;


const char kNameKey[] = "lumora.name";
const char kStartURLKey[] = "lumora.startURL";
const char kScopeKey[] = "lumora.derivedScope";
const char kImagesKey[] = "lumora.images";
const char kIconKindKey[] = "lumora.iconKind";

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && asciiLowercase(text.substr(0, prefix.size())) == asciiLowercase(prefix);
}

std::string withoutWWW(std::string host) {
    host = asciiLowercase(host);
    return host.rfind("www.", 0) == 0 ? host.substr(4) : host;
}

std::int64_t displayModeFromText(const Value* text) {
    std::string mode = text && text->asString() ? asciiLowercase(*text->asString()) : "";
    if (mode == "fullscreen") return 3;
    if (mode == "standalone") return 2;
    if (mode == "minimal-ui") return 1;
    return 0;
}

std::int64_t resolvedDisplayModeForURL(std::int64_t mode, const std::optional<URL>& url) {
    std::string host = url && url->host() ? withoutWWW(*url->host()) : "";
    bool forced = std::find(kMinimalUIHosts.begin(), kMinimalUIHosts.end(), host) != kMinimalUIHosts.end();
    return forced || mode < 2 ? 1 : mode;
}

// A start URL the browser marks as not secure: plain HTTP to anything but this machine.
bool showsNotSecureWarning(const URL& url) {
    if (url.scheme() != "http") return false;
    std::string host = asciiLowercase(url.host().value_or(""));
    return host != "localhost" && host.rfind("127.", 0) != 0 && host != "[::1]";
}

const Value::Dictionary* dictionaryAt(const Value& info, std::string_view key) {
    const Value* value = info.find(key);
    return value ? value->asDictionary() : nullptr;
}

std::optional<std::filesystem::path> infoPlistPath() {
    auto bundle = lumora_templateApplicationBundlePath();
    if (!bundle) return std::nullopt;
    return *bundle / "Contents" / "Info.plist";
}

Result<Value> readInfoDictionary() {
    auto path = infoPlistPath();
    if (!path) return Error::withDescription("com.zantic.Panemoor.WebApps", 1, "This process has no template application bundle.");
    auto bytes = readFile(*path, kMaximumInfoDictionarySize);
    if (!bytes) return bytes.error();
    auto value = plist::decode(*bytes);
    if (!value) return value.error();
    if (!value->isDictionary()) return Error::withDescription("com.zantic.Panemoor.WebApps", 2, "The information property list is not a dictionary.");
    return value;
}

struct WebAppManifestCache {
    std::mutex lock;
    bool loaded = false;
    ApplicationManifestPtr manifest;
};

WebAppManifestCache& webAppManifestCache() {
    static WebAppManifestCache cache;
    return cache;
}

const Value::Dictionary& webAppCategories() {
    static const Value::Dictionary categories = [] {
        auto bundle = Bundle::named("Panemoor");
        if (!bundle) return Value::Dictionary{};
        auto bytes = bundle->dataForResource("WebAppCategories", "plist");
        if (!bytes) return Value::Dictionary{};
        auto value = plist::decode(*bytes);
        return value && value->asDictionary() ? *value->asDictionary() : Value::Dictionary{};
    }();
    return categories;
}

}  // namespace

std::optional<std::string> _lumora_quirkedNameFrom(ApplicationManifest& manifest, const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    auto start = lumora_startURL(manifest);
    std::string host = start.host() ? withoutWWW(*start.host()) : "";
    if (*name == "webhp" && startsWithIgnoringCase(host, kSearchSiteLabel)) return std::nullopt;
    if (std::find(kPlaceholderNames.begin(), kPlaceholderNames.end(), *name) != kPlaceholderNames.end()) return std::nullopt;
    return name;
}

std::optional<std::string> KRTWevStringForManifestDisplayMode(std::int64_t mode) {
    switch (mode) {
    case 1: return "minimal-ui";
    case 2: return "standalone";
    case 3: return "fullscreen";
    default: return std::nullopt;
    }
}

ApplicationManifestPtr _manifestWithInfoDictionary(const Value& infoDictionary, bool withSynthesizedProperties) {
    std::optional<Value::Dictionary> object;
    if (const auto* stored = dictionaryAt(infoDictionary, KRTWevApplicationManifestRootLevelKey)) object = *stored;
    std::optional<URL> startURL;
    if (object)
        if (auto it = object->find(KRTWevApplicationManifestStartURLKey); it != object->end() && it->second.asString()) startURL = URL::parse(*it->second.asString());
    if (object && withSynthesizedProperties) {
        auto it = object->find("display");
        std::int64_t mode = resolvedDisplayModeForURL(displayModeFromText(it == object->end() ? nullptr : &it->second), startURL);
        (*object)["display"] = Value(KRTWevStringForManifestDisplayMode(mode).value_or(KRTWevApplicationManifestDisplayModeBrowserKey));
    }
    std::optional<URL> manifestURL;
    if (const Value* text = infoDictionary.find(KRTWevApplicationManifestURLRootLevelKey); text && text->asString()) manifestURL = URL::parse(*text->asString());
    if (object && withSynthesizedProperties) {
        const Value* synthesized = infoDictionary.find(KRTWevApplicationManifestLegacyIsSynthesizedRootLevelKey);
        if (synthesized && synthesized->asBool().value_or(false)) object->erase(KRTWevApplicationManifestScopeKey);
    }
    ApplicationManifestPtr manifest;
    if (object) {
        auto json = json::encode(Value(*object));
        if (json) manifest = ApplicationManifest::fromJSON(*json, manifestURL, startURL);
    }
    if (!manifest) {
        webAppsLog().error("Unable to read manifest.");
        return nullptr;
    }
    std::optional<std::string> iconKind;
    if (const Value* kind = infoDictionary.find(KRTWevApplicationManifestIconKindRootLevelKey); kind && kind->asString()) iconKind = *kind->asString();
    lumora_setIconKind(*manifest, iconKind);
    return manifest;
}

ApplicationManifestPtr lumora_manifestWithInfoDictionary(const Value& infoDictionary) { return _manifestWithInfoDictionary(infoDictionary, true); }

ApplicationManifestPtr lumora_webAppManifest() {
    auto& cache = webAppManifestCache();
    std::lock_guard guard(cache.lock);
    if (!cache.loaded) {
        cache.loaded = true;
        if (auto info = readInfoDictionary()) cache.manifest = lumora_manifestWithInfoDictionary(*info);
    }
    return cache.manifest;
}

ApplicationManifestPtr lumora_manifestWithName(const std::string& name, const URL& url) {
    Value::Dictionary object{{KRTWevApplicationManifestNameKey, Value(name)}, {KRTWevApplicationManifestStartURLKey, Value(url.sourceText())}};
    auto json = json::encode(Value(object));
    return json ? ApplicationManifest::fromJSON(*json, std::nullopt, url) : nullptr;
}

bool lumora_persistUpdatedManifestIfNeeded(const ApplicationManifestPtr& manifest) {
    if (!manifest) return false;
    auto info = readInfoDictionary();
    if (!info) {
        webAppsLog().error("Unable to read info dictionary: {}", {log::Pub(info.error().localizedDescription())});
        return false;
    }
    auto stored = _manifestWithInfoDictionary(*info, false);
    if (stored) {
        // Keep what was already chosen for the app: the user may have renamed it.
        lumora_setName(*manifest, lumora_name(*stored));
        lumora_setStartURL(*manifest, lumora_startURL(*stored));
        // Only a change of content or of icon kind is worth rewriting the app's bundle. A
        // manifest that differs in its icon kind alone is written: skipping it would lose the
        // new icon kind (the app would keep showing the old kind of icon). An unchanged one is
        // not written again, and the answer is then false, since nothing was updated.
        if (lumora_dictionaryRepresentation(*stored) == lumora_dictionaryRepresentation(*manifest) && lumora_iconKind(*stored) == lumora_iconKind(*manifest))
            return false;
    }
    Value updated = *info;
    Value::Dictionary& entries = *updated.asDictionary();
    entries[KRTWevApplicationManifestRootLevelKey] = lumora_dictionaryRepresentation(*manifest);
    if (manifest->manifestURL()) entries[KRTWevApplicationManifestURLRootLevelKey] = Value(manifest->manifestURL()->sourceText());
    else entries.erase(KRTWevApplicationManifestURLRootLevelKey);
    if (auto kind = lumora_iconKind(*manifest)) entries[KRTWevApplicationManifestIconKindRootLevelKey] = Value(*kind);
    else entries.erase(KRTWevApplicationManifestIconKindRootLevelKey);
    if (auto category = lumora_applicationCategoryType(*manifest)) entries[KRTDesqBundleLSApplicationCategoryTypeKey] = Value(*category);
    else entries.erase(KRTDesqBundleLSApplicationCategoryTypeKey);
    entries.erase(KRTWevApplicationManifestLegacyIsSynthesizedRootLevelKey);

    if (!lumora_updateTemplateApplicationBundle()) return false;
    auto bytes = plist::encode(updated, plist::Format::XML);
    Status written = bytes ? writeFileAtomically(*infoPlistPath(), *bytes, 0644) : Status(bytes.error());
    if (!written) {
        webAppsLog().error("Unable to update info dictionary: {}", {log::Pub(written.error().localizedDescription())});
        lumora_finalizeTemplateApplicationBundle();
        return false;
    }
    if (!lumora_finalizeTemplateApplicationBundle()) return false;
    auto& cache = webAppManifestCache();
    std::lock_guard guard(cache.lock);
    cache.loaded = true;
    cache.manifest = lumora_manifestWithInfoDictionary(updated);
    return true;
}

std::optional<std::string> lumora_name(ApplicationManifest& manifest) {
    if (auto* attached = manifest.associatedValue<std::optional<std::string>>(kNameKey); attached && *attached && !(*attached)->empty()) return *attached;
    if (auto shortName = _lumora_quirkedNameFrom(manifest, manifest.shortName()); shortName && !shortName->empty()) return shortName;
    if (auto name = _lumora_quirkedNameFrom(manifest, manifest.name()); name && !name->empty()) return name;
    return std::nullopt;
}

void lumora_setName(ApplicationManifest& manifest, const std::optional<std::string>& name) {
    if (name == lumora_name(manifest)) return;
    manifest.setAssociatedValue(kNameKey, name);
}

URL lumora_startURL(ApplicationManifest& manifest) {
    if (auto* attached = manifest.associatedValue<URL>(kStartURLKey)) return *attached;
    return manifest.startURL();
}

void lumora_setStartURL(ApplicationManifest& manifest, const URL& url) {
    if (url.absoluteString() == lumora_startURL(manifest).absoluteString()) return;
    manifest.setAssociatedValue(kStartURLKey, url);
}

std::vector<imaging::ImagePtr> lumora_images(ApplicationManifest& manifest) {
    auto* images = manifest.associatedValue<std::vector<imaging::ImagePtr>>(kImagesKey);
    return images ? *images : std::vector<imaging::ImagePtr>{};
}

void lumora_setImages(ApplicationManifest& manifest, std::vector<imaging::ImagePtr> images) { manifest.setAssociatedValue(kImagesKey, std::move(images)); }

std::optional<std::string> lumora_iconKind(ApplicationManifest& manifest) {
    auto* kind = manifest.associatedValue<std::optional<std::string>>(kIconKindKey);
    return kind ? *kind : std::nullopt;
}

void lumora_setIconKind(ApplicationManifest& manifest, const std::optional<std::string>& iconKind) { manifest.setAssociatedValue(kIconKindKey, iconKind); }

std::optional<URL> lumora_scope(ApplicationManifest& manifest) {
    if (!manifest.isDefaultScope()) return manifest.scope();
    if (auto* derived = manifest.associatedValue<URL>(kScopeKey)) return *derived;
    // The scheme and host of the start URL: "https://host/a/b" splits into "https:", "",
    // "host", ... and its first three pieces join again into "https://host".
    const std::string text = lumora_startURL(manifest).sourceText();
    std::string joined;
    std::size_t from = 0;
    for (int piece = 0; piece < 3; ++piece) {
        std::size_t slash = text.find('/', from);
        if (piece) joined += '/';
        joined += text.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    auto scope = URL::parse(joined);
    if (scope) manifest.setAssociatedValue(kScopeKey, *scope);
    return scope;
}

std::optional<std::string> lumora_enforcedStartURLPrefix(ApplicationManifest& manifest) {
    auto scope = lumora_scope(manifest);
    if (!scope) return std::nullopt;
    std::string prefix = scope->absoluteString();
    std::string rest = prefix;
    for (std::string_view scheme : {"https://", "http://"})
        if (startsWithIgnoringCase(rest, scheme)) {
            rest = rest.substr(scheme.size());
            break;
        }
    if (startsWithIgnoringCase(rest, "www.")) rest = rest.substr(4);
    if (rest.find('/') == std::string::npos) prefix += '/';
    return prefix;
}

std::int64_t lumora_displayMode(ApplicationManifest& manifest) {
    return resolvedDisplayModeForURL(static_cast<std::int64_t>(manifest.displayMode()), lumora_scope(manifest));
}

bool lumora_isStandalone(ApplicationManifest& manifest) {
    if (showsNotSecureWarning(lumora_startURL(manifest))) return false;
    std::int64_t mode = lumora_displayMode(manifest);
    return mode == 2 || mode == 3;
}

bool lumora_respectsHasOpener(ApplicationManifest& manifest) {
    auto host = lumora_startURL(manifest).host();
    auto domain = host ? highLevelDomain(*host) : std::nullopt;
    return !(domain && startsWithIgnoringCase(*domain, kNoOpenerSiteLabel));
}

std::optional<std::string> _KRTWevApplicationManifestExtrasUtilities::applicationCategoryTypeForCategories(const std::vector<std::string>& categories) {
    const auto& table = webAppCategories();
    for (const auto& category : categories)
        if (auto it = table.find(category); it != table.end() && it->second.asString()) return *it->second.asString();
    return std::nullopt;
}

std::optional<std::string> lumora_applicationCategoryType(ApplicationManifest& manifest) {
    return _KRTWevApplicationManifestExtrasUtilities::applicationCategoryTypeForCategories(manifest.categories());
}

Value lumora_dictionaryRepresentation(ApplicationManifest& manifest) {
    Value::Dictionary entries;
    if (!manifest.rawJSON().empty()) {
        auto parsed = json::decode(manifest.rawJSON());
        if (parsed && parsed->asDictionary()) entries = *parsed->asDictionary();
        else webAppsLog().error("Unable to serialize manifest with {}", {log::Pub(parsed ? std::string("a value that is not an object") : parsed.error().localizedDescription())});
    }
    auto set = [&](const char* key, const std::optional<std::string>& value) {
        if (value) entries[key] = Value(*value);
        else entries.erase(key);
    };
    set(KRTWevApplicationManifestNameKey, _lumora_quirkedNameFrom(manifest, manifest.name()));
    auto* attachedName = manifest.associatedValue<std::optional<std::string>>(kNameKey);
    set(KRTWevApplicationManifestShortNameKey, attachedName && *attachedName ? *attachedName : _lumora_quirkedNameFrom(manifest, manifest.shortName()));
    set(KRTWevApplicationManifestStartURLKey, lumora_startURL(manifest).sourceText());
    std::erase_if(entries, [](const auto& entry) { return entry.second.isNull(); });
    return Value(std::move(entries));
}
