/*
 * Turns text into URL values whose components are held normalised and percent-encoded, much as
 * browsers read addresses. URLParser trims the text, finds the scheme, then parses onward or
 * resolves against a base; hosts of special schemes pass through percent-decoding, libidn2 and the
 * IPv4 and IPv6 readers. serialise() rebuilds string_ from the components, so code that changes a
 * component must call it before handing the URL out. Accessors split on delimiters first and
 * decode afterwards, so an escaped delimiter remains data.
 */
#include "Outside/Base/URL.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <idn2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace outside {

namespace {

constexpr std::string_view kHex = "0123456789ABCDEF";

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Returns -1 for anything that is no hex digit; callers test for that before using the value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// Changes ASCII letters only and ignores the locale, so bytes of UTF-8 text pass through
// untouched.
char toLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = toLower(c);
    return out;
}

// These schemes get the browser rules: a backslash counts as a slash, the host is normalised as a
// domain or address, and an empty path becomes "/". Expects the scheme in lower case already.
bool isSpecialScheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Decides whether a character may stand unescaped in a component. "%" is in none of the sets, so
// callers must deal with it themselves. QueryItem is stricter than Query because "&" and "="
// inside a name or value would be taken for separators.
bool allowedIn(char c, URLCharacterSet set) {
    if (isUnreserved(c) || isSubDelim(c)) {
        if (set == URLCharacterSet::QueryItem) return c != '&' && c != '=' && c != '+' && c != ';';
        return true;
    }
    switch (set) {
    case URLCharacterSet::User:
    case URLCharacterSet::Password: return false;
    case URLCharacterSet::Host: return c == ':' || c == '[' || c == ']';
    case URLCharacterSet::PathSegment: return c == ':' || c == '@';
    case URLCharacterSet::Path: return c == ':' || c == '@' || c == '/';
    case URLCharacterSet::Query:
    case URLCharacterSet::QueryItem:
    case URLCharacterSet::Fragment: return c == ':' || c == '@' || c == '/' || c == '?';
    }
    return false;
}

void appendEscape(std::string& out, unsigned char c) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// Needs all three characters inside the text, so "%4" at the very end is no escape.
bool isEscapeAt(std::string_view s, std::size_t i) {
    return i + 2 < s.size() && s[i] == '%' && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0;
}

// Escapes what `set` does not allow while keeping the escapes already written; a "%" that
// starts no escape is itself escaped, so the result is always a valid component.
std::string encodeKeepingEscapes(std::string_view raw, URLCharacterSet set) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // Existing escapes only get upper-case digits, so "%2f" becomes "%2F", while the "%" of
        // "%zz" falls through and gives "%25zz". Running the function on its own output changes
        // nothing.
        if (c == '%' && isEscapeAt(raw, i)) {
            out += '%';
            out += char(std::toupper(static_cast<unsigned char>(raw[i + 1])));
            out += char(std::toupper(static_cast<unsigned char>(raw[i + 2])));
            i += 2;
        } else if (allowedIn(c, set)) {
            out += c;
        } else {
            appendEscape(out, static_cast<unsigned char>(c));
        }
    }
    return out;
}

