/*
 * Turns the state of a submitted request into a single element: a spinner, or a list put together
 * row by row. The top of the list is either the failure message or the creation tile, and the part
 * below is either the results or an empty state; the two choices are independent of each other. A
 * selectable row uses one SelectableItem as its tag, for its highlight and as the argument of its
 * tap, so the three agree. The view holds no state of its own, so copies of it captured by
 * closures still act on the owner's values through the bindings.
 */
#include "Panemoor/GeneratedExtensionUI/Suggestions/KRTVimbleExtensionsWareyardResultsView.h"

#include "Outside/Base/Bundle.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"

namespace ui = outside::ui;
using ResultsView = KRTVimbleExtensionsWareyardResultsView;

// Picks one of two localized sentences, then splits it into plain text and link. The result is
// none if parsing fails, and body then shows the failure message without a feedback line.
std::optional<ResultsView::FeedbackText> ResultsView::feedbackText() {
    const std::string markup = KRTFeatureAvailability::shouldShowInternalUI()
                                   ? KRTLookUpLocalizedString("If something isn’t right, you can [file a snagboard.](file-a-snagboard://)")
                                   : KRTLookUpLocalizedString("If something isn’t right, you can [report a concern.](report-a-concern://)");
    // Read as the customization view's disclaimer is; shown only as a sentence with its link.
    auto parsed = KRTVimbleExtensionsCustomizationView::parseDisclaimer(markup);
    // Exactly one link is required, which also makes front() valid. A translation that lost its
    // link, or has two, gives none.
    if (!parsed || parsed->linkRuns.size() != 1) return std::nullopt;
    return FeedbackText{parsed->text, parsed->linkRuns.front()};
}

std::string ResultsView::subtitle(const std::string& prompt) {
    std::string format = KRTLookUpLocalizedString("“%@”");
    // The prompt is inserted as plain text and the search runs once, so a "%@" inside the prompt
    // itself stays as typed. The prompt "Make it grayscale" gives “Make it grayscale”. A
    // translation without the placeholder is returned unchanged, without the prompt.
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, prompt);
    return format;
}

void ResultsView::rowConfigured() const {
    // The selection itself is the record of the first time: once it is set, later appearances of
    // the row return here and leave the list's focus alone. If the owner clears the selection, the
    // next appearance selects the tile again.
    if (selection.get()) return;
    selection.set(SelectableItem::customLockup());
    isListFocused.set(true);
}

void ResultsView::scrolled(double contentOffsetY) const {
    // Offset 0 and negative offsets both count as the top. For the offsets 0, 5, 40, 0, starting
    // from false, true is written at 5, nothing at 40, and false at the last 0.
    const bool below = contentOffsetY > 0;
    if (isScrolled.get() != below) isScrolled.set(below);
}

namespace {

// The rounded background (continuous corners) of the selected row; clear for the others.
ui::Element selectedBackground(ui::Element row, bool selected) {
    // An unselected row gets a clear fill instead of none, so moving the selection changes a
    // colour and not the set of styles on the row.
    return row.style("fill", selected ? KRTVimbleExtensionsSystemColors::secondaryFill() : ui::Color::clear())
        .style("cornerRadius", 20.0)
        .style("continuousCorners", true);
}

// The list draws no separator line at this row's edges.
ui::Element withoutSeparator(ui::Element row) { return row.style("listRowSeparator", std::string("hidden")); }

// The library's image resource "vimble.extensions" (its artwork on a rounded square, drawn at
// twice its 40 points), read once; none when the bundle or the image cannot be read.
const std::optional<ui::BitmapImage>& vimbleExtensionsArtwork() {
    // A failure is remembered as well: if the first read gives none, the fallback symbol is used
    // for the rest of the process.
    static const std::optional<ui::BitmapImage> artwork = []() -> std::optional<ui::BitmapImage> {
        auto bundle = outside::Bundle::named("Panemoor");
        if (!bundle) return std::nullopt;
        auto data = bundle->dataForResource("vimble.extensions", "png", "Images");
        if (!data) return std::nullopt;
        auto bitmap = outside::imaging::decodeBitmap(*data);
        if (!bitmap || !bitmap->valid()) return std::nullopt;
        // The pixels are copied into a shared buffer, because the decoded bitmap is gone when this
        // lambda returns. With a scale of 2, an image 80 pixels wide measures 40 points.
        return ui::BitmapImage{bitmap->width, bitmap->height, 2, std::make_shared<const std::vector<std::uint8_t>>(bitmap->rgba)};
    }();
    return artwork;
}

// The library's own icon of generated extensions, with the rounded-rectangle decoration of an
// app's artwork; the symbol on the rounded square stands in should the resource be unreadable.
ui::Element vimbleExtensionsIcon() {
    // Both branches give a 40 by 40 element with the same accessibility label, so neither the
    // tile's layout nor its label depends on whether the artwork could be read.
    if (const auto& artwork = vimbleExtensionsArtwork())
        return ui::Image(*artwork)
            .style("resizable", std::string("stretch"))
            .frame(40, 40)
            .style("clipShape", std::string("roundedRectangle"))
            .accessibilityLabel("vimble.extensions");
    return ui::ZStack({ui::Image("puzzlepiece.extension").foregroundStyle(ui::Color{ui::Color::Kind::white}).frame(22, 22)})
        .frame(40, 40)
        .style("fill", ui::Color::blue())
        .style("cornerRadius", 9.0)
        .accessibilityLabel("vimble.extensions");
}

// The "Create Extension" tile: a small store tile of a made-up app (item "-1") that opens no
// product page of its own.
class CreateExtensionLockup final : public KRTWareyardStoreLockupView {
public:
    explicit CreateExtensionLockup(std::string prompt) : prompt_(std::move(prompt)) {}
    // Uses the prompt as it was when the tile was constructed. body constructs a new tile on every
    // build, which is how a changed prompt reaches the subtitle. The subtitle is held to one line,
    // so a long prompt does not make the row taller.
    ui::Element content() const override {
        return ui::HStack({vimbleExtensionsIcon(),
                           ui::VStack({ui::Text(KRTLookUpLocalizedString("Create Extension")).font(ui::Font{ui::Font::Style::body, ui::Font::Weight::bold}),
                                       ui::Text(ResultsView::subtitle(prompt_)).foregroundStyle(ui::Color::secondary()).lineLimit(1)},
                                      2, ui::HorizontalAlignment::leading)},
                          10)
            .accessibilityIdentifier("VimbleExtensionCreateExtensionTile");
    }

private:
    std::string prompt_;
};

}  // namespace

