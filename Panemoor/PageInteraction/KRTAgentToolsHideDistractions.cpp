/*
 * Hides the element under a point the model names, and answers with how many were hidden and, when
 * it can be read, the page's text afterwards. invoke packs the request into a Call and puts it on
 * the main queue; there start selects the element, hide removes it and saves the change, and
 * readPage extracts the text and shows it as a diff or whole. The order matters: hide acts on the
 * selection start made, and readPage has to wait until the page has changed. The shared
 * ElementTextState supplies the text to compare with and receives the new one.
 */
#include "Panemoor/PageInteraction/KRTAgentToolsHideDistractions.h"

#include <cmath>
#include <chrono>
#include <cstdio>
#include <utility>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/AgentTools/KRTAgentTools.h"
#include "Outside/WebEngine/VisibilityAdjustment.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbes.h"

namespace KRTAgentTools {

using outside::Result;
using outside::Value;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using outside::lm::ToolCompletion;

namespace {

// How long the page's text waits for the page to take the hide.
constexpr std::chrono::seconds kPageTookHideDeadline{10};

// Seventeen significant digits bring a double back exactly, so 0.1 prints as 0.10000000000000001.
// A whole number gets ".0" to read as floating point: 12 gives "12.0", while 1e20 prints as
// "1e+20" and stays so. Infinities and NaN are left as printed.
std::string coordinate(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    std::string text = buffer;
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

GenerationSchema HideDistractionsArguments::schema() {
    static const GenerationSchema schema(
        "HideDistractionsArguments", "",
        {SchemaField::required("purpose", "Short description of why distracting elements are being hidden, for logging or debugging.",
                               SchemaType::string()),
         SchemaField::required("location", "Viewport coordinates for a location inside the element to hide.",
                               outside::lm::GenerableTraits<KRTAgentTypes::Point>::schemaType())});
    return schema;
}

Result<HideDistractionsArguments> HideDistractionsArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto purpose = probeArguments::requiredText(content, "purpose");
    if (!purpose) return std::move(purpose).error();
    auto location = content.required<KRTAgentTypes::Point>("location");
    if (!location) return std::move(location).error();
    return HideDistractionsArguments{std::move(*purpose), *location};
}

std::string HideDistractionsArguments::debugDescription() const {
    return "HideDistractions.Arguments(purpose: \"" + purpose + "\", location: Point(x: " + coordinate(location.x) +
           ", y: " + coordinate(location.y) + "))";
}

HideDistractions::HideDistractions(std::weak_ptr<KRTErasquillController> erasquillController, ElementTextStatePtr elementTextState)
    : erasquillController_(std::move(erasquillController)),
      elementTextState_(elementTextState ? std::move(elementTextState) : ElementTextState::make()) {}

// A previous rect leads to the viewport, whose text can't be diffed against the rect's, so the
// model then gets it whole.
KRTElementTextRegion HideDistractions::regionAfter(const std::optional<KRTElementTextResult>& previous) {
    if (previous && previous->region() == KRTElementTextRegion::entirePage()) return KRTElementTextRegion::entirePage();
    return KRTElementTextRegion::viewport();
}

std::string HideDistractions::textToShow(const KRTElementTextResult& result, const std::optional<KRTElementTextResult>& previous) {
    if (!result.isDiffable(previous, kMaximumDiffChangeRatio)) return result.content();
    return result.unifiedDiff(previous, kDiffContextLines).value_or("No differences found");
}

// One invocation, carried from step to step on the main queue.
struct HideDistractions::Call : std::enable_shared_from_this<HideDistractions::Call> {
    // Weak until start locks it: a controller gone by then is answered with "Invalid state" and
    // isn't kept alive by a queued call.
    std::weak_ptr<KRTErasquillController> weakController;
    ElementTextStatePtr state;
    Arguments arguments;
    ToolCompletion completion;
    std::shared_ptr<KRTErasquillController> controller;
    std::shared_ptr<outside::webengine::WebView> view;
    std::int64_t count = 0;

