/*
 * Runs a model-driven agent that inspects the page shown in a web view and records selectors,
 * property names and values in a shared variable store. run() gathers the tools, starts the
 * transcript on the main queue and keeps the agent alive until finishRun() delivers the result.
 * The tools reach the agent through the weak closures of toolFunctions(), and proposed values are
 * checked by small scripts run in the page. FinishTool ends the run: it refreshes the ancestor
 * relations between stored selectors, then recordFinish() saves summary and scope under lock_ and
 * stops the controller. finishRun() reads them under the same lock, so they must be stored before
 * the controller is told to finish.
 */
#include "Panemoor/VimbleExtensionsController/KRTVimbleExtensionsPageAccessAgentController.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Velloway/AgentTools/KRTAgentTools.h"
#include "Outside/Velloway/AgentTools/KRTToolOutputConvertible.h"
#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Panemoor/AgentTools/KRTAgentToolFrame.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbeDocumentQuery.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbeDocumentStructure.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbeJavaScript.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbeStyleVariables.h"
#include "Panemoor/AgentTools/KRTAgentToolsProbes.h"
#include "Panemoor/WebViewHelpers/Interface/_Graphemes.h"

using outside::Error;
using outside::Result;
using outside::Value;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
namespace webengine = outside::webengine;
using Agent = KRTVimbleExtensionsPageAccessAgentController;

namespace {

constexpr const char* kDescription =
    "Inspects the structure and content of a web page to discover elements, selectors,\nand style values for use in extensions.";
constexpr const char* kFinishUsageDescription =
    "Call this only after all `add_unsafe_variable_tool` results have been received —\ndo not call it in the same parallel batch as "
    "add calls. Pass a brief summary of\nwhat was captured or why nothing was found, and a `scope` classifying the variables.";
// Handed to the tracker that run() makes anew and shares among its probe tools, so it is one
// figure for the run and not one for each tool.
constexpr std::int64_t kProbeCallLimit = 20;

struct FinishArguments {
    std::string summary;
    Agent::Scope scope = Agent::Scope::general;

    static GenerationSchema generationSchema() {
        // Made on first use and then shared. The keys "summary" and "scope" must match those read
        // in fromGeneratedContent().
        static const GenerationSchema schema(
            "FinishArguments", "",
            {SchemaField::required("summary", "Brief summary of captured variables or explanation of why nothing was found.",
                                   SchemaType::string()),
             SchemaField::required("scope",
                                   "Whether captured variables are general (likely to work across all sites) or site-specific (tied "
                                   "to this site's markup). If any variable is site-specific, use site-specific.",
                                   outside::lm::GenerableTraits<Agent::Scope>::schemaType())});
        return schema;
    }
    static Result<FinishArguments> fromGeneratedContent(const GeneratedContent& content) {
        auto summary = content.required<std::string>("summary");
        if (!summary) return std::move(summary).error();
        auto scope = content.required<Agent::Scope>("scope");
        if (!scope) return std::move(scope).error();
        return FinishArguments{std::move(*summary), *scope};
    }
    bool operator==(const FinishArguments&) const = default;
};

// Runs a fixed check script in the engine's client world, on the main queue; `done` runs there.
void runCheckScript(const std::weak_ptr<webengine::WebView>& weakView, const std::string& script, Value::Dictionary arguments,
                    std::function<void(Result<Value>)> done) {
    // The script is captured by reference and used after this function has returned, so it must
    // outlive the queued work. The callers pass the function-local statics from the end of this
    // file, and a temporary string would dangle. The view is captured weakly, so a waiting check
    // does not keep a closed page alive.
    outside::dispatch::Queue::main()->async([weakView, &script, arguments = std::move(arguments), done = std::move(done)]() mutable {
        auto view = weakView.lock();
        // A view that is gone is reported with the same error as an agent that is gone.
        if (!view) return done(Agent::error(Agent::ErrorCode::controllerDeallocated));
        view->callAsyncJavaScript(script, arguments, std::nullopt, webengine::ContentWorld::defaultClientWorld(), std::move(done));
    });
}

// A script's count may arrive as a floating-point number: 12.0 gives 12, while 2.5 gives no
// result.
std::optional<std::int64_t> integerResult(const Value& value) {
    if (value.isInteger()) return value.asInt64();
    if (auto d = value.asDouble(); d && *d == static_cast<double>(static_cast<std::int64_t>(*d))) return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

std::size_t characterCount(const std::string& text) {
    auto boundaries = lumora_graphemeBoundaries(text);
    // There is one more boundary than there are characters: "abc" has boundaries 0, 1, 2 and 3, so
    // four minus one gives 3. When no boundaries can be had, the count falls back to bytes, which
    // is higher for non-ASCII text.
    return boundaries ? boundaries->size() - 1 : text.size();
}

// Takes two hyphens followed by at least one more character, with letters and numbers of any
// script, "-" and "_" allowed. "--accent-color" and "--é" pass; "--", "accent" and "--a b" do not.
// This is narrower than CSS itself, which also allows escapes and other characters.
bool isCustomPropertyName(const std::string& name) {
    if (name.rfind("--", 0) != 0 || characterCount(name) < 3) return false;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(name.size());
    while (i < length) {
        UChar32 c;
        // Reads one code point and moves i past it, so the loop needs no increment of its own.
        // Ill-formed UTF-8 gives a negative c and is refused on the next line.
        U8_NEXT(name.data(), i, length, c);
        if (c < 0) return false;
        if (c == '-' || c == '_') continue;
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) == 0) return false;
    }
    return true;
}

