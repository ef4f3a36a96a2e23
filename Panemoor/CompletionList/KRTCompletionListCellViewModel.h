// The observable model of one completion row. The row view writes the row's item into it; the
// model turns the item into what the row shows: a styled title, up to two styled subtitles,
// whether the row has a second line, the size class of its image and, for search engine rows,
// a magnifying-glass icon that follows the row's highlight. Hosts that keep models of their own
// set the rest (highlight, subtitle hiding, subtitle priority, icons of other rows, the
// delegate) and report presses of a row's completion arrow through the delegate.
//
// Styled texts carry two attributes per run: `kKRTCompletionFontAttribute` (a dictionary of
// "pointSize" and "weight", the weight on the continuous scale where 0 is regular) and
// `kKRTCompletionForegroundColorAttribute` ("secondary" where set; absent runs take the view's
// colour).
//
// Main queue only; no locks.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "Outside/Base/AttributedString.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Dispatch/Published.h"
#include "Panemoor/CompletionList/KRTCompletionListCellViewConstants.h"
#include "Panemoor/CompletionList/KRTCompletionListIcon.h"
#include "Panemoor/CompletionList/KRTCompletionListItem.h"

inline constexpr std::string_view kKRTCompletionFontAttribute = "font";
inline constexpr std::string_view kKRTCompletionForegroundColorAttribute = "foregroundColor";

// The point sizes of the desktop's preferred body and caption fonts, read afresh on each call so
// that the rows follow the person's text size.
struct KRTCompletionListTextSizes {
    static double body();
    static double caption();
};

class KRTCompletionListCellViewModel;

class KRTCompletionListCellViewModelDelegate {
public:
    virtual ~KRTCompletionListCellViewModelDelegate() = default;
    virtual void completionArrowWasPressed(KRTCompletionListCellViewModel& model) = 0;
};

class KRTCompletionListCellViewModel {
public:
    KRTCompletionListCellViewModel() = default;
    KRTCompletionListCellViewModel(const KRTCompletionListCellViewModel&) = delete;
    KRTCompletionListCellViewModel& operator=(const KRTCompletionListCellViewModel&) = delete;

    // Told before each write of a published field, equal value or not, while the field still
    // reads as it was; each field's own observers are told after, with every value written.
    outside::Subject<void>& objectWillChange() { return objectWillChange_; }

    std::weak_ptr<KRTCompletionListCellViewModelDelegate> delegate;

    const std::optional<KRTCompletionListItem>& completionItem() const { return completionItem_; }
    // Stores and publishes the item, then derives the image size and, for search engine rows,
    // a new magnifying-glass icon. Every write does so, also of an equal item.
    void setCompletionItem(std::optional<KRTCompletionListItem> item);
    outside::Subject<std::optional<KRTCompletionListItem>>& completionItemPublisher() { return completionItemPublisher_; }

private:
    outside::Subject<void> objectWillChange_;

public:
    KRTCompletionListPublished<bool> shouldHideSubtitle{objectWillChange_, false};
    KRTCompletionListPublished<KRTCompletionListIcon::ImageSize> imageSize{objectWillChange_, KRTCompletionListIconViewImageSize::small};
    KRTCompletionListPublished<KRTCompletionListCellViewSubtitlePriority> subtitlePriority{objectWillChange_, KRTCompletionListCellViewSubtitlePriority::trailing};
    KRTCompletionListPublished<std::shared_ptr<KRTCompletionListIcon>> icon{objectWillChange_, nullptr};
    // Shared, so icons made from it follow the row's highlight.
    const std::shared_ptr<KRTCompletionListPublished<bool>> isHighlighted = std::make_shared<KRTCompletionListPublished<bool>>(objectWillChange_, false);

    bool shouldShowSubtitleRow() const;
    outside::AttributedString title() const;
    std::optional<outside::AttributedString> leadingSubtitle() const;
    std::optional<outside::AttributedString> trailingSubtitle() const;

private:
    std::optional<KRTCompletionListItem> completionItem_;
    outside::Subject<std::optional<KRTCompletionListItem>> completionItemPublisher_;
};
