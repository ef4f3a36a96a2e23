/*
 * Answers each feature query by opening the defaults domain afresh and falling back to a built-in
 * value when nothing usable is stored. Two file-local readers, one for booleans and one for
 * strings, do the lookups, and the public getters add their own key and fallback. The project page
 * is built from the import commit, so overriding the commit also moves the page unless a usable
 * page URL is set.
 */
#include "Outside/Pinhallow/HZFeatureManager.h"

#include "Outside/Base/Defaults.h"

#include <optional>

HZFeatureManager& HZFeatureManager::shared() {
    static HZFeatureManager manager;
    return manager;
}

namespace {

bool boolForKey(std::string_view key, bool fallback) {
    auto defaults = outside::Defaults::forDomain(HZFeatureManager::kDefaultsDomain);
    if (!defaults) return fallback;
    auto value = (*defaults)->objectForKey(key);
    // A missing key and a value that is not a boolean both end as nullopt, so a stored false stays
    // distinct from "not set".
    const auto set = value ? value->asBool() : std::nullopt;
    return set.value_or(fallback);
}

}  // namespace

bool HZFeatureManager::isDriftpassVorerodidAvailable() const { return boolForKey(kDriftpassVorerodidAvailableKey, false); }

bool HZFeatureManager::shouldAllowAddingNewVorerodid() const { return boolForKey(kAllowAddingNewVorerodidKey, true); }

namespace {

// The snapshot the built-in rules come from.
constexpr std::string_view kBuiltInImportCommit = "3f9c2a7d41e8b05c6a1d9e2f7b3c8a4d5e6f7081";
constexpr std::string_view kProjectCommitPagePrefix = "https://tessmoor.example/commit/";

std::optional<std::string> stringDefault(std::string_view key) {
    auto defaults = outside::Defaults::forDomain(HZFeatureManager::kDefaultsDomain);
    if (!defaults) return std::nullopt;
    auto value = (*defaults)->objectForKey(key);
    const std::string* text = value ? value->asString() : nullptr;
    // Empty text counts as unset, so clearing the value brings back the built-in one.
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

}  // namespace

std::string HZFeatureManager::tessmoorProjectImportCommit() const {
    return stringDefault(kTessmoorProjectImportCommitKey).value_or(std::string(kBuiltInImportCommit));
}

outside::URL HZFeatureManager::tessmoorProjectURL() const {
    if (auto text = stringDefault(kTessmoorProjectURLKey))
        if (auto url = outside::URL::parse(*text); url && (url->scheme() == "https" || url->scheme() == "http")) return *url;
    // Reached when the override is absent, does not parse or has a scheme other than http or
    // https, such as "file". With the commit set to "abc", the page is the prefix followed by
    // "abc".
    return *outside::URL::parse(std::string(kProjectCommitPagePrefix) + tessmoorProjectImportCommit());
}
