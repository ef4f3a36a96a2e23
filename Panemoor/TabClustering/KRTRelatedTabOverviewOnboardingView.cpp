/*
 * Shows an accept button above an explanation that ends in a dismissing link. The link is
 * assembled as Markdown from the translated label, taken apart by the parser and then placed by
 * offsets inside one plain string. Both actions come from the view's closures, and an empty
 * closure makes its control do nothing.
 */
#include "Panemoor/TabClustering/KRTRelatedTabOverviewOnboardingView.h"

#include "Outside/UI/TextLinkRun.h"
#include "Outside/UI/TextWeightRun.h"
#include "Panemoor/TabClustering/TabClusteringStrings.h"

using namespace outside::ui;
using panemoor::tab_clustering::kTabClusteringStrings;

std::optional<std::pair<std::string, std::string>> KRTRelatedTabOverviewOnboardingView::parseMarkdownLink(const std::string& source) {
    // The last character must be ')', which also guarantees that the length computed for the
    // target below cannot go negative.
    if (source.size() < 4 || source.front() != '[' || source.back() != ')') return std::nullopt;
    const auto middle = source.find("](");
    if (middle == std::string::npos) return std::nullopt;
    std::string text = source.substr(1, middle - 1);
    // For "[Not Now](dismiss_onboarding)", 29 characters with "](" at 8, the text is the 7
    // characters from 1 and the target the 18 from 10.
    std::string target = source.substr(middle + 2, source.size() - middle - 3);
    // Nested or repeated brackets are refused rather than guessed at; an empty target is accepted,
    // an empty text is not.
    if (text.empty() || text.find_first_of("[]") != std::string::npos || target.find_first_of("()[] ") != std::string::npos) return std::nullopt;
    return std::make_pair(std::move(text), std::move(target));
}

Element KRTRelatedTabOverviewOnboardingView::body(Context&) const {
    const std::string notNow = KRTLookUpLocalizedString("Not Now", "Not Now (tab clustering)", std::nullopt, kTabClusteringStrings);
    // A translation that does not make a link keeps its text and the dismissing target.
    auto link = parseMarkdownLink("[" + notNow + "](dismiss_onboarding)").value_or(std::make_pair(notNow, std::string("dismiss_onboarding")));
    // One text: the explanation, one space, and the link run, which alone is semibold.
    const std::string lead =
        KRTLookUpLocalizedString("Lumora can automatically create topics and organize related tabs as you browse.", std::nullopt, std::nullopt, kTabClusteringStrings) + " ";
    // The runs below are byte offsets into this string, so `lead` must stay its exact prefix. With
    // the English texts `lead` is 80 bytes and "Not Now" 7, giving a run from 80 to 87.
    const std::string sentence = lead + link.first;
    auto explanation = Text(sentence)
                           .style("linkRuns", std::vector<TextLinkRun>{{lead.size(), sentence.size(), link.second}})
                           .style("weightRuns", std::vector<TextWeightRun>{{lead.size(), sentence.size(), Font::Weight::semibold}})
                           .font(Font{Font::Style::footnote, Font::Weight::regular})
                           .foregroundStyle(Color::secondary())
                           .style("multilineTextAlignment", std::string("center"))
                           .fixedSize(false, true)
                           .padding(EdgeInsets{0, textPadding, 0, textPadding})
                           .environment(env::openURL, OpenURLAction{[action = dismiss](const std::string&) {
                                            // The target is ignored: following the link only calls
                                            // the dismiss closure, so `dismiss_onboarding` need
                                            // not be an address that can be opened.
                                            if (action) action();
                                        }});
    auto button = Button(Text(KRTLookUpLocalizedString("Automatically Organize", std::nullopt, std::nullopt, kTabClusteringStrings)).padding(EdgeInsets{2, 0, 2, 0}),
                         [action = accept] {
                             // Captured by copy, like the dismiss closure, so it outlives this
                             // view value.
                             if (action) action();
                         })
                      .buttonStyle("borderedProminent");
    return VStack({std::move(button), std::move(explanation)}, spacing, HorizontalAlignment::center);
}