// Shorthand for the validator's refusals. The message gets through because error() keeps the
// caller's text for invalidValue.
Result<Agent::ValidatedValue> invalid(std::string message) { return Agent::error(Agent::ErrorCode::invalidValue, std::move(message)); }

}  // namespace

// The first two codes have fixed texts that replace whatever message was passed; only invalidValue
// carries the caller's own.
Error Agent::error(ErrorCode code, std::string message) {
    switch (code) {
        case ErrorCode::agentInitializationFailed:
            message = "Failed to initialize page access agent";
            break;
        case ErrorCode::controllerDeallocated:
            message = "Page access agent controller was deallocated during access";
            break;
        case ErrorCode::invalidValue:
            break;
    }
    return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(code), std::move(message));
}

// ---- finish_tool ----------------------------------------------------------------------------

class Agent::FinishTool : public KRTAgentTools::Tooling<Agent::FinishTool, FinishArguments> {
public:
    static constexpr std::string_view kName = "finish_tool";

    FinishTool(std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore, std::function<std::optional<std::string>()> fileSuffix,
               decltype(ToolFunctions::ancestorChecker) ancestorChecker, std::function<void(std::string, Scope)> onFinish)
        : variableStore_(std::move(variableStore)),
          fileSuffix_(std::move(fileSuffix)),
          ancestorChecker_(std::move(ancestorChecker)),
          onFinish_(std::move(onFinish)) {}

    std::string usageDescription() const { return kFinishUsageDescription; }

    void invoke(FinishArguments arguments, outside::lm::ToolCompletion completion) override {
        KRTAgentTools::logToolInvoked(kName, {{"summary", outside::log::Priv(arguments.summary)},
                                              {"scope", outside::log::Pub(arguments.scope == Scope::general ? "general" : "siteSpecific")}});
        // A site-specific finish needs a file suffix. Without one the model gets an explanatory
        // answer and onFinish_ is not called, so the run goes on and the model can call the tool
        // again.
        if (arguments.scope == Scope::siteSpecific && !fileSuffix_()) return answer(completion, std::string(kSiteSpecificWithoutSuffix));
        // Holds copies of all it needs, because the ancestor pass may call it long after invoke()
        // has returned. onFinish comes first, so the summary is stored before the tool's answer is
        // given.
        auto finish = [onFinish = onFinish_, arguments, completion]() {
            onFinish(arguments.summary, arguments.scope);
            completion(KRTToolOutputConvertible::toToolOutput(true));
        };
        // Without a way to test containment the stored ancestor names are left as they are.
        if (!ancestorChecker_) return finish();
        recomputeAncestors(std::move(finish));
    }

private:
    // The selectors' parent-child relations: a parent candidate is tested with its first value
    // against each of the child's values in turn, and counts at its first match.
    // The pass owns what it uses, so it may outlive the tool.
    struct Pass {
        std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore;
        decltype(ToolFunctions::ancestorChecker) ancestorChecker;
        std::vector<KRTVimbleExtensionsVariableStore::UnsafeVariable> selectors;
        // The position in the triple loop over children, parent candidates and the child's values.
        // It lives here and not in local variables because each page check returns through a
        // callback.
        std::size_t child = 0, parent = 0, value = 0;
        // Names found so far for the current child, emptied when the pass moves to the next one.
        std::vector<std::string> parents;
    };

