#include "Lockwell/SharedComponents/VXMarkdown.h"

#include <cctype>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/UI/TextLinkRun.h"
#include "Outside/UI/TextStyleRun.h"
#include "Outside/UI/TextWeightRun.h"

namespace {

using outside::AttributedString;
using outside::Value;

// What a run is drawn as, inherited by what it holds.
struct Style {
    std::int64_t intent = 0;
    std::string link;
};

class InlineParser {
public:
    explicit InlineParser(AttributedString& out) : out_(out) {}

    // Parses `text` with `style`; false on a text that is not well formed.
    bool parse(std::string_view text, const Style& style) {
        std::string plain;
        auto flush = [&] {
            if (!plain.empty()) append(plain, style);
            plain.clear();
        };
        for (std::size_t i = 0; i < text.size();) {
            const char c = text[i];
            if (c == '\\' && i + 1 < text.size() && std::ispunct(static_cast<unsigned char>(text[i + 1]))) {
                plain += text[i + 1];
                i += 2;
                continue;
            }
            if (c == '`') {
                const std::size_t ticks = runLength(text, i, '`');
                const std::string fence(ticks, '`');
                const std::size_t close = text.find(fence, i + ticks);
                if (close == std::string_view::npos) {
                    plain += fence;
                    i += ticks;
                    continue;
                }
                flush();
                Style code = style;
                code.intent |= VXInlinePresentationIntentCode;
                append(std::string(text.substr(i + ticks, close - i - ticks)), code);
                i = close + ticks;
                continue;
            }
            if (c == '<') {
                const std::size_t close = text.find('>', i + 1);
                if (close != std::string_view::npos) {
                    const std::string target(text.substr(i + 1, close - i - 1));
                    if (isAbsoluteURL(target) && target.find(' ') == std::string::npos) {
                        flush();
                        Style linked = style;
                        linked.link = target;
                        append(target, linked);
                        i = close + 1;
                        continue;
                    }
                }
            }
            if (c == '[') {
                const std::size_t close = matchingBracket(text, i);
                if (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == '(') {
                    const std::size_t end = text.find(')', close + 2);
                    if (end == std::string_view::npos) return false;  // a link left open
                    std::string_view destination = text.substr(close + 2, end - close - 2);
                    // An optional title after the target: `target "title"`.
                    if (const std::size_t space = destination.find(' '); space != std::string_view::npos) destination = destination.substr(0, space);
                    const std::string target(destination);
                    if (!isAbsoluteURL(target)) return false;
                    flush();
                    Style linked = style;
                    linked.link = target;
                    if (!parse(text.substr(i + 1, close - i - 1), linked)) return false;
                    i = end + 1;
                    continue;
                }
            }
            if (c == '*' || c == '_' || c == '~') {
                const std::size_t run = runLength(text, i, c);
                const std::size_t width = c == '~' ? (run >= 2 ? 2 : 0) : (run >= 2 ? 2 : 1);
                if (width > 0 && opens(text, i, width, c)) {
                    const std::string delimiter(width, c);
                    if (const std::size_t close = closing(text, i + width, delimiter, c); close != std::string_view::npos) {
                        flush();
                        Style inner = style;
                        inner.intent |= c == '~' ? VXInlinePresentationIntentStrikethrough
                                        : width == 2 ? VXInlinePresentationIntentStronglyEmphasized
                                                     : VXInlinePresentationIntentEmphasized;
                        if (!parse(text.substr(i + width, close - i - width), inner)) return false;
                        i = close + width;
                        continue;
                    }
                }
                plain.append(run, c);
                i += run;
                continue;
            }
            plain += c;
            ++i;
        }
        flush();
        return true;
    }

private:
    static std::size_t runLength(std::string_view text, std::size_t at, char c) {
        std::size_t n = 0;
        while (at + n < text.size() && text[at + n] == c) ++n;
        return n;
    }
    static bool isAbsoluteURL(const std::string& text) {
        auto url = outside::URL::parse(text);
        return url && !url->scheme().empty();
    }
    // The "]" that closes the "[" at `at`, brackets nested and escapes skipped.
    static std::size_t matchingBracket(std::string_view text, std::size_t at) {
        int depth = 0;
        for (std::size_t i = at; i < text.size(); ++i) {
            if (text[i] == '\\') {
                ++i;
                continue;
            }
            if (text[i] == '[') ++depth;
            if (text[i] == ']' && --depth == 0) return i;
        }
        return std::string_view::npos;
    }
    // A delimiter opens when a character other than a blank follows it; "_" not inside a word.
    static bool opens(std::string_view text, std::size_t at, std::size_t width, char c) {
        if (at + width >= text.size() || std::isspace(static_cast<unsigned char>(text[at + width]))) return false;
        return c != '_' || at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1]));
    }
    // The delimiter that closes one opened before `from`: after a character other than a blank.
    static std::size_t closing(std::string_view text, std::size_t from, const std::string& delimiter, char c) {
        for (std::size_t at = text.find(delimiter, from); at != std::string_view::npos; at = text.find(delimiter, at + 1)) {
            if (at == from || std::isspace(static_cast<unsigned char>(text[at - 1]))) continue;
            const std::size_t after = at + delimiter.size();
            // A single delimiter does not close on the first half of a double one.
            if (delimiter.size() == 1 && after < text.size() && text[after] == c) {
                at = after;
                continue;
            }
            if (c == '_' && after < text.size() && std::isalnum(static_cast<unsigned char>(text[after]))) continue;
            return at;
        }
        return std::string_view::npos;
    }
    void append(const std::string& text, const Style& style) {
        Value::Dictionary attributes;
        if (style.intent) attributes.emplace(std::string(VXInlinePresentationIntentAttributeName), Value(style.intent));
        if (!style.link.empty()) attributes.emplace(std::string(outside::kLinkAttributeName), Value(style.link));
        out_.append(AttributedString(text, std::move(attributes)));
    }

    AttributedString& out_;
};

