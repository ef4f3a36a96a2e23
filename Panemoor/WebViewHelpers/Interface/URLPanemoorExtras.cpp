/*
 * Builds the text of a URL for display and marks up its parts. One function assembles the full
 * string and notes the byte ranges of user info and host as it appends them, and the public
 * functions start from that result. For the attributed form, the options are turned into one
 * stretch of the full string to keep, and the noted ranges are then shifted and clipped to that
 * stretch. No state is shared apart from one constant URL.
 */
#include "Panemoor/WebViewHelpers/Interface/URLPanemoorExtras.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "Panemoor/WebViewHelpers/WebView/AddressFieldHost.h"

using namespace outside;

namespace {

// Decoded text fit to be read as user info: valid UTF-8 without control or formatting
// characters, and without the characters that end user info or start another part.
bool userInfoSafeToShowDecoded(const std::string& text) {
    // "trusted.test%2Fx" decodes to "trusted.test/x", which would look like a host and a path, so
    // it is refused here.
    if (text.find_first_of("/?#@") != std::string::npos) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // Advances i past one character and makes c negative for an ill-formed sequence, such as a
        // lone 0xFF byte.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
        auto type = u_charType(c);
        // Format characters include the right-to-left override U+202E, which would reorder the
        // text shown after it.
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR) return false;
    }
    return true;
}

std::string shownUserInfoPart(const std::string& percentEncoded) {
    auto decoded = percentDecode(percentEncoded);
    // All or nothing for each part: one refused character keeps the whole part encoded. User and
    // password are judged apart, so one may be decoded and the other not.
    return decoded && userInfoSafeToShowDecoded(*decoded) ? *decoded : percentEncoded;
}

// The user-visible string with the ranges of its user info (with "@") and its host and port.
struct URLUserVisibleParts {
    std::string text;
    std::optional<AttributedStringRange> userInfo;
    // Unset when the URL has no host or an empty one. Simplification dereferences it, so callers
    // must test it first.
    std::optional<AttributedStringRange> hostAndPort;
};

URLUserVisibleParts urlUserVisibleParts(const URL& url) {
    URLUserVisibleParts s;
    s.text = url.scheme() + ":";
    if (url.host()) {
        s.text += "//";
        const auto& user = url.percentEncodedUser();
        const auto& password = url.percentEncodedPassword();
        // A password without a user still counts as user info, shown as ":pw@".
        if (!user.empty() || !password.empty()) {
            std::string info = shownUserInfoPart(user);
            if (!password.empty()) info += ":" + shownUserInfoPart(password);
            info += "@";
            s.userInfo = AttributedStringRange{s.text.size(), info.size()};
            s.text += info;
        }
        std::string host = *url.host();
        // The host as parsed remains if the address field has no form for it.
        if (!host.empty())
            if (auto shown = panemoor::addressFieldHost(url.absoluteString())) host = shown->displayHost;
        if (url.port()) host += ":" + std::to_string(*url.port());
        // Includes the port, so the port is highlighted with the host and survives the removal of
        // the path.
        if (!host.empty()) s.hostAndPort = AttributedStringRange{s.text.size(), host.size()};
        s.text += host;
    }
    s.text += url.percentEncodedPath();
    if (url.percentEncodedQuery()) s.text += "?" + *url.percentEncodedQuery();
    if (url.percentEncodedFragment()) s.text += "#" + *url.percentEncodedFragment();
    return s;
}

// The stretch of `s` that simplification keeps: [start, end).
std::pair<std::size_t, std::size_t> simplifiedStretch(const URL& url, const URLUserVisibleParts& s, unsigned options) {
    std::size_t start = 0, end = s.text.size();
    const AttributedStringRange& host = *s.hostAndPort;
    // "https" has 5 bytes, and "://" adds 3, so the stretch starts at 8. Other schemes leave it at
    // 0, which also makes the next two steps do nothing.
    if ((options & KRTURLSimplificationRemoveScheme) && (url.scheme() == "http" || url.scheme() == "https"))
        start = url.scheme().size() + 3;  // "scheme://"
    if ((options & KRTURLSimplificationRemoveUserInfo) && s.userInfo && start == s.userInfo->location) start = host.location;
    if ((options & KRTURLSimplificationRemoveWWW) && start == host.location) {
        std::string_view shown(s.text.data() + host.location, host.length);
        if (shown.starts_with("www.") && shown.find('.', 4) != std::string_view::npos) start += 4;
    }
    if (options & KRTURLSimplificationRemovePathQueryAndFragment) end = host.end();
    // Applies only if exactly one byte follows the host, so "/p" stays. If the path was already
    // cut, the end equals the host's end and this is skipped.
    if ((options & KRTURLSimplificationRemoveTrailingSlash) && end == host.end() + 1 && s.text[host.end()] == '/') end = host.end();
    return {start, end};
}

void addURLAttributes(AttributedString& string, const Value::Dictionary& attributes, AttributedStringRange range) {
    for (const auto& [name, value] : attributes) string.addAttribute(name, value, range);
}

}  // namespace

std::string lumora_userVisibleString(const URL& url) { return urlUserVisibleParts(url).text; }

std::optional<AttributedStringRange> _lumora_rangeOfUserInfoInUserVisibleString(const URL& url) { return urlUserVisibleParts(url).userInfo; }

AttributedString lumora_attributedStringWithSimplificationOptions(const URL& url, unsigned options, const Value::Dictionary& attributes,
                                                                 const std::optional<Value::Dictionary>& attributesForDeemphasizedText,
                                                                 const std::optional<Value::Dictionary>& attributesForHTTPSProtocol) {
    URLUserVisibleParts s = urlUserVisibleParts(url);
    if (!s.hostAndPort) return AttributedString(s.text, attributes);
    auto [start, end] = simplifiedStretch(url, s, options);
    AttributedString result(s.text.substr(start, end - start), attributes);

    // The user info and host as one stretch of the full string, then as much of it as the
    // simplified string keeps (a removed "www." is not there to highlight).
    std::size_t from = s.userInfo ? s.userInfo->location : s.hostAndPort->location;
    std::size_t to = s.hostAndPort->end();
    from = std::clamp(from, start, end) - start;
    to = std::clamp(to, start, end) - start;
    AttributedStringRange highlighted{from, to - from};
    result.addAttribute(kWritingDirectionAttributeName, Value(Value::Array{Value(kWritingDirectionLeftToRightEmbedding)}), highlighted);
    // Skipped when nothing follows the host, so no empty range is passed on.
    if (attributesForDeemphasizedText && highlighted.end() < result.length())
        addURLAttributes(result, *attributesForDeemphasizedText, {highlighted.end(), result.length() - highlighted.end()});
    if (attributesForHTTPSProtocol && highlighted.location > 0) addURLAttributes(result, *attributesForHTTPSProtocol, {0, highlighted.location});
    return result;
}

URL lumora_wareyardBestLumoraExtensionsStoryURL() {
    // Made of constants, so it always parses.
    static const URL url = *URL::parse(std::string(KRTWareyardURLScheme) + "://" + KRTWareyardURLHost + "/story/1377753262");
    return url;
}
