/*
 * Carries out the work the page probes have in common, from building their scripts to answering
 * with text. composeProbeScript joins the shared fragments with a probe's own body; runProbe
 * counts the call, runs the script from the main queue and hands its value to a reader such as
 * headerAndContent. While a script runs, its filterText posts page strings to ProbeFilterHandler,
 * which sends them through filter and replies with the result. A handler must therefore be
 * registered in the probe world beforehand; without one, each posted string counts as blocked. The
 * functions at the end decode generated arguments.
 */
#include "Panemoor/AgentTools/KRTAgentToolsProbes.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/AgentTools/KRTAgentTools.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/WebEngine/ExtractedStringFilter.h"

namespace webengine = outside::webengine;
using outside::Value;
using outside::log::Priv;

namespace KRTAgentTools {

ProbeCallTracker::ProbeCallTracker(std::int64_t limit) : limit_(limit), sentinel_(generateSentinel()) {}

// fetch_add returns the count before this call, so concurrent calls each get their own number.
// With a limit of 2 the first two calls compute 1 and 2 and pass, the third computes 3 and is
// refused.
bool ProbeCallTracker::recordCall() { return callCount_.fetch_add(1) + 1 <= limit_; }

webengine::ContentWorldPtr probeContentWorld() {
    // Registration, removal and the default run of a probe all use this one object, so a script
    // looks for the handler in the world where it was added.
    static const auto world = webengine::ContentWorld::worldWithConfiguration({.name = "LumoraAgentProbe"});
    return world;
}

const std::string& filterTextScript() {
    // A missing handler, a rejected post, a reply that is not a string and the empty string that
    // ProbeFilterHandler sends for blocked text all end in null, so callers have one signal to
    // test. The name probeFilter in the script has to match kProbeFilterHandlerName.
    static const std::string script = R"JS(async function filterText(text) {
        const root = globalThis.lumora;
        const handler = root && root.messageHandlers ? root.messageHandlers.probeFilter : undefined;
        if (!handler) return null;
        let reply;
        try {
            reply = await handler.postMessage(String(text));
        } catch (e) {
            return null;
        }
        return typeof reply === 'string' && reply.length > 0 ? reply : null;
    })JS";
    return script;
}

const std::string& truncateCSSValueScript() {
    // Array.from splits the text by code point, so a cut never breaks a surrogate pair. A value
    // that CSS accepts for one of the listed properties is kept up to 250 characters and then cut
    // at the end; any other value is kept up to 50. Beyond that its first and last 25 stay around
    // an ellipsis, so 60 characters become 51.
    static const std::string script = R"JS(function truncateCSSValue(value) {
        const trimmed = String(value).trim();
        if (trimmed.length === 0) return null;
        const maxCSSValueLength = 250;
        const maxStringLength = 50;
        const properties = ['color', 'width', 'opacity', 'transition-duration', 'grid-template-columns', 'flex', 'grid-template-rows', 'grid-template-areas'];
        const chars = Array.from(trimmed);
        if (properties.some(p => CSS.supports(p, trimmed))) {
            return chars.length <= maxCSSValueLength ? trimmed : chars.slice(0, maxCSSValueLength).join('') + '\u2026';
        }
        if (chars.length <= maxStringLength) return trimmed;
        return chars.slice(0, 25).join('') + '\u2026' + chars.slice(chars.length - 25).join('');
    })JS";
    return script;
}

