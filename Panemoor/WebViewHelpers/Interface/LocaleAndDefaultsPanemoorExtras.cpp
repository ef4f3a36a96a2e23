/*
 * Wraps ICU and the defaults store in small helpers. Tags are parsed in one place and reduced to a
 * base language through a shared cache, on which the display names and the locale comparison are
 * built. The feature reset derives its keys with the same function that names experimental flags
 * elsewhere, so both agree. The text search prepares its collator once and falls back to case
 * folding when it has none.
 */
#include "Panemoor/WebViewHelpers/Interface/LocaleAndDefaultsPanemoorExtras.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/stringoptions.h>
#include <unicode/ustring.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string_view>

#include "Outside/WebEngine/Features.h"

namespace {

constexpr const char* kVersionKey = "LumoraVersionForExperimentalFeatures";

// Text that is not a well-formed language tag is read as an ICU locale ID instead, so this yields
// a locale in either case.
icu::Locale localeFor(const std::string& tag) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status)) locale = icu::Locale(tag.c_str());
    return locale;
}

std::optional<std::string> deriveBaseLanguage(const std::string& tag) {
    icu::Locale locale = localeFor(tag);
    std::string language = locale.getLanguage();
    if (language.empty()) return std::nullopt;
    if (language != "zh") return language;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale likely = locale;
    // Fills in the script a Chinese tag leaves out: "zh-TW" becomes "zh-Hant" and plain "zh"
    // becomes "zh-Hans". If that fails, the bare language is returned.
    likely.addLikelySubtags(status);
    std::string script = U_SUCCESS(status) ? likely.getScript() : "";
    return script.empty() ? language : language + "-" + script;
}

std::string capitalised(const icu::UnicodeString& name, const icu::Locale& locale) {
    icu::UnicodeString text = name;
    // Only the start is raised; without the no-lowercase option capitals later in the name would
    // be lost. The locale matters because case pairs differ by language, as with the Turkish i.
    text.toTitle(nullptr, locale, U_TITLECASE_SENTENCES | U_TITLECASE_NO_LOWERCASE | U_TITLECASE_NO_BREAK_ADJUSTMENT);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Dotted numbers compared number by number; missing parts count as 0.
bool versionIsOlder(const std::string& a, const std::string& b) {
    // Comparing as numbers puts "1.9" before "1.10", which comparing as text would not. An empty
    // part or one without leading digits counts as 0.
    auto parts = [](const std::string& v) {
        std::vector<long> out;
        std::size_t i = 0;
        while (i <= v.size()) {
            std::size_t dot = v.find('.', i);
            std::string part = v.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
            out.push_back(std::strtol(part.c_str(), nullptr, 10));
            if (dot == std::string::npos) break;
            i = dot + 1;
        }
        return out;
    };
    auto x = parts(a), y = parts(b);
    // Both lists get the same length first, or "2" would count as older than "2.0" when compared
    // element by element.
    x.resize(std::max(x.size(), y.size()));
    y.resize(x.size());
    return x < y;
}

}  // namespace

std::string lumora_originForReferrer(const outside::URL& url) {
    std::string origin = url.scheme() + "://" + url.host().value_or("");
    if (url.port()) origin += ":" + std::to_string(*url.port());
    return origin + "/";
}

