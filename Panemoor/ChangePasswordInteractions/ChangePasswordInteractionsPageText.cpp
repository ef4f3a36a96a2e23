#include "Panemoor/ChangePasswordInteractions/ChangePasswordInteractionsPageText.h"

#include <algorithm>
#include <limits>

#include "Outside/Velloway/AgentTools/VellowayTextDiff.h"

namespace KRTAgentTools::changePasswordInteractions {

using outside::webengine::WebView;
using Hint = KRTPasswordChangeClassifierHint;
using Node = KRTPasswordChangeClassifier::Prediction::Node;

void extractElementText(const ChangePasswordInteractions::Configuration& tool, KRTElementTextRegion region, WebView& webView,
                        std::optional<std::vector<outside::webengine::FrameInfo>> additionalFrames, KRTElementTextResultCompletion completion) {
    std::optional<std::map<std::string, std::string>> replacementStrings;
    if (auto context = tool.interactionContext.lock()) replacementStrings = context->replacementStringsForContextUpdates();
    textExtraction(webView, region, 2, false, std::nullopt, tool.urlRepresentation, tool.includeOffscreenPasswordFields,
                   tool.includeClickEventListeners, false, false, std::move(replacementStrings), tool.maxWordsPerParagraph, std::move(additionalFrames),
                   std::move(completion));
}

std::vector<std::string> consecutiveDiffs(const std::vector<KRTElementTextResult>& results, const std::optional<KRTElementTextResult>& baseline) {
    std::vector<std::string> diffs;
    std::optional<KRTElementTextResult> previous = baseline;
    for (const auto& result : results) {
        if (!previous || !(previous->region() == result.region())) return {};
        if (Velloway::lineChangeRatio(previous->content(), result.content()) > 0.8) return {};
        auto diff = Velloway::unifiedDiff(previous->content(), result.content(), 3);
        if (!diff) return {};
        diffs.push_back(std::move(*diff));
        previous = result;
    }
    return diffs;
}

namespace {

// One preview: the classifier asked hint after hint about the text below the visible area.
struct NextPageRun : std::enable_shared_from_this<NextPageRun> {
    std::shared_ptr<const KRTPasswordChangeClassifier> classifier;
    std::string below;
    std::set<std::string> excluded;
    std::vector<std::optional<Hint>> hints;
    std::vector<Node> nodes;
    std::set<std::string> seen;
    std::function<void(std::optional<std::string>)> completion;

    void add(const Node& node) {
        if (seen.insert(node.uid).second) nodes.push_back(node);
    }

    void ask(std::size_t index) {
        if (index >= hints.size()) return finish();
        classifier->classifyElementText(below, hints[index], excluded, nullptr,
                                        [self = shared_from_this(), index](std::optional<KRTPasswordChangeClassifier::Prediction> p) {
                                            self->collect(index, p ? *p : KRTPasswordChangeClassifier::Prediction{});
                                            self->ask(index + 1);
                                        });
    }

    void collect(std::size_t index, const KRTPasswordChangeClassifier::Prediction& prediction) {
        for (const auto& node : prediction.autoFillNodes) add(node);
        std::vector<Node> clicks(prediction.clickNodes.begin(), prediction.clickNodes.begin() + std::min<std::size_t>(5, prediction.clickNodes.size()));
        if (clicks.size() < 5) {
            auto excluding = excluded;
            for (const auto& click : clicks) excluding.insert(click.uid);
            for (const auto& candidate : classifier->clickNodes(below, hints[index], excluding)) {
                if (clicks.size() >= 5) break;
                clicks.push_back(candidate);
            }
        }
        for (const auto& click : clicks) add(click);
    }

    void finish() {
        if (nodes.empty()) return completion(std::nullopt);
        auto lines = pageTextLines(below);
        std::map<std::string, std::size_t> firstLine;
        for (std::size_t i = 0; i < lines.size(); ++i)
            for (const auto& marker : nodeMarkers(lines[i])) firstLine.emplace(marker, i);
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        for (const auto& node : nodes) {
            auto found = firstLine.find(node.uid);
            if (found == firstLine.end()) continue;
            ranges.emplace_back(found->second >= 3 ? found->second - 3 : 0, found->second);
        }
        if (ranges.empty()) return completion(std::nullopt);
        std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::pair<std::size_t, std::size_t>> merged;
        for (const auto& range : ranges) {
            if (!merged.empty() && range.first <= merged.back().second + 1) merged.back().second = std::max(merged.back().second, range.second);
            else merged.push_back(range);
        }
        std::string text = "\n\n(\u2193 next page)\n\n";
        for (std::size_t r = 0; r < merged.size(); ++r) {
            if (r) text += "\n\n";
            for (std::size_t i = merged[r].first; i <= merged[r].second; ++i) text += (i > merged[r].first ? "\n" : "") + lines[i];
        }
        completion(std::move(text));
    }
};

}  // namespace

void nextPageText(const ChangePasswordInteractions::Configuration& tool, WebView& webView, std::string visibleText,
                  std::optional<Hint> classifierHint, std::function<void(std::optional<std::string>)> completion) {
    auto classifier = elementActionClassifier(tool.usesElementActionClassifier);
    const auto bounds = webView.frame();
    if (!classifier || bounds.width <= 0 || bounds.height <= 0) return completion(std::nullopt);
    auto run = std::make_shared<NextPageRun>();
    run->classifier = std::move(classifier);
    run->completion = std::move(completion);
    for (const auto& line : KRTPasswordChangeClassifier::lines(visibleText))
        for (auto& marker : nodeMarkers(line)) run->excluded.insert(std::move(marker));
    // The caller's hint first, absent too (the classifier then predicts nothing and offers no
    // candidates), then the change-password navigation, unless that was the caller's hint.
    if (classifierHint != Hint::navigatingToChangePassword) run->hints.push_back(classifierHint);
    run->hints.push_back(Hint::navigatingToChangePassword);
    auto region = KRTElementTextRegion::rect({0, bounds.height, bounds.width, std::numeric_limits<double>::max()});
    extractElementText(tool, region, webView, std::nullopt, [run](outside::Result<KRTElementTextResult> below) {
        if (!below || below->content().empty()) return run->completion(std::nullopt);
        run->below = below->content();
        run->ask(0);
    });
}

}  // namespace KRTAgentTools::changePasswordInteractions
