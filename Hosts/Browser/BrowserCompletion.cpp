#include "Hosts/Browser/BrowserCompletion.h"

#include <map>

#include "Outside/Velloway/History/KRTHistory.h"
#include "Outside/Velloway/History/KRTHistoryItem.h"
#include "Panemoor/CompletionList/KRTCompletionListCellView.h"
#include "Panemoor/CompletionList/KRTCompletionListContext.h"

namespace lumora::browser {

namespace ui = outside::ui;
using Item = KRTCompletionListItem;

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
        if (candidate.title.empty()) candidate.title = title;
        candidate.isBookmark = true;
    }
    std::vector<KRTCompletionCandidate> candidates;
    candidates.reserve(byURL.size());
    for (auto& [url, candidate] : byURL) candidates.push_back(std::move(candidate));
    return candidates;
}

std::shared_ptr<BrowserCompletion> BrowserCompletion::make(Sources sources) {
    std::shared_ptr<BrowserCompletion> completion(new BrowserCompletion(std::move(sources)));
    completion->textObservation_ = completion->text.observe([weak = std::weak_ptr<BrowserCompletion>(completion)](const std::string&, const std::string& now) {
        if (auto self = weak.lock()) self->textDidChange(now);
    });
    return completion;
}

std::shared_ptr<BrowserCompletion> BrowserCompletion::forHistory(KRTHistory& history) {
    history.waitUntilHistoryHasLoaded();
    return make({completionCandidates(history, {}), nullptr, {}});
}

BrowserCompletion::BrowserCompletion(Sources sources) : sources_(std::move(sources)), ranker_(sources_.candidates) {}

void BrowserCompletion::textDidChange(const std::string& newText) {
    matches_.clear();
    if (newText.empty()) {
        if (sources_.suggestions) sources_.suggestions->cancelExistingSuggestionsRequest();
        rows.set({});
        return;
    }
    const auto limit = static_cast<std::size_t>(KRTCompletionListSuggestionFetcherConstants::maxBookmarksAndHistoryItemsToGenerate);
    for (const auto& match : ranker_.rankedMatches(KRTCompletionQuery(newText), limit)) {
        Item::CompletionContent content{match->title.value_or(match->originalURLString), match->userVisibleURLString.value_or(match->originalURLString),
                                        std::nullopt, match->originalURLString, std::nullopt};
        Item::URLCompletionMatchData data(match);
        data.isTopHit = match->isTopHit;
        const auto* ranked = dynamic_cast<const KRTBookmarkAndHistoryCompletionMatch*>(match.get());
        if (ranked && ranked->data.isBookmark) matches_.push_back(Item::Bookmark{std::move(content), std::move(data)});
        else matches_.push_back(Item::History{std::move(content), std::move(data)});
    }
    rows.set(matches_);
    if (!sources_.suggestions) return;
    std::weak_ptr<BrowserCompletion> weak = weak_from_this();
    sources_.suggestions->updateSuggestionsRequestWithSearchTerms(newText, "Lumora", [weak, newText](auto response, auto) {
        auto self = weak.lock();
        if (!self || self->text.get() != newText || !response) return;
        auto shown = self->matches_;
        for (const auto& suggestion : response->suggestions) {
            Item::CompletionContent content{suggestion, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
            shown.push_back(Item::SearchEngine{std::move(content), std::nullopt, nullptr, false});
        }
        self->rows.set(std::move(shown));
    });
}

std::optional<ui::BitmapImage> BrowserCompletion::iconForRow(const KRTCompletionListItem& item) const {
    const auto* content = item.content();
    if (!content || !content->iconURLString || !sources_.iconForURL) return std::nullopt;
    return sources_.iconForURL(*content->iconURLString);
}

ui::Scene BrowserCompletion::scene() {
    auto self = shared_from_this();
    return ui::Scene::WindowGroup("Address", "address", [self] { return ui::Element(BrowserCompletionView{self}); });
}

ui::Element BrowserCompletionView::body(ui::Context& cx) const {
    const auto shown = ui::observe(cx, completion->rows);
    std::vector<ui::Element> cells;
    for (const auto& item : shown) {
        ui::Element cell(KRTCompletionListCellView{item});
        if (auto icon = completion->iconForRow(item)) {
            cell = ui::HStack({ui::Image(*icon).style("resizable", ui::EdgeInsets{}).frame(16, 16), cell}, 0.0);
        }
        cells.push_back(cell.tag(item).id(item).accessibilityIdentifier("completion:" + item.id()));
    }
    ui::Element field = ui::TextField("Search or enter website name", ui::binding(cx, completion, &BrowserCompletion::text))
                            .accessibilityIdentifier("addressField");
    return ui::VStack({std::move(field), ui::List(std::move(cells)).accessibilityIdentifier("completionList")}, 0.0);
}

}  // namespace lumora::browser
