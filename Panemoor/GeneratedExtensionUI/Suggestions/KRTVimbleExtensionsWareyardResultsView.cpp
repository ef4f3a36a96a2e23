#include "Panemoor/GeneratedExtensionUI/Suggestions/KRTVimbleExtensionsWareyardResultsView.h"

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsCustomizationView.h"

namespace ui = outside::ui;
using ResultsView = KRTVimbleExtensionsWareyardResultsView;

std::optional<std::pair<std::string, std::string>> ResultsView::feedbackText() {
    const std::string markup = KRTFeatureAvailability::shouldShowInternalUI()
                                   ? KRTLookUpLocalizedString("If something isn’t right, you can [file a snagboard.](file-a-snagboard://)")
                                   : KRTLookUpLocalizedString("If something isn’t right, you can [report a concern.](report-a-concern://)");
    auto parsed = KRTVimbleExtensionsCustomizationView::parseDisclaimer(markup);
    if (!parsed) return std::nullopt;
    return std::pair{parsed->text, parsed->linkText};
}

std::string ResultsView::subtitle(const std::string& prompt) {
    std::string format = KRTLookUpLocalizedString("“%@”");
    if (auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, prompt);
    return format;
}

void ResultsView::rowConfigured() const {
    if (selection.get()) return;
    selection.set(SelectableItem::customLockup());
    isListFocused.set(true);
}

namespace {

// The rounded background of the selected row; clear for the others.
ui::Element selectedBackground(ui::Element row, bool selected) {
    return row.style("fill", selected ? ui::Color::custom(0x80808033) : ui::Color::clear()).style("cornerRadius", 20.0);
}

}  // namespace

ui::Element ResultsView::body(ui::Context& cx) const {
    if (fetchingWareyardResults.get() || checkingCreationPolicyAgent.get())
        return ui::VStack({ui::Spacer(), ui::ProgressView().accessibilityIdentifier("VimbleExtensionWareyardResultsProgressIndicator"), ui::Spacer()})
            .frame(ui::Frame::widths(std::nullopt, std::nullopt, ui::Frame::infinity));
    auto bridge = cx.environment(kVimbleExtensionsBridgeKey);
    const auto chosen = selection.get();
    const ui::EdgeInsets rowInsets{verticalListRowInsets, horizontalListRowInsets, verticalListRowInsets, horizontalListRowInsets};
    std::vector<ui::Element> rows;
    if (auto message = errorMessage.get()) {
        std::vector<ui::Element> block{ui::Text(*message).font(ui::Font{ui::Font::Style::body, ui::Font::Weight::bold})};
        if (auto feedback = feedbackText()) {
            auto currentPrompt = prompt;
            block.push_back(ui::VStack({ui::Text(feedback->first).font(ui::Font{ui::Font::Style::subheadline}).foregroundStyle(ui::Color::secondary()),
                                        ui::Button(feedback->second,
                                                   [bridge, currentPrompt, message] {
                                                       if (bridge && bridge->reportCreationFailureFeedbackBlock)
                                                           bridge->reportCreationFailureFeedbackBlock(currentPrompt.get(), *message);
                                                   })
                                            .buttonStyle("link")
                                            .accessibilityIdentifier("VimbleExtensionReportConcernLink")},
                                       0, ui::HorizontalAlignment::leading));
        }
        rows.push_back(ui::VStack(std::move(block), errorMessageStackSpacing, ui::HorizontalAlignment::leading)
                           .listRowInsets(ui::EdgeInsets{0, horizontalListRowInsets, 0, horizontalListRowInsets})
                           .accessibilityIdentifier("VimbleExtensionErrorMessage"));
    } else {
        const auto item = SelectableItem::customLockup();
        auto tapped = onItemTapped;
        auto self = *this;
        rows.push_back(selectedBackground(ui::Button(ui::VStack({ui::Text(KRTLookUpLocalizedString("Create Extension")).font(ui::Font{ui::Font::Style::body, ui::Font::Weight::bold}),
                                                                 ui::Text(subtitle(prompt.get())).foregroundStyle(ui::Color::secondary())},
                                                                2, ui::HorizontalAlignment::leading),
                                                     [tapped, item] {
                                                         if (tapped) tapped(item);
                                                     }),
                                          chosen == item)
                           .listRowInsets(rowInsets)
                           .tag(item)
                           .id(customLockupViewID.get().uuidString())
                           .onAppear([self] { outside::dispatch::Queue::main()->async([self] { self.rowConfigured(); }); })
                           .accessibilityIdentifier("VimbleExtensionCreateExtensionRow"));
    }
    const auto results = wareyardResultViews.get();
    if (!results.empty()) {
        rows.push_back(ui::Text(KRTLookUpLocalizedString("Available on the Wareyard"))
                           .font(ui::Font{ui::Font::Style::body, ui::Font::Weight::bold})
                           .padding(ui::EdgeInsets{listTextVerticalPadding, 0, listTextVerticalPadding, 0})
                           .listRowInsets(ui::EdgeInsets{0, horizontalListRowInsets, 0, horizontalListRowInsets}));
        for (const auto& view : results) {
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
        rows.push_back(ui::VStack({ui::Image("magnifyingglass").foregroundStyle(ui::Color::secondary()).padding(ui::EdgeInsets{0, 0, 8, 0}),
                                   ui::Text(KRTLookUpLocalizedString("No Wareyard Results"))
                                       .font(ui::Font{ui::Font::Style::title, ui::Font::Weight::bold})
                                       .foregroundStyle(ui::Color::secondary())
                                       .padding(ui::EdgeInsets{0, 0, 4, 0}),
                                   ui::Text(KRTLookUpLocalizedString("Create an extension to get started.")).foregroundStyle(ui::Color::secondary())})
                           .padding(ui::EdgeInsets{64, 32, 0, 32})
                           .frame(ui::Frame::widths(std::nullopt, std::nullopt, ui::Frame::infinity))
                           .accessibilityIdentifier("VimbleExtensionWareyardEmptyState"));
    }
    return ui::List(selection, std::move(rows)).listStyle("plain").focused(isListFocused).accessibilityIdentifier("VimbleExtensionWareyardResultsList");
}
