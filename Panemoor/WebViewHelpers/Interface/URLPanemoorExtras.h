// A URL as people read it: its user-visible string, shortened by simplification, with the host
// (and any user info before it) kept left to right and set apart by attributes, and the
// software store's page of the best browser extensions.
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "Outside/Base/AttributedString.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

// What a simplified user-visible string leaves out. The simplified string is always one
// stretch of the user-visible string, so it is that string's text from an offset on.
enum KRTURLSimplificationOptions : unsigned {
    // "http://" and "https://" (other schemes stay: they say what kind of place it is).
    KRTURLSimplificationRemoveScheme = 1u << 0,
    // A leading "www." of the host, when nothing is left before it (the scheme removed, no user
    // info) and what follows it still has a dot ("www.test" stays).
    KRTURLSimplificationRemoveWWW = 1u << 1,
    // Everything after the host and port: path, query and fragment.
    KRTURLSimplificationRemovePathQueryAndFragment = 1u << 2,
    // A path of "/" alone at the end.
    KRTURLSimplificationRemoveTrailingSlash = 1u << 3,
    // The user info and its "@", when nothing is left before it (the scheme removed): a string
    // shown to name a site keeps only the host, which says which site it is ("www." can then go
    // as well).
    KRTURLSimplificationRemoveUserInfo = 1u << 7,
};

// The URL's text exactly as it was given, before any normalisation ("HTTPS://Example.test"
// stays so); the absolute string for a URL made from other URLs.
inline const std::string& lumora_originalDataAsString(const outside::URL& url) { return url.sourceText(); }

// The scheme, "//", the user info followed by "@", the host as the address field shows it (in
// Unicode only when that cannot pass for another site), the port when it is not the default,
// then path, query and fragment as written. User info is shown decoded when its decoded text
// is UTF-8 that holds no control or formatting characters and none of "/", "?", "#" and "@";
// otherwise it is shown as written, so that it cannot read as another part of the address.
std::string lumora_userVisibleString(const outside::URL& url);

// The byte range of the user info and its "@" in lumora_userVisibleString(url); none when the
// URL has no user info.
std::optional<outside::AttributedStringRange> _lumora_rangeOfUserInfoInUserVisibleString(const outside::URL& url);

// The user-visible string simplified by `options` (KRTURLSimplificationOptions bits), with
// `attributes` throughout. The user info and host (with its port) are one range with a
// left-to-right embedding writing direction; `attributesForDeemphasizedText` are added to the
// text after it, `attributesForHTTPSProtocol` to the text before it. A URL without a host is its
// whole user-visible string with `attributes` only.
outside::AttributedString lumora_attributedStringWithSimplificationOptions(
    const outside::URL& url, unsigned options, const outside::Value::Dictionary& attributes,
    const std::optional<outside::Value::Dictionary>& attributesForDeemphasizedText,
    const std::optional<outside::Value::Dictionary>& attributesForHTTPSProtocol);

// The software store application's own scheme and host. The desktop has no store application
// to name them, so they are this program's own.
inline constexpr const char* KRTWareyardURLScheme = "wareyard";
inline constexpr const char* KRTWareyardURLHost = "store";

// The store's story page of the best browser extensions: "wareyard://store/story/1377753262".
outside::URL lumora_wareyardBestLumoraExtensionsStoryURL();
