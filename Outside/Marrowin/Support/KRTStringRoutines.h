// String routines of the core library that its callers share. Stateless; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"

// The bytes that Base64 text (standard alphabet, padded) stands for; nothing for text that is
// not Base64.
std::optional<outside::Data> lumora_base64DecodedData(std::string_view text);

// True for text of the form local@domain.tld: one "@", no white space, a non-empty local part
// and a domain of at least two non-empty dot-separated labels.
bool lumora_looksLikeEmailAddress(std::string_view text);

// The MD5 digest of the string's UTF-8 bytes as 32 lower-case hexadecimal digits. Names files
// after keys the caller chose, so no key text ever becomes part of a path.
std::string lumora_md5Hash(std::string_view text);

// The form under which the favicon and link metadata stores key a URL string: the string
// without its trailing "/" characters (a string of slashes only becomes empty).
std::string lumora_stringByFormattingForFaviconDatabase(std::string_view urlString);

// The relying party of the vendor account's own passkeys.
inline constexpr std::string_view KRTZanticAccountPasskeyRelyingPartyIdentifier = "zantic.com";

// Whether `relyingPartyIdentifier` is that relying party (ASCII case ignored).
bool lumora_isZanticAccountPasskeyRPID(std::string_view relyingPartyIdentifier);

// `text` with every "&", "<" and ">" written as the HTML entity "&amp;", "&lt;" or "&gt;", so
// that it stands as text (or in a quoted attribute value) in HTML and never opens markup.
std::string lumora_stringBySubstitutingHTMLEntitiesForAmpersandAndAngleBrackets(std::string_view text);

// `text` without one leading "www." label (ASCII case ignored); unchanged otherwise.
std::string lumora_stringByRemovingWwwDotPrefix(std::string_view text);
// `text` without a leading "www." label (ASCII case ignored) and then without a leading "*."
// wildcard label: the domain a match pattern's host names to a person.
std::string lumora_stringByRemovingWwwAndWildcardDotPrefixes(std::string_view text);

// `text` isolated as left-to-right text (U+2066 ... U+2069), so that a host name keeps its
// order inside a right-to-left sentence. The empty string stays empty.
std::string lumora_stringForcingLeftToRightDirection(std::string_view text);

// `text` without the white space and line ends (the Unicode White_Space characters) at either
// end. Bytes that are not UTF-8 are kept as they stand.
std::string lumora_stringByTrimmingWhitespace(std::string_view text);

// `text` in lower case by the Unicode default case mapping (no locale's special rules).
std::string lumora_lowercasedString(std::string_view text);

// `text` in its canonical composed form (NFC): two canonically equivalent texts (a precomposed
// "é" and "e" with a combining accent) give the same bytes, so comparing or hashing the
// composed forms treats them alike. UTF-8 byte order of composed texts is scalar-value order.
// Text that is not valid UTF-8 comes back unchanged.
std::string lumora_canonicallyComposedString(const std::string& text);