// Decodes the escapes that are well formed and leaves anything else as written.
std::string decodeLeniently(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (isEscapeAt(s, i)) {
            // Each escape is decoded once: "%2541" gives "%41", not "A", because the scan moves on
            // past the digits it has used.
            out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool isDotSegment(std::string_view s) { return s == "." || lowered(s) == "%2e"; }
bool isDoubleDotSegment(std::string_view s) {
    // The shortest spelling is ".." and the longest "%2e%2e", so other lengths are turned away
    // before a lowered copy is made.
    if (s.size() < 2 || s.size() > 6) return false;
    auto l = lowered(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// RFC 3986 section 5.2.4 for a path starting with "/"; "%2e" counts as ".", as browsers read it.
std::string removeDotSegments(std::string_view path) {
    // The segments kept so far, used as a stack: "/a/b/../c" pushes a and b, drops b at "..",
    // pushes c and gives "/a/c". The views point into `path`, which must outlive the loop and must
    // not be empty, since its first character is skipped.
    std::vector<std::string_view> out;
    std::string_view rest = path.substr(1);
    while (true) {
        auto slash = rest.find('/');
        auto seg = rest.substr(0, slash);
        bool last = slash == std::string_view::npos;
        if (isDotSegment(seg)) {
            if (last) out.emplace_back();
        } else if (isDoubleDotSegment(seg)) {
            // A ".." at the root has nothing to drop and is ignored, so a path cannot climb above
            // "/".
            if (!out.empty()) out.pop_back();
            // A final dot segment names a directory, so an empty segment is added to keep the
            // slash: "/a/b/.." gives "/a/".
            if (last) out.emplace_back();
        } else {
            out.push_back(seg);
        }
        if (last) break;
        rest = rest.substr(slash + 1);
    }
    std::string result;
    for (auto seg : out) {
        result += '/';
        result += seg;
    }
    return result.empty() ? "/" : result;
}

// One part of a numeric IPv4 host as browsers read it: decimal, "0x" hexadecimal or
// leading-zero octal.
std::optional<std::uint64_t> parseIPv4Number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    std::uint64_t v = 0;
    for (char c : s) {
        int d = hexValue(c);
        // hexValue accepts a to f in any radix, so the limit is checked here: "08" is refused as
        // octal and "1a" as decimal. A bare "0x" has no digits left and reads as 0.
        if (d < 0 || d >= radix) return std::nullopt;
        v = v * radix + d;
        // Checked after every digit, so v is below 2^32 before each multiplication and cannot
        // overflow 64 bits.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return v;
}

// The labels of a host; the empty label after a trailing dot is dropped.
std::vector<std::string_view> dottedLabels(std::string_view host) {
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    while (true) {
        auto dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // A lone empty label stays, so the list has at least one entry and callers may use back() even
    // for an empty host.
    if (labels.back().empty() && labels.size() > 1) labels.pop_back();
    return labels;
}

// A host whose last label is a number is an IPv4 address or nothing.
bool endsInNumber(std::string_view host) {
    auto labels = dottedLabels(host);
    auto last = labels.back();
    if (last.empty()) return false;
    bool allDigits = true;
    for (char c : last) allDigits = allDigits && isDigit(c);
    if (allDigits) return true;
    // Besides plain digits, "0x" followed by hex digits or by nothing also counts as a number.
    if (last.size() < 2 || last[0] != '0' || (last[1] != 'x' && last[1] != 'X')) return false;
    for (char c : last.substr(2)) {
        if (hexValue(c) < 0) return false;
    }
    return true;
}

std::optional<std::string> parseIPv4(std::string_view host) {
    auto parts = dottedLabels(host);
    if (parts.size() > 4) return std::nullopt;
    std::uint64_t address = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto n = parseIPv4Number(parts[i]);
        if (!n) return std::nullopt;
        if (i + 1 < parts.size()) {
            // Every part but the last stands for a single byte.
            if (*n > 255) return std::nullopt;
            address = address * 256 + *n;
        } else {
            // One part leaves 4 bytes, four parts leave 1, so the limit runs from 2^32 down to
            // 256.
            std::size_t remainingBytes = 5 - parts.size();
            if (*n >= (std::uint64_t{1} << (8 * remainingBytes))) return std::nullopt;
            address = (address << (8 * remainingBytes)) + *n;
        }
    }
    return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// The shortest form: lower-case hex, longest run of two or more zero groups as "::".
std::optional<std::string> parseIPv6(std::string_view inner) {
    std::string text(inner);
    std::array<unsigned char, 16> bytes{};
    // Takes the address without brackets; the copy in `text` supplies the terminating NUL that
    // inet_pton needs.
    if (text.empty() || inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
    std::array<unsigned, 8> groups{};
    for (int i = 0; i < 8; ++i) groups[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
    // Starting at 1 means a single zero group is written as "0" and not shortened.
    int bestStart = -1, bestLen = 1;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) { ++i; continue; }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        // Strictly longer, so the first of two equal runs wins: 2001:db8:0:0:1:0:0:1 becomes
        // "[2001:db8::1:0:0:1]".
        if (j - i > bestLen) { bestStart = i; bestLen = j - i; }
        i = j;
    }
    std::string out = "[";
    static constexpr char lowerHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            // A group before the run has already written its own colon, so one more completes
            // "::"; at the start both are needed. The loop then skips the rest of the run.
            out += i == 0 ? "::" : ":";
            i += bestLen - 1;
            continue;
        }
        unsigned g = groups[i];
        std::string h;
        do { h.insert(h.begin(), lowerHex[g & 15]); g >>= 4; } while (g);
        out += h;
        if (i != 7) out += ':';
    }
    return out + "]";
}

// Rejects controls, space and the characters that delimit parts of a URL. A "%" is acceptable only
// for opaque hosts, where it may begin an escape; a domain has been decoded by the time it gets
// here.
bool isForbiddenHostByte(unsigned char c, bool allowPercent) {
    if (c <= 0x20 || c == 0x7F) return true;
    if (c == '%') return !allowPercent;
    return std::string_view("#/:<>?@[\\]^|").find(char(c)) != std::string_view::npos;
}

namespace {

// libidn2 is loaded with the first host that is not ASCII, which most programs never meet.
// Empty where it cannot be loaded: such a host then has no ASCII form and is refused.
struct URLIDNCalls {
    decltype(&idn2_lookup_u8) lookup = nullptr;
    decltype(&idn2_free) release = nullptr;
    decltype(&idn2_to_unicode_8z8z) toUnicode = nullptr;  // may be missing: hosts then stay ASCII
};

const URLIDNCalls& urlIDNCalls() {
    // A function-local static is initialised once, even with several threads, so the library is
    // looked for a single time and a failure is remembered too.
    static const URLIDNCalls calls = [] {
        URLIDNCalls loaded;
        // Kept loaded for the life of the process.
        void* library = ::dlopen("libidn2.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return loaded;
        loaded.lookup = reinterpret_cast<decltype(&idn2_lookup_u8)>(::dlsym(library, "idn2_lookup_u8"));
        loaded.release = reinterpret_cast<decltype(&idn2_free)>(::dlsym(library, "idn2_free"));
        loaded.toUnicode = reinterpret_cast<decltype(&idn2_to_unicode_8z8z)>(::dlsym(library, "idn2_to_unicode_8z8z"));
        // lookup and release are useful only together, since what lookup allocates has to be
        // released. If either is missing the whole table is emptied, so a non-null toUnicode also
        // implies the other two.
        return loaded.lookup && loaded.release ? loaded : URLIDNCalls{};
    }();
    return calls;
}

}  // namespace

// Whether an ASCII host has a label in punycode ("xn--", in any case): such a label must decode
// to a valid name, so it goes through the same checks as a name written in Unicode.
bool hasPunycodeLabel(std::string_view host) {
    for (std::size_t start = 0; start < host.size();) {
        const std::size_t end = std::min(host.find('.', start), host.size());
        // Setting bit 0x20 folds "X" and "N" to lower case, so "XN--" matches as well.
        if (end - start >= 4 && (host[start] | 0x20) == 'x' && (host[start + 1] | 0x20) == 'n' && host[start + 2] == '-' &&
            host[start + 3] == '-')
            return true;
        start = end + 1;
    }
    return false;
}

// Gives the lower-case ASCII form of a domain, or nothing when it has none. Plain ASCII names
// without punycode are only lowered and do not load libidn2.
std::optional<std::string> toASCIIDomain(std::string_view host) {
    bool ascii = true;
    for (unsigned char c : host) ascii = ascii && c < 0x80;
    std::string result;
    if (ascii && !hasPunycodeLabel(host)) {
        result = lowered(host);
    } else {
        const auto& idn = urlIDNCalls();
        if (idn.lookup == nullptr) return std::nullopt;
        std::string input(host);
        char* out = nullptr;
        int rc = idn.lookup(reinterpret_cast<const uint8_t*>(input.c_str()), reinterpret_cast<uint8_t**>(&out),
                                IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
        if (rc != IDN2_OK) {
            // Some names valid under the older IDNA 2003 mapping (symbols, for example) are
            // refused by the stricter rules; browsers accept them through the transitional form.
            rc = idn.lookup(reinterpret_cast<const uint8_t*>(input.c_str()), reinterpret_cast<uint8_t**>(&out),
                                IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
        }
        if (rc != IDN2_OK || out == nullptr) return std::nullopt;
        result = lowered(out);
        idn.release(out);
    }
    // Checked on the converted text, because conversion may yield characters that were not in the
    // input.
    for (unsigned char c : result) {
        if (isForbiddenHostByte(c, false)) return std::nullopt;
    }
    if (result.empty()) return std::nullopt;
    return result;
}

bool startsWithSlash(std::string_view s, bool special) {
    return !s.empty() && (s[0] == '/' || (special && s[0] == '\\'));
}

}  // namespace

std::string percentEncode(std::string_view text, URLCharacterSet set) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Escapes "%" as well, unlike encodeKeepingEscapes, because the input is plain text:
        // "50%20" becomes "50%2520" and percentDecode gives the same text back.
        if (c != '%' && allowedIn(c, set)) out += c;
        else appendEscape(out, static_cast<unsigned char>(c));
    }
    return out;
}

// The strict counterpart of decodeLeniently: one malformed escape makes the whole text fail. Once
// the scan has passed, the lenient decoder has nothing left to leave undecoded.
std::optional<std::string> percentDecode(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (!isEscapeAt(text, i)) return std::nullopt;
            i += 2;
        }
    }
    return decodeLeniently(text);
}

// Schemes without a default, "file" among them, give nothing; parseAuthority then keeps any
// written port.
std::optional<std::uint16_t> defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// Gives the one spelling of a host used for storing and comparing, or nothing if it is invalid.
// IPv6 is accepted with or without brackets and returned with them.
std::optional<std::string> normalisedHost(std::string_view host) {
    if (host.empty()) return std::nullopt;
    if (host.front() == '[') {
        if (host.size() < 2 || host.back() != ']') return std::nullopt;
        return parseIPv6(host.substr(1, host.size() - 2));
    }
    if (host.find(':') != std::string_view::npos) return parseIPv6(host);
    auto domain = toASCIIDomain(host);
    if (!domain) return std::nullopt;
    // Asked after conversion to ASCII, so the decision rests on the final characters. A name such
    // as "example.5" is refused rather than kept as a domain, because its last label is a number.
    if (endsInNumber(*domain)) return parseIPv4(*domain);
    return domain;
}

std::string userVisibleHost(std::string_view host) {
    std::string text(host);
    if (!hasPunycodeLabel(host)) return text;
    const auto& idn = urlIDNCalls();
    // Enough to cover release below, since urlIDNCalls fills toUnicode only in a table that has
    // release.
    if (idn.toUnicode == nullptr) return text;
    char* out = nullptr;
    if (idn.toUnicode(text.c_str(), &out, 0) != IDN2_OK || out == nullptr) return text;
    std::string shown(out);
    idn.release(out);
    // Only a valid name is shown decoded: one that turns back into this very host. A label that
    // decodes to something no host can hold (a control character) stays as written.
    const auto back = toASCIIDomain(shown);
    return back && *back == lowered(text) ? shown : text;
}

bool isIPAddress(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[' || host.find(':') != std::string_view::npos) return normalisedHost(host).has_value();
    std::array<unsigned char, 4> bytes{};
    std::string text(host);
    return inet_pton(AF_INET, text.c_str(), bytes.data()) == 1;
}

// The parsing steps; a friend of URL so it can fill the components in place.
class URLParser {
public:
    static std::optional<URL> parse(std::string_view input, const URL* base) {
        // The views used from here on point into this local copy; whatever goes into the URL is
        // copied out of it before the call returns.
        std::string text = cleaned(input);
        std::string_view s = text;

        std::size_t colon = schemeEnd(s);
        if (colon == std::string_view::npos) {
            // Text without a scheme is a reference and means nothing without a base.
            if (!base) return std::nullopt;
            return resolve(s, *base);
        }
        std::string scheme = lowered(s.substr(0, colon));
        std::string_view rest = s.substr(colon + 1);
        bool special = isSpecialScheme(scheme);
        if (special && base && base->scheme_ == scheme && !(rest.size() >= 2 && startsWithSlash(rest, true) &&
                                                            startsWithSlash(rest.substr(1), true))) {
            // "http:page" against an http base is relative, as browsers read it.
            return resolve(rest, *base);
        }
        return parseAfterScheme(std::move(scheme), rest);
    }

    // The scheme of `input` in the letter case it was written in; `scheme` (the normalised
    // one) when the text does not start with it.
    static std::string writtenScheme(std::string_view input, const std::string& scheme) {
        const std::string text = cleaned(input);
        const std::size_t colon = schemeEnd(text);
        if (colon == std::string_view::npos || lowered(std::string_view(text).substr(0, colon)) != scheme) return scheme;
        return text.substr(0, colon);
    }

    // Builds a file URL from a native path, resolving a relative one against the current
    // directory. An empty path, or a directory that cannot be determined, gives nothing.
    static std::optional<URL> fileURL(const std::filesystem::path& path, bool isDirectory) {
        if (path.empty()) return std::nullopt;
        std::filesystem::path absolute = path;
        if (!absolute.is_absolute()) {
            std::error_code ec;
            absolute = std::filesystem::absolute(path, ec);
            if (ec) return std::nullopt;
        }
        // A path is plain text, so its "%" is escaped too: a file called "50%" is written "50%25",
        // and filePath() decodes it to the same name.
        std::string encoded = percentEncode(absolute.string(), URLCharacterSet::Path);
        if (isDirectory && encoded.back() != '/') encoded += '/';
        URL url;
        url.scheme_ = "file";
        url.host_ = "";
        url.writtenHost_ = "";
        url.path_ = removeDotSegments(encoded);
        url.serialise();
        return url;
    }

private:
    // Browsers drop leading and trailing controls and spaces, and tabs and newlines anywhere
    // (they appear when an address is wrapped or pasted).
    static std::string cleaned(std::string_view input) {
        while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
        while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
        std::string out;
        out.reserve(input.size());
        for (char c : input) {
            if (c != '\t' && c != '\n' && c != '\r') out += c;
        }
        return out;
    }

    // Returns the position of the colon that ends the scheme, or npos. A scheme starts with a
    // letter, so "/a:b" and "1a:b" are read as references.
    static std::size_t schemeEnd(std::string_view s) {
        if (s.empty() || !isAlpha(s[0])) return std::string_view::npos;
        for (std::size_t i = 1; i < s.size(); ++i) {
            char c = s[i];
            if (c == ':') return i;
            if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return std::string_view::npos;
        }
        return std::string_view::npos;
    }

    // The raw pieces after the authority. An absent query differs from an empty one: "a?" has a
    // query of no characters, "a" has none.
    struct Tail {
        std::string_view path;
        std::optional<std::string_view> query;
        std::optional<std::string_view> fragment;
    };

    static Tail splitTail(std::string_view s) {
        Tail t;
        // The fragment is cut off first because it may itself contain "?": in "p#x?y" there is no
        // query.
        auto hash = s.find('#');
        if (hash != std::string_view::npos) {
            t.fragment = s.substr(hash + 1);
            s = s.substr(0, hash);
        }
        auto question = s.find('?');
        if (question != std::string_view::npos) {
            t.query = s.substr(question + 1);
            s = s.substr(0, question);
        }
        t.path = s;
        return t;
    }

    static bool setQueryAndFragment(URL& url, const Tail& t) {
        if (t.query) url.query_ = encodeKeepingEscapes(*t.query, URLCharacterSet::Query);
        if (t.fragment) url.fragment_ = encodeKeepingEscapes(*t.fragment, URLCharacterSet::Fragment);
        return true;
    }

    static std::string normalisedPath(std::string_view raw, bool special) {
        std::string path;
        if (special) {
            std::string slashed(raw);
            // Done before encoding, which would otherwise turn each backslash into "%5C".
            for (char& c : slashed) if (c == '\\') c = '/';
            path = encodeKeepingEscapes(slashed, URLCharacterSet::Path);
        } else {
            path = encodeKeepingEscapes(raw, URLCharacterSet::Path);
        }
        // A special URL has at least "/" as its path; for other schemes an empty path stays empty.
        if (path.empty()) return special ? std::string(1, '/') : path;
        // Paths without a leading slash, such as the address in a mailto URL, are opaque, so dots
        // in them are left alone.
        if (path.front() == '/') return removeDotSegments(path);
        return path;
    }

    // Parses "[user[:password]@]host[:port]" into `url`; false when malformed.
    static bool parseAuthority(URL& url, std::string_view authority, bool special) {
        // The last "@" ends the credentials, so earlier ones belong to them and are escaped as
        // "%40". The first ":" splits user from password, which lets a password contain colons.
        auto at = authority.rfind('@');
        if (at != std::string_view::npos) {
            auto userinfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
            auto colon = userinfo.find(':');
            url.user_ = encodeKeepingEscapes(userinfo.substr(0, colon), URLCharacterSet::User);
            if (colon != std::string_view::npos)
                url.password_ = encodeKeepingEscapes(userinfo.substr(colon + 1), URLCharacterSet::Password);
        }
        std::string_view hostText = authority;
        std::optional<std::string_view> portText;
        // Handled apart because the colons inside an IPv6 literal must not be mistaken for the
        // start of a port.
        if (authority.starts_with('[')) {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return false;
            hostText = authority.substr(0, close + 1);
            auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return false;
                portText = after.substr(1);
            }
        } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
            hostText = authority.substr(0, colon);
            portText = authority.substr(colon + 1);
        }
        bool isFile = url.scheme_ == "file";
        if (portText && !portText->empty()) {
            auto digits = *portText;
            while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
            // Leading zeros do not count towards the length, so "00080" is port 80. At most five
            // significant digits keep the sum below 100000, well within range for the check
            // against 65535.
            if (digits.size() > 5) return false;
            unsigned port = 0;
            for (char c : *portText) {
                if (!isDigit(c)) return false;
                port = port * 10 + unsigned(c - '0');
            }
            if (port > 65535) return false;
            url.writtenPort_ = std::uint16_t(port);
            if (port != defaultPort(url.scheme_)) url.port_ = std::uint16_t(port);
        }
        // A bare "@" counts as credentials even with nothing before it.
        bool hasCredentials = !url.user_.empty() || !url.password_.empty() || at != std::string_view::npos;
        url.writtenHost_ = std::string(hostText);
        if (hostText.empty()) {
            if (hasCredentials || url.port_ || (special && !isFile)) return false;
            url.host_ = "";
            return true;
        }
        if (isFile && (hasCredentials || (portText && !portText->empty()))) return false;
        if (special) {
            auto decoded = percentDecode(hostText);
            // A NUL would end the C strings passed to inet_pton and libidn2 early, so only part of
            // the host would be checked.
            if (!decoded || decoded->find('\0') != std::string::npos) return false;
            auto host = normalisedHost(*decoded);
            if (!host) return false;
            url.host_ = (isFile && *host == "localhost") ? "" : *host;
            return true;
        }
        if (hostText.starts_with('[')) {
            url.host_ = parseIPv6(hostText.substr(1, hostText.size() - 2));
            return url.host_.has_value();
        }
        for (unsigned char c : hostText) {
            if (isForbiddenHostByte(c, true)) return false;
        }
        // Hosts of other schemes are opaque names (an app identifier, a contact identifier):
        // their case is kept, as browsers keep it, since it may matter to whoever reads them.
        std::string host = encodeKeepingEscapes(hostText, URLCharacterSet::Host);
        url.host_ = std::move(host);
        return true;
    }

    static std::optional<URL> parseAfterScheme(std::string scheme, std::string_view rest) {
        URL url;
        url.scheme_ = std::move(scheme);
        bool special = isSpecialScheme(url.scheme_);
        bool isFile = url.scheme_ == "file";
        auto isSlash = [&](char c) { return c == '/' || (special && c == '\\'); };

        bool hasAuthority = false;
        if (special && !isFile) {
            // Browsers take any run of slashes (or none) before the host of a web address.
            while (!rest.empty() && isSlash(rest.front())) rest.remove_prefix(1);
            hasAuthority = true;
        } else if (rest.size() >= 2 && isSlash(rest[0]) && isSlash(rest[1])) {
            rest.remove_prefix(2);
            hasAuthority = true;
        }
        if (hasAuthority) {
            // The authority ends at the first slash, "?" or "#"; for special schemes a backslash
            // ends it too.
            std::size_t end = 0;
            while (end < rest.size() && !isSlash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
            if (!parseAuthority(url, rest.substr(0, end), special)) return std::nullopt;
            rest = rest.substr(end);
        } else if (isFile) {
            url.host_ = "";
            url.writtenHost_ = "";
        }
        Tail t = splitTail(rest);
        std::string path(t.path);
        // File paths are absolute, so "file:a" is read as "/a".
        if (isFile && !path.empty() && !isSlash(path[0])) path.insert(path.begin(), '/');
        url.path_ = normalisedPath(path, special);
        setQueryAndFragment(url, t);
        url.serialise();
        return url;
    }

    // Applies a reference to a base. From the top: fragment only, a new authority, then query
    // only, absolute path or relative path, each keeping less of the base than the one before,
    // with relative paths merged into the base's directory.
    static std::optional<URL> resolve(std::string_view ref, const URL& base) {
        bool special = isSpecialScheme(base.scheme_);
        if (ref.starts_with('#') || ref.empty()) {
            // An empty reference gives the base without its fragment, and "#x" replaces only that.
            // It comes before the hierarchy check, so it works for opaque URLs as well.
            URL url = base;
            url.fragment_.reset();
            if (!ref.empty()) url.fragment_ = encodeKeepingEscapes(ref.substr(1), URLCharacterSet::Fragment);
            url.serialise();
            return url;
        }
        // An opaque path such as that of "mailto:a" has no directory to resolve against.
        if (!base.isHierarchical()) return std::nullopt;
        if (ref.size() >= 2 && startsWithSlash(ref, special) && startsWithSlash(ref.substr(1), special)) {
            return parseAfterScheme(base.scheme_, ref);
        }
        URL url;
        // The authority is copied with its written forms, but the fragment is not: the base's
        // fragment does not carry over to another reference.
        url.scheme_ = base.scheme_;
        url.user_ = base.user_;
        url.password_ = base.password_;
        url.host_ = base.host_;
        url.port_ = base.port_;
        url.writtenHost_ = base.writtenHost_;
        url.writtenPort_ = base.writtenPort_;
        Tail t = splitTail(ref);
        if (t.path.empty()) {
            url.path_ = base.path_;
            url.query_ = base.query_;
            // "?y" keeps the base's path and replaces its query.
            if (t.query) url.query_.reset();
        } else if (startsWithSlash(t.path, special)) {
            url.path_ = normalisedPath(t.path, special);
        } else {
            std::string merged;
            if (base.host_ && base.path_.empty()) {
                merged = "/";
            } else {
                auto slash = base.path_.rfind('/');
                // Keeps the base's path up to its last slash: "/a/b" with "../c" becomes
                // "/a/../c", which normalises to "/c".
                merged = base.path_.substr(0, slash == std::string::npos ? 0 : slash + 1);
            }
            merged += t.path;
            url.path_ = normalisedPath(merged, special);
        }
        setQueryAndFragment(url, t);
        url.serialise();
        return url;
    }
};

std::optional<URL> URL::parse(std::string_view text) {
    auto url = URLParser::parse(text, nullptr);
    // The original text is stored only when normalising changed it. It has to be set after
    // parsing, since serialise() clears it.
    if (url && url->string_ != text) url->sourceText_ = std::string(text);
    return url;
}

std::string URL::writtenScheme() const { return sourceText_ ? URLParser::writtenScheme(*sourceText_, scheme_) : scheme_; }

std::optional<URL> URL::parse(std::string_view reference, const URL& base) {
    return URLParser::parse(reference, &base);
}

std::optional<URL> URL::fileURL(const std::filesystem::path& path, bool isDirectory) {
    return URLParser::fileURL(path, isDirectory);
}

void URL::serialise() {
    // The source text describes the URL as it was parsed, so any rebuild makes it stale.
    sourceText_.reset();
    string_ = scheme_;
    string_ += ':';
    if (host_) {
        string_ += "//";
        if (!user_.empty() || !password_.empty()) {
            string_ += user_;
            if (!password_.empty()) {
                string_ += ':';
                string_ += password_;
            }
            string_ += '@';
        }
        string_ += *host_;
        if (port_) {
            string_ += ':';
            string_ += std::to_string(*port_);
        }
    } else if (path_.starts_with("//")) {
        // Without this the path would read back as an authority.
        string_ += "/.";
    }
    string_ += path_;
    if (query_) {
        string_ += '?';
        string_ += *query_;
    }
    if (fragment_) {
        string_ += '#';
        string_ += *fragment_;
    }
}

std::optional<std::string> URL::user() const {
    // With a password but no user name, the result is an empty string rather than nothing.
    if (user_.empty() && password_.empty()) return std::nullopt;
    return decodeLeniently(user_);
}

std::optional<std::string> URL::password() const {
    if (password_.empty()) return std::nullopt;
    return decodeLeniently(password_);
}

std::optional<std::uint16_t> URL::effectivePort() const {
    // An unset port_ can mean that the default port was written, so the scheme's default is the
    // answer.
    if (port_) return port_;
    return defaultPort(scheme_);
}

std::string URL::path() const { return decodeLeniently(path_); }

std::string URL::lastPathComponent() const {
    std::string_view p = path_;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    if (p == "/") return "/";
    auto slash = p.rfind('/');
    // Split before decoding, so the "%2F" in "/x/a%2Fb" stays inside the component, which reads
    // "a/b".
    return decodeLeniently(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::optional<std::string> URL::query() const {
    if (!query_) return std::nullopt;
    return decodeLeniently(*query_);
}

std::optional<std::string> URL::fragment() const {
    if (!fragment_) return std::nullopt;
    return decodeLeniently(*fragment_);
}

std::vector<URLQueryItem> URL::queryItems() const {
    std::vector<URLQueryItem> items;
    if (!query_ || query_->empty()) return items;
    std::string_view rest = *query_;
    while (true) {
        auto amp = rest.find('&');
        auto piece = rest.substr(0, amp);
        auto eq = piece.find('=');
        // A name without "=" has no value, while "c=" has an empty one: "a=1&b&c=" gives "1",
        // nothing and "". A "+" stays a plus sign, and an empty piece between two "&" becomes an
        // item with an empty name.
        URLQueryItem item{decodeLeniently(piece.substr(0, eq)), std::nullopt};
        if (eq != std::string_view::npos) item.value = decodeLeniently(piece.substr(eq + 1));
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return items;
}

std::optional<std::filesystem::path> URL::filePath() const {
    // Only a file URL with an empty host names a local file; one with another host gives nothing.
    if (!isFileURL() || !host_ || !host_->empty()) return std::nullopt;
    auto decoded = percentDecode(path_);
    // A "%00" would cut the path short once it reached a C call.
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(*decoded);
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    std::string path = path_;
    // Adds the separating slash unless one is there. An empty path gets one only when there is a
    // host to part it from.
    if (!path.empty() ? path.back() != '/' : host_.has_value()) path += '/';
    // The component is plain text for one segment, so "a/b" becomes "a%2Fb" and does not add a
    // level.
    path += percentEncode(component, URLCharacterSet::PathSegment);
    if (isDirectory && !path.ends_with('/')) path += '/';
    URL url = *this;
    url.path_ = !path.empty() && path.front() == '/' ? removeDotSegments(path) : path;
    url.serialise();
    return url;
}

// Nothing removes the query, while an empty string leaves a bare "?". Escapes already in the text
// are kept, so plain text with a "%" must be encoded by the caller first.
URL URL::withQuery(std::optional<std::string_view> percentEncodedQuery) const {
    URL url = *this;
    url.query_.reset();
    if (percentEncodedQuery) url.query_ = encodeKeepingEscapes(*percentEncodedQuery, URLCharacterSet::Query);
    url.serialise();
    return url;
}

URL URL::withFragment(std::optional<std::string_view> percentEncodedFragment) const {
    URL url = *this;
    url.fragment_.reset();
    if (percentEncodedFragment)
        url.fragment_ = encodeKeepingEscapes(*percentEncodedFragment, URLCharacterSet::Fragment);
    url.serialise();
    return url;
}

// True when relative references can be resolved: there is a host or a path from the root.
bool URL::isHierarchical() const { return host_.has_value() || path_.starts_with('/'); }

}  // namespace outside
