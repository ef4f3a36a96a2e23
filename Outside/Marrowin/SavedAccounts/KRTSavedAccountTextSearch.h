// Where a typed search text matches one text of an account (its title, its user name, a
// line built from several fields), so a list row can mark the characters that made the
// account match. The words are those the account search uses (split at white space, compared
// without ASCII case) and a word matches anywhere in the text, as it does in the search.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Outside/Marrowin/SavedAccounts/KRTStringQuery.h"


struct KRTSavedAccountTextSearchMatch {
    // Half-open ranges [lower, upper) of user-perceived characters (grapheme clusters) of the
    // text, one for each word of the search text that the text holds, in the words' order.
    std::vector<std::pair<std::size_t, std::size_t>> matchingRanges;
    friend bool operator==(const KRTSavedAccountTextSearchMatch&, const KRTSavedAccountTextSearchMatch&) = default;
};

// The matching type names the kind of field the text is shown for. Highlighting marks what
// the account search matched, and that search matches every field by its words anywhere, so
// every type is matched alike here (not as a query's type matches a whole field).
// None when the text holds no word of the search text (or the search text has no words).
// A word is marked where it first starts a word of the text, else where it first occurs.
std::optional<KRTSavedAccountTextSearchMatch> KRTSavedAccountSearchMatchInText(std::string_view text, std::string_view searchPattern,
                                                                              KRTSavedAccountMatchingType matchingType);