const std::string& selectorForElementScript() {
    // filteredSelectorForElement builds a semantic selector and, when asked, one with classes, id
    // and a data attribute. It uses the filter only if the two differ or the tag is not in
    // safeTagNames. A submit button with class a gives button and button.a; button.a is filtered,
    // and button is returned if that is blocked. An x-card element without such identifiers is
    // filtered as x-card and gives null if blocked. The fragment has to stand before the body,
    // because the const safeTagNames cannot be read until its declaration has run.
    static const std::string script = R"JS(// The engine's computed role; an engine that does not expose it gives the role the markup states.
    function roleOf(element) {
        if (typeof element.computedRole === 'string') return element.computedRole;
        return (element.getAttribute('role') || '').trim().split(/\s+/)[0].toLowerCase();
    }

    function selectorForElement(element, includeSiteSpecificIdentifiers) {
        const maxClasses = 5;
        const tag = element.tagName.toLowerCase();
        let selector = tag;
        if (includeSiteSpecificIdentifiers) {
            const classes = Array.from(element.classList).slice(0, maxClasses);
            if (classes.length > 0) selector += '.' + classes.map(c => CSS.escape(c)).join('.');
            const id = element.getAttribute('id');
            if (id) selector += '#' + CSS.escape(id);
        }
        if (tag === 'input' && element.type !== 'text') selector += '[type=' + element.type + ']';
        if (tag === 'button' && element.type !== 'submit') selector += '[type=' + element.type + ']';
        for (const name of ['open', 'hidden', 'inert']) if (element[name]) selector += '[' + name + ']';
        if (element.popover === 'auto' || element.popover === 'manual') selector += '[popover=' + element.popover + ']';
        for (const name of ['checked', 'selected', 'multiple', 'disabled', 'required']) if (element[name]) selector += '[' + name + ']';
        if (element.contentEditable === 'true' || element.contentEditable === 'false') selector += '[contenteditable=' + element.contentEditable + ']';
        // The role the engine computes, written where the markup states it: a selector must
        // select its element, and an implied role (a nav's "navigation") is no attribute to match,
        // nor is a stated role the engine does not take (an unknown one, or "none" on a control).
        const stated = element.getAttribute('role');
        const role = stated ? roleOf(element) : '';
        if (role && role === stated && role !== 'generic' && role !== 'none' && role !== 'presentation' && /^[a-z][a-z-]*$/.test(role))
            selector += '[role=' + role + ']';
        for (const name of ['aria-hidden', 'aria-modal']) {
            if ((element.getAttribute(name) || '').toLowerCase() === 'true') selector += '[' + name + '=true]';
        }
        for (const name of ['aria-expanded', 'aria-selected']) {
            const value = (element.getAttribute(name) || '').toLowerCase();
            if (value === 'true' || value === 'false') selector += '[' + name + '=' + value + ']';
        }
        const current = (element.getAttribute('aria-current') || '').toLowerCase();
        if (['page', 'step', 'location', 'date', 'time', 'true'].includes(current)) selector += '[aria-current=' + current + ']';
        if (includeSiteSpecificIdentifiers) {
            const data = Array.from(element.attributes).find(a => a.name.startsWith('data-'));
            if (data) {
                selector += data.value.length > 0 && data.value.length <= 40 ? '[' + data.name + '=' + CSS.escape(data.value) + ']' : '[' + data.name + ']';
            }
        }
        return selector;
    }

    const safeTagNames = new Set(['a', 'abbr', 'address', 'article', 'aside', 'audio', 'b', 'blockquote', 'body', 'br', 'button', 'canvas',
        'caption', 'cite', 'code', 'col', 'colgroup', 'data', 'datalist', 'dd', 'del', 'details', 'dfn', 'dialog', 'div', 'dl', 'dt', 'em',
        'fieldset', 'figcaption', 'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'head', 'header', 'hr', 'html', 'i',
        'iframe', 'img', 'input', 'ins', 'kbd', 'label', 'legend', 'li', 'link', 'main', 'map', 'mark', 'menu', 'meta', 'meter', 'nav',
        'noscript', 'object', 'ol', 'optgroup', 'option', 'output', 'p', 'picture', 'pre', 'progress', 'q', 's', 'samp', 'script', 'section',
        'select', 'small', 'source', 'span', 'strong', 'style', 'sub', 'summary', 'sup', 'table', 'tbody', 'td', 'template', 'textarea',
        'tfoot', 'th', 'thead', 'time', 'title', 'tr', 'track', 'u', 'ul', 'var', 'video', 'wbr']);

    async function filteredSelectorForElement(element, includeSiteSpecificIdentifiers) {
        const semantic = selectorForElement(element, false);
        const specific = includeSiteSpecificIdentifiers ? selectorForElement(element, true) : semantic;
        let toFilter = null;
        if (specific !== semantic) toFilter = specific;
        else if (!safeTagNames.has(element.tagName.toLowerCase())) toFilter = semantic;
        if (toFilter === null) return semantic;
        const filtered = await filterText(toFilter);
        if (filtered !== null) return filtered;
        return toFilter === semantic ? null : semantic;
    })JS";
    return script;
}

