// The keys of a page's metadata dictionary (what its meta elements say), and the string
// operations the context of a page is built with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"

inline constexpr const char* KRTPageMetadataAuthorKey = "author";
inline constexpr const char* KRTPageMetadataDescriptionKey = "description";
inline constexpr const char* KRTPageMetadataKeywordsKey = "keywords";
inline constexpr const char* KRTPageMetadataTitleKey = "title";

// The string under `key`; none when absent or not a string.
std::optional<std::string> lumora_stringForKey(const outside::Value::Dictionary& dictionary, std::string_view key);

// The language a text is most likely written in, as a BCP 47 tag, or none when it cannot tell.
// By script first (Han "zh", kana "ja", Hangul "ko", Cyrillic "ru", Greek "el", Arabic "ar",
// Hebrew "he", Thai "th", Devanagari "hi"); Latin text by its most frequent common words
// ("en", "de", "fr", "es").
std::optional<std::string> lumora_bestLanguageTag(std::string_view text);

// The text without a trailing parenthesised domain: "Solar eclipse (example.org)" gives
// "Solar eclipse". Only a last parenthesis holding one word with a dot is removed.
std::string lumora_stringByRemovingParenthesizedDomain(std::string_view text);
