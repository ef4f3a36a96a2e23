/*
 * Decodes a command's JSON arguments on the main queue, hands them to one of three handlers and
 * passes the reply on through chained callbacks without blocking. What ties the commands together
 * is a per-view cache of the last successful extraction: get_page_content and page_interactions
 * both read their starting options from it and replace it, and evaluate_javascript resolves its
 * frame through it, so it needs one of the other two to have succeeded first. An interaction run
 * and the wait after it are small self-owning objects whose pending callbacks keep them alive.
 * Page replies end in replyWithPage, which adds the URL and title.
 */
#include "Panemoor/AutomationCommands/KRTAutomationCommandDispatcher.h"

#include <cmath>
#include <functional>
#include <map>

#include "Outside/Base/Coding.h"
#include "Outside/Base/CodingSupport.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/AgentTools/VellowayTextDiff.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Panemoor/PageInteraction/KRTElementTextResult.h"

using namespace std::chrono_literals;
using outside::Result;
using outside::Value;
using outside::webengine::WebView;
using Dispatcher = KRTAutomationCommandDispatcher;

namespace {

using WebViewPtr = std::shared_ptr<WebView>;

// The latest successful extraction on a web view: its text, the options that made it and the
// engine's result, through which "evaluate_javascript" finds the frame of a node.
struct CachedExtraction {
    CachedExtraction(std::string content, ExtractionParams params, KRTTextExtractionResultPtr resultObject)
        : content(std::move(content)), params(std::move(params)), resultObject(std::move(resultObject)) {}
    // The three members are const and stored as one unit, so whoever holds an entry sees a text,
    // options and result that belong together, even after a later extraction has replaced the
    // entry in the cache.
    const std::string content;
    const ExtractionParams params;
    const KRTTextExtractionResultPtr resultObject;
};
using CachedExtractionPtr = std::shared_ptr<const CachedExtraction>;

// One entry per web view, held weakly: an entry ends with its view. Main queue only.
std::map<std::weak_ptr<WebView>, CachedExtractionPtr, std::owner_less<std::weak_ptr<WebView>>>& sharedExtractionCache() {
    // Keys are ordered by owner rather than by address, so an entry keeps its place in the map
    // after its view has gone. That is what lets the next line find expired entries and erase them
    // on each access.
    static std::map<std::weak_ptr<WebView>, CachedExtractionPtr, std::owner_less<std::weak_ptr<WebView>>> cache;
    std::erase_if(cache, [](const auto& entry) { return entry.first.expired(); });
    return cache;
}

// Null when the view has had no successful extraction yet. The returned pointer shares ownership,
// so it stays usable across asynchronous steps while the cache moves on.
CachedExtractionPtr cachedExtraction(const WebViewPtr& view) {
    auto& cache = sharedExtractionCache();
    auto it = cache.find(view);
    return it == cache.end() ? nullptr : it->second;
}

// Replaces the view's whole entry. Callers reach this only with a successful result, so a failed
// extraction leaves the earlier text, options and node lookup in force.
void storeExtraction(const WebViewPtr& view, std::string content, ExtractionParams params, KRTTextExtractionResultPtr result) {
    sharedExtractionCache()[view] = std::make_shared<const CachedExtraction>(std::move(content), std::move(params), std::move(result));
}

// None when encoding fails or the encoded text is not valid UTF-8; jsonString and errorReply build
// their fallbacks on that.
std::optional<std::string> writeJSON(const Value::Dictionary& object) {
    auto text = outside::json::encode(Value(object), false, false);
    if (!text || !outside::coding::isValidUTF8(*text)) return std::nullopt;
    // As the platform's writer does: a solidus only ever stands inside a string, where "\/" means it.
    std::string escaped;
    // A lower bound only: each solidus adds one character, so "a/b" grows from three characters to
    // four.
    escaped.reserve(text->size());
    for (char c : *text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The pointer leads into `object` and lasts no longer than it does. An absent key and a member
// that is not a string both give null, so callers treat them alike.
const std::string* text(const Value::Dictionary& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : it->second.asString();
}

std::optional<bool> boolean(const Value::Dictionary& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? std::nullopt : it->second.asBool();
}

// Accepts a whole number however the JSON spelled it: 15 and 15.0 both give 15, while 15.5, a
// string or an absent key gives none.
std::optional<std::int64_t> integral(const Value::Dictionary& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (auto i = it->second.asInt64()) return i;
    if (it->second.type() != Value::Type::Real) return std::nullopt;
    double d = *it->second.asDouble();
    // NaN fails the first test because it never equals itself, and infinity fails the second. The
    // bound lies just under 2^63 (about 9.223e18), which keeps the cast below within the range of
    // int64.
    if (std::trunc(d) != d || !(std::fabs(d) < 9.2e18)) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

// Both members numbers: the pair.
std::optional<std::pair<double, double>> pointValue(const Value::Dictionary& object, const char* key) {
    auto it = object.find(key);
    const Value::Dictionary* point = it == object.end() ? nullptr : it->second.asDictionary();
    if (!point) return std::nullopt;
    auto x = point->find("x"), y = point->find("y");
    // A half-given point counts as no point: {"x": 10, "y": "20"} gives none, and the interaction
    // is then left without a location or scroll delta.
    if (x == point->end() || y == point->end() || !x->second.isNumber() || !y->second.isNumber()) return std::nullopt;
    return std::pair{*x->second.asDouble(), *y->second.asDouble()};
}

std::string committedURLText(const WebView& view) {
    auto url = lumora_committedURL(view);
    return url ? url->absoluteString() : std::string();
}

// The title as the page shows it, read in the browser's world.
void pageTitle(const WebViewPtr& view, std::function<void(std::string)> completion) {
    view->evaluateJavaScript("document.title", std::nullopt, outside::webengine::ContentWorld::defaultClientWorld(),
                             [completion = std::move(completion)](Result<Value> title) {
                                 // A failed evaluation or a title that is not text becomes an
                                 // empty string, so the reply is still sent.
                                 completion(title && title->asString() ? *title->asString() : std::string());
                             });
}

// Finishes a reply that already holds the command's own members. The URL is taken at once but the
// title arrives in a later callback, so `reply` moves into that callback, which is mutable in
// order to add to it.
void replyWithPage(const WebViewPtr& view, Value::Dictionary reply, Dispatcher::Completion completion) {
    reply["url"] = Value(committedURLText(*view));
    pageTitle(view, [reply = std::move(reply), completion = std::move(completion)](std::string title) mutable {
        reply["title"] = Value(std::move(title));
        completion(Dispatcher::jsonString(reply));
    });
}

}  // namespace

// MARK: - Dispatch

void KRTAutomationCommandDispatcher::performCommandForWebView(const WebViewPtr& webView, const std::string& commandName,
                                                              const std::string& arguments, Completion completionHandler) const {
    // The lambda owns copies of the strings and a shared pointer to the view, since the caller's
    // references may be gone by the time the queue runs it.
    outside::dispatch::Queue::main()->async([webView, commandName, arguments, completionHandler = std::move(completionHandler)] {
        dispatchCommand(webView, commandName, arguments, completionHandler);
    });
}

void KRTAutomationCommandDispatcher::dispatchCommand(const WebViewPtr& webView, const std::string& commandName, const std::string& arguments,
                                                     Completion completion) {
    // Checked before decoding, so malformed bytes, malformed JSON and JSON that is not an object,
    // such as [1], all get the same reply.
    if (!outside::coding::isValidUTF8(arguments)) return completion(errorReply("Invalid arguments JSON"));
    auto parsed = outside::json::decode(arguments);
    if (!parsed || !parsed->asDictionary()) return completion(errorReply("Invalid arguments JSON"));
    // `args` refers into the local `parsed`, which dies when this function returns, while the
    // handlers finish later. A handler must therefore copy what it needs from `args` before it
    // returns and must not capture the reference in a callback.
    const Arguments& args = *parsed->asDictionary();
    if (commandName == "get_page_content") return handleGetPageContent(webView, args, std::move(completion));
    if (commandName == "page_interactions") return handlePageInteractions(webView, args, std::move(completion));
    if (commandName == "evaluate_javascript") return handleEvaluateJavaScript(webView, args, std::move(completion));
    completion(errorReply("Unknown command: " + commandName));
}

// Also the way out for replies carrying page text: if that text cannot be written, the caller gets
// an error reply instead of nothing.
std::optional<std::string> KRTAutomationCommandDispatcher::jsonString(const Value::Dictionary& reply) {
    if (auto text = writeJSON(reply)) return text;
    return errorReply("Failed to serialize result");
}

std::optional<std::string> KRTAutomationCommandDispatcher::errorReply(const std::string& message) {
    return writeJSON(Value::Dictionary{{"error", Value(message)}});
}

std::string KRTAutomationCommandDispatcher::normalizedNodeIdentifier(std::string identifier) {
    // The order matters: "uid:" has to go before "id:", or "uid:42" would lose only its last three
    // prefix characters and end as "u42". Stacked prefixes work too, so "uid=node-7" becomes "7".
    for (std::string_view prefix : {"node-", "uid=", "uid:", "id:", "node:"}) {
        for (auto at = identifier.find(prefix); at != std::string::npos; at = identifier.find(prefix, at)) identifier.erase(at, prefix.size());
    }
    return identifier;
}

// MARK: - get_page_content

ExtractionParams KRTAutomationCommandDispatcher::makeExtractionParams(const Arguments& arguments, const std::optional<ExtractionParams>& previous) {
    // Starts from the options of the last successful extraction and overrides only what this call
    // gives. After a call with {"format": "markdown"}, one with {"includeRects": true} yields
    // markdown with rectangles. An argument of the wrong type is treated as absent and leaves the
    // earlier value.
    ExtractionParams params = previous.value_or(ExtractionParams{});
    auto takeText = [&](const char* key, std::string& field) {
        if (auto t = text(arguments, key)) field = *t;
    };
    auto takeBool = [&](const char* key, bool& field) { field = boolean(arguments, key).value_or(field); };
    takeText("format", params.format);
    takeText("region", params.region);
    takeText("nodeIds", params.nodeIds);
    takeBool("includeURLs", params.includeURLs);
    takeBool("shortenURLs", params.shortenURLs);
    takeBool("includeRects", params.includeRects);
    takeBool("includeEventListeners", params.includeEventListeners);
    takeBool("includeSelectOptions", params.includeSelectOptions);
    takeBool("includeAccessibilityAttributes", params.includeAccessibilityAttributes);
    // Kept as given, even when zero or negative; extractionConfiguration raises it to at least 1
    // when the extraction is built.
    params.maxWordsPerParagraph = integral(arguments, "maxWordsPerParagraph").value_or(params.maxWordsPerParagraph);
    takeBool("includeSubframes", params.includeSubframes);
    return params;
}

KRTTextExtractionConfiguration KRTAutomationCommandDispatcher::extractionConfiguration(const ExtractionParams& params,
                                                                                     outside::webengine::Rect bounds) {
    KRTTextExtractionConfiguration configuration;
    // An empty rectangle is the whole page.
    if (params.region == "viewport") configuration.rect = bounds;
    using Format = KRTTextExtractionOutputFormat;
    // Unrecognised text is no error here: an unknown format falls back to textTree, and an unknown
    // `nodeIds` below falls back to 2, the level "interactive" gets.
    configuration.outputFormat = params.format == "html" ? Format::html : params.format == "markdown" ? Format::markdown
                               : params.format == "json" ? Format::json : params.format == "plainText" ? Format::plainText : Format::textTree;
    configuration.useMarkdownFormat = configuration.outputFormat == Format::markdown;
    configuration.nodeIdentifierInclusion = params.nodeIds == "none" ? 0 : params.nodeIds == "editable" ? 1 : params.nodeIds == "allContainers" ? 3 : 2;
    // `includeURLs` wins: when it is false, `shortenURLs` has no effect.
    configuration.urlRepresentation = !params.includeURLs ? KRTTextExtractionURLRepresentation::noURLs : params.shortenURLs ? KRTTextExtractionURLRepresentation::shortenedURLs : KRTTextExtractionURLRepresentation::fullURLs;
    configuration.includeClickEventListeners = params.includeEventListeners;
    // The categories are cleared only when listeners are not wanted; otherwise they keep the
    // configuration's default.
    if (!params.includeEventListeners) configuration.eventListenerCategories = KRTTextExtractionEventListenerCategoryNone;
    configuration.includeSelectOptions = params.includeSelectOptions;
    configuration.includeRects = params.includeRects;
    configuration.includeAccessibilityAttributes = params.includeAccessibilityAttributes;
    configuration.maxWordsPerParagraph = std::max<std::int64_t>(params.maxWordsPerParagraph, 1);
    configuration.disableFiltering = true;
    return configuration;
}

// Depth first: a root with children A (which contains B) and C appends A, B, C.
void KRTAutomationCommandDispatcher::collectFrameInfos(const KRTFrameTreeNode& node, std::vector<outside::webengine::FrameInfo>& frameInfos) {
    for (const auto& child : node.children) {
        frameInfos.push_back(child.info);
        collectFrameInfos(child, frameInfos);
    }
}

// Completes with the text and the engine's result, or with an error when the engine gives no
// result. It does not touch the cache; storing is left to the callers, which know whether the
// result should become the new baseline.
void KRTAutomationCommandDispatcher::runExtraction(const ExtractionParams& params, const WebViewPtr& webView, ExtractionCompletion completion) {
    auto configuration = extractionConfiguration(params, {0, 0, webView->frame().width, webView->frame().height});
    auto extract = [webView, completion = std::move(completion)](KRTTextExtractionConfiguration configuration) {
        lumora_textExtractionResultWithConfiguration(*webView, configuration, [completion](KRTTextExtractionResultPtr result) {
            if (!result)
                return completion(outside::Error(kErrorDomain, -1, {{std::string(outside::ErrorKey::localizedDescription), Value("Text extraction returned no result")}}));
            completion(std::pair{result->textContent, result});
        });
    };
    if (!params.includeSubframes) return extract(std::move(configuration));
    // Subframes need a second asynchronous step, because the frame list must be in the
    // configuration before the extraction starts. If no frame tree comes back, the extraction
    // still runs, without additional frames.
    lumora_getFrameTree(*webView, [extract = std::move(extract), configuration](std::optional<KRTFrameTreeNode> root) mutable {
        if (root) {
            std::vector<outside::webengine::FrameInfo> frameInfos;
            collectFrameInfos(*root, frameInfos);
            configuration.additionalFrames = std::move(frameInfos);
        }
        extract(std::move(configuration));
    });
}

void KRTAutomationCommandDispatcher::handleGetPageContent(const WebViewPtr& webView, const Arguments& args, Completion completion) {
    auto previous = cachedExtraction(webView);
    auto params = makeExtractionParams(args, previous ? std::optional(previous->params) : std::nullopt);
    runExtraction(params, webView, [webView, params, completion = std::move(completion)](auto extracted) {
        if (!extracted) return completion(errorReply("Text extraction failed: " + extracted.error().localizedDescription()));
        auto [content, result] = std::move(*extracted);
        // Stored by copy, before `content` is moved into the reply on the next line. Because this
        // comes after the failure check, the options of a failed call are not carried over to the
        // next one.
        storeExtraction(webView, content, params, result);
        replyWithPage(webView, Value::Dictionary{{"format", Value(params.format)}, {"content", Value(std::move(content))}}, completion);
    });
}

// MARK: - page_interactions

namespace {

// `uid` arrives as a named argument and is not spliced into the source. CSS.escape is needed
// because an id selector cannot begin with a bare digit: "#42" would be a syntax error. Scrolling
// is instant, so the element is in place before the interaction follows.
constexpr const char* kScrollIntoViewScript =
    "const safe = CSS.escape(uid);\n"
    "const el = document.querySelector('[data-uid=\"' + safe + '\"], #' + safe);\n"
    "if (el && el.scrollIntoView) el.scrollIntoView({block: 'center', behavior: 'instant'});\n"
    "return null;";

// The accepted "type" names. A name missing here stops the run with "Unknown interaction type".
const std::map<std::string, std::int64_t>& interactionActions() {
    static const std::map<std::string, std::int64_t> actions{
        {"click", KRTWebViewInteraction::Click},     {"selectText", KRTWebViewInteraction::SelectText},
        {"selectMenuItem", KRTWebViewInteraction::SelectMenuItem}, {"type", KRTWebViewInteraction::TypeText},
        {"keyPress", KRTWebViewInteraction::KeyPress}, {"scroll", KRTWebViewInteraction::Scroll},
        {"hover", KRTWebViewInteraction::Hover},     {"highlightText", KRTWebViewInteraction::HighlightText}};
    return actions;
}

void sleepThen(outside::dispatch::Duration d, std::function<void()> work) { outside::dispatch::Queue::main()->after(d, std::move(work)); }

// One page_interactions call, run as a chain: start, then next and pause for each entry, then
// settle and extract. Each asynchronous step captures shared_from_this, which is all that keeps
// the object alive, so it has to be created with make_shared.
struct InteractionRun : std::enable_shared_from_this<InteractionRun> {
    WebViewPtr view;
    std::vector<Value::Dictionary> interactions;
    bool fullText = false;
    KRTTextExtractionResultPtr context;
    // The entry being worked on and also the number finished, since only pause advances it. If the
    // second of three entries fails, the reply says successful 1, requested 3.
    std::size_t index = 0;
    std::vector<std::string> steps;
    std::optional<std::string> failureReason;
    Dispatcher::Completion completion;

    // Takes a fresh extraction of the visible area as the context in which the interactions find
    // their nodes. It is not stored in the cache, so the final report still compares with the text
    // the caller last received. The same context serves all entries of the run.
    void start() {
        KRTTextExtractionConfiguration configuration;
        configuration.rect = {0, 0, view->frame().width, view->frame().height};
        configuration.nodeIdentifierInclusion = 2;
        configuration.includeClickEventListeners = true;
        configuration.disableFiltering = true;
        lumora_textExtractionResultWithConfiguration(*view, configuration, [self = shared_from_this()](KRTTextExtractionResultPtr result) {
            self->context = std::move(result);
            self->next();
        });
    }

    // A failure ends the remaining entries but not the reply: the page is still settled and
    // extracted, because earlier entries may already have changed it.
    void stop(std::string reason) {
        failureReason = std::move(reason);
        settle();
    }

    void next() {
        // Reached after the last entry, and at once for an empty list, which then simply reports
        // the page.
        if (index == interactions.size()) return settle();
        const auto& entry = interactions[index];
        const std::string* type = text(entry, "type");
        // Entries are checked only when their turn comes, so a bad one stops the run after those
        // before it have been carried out.
        if (!type) return stop("Interaction missing 'type'");
        std::optional<std::string> node;
        if (auto n = text(entry, "node")) node = Dispatcher::normalizedNodeIdentifier(*n);
        const std::string* textValue = text(entry, "text");
        const std::string* value = text(entry, "value");
        bool pressReturn = boolean(entry, "pressReturn").value_or(false);
        bool scrollToVisible = boolean(entry, "scrollToVisible").value_or(false);

        KRTWebViewInteraction interaction;
        interaction.extractionContext = context;
        auto action = interactionActions().find(*type);
        if (action == interactionActions().end()) return stop("Unknown interaction type: " + *type);
        interaction.action = action->second;
        if (*type == "type") interaction.replaceAll = boolean(entry, "replaceAll").value_or(false);
        if (auto delta = pointValue(entry, "scrollDelta")) interaction.setScrollDelta(delta->first, delta->second);
        if (auto point = pointValue(entry, "point")) interaction.setLocation(point->first, point->second);
        interaction.nodeIdentifier = node.value_or(std::string());
        // Typing and key presses read their text from "value", the other types from "text". An
        // absent member becomes an empty string.
        const std::string* given = (*type == "type" || *type == "keyPress") ? value : textValue;
        interaction.text = given ? *given : std::string();
        std::optional<std::string> menuItem;
        if (*type == "selectMenuItem" && textValue) menuItem = *textValue;
        bool typeThenReturn = *type == "type" && pressReturn;

        // Captures copies, since it may run after the scroll script has returned, when the locals
        // of next are gone.
        auto perform = [self = shared_from_this(), interaction, menuItem, typeThenReturn] {
            lumora_performInteraction(*self->view, interaction,
                                      [self, menuItem, typeThenReturn](bool success, std::optional<std::string> message) {
                                          if (!success) return self->stop(message.value_or("Interaction failed"));
                                          if (menuItem) self->steps.push_back("Selected \"" + *menuItem + "\" in select element");
                                          else if (message) self->steps.push_back(*message);
                                          // For "type" with `pressReturn`, a Return key press
                                          // follows as part of the same entry. It names no node,
                                          // and its outcome is not looked at: the entry counts as
                                          // finished either way.
                                          if (!typeThenReturn) return self->pause();
                                          KRTWebViewInteraction returnKey;
                                          returnKey.extractionContext = self->context;
                                          returnKey.action = KRTWebViewInteraction::KeyPress;
                                          returnKey.text = "Return";
                                          lumora_performInteraction(*self->view, returnKey, [self](bool, std::optional<std::string>) { self->pause(); });
                                      });
        };
        // Scrolling needs a node to scroll to, so an entry that gives only a point goes straight
        // to the interaction. The script's result is ignored, and the interaction is tried even
        // when no element matched.
        if (!scrollToVisible || !node) return perform();
        view->callAsyncJavaScript(kScrollIntoViewScript, Value::Dictionary{{"uid", Value(*node)}}, std::nullopt,
                                  outside::webengine::ContentWorld::pageWorld(), [perform](Result<Value>) { perform(); });
    }

    void pause() {
        ++index;
        // Gives the page 400 ms to react before the next entry, and also after the last one,
        // before settling begins.
        sleepThen(400ms, [self = shared_from_this()] { self->next(); });
    }

    void settle() {
        Dispatcher::waitForPageToSettle(view, [self = shared_from_this()] { self->extract(); });
    }

    void extract() {
        auto entry = cachedExtraction(view);
        ExtractionParams params = entry ? entry->params : ExtractionParams{};
        // Taken before the new extraction is stored, as storing replaces the entry that holds the
        // text to compare with. With no earlier extraction this stays empty and the report is the
        // full text.
        std::optional<std::string> previousText = entry ? std::optional(entry->content) : std::nullopt;
        Dispatcher::runExtraction(params, view, [self = shared_from_this(), params, previousText](auto extracted) {
            std::string content;
            if (!extracted) {
                // A failed extraction does not turn the reply into an error: the interactions did
                // happen, so their counts and steps are still reported, with this note as the
                // content.
                content = "(extraction failed: " + extracted.error().localizedDescription() + ")";
            } else {
                auto [newText, result] = std::move(*extracted);
                // Makes this text the baseline for the next report, and this result the one in
                // which evaluate_javascript looks up its node.
                storeExtraction(self->view, newText, params, result);
                content = Dispatcher::pageChangeReport(newText, previousText, self->fullText);
            }
            Value::Dictionary reply{{"successful", Value(static_cast<std::int64_t>(self->index))},
                                    {"requested", Value(static_cast<std::int64_t>(self->interactions.size()))},
                                    {"format", Value(params.format)},
                                    {"content", Value(std::move(content))}};
            if (self->failureReason) reply["failureReason"] = Value(*self->failureReason);
            if (!self->steps.empty()) {
                Value::Array steps;
                for (const auto& step : self->steps) steps.emplace_back(step);
                reply["steps"] = Value(std::move(steps));
            }
            replyWithPage(self->view, std::move(reply), std::move(self->completion));
        });
    }
};

struct SettleWait : std::enable_shared_from_this<SettleWait> {
    WebViewPtr view;
    outside::dispatch::TimePoint start;
    outside::dispatch::TimePoint deadline;
    std::function<void()> completion;

    // Polls every 50 ms until a load is seen or 800 ms have passed. With no navigation the wait
    // costs about 0.8 s; a load already under way passes on at once.
    void awaitStart() {
        if (outside::dispatch::now() - start < 800ms && !view->isLoading()) return sleepThen(50ms, [self = shared_from_this()] { self->awaitStart(); });
        // The 30 s are counted from here, not from `start`, so the whole wait can last nearly 31
        // s.
        deadline = outside::dispatch::now() + 30s;
        awaitLoad();
    }
    void awaitLoad() {
        if (view->isLoading() && outside::dispatch::now() < deadline) return sleepThen(100ms, [self = shared_from_this()] { self->awaitLoad(); });
        // Runs both when loading ends and when the deadline passes, without telling which, so the
        // page may still be loading.
        completion();
    }
};

}  // namespace

void KRTAutomationCommandDispatcher::handlePageInteractions(const WebViewPtr& webView, const Arguments& args, Completion completion) {
    auto run = std::make_shared<InteractionRun>();
    auto it = args.find("interactions");
    const Value::Array* list = it == args.end() ? nullptr : it->second.asArray();
    if (!list) return completion(errorReply("Missing 'interactions' array"));
    for (const auto& item : *list) {
        // All items are checked before anything is performed, so one item that is not an object
        // refuses the whole command.
        if (!item.asDictionary()) return completion(errorReply("Missing 'interactions' array"));
        run->interactions.push_back(*item.asDictionary());
    }
    if (!lumora_isInteractionSupported(*webView)) return completion(errorReply("Page interaction is unavailable"));
    run->view = webView;
    run->fullText = boolean(args, "fullText").value_or(false);
    // Moved only after the last check, because the error replies above still need it.
    run->completion = std::move(completion);
    run->start();
}

void KRTAutomationCommandDispatcher::waitForPageToSettle(const WebViewPtr& webView, std::function<void()> completion) {
    auto wait = std::make_shared<SettleWait>();
    wait->view = webView;
    wait->start = outside::dispatch::now();
    wait->completion = std::move(completion);
    wait->awaitStart();
}

std::string KRTAutomationCommandDispatcher::pageChangeReport(const std::string& newText, const std::optional<std::string>& previousText,
                                                             bool fullText) {
    if (fullText || !previousText) return newText;
    double ratio = Velloway::lineChangeRatio(*previousText, newText);
    // Cut down, not rounded: a ratio of 0.625 reads "62%", and a very small change can read "0%"
    // yet still carry a diff.
    std::string percent = std::to_string(static_cast<std::int64_t>(ratio * 100));
    if (ratio == 0) return "(no changes)";
    // Exactly half the lines changed still gives a diff; only more than half gives the full text.
    if (ratio > 0.5) return "[full update \u2014 " + percent + "% changed]\n" + newText;
    auto diff = Velloway::unifiedDiff(*previousText, newText, 2);
    if (!diff) return "(no changes)";
    return "[diff \u2014 " + percent + "% changed]\n" + *diff;
}

// MARK: - evaluate_javascript

namespace {

// The caller's script runs as the body of an inner async function, so that a value of undefined
// can be told from null (the engine hands both back as null).
std::string envelopedScript(const std::string& expression) {
    // The script is a function body, so it has to return its value: "return 1 + 1" gives {value:
    // 2}, while "1 + 1" alone gives {undefined: true}. The line break after it keeps a trailing //
    // comment from swallowing the closing brace.
    return "const __krtValue = await (async () => {\n" + expression + "\n})();\nreturn __krtValue === undefined ? {undefined: true} : {value: __krtValue};";
}

}  // namespace

std::string KRTAutomationCommandDispatcher::resultText(const std::optional<Value>& value) {
    if (!value) return "undefined";
    // Text goes out without quotes, so a script returning the string "undefined" reads the same as
    // one returning nothing.
    if (auto s = value->asString()) return *s;
    if (value->asDictionary()) {
        if (auto json = writeJSON(*value->asDictionary())) return *json;
    } else if (auto json = outside::json::encode(*value, false, false); json && outside::coding::isValidUTF8(*json)) {
        // The platform's writer again: a solidus stands only inside a string, written "\/".
        std::string escaped;
        escaped.reserve(json->size());
        for (char c : *json) {
            if (c == '/') escaped += '\\';
            escaped += c;
        }
        return escaped;
    }
    // Reached when the value could not be written as valid JSON text; the reply then carries a
    // description instead of failing.
    return value->debugDescription();
}

void KRTAutomationCommandDispatcher::handleEvaluateJavaScript(const WebViewPtr& webView, const Arguments& args, Completion completion) {
    const std::string* expression = text(args, "expression");
    if (!expression) return completion(errorReply("Missing required 'expression'"));
    const std::string* frameId = text(args, "frameId");
    if (!frameId || frameId->empty())
        return completion(errorReply("evaluate_javascript dispatcher path requires 'frameId'; main-frame execution is handled in the WebDriver layer."));
    auto entry = cachedExtraction(webView);
    if (!entry || !entry->resultObject) return completion(errorReply("No prior extraction available; call get_page_content before using frameId."));
    // The callback below holds this pointer as well, so the result outlives the lookup even if a
    // new extraction replaces the cache entry meanwhile.
    auto result = entry->resultObject;
    lumora_requestFrameInfoForNodeIdentifier(
        *result, normalizedNodeIdentifier(*frameId),
        [webView, result, script = envelopedScript(*expression), given = *frameId, completion = std::move(completion)](
            std::optional<outside::webengine::FrameInfo> frame) {
            if (!frame)
                return completion(errorReply("Failed to resolve frameId " + given +
                                             "; no frame corresponds to that uid. Call get_page_content again and retry with a current uid."));
            // The node was found but lies in the main frame, which this command does not serve, so
            // the script is not run.
            if (frame->isMainFrame)
                return completion(errorReply("frameId " + given +
                                             " does not identify a subframe: it resolved to the main frame. Pass the uid of an iframe (or of a "
                                             "node inside a subframe), or omit frameId to run in the main frame."));
            webView->callAsyncJavaScript(script, {}, frame->frameID, outside::webengine::ContentWorld::pageWorld(),
                                         [completion](Result<Value> value) {
                                             if (!value) return completion(errorReply("evaluate_javascript failed in subframe: " +
                                                                                      value.error().localizedDescription()));
                                             std::optional<Value> returned;
                                             if (auto envelope = value->asDictionary()) {
                                                 // An envelope without "value" is the {undefined:
                                                 // true} form; `returned` stays empty and resultText
                                                 // makes it "undefined".
                                                 if (auto v = envelope->find("value"); v != envelope->end()) returned = v->second;
                                             } else {
                                                 returned = std::move(*value);  // no envelope came back: the value as it is
                                             }
                                             // The result is always a string member, so an array
                                             // [1,2] arrives as the text "[1,2]" and the reader
                                             // has to decode it a second time.
                                             completion(jsonString(Value::Dictionary{{"result", Value(resultText(returned))}}));
                                         });
        });
}
