#include "Outside/Base/PluralRules.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <unicode/uloc.h>
#include <unicode/upluralrules.h>

namespace outside {

namespace {

constexpr std::string_view kNames[] = {"zero", "one", "two", "few", "many", "other"};

bool isEnglish(std::string_view language) {
    return language == "en" || language.starts_with("en-") || language.starts_with("en_");
}

struct RulesCloser {
    void operator()(UPluralRules* rules) const { uplrules_close(rules); }
};
using RulesPtr = std::unique_ptr<UPluralRules, RulesCloser>;

// Opening rules parses ICU data; each language is opened once per process and kept. A null
// entry remembers a language ICU could not open.
const UPluralRules* rulesFor(std::string_view language) {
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
        if (*uloc_getISO3Language(locale.c_str()) != '\0') {
            UErrorCode status = U_ZERO_ERROR;
            rules.reset(uplrules_open(locale.c_str(), &status));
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
    const int32_t length = uplrules_select(rules, static_cast<double>(count), keyword, 16, &status);
    if (U_FAILURE(status) || length <= 0 || length >= 16) return english;
    // Category keywords are plain ASCII.
    std::string name;
    for (int32_t i = 0; i < length; ++i) name += static_cast<char>(keyword[i]);
    return pluralCategoryFromName(name).value_or(PluralCategory::other);
}

}  // namespace outside
