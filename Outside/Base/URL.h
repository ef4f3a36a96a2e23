// An absolute URL, parsed and normalised once: scheme lower-cased; the host of a web address
// (http, https, ws, wss, ftp, file) lower-cased and converted to its ASCII (punycode) form, IPv4
// hosts in dotted decimal and IPv6 hosts in their shortest bracketed form; the scheme's default
// port dropped; "." and ".." path segments resolved; characters a component may not hold
// percent-encoded. Hosts of other schemes are opaque names kept as written (escaped where
// needed). Parsing follows RFC 3986 with the tolerance browsers show for web addresses
// (backslashes as slashes, "http:host", numeric IPv4 forms, stray spaces and tabs at the ends)
// so that what a user types or a page holds parses the way a browser reads it. Anything that
// cannot be a URL gives nothing; nothing here aborts.
//
// Components are kept percent-encoded; the plain accessors decode them. Two URLs are equal when
// their normalised absolute strings are equal.
//
// A plain immutable value; thread-safe as any value is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace outside {

// The characters each component may hold unescaped; percentEncode escapes all others.
enum class URLCharacterSet {
    User,       // RFC 3986 unreserved and sub-delimiters
    Password,   // as User
    Host,       // unreserved and sub-delimiters (and ":" "[" "]" for IPv6 literals)
    Path,       // pchar and "/"
    PathSegment,// pchar: a "/" is escaped, for a single path component
    Query,      // pchar, "/" and "?"
    QueryItem,  // as Query without "&", "=", "+" and ";", for one name or value of a query item
    Fragment,   // pchar, "/" and "?"
};

// Percent-encodes every byte of `text` that `set` does not allow, and every "%" (so the result
// decodes back to `text` exactly).
std::string percentEncode(std::string_view text, URLCharacterSet set);
// Decodes "%XX" sequences. Nothing when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;  // nothing for an item without "="
    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

class URL {
public:
    // An absolute URL; nothing for a relative reference or anything malformed.
    static std::optional<URL> parse(std::string_view text);
    // `reference` resolved against `base` (RFC 3986 section 5.2; an absolute reference stands
    // alone). Nothing when the result is malformed or the base cannot carry relative references
    // (an opaque URL such as "mailto:a@b" takes only a fragment).
    static std::optional<URL> parse(std::string_view reference, const URL& base);
    // A "file:" URL for an absolute local path (a relative one is taken from the current
    // directory); a directory's URL ends with "/". Nothing for an empty path.
    static std::optional<URL> fileURL(const std::filesystem::path& path, bool isDirectory = false);

    const std::string& absoluteString() const { return string_; }
    // The exact text parse(text) was given, before normalisation; the absolute string for a URL
    // made any other way (resolved against a base, or changed from another URL). Not part of
    // equality.
    const std::string& sourceText() const { return sourceText_ ? *sourceText_ : string_; }

    const std::string& scheme() const { return scheme_; }
    // The scheme as sourceText() writes it, in its own letter case ("OTPAUTH" for a URL parsed
    // from "OTPAUTH://totp/a"); scheme() is the lower-case one every other reader compares.
    std::string writtenScheme() const;
    // Decoded user and password; nothing when absent.
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    const std::string& percentEncodedUser() const { return user_; }
    const std::string& percentEncodedPassword() const { return password_; }
    // The normalised host (ASCII; brackets kept around IPv6). Nothing when the URL has no
    // authority; an empty string for "file:///path".
    const std::optional<std::string>& host() const { return host_; }
    // The host as written in the absolute string (the same as host(): hosts are kept in their
    // normalised, percent-encoded ASCII form).
    const std::optional<std::string>& percentEncodedHost() const { return host_; }
    // The host as the parsed text wrote it: percent-encoded as written, its letter case and
    // non-ASCII form kept (for a reference resolved against a base without an authority of its
    // own, the base's). Nothing when the URL has no authority.
    const std::optional<std::string>& hostAsWritten() const { return writtenHost_; }
    // An explicit port that differs from the scheme's default.
    std::optional<std::uint16_t> port() const { return port_; }
    // The port the parsed text wrote, the scheme's default included; nothing when none was.
    std::optional<std::uint16_t> portAsWritten() const { return writtenPort_; }
    // The port, or the scheme's default when the scheme has one.
    std::optional<std::uint16_t> effectivePort() const;

    // The decoded path (escapes that do not decode are left as written).
    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    // The last non-empty path segment, decoded ("" for "/").
    std::string lastPathComponent() const;
    const std::optional<std::string>& percentEncodedQuery() const { return query_; }
    std::optional<std::string> query() const;
    // Query items split at "&" and the first "="; names and values decoded; "+" stays "+".
    std::vector<URLQueryItem> queryItems() const;
    const std::optional<std::string>& percentEncodedFragment() const { return fragment_; }
    std::optional<std::string> fragment() const;

    bool isFileURL() const { return scheme_ == "file"; }
    // The local path of a file URL with an empty or "localhost" host; nothing otherwise or when
    // the decoded path holds a NUL byte.
    std::optional<std::filesystem::path> filePath() const;

    // This URL with `component` appended as one path segment ("/" inside it is escaped);
    // a trailing "/" is added when `isDirectory`.
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    // This URL without query and fragment, or with them replaced.
    URL withQuery(std::optional<std::string_view> percentEncodedQuery) const;
    URL withFragment(std::optional<std::string_view> percentEncodedFragment) const;

    // True when the URL has an authority or a path starting with "/"; an opaque URL
    // ("mailto:a@b", "data:...") is not hierarchical.
    bool isHierarchical() const;

    friend bool operator==(const URL& a, const URL& b) { return a.string_ == b.string_; }
    friend bool operator<(const URL& a, const URL& b) { return a.string_ < b.string_; }

private:
    friend class URLParser;
    URL() = default;
    void serialise();

    // All components are normalised and percent-encoded; string_ is their serialisation and
    // is what equality, ordering and hashing use.
    std::string scheme_;
    std::string user_;
    std::string password_;
    std::optional<std::string> host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::string string_;
    // What the text gave for host and port before normalisation; not part of equality.
    std::optional<std::string> writtenHost_;
    std::optional<std::uint16_t> writtenPort_;
    // Kept only where it differs from string_.
    std::optional<std::string> sourceText_;
};

// The default port of a scheme with one (http 80, https 443, ws 80, wss 443, ftp 21).
std::optional<std::uint16_t> defaultPort(std::string_view scheme);

// A host name converted to its normalised ASCII form (lower case, IDNA to punycode, IPv4 in
// dotted decimal, IPv6 bracketed and shortened); nothing when it cannot be a host.
std::optional<std::string> normalisedHost(std::string_view host);

// The host as a person reads it: its punycode labels ("xn--") decoded to Unicode (UTF-8); the
// host as given when it has none, or when it does not decode to a valid name.
std::string userVisibleHost(std::string_view host);

// True for an IPv4 address in dotted decimal form or a bracketed or bare IPv6 address.
bool isIPAddress(std::string_view host);

}  // namespace outside

template <>
struct std::hash<outside::URL> {
    std::size_t operator()(const outside::URL& url) const noexcept {
        return std::hash<std::string>{}(url.absoluteString());
    }
};
