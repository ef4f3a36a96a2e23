// The browser's entry for page-automation commands on one of its web views. A call names the
// command and passes its arguments as JSON text (a JSON object); the reply is JSON text:
//
// - "get_page_content": the page as text, with extraction options that stay in force for the
//   web view until a later call changes them;
// - "page_interactions": user-like interactions performed in order, then the page text again or
//   what changed in it since the previous extraction;
// - "evaluate_javascript": a script run in one subframe named by a node of the latest extraction.
//
// Every failure is a reply {"error": <message>}. Only the browser's own code calls this: no page,
// script message or agent tool is connected to it (DESIGN.md says how that is kept), so page
// content and model text never reach "evaluate_javascript".
//
// Main queue only: every step, the per-view extraction cache and every completion run there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/WebEngine/ScriptMessage.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewTextExtraction.h"

// The options of one "get_page_content" extraction, each read from the argument key of its name.
// The texts are kept as given and read only when the extraction is built.
struct ExtractionParams {
    std::string format = "textTree";
    std::string region = "viewport";
    std::string nodeIds = "interactive";
    bool includeURLs = true;
    bool shortenURLs = true;
    bool includeRects = false;
    bool includeEventListeners = false;
    bool includeSelectOptions = false;
    bool includeAccessibilityAttributes = true;
    std::int64_t maxWordsPerParagraph = 15;
    bool includeSubframes = false;
    bool operator==(const ExtractionParams&) const = default;
};

class KRTAutomationCommandDispatcher {
public:
    using Completion = std::function<void(std::optional<std::string>)>;
    using Arguments = outside::Value::Dictionary;

    static constexpr const char* kErrorDomain = "KRTAutomationCommandDispatcher";

    // The dispatcher has no fields: making one costs nothing and holds nothing.
    KRTAutomationCommandDispatcher() = default;
    virtual ~KRTAutomationCommandDispatcher() = default;

    // Returns at once; the reply (none only when not even an error reply could be written)
    // reaches `completionHandler` on the main queue, exactly once. `webView` is never null.
    // Subclasses may override this entry. C++ has no class-level operations that a subclass can
    // override, so it is a virtual member of the field-less dispatcher, made where it is called
    // (`KRTAutomationCommandDispatcher().performCommandForWebView(...)`); every other operation
    // stays class-level.
    virtual void performCommandForWebView(const std::shared_ptr<outside::webengine::WebView>& webView, const std::string& commandName,
                                          const std::string& arguments, Completion completionHandler) const;
    // The same on the main queue, without the hop.
    static void dispatchCommand(const std::shared_ptr<outside::webengine::WebView>& webView, const std::string& commandName,
                                const std::string& arguments, Completion completion);

    // A success reply as JSON text; the "Failed to serialize result" error reply when it cannot
    // be written, none when that cannot be written either.
    static std::optional<std::string> jsonString(const outside::Value::Dictionary& reply);
    // {"error": message}, or none when it cannot be written.
    static std::optional<std::string> errorReply(const std::string& message);
    // A node identifier as callers write it ("uid=42", "node-7") in the form the extraction uses:
    // every "node-", "uid=", "uid:", "id:" and "node:" anywhere in it removed, in that order.
    static std::string normalizedNodeIdentifier(std::string identifier);

    // "get_page_content"
    static ExtractionParams makeExtractionParams(const Arguments& arguments, const std::optional<ExtractionParams>& previous);
    // The extraction the options ask for on a view whose bounds are `bounds` (frames aside).
    static KRTTextExtractionConfiguration extractionConfiguration(const ExtractionParams& params, outside::webengine::Rect bounds);
    // Appends every frame below `node` to `frameInfos`, a frame before those inside it, in the
    // engine's order; `node`'s own frame is not appended.
    static void collectFrameInfos(const KRTFrameTreeNode& node, std::vector<outside::webengine::FrameInfo>& frameInfos);
    using ExtractionCompletion = std::function<void(outside::Result<std::pair<std::string, KRTTextExtractionResultPtr>>)>;
    static void runExtraction(const ExtractionParams& params, const std::shared_ptr<outside::webengine::WebView>& webView,
                              ExtractionCompletion completion);
    static void handleGetPageContent(const std::shared_ptr<outside::webengine::WebView>& webView, const Arguments& args, Completion completion);

    // "page_interactions"
    static void handlePageInteractions(const std::shared_ptr<outside::webengine::WebView>& webView, const Arguments& args, Completion completion);
    // Gives a navigation the interactions set off 0.8 s to begin, then waits up to 30 s while the
    // page loads.
    static void waitForPageToSettle(const std::shared_ptr<outside::webengine::WebView>& webView, std::function<void()> completion);
    // What "page_interactions" reports of the page: the new text, "(no changes)", a full-update
    // report past half the lines changed, else a diff report.
    static std::string pageChangeReport(const std::string& newText, const std::optional<std::string>& previousText, bool fullText);

    // "evaluate_javascript"
    static void handleEvaluateJavaScript(const std::shared_ptr<outside::webengine::WebView>& webView, const Arguments& args, Completion completion);
    // The script's value as the reply gives it: "undefined", a text as it is, else its JSON text.
    static std::string resultText(const std::optional<outside::Value>& value);
};
