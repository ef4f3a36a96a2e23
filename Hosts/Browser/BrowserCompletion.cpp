/*
 * Turns the text of the address field into rows: history and bookmark matches first, then search
 * suggestions, with recent searches while the field is empty. forHistory() gathers candidates and
 * a search provider and passes them to make(), which observes the text; a change then runs
 * textDidChange(), which sets the rows the views draw from. Suggestions and stored icons arrive
 * later through callbacks that hold the model weakly. In private browsing no suggestions are
 * requested, and neither submitted text nor page results go to the shared stores.
 */
#include "Hosts/Browser/BrowserCompletion.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "Hosts/Browser/BrowserForYou.h"
#include "Outside/Base/AsciiCase.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDatabase.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Outside/Velloway/History/KRTHistoryItem.h"
#include "Outside/Velloway/Search/KRTRecentWebSearchesController.h"
#include "Panemoor/ForYou/KRTForYouRecentFarscopeResultsManager.h"
#include "Panemoor/CompletionList/KRTCompletionListCellView.h"
#include "Panemoor/CompletionList/KRTCompletionListContext.h"
#include "Panemoor/CompletionList/KRTCompletionListView.h"
#include "Panemoor/Search/KRTSearchProviderDefinitions.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderPersistenceController.h"

namespace lumora::browser {

namespace ui = outside::ui;
using Item = KRTCompletionListItem;

namespace {

// A page the field answered with, as a web page result of the person's search.
outside::desktop::search::SearchResultPtr pageSearchResult(const std::string& address, const std::string& title) {
    // An address that does not parse gives null, which textDidChange() leaves out of the results.
    auto url = outside::URL::parse(address);
    if (!url) return nullptr;
    auto result = std::make_shared<outside::desktop::search::SearchResult>();
    result->identifier = url->absoluteString();
    result->url = std::move(url);
    result->sectionBundleIdentifier = "com.zantic.Lumora.addressField";
    result->title.text = title;
    result->resultType = 1;  // a web page
    return result;
}

}  // namespace

// Merges history and bookmarks by exact URL string, so a page visited 7 times and also bookmarked
// gives one candidate with visitCount 7 and isBookmark set. The result comes out in URL order,
// because the map is sorted by it.
std::vector<KRTCompletionCandidate> completionCandidates(KRTHistory& history, const std::vector<std::pair<std::string, std::string>>& bookmarks) {
    std::map<std::string, KRTCompletionCandidate> byURL;
    history.enumerateItemsUsingBlock([&](const std::shared_ptr<KRTHistoryItem>& item, bool&) {
        auto& candidate = byURL[item->urlString()];
        candidate.urlString = item->urlString();
        candidate.title = item->title();
        candidate.visitCount = item->visitCount();
        candidate.visitWasClientError = item->lastVisitWasFailure();
    });
    for (const auto& [url, title] : bookmarks) {
        auto& candidate = byURL[url];
        candidate.urlString = url;
        // The title from history wins; the bookmark's name fills in only where that is empty or
        // the page is not in history.
        if (candidate.title.empty()) candidate.title = title;
        candidate.isBookmark = true;
    }
    std::vector<KRTCompletionCandidate> candidates;
    candidates.reserve(byURL.size());
    for (auto& [url, candidate] : byURL) candidates.push_back(std::move(candidate));
    return candidates;
}

// Walks the bookmark tree depth first and returns URL and title pairs. A missing database file, or
// one that does not open, gives an empty list.
std::vector<std::pair<std::string, std::string>> profileBookmarks() {
    std::vector<std::pair<std::string, std::string>> bookmarks;
    const KRTBookmarkDBAccess accessor(0, 0);
    if (std::error_code ec; !std::filesystem::exists(accessor.databasePath(), ec)) return bookmarks;
    auto db = accessor.createDatabaseWithoutLock();
    if (!accessor.openDatabase(db)) return bookmarks;
    const std::function<void(std::int64_t)> walk = [&](std::int64_t folder) {
        for (auto id : accessor.copyLocalIDsInFolderWithLocalID(folder, db).value_or(std::vector<std::int64_t>{})) {
            // The reading list is skipped with all it holds, so its pages are not marked as
            // bookmarks.
            if (id == BookmarksReadingListID) continue;
            auto item = accessor.copyItemWithLocalID(id, db);
            if (!item) continue;
            // Type 1 is treated as a folder: its contents are walked and it adds no entry itself.
            if (accessor.itemTypeWithItem(item) == 1) {
                walk(id);
                continue;
            }
            const outside::Value url = accessor.copyValueForKey("URL", item);
            const outside::Value title = accessor.copyValueForKey("Title", item);
            // An item without a string URL is dropped. One without a title is kept with an empty
            // title, and its row then shows the address.
            if (url.asString()) bookmarks.emplace_back(*url.asString(), title.asString() ? *title.asString() : std::string());
        }
    };
    walk(BookmarksRootID);
    accessor.closeDatabase(db, false);
    return bookmarks;
}

// Set up in two steps, because the delegate and the weak reference need an object that a
// shared_ptr already owns.
std::shared_ptr<BrowserCompletion> BrowserCompletion::make(Sources sources) {
    std::shared_ptr<BrowserCompletion> completion(new BrowserCompletion(std::move(sources)));
    const auto& profileIdentifier = completion->sources_.profileIdentifier;
    if (!completion->sources_.privateBrowsing) KRTRecentWebSearchesController::openForProfileIdentifier(profileIdentifier);
    completion->completionList_ = KRTCompletionList::make({KRTCompletionListContext(nullptr, profileIdentifier, KRTFetchingSuggestionTypes::recentSearches)});
    completion->completionList_->setDelegate(completion);
    // The empty query fills the list before the first keystroke, since the view shows it while the
    // field is empty.
    completion->completionList_->generateCompletionList(KRTCompletionQuery::initWithQueryString(""));
    // The object keeps this observation itself, so the callback holds it weakly; a strong
    // reference would keep it alive for good.
    completion->textObservation_ = completion->text.observe([weak = std::weak_ptr<BrowserCompletion>(completion)](const std::string&, const std::string& now) {
        if (auto self = weak.lock()) self->textDidChange(now);
    });
    return completion;
}

// Derives the language and country for search providers from a locale name. "pt_BR.UTF-8" gives
// systemLanguage_ "pt-br", countryCode_ "BR" and languageCode "pt". An empty or unusable name
// leaves the first two as they were constructed and uses "en" for languageCode.
std::shared_ptr<KRTStaticSearchProviderContext> BrowserCompletion::searchProviderContext(std::string_view locale, const outside::Defaults& settings) {
    auto context = std::make_shared<KRTStaticSearchProviderContext>();
    context->deviceType_ = 2;
    const auto isLetters = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
    };
    // language[_REGION][.encoding][@modifier]
    std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    const auto underscore = name.find('_');
    const std::string_view language = name.substr(0, underscore);
    const std::string_view region = underscore == std::string_view::npos ? std::string_view() : name.substr(underscore + 1);
    std::string languageCode = "en";
    // "C" and "POSIX" name no language. "C" has to be excluded by name, because it would pass as a
    // one-letter code.
    if (isLetters(language) && language.size() <= 3 && name != "C" && name != "POSIX") {
        languageCode = outside::asciiLowercase(language);
        context->systemLanguage_ = languageCode;
        // Only two-letter regions count: "es_419" keeps the language "es" and sets no country.
        if (region.size() == 2 && isLetters(region)) {
            const std::string lowerRegion = outside::asciiLowercase(region);
            context->systemLanguage_ += "-" + lowerRegion;
            // The region was lowercased first, so this arithmetic gives capitals for either
            // spelling: "br" and "BR" both become "BR".
            context->countryCode_ = std::string{static_cast<char>(lowerRegion[0] - 'a' + 'A'), static_cast<char>(lowerRegion[1] - 'a' + 'A')};
        }
    }
    context->isChinaDevice_ = settings.stringForKey("SystemSetupCountryCode").value_or("") == "CN";
    context->templateParameterValues_ = KRTSearchProviderBaiduTrackingCodeTemplateParameterValues(false);
    // Set after the whole table is assigned above, which would otherwise overwrite it.
    context->templateParameterValues_["languageCode"] = languageCode;
    return context;
}

