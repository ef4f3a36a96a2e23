// One source and target language pair the translation service serves. Immutable; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/locid.h>

#include "Panemoor/InPageScripting/Translation/KRTTranslationService.h"

// A pair keeps its two locales; their identifiers ("en_US") are what callers compare and log.
class KRTLocalePair {
public:
    // From two locales (a named maker: a constructor would make a pair of literal identifiers
    // ambiguous).
    static KRTLocalePair withSourceLocale(const icu::Locale& sourceLocale, const icu::Locale& targetLocale);
    // From two identifiers, each turned into its locale.
    KRTLocalePair(const std::string& sourceLocaleIdentifier, const std::string& targetLocaleIdentifier);
    explicit KRTLocalePair(const outside::translation::LanguagePair& pair);

    const icu::Locale& sourceLocale() const { return sourceLocale_; }
    const icu::Locale& targetLocale() const { return targetLocale_; }
    std::string sourceLocaleIdentifier() const { return sourceLocale_.getName(); }
    std::string targetLocaleIdentifier() const { return targetLocale_.getName(); }
    // "en > es".
    std::string compactDescriptionForLogging() const;
    std::string description() const;
    outside::translation::LanguagePair lt_localePair() const { return {sourceLocaleIdentifier(), targetLocaleIdentifier()}; }

private:
    KRTLocalePair() = default;

    icu::Locale sourceLocale_;
    icu::Locale targetLocale_;
};
using KRTLocalePairPtr = std::shared_ptr<const KRTLocalePair>;

// The user's preferred languages that the service can translate into (from `sourceLanguage`
// when one is given), in the user's order; the preferred list unchanged when no pairs are known.
std::vector<std::string> availablePreferredTargetLocalesFilteredBySupportedLocales(const std::vector<std::string>& preferred,
                                                                                   const std::optional<std::vector<KRTLocalePairPtr>>& pairs,
                                                                                   const std::optional<std::string>& sourceLanguage);
// The available languages that best match the preferred ones, in the order of preference: an
// exact match first, else one of the same base language.
std::vector<std::string> KRTPreferredLanguagesMatching(const std::vector<std::string>& available, const std::vector<std::string>& preferred);