    void recomputeAncestors(std::function<void()> finish) {
        // Shared, because the pending callback has to keep the pass alive between two page checks.
        auto pass = std::make_shared<Pass>();
        pass->variableStore = variableStore_;
        pass->ancestorChecker = ancestorChecker_;
        // The copy is taken under the store's lock, in name order (plain byte order).
        for (auto& variable : variableStore_->variablesSnapshot())
            if (variable.type == VariableType::cssSelector) pass->selectors.push_back(std::move(variable));
        step(pass, std::move(finish));
    }

    // Only the ancestor names of the entry the store holds now change: the pass waits on the
    // page between its copy and this write, and an add that replaced the variable meanwhile
    // keeps its values; a variable no longer there is not made again.
    static void writeAncestorNames(KRTVimbleExtensionsVariableStore& store, const std::string& name,
                                   std::optional<std::vector<std::string>> ancestorNames) {
        // Held for one lookup and one assignment only, never across a page check, so adds running
        // in parallel are not blocked while the page answers.
        std::lock_guard held(store.lock);
        if (auto found = store.variables.find(name); found != store.variables.end()) found->second.ancestorNames = std::move(ancestorNames);
    }

    // Advances the pass until a page check is needed, starts that check and returns; the callback
    // moves the position and calls step() again. With selectors A and B, child A skips itself and
    // asks whether B contains A; then child B asks whether A contains B. One check is outstanding
    // at a time, so the position needs no lock. The selectors list must not change during the
    // pass, since `child` and `parent` refer into it.
    static void step(const std::shared_ptr<Pass>& pass, std::function<void()> finish) {
        while (pass->child < pass->selectors.size()) {
            const auto& child = pass->selectors[pass->child];
            // The child is finished when the candidates are used up, or at once when it has no
            // values to test.
            if (pass->parent >= pass->selectors.size() || child.values.empty()) {
                std::optional<std::vector<std::string>> ancestors;
                // No parents is stored as an absent list, not an empty one, so that the comparison
                // below sees an unchanged variable as unchanged.
                if (!pass->parents.empty()) ancestors = pass->parents;
                // Compared with the copy taken at the start, so a variable whose relations are the
                // same causes no write.
                if (ancestors != child.ancestorNames) writeAncestorNames(*pass->variableStore, child.name, std::move(ancestors));
                ++pass->child;
                pass->parent = pass->value = 0;
                pass->parents.clear();
                continue;
            }
            const auto& parent = pass->selectors[pass->parent];
            // Moves to the next candidate when this one is the child itself, has no value to test
            // with, or has failed against all the child's values. The value position restarts at
            // 0, since each candidate is tried against the child's values from the first.
            if (parent.name == child.name || parent.values.empty() || pass->value >= child.values.size()) {
                ++pass->parent;
                pass->value = 0;
                continue;
            }
            pass->ancestorChecker(parent.values[0], child.values[pass->value],
                             [pass, finish = std::move(finish)](std::optional<bool> contains) mutable {
                                 // A missing answer counts as "no", so the next value is tried.
                                 // After a "yes" the child's remaining values are not tried with
                                 // this parent, which keeps a name from being added twice.
                                 if (contains == true) {
                                     pass->parents.push_back(pass->selectors[pass->parent].name);
                                     ++pass->parent;
                                     pass->value = 0;
                                 } else {
                                     ++pass->value;
                                 }
                                 step(pass, std::move(finish));
                             });
            // Leaves the loop while the check is pending. Going on would test the same position
            // again, and `finish` has already been moved into the callback.
            return;
        }
        // Reached once, after the last child, and straight away when the store holds no selectors.
        finish();
    }

