/*
 * Keeps one table that pairs each target-language settings key with a locale, and derives the
 * language lists, lookups and defaults from it. The functions that report the user's choices read
 * the standard defaults on each call, so a changed setting shows at the next call.
 * defaultTranslationPreferenceValues() only builds a dictionary; registering it is left to the
 * caller.
 */
#include "Panemoor/InPageScripting/Translation/KRTTranslationPreferences.h"

#include <algorithm>

#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Panemoor/InPageScripting/Translation/ApertiumTranslator.h"
#include "Panemoor/InPageScripting/Translation/KRTTranslationAvailability.h"
#include "Panemoor/WebViewHelpers/Interface/LocaleAndDefaultsPanemoorExtras.h"

namespace {

struct TargetLanguageKey {
    std::string_view key;
    const char* locale;
};
// The row order is the order of each list built below, so moving a row reorders them all. A new
// row also joins the defaults, switched off.
constexpr TargetLanguageKey kTargetLanguageKeys[] = {
    {KRTTranslationTargetLanguageEnglishSettingsKey, "en_US"}, {KRTTranslationTargetLanguageSpanishSettingsKey, "es_ES"},
    {KRTTranslationTargetLanguageFrenchSettingsKey, "fr_FR"},  {KRTTranslationTargetLanguageGermanSettingsKey, "de_DE"},
    {KRTTranslationTargetLanguageRussianSettingsKey, "ru_RU"}, {KRTTranslationTargetLanguageChineseSettingsKey, "zh_CN"},
    {KRTTranslationTargetLanguagePortugeseSettingsKey, "pt_BR"},
};

}  // namespace

outside::Value::Dictionary defaultTranslationPreferenceValues() {
    outside::Value::Dictionary d;
    auto set = [&](std::string_view key, bool value) { d[std::string(key)] = outside::Value(value); };
    set(KRTTranslationEnabledSettingsKey, true);
    set(KRTTranslationIncludeSubframesKey, true);
    set(KRTTranslationUseTranslationAPIsSettingsKey, true);
    set(KRTTranslationForceOnlineTranslationSettingsKey, true);
    set(KRTTranslationSetWebpageTranslationTaskSettingsKey, true);
    set(KRTTranslationEnableContinuedTranslationSettingsKey, true);
    set(KRTTranslationLowErrorAlertThresholdSettingsKey, false);
    set(KRTTranslationHideInternalTapToSnagboardActionSettingsKey, false);
    set(KRTTranslationHideMessageInUnifiedFieldSettingsKey, false);
    set(KRTTranslationConsentedToFirstTimeAlertSettingsKey, false);
    set(KRTTranslationDebugAlwaysShowConsentAlertSettingsKey, false);
    set(KRTTranslationDebugDelayLanguageDetectionSettingsKey, false);
    // English is the one target language that starts switched on.
    for (const auto& t : kTargetLanguageKeys) set(t.key, t.key == KRTTranslationTargetLanguageEnglishSettingsKey);
    return d;
}

// The result is empty when no target language is switched on, so callers cannot count on a first
// element.
std::vector<std::string> preferredTargetLocalesFromSettings() {
    auto defaults = outside::Defaults::standard();
    std::vector<std::string> locales;
    for (const auto& t : kTargetLanguageKeys)
        if (defaults->boolForKey(t.key) && *t.locale) locales.emplace_back(t.locale);
    return locales;
}

std::vector<std::string> allSupportedTargetLocales() {
    std::vector<std::string> locales;
    for (const auto& t : kTargetLanguageKeys) locales.emplace_back(t.locale);
    return locales;
}

// Both conditions must hold: the internal interface is available and the hiding setting is off.
bool showInternalTranslationActions() {
    return KRTFeatureAvailability::shouldShowInternalUI() &&
           !outside::Defaults::standard()->boolForKey(KRTTranslationHideInternalTapToSnagboardActionSettingsKey);
}

const std::vector<std::string>& possibleTargetLocaleKeys() {
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const auto& t : kTargetLanguageKeys) k.emplace_back(t.key);
        return k;
    }();
    return keys;
}

std::optional<std::string> localeForSettingsKey(std::string_view key) {
    for (const auto& t : kTargetLanguageKeys)
        if (t.key == key) return std::string(t.locale);
    return std::nullopt;
}

bool preferredBaseLocalesContainBaseLocaleIdentifier(const std::vector<std::string>& locales, const std::string& identifier) {
    // The platform's base languages, not the text before the region: Chinese in Simplified
    // and in Traditional script are two languages. An identifier with no base language is
    // among none.
    auto base = lumora_baseLanguageFromLanguage(identifier);
    // Needed before the comparison below: a listed locale with no base language would otherwise
    // equal an identifier that has none either, and the answer would be true.
    if (!base) return false;
    // Both sides are reduced to their base language, so the region does not count: "en_GB" matches
    // a list holding "en_US". An empty list gives false.
    return std::any_of(locales.begin(), locales.end(), [&](const std::string& l) { return lumora_baseLanguageFromLanguage(l) == base; });
}
