// The string and URL helpers the completion ranking and its filters share: URL simplification
// for display and comparison, the www-prefix test, the classification of typed text, host
// comparison and the ranker's match-value test. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/URL.h"

#include "Outside/Velloway/Search/KRTCompletionQuery.h"
#include "Outside/Velloway/Search/KRTTrialSearchParameters.h"
#include "Outside/Velloway/Search/KRTURLCompletionMatch.h"

// Simplification bits: which parts of a URL string to leave out.
enum KRTURLSimplification : std::uint32_t {
    KRTURLSimplificationScheme = 0x1,         // "http://", "https://"
    KRTURLSimplificationWWW = 0x2,            // a leading "www."
    KRTURLSimplificationFragment = 0x4,       // "#..."
    KRTURLSimplificationTrailingSlash = 0x8,  // a final "/"
    KRTURLSimplificationQuery = 0x10,         // "?..."
    KRTURLSimplificationLowercase = 0x20,     // the whole string lower-cased
};

// Whether typed text may match looser than a word prefix (two or more words typed).
bool lumora_allowsLooserMatchingInSearch(std::string_view queryString);
// True when `text` is a non-empty beginning of "www.".
bool lumora_isPrefixOfWwwDot(std::string_view text);
// Without an http or https scheme and then without a leading "www.".
std::string lumora_urlStringSuppressingHTTPFamilySchemeAndWWWSubdomain(std::string_view urlString);
std::string lumora_simplifiedUserVisibleURLStringWithSimplifications(std::string_view urlString, std::uint32_t simplifications,
                                                                     bool forDisplayOnly);
// The form two URLs are compared in to find duplicates: no scheme, no www, no fragment, no
// trailing slash, lower-cased host.
std::string lumora_urlStringForCompletionDeduplication(std::string_view urlString);

// The URLs typed text could stand for, most likely first: text with a scheme is that URL; a
// host without one is the http URL of the host and, when it does not start with "www.", the
// http URL of its "www." host. None for text that makes no URL (white space inside, empty).
std::vector<outside::URL> lumora_possibleURLsForUserTypedString(std::string_view text);

// 0: nothing but white space; 1: a URL with a scheme; 2: a host name or address without one;
// 3: a single word; 4: several words.
std::int64_t KRTUnifiedFieldInputTypeForString(std::string_view text);

class KRTResultRankerHelpers {
public:
    // Whether a match that is not a top hit keeps its place: a match at the start of the URL or
    // of a word of its title (location above 1), or a mid-word match (location 1) of a query of
    // three characters or more.
    static bool allowMatch(const KRTTrialSearchParameters& parameters, const KRTURLCompletionMatch& match, std::string_view queryString);
    static bool hostAreEqual(std::string_view firstURLString, std::string_view secondURLString);
};