// Builds the providers anew on each call and picks the default among them; forHistory() allows for
// a null result. The contexts are shared between calls and threads, hence the lock.
std::shared_ptr<const KRTSearchProvider> BrowserCompletion::chosenSearchProvider(const std::shared_ptr<outside::Defaults>& settings) {
    // Engines hold their context weakly: each context made here lives as long as the process,
    // one for each different answer (the locale and the settings seldom change).
    static std::mutex contextsLock;
    static std::vector<std::shared_ptr<KRTStaticSearchProviderContext>> contexts;
    std::shared_ptr<KRTStaticSearchProviderContext> context;
    {
        std::string locale;
        // The first variable that is set and not empty wins: an empty LC_ALL with LANG
        // "de_DE.UTF-8" gives German.
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (const char* value = std::getenv(variable); value && *value) {
                locale = value;
                break;
            }
        auto made = searchProviderContext(locale, *settings);
        std::lock_guard held(contextsLock);
        // A kept context with the same four values is used again, so repeated calls do not make
        // the list grow; the new one is then dropped.
        for (const auto& kept : contexts)
            if (kept->systemLanguage_ == made->systemLanguage_ && kept->countryCode_ == made->countryCode_ &&
                kept->isChinaDevice_ == made->isChinaDevice_ && kept->templateParameterValues_ == made->templateParameterValues_)
                context = kept;
        if (!context) context = contexts.emplace_back(std::move(made));
    }
    std::vector<KRTSearchProvider::Pointer> providers;
    for (const auto& definition : KRTSearchProviderDefinitions()) {
        if (auto provider = KRTSearchProvider::initWithDictionary(definition, context, settings)) providers.push_back(std::move(provider));
    }
    providers = KRTSearchProvider::userVisibleProvidersInAllProviders(providers, *context);
    // The person's own provider is added after the visibility filter, so the filter cannot remove
    // it, and before the default is chosen, so it can be the default.
    if (auto personal = settings->dictionaryForKey(kPersonalSearchProviderKey)) {
        if (auto provider = KRTSearchProvider::initWithDictionary(*personal, context, settings)) providers.push_back(std::move(provider));
    }
    return KRTSearchProvider::defaultProviderInUserVisibleProviders(providers, *settings, false);
}

