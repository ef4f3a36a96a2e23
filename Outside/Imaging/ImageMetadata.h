// A mutable set of XMP metadata tags of one image: namespaces registered under prefixes, and
// string values found by a path "prefix:name". It is read from and written as an XMP packet
// (the properties of one rdf:Description). A plain value: not synchronised.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace outside::imaging {

// The standard EXIF namespace of XMP, its usual prefix and the user comment property.
inline constexpr std::string_view kXMPNamespaceEXIF = "http://ns.adobe.com/exif/1.0/";
inline constexpr std::string_view kXMPPrefixEXIF = "exif";
inline constexpr std::string_view kEXIFUserComment = "UserComment";

class ImageMetadata {
public:
    // Binds `prefix` to the namespace `uri`. False for an empty or malformed prefix or URI, or a
    // prefix already bound to another namespace. The EXIF prefix is bound from the start.
    bool registerNamespace(const std::string& uri, const std::string& prefix);
    // Sets the value at "prefix:name"; false when the prefix is not registered or the name is
    // not a plain XML name.
    bool setTag(std::string_view path, std::string value);
    // The value at "prefix:name"; none when the prefix is unknown or the tag absent.
    std::optional<std::string> tag(std::string_view path) const;
    bool empty() const { return values_.empty(); }

    // An XMP packet of every tag (namespaces declared where used).
    std::string xmpPacket() const;
    // The tags of a packet: simple properties as attributes or as elements with text of every
    // rdf:Description; other structures are skipped. None for a packet that is no XML.
    static std::optional<ImageMetadata> fromXMPPacket(std::string_view packet);

    ImageMetadata();

private:
    std::optional<std::pair<std::string, std::string>> resolve(std::string_view path) const;

    std::map<std::string, std::string> namespaces_;                       // prefix -> URI
    std::map<std::pair<std::string, std::string>, std::string> values_;  // (URI, name) -> value
};

}  // namespace outside::imaging
