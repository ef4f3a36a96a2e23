/*
 * Draws a completion row from its view model. `body` keeps one model across redraws and passes it
 * the item through a change handler, while `row` subscribes to the model's fields and builds the
 * icon column, title and optional subtitle row from their current values. A change in the model
 * therefore leads to a redraw that reads everything again. Lengths pass through `scaled` to follow
 * the text size, except the horizontal inset and the gap between title and subtitles.
 */
#include "Panemoor/CompletionList/KRTCompletionListCellView.h"

using namespace outside::ui;

namespace {

using Item = KRTCompletionListItem;
using Constants = KRTCompletionListCellViewConstants;

// Without a font attribute the result is the default font; a missing or non-numeric size or weight
// is read as 0.
Font fontOf(const outside::Value::Dictionary& attributes) {
    auto found = attributes.find(kKRTCompletionFontAttribute);
    if (found == attributes.end()) return Font{};
    const double size = found->second.find("pointSize") ? found->second.find("pointSize")->asDouble().value_or(0) : 0;
    const double weight = found->second.find("weight") ? found->second.find("weight")->asDouble().value_or(0) : 0;
    return Font::system(size, weight);
}

// Carries the same font and colour as the model's subtitles, so the bullet blends in with the
// texts on both sides.
outside::AttributedString separator() {
    outside::Value::Dictionary font{{"pointSize", KRTCompletionListTextSizes::caption()}, {"weight", Constants::subtitleRowFontWeight}};
    return outside::AttributedString(" \u2022 ", {{std::string(kKRTCompletionFontAttribute), font},
                                                  {std::string(kKRTCompletionForegroundColorAttribute), "secondary"}});
}

// Not the same set as the kinds for which the model always shows a subtitle row: `Ostrelle` has a
// compact title but no such row.
bool compactTitle(const Item& item) {
    const auto& v = item.value();
    return std::holds_alternative<Item::Bookmark>(v) || std::holds_alternative<Item::CloudTab>(v) || std::holds_alternative<Item::History>(v)
        || std::holds_alternative<Item::ReadingList>(v) || std::holds_alternative<Item::SwitchToTab>(v) || std::holds_alternative<Item::Ostrelle>(v);
}

Frame fillingWidth(Alignment alignment) {
    Frame frame;
    frame.maxWidth = Frame::infinity;
    frame.maxHeight = Frame::infinity;
    frame.alignment = alignment;
    return frame;
}

// Subscribes once per subject, keyed by its address. Rows are built again on each redraw, and
// without the `isKept` check every pass would add another subscription.
template <class T>
void watch(Context& cx, outside::Subject<T>& subject) {
    if (cx.isKept(&subject)) return;
    cx.keep(&subject, std::make_shared<outside::Subscription>(subject.subscribeToSignal(cx.invalidator())));
}

}  // namespace

// The enum's value is the index into the table, so the table must keep one factor per size, in the
// enum's order. A base of 52 stays 52 at index 3 and becomes 58.24 at index 4.
double KRTCompletionListCellView::scaled(double base, DynamicTypeSize size) {
    static constexpr double factors[] = {0.82, 0.88, 0.94, 1.0, 1.12, 1.24, 1.35, 1.65, 1.94, 2.35, 2.76, 3.12};
    return base * factors[static_cast<std::size_t>(size)];
}

// Compact kinds get one line, or two at accessibility sizes. Other kinds, and a missing item, get
// two lines, or no limit at accessibility sizes.
std::optional<int> KRTCompletionListCellView::titleLineLimit(const std::optional<KRTCompletionListItem>& item, DynamicTypeSize size) {
    const bool accessibility = isAccessibilitySize(size);
    if (item && compactTitle(*item)) return accessibility ? Constants::compactTitleAccessibilityLineLimit : Constants::compactTitleLineLimit;
    if (accessibility) return std::nullopt;
    return Constants::multilineTitleLineLimit;
}

Element KRTCompletionListCellView::styledText(const outside::AttributedString& text) {
    // Text with a single run stays one element and can wrap as a whole. Text without runs gets no
    // font of its own.
    if (text.runs().size() <= 1) {
        Element plain = Text(text.string());
        if (text.runs().empty()) return plain;
        const auto& attributes = text.runs().front().attributes;
        plain = plain.font(fontOf(attributes));
        // The presence of the attribute decides; its value is not read.
        if (attributes.contains(kKRTCompletionForegroundColorAttribute)) plain = plain.foregroundStyle(Color::secondary());
        return plain;
    }
    std::vector<Element> runs;
    for (const auto& run : text.runs()) {
        // Run ranges serve directly as string offsets: runs {0, 2} and {2, 2} of "cats" give "ca"
        // and "ts", and the zero spacing below joins them without a gap.
        Element part = Text(text.string().substr(run.range.location, run.range.length)).font(fontOf(run.attributes));
        if (run.attributes.contains(kKRTCompletionForegroundColorAttribute)) part = part.foregroundStyle(Color::secondary());
        runs.push_back(std::move(part));
    }
    return HStack(std::move(runs), 0.0);
}

