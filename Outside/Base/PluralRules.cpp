#include "Outside/Base/PluralRules.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <unicode/uloc.h>
#include <unicode/upluralrules.h>
#include <unicode/uvernum.h>

// ICU's library and entry points carry its major version in their names (libicui18n.so.72,
// uplrules_open_72); the headers map the plain names onto them, and these spell a macro's
// expansion as a string for the look-ups.
#define OUTSIDE_PLURAL_RULES_STRING(name) OUTSIDE_PLURAL_RULES_SPELL(name)
#define OUTSIDE_PLURAL_RULES_SPELL(name) #name

namespace outside {

namespace {

constexpr std::string_view kNames[] = {"zero", "one", "two", "few", "many", "other"};

bool isEnglish(std::string_view language) {
    return language == "en" || language.starts_with("en-") || language.starts_with("en_");
}

// ICU is loaded on the first count in a language other than English. Its libraries are large
// and most programs never ask another language's rules, so linking them cost every start the
// relocation of both. Without ICU, every language is treated as English.
struct PluralRulesICU {
    decltype(&uloc_getISO3Language) iso3Language = nullptr;
    decltype(&uplrules_open) open = nullptr;
    decltype(&uplrules_select) select = nullptr;
    decltype(&uplrules_close) close = nullptr;
};

const PluralRulesICU& pluralRulesICU() {
    static const PluralRulesICU icu = [] {
        PluralRulesICU loaded;
        // Kept loaded for the life of the process: rules opened from it are cached.
        void* library = ::dlopen("libicui18n.so." OUTSIDE_PLURAL_RULES_STRING(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return loaded;
        auto find = [library](const char* name) { return ::dlsym(library, name); };
        loaded.iso3Language = reinterpret_cast<decltype(&uloc_getISO3Language)>(find(OUTSIDE_PLURAL_RULES_STRING(uloc_getISO3Language)));
        loaded.open = reinterpret_cast<decltype(&uplrules_open)>(find(OUTSIDE_PLURAL_RULES_STRING(uplrules_open)));
        loaded.select = reinterpret_cast<decltype(&uplrules_select)>(find(OUTSIDE_PLURAL_RULES_STRING(uplrules_select)));
        loaded.close = reinterpret_cast<decltype(&uplrules_close)>(find(OUTSIDE_PLURAL_RULES_STRING(uplrules_close)));
        if (!loaded.iso3Language || !loaded.open || !loaded.select || !loaded.close) return PluralRulesICU{};
        return loaded;
    }();
    return icu;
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

#undef OUTSIDE_PLURAL_RULES_STRING
#undef OUTSIDE_PLURAL_RULES_SPELL
