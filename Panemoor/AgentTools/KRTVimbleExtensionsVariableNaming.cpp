/*
 * Splits UTF-8 text into code points and builds the word splitting, case conversion and name
 * checks for page variables on top of that. characters and isUppercaseCharacter find where words
 * begin, and mapped does the case changes through ICU. normalizedVariableName strips the prefix,
 * converts the rest with kebabCased or camelCasedFromKebab, and puts the prefix back.
 * variableNameSegments and factSubjectWords yield lower-case words, which can be compared directly
 * with the lower-case entries of structuralTerms. Nothing here keeps state except the word set,
 * which is built on first use.
 */
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableNaming.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace KRTVimbleExtensionsTools {

using VariableType = KRTVimbleExtensionsVariableStore::VariableType;

namespace {

// substr clamps to the length of the text, so a text shorter than the prefix compares unequal and
// no separate length check is needed.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The root locale keeps the result independent of the user's language: "I" becomes "i" even on a
// Turkish system. A mapping may change the length, as "ß" becomes "SS" in upper case, so callers
// must not reuse byte offsets from the input.
std::string mapped(std::string_view text, bool upper) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    if (upper)
        unicode.toUpper(icu::Locale::getRoot());
    else
        unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

}  // namespace

// Each element holds the exact bytes of one code point, so concatenating the elements gives the
// text back. "é" stored as one code point is one two-byte element, while "e" followed by a
// combining accent is two elements.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> result;
    int32_t at = 0;
    const auto length = int32_t(text.size());
    while (at < length) {
        int32_t start = at;
        UChar32 c;
        // The macro moves `at` past at least one byte even when the sequence is malformed, so the
        // loop ends, and the malformed bytes are kept as an element of their own.
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, length, c);
        (void)c;
        result.emplace_back(text.substr(std::size_t(start), std::size_t(at - start)));
    }
    return result;
}

bool isUppercaseCharacter(std::string_view character) {
    int32_t at = 0;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), at, int32_t(character.size()), c);
    // A negative code point marks malformed UTF-8, which counts as not uppercase and so never
    // starts a new word.
    if (c < 0) return false;
    if (std::size_t(at) == character.size() && u_hasBinaryProperty(c, UCHAR_UPPERCASE)) return true;
    // Reached when the string has more than one code point or the property is not set. Uppercase
    // then means that upper-casing changes nothing and lower-casing does, so "7" and "-" fail
    // because neither mapping alters them.
    return mapped(character, true) == character && mapped(character, false) != character;
}

std::string uppercased(std::string_view text) { return mapped(text, true); }
std::string lowercased(std::string_view text) { return mapped(text, false); }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) text += separator;
        text += parts[i];
    }
    return text;
}