std::string composeProbeScript(std::string_view constants, std::string_view fragment, std::string_view body) {
    // The wrapper opened here is closed by the body, so a body without its closing call leaves the
    // script malformed. The constants come first because a const cannot be used before its
    // declaration has run. Fragment and body are joined without a separator; the caller supplies
    // one.
    std::string script = "return (async function() {\n    ";
    script += constants;
    script += "\n\n    ";
    script += filterTextScript();
    script += "\n\n    ";
    script += fragment;
    script += body;
    return script;
}

void ProbeFilterHandler::didReceiveScriptMessage(const webengine::ScriptMessage& message, webengine::ScriptReply reply) {
    const std::string* text = message.body.asString();
    if (!text) return reply(Value(std::string()));
    // The text is copied because the message is only a reference that need not outlive this call.
    // The view is locked inside the queued block, since it may go away before the block runs.
    outside::dispatch::Queue::main()->async([webView = webView_, reply = std::move(reply), text = *text]() mutable {
        auto view = webView.lock();
        if (!view) return reply(Value(std::string()));
        filter(std::move(text), view, [reply = std::move(reply)](std::optional<std::string> filtered) {
            reply(Value(filtered.value_or(std::string())));
        });
    });
}

std::shared_ptr<ProbeFilterHandler> registerProbeFilterHandler(const std::shared_ptr<webengine::WebView>& webView) {
    auto handler = std::make_shared<ProbeFilterHandler>(webView);
    auto& content = *webView->configuration().userContentController;
    // Removing first lets registration be repeated: the new handler never meets an older one under
    // the same name and world. The handler holds the view weakly, so giving it to the view's own
    // controller makes no ownership cycle.
    content.removeScriptMessageHandler(std::string(kProbeFilterHandlerName), probeContentWorld());
    content.addScriptMessageHandlerWithReply(handler, probeContentWorld(), std::string(kProbeFilterHandlerName));
    return handler;
}

void unregisterProbeFilterHandler(const std::shared_ptr<webengine::WebView>& webView) {
    webView->configuration().userContentController->removeScriptMessageHandler(std::string(kProbeFilterHandlerName), probeContentWorld());
}

void filter(std::string text, const std::shared_ptr<webengine::WebView>& webView, std::function<void(std::optional<std::string>)> done) {
    // The text is copied into the callback, not moved, since the same call also passes it to the
    // engine and the order in which arguments are evaluated is not fixed.
    webView->filterExtractedString(text, webengine::kExtractedStringFilterAll,
                                   [text, done = std::move(done)](std::optional<std::string> filtered) {
                                       // An empty result counts as blocked, so done gets either a
                                       // non-empty text or nothing.
                                       if (filtered && !filtered->empty()) return done(std::move(filtered));
                                       Velloway::intelligenceLog().error("Content blocked by the web engine's filters: {}",
                                                                         {outside::log::Hashed(text)});
                                       done(std::nullopt);
                                   });
}

void filterAndWrapInSentinel(std::string text, std::string sentinel, const std::shared_ptr<webengine::WebView>& webView,
                             std::function<void(std::optional<std::string>)> done) {
    filter(std::move(text), webView, [sentinel = std::move(sentinel), done = std::move(done)](std::optional<std::string> filtered) {
        if (!filtered) return done(std::nullopt);
        done(wrapInSentinel(*filtered, sentinel));
    });
}

std::optional<std::string> headerAndContent(const Value& value, const std::string& sentinel) {
    const auto* map = value.asDictionary();
    // A value that fails these header checks gives nothing, which runProbe turns into the failure
    // text.
    if (!map || map->empty()) return std::nullopt;
    auto header = map->find("header");
    if (header == map->end() || !header->second.isString()) return std::nullopt;
    std::string output = *header->second.asString();
    auto content = map->find("content");
    // Empty content leaves the header alone, with no empty fence after it. The header stays
    // outside the fence, so a probe script must not put page text into it.
    if (content != map->end() && content->second.isString() && !content->second.asString()->empty())
        output += "\n\n" + wrapInSentinel(*content->second.asString(), sentinel);
    return output;
}

// Without a tracker each call makes a new sentinel, so a caller takes it once per run and reuses
// the value.
std::string probeSentinel(const ProbeCallTrackerPtr& tracker) { return tracker ? tracker->sentinel() : generateSentinel(); }

