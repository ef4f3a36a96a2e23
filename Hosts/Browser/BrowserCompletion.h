// The address field and the completion list under it. Each change of the field's text ranks
// the profile's visited pages and bookmarks for it (at most 19 rows, best first, the top hits
// first) and asks the search engine's suggestion template for suggestions, when the person's
// setting allows it and the window is not private; the suggestions follow the matches as search
// rows. An answer for text that is no longer in the field is dropped. Rows are drawn as the
// completion list's cells, with the site's icon where the favicon store has one.
//
// While the field is empty the window shows the completion list model's view instead: the
// profile's recent searches, newest first. A search is remembered when the person submits the
// field (never in a private window); choosing one puts it back into the field, and deleting one
// forgets it.
//
// Main queue only.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Hosts/Browser/BrowserFinishedPages.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Scene.h"
#include "Outside/UI/UI.h"
#include "Outside/Velloway/Search/KRTSearchProviderContext.h"
#include "Outside/Velloway/Search/KRTResultRanker.h"
#include "Panemoor/CompletionList/KRTCompletionList.h"
#include "Panemoor/CompletionList/KRTCompletionListItem.h"
#include "Panemoor/Search/KRTSearchProvider.h"
#include "Outside/Desktop/SearchResults.h"
#include "Panemoor/Search/KRTSearchSuggestionsFetcher.h"

class KRTFaviconProviderPersistenceController;
class KRTHistory;

namespace lumora::browser {

// The history's pages and the given bookmarks (URL, title) as ranking candidates, one per URL
// (a bookmarked page keeps its visits).
std::vector<KRTCompletionCandidate> completionCandidates(KRTHistory& history, const std::vector<std::pair<std::string, std::string>>& bookmarks);

// The bookmarks (URL, title) of the person's bookmark database, in tree order, the reading list
// left out; none when there is no database yet or it cannot be read.
std::vector<std::pair<std::string, std::string>> profileBookmarks();

class BrowserCompletion : public KRTCompletionListDelegate, public std::enable_shared_from_this<BrowserCompletion> {
public:
    struct Sources {
        std::vector<KRTCompletionCandidate> candidates;
        // None: no suggestions are asked for.
        std::shared_ptr<KRTSearchSuggestionsFetcher> suggestions;
        // The icon of a page's site, if one is stored.
        std::function<std::optional<outside::ui::BitmapImage>(const std::string& urlString)> iconForURL;
        // Typed text goes to the engine only while these settings hold true under
        // `kSearchSuggestionsAllowedKey` (off by default), read at each keystroke, and never in
        // private browsing; no settings: never.
        std::shared_ptr<outside::Defaults> settings;
        bool privateBrowsing = false;
        // Whose recent searches the empty field shows.
        std::string profileIdentifier{};
    };
    static constexpr const char* kSearchSuggestionsAllowedKey = "SearchSuggestionsFromSearchEngineEnabled";

    static std::shared_ptr<BrowserCompletion> make(Sources sources);
    // Over the profile's history and the person's bookmarks, as the browser's "Address" window
    // shows it, with the suggestions of the person's search engine (`chosenSearchProvider`) read
    // from `settings`, and the icons the favicon store in `profile` holds for the pages. A
    // running browser gives `faviconRequests`, the requests of the one store it writes (handed
    // over on the main queue once open): the window asks for the icons there, as the start page
    // does, for a second store over the same file would find it locked.
    static std::shared_ptr<BrowserCompletion> forHistory(KRTHistory& history, std::shared_ptr<outside::Defaults> settings,
                                                         const std::filesystem::path& profile, FaviconRequestsAccess faviconRequests = {});

    // The person's search engine: the one whose short name `settings` holds under
    // "LocallySelectedBuiltInProviderShortName", among the built-in engines and the one engine the
    // person may define under `kPersonalSearchProviderKey` (a definition in the built-in form);
    // else the first built-in engine. Null when no engine is left.
    static std::shared_ptr<const KRTSearchProvider> chosenSearchProvider(const std::shared_ptr<outside::Defaults>& settings);
    static constexpr const char* kPersonalSearchProviderKey = "PersonalSearchProviderDefinition";

    // What the engines are told of this desktop: a desktop device; the system language and the
    // region of `locale` (a POSIX locale name such as "de_CH.UTF-8": "de-ch" and "CH"; none, "C"
    // and "POSIX" give "en-us" and no region); a China device when the country chosen at the
    // system's set-up (`SystemSetupCountryCode` in `settings`) is "CN"; and the templates' values:
    // "languageCode" (the locale's language, "en" by default) and the Baidu tracking codes.
    static std::shared_ptr<KRTStaticSearchProviderContext> searchProviderContext(std::string_view locale, const outside::Defaults& settings);

    // The address field's text; rows follow it.
    outside::Observable<std::string> text;
    outside::Observable<std::vector<KRTCompletionListItem>> rows;
    // Icons by page URL as the favicon store answers; a row's icon comes from here before
    // `Sources::iconForURL`.
    outside::Observable<std::map<std::string, outside::ui::BitmapImage>> storedIcons;

    void textDidChange(const std::string& newText);
    // The field was submitted: its text joins the profile's recent searches, unless the window
    // is private or the field is empty.
    void textWasSubmitted();
    // The model of the recent searches the empty field shows; the window is its delegate.
    const std::shared_ptr<KRTCompletionList>& completionList() const { return completionList_; }
    void completionListDidSelect(KRTCompletionList& list, const KRTCompletionListItem& item) override;
    // The icon a row shows, if its site has one.
    std::optional<outside::ui::BitmapImage> iconForRow(const KRTCompletionListItem& item) const;

    outside::ui::Scene scene();
    static constexpr int kWindowWidth = 560;
    static constexpr int kWindowHeight = 520;

private:
    explicit BrowserCompletion(Sources sources);
    // Opens the favicon store and asks it for the icon of every candidate once.
    void lookUpStoredIcons();
    // Shows `icon` beside the pages of `url` (main queue); none shows nothing.
    static void showIcon(const std::weak_ptr<BrowserCompletion>& weak, const std::string& url, const outside::imaging::ImagePtr& icon);
    static void lookUpIconsIn(std::weak_ptr<BrowserCompletion> weak, const std::shared_ptr<KRTFaviconProviderPersistenceController>& favicons,
                              const std::vector<std::string>& urls);

    Sources sources_;
    KRTResultRanker ranker_;
    std::shared_ptr<KRTFaviconProviderPersistenceController> favicons_;
    FaviconRequestsAccess faviconRequests_;
    bool iconsLookedUp_ = false;
    std::vector<KRTCompletionListItem> matches_;
    // The pages the field answered for the current text, as results of the person's search:
    // For You keeps those still held here a moment later (what the person stopped typing at),
    // and lets go of the rest as the text changes. None in a private window.
    std::vector<outside::desktop::search::SearchResultPtr> searchResults_;
    std::shared_ptr<KRTCompletionList> completionList_;
    outside::Subscription textObservation_;
};

// One ranked row of the window, drawn as the completion list draws its cells, from a row model
// of the window's own: the row's item and, for a page whose site has one, the site's favicon
// as the row's icon (search rows keep the model's magnifying glass).
struct BrowserCompletionRow {
    KRTCompletionListItem item;
    std::optional<outside::ui::BitmapImage> favicon;
    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const BrowserCompletionRow&) const = default;
};

struct BrowserCompletionView {
    std::shared_ptr<BrowserCompletion> completion;
    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const BrowserCompletionView&) const = default;
};

}  // namespace lumora::browser