    const std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore_;
    const std::function<std::optional<std::string>()> fileSuffix_;
    const decltype(ToolFunctions::ancestorChecker) ancestorChecker_;
    const std::function<void(std::string, Scope)> onFinish_;
};

// ---- the agent ------------------------------------------------------------------------------

std::shared_ptr<Agent> Agent::make(KRTVimbleExtensionEvaluator::EvaluationContextPtr context,
                                   std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore, std::function<std::set<std::string>()> allowedWordsProvider,
                                   std::function<std::optional<std::string>()> fileSuffixProvider,
                                   std::function<void(const std::string&)> onAdded, std::optional<KRTAgentControllerModel> model) {
    // A null store gives a null agent, so callers have to test the result.
    if (!variableStore) return nullptr;
    // The agent must be owned by a shared_ptr: run() and toolFunctions() use shared_from_this()
    // and weak_from_this(). The default model is used only when the caller gives none.
    return std::shared_ptr<Agent>(new Agent(std::move(context), std::move(variableStore), std::move(allowedWordsProvider),
                                            std::move(fileSuffixProvider), std::move(onAdded),
                                            model ? std::move(*model) : KRTAgentControllerModel::vimbleExtensions()));
}

Agent::KRTVimbleExtensionsPageAccessAgentController(KRTVimbleExtensionEvaluator::EvaluationContextPtr context,
                                                    std::shared_ptr<KRTVimbleExtensionsVariableStore> variableStore,
                                                    std::function<std::set<std::string>()> allowedWordsProvider,
                                                    std::function<std::optional<std::string>()> fileSuffixProvider,
                                                    std::function<void(const std::string&)> onAdded, KRTAgentControllerModel model)
    : context_(std::move(context)),
      variableStore_(std::move(variableStore)),
      allowedWordsProvider_(std::move(allowedWordsProvider)),
      fileSuffixProvider_(std::move(fileSuffixProvider)),
      onAdded_(std::move(onAdded)),
      model_(std::move(model)) {}

// Made on the first call and shared by all agents. If the bundle is not found at that moment, the
// instructions are built without one and stay so for the life of the process.
const KRTAgentInstructionsPtr& Agent::instructions() {
    static const KRTAgentInstructionsPtr shared = [] {
        auto bundle = outside::Bundle::named("Panemoor");
        return std::make_shared<KRTAgentInstructions>("Lumora.VimbleExtensions", "Lumora.VimbleExtensions.PageAccess",
                                                      bundle ? std::optional<outside::Bundle>(*bundle) : std::nullopt,
                                                      "VimbleExtensionInstructions/page-access.md");
    }();
    return shared;
}

// Gives the model the host alone, without path or query. An address that does not parse, or one
// with no host such as a file URL, is described as "local html page".
std::string Agent::domain(const std::string& pageURL) {
    auto url = outside::URL::parse(pageURL);
    if (!url || !url->percentEncodedHost() || url->percentEncodedHost()->empty()) return "local html page";
    return *url->percentEncodedHost();
}

outside::lm::Prompt Agent::prompt(const KRTVimbleExtensionEvaluator::EvaluationContext& context, const std::string& existingVariables,
                                  const std::string& query) {
    // The text is built in two halves so that the screenshot can stand between the page heading
    // and the variables. Without a screenshot the halves are simply joined.
    std::string head = "# Current Page\n\n**Domain**: " + domain(context.pageComplete().pageURL.absoluteString()) + "\n\n";
    std::string tail = "# Existing Variables\n\n" + existingVariables + "\n\n# Query\n\n" + query;
    if (!context.cachedBeforeScreenshot) return outside::lm::Prompt(head + tail);
    outside::lm::Prompt prompt(head + "# Page Screenshot\n");
    // The image bytes are copied, so the prompt does not depend on the context keeping its
    // screenshot.
    prompt.addPNGImage(std::make_shared<const outside::Data>(*context.cachedBeforeScreenshot));
    prompt.addText("\n" + tail);
    return prompt;
}