// done is called once on each path: directly on the calling thread for a refused call or a missing
// page, otherwise from the script's callback. run.failureLogName is a string_view carried through
// the queue, so it must point to text that outlives this call, such as a literal.
void runProbe(const std::weak_ptr<webengine::WebView>& webView, const ProbeCallTrackerPtr& tracker, ProbeRun run, const std::string& script,
              Value::Dictionary arguments, std::function<std::optional<std::string>(const Value& value)> read,
              std::function<void(std::string)> done) {
    // Counting comes before the page check, so a call that finds no page still uses up one of the
    // allowed calls.
    if (tracker && !tracker->recordCall()) return done(std::string(kProbeCallLimitReached));
    auto view = webView.lock();
    if (!view) return done(run.noPageText);
    auto world = run.world ? run.world : probeContentWorld();
    // The closure holds the view strongly until the script has been started, and copies the script
    // text because it came by reference.
    outside::dispatch::Queue::main()->async([view, run = std::move(run), world, script, arguments = std::move(arguments),
                                             read = std::move(read), done = std::move(done)]() mutable {
        view->callAsyncJavaScript(script, arguments, std::nullopt, world,
                                  [run = std::move(run), read = std::move(read), done = std::move(done)](outside::Result<Value> value) {
                                      if (!value) {
                                          Velloway::intelligenceLog().error(std::string(run.failureLogName) + " failed: {}",
                                                                            {Priv(value.error().localizedDescription())});
                                          return done(run.failureText);
                                      }
                                      auto output = read(*value);
                                      done(output ? std::move(*output) : run.failureText);
                                  });
    });
}

std::string probeFloatText(double number) {
    // NaN and the infinities are handled first, because their texts hold neither a point nor an e
    // and would get ".0" added.
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, number);
    std::string out(text, end);
    // 42 is written as "42" and becomes "42.0", while "2.5" and "1e+20" already read as
    // floating-point and stay as they are.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::string probeNumberText(double number) {
    // The lower bound is included and the upper is not, because 2 to the power 63 is the first
    // double past the 64-bit range and casting it would be undefined. So 3.0 prints as "3" and
    // -0.0 as "0", while 1e20 fails the range test and prints as "1e+20".
    if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0)
        return std::to_string(static_cast<std::int64_t>(number));
    return probeFloatText(number);
}

}  // namespace KRTAgentTools

namespace KRTAgentTools::probeArguments {

outside::Result<std::string> requiredText(const outside::lm::GeneratedContent& content, std::string_view name) {
    return content.required<std::string>(name);
}

outside::Result<std::vector<std::string>> requiredTexts(const outside::lm::GeneratedContent& content, std::string_view name) {
    return content.required<std::vector<std::string>>(name);
}

std::optional<std::string> optionalText(const outside::lm::GeneratedContent& content, std::string_view name) {
    const auto* value = content.field(name);
    return value && value->isString() ? std::optional(*value->asString()) : std::nullopt;
}

std::optional<bool> optionalBool(const outside::lm::GeneratedContent& content, std::string_view name) {
    const auto* value = content.field(name);
    return value && value->isBool() ? value->asBool() : std::nullopt;
}

std::optional<std::vector<std::string>> optionalTexts(const outside::lm::GeneratedContent& content, std::string_view name) {
    const auto* value = content.field(name);
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& item : *value->asArray()) {
        // One item that is not text voids the whole list: ["a", 3] gives nothing, not ["a"]. An
        // empty array is still a list and comes back present, with no items.
        if (!item.isString()) return std::nullopt;
        texts.push_back(*item.asString());
    }
    return texts;
}

std::string joinedOrNil(const std::optional<std::vector<std::string>>& texts) {
    // Absent texts give "nil" and an empty list gives empty text, so a log line keeps the two
    // cases apart.
    if (!texts) return "nil";
    std::string joined;
    for (const auto& text : *texts) joined += (joined.empty() ? "" : ", ") + text;
    return joined;
}

outside::Value textsValue(const std::vector<std::string>& texts) {
    Value::Array array;
    for (const auto& text : texts) array.emplace_back(text);
    return Value(std::move(array));
}

}  // namespace KRTAgentTools::probeArguments