// Candidates are gathered once, here, which is why it first blocks until history has loaded; pages
// visited later do not join them.
std::shared_ptr<BrowserCompletion> BrowserCompletion::forHistory(KRTHistory& history, std::shared_ptr<outside::Defaults> settings,
                                                                 const std::filesystem::path& profile, FaviconRequestsAccess faviconRequests) {
    history.waitUntilHistoryHasLoaded();
    std::shared_ptr<KRTSearchSuggestionsFetcher> suggestions;
    auto provider = chosenSearchProvider(settings);
    // Without a provider, or with one that has no suggestions template, the fetcher stays null and
    // textDidChange() stops after the local matches.
    if (auto suggestionsTemplate = provider ? provider->suggestionsURLTemplate() : nullptr) {
        suggestions = std::make_shared<KRTSearchSuggestionsFetcher>(std::move(suggestionsTemplate));
    }
    auto completion = make({completionCandidates(history, profileBookmarks()), std::move(suggestions), {}, settings, false});
    completion->faviconRequests_ = std::move(faviconRequests);
    // Without the browser's own store, the profile's is opened on the first keystroke.
    if (std::error_code ec; !completion->faviconRequests_ && std::filesystem::exists(profile / "Favicons.db", ec))
        completion->favicons_ = std::make_shared<KRTFaviconProviderPersistenceController>(profile, "Favicons", outside::imaging::Size{32, 32}, true);
    return completion;
}

// Asks for the icons of all candidates at once, from the browser's own store if it was given, else
// from the profile's. The caller makes sure that one of the two exists.
void BrowserCompletion::lookUpStoredIcons() {
    std::vector<std::string> urls;
    for (const auto& candidate : sources_.candidates) urls.push_back(candidate.urlString);
    std::weak_ptr<BrowserCompletion> weak = weak_from_this();
    if (faviconRequests_) {
        faviconRequests_([weak, urls](std::shared_ptr<KRTFaviconRequestsController> requests) {
            requestStoredIcons(*requests, urls, [weak](const std::string& url, outside::imaging::ImagePtr icon) { showIcon(weak, url, icon); });
        });
        return;
    }
    // The callback holds the store, so it lasts until the opening is finished. A status other than
    // 0 leaves the rows without stored icons.
    favicons_->openAndCheckIntegrity(false, false, false, [weak, favicons = favicons_, urls](std::int64_t status) {
        if (status == 0) lookUpIconsIn(weak, favicons, urls);
    });
}