std::weak_ptr<webengine::WebView> Agent::webView() const {
    // No context or no tab gives an empty weak pointer, which users of the view treat like a page
    // that has been closed.
    if (!context_ || !context_->tab()) return {};
    return context_->tab()->webView();
}

// Builds the closures through which the tools reach this agent. They hold it weakly because
// agentController_ keeps a controller configured with these tools, and a strong reference would
// close a ring. A tool that calls after the agent is gone gets an empty word set, no suffix, or an
// error, and its notices are dropped.
Agent::ToolFunctions Agent::toolFunctions() {
    std::weak_ptr<Agent> weak = weak_from_this();
    ToolFunctions functions;
    functions.allowedWords = [weak] {
        auto agent = weak.lock();
        return agent ? agent->allowedWordsProvider_() : std::set<std::string>();
    };
    functions.fileSuffix = [weak]() -> std::optional<std::string> {
        auto agent = weak.lock();
        return agent ? agent->fileSuffixProvider_() : std::nullopt;
    };
    functions.added = [weak](const std::string& name) {
        if (auto agent = weak.lock()) agent->onAdded_(name);
    };
    // Looks the view up again on each call, so a check uses the view the tab has at that moment.
    auto webView = [weak]() -> std::weak_ptr<webengine::WebView> {
        auto agent = weak.lock();
        return agent ? agent->webView() : std::weak_ptr<webengine::WebView>();
    };
    // Checks a value by its type and answers through `done`, either at once with a refusal or
    // later from the main queue with the script's result.
    functions.valueValidator = [weak, webView](std::string value, VariableType type, std::function<void(Result<ValidatedValue>)> done) {
        switch (type) {
            case VariableType::cssSelector:
            case VariableType::xpathExpression: {
                if (!weak.lock()) return done(error(ErrorCode::controllerDeallocated));
                const bool selector = type == VariableType::cssSelector;
                // The key becomes a variable of that name inside the script, so it must match the
                // name the script uses: "selector" in selectorCountScript(), "expression" in
                // xpathCountScript().
                Value::Dictionary arguments{{selector ? "selector" : "expression", Value(value)}};
                runCheckScript(webView(), selector ? selectorCountScript() : xpathCountScript(), std::move(arguments),
                               [selector, value, done = std::move(done)](Result<Value> result) {
                                   if (!result) return done(std::move(result).error());
                                   // The scripts return a number on success and one of these two
                                   // strings for a syntax error, so the texts here and in the
                                   // scripts must change together.
                                   if (result->asString() &&
                                       *result->asString() == (selector ? "INVALID_CSS_SELECTOR" : "INVALID_XPATH_EXPRESSION"))
                                       return done(invalid(selector ? "Not a valid CSS selector — use standard CSS selector syntax."
                                                                    : "Not a valid XPath expression."));
                                   // The engine's check alone does not rule out braces:
                                   // [title="{a}"] is a valid selector but is refused here.
                                   if (selector && value.find_first_of("{}") != std::string::npos)
                                       return done(invalid("CSS selector contains invalid characters."));
                                   // Carries the number of matches. Zero is not refused here: a
                                   // well-formed selector that finds nothing passes with a count
                                   // of 0.
                                   done(ValidatedValue{value, integerResult(*result), std::nullopt});
                               });
                return;
            }
            case VariableType::cssCustomProperty: {
                // The name is checked first, so a malformed one never reaches the page.
                if (!isCustomPropertyName(value))
                    return done(invalid("'" + value + "' is not a valid CSS custom property name — pass a property name like '--accent-color'."));
                runCheckScript(webView(), customPropertyKindScript(), {{"propertyName", Value(value)}},
                               [value, done = std::move(done)](Result<Value> result) {
                                   // The kind is extra information. A script failure, or a
                                   // property the page does not set, still accepts the name and
                                   // just leaves the kind empty, unlike the cssValue case below.
                                   std::optional<std::string> kind;
                                   if (result && result->asString()) kind = *result->asString();
                                   done(ValidatedValue{value, std::nullopt, kind});
                               });
                return;
            }
            case VariableType::cssValue: {
                const auto length = characterCount(value);
                // Accepts 1 to 199 characters as a reader would count them, so a value of exactly
                // 200 is refused.
                if (length == 0 || length >= 200) return done(invalid("CSS value must be non-empty and under 200 characters."));
                // An ellipsis character is taken as the mark of a shortened value, so the model is
                // told that the full value cannot be had.
                if (value.find("\u2026") != std::string::npos)
                    return done(invalid("'" + value + "' appears to be truncated — the full value is unavailable and cannot be captured."));
                runCheckScript(webView(), valueKindScript(), {{"value", Value(value)}}, [value, done = std::move(done)](Result<Value> result) {
                    // Here the kind decides: a null from valueKindScript() means none of its
                    // properties accepts the value, and the value is refused. A script that fails
                    // gives the same message.
                    if (!result || !result->asString()) return done(invalid("'" + value + "' is not a recognized CSS value."));
                    done(ValidatedValue{value, std::nullopt, *result->asString()});
                });
                return;
            }
        }
    };
    functions.ancestorChecker = [weak, webView](std::string parent, std::string child, std::function<void(std::optional<bool>)> done) {
        // No answer is given only when the agent is gone. Otherwise the answer is true or false,
        // and a script error, for instance from a bad selector, counts as false.
        if (!weak.lock()) return done(std::nullopt);
        runCheckScript(webView(), containmentScript(), {{"parentSelector", Value(parent)}, {"childSelector", Value(child)}},
                       [done = std::move(done)](Result<Value> result) { done(result && result->asBool() == true); });
    };
    // The view is looked up on the calling thread but locked on the main queue, where the filter
    // is started. A page closed in between gives nullopt instead of text.
    functions.contentFilter = [webView](std::string text, std::function<void(std::optional<std::string>)> done) {
        outside::dispatch::Queue::main()->async([view = webView(), text = std::move(text), done = std::move(done)]() mutable {
            auto strong = view.lock();
            if (!strong) return done(std::nullopt);
            KRTAgentTools::filter(std::move(text), strong, std::move(done));
        });
    };
    return functions;
}