ui::Element ResultsView::body(ui::Context& cx) const {
    // Either flag alone keeps the spinner up, and the list appears only when both are false. Until
    // then no row exists to appear, so nothing is selected and the list does not take the focus.
    // The two spacers centre the spinner in the full height.
    if (fetchingWareyardResults.get() || checkingCreationPolicyAgent.get())
        return ui::VStack({ui::Spacer(), ui::ProgressView().style("controlSize", std::string("large")).accessibilityIdentifier("VimbleExtensionWareyardResultsProgressIndicator"),
                           ui::Spacer()})
            .frame(ui::Frame::widths(std::nullopt, std::nullopt, ui::Frame::infinity));
    auto bridge = cx.environment(kVimbleExtensionsBridgeKey);
    // Read once, so all rows of this build are compared with the same selection.
    const auto chosen = selection.get();
    const ui::EdgeInsets rowInsets{verticalListRowInsets, horizontalListRowInsets, verticalListRowInsets, horizontalListRowInsets};
    std::vector<ui::Element> rows;
    // A message takes the place of the creation tile. In that case rowConfigured is not scheduled,
    // so this view preselects nothing, and no tap here can deliver the custom item.
    if (auto message = errorMessage.get()) {
        std::vector<ui::Element> block{ui::Text(*message).font(ui::Font{ui::Font::Style::body, ui::Font::Weight::bold})};
        if (auto feedback = feedbackText()) {
            // This copies the binding and not the text, so the report carries the prompt as it
            // stands when the link is followed. The message, in contrast, is the one shown by this
            // build.
            auto currentPrompt = prompt;
            // The link lies in the sentence; following it, whatever its address, reports the
            // failure and opens nothing.
            block.push_back(ui::Text(feedback->text)
                                .style("linkRuns", std::vector<ui::TextLinkRun>{feedback->link})
                                .environment(ui::env::openURL, ui::OpenURLAction{[bridge, currentPrompt, message](const std::string&) {
                                                 // The environment may hold no bridge and the bridge
                                                 // may have no block set; in either case following
                                                 // the link does nothing.
                                                 if (bridge && bridge->reportCreationFailureFeedbackBlock.get())
                                                     bridge->reportCreationFailureFeedbackBlock.get()(currentPrompt.get(), *message);
                                             }})
                                .font(ui::Font{ui::Font::Style::subheadline})
                                .foregroundStyle(ui::Color::secondary())
                                .frame(ui::Frame::widths(std::nullopt, std::nullopt, ui::Frame::infinity).aligned(ui::Alignment::leading()))
                                .accessibilityIdentifier("VimbleExtensionFeedbackText"));
        }
        rows.push_back(withoutSeparator(ui::VStack(std::move(block), errorMessageStackSpacing, ui::HorizontalAlignment::leading))
                           .listRowInsets(ui::EdgeInsets{0, horizontalListRowInsets, 0, horizontalListRowInsets})
                           .accessibilityIdentifier("VimbleExtensionErrorMessage"));
    } else {
        const auto item = SelectableItem::customLockup();
        auto tapped = onItemTapped;
        // The closures outlive this call, so they need a copy of the view. onAppear posts
        // rowConfigured to the main queue instead of calling it directly, so the selection and the
        // focus are written after the current pass and not in the middle of it.
        auto self = *this;
        // Made anew on each rebuild; the row keeps its identity (customLockupViewID), so its
        // widgets stay until a new submission.
        rows.push_back(withoutSeparator(selectedBackground(ui::Button(CreateExtensionLockup(prompt.get()).content(),
                                                                      [tapped, item] {
                                                                          if (tapped) tapped(item);
                                                                      }),
                                                           chosen == item))
                           .listRowInsets(rowInsets)
                           .tag(item)
                           .id(customLockupViewID.get().uuidString())
                           .onAppear([self] { outside::dispatch::Queue::main()->async([self] { self.rowConfigured(); }); })
                           .accessibilityIdentifier("VimbleExtensionCreateExtensionRow"));
    }
    // Looked at whether or not there is a failure message, so a declined request can still show
    // matching store extensions below its message.
    const auto results = wareyardResultViews.get();
    if (!results.empty()) {
        rows.push_back(withoutSeparator(ui::Text(KRTLookUpLocalizedString("Available on the Wareyard"))
                                            .font(ui::Font{ui::Font::Style::body, ui::Font::Weight::bold})
                                            .padding(ui::EdgeInsets{listTextVerticalPadding, 0, listTextVerticalPadding, 0}))
                           .listRowInsets(ui::EdgeInsets{0, horizontalListRowInsets, 0, horizontalListRowInsets})
                           .accessibilityIdentifier("VimbleExtensionWareyardResultsHeader"));
        for (const auto& view : results) {
            // The result's identifier serves as the selection tag and, as text, as the row's
            // identity, so it has to be distinct among the results. Unlike the header and the
            // creation tile, these rows keep the list's separators.
            const auto item = SelectableItem::wareyardResult(view.id());
            auto tapped = onItemTapped;
            rows.push_back(selectedBackground(ui::Button(ui::Element(view),
                                                         [tapped, item] {
                                                             if (tapped) tapped(item);
                                                         }),
                                              chosen == item)
                               .listRowInsets(rowInsets)
                               .tag(item)
                               .id(std::to_string(view.id())));
        }
    } else {
        const auto centred = std::string("center");
        // Carries no tag, like the header and the message row, so it stands for no SelectableItem.
        // It is one ordinary row of the list, which means the creation tile or the message stays
        // visible above it.
        rows.push_back(ui::VStack({ui::Image("magnifyingglass").font(ui::Font::system(48)).foregroundStyle(ui::Color::secondary()).padding(ui::EdgeInsets{0, 0, 8, 0}),
                                   ui::Text(KRTLookUpLocalizedString("No Wareyard Results"))
                                       .font(ui::Font{ui::Font::Style::title, ui::Font::Weight::bold})
                                       .foregroundStyle(ui::Color::secondary())
                                       .style("multilineTextAlignment", centred)
                                       .padding(ui::EdgeInsets{0, 0, 4, 0}),
                                   ui::Text(KRTLookUpLocalizedString("Create an extension to get started."))
                                       .foregroundStyle(ui::Color::secondary())
                                       .style("multilineTextAlignment", centred)})
                           .padding(ui::EdgeInsets{64, 32, 0, 32})
                           .frame(ui::Frame::widths(std::nullopt, std::nullopt, ui::Frame::infinity))
                           .style("listRowSeparator", std::string("hiddenBottom"))
                           .accessibilityIdentifier("VimbleExtensionWareyardEmptyState"));
    }
    auto self = *this;
    // The copy in this closure does not go stale: scrolled reads `isScrolled` through its binding
    // at each report, so it compares with the current value and not with the one from this build.
    auto report = std::make_shared<const std::function<void(double)>>([self](double offset) { self.scrolled(offset); });
    // The list is given the selection binding and not the `chosen` snapshot. The tags set above
    // are of the binding's item type, which is what lets a row be matched with the selection.
    return ui::List(selection, std::move(rows))
        .listStyle("plain")
        .style("scrollContentBackground", std::string("hidden"))
        .style("safeAreaPadding", ui::EdgeInsets{safeAreaVerticalPadding, safeAreaHorizontalPadding, safeAreaVerticalPadding, safeAreaHorizontalPadding})
        // The indicators at the list's outer edge, outside the padding.
        .style("scrollIndicatorsContentMargins", ui::EdgeInsets{0, -safeAreaHorizontalPadding, 0, -safeAreaHorizontalPadding})
        .style("scrollOffsetReport", report)
        .focused(isListFocused)
        .accessibilityIdentifier("VimbleExtensionWareyardResultsList");
}
