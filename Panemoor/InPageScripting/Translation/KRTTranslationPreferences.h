// The user settings of page translation, their defaults, and the target-language lists the
// browser's settings offer. Key constants are their own names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Value.h"

// On by default, like the subframes, translation API, online and continued translation keys below.
inline constexpr std::string_view KRTTranslationEnabledSettingsKey = "KRTTranslationEnabledSettingsKey";
inline constexpr std::string_view KRTTranslationIncludeSubframesKey = "KRTTranslationIncludeSubframesKey";
// Has no entry in defaultTranslationPreferenceValues(), unlike the other keys declared here.
inline constexpr std::string_view KRTTranslationIsUnthrottledKey = "KRTTranslationIsUnthrottledKey";
inline constexpr std::string_view KRTTranslationUseTranslationAPIsSettingsKey = "KRTTranslationUseTranslationAPIsSettingsKey";
inline constexpr std::string_view KRTTranslationForceOnlineTranslationSettingsKey = "KRTTranslationForceOnlineTranslationSettingsKey";
inline constexpr std::string_view KRTTranslationEnableContinuedTranslationSettingsKey = "KRTTranslationEnableContinuedTranslationSettingsKey";
// When on, an error kind is reported at its first occurrence instead of its fifth; kinds with a
// fixed threshold are not affected. Off by default.
inline constexpr std::string_view KRTTranslationLowErrorAlertThresholdSettingsKey = "KRTTranslationLowErrorAlertThresholdSettingsKey";
// When on, makes showInternalTranslationActions() false even where the internal interface is
// available.
inline constexpr std::string_view KRTTranslationHideInternalTapToSnagboardActionSettingsKey = "KRTTranslationHideInternalTapToSnagboardActionSettingsKey";
inline constexpr std::string_view KRTTranslationHideMessageInUnifiedFieldSettingsKey = "KRTTranslationHideMessageInUnifiedFieldSettingsKey";
inline constexpr std::string_view KRTTranslationConsentedToFirstTimeAlertSettingsKey = "KRTTranslationConsentedToFirstTimeAlertSettingsKey";
inline constexpr std::string_view KRTTranslationDebugAlwaysShowConsentAlertSettingsKey = "KRTTranslationDebugAlwaysShowConsentAlertSettingsKey";
inline constexpr std::string_view KRTTranslationDebugDelayLanguageDetectionSettingsKey = "KRTTranslationDebugDelayLanguageDetectionSettingsKey";
// The target-language keys are separate switches, so several can be on at once.
inline constexpr std::string_view KRTTranslationTargetLanguageEnglishSettingsKey = "KRTTranslationTargetLanguageEnglishSettingsKey";
inline constexpr std::string_view KRTTranslationTargetLanguageSpanishSettingsKey = "KRTTranslationTargetLanguageSpanishSettingsKey";
inline constexpr std::string_view KRTTranslationTargetLanguageFrenchSettingsKey = "KRTTranslationTargetLanguageFrenchSettingsKey";
inline constexpr std::string_view KRTTranslationTargetLanguageGermanSettingsKey = "KRTTranslationTargetLanguageGermanSettingsKey";
inline constexpr std::string_view KRTTranslationTargetLanguageRussianSettingsKey = "KRTTranslationTargetLanguageRussianSettingsKey";
// Stands for the locale "zh_CN".
inline constexpr std::string_view KRTTranslationTargetLanguageChineseSettingsKey = "KRTTranslationTargetLanguageChineseSettingsKey";
// The string itself is what is looked up in the defaults, so its spelling has to stay as it is for
// stored values to be found. Stands for "pt_BR".
inline constexpr std::string_view KRTTranslationTargetLanguagePortugeseSettingsKey = "KRTTranslationTargetLanguagePortugeseSettingsKey";

// The 19 defaults the host registers.
outside::Value::Dictionary defaultTranslationPreferenceValues();
// The locales of the target-language keys that are on, in table order.
std::vector<std::string> preferredTargetLocalesFromSettings();
// Lists each locale in the table, whether its key is on or off.
std::vector<std::string> allSupportedTargetLocales();
bool showInternalTranslationActions();
// Runs parallel to allSupportedTargetLocales(): the same index in both gives a key and its locale.
const std::vector<std::string>& possibleTargetLocaleKeys();
// Needs an exact key: the French key gives "fr_FR", and a string that is no target-language key
// gives none. Does not look at whether the key is on.
std::optional<std::string> localeForSettingsKey(std::string_view key);
// True when some entry of `locales` shares the identifier's base language.
bool preferredBaseLocalesContainBaseLocaleIdentifier(const std::vector<std::string>& locales, const std::string& identifier);
