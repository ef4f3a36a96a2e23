/*
 * Turns a JSON document into a keyed table of texts and plural forms, then answers lookups from
 * it. parse checks the whole input before a table leaves it, so the lookups rely on a plural entry
 * having its "other" form and do not check again. The lookups share entries_, and pluralText also
 * needs language_ to choose a category. They return copies, and a missing key gives nullopt rather
 * than an error.
 */
#include "Outside/Base/StringTable.h"

#include <nlohmann/json.hpp>

#include "Outside/Base/BundleError.h"

namespace outside {

namespace {

Error malformed(std::string_view origin, const std::string& why) {
    return makeBundleError(BundleErrorCode::malformedStringTable,
                           "The string table " + std::string(origin) + " is malformed: " + why);
}

}  // namespace

Result<StringTable> StringTable::parse(const Data& bytes, std::string language, std::string_view origin) {
    nlohmann::json document;
    try {
        // Empty or cut-short input throws here; the catch turns that into an error Result, so
        // callers have one way of failing to handle.
        document = nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& e) {
        return malformed(origin, e.what());
    }
    if (!document.is_object()) return malformed(origin, "the top level is not a JSON object");

    StringTable table;
    table.language_ = std::move(language);
    // The parsed object holds a key once and iterates in key order, so emplace meets no
    // duplicates, and the offending key reported is the first in sorted order, not in file order.
    for (auto& [key, value] : document.items()) {
        if (value.is_string()) {
            table.entries_.emplace(key, value.get<std::string>());
            continue;
        }
        if (!value.is_object())
            return malformed(origin, "the value of \"" + key + "\" is neither a text nor plural forms");
        PluralForms forms;
        for (auto& [category, form] : value.items()) {
            auto which = pluralCategoryFromName(category);
            if (!which)
                return malformed(origin, "\"" + key + "\" has an unknown plural category \"" + category + "\"");
            if (!form.is_string())
                return malformed(origin, "the \"" + category + "\" form of \"" + key + "\" is not a text");
            forms[static_cast<int>(*which)] = form.get<std::string>();
        }
        if (!forms[static_cast<int>(PluralCategory::other)])
            return malformed(origin, "the plural forms of \"" + key + "\" lack \"other\"");
        table.entries_.emplace(key, std::move(forms));
    }
    return table;
}

std::optional<std::string> StringTable::text(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    if (auto s = std::get_if<std::string>(&it->second)) return *s;
    return std::get<PluralForms>(it->second)[static_cast<int>(PluralCategory::other)];
}

std::optional<std::string> StringTable::pluralText(std::string_view key, std::uint64_t count) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    if (auto s = std::get_if<std::string>(&it->second)) return *s;
    const auto& forms = std::get<PluralForms>(it->second);
    // Tested before the category because a language may count 0 elsewhere: English puts 0 under
    // "other", so its "zero" form would otherwise never be chosen.
    if (count == 0 && forms[static_cast<int>(PluralCategory::zero)]) return forms[static_cast<int>(PluralCategory::zero)];
    if (const auto& form = forms[static_cast<int>(pluralCategoryFor(language_, count))]) return form;
    return forms[static_cast<int>(PluralCategory::other)];
}

std::optional<StringTable::PluralForms> StringTable::pluralForms(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    if (const auto* forms = std::get_if<PluralForms>(&it->second)) return *forms;
    return std::nullopt;
}

}  // namespace outside