// Only ASCII is accepted, tested by explicit ranges so that the result does not depend on the C
// locale or on the signedness of char. "--" alone is refused, and so are CSS escapes and non-ASCII
// letters.
bool isCustomPropertyName(std::string_view text) {
    if (text.size() <= 2 || text.substr(0, 2) != "--") return false;
    return std::all_of(text.begin() + 2, text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Each capital after the first character gets a dash before it: "SidebarContainer" becomes
// "sidebar-container". Runs of capitals are not kept together, so "HTMLView" becomes
// "h-t-m-l-view".
std::string kebabCased(std::string_view text) {
    std::string result;
    for (const auto& character : characters(text)) {
        if (isUppercaseCharacter(character) && !result.empty()) result += '-';
        result += lowercased(character);
    }
    return result;
}

// Empty parts are skipped, so leading, doubled and trailing dashes vanish: "-side--bar-" gives
// "sideBar". All but the first letter of each part is lower-cased, which also flattens capitals
// already inside a part.
std::string camelCasedFromKebab(std::string_view text) {
    std::string result;
    bool first = true;
    std::size_t at = 0;
    // The bound includes size() because a trailing dash leaves `at` exactly there, where substr is
    // still valid and returns an empty part.
    while (at <= text.size()) {
        std::size_t dash = text.find('-', at);
        std::string_view part = text.substr(at, dash == std::string_view::npos ? std::string_view::npos : dash - at);
        if (!part.empty()) {
            if (first) {
                result += lowercased(part);
                first = false;
            } else {
                auto chars = characters(part);
                result += uppercased(chars.front());
                result += lowercased(part.substr(chars.front().size()));
            }
        }
        if (dash == std::string_view::npos) break;
        at = dash + 1;
    }
    return result;
}

// Names already in stored form come back unchanged. For a selector, "unsafe-sidebar-container"
// loses its prefix, becomes "sidebarContainer" and ends as "unsafeSidebarContainer"; for a CSS
// value, "brandColor" ends as "unsafe-brand-color".
std::string normalizedVariableName(std::string_view name, VariableType type) {
    std::string rest(name);
    // The longer prefix has to be tested first, since "unsafe" also matches "unsafe-color" and
    // would leave "-color" behind.
    if (startsWith(rest, "unsafe-"))
        rest.erase(0, 7);
    else if (startsWith(rest, "unsafe"))
        rest.erase(0, 6);
    if (!KRTVimbleExtensionsVariableStore::isScriptKind(type)) return "unsafe-" + kebabCased(rest);
    // Converted only when a dash is present, because the conversion lower-cases each part:
    // "sidebarContainer" would otherwise come out as "sidebarcontainer".
    if (rest.find('-') != std::string::npos) rest = camelCasedFromKebab(rest);
    // Nothing is left when the name was empty or just the prefix. The return keeps front() below
    // off an empty vector, and the bare "unsafe" does not match the store's scriptNamePattern.
    if (rest.empty()) return "unsafe";
    auto first = characters(rest).front();
    return "unsafe" + uppercased(first) + rest.substr(first.size());
}

// A capital closes the word before it, so "stickyHeader" gives "sticky" and "header", while
// "URLBar" gives "u", "r", "l" and "bar". Digits and dashes stay inside the current word.
std::vector<std::string> camelCaseWords(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (const auto& character : characters(text)) {
        if (isUppercaseCharacter(character) && !current.empty()) {
            words.push_back(lowercased(current));
            current.clear();
        }
        current += character;
    }
    if (!current.empty()) words.push_back(lowercased(current));
    return words;
}

// Expects a style name without its leading "--". The kebab branch keeps empty segments, so
// "unsafe-a--b" gives "a", "" and "b", and a bare "unsafe-" gives one empty segment; the camelCase
// branch gives no segments for a bare "unsafe".
std::vector<std::string> variableNameSegments(std::string_view name, bool isCamelCase) {
    if (isCamelCase) return camelCaseWords(startsWith(name, "unsafe") ? name.substr(6) : name);
    std::string_view rest = startsWith(name, "unsafe-") ? name.substr(7) : name;
    std::vector<std::string> segments;
    std::size_t at = 0;
    while (true) {
        std::size_t dash = rest.find('-', at);
        segments.push_back(lowercased(rest.substr(at, dash == std::string_view::npos ? std::string_view::npos : dash - at)));
        if (dash == std::string_view::npos) break;
        at = dash + 1;
    }
    return segments;
}

// Drops at most one leading verb, so "hasStickyHeader" leaves "sticky" and "header", and a fact
// named just "is" leaves nothing.
std::vector<std::string> factSubjectWords(std::string_view factName) {
    auto words = camelCaseWords(factName);
    if (!words.empty() && (words.front() == "is" || words.front() == "uses" || words.front() == "has")) words.erase(words.begin());
    return words;
}

// True when the fact's subject has a word the variable's words lack. With {"sidebar"}, "isSidebar"
// adds nothing while "isSidebarOpen" adds "open". The comparison is exact, so variableWords must
// already be in lower case.
bool factAddsWords(std::string_view factName, const std::set<std::string>& variableWords) {
    auto subject = factSubjectWords(factName);
    if (subject.empty()) return false;
    if (variableWords.empty()) return true;
    for (const auto& word : subject)
        if (!variableWords.count(word)) return true;
    return false;
}

// The set is built once, on the first call, and initialisation of the local static is thread-safe.
// The reference stays valid until static destruction. New entries must be single lower-case words
// to match what the splitting functions produce; repeats in the list collapse in the set.
const std::set<std::string>& structuralTerms() {
    static const std::set<std::string> terms = [] {
        const char* list[] = {
            "absolute", "account", "active", "alert", "area", "article", "aside", "audio", "author", "auto", "avatar",
            "background", "badge", "banner", "block", "body", "border", "bottom", "box", "breadcrumb", "button", "caption",
            "card", "cart", "cell", "center", "checkbox", "checkout", "child", "chip", "closed", "collapsed", "color",
            "column", "comment", "compact", "container", "content", "contrast", "controls", "count", "current", "dark",
            "description", "dialog", "disabled", "display", "drawer", "dropdown", "editable", "end", "expanded", "feed",
            "field", "filter", "first", "fixed", "flex", "floating", "flyout", "focusable", "focused", "font", "foot",
            "footer", "form", "full", "gap", "grid", "group", "handle", "has", "head", "header", "heading", "height",
            "hidden", "icon", "image", "inactive", "index", "inline", "inner", "input", "interactive", "is", "item",
            "label", "large", "last", "layout", "left", "light", "link", "list", "loaded", "loader", "loading", "logo",
            "main", "margin", "medium", "member", "menu", "menubar", "menuitem", "middle", "mini", "modal", "monospace",
            "narrow", "navigation", "next", "notice", "notification", "opacity", "open", "option", "order", "outer",
            "overflow", "overlay", "padding", "pagination", "panel", "paragraph", "parent", "player", "playlist", "popup",
            "position", "post", "previous", "price", "primary", "product", "profile", "radio", "radius", "region",
            "relative", "reply", "results", "right", "row", "sans", "scheme", "scrollbar", "search", "secondary", "section",
            "select", "selected", "serif", "shadow", "sheet", "sibling", "sidebar", "size", "slider", "slot", "small",
            "sort", "spinner", "start", "static", "statusbar", "sticky", "sticky", "submenu", "subtitle", "switch", "tab",
            "tabbar", "table", "tag", "text", "textarea", "thread", "thumbnail", "timeline", "title", "toast", "toggle",
            "toolbar", "tooltip", "top", "total", "track", "tray", "user", "uses", "video", "visible", "weight", "wide",
            "width", "wrapper", "zone"};
        return std::set<std::string>(std::begin(list), std::end(list));
    }();
    return terms;
}

}  // namespace KRTVimbleExtensionsTools
