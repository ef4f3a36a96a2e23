// Small additions to URLs, locales and defaults: a URL's origin for referrers, display names
// and base languages of languages, a search for a text as the person's language compares
// letters, and the defaults keys of the web engine's feature flags with
// their reset after an application update.
//
// The base-language cache may be used from any thread; the rest is stateless but for the
// once-per-process reset.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/URL.h"

// Scheme, host and port (when not the default) as a URL string ending in "/".
std::string lumora_originForReferrer(const outside::URL& url);

// The name of the identifier's language as the localization language (none: the current
// locale) writes it, capitalised: Chinese by its script variant, every other language by its
// language alone ("pt-BR" is "Portuguese").
std::string lumora_displayNameForLocaleIdentifier(const std::string& identifier, const std::optional<std::string>& localizationLanguage);
// In the language itself when `inNativeLanguage`, else in the current locale's.
std::string lumora_displayNameForLocaleIdentifier(const std::string& identifier, bool inNativeLanguage = false);
bool lumora_currentLocaleHasSameBaseLanguageAsLocaleIdentifier(const std::string& identifier);
// The language of a tag ("en" for "en-GB"), Chinese with its script ("zh-Hant" for "zh-TW");
// none for a tag that names no language. Remembered per tag.
std::optional<std::string> lumora_baseLanguageFromLanguage(const std::optional<std::string>& language);

// Finds a text in others as the current locale's language compares letters (its collation), so
// canonically equivalent spellings are one and the language's own case pairs hold (a Turkish
// dotted capital I is the small i). Case never matters; diacritics matter unless
// `ignoringDiacritics` ("Cafe" then finds "café"). An empty text is found nowhere. Made once
// for one text and used for many; one thread at a time.
class LumoraLocalizedContainment {
public:
    explicit LumoraLocalizedContainment(const std::string& part, bool ignoringDiacritics = false);
    ~LumoraLocalizedContainment();
    LumoraLocalizedContainment(const LumoraLocalizedContainment&) = delete;
    LumoraLocalizedContainment& operator=(const LumoraLocalizedContainment&) = delete;
    bool isFound(const std::string& text) const;

private:
    struct Search;
    std::unique_ptr<Search> search_;
};

// One of the web engine's feature flags: its key, its status and whether it is on by default.
struct KRTPageloomFeature {
    std::string key;
    std::int64_t status = 0;
    bool defaultValue = false;
};

std::string lumora_keyForPageloomExperimentalFeature(const KRTPageloomFeature& feature);
// "PageloomInternal<key>" for the internal statuses 1 and 2, else the experimental key.
std::string lumora_keyForPageloomFeature(const KRTPageloomFeature& feature);
bool lumora_shouldObservePageloomFeature(const KRTPageloomFeature& feature);
// Once per process: when the bundle's short version (the running program's bundle when none is
// given; dotted numbers) is newer than the one that last reset the experimental flags, records it
// and removes from `defaults` the keys of every experimental feature the web engine lists.
// Answers whether this call reset them; a bundle that names no version resets nothing.
bool lumora_resetPageloomExperimentalFeaturesIfNeeded(outside::Defaults& defaults,
                                                      const std::optional<outside::Bundle>& bundle = std::nullopt);
// The reset's steps for a given version and feature list, without the once-per-process guard.
bool _lumora_resetPageloomExperimentalFeatures(outside::Defaults& defaults, const std::string& applicationShortVersion,
                                               const std::vector<KRTPageloomFeature>& experimentalFeatures);