void BrowserCompletion::lookUpIconsIn(std::weak_ptr<BrowserCompletion> weak, const std::shared_ptr<KRTFaviconProviderPersistenceController>& favicons,
                                      const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        favicons->firstIconForVariantsOfPageURLString(url, false, [weak, url](std::optional<std::string>, outside::imaging::ImagePtr icon) {
            // Hops to the main queue for each icon, because showIcon() changes state that the
            // views observe.
            outside::dispatch::Queue::main()->async([weak, url, icon] { showIcon(weak, url, icon); });
        });
    }
}

// Adds one icon to storedIcons; a missing, undecodable or empty image is ignored.
void BrowserCompletion::showIcon(const std::weak_ptr<BrowserCompletion>& weak, const std::string& url, const outside::imaging::ImagePtr& icon) {
    const auto* bitmap = icon ? icon->decodedBitmap() : nullptr;
    if (!bitmap || !bitmap->valid() || bitmap->width == 0 || bitmap->height == 0) return;
    auto self = weak.lock();
    if (!self) return;
    // Works on a copy and sets it back whole, so that observers learn of the change. A second icon
    // for the same URL replaces the first.
    auto icons = self->storedIcons.get();
    icons.insert_or_assign(url, ui::BitmapImage{bitmap->width, bitmap->height, 1, std::make_shared<const std::vector<std::uint8_t>>(bitmap->rgba)});
    self->storedIcons.set(std::move(icons));
}

// The ranker reads the member, not the moved-from parameter. Members are initialised in the order
// of their declaration, so sources_ has to be declared before ranker_.
BrowserCompletion::BrowserCompletion(Sources sources) : sources_(std::move(sources)), ranker_(sources_.candidates) {}

