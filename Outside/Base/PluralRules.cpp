#include "Outside/Base/PluralRules.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <unicode/uloc.h>
#include <unicode/upluralrules.h>

#include "Outside/Base/_ICULibrary.h"

namespace outside {

namespace {

constexpr std::string_view kNames[] = {"zero", "one", "two", "few", "many", "other"};

bool isEnglish(std::string_view language) {
    return language == "en" || language.starts_with("en-") || language.starts_with("en_");
}

// ICU is loaded on the first count in a language other than English (_ICULibrary.h). Without
// it, every language is treated as English.
struct PluralRulesICU {
    decltype(&uloc_getISO3Language) iso3Language = nullptr;
    decltype(&uplrules_open) open = nullptr;
    decltype(&uplrules_select) select = nullptr;
    decltype(&uplrules_close) close = nullptr;
};

const PluralRulesICU& pluralRulesICU() {
    static const PluralRulesICU entries = [] {
        PluralRulesICU loaded;
        loaded.iso3Language = icu::i18n<decltype(&uloc_getISO3Language)>(OUTSIDE_ICU_STRING(uloc_getISO3Language));
        loaded.open = icu::i18n<decltype(&uplrules_open)>(OUTSIDE_ICU_STRING(uplrules_open));
        loaded.select = icu::i18n<decltype(&uplrules_select)>(OUTSIDE_ICU_STRING(uplrules_select));
        loaded.close = icu::i18n<decltype(&uplrules_close)>(OUTSIDE_ICU_STRING(uplrules_close));
        if (!loaded.iso3Language || !loaded.open || !loaded.select || !loaded.close) return PluralRulesICU{};
        return loaded;
    }();
    return entries;
}

struct RulesCloser {
    void operator()(UPluralRules* rules) const { pluralRulesICU().close(rules); }
};
using RulesPtr = std::unique_ptr<UPluralRules, RulesCloser>;

// Opening rules parses ICU data; each language is opened once per process and kept. A null
// entry remembers a language ICU could not open.
const UPluralRules* rulesFor(std::string_view language) {
    const auto& icu = pluralRulesICU();
    if (icu.open == nullptr) return nullptr;
    static std::mutex mutex;
    static std::map<std::string, RulesPtr, std::less<>> cache;
    std::lock_guard lock(mutex);
    auto it = cache.find(language);
    if (it == cache.end()) {
        std::string locale(language);
        for (char& c : locale)
            if (c == '-') c = '_';
        // ICU answers the root rules ("other" for everything) for a language it does not know;
        // such a language is treated as English instead.
        RulesPtr rules;
        if (*icu.iso3Language(locale.c_str()) != '\0') {
            UErrorCode status = U_ZERO_ERROR;
            rules.reset(icu.open(locale.c_str(), &status));
            if (U_FAILURE(status)) rules.reset();
        }
        it = cache.emplace(std::string(language), std::move(rules)).first;
    }
    return it->second.get();
}

}  // namespace

std::string_view pluralCategoryName(PluralCategory category) {
    return kNames[static_cast<int>(category)];
}

std::optional<PluralCategory> pluralCategoryFromName(std::string_view name) {
    for (int i = 0; i < 6; ++i)
        if (kNames[i] == name) return static_cast<PluralCategory>(i);
    return std::nullopt;
}

PluralCategory pluralCategoryFor(std::string_view language, std::uint64_t count) {
    const PluralCategory english = count == 1 ? PluralCategory::one : PluralCategory::other;
    if (isEnglish(language) || language.empty()) return english;
    const UPluralRules* rules = rulesFor(language);
    if (rules == nullptr) return english;
    UChar keyword[16];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = pluralRulesICU().select(rules, static_cast<double>(count), keyword, 16, &status);
    if (U_FAILURE(status) || length <= 0 || length >= 16) return english;
    // Category keywords are plain ASCII.
    std::string name;
    for (int32_t i = 0; i < length; ++i) name += static_cast<char>(keyword[i]);
    return pluralCategoryFromName(name).value_or(PluralCategory::other);
}

}  // namespace outside
