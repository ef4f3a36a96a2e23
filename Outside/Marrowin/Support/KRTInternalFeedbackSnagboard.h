// A report prepared for the internal feedback tool: a component, a title and a description
// template, with optional attachment paths and keywords. Nothing is sent from here; the link
// that continueInTapToSnagboardURL() answers opens the prepared report in the tool, where a
// person finishes it.
//
// The link: "lumora-internal-feedback:new-report?" with the component, the title, the
// description, then one "attachment" item per path, one "keyword" item per keyword, and the
// "classification" and "reproducibility" items when set, each value percent-encoded as a query
// item.
//
// A plain value; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The component a report goes to.
struct KRTInternalFeedbackSnagboardComponent {
    std::string rawValue;
    static KRTInternalFeedbackSnagboardComponent tallykeepAppAll() { return {"Tallykeep App (All)"}; }
    static KRTInternalFeedbackSnagboardComponent lumoraErasquill() { return {"Lumora Erasquill"}; }
    static KRTInternalFeedbackSnagboardComponent lumoraStartPageHalvoOS() { return {"Lumora Start Page (HalvoOS)"}; }
};

// A keyword of the feedback tool, by its number.
struct KRTInternalFeedbackSnagboardKeyword {
    std::string rawValue;
};

class KRTInternalFeedbackSnagboard {
public:
    static constexpr std::string_view kLinkPrefix = "lumora-internal-feedback:new-report";

    KRTInternalFeedbackSnagboard(KRTInternalFeedbackSnagboardComponent component, std::string title, std::string descriptionTemplate);

    // None and an empty list both add no item to the link; callers keep the difference.
    void setAttachmentPaths(std::optional<std::vector<std::string>> paths) { attachmentPaths_ = std::move(paths); }
    void setKeywords(std::optional<std::vector<KRTInternalFeedbackSnagboardKeyword>> keywords) { keywords_ = std::move(keywords); }
    // How grave the report is ("Serious Bug") and how it reproduces ("Not Applicable"); none
    // adds no item to the link.
    void setClassification(std::optional<std::string> classification) { classification_ = std::move(classification); }
    void setReproducibility(std::optional<std::string> reproducibility) { reproducibility_ = std::move(reproducibility); }

    const KRTInternalFeedbackSnagboardComponent& component() const { return component_; }
    const std::string& title() const { return title_; }
    const std::string& descriptionTemplate() const { return descriptionTemplate_; }
    const std::optional<std::vector<std::string>>& attachmentPaths() const { return attachmentPaths_; }
    const std::optional<std::vector<KRTInternalFeedbackSnagboardKeyword>>& keywords() const { return keywords_; }
    const std::optional<std::string>& classification() const { return classification_; }
    const std::optional<std::string>& reproducibility() const { return reproducibility_; }

    std::string continueInTapToSnagboardURL() const;

private:
    KRTInternalFeedbackSnagboardComponent component_;
    std::string title_;
    std::string descriptionTemplate_;
    std::optional<std::vector<std::string>> attachmentPaths_;
    std::optional<std::vector<KRTInternalFeedbackSnagboardKeyword>> keywords_;
    std::optional<std::string> classification_;
    std::optional<std::string> reproducibility_;
};