std::optional<std::string> lumora_baseLanguageFromLanguage(const std::optional<std::string>& language) {
    static std::mutex mutex;
    static std::map<std::string, std::string> cache;
    std::string key = language.value_or("");
    {
        // The lock is not held while a tag is derived. Two threads may derive the same tag at
        // once, but they get the same answer and emplace() keeps the first. Tags without a
        // language are not stored and are derived again each time.
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    auto derived = deriveBaseLanguage(key);
    if (derived) {
        std::lock_guard lock(mutex);
        cache.emplace(key, *derived);
    }
    return derived;
}

std::string lumora_displayNameForLocaleIdentifier(const std::string& identifier, const std::optional<std::string>& localizationLanguage) {
    icu::Locale display = localizationLanguage ? localeFor(*localizationLanguage) : icu::Locale::getDefault();
    auto base = lumora_baseLanguageFromLanguage(identifier);
    icu::UnicodeString name;
    // Only these two bases are named with their script. Everything else falls to the next line,
    // which drops region and script by keeping the language alone.
    if (base && (*base == "zh-Hans" || *base == "zh-Hant")) localeFor(*base).getDisplayName(display, name);
    if (name.isEmpty()) icu::Locale(localeFor(identifier).getLanguage()).getDisplayLanguage(display, name);
    return capitalised(name, display);
}

std::string lumora_displayNameForLocaleIdentifier(const std::string& identifier, bool inNativeLanguage) {
    // The identifier doubles as the display language, so "fr-CA" gives "Français".
    return lumora_displayNameForLocaleIdentifier(identifier, inNativeLanguage ? std::optional<std::string>(identifier) : std::nullopt);
}

bool lumora_currentLocaleHasSameBaseLanguageAsLocaleIdentifier(const std::string& identifier) {
    UErrorCode status = U_ZERO_ERROR;
    std::string current = icu::Locale::getDefault().toLanguageTag<std::string>(status);
    // Bases are compared, so "en-US" matches "en-GB" but "zh-CN" does not match "zh-TW". Two tags
    // that name no language also compare equal.
    return U_SUCCESS(status) && lumora_baseLanguageFromLanguage(current) == lumora_baseLanguageFromLanguage(identifier);
}

std::string lumora_keyForPageloomExperimentalFeature(const KRTPageloomFeature& feature) { return "PageloomExperimental" + feature.key; }

std::string lumora_keyForPageloomFeature(const KRTPageloomFeature& feature) {
    if (feature.status == 1 || feature.status == 2) return "PageloomInternal" + feature.key;
    return lumora_keyForPageloomExperimentalFeature(feature);
}

bool lumora_shouldObservePageloomFeature(const KRTPageloomFeature& feature) { return feature.status != 0 && feature.status != 7; }

bool _lumora_resetPageloomExperimentalFeatures(outside::Defaults& defaults, const std::string& applicationShortVersion,
                                               const std::vector<KRTPageloomFeature>& experimentalFeatures) {
    auto stored = defaults.stringForKey(kVersionKey);
    // With no recorded version the reset runs. The same version or an older one changes nothing,
    // so the newest version seen stays recorded.
    if (stored && !versionIsOlder(*stored, applicationShortVersion)) return false;
    defaults.setObject(outside::Value(applicationShortVersion), kVersionKey);
    // Only the experimental keys are removed; values under the internal prefix stay.
    for (const auto& feature : experimentalFeatures) defaults.removeObject(lumora_keyForPageloomExperimentalFeature(feature));
    return true;
}

bool lumora_resetPageloomExperimentalFeaturesIfNeeded(outside::Defaults& defaults, const std::optional<outside::Bundle>& bundle) {
    static std::once_flag once;
    bool reset = false;
    // The first call uses up the guard even if it finds no version. Later calls return false
    // whatever defaults or bundle they pass.
    std::call_once(once, [&] {
        auto main = bundle ? outside::Result<outside::Bundle>(*bundle) : outside::Bundle::main();
        auto version = main.ok() ? main->shortVersion() : std::nullopt;
        if (!version) return;
        std::vector<KRTPageloomFeature> features;
        for (const auto& feature : outside::webengine::Preferences::experimentalFeatures())
            features.push_back({feature.key, feature.status, feature.defaultValue});
        reset = _lumora_resetPageloomExperimentalFeatures(defaults, *version, features);
    });
    return reset;
}

// A null collator is a valid state that sends isFound() down its case-folding path.
struct LumoraLocalizedContainment::Search {
    icu::UnicodeString part;
    std::unique_ptr<icu::RuleBasedCollator> collator;
};

LumoraLocalizedContainment::LumoraLocalizedContainment(const std::string& part, bool ignoringDiacritics)
    : search_(std::make_unique<Search>(Search{icu::UnicodeString::fromUTF8(part), nullptr})) {
    UErrorCode status = U_ZERO_ERROR;
    // The "C" locale names no language, and its collation orders letters by their codes: the
    // common rules stand in for it.
    const icu::Locale& language = std::string_view(icu::Locale::getDefault().getName()) == "en_US_POSIX" ? icu::Locale::getRoot()
                                                                                                          : icu::Locale::getDefault();
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(language, status));
    // The string search needs a rule-based collator, so any other kind is dropped here and the
    // collator stays null.
    if (U_FAILURE(status) || !dynamic_cast<icu::RuleBasedCollator*>(made.get())) return;
    search_->collator.reset(static_cast<icu::RuleBasedCollator*>(made.release()));
    // The first level tells letters apart, the second their diacritics, the third their case.
    search_->collator->setStrength(ignoringDiacritics ? icu::Collator::PRIMARY : icu::Collator::SECONDARY);
}

// Defined here because the unique pointer can only destroy `Search` where that type is complete.
LumoraLocalizedContainment::~LumoraLocalizedContainment() = default;

bool LumoraLocalizedContainment::isFound(const std::string& text) const {
    if (search_->part.isEmpty()) return false;
    auto whole = icu::UnicodeString::fromUTF8(text);
    // foldCase() changes the string it is called on, so the stored text is copied first.
    if (!search_->collator) return whole.foldCase().indexOf(icu::UnicodeString(search_->part).foldCase()) >= 0;
    UErrorCode status = U_ZERO_ERROR;
    // The search borrows the collator without owning it. With no break iterator a match may begin
    // inside a word.
    icu::StringSearch search(search_->part, whole, search_->collator.get(), nullptr, status);
    if (U_FAILURE(status)) return false;
    const int32_t at = search.first(status);
    return U_SUCCESS(status) && at != USEARCH_DONE;
}