// Stores the result and then stops the run. The controller is copied out and finish() is called
// after the lock is released, because finishRun() takes the same lock and may follow from that
// call. Storing first matters: finishRun() decides by finishToolResult_ whether the run succeeded.
void Agent::recordFinish(std::string summary, Scope scope) {
    std::optional<KRTAgentController<std::string>> controller;
    {
        std::lock_guard guard(lock_);
        finishToolResult_ = std::move(summary);
        finishScope_ = scope;
        controller = agentController_;
    }
    // Empty when finishRun() has already dropped the controller; the result is then stored with
    // nothing left to stop.
    if (controller) controller->finish();
}

// Sets up one run and returns before it has finished; `completion` is called from finishRun(). The
// agent keeps a single controller and a single result, so one run should end before the next
// begins. It needs a context, which the prompt dereferences.
void Agent::run(std::string query, std::function<void(Result<RunResult>)> completion) {
    auto functions = toolFunctions();
    std::weak_ptr<Agent> weak = weak_from_this();
    auto tracker = std::make_shared<KRTAgentTools::ProbeCallTracker>(kProbeCallLimit);
    // The probe tools get the view as it is now and keep it for the whole run, while the value
    // checks look it up each time.
    const auto view = webView();
    KRTAgentController<std::string>::Configuration configuration{model_};
    configuration.cachePolicy = outside::lm::CachePolicy::PerSession;
    configuration.description = kDescription;
    configuration.instructions = instructions();
    configuration.tools = {std::make_shared<KRTAgentTools::ProbeDocumentHierarchy>(view, tracker),
                           std::make_shared<KRTAgentTools::ProbeDocumentMatches>(view, tracker),
                           std::make_shared<KRTAgentTools::ProbeDocumentQuery>(view, tracker),
                           std::make_shared<KRTAgentTools::ProbeDocumentStyle>(view, tracker),
                           std::make_shared<KRTAgentTools::ProbeDocumentAtPoint>(view, tracker),
                           std::make_shared<KRTAgentTools::ProbeJavaScript>(view, tracker),
                           std::make_shared<KRTAgentTools::ProbeStyleVariables>(view, tracker)};
    // The flag and the description go together: the list shown to this agent includes the captured
    // values.
    configuration.tools.push_back(std::make_shared<KRTVimbleExtensionsTools::ListUnsafeVariables>(
        std::string(KRTVimbleExtensionsTools::ListUnsafeVariables::kDescriptionWithValues), true, variableStore_));
    KRTVimbleExtensionsTools::AddUnsafeVariable::Dependencies dependencies;
    dependencies.variableStore = variableStore_;
    dependencies.allowedWordsProvider = functions.allowedWords;
    dependencies.fileSuffixProvider = functions.fileSuffix;
    dependencies.valueValidator = functions.valueValidator;
    dependencies.ancestorChecker = functions.ancestorChecker;
    dependencies.contentFilter = functions.contentFilter;
    dependencies.onAdded = functions.added;
    configuration.tools.push_back(std::make_shared<KRTVimbleExtensionsTools::AddUnsafeVariable>(std::move(dependencies)));
    configuration.tools.push_back(std::make_shared<FinishTool>(variableStore_, functions.fileSuffix, functions.ancestorChecker,
                                                               [weak](std::string summary, Scope scope) {
                                                                   if (auto agent = weak.lock()) agent->recordFinish(std::move(summary), scope);
                                                               }));
    // The model must answer each turn with a tool call, so the normal way out of the run is
    // finish_tool.
    configuration.toolChoice = outside::lm::ToolChoice::Required;
    // Calls made in one turn may overlap. This is why the finish tool's description tells the
    // model not to send it together with adds, whose variables the ancestor pass could otherwise
    // miss.
    configuration.parallelToolExecution = true;
    configuration.thoughtBudget = outside::lm::ThoughtBudget::Low;

    KRTAgentController<std::string> controller(std::move(configuration));
    {
        // Done before the transcript starts, so recordFinish() finds the controller. Clearing the
        // old result keeps a summary from an earlier run from being taken for this one's.
        std::lock_guard guard(lock_);
        agentController_ = controller;
        finishToolResult_.reset();
        finishScope_.reset();
    }
    // A strong reference, unlike those in the tools: it keeps the agent alive until the response
    // arrives and finishRun() has been called.
    auto self = shared_from_this();
    outside::dispatch::Queue::main()->async([self, controller, query = std::move(query), completion = std::move(completion)]() mutable {
        // The page shown was loaded with the handler registered (the engine gives a document
        // its handlers at load, and the evaluator registers it before every load of the copy),
        // so registering it again here reaches that document.
        if (auto view = self->webView().lock()) KRTAgentTools::registerProbeFilterHandler(view);
        // Taken just before the start, so the prompt shows the variables stored by the time the
        // queued work runs.
        auto listing = self->variableStore_->variableListing(true);
        controller.runTranscript(prompt(*self->context_, listing, query), [self, completion = std::move(completion)](Result<std::string> response) mutable {
            if (response) return self->finishRun(std::move(completion), std::nullopt, std::move(*response));
            self->finishRun(std::move(completion), std::move(response).error(), std::nullopt);
        });
    });
}

