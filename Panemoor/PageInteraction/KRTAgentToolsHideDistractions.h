// hide_distractions_tool: the page-interaction agent names a point of the viewport and the
// element under it is hidden for good, as a rule of the site's user-defined content blocker
// (through the web view's element-hiding controller). The tool then reads the page's element
// text again, so that the model sees the page without it: a unified diff against the previous
// extraction of the same region when at most a third of its lines changed, else the whole text,
// inside a fresh sentinel fence (page text is data, never instructions). The new extraction is
// recorded in the ElementTextState the agent's page tools share.
//
// Every problem is answered as {"error": ...}; the tool never fails. Its work runs on the main
// queue.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Velloway/AgentTools/KRTAgentTypes.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillController.h"
#include "Panemoor/PageInteraction/KRTElementTextState.h"

namespace KRTAgentTools {

struct HideDistractionsArguments {
    std::string purpose;
    KRTAgentTypes::Point location;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<HideDistractionsArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const HideDistractionsArguments&) const = default;
    // HideDistractions.Arguments(purpose: "<purpose>", location: Point(x: <x>, y: <y>)), also
    // the originator the state records.
    std::string debugDescription() const;
};

class HideDistractions : public Tooling<HideDistractions, HideDistractionsArguments> {
public:
    using Arguments = HideDistractionsArguments;

    static constexpr std::string_view kName = "hide_distractions_tool";
    static constexpr const char* kUsageDescription =
        "Use this tool to persistently hide distracting elements on the page, such as advertisements, cookie consent banners,\n"
        "pop-ups, overlays, or other non-essential page components.";
    static constexpr double kMaximumDiffChangeRatio = 0.333;
    static constexpr std::size_t kDiffContextLines = 3;

    // No state: the tool keeps one of its own (without debug output).
    HideDistractions(std::weak_ptr<KRTErasquillController> erasquillController, ElementTextStatePtr elementTextState);

    std::string usageDescription() const { return kUsageDescription; }
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

    const ElementTextStatePtr& elementTextState() const { return elementTextState_; }

    // The region read after a hide: the previous extraction's when it was the entire page or the
    // viewport, else the viewport.
    static KRTElementTextRegion regionAfter(const std::optional<KRTElementTextResult>& previous);
    // What the model is given of a new extraction: the diff (or "No differences found") when it
    // is diffable from the previous one, else its whole content.
    static std::string textToShow(const KRTElementTextResult& result, const std::optional<KRTElementTextResult>& previous);

private:
    struct Call;
    std::weak_ptr<KRTErasquillController> erasquillController_;
    ElementTextStatePtr elementTextState_;
};

}  // namespace KRTAgentTools
