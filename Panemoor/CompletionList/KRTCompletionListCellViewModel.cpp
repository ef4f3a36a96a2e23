/*
 * Turns a completion item into what its row shows. Writing the item stores and announces it, then
 * sets the image size and, for search engine items, the icon. Title, subtitles and the choice of a
 * second line are computed from the stored item on each call and not cached, so they follow the
 * current text size and `shouldHideSubtitle`.
 */
#include "Panemoor/CompletionList/KRTCompletionListCellViewModel.h"

#include "Outside/UI/PreferredFont.h"
#include "Outside/Velloway/Search/KRTResultRanker.h"
#include "Panemoor/WebViewHelpers/Interface/KRTAnimatableSymbol.h"

namespace {

using Item = KRTCompletionListItem;
using Constants = KRTCompletionListCellViewConstants;

// The row view looks these two keys up by name when it builds its font, so they must stay the same
// in both places.
outside::Value::Dictionary systemFont(double pointSize, double weight) {
    return outside::Value::Dictionary{{"pointSize", pointSize}, {"weight", weight}};
}

// Missing and empty both give none, so callers get either no subtitle or one with text.
std::optional<outside::AttributedString> subtitleText(const std::optional<std::string>& value) {
    if (!value || value->empty()) return std::nullopt;
    outside::Value::Dictionary attributes{
        {std::string(kKRTCompletionFontAttribute), systemFont(KRTCompletionListTextSizes::caption(), Constants::subtitleRowFontWeight)},
        {std::string(kKRTCompletionForegroundColorAttribute), "secondary"},
    };
    return outside::AttributedString(*value, std::move(attributes));
}

bool nonEmpty(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

double KRTCompletionListTextSizes::body() { return outside::ui::preferredFontPointSize(outside::ui::Font::Style::body); }
double KRTCompletionListTextSizes::caption() { return outside::ui::preferredFontPointSize(outside::ui::Font::Style::caption); }

void KRTCompletionListCellViewModel::setCompletionItem(std::optional<KRTCompletionListItem> item) {
    // Goes out before the item is stored, so observers still read the old one;
    // `completionItemPublisher_` follows with the new one. The fields set below make announcements
    // of their own.
    objectWillChange_.send();
    completionItem_ = std::move(item);
    completionItemPublisher_.send(completionItem_);
    // Read on every write, so a changed setting shows with the next item written.
    const bool graphic = KRTResultRanker::searchParameters()->isGraphicIconsInCompletionListEnabled();
    imageSize.set(graphic ? KRTCompletionListIconViewImageSize::large : KRTCompletionListIconViewImageSize::small);
    // Other kinds leave `icon` untouched, so one set by a host stays.
    if (completionItem_ && completionItem_->as<Item::SearchEngine>()) icon.set(KRTCompletionListIcon::make("magnifyingglass", isHighlighted));
}

bool KRTCompletionListCellViewModel::shouldShowSubtitleRow() const {
    if (!completionItem_ || shouldHideSubtitle.get()) return false;
    const auto& value = completionItem_->value();
    // These kinds have a second line whether or not they have subtitles.
    if (std::holds_alternative<Item::Bookmark>(value) || std::holds_alternative<Item::CloudTab>(value) || std::holds_alternative<Item::History>(value)
        || std::holds_alternative<Item::ReadingList>(value) || std::holds_alternative<Item::SwitchToTab>(value)) {
        return true;
    }
    if (const auto* search = completionItem_->as<Item::SearchEngine>()) {
        // One subtitle with text is enough; an empty string counts as missing.
        return nonEmpty(search->content.leadingSubtitle) || nonEmpty(search->content.trailingSubtitle);
    }
    return false;
}

outside::AttributedString KRTCompletionListCellViewModel::title() const {
    if (!completionItem_) return {};
    outside::AttributedString title(completionItem_->title());
    const double size = KRTCompletionListTextSizes::body();
    const auto whole = outside::AttributedStringRange{0, title.length()};
    const auto fontName = std::string(kKRTCompletionFontAttribute);
    title.addAttribute(fontName, systemFont(size, shouldShowSubtitleRow() ? Constants::titleFontWeight : 0.0), whole);
    if (auto ranges = completionItem_->highlightedRanges()) {
        // Replaces the weight set above, so a title with highlight ranges drops from 0.2 to 0.0
        // even when it has a subtitle row.
        title.addAttribute(fontName, systemFont(size, Constants::highlightedTitleFontWeight), whole);
        const auto indices = ranges->toAttributedStringRangeSet(title);
        for (auto [from, to] : indices.ranges()) {
            // Ranges come as start and end, attributes take start and length: 2 to 5 becomes {2,
            // 3}. The highlighted part gets the secondary colour and keeps the font.
            title.addAttribute(kKRTCompletionForegroundColorAttribute, "secondary", {from, to - from});
        }
    }
    return title;
}

// An empty subtitle looks like a missing one here and in `trailingSubtitle`; a caller that must
// tell them apart has to ask the item.
std::optional<outside::AttributedString> KRTCompletionListCellViewModel::leadingSubtitle() const {
    return completionItem_ ? subtitleText(completionItem_->leadingSubtitle()) : std::nullopt;
}

std::optional<outside::AttributedString> KRTCompletionListCellViewModel::trailingSubtitle() const {
    return completionItem_ ? subtitleText(completionItem_->trailingSubtitle()) : std::nullopt;
}
