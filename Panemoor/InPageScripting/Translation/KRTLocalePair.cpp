/*
 * Builds language pairs out of ICU locales or identifiers, and works out which offered languages
 * suit a user's preferences. Every way of making a pair ends in two icu::Locale values, and
 * identifiers are read back from those, so comparisons and logs use ICU's name ("en_US" for
 * "en-US") and not the caller's spelling. The target filter gathers target identifiers from the
 * pairs and leaves order and duplicates to the matcher.
 */
#include "Panemoor/InPageScripting/Translation/KRTLocalePair.h"

#include <algorithm>
#include <cstdio>

#include "Panemoor/InPageScripting/Translation/ApertiumTranslator.h"

KRTLocalePair KRTLocalePair::withSourceLocale(const icu::Locale& sourceLocale, const icu::Locale& targetLocale) {
    KRTLocalePair pair;
    pair.sourceLocale_ = sourceLocale;
    pair.targetLocale_ = targetLocale;
    return pair;
}

KRTLocalePair::KRTLocalePair(const std::string& sourceLocaleIdentifier, const std::string& targetLocaleIdentifier)
    : sourceLocale_(sourceLocaleIdentifier.c_str()), targetLocale_(targetLocaleIdentifier.c_str()) {}

KRTLocalePair::KRTLocalePair(const outside::translation::LanguagePair& pair) : KRTLocalePair(pair.source, pair.target) {}

std::string KRTLocalePair::compactDescriptionForLogging() const {
    return sourceLocaleIdentifier() + " > " + targetLocaleIdentifier();
}

std::string KRTLocalePair::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<KRTLocalePair: " + std::string(address) + "; sourceLocale = " + sourceLocaleIdentifier() + "; targetLocale = " + targetLocaleIdentifier() +
           ">";
}

std::vector<std::string> KRTPreferredLanguagesMatching(const std::vector<std::string>& available, const std::vector<std::string>& preferred) {
    using outside::translation::baseLanguageOfLocale;
    std::vector<std::string> matched;
    // Two wishes can land on one entry, as "es_MX" and "es_AR" both do on "es"; the entry keeps
    // its first place.
    auto add = [&](const std::string& language) {
        if (std::find(matched.begin(), matched.end(), language) == matched.end()) matched.push_back(language);
    };
    for (const auto& want : preferred) {
        auto exact = std::find(available.begin(), available.end(), want);
        if (exact != available.end()) {
            add(*exact);
            continue;
        }
        // With "en_US" and "es" available, the wishes "es_MX", "en_US" give "es", "en_US": the
        // first falls back to its base language, the second matches exactly.
        for (const auto& have : available)
            if (baseLanguageOfLocale(have) == baseLanguageOfLocale(want)) {
                add(have);
                break;
            }
    }
    return matched;
}

std::vector<std::string> availablePreferredTargetLocalesFilteredBySupportedLocales(const std::vector<std::string>& preferred,
                                                                                   const std::optional<std::vector<KRTLocalePairPtr>>& pairs,
                                                                                   const std::optional<std::string>& sourceLanguage) {
    // Unknown pairs filter nothing, whereas a known but empty list yields no targets at all.
    if (!pairs) return preferred;
    std::vector<std::string> targets;
    for (const auto& pair : *pairs) {
        if (!pair) continue;
        // Sources are compared by whole identifier: "en" does not select a pair from "en_US".
        if (sourceLanguage && pair->sourceLocaleIdentifier() != *sourceLanguage) continue;
        targets.push_back(pair->targetLocaleIdentifier());
    }
    return KRTPreferredLanguagesMatching(targets, preferred);
}
