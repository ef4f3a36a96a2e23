// How well a typed search text finds one text of an item, for ranking search results: no
// match, or a match with an integer score (higher is better). Both texts are compared in the
// person's language's letter case, folded ("STRASSE" finds "Straße"). A match's score is the
// quality of the match plus the weight the caller gives the text it searched, so that a match
// in a name can rank above one in a description:
//   5  the text is the search text;
//   4  the text begins with it;
//   3  it begins a word of the text;
//   2  it stands elsewhere in the text;
//   1  its characters begin words of the text, in order ("hw" of "Home Wi-Fi").
// Words begin after a character that is not a letter or digit; with dictionary substring
// matching allowed, also where the language's dictionaries divide text written without
// spaces into words (a station name in a Japanese network name, say). An empty search text
// stands at the beginning of every text.
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string_view>

struct KRTFuzzyStringMatch {
    int score = 0;

    // A match that carries only the weight: for an item found through something other than
    // its texts (its category, say).
    static KRTFuzzyStringMatch weightedMatch(int scoreWeight) { return KRTFuzzyStringMatch{scoreWeight}; }
    static std::optional<KRTFuzzyStringMatch> match(std::string_view candidate, std::string_view query, int scoreWeight,
                                                    bool allowsDictionarySubstringMatching);

    friend bool operator==(const KRTFuzzyStringMatch&, const KRTFuzzyStringMatch&) = default;
};
