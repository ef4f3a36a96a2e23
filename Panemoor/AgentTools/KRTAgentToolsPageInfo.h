// page_info_tool: the page-interaction agent looks at the page it works on. One call answers the
// committed URL (without user, password, query and fragment) and the title, each at most 1024
// user-perceived characters, and the text of the page's interactive elements: in full, or as a
// unified diff against the previous extraction of the same region when at most a third of its
// lines changed. The previous extraction lives in the agent's ElementTextState, which its other
// page tools share, so any of them sets the base of the next diff.
//
// Page content never leaves a disallowed domain: off the allowed high-level domains (after
// waiting up to 10 s for the page to come back) the answer is a fixed sanitized text. Title and
// element text pass the engine's extracted-string filter and reach the model only inside a
// fresh sentinel fence; a text the filter blocks is left out of the answer.
//
// The tool may be called from any thread; its work and its state run on the main queue.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Outside/Dispatch/Queue.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/PageInteraction/KRTElementTextState.h"

namespace KRTAgentTools {

struct PageInfoArguments {
    std::string purpose;
    static outside::lm::GenerationSchema schema();
    static outside::lm::GenerationSchema generationSchema() { return schema(); }
    static outside::Result<PageInfoArguments> fromGeneratedContent(const outside::lm::GeneratedContent& content);
    bool operator==(const PageInfoArguments&) const = default;
    // PageInfo.Arguments(purpose: "<purpose>"), also the originator the state records.
    std::string debugDescription() const;
};

class PageInfo : public Tooling<PageInfo, PageInfoArguments> {
public:
    using Arguments = PageInfoArguments;
    using ReplacementStringsProvider = std::function<std::optional<std::map<std::string, std::string>>()>;
    // Called on the main queue with the new extraction; answers an interaction hint or none.
    using InteractionHintProvider = std::function<void(const KRTElementTextResult&, std::function<void(std::optional<std::string>)>)>;

    static constexpr std::string_view kName = "page_info_tool";
    static constexpr outside::dispatch::Duration kSettleDelay = std::chrono::seconds(5);
    static constexpr outside::dispatch::Duration kAllowedDomainDelay = std::chrono::seconds(10);
    static constexpr double kMaximumDiffChangeRatio = 0.333;
    static constexpr std::size_t kDiffContextLines = 3;
    static constexpr std::size_t kMaximumURLAndTitleLength = 1024;
    static constexpr const char* kSanitizedText = "Navigated to a disallowed domain; waiting for the page to return to an allowed domain\u2026";

    // No state: the tool keeps one of its own, so its own calls still diff.
    PageInfo(std::weak_ptr<outside::webengine::WebView> webView, KRTTextExtractionURLRepresentation urlRepresentation, bool includeOffscreenPasswordFields,
             bool includeClickEventListeners, bool includeSelectOptions, std::optional<std::int64_t> maxWordsPerParagraph,
             ElementTextStatePtr elementTextState, ReplacementStringsProvider replacementStringsProvider,
             InteractionHintProvider interactionHintProvider, std::optional<std::set<std::string>> allowedHighLevelDomains);

    std::string usageDescription() const;
    void invoke(Arguments arguments, outside::lm::ToolCompletion completion) override;

    const ElementTextStatePtr& elementTextState() const { return configuration_->elementTextState; }

private:
    struct Configuration {
        std::weak_ptr<outside::webengine::WebView> webView;
        ElementTextStatePtr elementTextState;
        KRTTextExtractionURLRepresentation urlRepresentation;
        bool includeOffscreenPasswordFields;
        bool includeClickEventListeners;
        bool includeSelectOptions;
        std::optional<std::int64_t> maxWordsPerParagraph;
        ReplacementStringsProvider replacementStringsProvider;
        InteractionHintProvider interactionHintProvider;
        std::optional<std::set<std::string>> allowedHighLevelDomains;
    };
    struct Call;
    // Shared with the calls running, which may outlive the tool.
    std::shared_ptr<const Configuration> configuration_;
};

}  // namespace KRTAgentTools
