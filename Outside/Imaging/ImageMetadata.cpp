/*
 * Keeps XMP tags under (namespace URI, name) and converts them to and from an XML packet. Paths
 * given by callers go through resolve, which turns the prefix into its URI, so setTag and tag
 * depend on the prefix being bound first. xmpPacket writes the stored tags as elements of a single
 * rdf:Description, and fromXMPPacket collects both bindings and tags from a packet into a fresh
 * object.
 */
#include "Outside/Imaging/ImageMetadata.h"

#include <QString>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace outside::imaging {

namespace {

// fromXMPPacket compares this URI and not the prefix, so a packet that binds RDF to another prefix
// is read as well.
constexpr std::string_view kRDFNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// Used for the outer element when writing. The reader does not look for it, so a packet whose root
// is rdf:RDF is accepted too.
constexpr std::string_view kXMPMetaNamespace = "adobe:ns:meta/";
// A packet larger than this is no metadata of a picture.
constexpr std::size_t kLargestPacket = 1u << 20;

// Accepts 1 to 128 ASCII characters, starting with a letter or underscore. A colon is refused,
// which keeps prefix and name separable: "UserComment" passes, "1a" and "b:c" do not.
bool isName(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!letter(name.front())) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
    return true;
}

// The length is passed along because a string_view need not end in a NUL.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

ImageMetadata::ImageMetadata() { namespaces_[std::string(kXMPPrefixEXIF)] = std::string(kXMPNamespaceEXIF); }

// "rdf" and "x" are refused because xmpPacket declares them itself for the packet's frame.
bool ImageMetadata::registerNamespace(const std::string& uri, const std::string& prefix) {
    if (!isName(prefix) || prefix == "rdf" || prefix == "x" || uri.empty() || uri.find_first_of(" \t\r\n\"<>") != std::string::npos)
        return false;
    // emplace leaves an existing binding alone, so repeating the same pair succeeds and a
    // different URI for a bound prefix fails without changing anything.
    auto [it, inserted] = namespaces_.emplace(prefix, uri);
    return inserted || it->second == uri;
}

// Splits at the first colon: "exif:UserComment" gives the EXIF URI and "UserComment". For
// "exif:a:b" the name would be "a:b", which isName refuses.
std::optional<std::pair<std::string, std::string>> ImageMetadata::resolve(std::string_view path) const {
    const auto colon = path.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto prefix = namespaces_.find(std::string(path.substr(0, colon)));
    std::string_view name = path.substr(colon + 1);
    if (prefix == namespaces_.end() || !isName(name)) return std::nullopt;
    return std::make_pair(prefix->second, std::string(name));
}

bool ImageMetadata::setTag(std::string_view path, std::string value) {
    auto key = resolve(path);
    if (!key) return false;
    values_[*key] = std::move(value);
    return true;
}

std::optional<std::string> ImageMetadata::tag(std::string_view path) const {
    auto key = resolve(path);
    if (!key) return std::nullopt;
    auto it = values_.find(*key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string ImageMetadata::xmpPacket() const {
    QString out;
    QXmlStreamWriter writer(&out);
    writer.writeProcessingInstruction("xpacket", "begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"");
    writer.writeNamespace(q(kXMPMetaNamespace), "x");
    writer.writeStartElement(q(kXMPMetaNamespace), "xmpmeta");
    writer.writeNamespace(q(kRDFNamespace), "rdf");
    writer.writeStartElement(q(kRDFNamespace), "RDF");
    writer.writeStartElement(q(kRDFNamespace), "Description");
    writer.writeAttribute(q(kRDFNamespace), "about", "");
    // Declares a prefix on the Description element just when some tag uses its URI. This has to
    // come before the first child element is written, or the declaration would land elsewhere.
    for (const auto& [prefix, uri] : namespaces_) {
        bool used = false;
        for (const auto& entry : values_) used = used || entry.first.first == uri;
        if (used) writer.writeNamespace(q(uri), q(prefix));
    }
    // The map is ordered by URI and then name, so equal tags come out in the same order. The
    // writer escapes the text.
    for (const auto& [key, value] : values_) writer.writeTextElement(q(key.first), q(key.second), q(value));
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeProcessingInstruction("xpacket", "end=\"w\"");
    return out.toStdString();
}

std::optional<ImageMetadata> ImageMetadata::fromXMPPacket(std::string_view packet) {
    // Measured before the padding is trimmed, so padding counts towards the limit of 1,048,576
    // bytes.
    if (packet.size() > kLargestPacket) return std::nullopt;
    // A packet may carry padding or a terminating NUL after its last element.
    while (!packet.empty() && (packet.back() == '\0' || packet.back() == ' ' || packet.back() == '\n')) packet.remove_suffix(1);
    ImageMetadata metadata;
    QXmlStreamReader reader(QByteArray(packet.data(), qsizetype(packet.size())));
    int descriptionDepth = 0;  // > 0 inside an rdf:Description
    int depth = 0;
    // The first binding of a prefix wins, and exif is already bound by the constructor. Values are
    // stored by URI, so they are kept even when their prefix was not taken over.
    auto remember = [&](const QXmlStreamNamespaceDeclarations& declarations) {
        for (const auto& declaration : declarations) {
            const std::string prefix = declaration.prefix().toString().toStdString();
            if (!prefix.empty() && !metadata.namespaces_.count(prefix))
                metadata.namespaces_[prefix] = declaration.namespaceUri().toString().toStdString();
        }
    };
    while (!reader.atEnd()) {
        auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            remember(reader.namespaceDeclarations());
            const bool rdf = reader.namespaceUri() == q(kRDFNamespace);
            if (rdf && reader.name() == QLatin1String("Description")) {
                descriptionDepth = depth;
                for (const auto& attribute : reader.attributes()) {
                    const std::string uri = attribute.namespaceUri().toString().toStdString();
                    // Skips rdf:about, which xmpPacket writes itself and which would otherwise
                    // come back as a tag.
                    if (uri.empty() || uri == kRDFNamespace) continue;
                    // A property that occurs again replaces the earlier value.
                    metadata.values_[{uri, attribute.name().toString().toStdString()}] = attribute.value().toString().toStdString();
                }
            } else if (descriptionDepth > 0 && depth == descriptionDepth + 1 && !rdf) {
                const std::string uri = reader.namespaceUri().toString().toStdString();
                const std::string name = reader.name().toString().toStdString();
                // Only a property with plain text; nested structures are skipped whole.
                QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
                // readElementText has consumed the end tag, so the loop never sees it and the
                // depth is lowered here. With the Description at depth 3, a property raises it to
                // 4 and this brings it back to 3.
                --depth;
                if (!uri.empty() && !reader.hasError()) metadata.values_[{uri, name}] = text.toStdString();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == descriptionDepth) descriptionDepth = 0;
            --depth;
        }
    }
    // A parse error anywhere discards the tags collected up to then.
    if (reader.hasError()) return std::nullopt;
    return metadata;
}

}  // namespace outside::imaging