// Ends a run: removes the page's handler, logs the closing text, collects what finish_tool
// recorded and calls `completion` once. The `response` is only logged; the summary handed back
// comes from recordFinish().
void Agent::finishRun(std::function<void(Result<RunResult>)> completion, std::optional<Error> failure, std::optional<std::string> response) {
    // Whatever the outcome, the run's filter handler goes, on the main queue and not awaited.
    outside::dispatch::Queue::main()->async([view = webView()] {
        if (auto shown = view.lock()) KRTAgentTools::unregisterProbeFilterHandler(shown);
    });
    if (response && !response->empty()) {
        std::string lowered = *response;
        // tolower() is undefined for negative values, so each byte goes through unsigned char
        // first. Only ASCII matters here, as the text is compared with "true" and "false".
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // A bare "true" or "false" in any case is not worth a log line; finish_tool itself answers
        // true.
        if (lowered != "true" && lowered != "false")
            Velloway::intelligenceLog().debug("Page access agent response: {}", {outside::log::Priv(*response)});
    }
    RunResult result;
    bool finished = false;
    {
        // The result is copied and the controller dropped in one locked step. Dropping it releases
        // the agent's hold on the tools. `completion` is called after the lock is released, so it
        // may start another run.
        std::lock_guard guard(lock_);
        finished = finishToolResult_.has_value();
        result = {finishToolResult_.value_or(""), finishScope_};
        agentController_.reset();
    }
    // An error counts only if finish_tool was not heard from: once a summary is recorded, an error
    // from the transcript does not discard it. A run that ends without error and without
    // finish_tool succeeds with an empty summary and no scope.
    if (failure && !finished) return completion(std::move(*failure));
    completion(std::move(result));
}

