// One row of the completion list: an icon column, the title and an optional subtitle row. The
// row owns one view model per identity, hands it the row's item and lays out what the model
// derives: paddings, minimum heights, line limits and how the two subtitles are joined. Made
// only by the completion list view.
#pragma once

#include "Outside/UI/UI.h"
#include "Panemoor/CompletionList/KRTCompletionListCellViewModel.h"

struct KRTCompletionListView;

struct KRTCompletionListCellView {
    using Constants = KRTCompletionListCellViewConstants;
    using SubtitlePriority = KRTCompletionListCellViewSubtitlePriority;

    KRTCompletionListItem completionListItem;

    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const KRTCompletionListCellView&) const = default;

    // A length given at the default text size, scaled for `size` as the body style scales.
    static double scaled(double base, outside::ui::DynamicTypeSize size);
    // The title's line limit for the model's item at `size`; none for no limit.
    static std::optional<int> titleLineLimit(const std::optional<KRTCompletionListItem>& item, outside::ui::DynamicTypeSize size);
    // A styled text as the view layer draws it: one text per run, side by side.
    static outside::ui::Element styledText(const outside::AttributedString& text);
    static outside::ui::Element subtitleRow(const KRTCompletionListCellViewModel& model, outside::ui::DynamicTypeSize size);
    // The row as a cell lays it out for `model` at `size`: icon column, title, subtitle row,
    // paddings and minimum height. Hosts that keep row models of their own draw them with it;
    // `body` draws the cell's own model so.
    static outside::ui::Element row(const std::shared_ptr<KRTCompletionListCellViewModel>& model, outside::ui::Context& cx);

private:
    // Cells are made by the list view only.
    friend struct KRTCompletionListView;
    friend struct KRTCompletionListCellViewTestAccess;
    explicit KRTCompletionListCellView(KRTCompletionListItem item) : completionListItem(std::move(item)) {}
};
