// One localised string table: the parsed contents of <Table>.json in one language folder of
// a bundle. The file is a JSON object whose values are either a text or an object of plural
// forms keyed by category ("zero", "one", "two", "few", "many", "other"; "other" required):
//
//     { "Cancel": "Abbrechen",
//       "%lu Networks Selected": { "one": "%lu Netzwerk ausgewählt",
//                                  "other": "%lu Netzwerke ausgewählt" } }
//
// Immutable once parsed; safe to share between threads.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Outside/Base/PluralRules.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside {

class StringTable {
public:
    // The forms of a plural entry, indexed by PluralCategory; "other" is always present.
    using PluralForms = std::array<std::optional<std::string>, 6>;
    using Entry = std::variant<std::string, PluralForms>;

    // Parses a table file's bytes. `language` decides the plural rules; `origin` (a path)
    // names the file in error messages. Fails with BundleErrorCode::malformedStringTable,
    // naming the first offending key, for anything but the format above.
    static Result<StringTable> parse(const Data& bytes, std::string language, std::string_view origin);

    const std::string& language() const { return language_; }
    std::size_t size() const { return entries_.size(); }
    bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }

    // The text under `key`. For a plural entry, its "other" form.
    std::optional<std::string> text(std::string_view key) const;

    // The form under `key` for `count`: an explicit "zero" form when count is 0 and the entry
    // has one (in any language), else the form of the count's category in this table's
    // language, else "other". A plain-text entry answers its text for every count.
    std::optional<std::string> pluralText(std::string_view key, std::uint64_t count) const;

    // The forms of the plural entry under `key`; none for a plain-text entry or a missing key.
    std::optional<PluralForms> pluralForms(std::string_view key) const;

private:
    std::string language_;
    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace outside