// ---- page scripts ---------------------------------------------------------------------------

const std::string& Agent::selectorCountScript() {
    // Only a syntax error becomes the marker string; other exceptions are thrown again and reach
    // the validator as a failed result.
    static const std::string script =
        "try {\n    return document.querySelectorAll(selector).length;\n} catch (error) {\n    if (error instanceof DOMException && "
        "error.name === 'SyntaxError')\n        return 'INVALID_CSS_SELECTOR';\n    throw error;\n}";
    return script;
}

// An engine without XPathException reports a bad expression as a DOMException; the check for the
// name stays guarded so that such an engine does not turn every bad expression into a ReferenceError.
const std::string& Agent::xpathCountScript() {
    // A snapshot result knows its length at once, so the matches are counted without walking
    // through them.
    static const std::string script =
        "try {\n    return document.evaluate(expression, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null).snapshotLength;\n} "
        "catch (error) {\n    if ((typeof XPathException !== 'undefined' && error instanceof XPathException) || (error instanceof DOMException && (error.name === 'SyntaxError' || "
        "error.name === 'InvalidExpression')))\n        return 'INVALID_XPATH_EXPRESSION';\n    throw error;\n}";
    return script;
}

// Reads the property as computed on the root element, so one set only further down the page gives
// null, as does one whose value fits none of the tests.
const std::string& Agent::customPropertyKindScript() {
    // The order of the tests decides where a value fits several: "0" is valid for width and
    // opacity and is reported as "length", while "0.5" fails width and becomes "number". "200ms"
    // gets as far as "time".
    static const std::string script =
        "const value = getComputedStyle(document.documentElement).getPropertyValue(propertyName).trim();\nif (!value)\n    return "
        "null;\nif (CSS.supports('color', value))\n    return 'color';\nif (CSS.supports('width', value))\n    return 'length';\nif "
        "(CSS.supports('opacity', value))\n    return 'number';\nif (CSS.supports('transition-duration', value))\n    return 'time';\nreturn "
        "null;";
    return script;
}

// Starts with the same four tests as customPropertyKindScript() but on a given value, then goes on
// to keywords for layout.
const std::string& Agent::valueKindScript() {
    // The first property that accepts the value names the kind: "auto" stops at width and is a
    // "length", "none" gets to "display", "row" to "flex", "1fr 2fr" to "grid" and "sticky" to
    // "position".
    static const std::string script =
        "if (CSS.supports('color', value)) return 'color';\nif (CSS.supports('width', value)) return 'length';\nif (CSS.supports('opacity', "
        "value)) return 'number';\nif (CSS.supports('transition-duration', value)) return 'time';\nif (CSS.supports('display', value)) return "
        "'display';\nif (CSS.supports('flex-direction', value)) return 'flex';\nif (CSS.supports('grid-template-columns', value)) return "
        "'grid';\nif (CSS.supports('position', value)) return 'position';\nreturn null;";
    return script;
}

const std::string& Agent::containmentScript() {
    // Compares the first match of each selector only. contains() is true at any depth and also for
    // the element itself, hence the parent !== child test: two selectors for the same element are
    // not each other's ancestors. A selector without a match gives false.
    static const std::string script =
        "const parent = document.querySelector(parentSelector);\nconst child = document.querySelector(childSelector);\nreturn !!(parent && "
        "child && parent !== child && parent.contains(child));";
    return script;
}
