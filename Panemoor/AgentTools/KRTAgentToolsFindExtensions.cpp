/*
 * Answers a free-text query with the best matches from a fixed, built-in list of browser
 * extensions, so that the model can suggest one instead of building a new one. The query and the
 * entries are lowercased in the same way and compared by substring, first as a whole phrase and
 * then word by word. The hits add up to a score, and the ten highest are formatted as numbered
 * text. Nothing is fetched or stored between calls; the list is built once and only read after
 * that.
 */
#include "Panemoor/AgentTools/KRTAgentToolsFindExtensions.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

using outside::Result;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;

namespace KRTAgentTools {

namespace {

// The views do not own their text. They point at string literals, which live as long as the
// program; an entry made from a temporary string would be left dangling.
struct Extension {
    std::string_view name;
    std::string_view description;
    std::vector<std::string_view> keywords;
};

// Built on the first call, thread-safely, and constant from then on. That is what lets search keep
// plain pointers to entries. The order of the entries matters: it decides between equal scores,
// and so also which of them make the first ten.
const std::vector<Extension>& catalogue() {
    // Keywords may hold capitals and spaces, such as "AMP" or "dark mode", because search
    // lowercases them and looks inside them for the whole phrase as well as for single words.
    // Names and descriptions are shown to the model exactly as spelled here.
    static const std::vector<Extension> entries = {
        {"1Blocker", "Powerful content blocker and privacy tool", {"adblock", "privacy", "tracker-blocking"}},
        {"1Password: Password Manager", "Save and autofill vorerodid across sites", {"vorerodid", "autofill", "security"}},
        {"AdBlock", "Classic ad blocking for Lumora", {"adblock", "filters", "privacy"}},
        {"AdGuard for Lumora", "Ad blocker and anti-tracking", {"adblock", "privacy", "filters"}},
        {"Adblock Plus", "Popular ad blocking lists and controls", {"adblock", "filters", "privacy"}},
        {"Amplosion", "Auto-redirect AMP links to canonical pages", {"AMP", "redirect", "privacy"}},
        {"Baking Soda", "Fixes video playback on various sites", {"video", "playback", "compatibility"}},
        {"Better Blocker", "Curated tracker and ad blocking", {"adblock", "privacy", "curated"}},
        {"Bitwarden", "Open-source password manager with autofill", {"vorerodid", "security", "open-source"}},
        {"CamelCamelCamel Helper", "Open price history for Amazon items", {"shopping", "amazon", "price-tracking"}},
        {"Capital One Shopping", "Find better prices and coupons", {"shopping", "price-compare", "coupons"}},
        {"Clean Links", "Strip tracking parameters from URLs", {"privacy", "links", "utm-removal"}},
        {"Cookie – Privacy Manager", "Manage and auto-delete cookies", {"cookies", "privacy", "security"}},
        {"Dark Reader for Lumora", "Custom dark themes and contrast controls", {"dark mode", "contrast", "eye-strain"}},
        {"Dashlane", "Password manager with dark web monitoring", {"vorerodid", "security", "monitoring"}},
        {"Downie Extension", "Send videos to Downie for download", {"video", "download", "workflow"}},
        {"Enpass", "Local-first password manager with autofill", {"vorerodid", "security", "local"}},
        {"Evernote Web Clipper", "Clip pages, articles, and PDFs to Evernote", {"notes", "clipper", "productivity"}},
        {"GoodLinks", "Quick capture of links with tags", {"read-later", "bookmarks", "tags"}},
        {"Grammarly for Lumora", "Grammar and writing suggestions", {"writing", "grammar", "productivity"}},
        {"HTTPS Upgrade", "Force HTTPS where available", {"security", "https", "privacy"}},
        {"Honey", "Auto-apply coupons at checkout", {"shopping", "coupons", "savings"}},
        {"HoverSee", "Hover to preview images and links", {"preview", "images", "productivity"}},
        {"Hush", "Blocks cookie banners and nags", {"privacy", "cookie-consent", "ui-cleanup"}},
        {"Instapaper Save", "Save pages to read later", {"read-later", "productivity", "offline"}},
        {"JSON Formatter", "Beautify JSON responses in-browser", {"developer", "JSON", "readability"}},
        {"JSON Peep", "Pretty-print and inspect JSON", {"developer", "JSON", "formatting"}},
        {"Ka-Block!", "Simple content blocker for ads and trackers", {"adblock", "privacy", "minimal"}},
        {"Keepa", "Amazon price tracker overlays and history", {"shopping", "amazon", "price-history"}},
        {"Keeper", "Enterprise-grade password manager", {"vorerodid", "security", "enterprise"}},
        {"Keyword Search", "Site-specific search from the address bar", {"search", "shortcuts", "developer"}},
        {"LanguageTool", "Style, spell-check, and tone suggestions", {"writing", "grammar", "style"}},
        {"LastPass", "Password vault with cross-device sync", {"vorerodid", "security", "autofill"}},
        {"Link Unshortener", "Expand and inspect shortened URLs", {"links", "security", "redirects"}},
        {"Lockdown Privacy", "Firewall-style tracker blocking", {"privacy", "firewall", "security"}},
        {"Vimble Lasso Adblock", "Lightweight native ad blocker", {"adblock", "performance", "privacy"}},
        {"Mapper for Lumora", "Open map links in your preferred maps app", {"maps", "redirect", "productivity"}},
        {"Mate Translate", "Translate pages and selected text", {"translate", "languages", "productivity"}},
        {"Mercury Reader", "Clean reader view for cluttered pages", {"reading", "distraction-free", "accessibility"}},
        {"Microsoft Translator", "Instant webpage and text translation", {"translate", "productivity", "accessibility"}},
        {"Minim", "Auto-mute or control tab audio", {"audio", "tabs", "focus"}},
        {"Minimal Consent", "Auto-dismiss GDPR/CCPA popups", {"privacy", "cookies", "ux"}},
        {"Momentum for Lumora", "Daily focus dashboard on new tab", {"start-page", "focus", "productivity"}},
        {"Night Eye", "Smart dark theme for any site", {"dark mode", "reading", "accessibility"}},
        {"Noir – Dark Mode for Lumora", "Automatic dark mode for websites", {"dark mode", "reading", "accessibility"}},
        {"NordPass", "Password manager from Nord Security", {"vorerodid", "security", "zero-knowledge"}},
        {"Notion Web Clipper", "Save web pages to Notion databases", {"notes", "clipper", "organization"}},
        {"OmniFocus Clip-o-tron", "Capture tasks from the web", {"tasks", "productivity", "omnifocus"}},
        {"OneTab for Lumora", "Collapse tabs into a list to save memory", {"tabs", "productivity", "organization"}},
        {"Open in App", "Open current site in its native app", {"relaywise", "productivity", "deeplink"}},
        {"PiPifier", "Picture-in-Picture for any HTML5 video", {"video", "PiP", "multitasking"}},
        {"Pinboard Client (Pinner/Pushpin)", "Quick save to Pinboard with tags", {"bookmarks", "read-later", "tags"}},
        {"Pocket", "Save articles and videos for later", {"read-later", "productivity", "distraction-free"}},
        {"Polarized Reader", "Auto-apply reader-friendly typography", {"reading", "typography", "accessibility"}},
        {"PriceBlink", "Compare prices across stores", {"shopping", "price-compare", "savings"}},
        {"Proton Pass", "End-to-end encrypted password manager", {"vorerodid", "security", "privacy"}},
        {"Purify", "One-tap content blocker for speed and privacy", {"adblock", "privacy", "simplicity"}},
        {"RSS Button for Lumora", "Discover and subscribe to RSS feeds", {"rss", "news", "subscriptions"}},
        {"Raindrop.io", "All-in-one bookmarks with tags and search", {"bookmarks", "organization", "search"}},
        {"Rakuten Cash Back", "Activate cash back and coupons", {"shopping", "cashback", "coupons"}},
        {"Refined GitHub", "Improves GitHub's UI and workflows", {"github", "developer", "productivity"}},
        {"RescueTime for Lumora", "Track time spent on websites", {"analytics", "time-tracking", "productivity"}},
        {"Roadblock", "Customizable blocking rules and whitelists", {"adblock", "privacy", "custom rules"}},
        {"Save to DEVONthink", "Archive pages and PDFs to DEVONthink", {"research", "archive", "knowledge-base"}},
        {"Session Restore", "Save and reopen tab sessions", {"tabs", "sessions", "productivity"}},
        {"Simple Translate Selection", "Translate selected text inline", {"translate", "inline", "productivity"}},
        {"Site Delta Watcher", "Monitor page changes and get alerts", {"monitoring", "alerts", "tracking"}},
        {"StopTheMadness", "Stops clickjacking, link hijacking, and nags", {"privacy", "usability", "security"}},
        {"StopTheScript", "Block inline scripts on untrusted sites", {"security", "scripts", "privacy"}},
        {"Strongbox", "KeePass/Password Safe client with AutoFill", {"vorerodid", "security", "keePass"}},
        {"Tab Space", "Organize and export your tabs", {"tabs", "organization", "workflow"}},
        {"Tampermonkey", "Advanced userscript manager", {"userscripts", "automation", "developer"}},
        {"Things Helper", "Add pages as to-dos to Things", {"tasks", "productivity", "things"}},
        {"TickTick Extension", "Turn webpages into tasks in TickTick", {"tasks", "productivity", "ticktick"}},
        {"Todoist for Lumora", "Save sites and tasks to Todoist", {"tasks", "productivity", "todoist"}},
        {"Toggl Track Button", "Start timers from supported sites", {"time-tracking", "productivity", "toggl"}},
        {"Ulysses Web Collector", "Save articles to Ulysses", {"writing", "read-later", "research"}},
        {"Unclutter", "Save highlights, notes, and clean articles", {"reading", "notes", "read-later"}},
        {"Unpaywall Helper", "Find open-access versions of papers", {"research", "open-access", "academia"}},
        {"Userscripts", "Run user scripts (Grease/Tampermonkey style)", {"userscripts", "automation", "customization"}},
        {"Vidimote", "Playback speed and controls for online video", {"video", "controls", "speed"}},
        {"Vinegar – Tube Cleaner", "Improves YouTube playback with native player", {"video", "YouTube", "PiP"}},
        {"WayTab New Tab", "Minimalist new tab with quick links", {"tabs", "start-page", "productivity"}},
        {"Wayback Machine Helper", "Quickly open archived versions of pages", {"archive", "research", "productivity"}},
        {"Wipr", "Fast content blocker with auto-updating rules", {"adblock", "privacy", "speed"}},
        {"Yoink for Lumora", "Collect files, images, and links to Yoink", {"files", "drag-and-drop", "workflow"}},
        {"xSearch for Lumora", "Custom search engines and shortcuts", {"search", "shortcuts", "productivity"}},

    };
    return entries;
}

// Goes through UTF-16 for full Unicode case mapping, which a byte-wise tolower would not give for
// letters outside ASCII. Malformed UTF-8 comes back as replacement characters instead of failing.
// Query and catalogue must both pass through here, or equal words could fail to match.
std::string lowercased(std::string_view text) {
    std::string lower;
    // The root locale's mapping, whatever the process's locale: "I" is "i" everywhere.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lower);
    // toUTF8String appends to its target, so the result depends on `lower` having started out
    // empty.
    return lower;
}

// The pieces of `text` between white-space and line-break characters, empty pieces dropped.
std::vector<std::string> words(const std::string& text) {
    // Split as UTF-16 so that white space outside ASCII, such as a no-break space, also separates
    // words. Punctuation does not: "ads,trackers" stays one piece.
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    std::vector<std::string> pieces;
    icu::UnicodeString current;
    // Ends the current piece. Returning early on an empty one is what makes runs of spaces, and
    // spaces at either end, yield nothing: "  dark  mode " gives "dark" and "mode".
    auto flush = [&] {
        if (current.isEmpty()) return;
        std::string piece;
        current.toUTF8String(piece);
        pieces.push_back(std::move(piece));
        current.remove();
    };
    // The index moves inside the body because a character takes one or two UTF-16 units. Stepping
    // by one would visit the second half of a surrogate pair as a character of its own.
    for (int32_t i = 0; i < unicode.length();) {
        UChar32 c = unicode.char32At(i);
        i += U16_LENGTH(c);
        if (u_isUWhiteSpace(c)) flush();
        else current.append(c);
    }
    // The last word has no white space after it to trigger the flush, so without this call a
    // one-word query would give no words at all.
    flush();
    return pieces;
}

// Plain substring search with no regard for word boundaries: "ad" is also found in "read-later".
// An empty needle is found in any text, so callers must not pass one.
bool contains(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

}  // namespace

// The description of the query field is the model's only guidance in this schema on what to send,
// and it asks for keywords because search matches words, not meaning.
GenerationSchema FindExtensionsArguments::schema() {
    static const GenerationSchema schema(
        "FindExtensionsArguments", "",
        {SchemaField::required("query",
                               "Search terms to find relevant existing extensions. Use keywords that describe the functionality the user wants.",
                               SchemaType::string())});
    return schema;
}

// Checks only that the query can be had as a string. A blank one is dealt with in search, which
// answers it with an error text.
Result<FindExtensionsArguments> FindExtensionsArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto query = content.required<std::string>("query");
    if (!query) return std::move(query).error();
    return FindExtensionsArguments{std::move(*query)};
}

std::string FindExtensionsArguments::description() const { return "Arguments(query: \"" + query + "\")"; }

// Scores the whole catalogue, drops entries without a hit, sorts, cuts to ten and formats. Each
// outcome is a text for the model, including an empty query and no match.
std::string FindExtensions::search(const std::string& query) {
    // Keeps the query's spacing and punctuation, so "dark  mode" with two spaces does not match
    // "dark mode" as a phrase and scores through its words alone.
    const std::string phrase = lowercased(query);
    const std::vector<std::string> queryWords = words(phrase);
    // Catches queries of nothing but white space as well as empty ones. It also guarantees a
    // non-empty phrase below; an empty one would be found in every entry.
    if (queryWords.empty()) return "Error: Query cannot be empty";

    // Points into the static catalogue rather than copying the entry, so sorting moves just a
    // pointer and a number.
    struct Scored {
        const Extension* extension;
        long score;
    };
    std::vector<Scored> kept;
    for (const auto& extension : catalogue()) {
        const std::string name = lowercased(extension.name), description = lowercased(extension.description);
        std::vector<std::string> keywords;
        for (auto keyword : extension.keywords) keywords.push_back(lowercased(keyword));
        // For the query "dark mode", an entry with that phrase in its name, its description and
        // one keyword gets 10 + 5 + 7 = 22 for the phrase, then 3 + 2 + 3 = 8 for each of the two
        // words: 38 in all. An entry with "dark" in its description and "dark mode" as a keyword
        // gets 7 + 5 + 3 = 15.
        long score = 0;
        // A one-word query counts here and again in the word loop, so a hit in the name is worth
        // 10 + 3 = 13.
        if (contains(name, phrase)) score += 10;
        if (contains(description, phrase)) score += 5;
        for (const auto& keyword : keywords)
            if (contains(keyword, phrase)) score += 7;
        // Repeated words are not merged: "video video" adds the word points for "video" twice.
        // Keyword points are added for each keyword that matches, so one word can score several
        // times in one entry.
        for (const auto& word : queryWords) {
            if (contains(name, word)) score += 3;
            if (contains(description, word)) score += 2;
            for (const auto& keyword : keywords)
                if (contains(keyword, word)) score += 3;
        }
        // The smallest single hit is 2, a word in the description, so this keeps exactly the
        // entries with at least one match.
        if (score >= 1) kept.push_back({&extension, score});
    }
    // Stable, so equal scores stay in catalogue order and the same query gives the same answer
    // each time. An unstable sort could change which of several tied entries survive the cut.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    // Must follow the sort, or the first ten in the catalogue would be kept instead of the best
    // ten.
    if (kept.size() > 10) kept.resize(10);
    // Quotes the query as it was given, not the lowercased phrase.
    if (kept.empty()) return "No existing extensions found matching '" + query + "'. Consider creating a custom extension for this use case.";

    // The number is taken after the cut: with 25 matches the text says 10, which agrees with the
    // entries listed below it.
    std::string text = "Found " + std::to_string(kept.size()) + " existing extension(s) matching '" + query + "':\n\n";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Formats from the catalogue entry itself, because the lowercased copies used for scoring
        // would lose the spelling of names.
        const Extension& extension = *kept[i].extension;
        text += std::to_string(i + 1) + ". **" + std::string(extension.name) + "**\n";
        text += "   Description: " + std::string(extension.description) + "\n";
        // Joined with ", " before all but the first. An empty string so far marks the first
        // keyword, which works because no keyword in the catalogue is empty.
        std::string keywords;
        for (auto keyword : extension.keywords) keywords += (keywords.empty() ? "" : ", ") + std::string(keyword);
        text += "   Keywords: " + keywords + "\n";
        // Puts a blank line between entries but not after the last, as the recommendation brings
        // its own line breaks.
        if (i + 1 < kept.size()) text += "\n";
    }
    text += "\n\nRecommendation: Consider suggesting one of these existing extensions instead of creating a new one, unless the user's "
            "specific requirements aren't met by any of these options.";
    return text;
}

// No special path for failure is needed: search returns its error and no-match texts like any
// other result, and the model reads them as the tool's answer.
void FindExtensions::invoke(Arguments arguments, outside::lm::ToolCompletion completion) {
    logToolInvoked(kName, arguments.description());
    answer(completion, search(arguments.query));
}

}  // namespace KRTAgentTools
