// What the page probes of the page access agent share: the call tracker that caps the probe
// calls of one run and holds its sentinel, the probe content world with its "probeFilter"
// handler that puts every page-derived string through the engine's extracted-string filter,
// the page-script fragments the probe scripts embed, and the common run of a probe call.
//
// Everything a probe takes from the page reaches the model only inside the run's sentinel
// fence (wrapInSentinel); headers are written by the probe scripts from counts and fixed texts.
// Arguments reach the scripts as named script arguments, never spliced into script text.
//
// The tracker and the scripts may be used from any thread; the handler, registration and
// filtering run on the main queue, as the web view does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/ScriptMessage.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"

namespace KRTAgentTools {

// Counts the probe calls of one run; calls past the limit are refused (and counted too).
class ProbeCallTracker {
public:
    explicit ProbeCallTracker(std::int64_t limit);
    // Counts one call; whether it may still run.
    bool recordCall();
    std::int64_t callCount() const { return callCount_.load(); }
    std::int64_t limit() const { return limit_; }
    const std::string& sentinel() const { return sentinel_; }

private:
    std::atomic<std::int64_t> callCount_{0};
    const std::int64_t limit_;
    const std::string sentinel_;
};
using ProbeCallTrackerPtr = std::shared_ptr<ProbeCallTracker>;

inline constexpr std::string_view kProbeFilterHandlerName = "probeFilter";
inline constexpr std::string_view kProbeCallLimitReached = "Error: Probe call limit reached.";
inline constexpr std::string_view kNoPageAvailable = "Error: No page available.";

// The world, apart from the page's own scripts, in which the filtering probes run
// ("LumoraAgentProbe"); one object for the process.
outside::webengine::ContentWorldPtr probeContentWorld();

// Page-script fragments: `async function filterText(text)` (the filtered text, or null when it
// is blocked or no filter answers), `function truncateCSSValue(value)`, and
// `selectorForElement(element, includeSiteSpecificIdentifiers)` with the safe tag list and
// `async function filteredSelectorForElement(element, includeSiteSpecificIdentifiers)`.
const std::string& filterTextScript();
const std::string& truncateCSSValueScript();
const std::string& selectorForElementScript();

// A probe script: an async function declaring `constants`, then filterText, then `fragment`,
// then `body` (which closes and calls the function: "})();"), whose value the script returns.
std::string composeProbeScript(std::string_view constants, std::string_view fragment, std::string_view body);

// The "probeFilter" handler: answers each string a probe script posts with the filtered string,
// or "" when it is blocked, the body is not a string or the web view is gone.
class ProbeFilterHandler final : public outside::webengine::ScriptMessageHandlerWithReply {
public:
    explicit ProbeFilterHandler(std::weak_ptr<outside::webengine::WebView> webView) : webView_(std::move(webView)) {}
    void didReceiveScriptMessage(const outside::webengine::ScriptMessage& message, outside::webengine::ScriptReply reply) override;
    std::shared_ptr<outside::webengine::WebView> webView() const { return webView_.lock(); }

private:
    std::weak_ptr<outside::webengine::WebView> webView_;
};

// Main queue. Replaces any "probeFilter" handler of the probe world on the view's user content
// with a new one and returns it. The user content takes effect for the documents the view
// loads from then on.
std::shared_ptr<ProbeFilterHandler> registerProbeFilterHandler(const std::shared_ptr<outside::webengine::WebView>& webView);
// Main queue. Removes the "probeFilter" handler of the probe world.
void unregisterProbeFilterHandler(const std::shared_ptr<outside::webengine::WebView>& webView);

// Main queue: the engine's filtered form of `text`, or nothing when it is blocked (logged with
// the text redacted). `done` runs on the main queue.
void filter(std::string text, const std::shared_ptr<outside::webengine::WebView>& webView,
            std::function<void(std::optional<std::string>)> done);
// The same, the result wrapped in `sentinel`.
void filterAndWrapInSentinel(std::string text, std::string sentinel, const std::shared_ptr<outside::webengine::WebView>& webView,
                             std::function<void(std::optional<std::string>)> done);

// The header and content rule of a probe result: a dictionary of texts with "header" gives the
// header, and, when "content" is a non-empty text, two line feeds and the content fenced in
// `sentinel`. Anything else gives nothing.
std::optional<std::string> headerAndContent(const outside::Value& value, const std::string& sentinel);

// The common run of a probe: counts the call, checks the page, runs `script` with `arguments`
// in `world` on the main queue, and answers `done` (any thread) with the output text made by
// `read` (nothing: `failureText`). A failing script is logged at error level as
// "<failureLogName> failed: <error>" and answers `failureText`.
struct ProbeRun {
    std::string_view failureLogName;
    std::string failureText;
    std::string noPageText = std::string(kNoPageAvailable);
    outside::webengine::ContentWorldPtr world = nullptr;  // none: the probe world
};
void runProbe(const std::weak_ptr<outside::webengine::WebView>& webView, const ProbeCallTrackerPtr& tracker, ProbeRun run,
              const std::string& script, outside::Value::Dictionary arguments,
              std::function<std::optional<std::string>(const outside::Value& value)> read, std::function<void(std::string)> done);

// The sentinel of a call: the tracker's, or a new one when there is no tracker.
std::string probeSentinel(const ProbeCallTrackerPtr& tracker);

// A number as the probes print it: its integer form when integral and within 64 bits, else the
// shortest decimal that reads back as the same value ("2.5", "1e+20"; "nan", "inf", "-inf").
std::string probeNumberText(double number);
// The shortest decimal that reads back as `number`, with ".0" after an integral value in plain
// notation ("42.0", "2.5", "1e+20"; "nan", "inf", "-inf").
std::string probeFloatText(double number);

// The base of the page probe tools: the web view they read (held weakly) and the tracker of
// their calls.
template <typename Derived, outside::lm::GenerableRecord Arguments>
class PageProbeTool : public Tooling<Derived, Arguments> {
public:
    PageProbeTool(std::weak_ptr<outside::webengine::WebView> webView, ProbeCallTrackerPtr callTracker)
        : webView_(std::move(webView)), callTracker_(std::move(callTracker)) {}

protected:
    std::weak_ptr<outside::webengine::WebView> webView_;
    ProbeCallTrackerPtr callTracker_;
};

}  // namespace KRTAgentTools

#include "Outside/LanguageModel/GeneratedContent.h"
#include <vector>

namespace KRTAgentTools::probeArguments {

// Required fields: an error when missing or of another type.
outside::Result<std::string> requiredText(const outside::lm::GeneratedContent& content, std::string_view name);
outside::Result<std::vector<std::string>> requiredTexts(const outside::lm::GeneratedContent& content, std::string_view name);
// Optional fields: absent, null or of another type all give nothing.
std::optional<std::string> optionalText(const outside::lm::GeneratedContent& content, std::string_view name);
std::optional<bool> optionalBool(const outside::lm::GeneratedContent& content, std::string_view name);
std::optional<std::vector<std::string>> optionalTexts(const outside::lm::GeneratedContent& content, std::string_view name);
// Texts joined by ", ", or "nil" when absent (the invocation log lines).
std::string joinedOrNil(const std::optional<std::vector<std::string>>& texts);
outside::Value textsValue(const std::vector<std::string>& texts);

}  // namespace KRTAgentTools::probeArguments