Element KRTCompletionListCellView::subtitleRow(const KRTCompletionListCellViewModel& model, DynamicTypeSize size) {
    const auto leading = model.leadingSubtitle();
    const auto trailing = model.trailingSubtitle();
    const bool accessibility = isAccessibilitySize(size);
    // Accessibility sizes force the joined layout whatever the priority, and there the line limit
    // is lifted too.
    if (model.subtitlePriority.get() == SubtitlePriority::leading || accessibility) {
        // Presence is what counts: a present but empty subtitle still brings the separator. The
        // model gives none for empty texts, so presence is read from the item.
        const auto& item = model.completionItem();
        const bool hasLeading = item && item->leadingSubtitle().has_value();
        const bool hasTrailing = item && item->trailingSubtitle().has_value();
        outside::AttributedString combined;
        if (hasLeading) {
            if (leading) combined.append(*leading);
            if (hasTrailing) {
                combined.append(separator());
                if (trailing) combined.append(*trailing);
            }
        } else if (hasTrailing && trailing) {
            combined.append(*trailing);
        }
        Element text = combined.length() == 0 ? Text("") : styledText(combined);
        return text.fixedSize(false, true).lineLimit(accessibility ? std::nullopt : std::optional<int>(Constants::subtitleRowLineLimit));
    }
    std::vector<Element> parts;
    if (leading) parts.push_back(styledText(*leading).lineLimit(Constants::subtitleRowLineLimit));
    // Unlike the joined layout, this one goes by the model's texts, so an empty subtitle brings no
    // separator. Each text has its own line limit.
    if (leading && trailing) parts.push_back(styledText(separator()));
    if (trailing) parts.push_back(styledText(*trailing).lineLimit(Constants::subtitleRowLineLimit));
    return HStack(std::move(parts), 0.0);
}

Element KRTCompletionListCellView::body(Context& cx) const {
    // Kept as state under this key; a model made afresh on every pass would lose its item and
    // icon.
    auto model = cx.lazyState<std::shared_ptr<KRTCompletionListCellViewModel>>("viewModel", [] {
        return std::make_shared<KRTCompletionListCellViewModel>();
    }).get();
    // The item is handed over in a handler, not while the row is being built, because
    // `setCompletionItem` signals the very subjects that `row` subscribes to.
    return row(model, cx).onChange<KRTCompletionListItem>(completionListItem, [model](const KRTCompletionListItem&, const KRTCompletionListItem& item) {
        model->setCompletionItem(item);
    }, true);
}

Element KRTCompletionListCellView::row(const std::shared_ptr<KRTCompletionListCellViewModel>& model, Context& cx) {
    const DynamicTypeSize size = cx.environment(env::dynamicTypeSize);
    // The item is exposed through a plain subject, not a published field, so it needs `watch`
    // where the fields below use `observe`.
    watch(cx, model->completionItemPublisher());
    // The result is dropped here and for `subtitlePriority`: the call is for the subscription, and
    // the values are read later through the model.
    observe(cx, model->shouldHideSubtitle);
    const auto imageSize = observe(cx, model->imageSize);
    observe(cx, model->subtitlePriority);
    const auto icon = observe(cx, model->icon);

    const bool twoLines = model->shouldShowSubtitleRow();
    const double edge = scaled(KRTCompletionListIconViewImageSize::rawValue(imageSize), size);
    // The column keeps its square frame even without an icon, so titles line up from row to row.
    Element iconColumn = VStack({icon ? Element(KRTCompletionListIconView{icon}).frame(edge, edge) : Element()})
                             .frame(edge, edge)
                             .accessibilityIdentifier("completionIcon");
    std::vector<Element> lines{styledText(model->title()).lineLimit(titleLineLimit(model->completionItem(), size)).fixedSize(false, true)
                                   .frame(fillingWidth(Alignment::leading()))
                                   .accessibilityIdentifier("completionTitle")};
    // Can be a blank line: some kinds count as two-line rows even when both subtitles are missing.
    if (twoLines) lines.push_back(subtitleRow(*model, size).accessibilityIdentifier("completionSubtitle"));
    Element text = VStack(std::move(lines), Constants::spacingBetweenTitleRowAndSubtitleRow, HorizontalAlignment::leading).fixedSize(false, true);
    Element imageAndText = HStack({std::move(iconColumn), std::move(text)}, scaled(Constants::spacingBetweenImageAndText, size)).fixedSize(false, true);

    Frame rowFrame;
    rowFrame.minWidth = 0;
    rowFrame.maxWidth = Frame::infinity;
    rowFrame.maxHeight = Frame::infinity;
    // A minimum, so longer titles can still make the row taller. At factor 1.12 it is 63.84 with
    // subtitles and 58.24 without.
    rowFrame.minHeight = scaled(twoLines ? Constants::doubleRowHeight : Constants::singleRowHeight, size);
    // At factor 1.12 the vertical inset grows from 10 to 11.2, while the horizontal one stays at
    // 12.
    const double inset = scaled(Constants::verticalInset, size);
    return HStack({std::move(imageAndText)})
        .fixedSize(false, true)
        .padding(EdgeInsets{inset, 0, inset, 0})
        .padding(EdgeInsets{0, Constants::horizontalInset, 0, Constants::horizontalInset})
        .frame(rowFrame)
        .background(EmptyView().style("fill", Color::clear()).style("ignoresSafeArea", true));
}
