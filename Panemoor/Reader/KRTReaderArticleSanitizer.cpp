/*
 * Turns article HTML into a parse tree and writes a new string from it, so markup reaches the
 * result only where appendNode or appendAttributes writes it. KRTReaderSanitizedArticle replaces
 * the content string of a dictionary through KRTReaderSanitizedArticleHTML, which parses the text
 * as a fragment and walks its top nodes. For each element the walk checks the dropped names first,
 * then the allowed ones, then its attributes. One output string is passed down the recursion, and
 * the name tables are constant after their first use, so calls share no changing state.
 */
#include "Panemoor/Reader/KRTReaderArticleSanitizer.h"

#include <gumbo.h>

#include <algorithm>
#include <set>

#include "Outside/Base/URL.h"

namespace {

const std::set<std::string, std::less<>>& allowedElements() {
    // An element in neither this list nor the dropped one loses only its tags: its children are
    // still written in its place.
    static const std::set<std::string, std::less<>> names{
        "a", "abbr", "article", "b", "blockquote", "br", "caption", "cite", "code", "dd", "del", "div", "dl", "dt", "em",
        "figcaption", "figure", "h1", "h2", "h3", "h4", "h5", "h6", "hr", "i", "img", "ins", "kbd", "li", "mark", "ol", "p",
        "pre", "q", "s", "samp", "section", "small", "span", "strong", "sub", "sup", "table", "tbody", "td", "tfoot", "th",
        "thead", "time", "tr", "u", "ul", "var"};
    return names;
}

// Elements left out together with everything inside them.
const std::set<std::string, std::less<>>& droppedElements() {
    // Taking a name out of this list lets its content through as text, so the rules of a style
    // element, for example, would show up in the article.
    static const std::set<std::string, std::less<>> names{
        "script", "style", "iframe", "frame", "frameset", "object", "embed", "applet", "form", "input", "button", "select",
        "textarea", "option", "template", "svg", "math", "noscript", "noembed", "noframes", "link", "meta", "base", "title",
        "head", "canvas", "audio", "video", "source", "track", "dialog", "portal"};
    return names;
}

// Looked up only after an opening tag was written, so a name here has an effect only if it is also
// allowed.
const std::set<std::string, std::less<>>& voidElements() {
    static const std::set<std::string, std::less<>> names{"br", "hr", "img"};
    return names;
}

// The parser has already decoded character references, so a written-out less-than sign arrives
// here as the bare character and must be escaped again, or text would turn into markup. Single
// quotes can stay because attribute values are written in double quotes.
void appendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        case '\0': break;
        default: out += c;
        }
    }
}

bool isAllowedURL(std::string_view text, bool image) {
    auto url = outside::URL::parse(text);
    if (!url) return false;
    const auto& scheme = url->scheme();
    if (scheme == "http" || scheme == "https") return true;
    // Mail addresses make sense for links only; text that does not parse, or has another scheme,
    // was or is refused for both uses.
    return !image && scheme == "mailto";
}

std::string tagName(const GumboElement& element) {
    // The parser has no normalized name for tags it does not know. The name is then cut from the
    // source text and lowercased, as the name tables are in lower case: "My-Tag" becomes "my-tag".
    // An element without source text gets an empty name, which is on neither list.
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    std::string name(original.data ? std::string(original.data, original.length) : std::string());
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return name;
}

void appendAttributes(std::string& out, const std::string& name, const GumboElement& element) {
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        std::string_view key = attribute->name, value = attribute->value;
        // An attribute is left out unless a branch below keeps it, which is how event handlers and
        // style disappear without being listed.
        bool keep = false;
        if (key == "href") keep = name == "a" && isAllowedURL(value, false);
        else if (key == "src") keep = name == "img" && isAllowedURL(value, true);
        else if (key == "alt" || key == "title") keep = true;
        else if (key == "colspan" || key == "rowspan") keep = name == "td" || name == "th";
        else if (key == "datetime") keep = name == "time";
        if (!keep) continue;
        out += ' ';
        out += key;
        out += "=\"";
        appendEscaped(out, value, true);
        out += '"';
    }
    // Written for each link, with or without an address. The source's own rel never passes the
    // filter, so the attribute cannot appear twice.
    if (name == "a") out += " rel=\"noopener noreferrer\"";
}

void appendNode(std::string& out, const GumboNode* node, int depth) {
    // Nesting deeper than any article needs is flattened to its text.
    constexpr int kMaximumDepth = 256;
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        appendEscaped(out, node->v.text.text, false);
        return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        const auto& element = node->v.element;
        const std::string name = tagName(element);
        // Returning before the children are visited is what removes the content along with the
        // element.
        if (droppedElements().count(name) || node->type == GUMBO_NODE_TEMPLATE) return;
        // Depth starts at 0 for the top nodes and also counts elements whose tags are left out, so
        // tags can be kept on levels 0 to 255.
        const bool kept = allowedElements().count(name) && depth < kMaximumDepth;
        if (kept) {
            out += '<';
            out += name;
            appendAttributes(out, name, element);
            out += '>';
            if (voidElements().count(name)) return;
        }
        for (unsigned i = 0; i < element.children.length; ++i)
            appendNode(out, static_cast<const GumboNode*>(element.children.data[i]), depth + 1);
        // The same flag decides both tags, so the output stays balanced.
        if (kept) {
            out += "</";
            out += name;
            out += '>';
        }
        return;
    }
    default:
        return;
    }
}

}  // namespace

std::string KRTReaderSanitizedArticleHTML(std::string_view html) {
    GumboOptions options = kGumboDefaultOptions;
    // Parsing as if inside a div accepts loose article markup without a head and body being made
    // up around it.
    options.fragment_context = GUMBO_TAG_DIV;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    std::string out;
    if (!output) return out;
    // A fragment parses into an html element holding the nodes.
    const GumboNode* root = output->root;
    if (root->type == GUMBO_NODE_ELEMENT)
        for (unsigned i = 0; i < root->v.element.children.length; ++i)
            appendNode(out, static_cast<const GumboNode*>(root->v.element.children.data[i]), 0);
    // The tree owns the names and texts that the walk reads, so it can go only after the output is
    // complete.
    gumbo_destroy_output(&options, output);
    return out;
}

outside::Value KRTReaderSanitizedArticle(outside::Value article) {
    if (auto* dictionary = article.asDictionary()) {
        auto content = dictionary->find("content");
        // Missing content or content that is not a string is left as it is.
        if (content != dictionary->end() && content->second.asString())
            content->second = outside::Value(KRTReaderSanitizedArticleHTML(*content->second.asString()));
    }
    return article;
}