    void finish(Value::Dictionary output) { completion(KRTToolOutputConvertible::toToolOutput(std::move(output))); }
    void fail(const char* message) { finish(Value::Dictionary{{"error", Value(message)}}); }

    void start() {
        controller = weakController.lock();
        view = controller ? controller->webView() : nullptr;
        if (!view) return fail("Invalid state");
        // The captured self keeps the call alive once start has returned, and the later steps pass
        // it on the same way. This needs a Call owned by a shared_ptr, as invoke makes it.
        controller->startErasquillingWithCompletionHandler([self = shared_from_this()](KRTUserDefinedContentBlockerPtr blocker) {
            if (!blocker) return self->fail("Unable to hide distractions at this time");
            self->controller->updateSelectionToPoint({self->arguments.location.x, self->arguments.location.y}, [self] { self->hide(); });
        });
    }

    void hide() {
        controller->hideSelectedElementAnimated(true);
        // Counted before the session ends, because the number belongs to the current session. It
        // also decides whether anything is saved: 0 ends the session with false and is answered as
        // an error.
        count = static_cast<std::int64_t>(controller->numberOfChangesFromCurrentSession());
        controller->endErasquillingAndSaveChanges(count > 0);
        if (count <= 0) return fail("No distractions were found or hidden at the specified location");
        // The engine takes the hide asynchronously (after the element's picture, when its text
        // is read from one), and the page's text read before then still holds the hidden
        // element: the model would be told the page without it while it is there (a wrong
        // result). A question about the page's hidden elements is answered only after the hides
        // asked for before it, so the text is read once it is answered, or after kPageTookHideDeadline
        // whatever came of it.
        auto once = std::make_shared<bool>(false);
        // The engine's answer and the deadline both lead here, and the first to come reads the
        // page; the second finds the flag set and does nothing. Both run on the main queue, so a
        // plain bool is enough.
        auto read = [self = shared_from_this(), once] {
            if (!std::exchange(*once, true)) self->readPage();
        };
        outside::webengine::numberOfVisibilityAdjustmentRects(*view, [read](outside::Result<std::uint64_t>) { outside::dispatch::Queue::main()->async(read); });
        // The timer isn't cancelled by an earlier answer, so it holds the call, its controller and
        // its view until it fires.
        outside::dispatch::Queue::main()->after(kPageTookHideDeadline, read);
    }

    void readPage() {
        auto region = regionAfter(state->previousResult);
        elementText(*view, region, false, [self = shared_from_this(), region](std::optional<KRTElementTextResult> result) {
            // The hide is already saved by now, so a failed reading still reports the count, and
            // the shared state stays as it was.
            if (!result) return self->finish(Value::Dictionary{{"hiddenElementCount", Value(self->count)}});
            // Compared before update records the new extraction, which would otherwise be diffed
            // against itself. previousResult is looked up afresh, and a region that no longer
            // matches simply gives the whole text.
            std::string text = textToShow(*result, self->state->previousResult);
            self->state->update(*result, text, self->arguments.debugDescription());
            const char* key = region == KRTElementTextRegion::entirePage() ? "entirePageElements" : "viewportElements";
            self->finish(Value::Dictionary{{"hiddenElementCount", Value(self->count)}, {key, Value(wrapInSentinel(text, generateSentinel()))}});
        });
    }
};

void HideDistractions::invoke(Arguments arguments, ToolCompletion completion) {
    logToolInvoked(kName, arguments.debugDescription());
    auto call = std::make_shared<Call>();
    call->weakController = erasquillController_;
    call->state = elementTextState_;
    call->arguments = std::move(arguments);
    call->completion = std::move(completion);
    outside::dispatch::Queue::main()->async([call] { call->start(); });
}

}  // namespace KRTAgentTools
