// Which manifest keys, permissions and values the browser understands, since which version,
// and whether an extension's declared browser version range admits the running browser.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Panemoor/Extensions/KRTExtensionConstants.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

using outside::Value;
namespace extlog = outside::log;

namespace {

// Checks manifests against tables of supported features, and the running browser against the
// version range a manifest declares. A table entry is either a version text, the first version
// with that feature, or a nested table for the keys or values below it. The checker walks manifest
// and table together and flattens its findings into one dictionary of key to supported or not,
// which also carries a running count of unknown keys. The range check is separate: it tests the
// manifest version first, then the minimum, then the maximum, and stops at the first failure.
constexpr std::string_view kAllowedToIgnore = "allowedToIgnore";
// This entry sits in the same dictionary as the manifest keys, so code that lists or merges
// results has to treat it apart from them.
constexpr std::string_view kUnknownKeyCount = "unknownKeyCount";

Value::Dictionary versionTable(std::initializer_list<std::pair<const char*, const char*>> entries) {
    Value::Dictionary out;
    for (const auto& [key, version] : entries) out.emplace(key, Value(std::string(version)));
    return out;
}

// {"<all_urls>": version}.
Value allURLsTable(std::string_view version) {
    return Value(Value::Dictionary{{std::string(allURLsManifestKey), Value(std::string(version))}});
}

// A manifest version as the manifest wrote it: "1" for 1, "1.5" for 1.5.
std::string manifestVersionText(double version) {
    // Sign, fifteen digits, point and exponent take at most 22 characters, so the text always fits
    // with its terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", version);
    return text;
}

// Under these keys an array may mix names, which the tables know, with host patterns, which they
// don't. The checker uses this test to decide where strings containing "://" are left out.
bool isPatternKey(std::string_view key) {
    static const std::vector<std::string_view> keys = {"permissions", "optional_permissions", "host_permissions",
                                                       "optional_host_permissions", contentScriptsMatchesManifestKey,
                                                       contentScriptsExcludeMatchesManifestKey};
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::uint64_t unknownKeyCountIn(const Value::Dictionary& d) {
    auto it = d.find(kUnknownKeyCount);
    return it == d.end() ? 0 : it->second.asUInt64().value_or(0);
}

void countUnknownKey(Value::Dictionary& result) { result[std::string(kUnknownKeyCount)] = Value(unknownKeyCountIn(result) + 1); }

// Compares dotted versions with runs of digits taken as numbers ("10.1" after "9.2").
int numericCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
            auto na = a.substr(i, ie - i), nb = b.substr(j, je - j);
            while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number, and runs of equal
            // length compare correctly as text. Nothing is converted to an integer, so no run of
            // digits can overflow.
            if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
            if (int c = na.compare(nb)) return c < 0 ? -1 : 1;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// Returns at least one part: a text without dots comes back whole, and a trailing dot adds an
// empty last part.
std::vector<std::string> splitVersion(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        parts.emplace_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// A missing key, a value that isn't a string and a lone "*" all mean no bound. A star inside a
// longer text is passed on for the range check to judge.
std::optional<std::string> lumoraVersionBound(const Value::Dictionary& manifest, std::string_view key) {
    auto settings = manifest.find("browser_specific_settings");
    if (settings == manifest.end()) return std::nullopt;
    auto lumora = settings->second.find("lumora");
    if (!lumora) return std::nullopt;
    auto value = lumora->find(key);
    if (!value || !value->asString() || *value->asString() == "*") return std::nullopt;
    return *value->asString();
}

}  // namespace

const Value::Dictionary& KRTWebExtensionInjectedContentData::supportedInjectedContentFeatures() {
    // Built on the first call and shared from then on; callers get a reference to it, so a variant
    // has to start from a copy.
    static const Value::Dictionary table = [] {
        const std::string version(lumora14VersionString);
        Value::Dictionary t;
        for (const char* key : {"css", "js", "run_at", "all_frames"}) t.emplace(key, Value(version));
        t.emplace(std::string(contentScriptsMatchesManifestKey), allURLsTable(version));
        t.emplace(std::string(contentScriptsExcludeMatchesManifestKey), allURLsTable(version));
        return t;
    }();
    return table;
}

const Value::Dictionary& KRTWebExtensionData::supportedPermissions() {
    static const Value::Dictionary table = versionTable({
        {"activeTab", "14.0"}, {"alarms", "14.0"}, {"clipboardWrite", "14.0"}, {"contextMenus", "14.0"}, {"cookies", "14.0"},
        {"declarativeNetRequest", "15.0"}, {"declarativeNetRequestFeedback", "15.4"}, {"declarativeNetRequestWithHostAccess", "16.0"},
        {"menus", "14.0"}, {"nativeMessaging", "14.0"}, {"scripting", "15.4"}, {"storage", "14.0"}, {"tabs", "14.0"},
        {"unlimitedStorage", "14.0"}, {"webNavigation", "14.0"}, {"webRequest", "14.0"},
    });
    return table;
}

const Value::Dictionary& KRTWebExtensionData::supportedWebExtensionPatternSchemes() {
    static const Value::Dictionary table = [] {
        auto t = versionTable({{"*", "14.0"}, {"http", "14.0"}, {"https", "14.0"}});
        t.emplace(std::string(KRTWebExtensionURLScheme), Value(std::string(lumora14VersionString)));
        return t;
    }();
    return table;
}

std::optional<Value::Dictionary> KRTWebExtensionData::supportedWebExtensionFeaturesForManifestVersion(std::uint64_t manifestVersion) {
    // Without a table the checker reports each top-level key of the manifest as unknown and
    // unsupported.
    if (manifestVersion < 2) return std::nullopt;
    auto table = versionTable({{"manifest_version", "14.0"}, {"name", "14.0"}, {"version", "14.0"}, {"default_locale", "14.0"},
                               {"description", "14.0"}, {"icons", "14.0"}, {"devtools_page", "16.0"}, {"options_page", "14.0"},
                               {"short_name", "14.0"}, {"version_name", "14.0"}, {"commands", "14.0"},
                               {"declarative_net_request", "15.0"}});
    // Known keys that need no support. The marker takes the place of a version, so they count
    // neither as unknown nor as unsupported.
    for (const char* ignored : {"author", "homepage_url", "key", "minimum_chrome_version", "update_url", "browser_specific_settings"})
        table.emplace(ignored, Value(std::string(kAllowedToIgnore)));
    auto background = versionTable({{"page", "14.0"}, {"service_worker", "15.4"}, {"scripts", "14.0"}, {"type", "16.4"},
                                    {"preferred_environment", "18.0"}});
    if (manifestVersion == 2) background.emplace("persistent", Value(std::string("14.1")));
    table.emplace("background", Value(std::move(background)));
    table.emplace("content_scripts", Value(KRTWebExtensionInjectedContentData::supportedInjectedContentFeatures()));
    table.emplace("externally_connectable", Value(versionTable({{"matches", "15.4"}})));
    table.emplace("options_ui", Value(versionTable({{"page", "14.0"}})));
    table.emplace("chrome_url_overrides", Value(versionTable({{"newtab", "14.1"}})));
    table.emplace("browser_url_overrides", Value(versionTable({{"newtab", "15.0"}})));
    // Version 2 keeps host access among the permissions, hence the extra all-URLs entry added to a
    // copy of the shared table. The other branch serves version 3 and anything above it, with host
    // access under keys of its own.
    if (manifestVersion == 2) {
        auto action = versionTable({{"default_title", "14.0"}, {"default_icon", "14.0"}, {"default_popup", "14.0"}});
        table.emplace("browser_action", Value(action));
        table.emplace("page_action", Value(action));
        auto permissions = supportedPermissions();
        permissions.emplace(std::string(allURLsManifestKey), Value(std::string(lumora14VersionString)));
        table.emplace("permissions", Value(permissions));
        table.emplace("optional_permissions", Value(permissions));
        table.emplace("content_security_policy", Value(std::string("14.0")));
        table.emplace("web_accessible_resources", Value(std::string("14.0")));
    } else {
        table.emplace("action", Value(versionTable({{"default_title", "15.4"}, {"default_icon", "15.4"}, {"default_popup", "15.4"}})));
        table.emplace("permissions", Value(supportedPermissions()));
        table.emplace("optional_permissions", Value(supportedPermissions()));
        table.emplace("host_permissions", allURLsTable("15.4"));
        table.emplace("optional_host_permissions", allURLsTable("15.4"));
        table.emplace("content_security_policy", Value(versionTable({{"extension_pages", "15.4"}})));
        Value::Dictionary resources{{std::string(KRTWebExtensionWebAccessibleResourcesKey), Value(std::string("15.4"))}};
        resources.emplace(std::string(KRTWebExtensionWebAccessibleResourcesMatchesKey), allURLsTable("15.4"));
        table.emplace("web_accessible_resources", Value(std::move(resources)));
    }
    return table;
}

bool KRTWebExtensionData::_isShortVersionSupportedInLumoraVersion(std::string_view shortVersion, std::string_view lumoraVersion) {
    // This test has to come first: compared as text, the marker begins with a letter and would
    // sort after any version that starts with a digit. For versions, "15.4" is unsupported in
    // "15.0" and supported in "15.4".
    if (shortVersion == kAllowedToIgnore) return true;
    // Character by character, as the tables' two-digit majors need no more.
    return !(shortVersion > lumoraVersion);
}

void KRTWebExtensionData::_mergeKeySupportDictionary(const Value::Dictionary& source, Value::Dictionary& destination) {
    // The total is taken before the copy, because the loop also writes the source's count over the
    // destination's. Counts of 2 and 1 thus end as 3, not 2. For other keys present in both, the
    // source's answer wins.
    const auto total = unknownKeyCountIn(source) + unknownKeyCountIn(destination);
    for (const auto& [key, value] : source) destination[key] = value;
    destination[std::string(kUnknownKeyCount)] = Value(total);
}

Value::Dictionary KRTWebExtensionData::_unsupportedValuesInArray(const Value::Array& array, const Value::Dictionary& features,
                                                                std::string_view version) {
    Value::Dictionary result;
    for (const auto& element : array) {
        if (auto text = element.asString()) {
            // Each string is looked up as if it were a key. An unknown one counts at each
            // occurrence but is listed once, so an array holding "foo" twice adds 2 to the count
            // and one entry.
            auto it = features.find(*text);
            if (it != features.end() && it->second.asString()) {
                result[*text] = Value(_isShortVersionSupportedInLumoraVersion(*it->second.asString(), version));
            } else {
                countUnknownKey(result);
                result[*text] = Value(false);
            }
        } else if (auto nested = element.asArray()) {
            _mergeKeySupportDictionary(_unsupportedValuesInArray(*nested, features, version), result);
        } else if (auto dictionary = element.asDictionary()) {
            // An array of dictionaries, such as content_scripts, has each dictionary checked
            // against the same table. Elements that are neither strings, arrays nor dictionaries
            // are passed over.
            _mergeKeySupportDictionary(_manifestKeySupportForDictionary(*dictionary, features, version), result);
        }
    }
    return result;
}

Value::Dictionary KRTWebExtensionData::_manifestKeySupportForDictionary(const Value::Dictionary& dictionary,
                                                                       const std::optional<Value::Dictionary>& features,
                                                                       std::string_view version) {
    Value::Dictionary result;
    for (const auto& [key, value] : dictionary) {
        const Value* entry = nullptr;
        if (features)
            if (auto it = features->find(key); it != features->end()) entry = &it->second;
        // A key the table lacks is both counted and marked unsupported. A known key that is too
        // new for this version is only marked.
        if (!entry) {
            countUnknownKey(result);
            result[key] = Value(false);
        } else if (auto text = entry->asString()) {
            result[key] = Value(_isShortVersionSupportedInLumoraVersion(*text, version));
        } else if (auto nested = entry->asDictionary()) {
            if (auto d = value.asDictionary()) {
                // The container itself is supported once its value has a fitting kind. What lies
                // inside is merged in beside it under its bare name, without the outer key, so
                // "page" under "background" is listed as "page".
                result[key] = Value(true);
                _mergeKeySupportDictionary(_manifestKeySupportForDictionary(*d, *nested, version), result);
            } else if (auto a = value.asArray()) {
                result[key] = Value(true);
                Value::Array filtered;
                for (const auto& element : *a) {
                    // Host patterns are checked by the pattern grammar, not by these tables.
                    if (isPatternKey(key) && element.asString() && element.asString()->find("://") != std::string::npos) continue;
                    filtered.push_back(element);
                }
                _mergeKeySupportDictionary(_unsupportedValuesInArray(filtered, *nested, version), result);
            } else {
                // The key is known but its value has the wrong kind, for instance a plain string
                // for "background". It is marked unsupported and the unknown count stays as it
                // was.
                result[key] = Value(false);
            }
        } else {
            result[key] = Value(false);
        }
    }
    return result;
}

std::vector<std::string> KRTWebExtensionData::_unsupportedKeysFromKeySupportDictionary(const Value::Dictionary& keySupport) {
    std::vector<std::string> out;
    for (const auto& [key, value] : keySupport)
        if (key != kUnknownKeyCount && !value.asBool().value_or(true)) out.push_back(key);
    return out;
}

std::vector<std::string> KRTWebExtensionData::unsupportedManifestKeysInDictionary(const Value::Dictionary& manifest,
                                                                                  const std::optional<Value::Dictionary>& features,
                                                                                  std::string_view currentLumoraShortVersion) {
    auto keySupport = _manifestKeySupportForDictionary(manifest, features, currentLumoraShortVersion);
    // The logger gets the whole result, including supported keys and the unknown count; the caller
    // gets only the unsupported names.
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->didConvertExtensionWithKeySupport(keySupport);
    return _unsupportedKeysFromKeySupportDictionary(keySupport);
}

std::optional<std::string> KRTWebExtensionData::_minimumLumoraVersionString() const {
    return lumoraVersionBound(manifestDictionary(), "strict_min_version");
}

std::optional<std::string> KRTWebExtensionData::_maximumLumoraVersionString() const {
    return lumoraVersionBound(manifestDictionary(), "strict_max_version");
}

KRTWebExtensionVersionSupport KRTWebExtensionData::extensionSupportsLumoraShortVersion(std::string_view current) const {
    return _extensionSupportsLumoraShortVersion(current, true);
}

KRTWebExtensionVersionSupport KRTWebExtensionData::_extensionSupportsLumoraShortVersion(std::string_view current, bool logProblems) const {
    using enum KRTWebExtensionVersionSupport;
    // A manifest that failed to parse is not reported as a version problem. Callers that need to
    // know whether the extension can load must test the parse result too, as
    // _canLoadWithoutLogging does.
    if (!manifestParsedSuccessfully()) return Supported;
    const auto& manifest = manifestDictionary();
    auto versionValue = manifest.find("manifest_version");
    std::optional<double> manifestVersion;
    if (versionValue != manifest.end()) manifestVersion = versionValue->second.asDouble();
    if (!manifestVersion) {
        if (logProblems)
            lumora_webExtensionsLog().error("Unknown manifest version for extension with identifier {}.", {extlog::Priv(composedIdentifier_)});
        return ManifestVersionUnknown;
    }
    // The accepted range runs from 2 up to but not including 4, and the value is read as a
    // fraction, so 1.5 is too old and 3.5 passes.
    if (*manifestVersion < 2) {
        if (logProblems)
            lumora_webExtensionsLog().error("Manifest version is too old for extension with identifier {}. Version specified: {}",
                                        {extlog::Priv(composedIdentifier_), extlog::Pub(manifestVersionText(*manifestVersion))});
        return ManifestVersionTooOld;
    }
    if (*manifestVersion >= 4) {
        if (logProblems)
            lumora_webExtensionsLog().error("Manifest version is too new for extension with identifier {}. Version specified: {}",
                                        {extlog::Priv(composedIdentifier_), extlog::Pub(manifestVersionText(*manifestVersion))});
        return ManifestVersionTooNew;
    }
    if (auto minimum = _minimumLumoraVersionString(); minimum && !minimum->empty()) {
        // Wildcards are understood only in the maximum; a minimum such as "16.*" makes the range
        // invalid.
        if (minimum->find('*') != std::string::npos) return InvalidVersion;
        if (numericCompare(*minimum, current) > 0) return BrowserTooOld;
    }
    auto maximum = _maximumLumoraVersionString();
    if (!maximum || maximum->empty()) return Supported;
    const auto stars = std::count(maximum->begin(), maximum->end(), '*');
    // An exact maximum is taken literally: "16.4" admits 16.4 but turns away 16.4.1, which sorts
    // after it.
    if (stars == 0) return numericCompare(*maximum, current) < 0 ? BrowserTooNew : Supported;
    // One star is allowed, as the whole last part: "16.*" is accepted, "16.4*" and "*.4" are not.
    if (stars != 1 || !maximum->ends_with(".*")) return InvalidVersion;
    auto running = splitVersion(current);
    auto bound = splitVersion(*maximum);
    std::string boundText;
    if (running.size() < bound.size()) {
        // The running version has fewer parts than the bound, so only the final ".*" is cut off.
        // With "16.4.*" the bound becomes "16.4", which admits 16 and refuses 17.
        boundText = maximum->substr(0, maximum->size() - 2);
    } else {
        for (std::size_t i = 0; i < running.size(); ++i) {
            if (i) boundText += ".";
            // The star and any parts beyond the bound take the running version's own values, so
            // they can't decide the comparison. For "16.*", running 16.4.1 gives the bound
            // "16.4.1" and passes, while running 17.0 gives "16.0" and is too new.
            boundText += i < bound.size() && bound[i] != "*" ? bound[i] : running[i];
        }
    }
    return numericCompare(boundText, current) < 0 ? BrowserTooNew : Supported;
}

std::string KRTWebExtensionData::_currentLumoraShortVersion() const {
    // With no version at all, every version bound and every feature of the tables would read as
    // unsupported and no extension could load: without a version from the host (a controller
    // without one, or none), the version the tables describe stands for the running one.
    auto controller = extensionsController();
    auto version = controller ? controller->lumoraShortVersion() : std::nullopt;
    return version.value_or(std::string(KRTWebExtensionFeatureTablesLumoraShortVersion));
}

KRTWebExtensionVersionSupport KRTWebExtensionData::extensionSupportsCurrentLumoraVersion() const {
    return extensionSupportsLumoraShortVersion(_currentLumoraShortVersion());
}

// Makes the same decision as the public check but writes nothing to the log, and also demands a
// parsed manifest, since the version check alone answers Supported without one.
bool KRTWebExtensionData::_canLoadWithoutLogging() const {
    return manifestParsedSuccessfully() &&
           _extensionSupportsLumoraShortVersion(_currentLumoraShortVersion(), false) == KRTWebExtensionVersionSupport::Supported;
}