// A line without its block marker (heading, list item, quote) and its indentation;
// `startsBlock` tells a heading or a list item, which is a block of its own.
std::string_view withoutBlockMarker(std::string_view line, bool& startsBlock) {
    startsBlock = false;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    auto drop = [&line](std::size_t n) {
        line.remove_prefix(n);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    };
    if (!line.empty() && line.front() == '>') drop(1);
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    if (hashes > 0 && hashes <= 6 && (hashes == line.size() || line[hashes] == ' ')) {
        drop(hashes);
        startsBlock = true;
    } else if (line.size() > 1 && (line[0] == '-' || line[0] == '+' || line[0] == '*') && line[1] == ' ') {
        drop(1);
        startsBlock = true;
    }
    return line;
}

}  // namespace

outside::Result<AttributedString> VXAttributedStringFromMarkdown(std::string_view markdown) {
    // The paragraphs: lines joined by spaces, a hard break kept as a line break.
    std::vector<std::string> paragraphs;
    std::string paragraph;
    std::size_t start = 0;
    while (start <= markdown.size()) {
        std::size_t end = markdown.find('\n', start);
        if (end == std::string_view::npos) end = markdown.size();
        std::string_view line = markdown.substr(start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            if (!paragraph.empty()) paragraphs.push_back(std::move(paragraph));
            paragraph.clear();
            if (end == markdown.size()) break;
            continue;
        }
        const bool hardBreak = line.ends_with("  ") || line.ends_with("\\");
        const bool heading = line.find_first_not_of(" \t") != std::string_view::npos && line[line.find_first_not_of(" \t")] == '#';
        bool startsBlock = false;
        line = withoutBlockMarker(line, startsBlock);
        if (startsBlock && !paragraph.empty()) {
            paragraphs.push_back(std::move(paragraph));
            paragraph.clear();
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\\' || line.back() == '\r')) line.remove_suffix(1);
        if (!paragraph.empty()) paragraph += paragraph.back() == '\n' ? "" : " ";
        paragraph += line;
        if (hardBreak) paragraph += '\n';
        // A heading is a block of one line.
        if (startsBlock && heading) {
            paragraphs.push_back(std::move(paragraph));
            paragraph.clear();
        }
        if (end == markdown.size()) break;
    }
    if (!paragraph.empty()) paragraphs.push_back(std::move(paragraph));

    AttributedString out;
    InlineParser parser(out);
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) out.append(AttributedString("\n"));
        if (!parser.parse(paragraphs[i], {})) return outside::Error(VXMarkdownErrorDomain, 1);
    }
    return out;
}

outside::ui::Element VXAttributedText(const AttributedString& text) {
    std::vector<outside::ui::TextLinkRun> links;
    std::vector<outside::ui::TextWeightRun> weights;
    std::vector<outside::ui::TextStyleRun> styles;
    for (const auto& run : text.runs()) {
        if (auto link = run.attributes.find(std::string(outside::kLinkAttributeName)); link != run.attributes.end())
            if (const std::string* url = link->second.asString()) links.push_back({run.range.location, run.range.end(), *url});
        if (auto intent = run.attributes.find(std::string(VXInlinePresentationIntentAttributeName)); intent != run.attributes.end()) {
            const std::int64_t bits = intent->second.asInt64().value_or(0);
            if (bits & VXInlinePresentationIntentStronglyEmphasized)
                weights.push_back({run.range.location, run.range.end(), outside::ui::Font::Weight::bold});
            if (bits & (VXInlinePresentationIntentEmphasized | VXInlinePresentationIntentCode | VXInlinePresentationIntentStrikethrough))
                styles.push_back({run.range.location, run.range.end(), (bits & VXInlinePresentationIntentEmphasized) != 0,
                                  (bits & VXInlinePresentationIntentCode) != 0, (bits & VXInlinePresentationIntentStrikethrough) != 0});
        }
    }
    outside::ui::Element shown = outside::ui::Text(text.string()).lineLimit(std::nullopt);
    if (!links.empty()) shown = shown.style("linkRuns", std::move(links));
    if (!weights.empty()) shown = shown.style("weightRuns", std::move(weights));
    if (!styles.empty()) shown = shown.style("styleRuns", std::move(styles));
    return shown;
}