// Runs on each change of the text, whether typed or set by choosing a recent search. Local matches
// are shown at once and suggestions are appended when they arrive.
void BrowserCompletion::textDidChange(const std::string& newText) {
    // The flag is set before the lookup, so the icons are asked for once, at the first change, and
    // not on later keystrokes.
    if ((favicons_ || faviconRequests_) && !iconsLookedUp_) {
        iconsLookedUp_ = true;
        lookUpStoredIcons();
    }
    completionList_->generateCompletionList(KRTCompletionQuery::initWithQueryString(newText));
    matches_.clear();
    searchResults_.clear();
    // An emptied field also cancels the pending suggestions, since no rows are to follow.
    if (newText.empty()) {
        if (sources_.suggestions) sources_.suggestions->cancelExistingSuggestionsRequest();
        rows.set({});
        return;
    }
    const auto limit = static_cast<std::size_t>(KRTCompletionListSuggestionFetcherConstants::maxBookmarksAndHistoryItemsToGenerate);
    for (const auto& match : ranker_.rankedMatches(KRTCompletionQuery(newText), limit)) {
        // The row shows the title, or the address where the title is empty. The address also goes
        // in separately as the key for the row's icon.
        const std::string address = match->originalURLString().value_or("");
        Item::CompletionContent content{match->title().empty() ? address : match->title(), match->userVisibleURLString.value_or(address),
                                        std::nullopt, address, std::nullopt};
        Item::URLCompletionMatchData data(match);
        data.isTopHit = match->isTopHit;
        // A match of another type gives null here and becomes a history row.
        const auto* ranked = dynamic_cast<const KRTBookmarkAndHistoryCompletionMatch*>(match.get());
        if (ranked && ranked->data.isBookmark) matches_.push_back(Item::Bookmark{std::move(content), std::move(data)});
        else matches_.push_back(Item::History{std::move(content), std::move(data)});
        if (!sources_.privateBrowsing)
            if (auto result = pageSearchResult(address, match->title())) searchResults_.push_back(std::move(result));
    }
    // Shown before any suggestions are requested, so the local matches do not wait for the
    // network.
    rows.set(matches_);
    if (!searchResults_.empty()) browserRecentSearchResults()->appendResultsIfApplicable(searchResults_);
    // What is typed goes to the search provider only if a fetcher exists, browsing is not private,
    // and the settings are present and allow suggestions.
    if (!sources_.suggestions || sources_.privateBrowsing || !sources_.settings || !sources_.settings->boolForKey(kSearchSuggestionsAllowedKey))
        return;
    std::weak_ptr<BrowserCompletion> weak = weak_from_this();
    sources_.suggestions->updateSuggestionsRequestWithSearchTerms(newText, "Lumora", [weak, newText](auto response, auto) {
        auto self = weak.lock();
        // Drops late answers: a reply for "lu" that comes when the field already holds "lum" would
        // put the wrong suggestions under it.
        if (!self || self->text.get() != newText || !response) return;
        // Appends to a copy, so matches_ keeps the local matches alone and another reply for the
        // same text does not pile up on the first.
        auto shown = self->matches_;
        for (const auto& suggestion : response->suggestions) {
            Item::CompletionContent content{suggestion, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
            shown.push_back(Item::SearchEngine{std::move(content), std::nullopt, nullptr, false});
        }
        self->rows.set(std::move(shown));
    });
}

// Records the text as a recent search of the profile. Nothing is recorded if it is empty, browsing
// is private, or the profile has no controller.
void BrowserCompletion::textWasSubmitted() {
    const std::string typed = text.get();
    if (typed.empty() || sources_.privateBrowsing) return;
    if (auto store = KRTRecentWebSearchesController::recentWebSearchesControllerForProfileIdentifier(sources_.profileIdentifier)) store->addRecentSearch(typed);
}

// Choosing a recent search fills the field but does not submit it; the new text then runs through
// textDidChange().
void BrowserCompletion::completionListDidSelect(KRTCompletionList&, const KRTCompletionListItem& item) { text.set(item.title()); }

// Prefers an icon found in the favicon store and falls back to the one the sources supply.
// Suggestion rows are built without an icon URL, so they get none.
std::optional<ui::BitmapImage> BrowserCompletion::iconForRow(const KRTCompletionListItem& item) const {
    const auto* content = item.content();
    if (!content || !content->iconURLString) return std::nullopt;
    if (auto stored = storedIcons.snapshot(); stored->contains(*content->iconURLString)) return stored->at(*content->iconURLString);
    if (!sources_.iconForURL) return std::nullopt;
    return sources_.iconForURL(*content->iconURLString);
}

ui::Scene BrowserCompletion::scene() {
    auto self = shared_from_this();
    return ui::Scene::WindowGroup("Address", "address", [self] { return ui::Element(BrowserCompletionView{self}); });
}

ui::Element BrowserCompletionRow::body(ui::Context& cx) const {
    // The cell's model is kept across redraws, so its highlight and icon last; the item is set
    // again only when it has changed.
    auto model = cx.lazyState<std::shared_ptr<KRTCompletionListCellViewModel>>("viewModel", [] {
        return std::make_shared<KRTCompletionListCellViewModel>();
    }).get();
    if (model->completionItem() != item) model->setCompletionItem(item);
    // The favicon becomes the row's icon, following the row's highlight; an icon that arrives
    // later replaces the empty icon column.
    const auto shownIcon = model->icon.get();
    // Replaced only if the favicon differs from the one shown, so a redraw with the same icon does
    // not set the state again.
    if (favicon && (!shownIcon || shownIcon->favicon().get() != favicon)) model->icon.set(KRTCompletionListIcon::make(*favicon, model->isHighlighted));
    return KRTCompletionListCellView::row(model, cx);
}

// Reading storedIcons, though the value is discarded, subscribes the view to it, so an icon that
// arrives late redraws the rows.
ui::Element BrowserCompletionView::body(ui::Context& cx) const {
    const auto shown = ui::observe(cx, completion->rows);
    const bool fieldEmpty = ui::observe(cx, completion->text).empty();
    (void)ui::observe(cx, completion->storedIcons);
    std::vector<ui::Element> cells;
    for (const auto& item : shown) {
        ui::Element cell(BrowserCompletionRow{item, completion->iconForRow(item)});
        // Tagging a row with its item gives it an identity that does not depend on its position,
        // which shifts as matches change.
        cells.push_back(cell.tag(item).id(item).accessibilityIdentifier("completion:" + item.id()));
    }
    ui::Element field = ui::TextField("Search or enter website name", ui::binding(cx, completion, &BrowserCompletion::text))
                            .onSubmit([weak = std::weak_ptr<BrowserCompletion>(completion)] {
                                if (auto self = weak.lock()) self->textWasSubmitted();
                            })
                            .accessibilityIdentifier("addressField");
    // The empty field shows the recent searches; the first character swaps in the matches.
    ui::Element list = fieldEmpty ? ui::Element(completion->completionList()->view()).accessibilityIdentifier("recentSearches")
                                  : ui::List(std::move(cells)).accessibilityIdentifier("completionList");
    return ui::VStack({std::move(field), std::move(list)}, 0.0);
}

}  // namespace lumora::browser
