/*
 * Lets a model ask in words for page values, has a page access agent look for them, and turns what
 * was captured into a text answer. An invocation checks its file suffix and waits for its turn;
 * start then puts its words, suffix and a name collector into shared state and runs the
 * controller. The controller reads that state back through callbacks, and the collected names pick
 * the store entries the answer lists. Copies of the tool share the state, the collector and the
 * turns, so each path through start has to call its completion, or the calls waiting behind it
 * would not go on.
 */
#include "Panemoor/AgentTools/KRTVimbleExtensionsProbeUnsafeVariables.h"

#include <algorithm>
#include <random>

#include "Outside/Velloway/AgentTools/VellowayIntelligenceLog.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableNaming.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableTools.h"

using outside::Result;
using outside::lm::GeneratedContent;
using outside::lm::GenerationSchema;
using outside::lm::SchemaField;
using outside::lm::SchemaType;
using outside::lm::ToolCompletion;
using outside::log::Priv;
using outside::log::Pub;

namespace KRTVimbleExtensionsTools {

using Store = KRTVimbleExtensionsVariableStore;
using PageAccess = KRTVimbleExtensionsPageAccessAgentController;

// Built on the first call and copied out after that; C++ makes the initialisation of a local
// static thread-safe. The field names and their required or optional form have to agree with what
// fromGeneratedContent reads.
GenerationSchema ProbeUnsafeVariablesArguments::generationSchema() {
    static const GenerationSchema schema(
        "ProbeUnsafeVariablesArguments", "",
        {SchemaField::required("reason", "Why page variable discovery is needed for this extension.", SchemaType::string()),
         SchemaField::required("query", "Natural language description of what to find on the page and why.", SchemaType::string()),
         SchemaField::optional("variableWords",
                               "English identifier words for naming captured variables (e.g. [\"cookie\", \"banner\", \"sidebar\"]).",
                               SchemaType::arrayOf(SchemaType::string())),
         SchemaField::required("fileSuffix",
                               "Short identifier scoping these variables to a specific site (e.g. 'reddit'). No dots. Empty string if "
                               "not site-specific.",
                               SchemaType::string())});
    return schema;
}

// Required fields are read in order and the first failure is returned, so if reason and query both
// fail, the error is the one for reason.
Result<ProbeUnsafeVariablesArguments> ProbeUnsafeVariablesArguments::fromGeneratedContent(const GeneratedContent& content) {
    auto reason = content.required<std::string>("reason");
    if (!reason) return std::move(reason).error();
    auto query = content.required<std::string>("query");
    if (!query) return std::move(query).error();
    auto suffix = content.required<std::string>("fileSuffix");
    if (!suffix) return std::move(suffix).error();
    // A failed read and an absent value both end as an empty list, so the word list alone does not
    // refuse a call.
    auto words = content.optional<std::vector<std::string>>("variableWords");
    return ProbeUnsafeVariablesArguments{std::move(*reason), std::move(*query),
                                         words && *words ? std::move(**words) : std::vector<std::string>{}, std::move(*suffix)};
}

ProbeUnsafeVariables::ProbeUnsafeVariables(std::shared_ptr<Store> variableStore, ContextProvider contextProvider)
    : usageDescription_(
          "Runs a sub-agent that probes the page to discover and capture site-specific values —\n"
          "CSS selectors, XPath expressions, or CSS custom property names — and store them as named\n"
          "variables. Returns variable names, types, match counts, and a scope (general or\n"
          "site-specific) with the filename to reference. See the Scope section in Guidelines for\n"
          "how to use the scope to structure the manifest.\n"
          "\n"
          "`query` — include both what and why: \"Find the cookie consent banner to hide it\" or\n"
          "\"Locate the article body and sidebar to apply layout changes.\" The purpose helps the\n"
          "sub-agent choose the right container level and avoid capturing redundant children.\n"
          "Include questions about properties you anticipate needing — layout model, positioning,\n"
          "scroll behavior, color scheme, font properties — and the sub-agent will probe and\n"
          "attach them as observed facts. Only ask for what the request suggests you will need.\n"
          "\n"
          "`variableWords` — the English identifier words you plan to use in code. Variable names\n"
          "are assembled from these words combined with a built-in set of structural terms\n"
          "(container, wrapper, item, overlay, etc.). Names containing other words are rejected.\n"
          "\n"
          "`fileSuffix` — a short identifier scoping these variables to a specific site (e.g. \"reddit\").\n"
          "No dots. Empty string if not site-specific. The sub-agent determines whether it is applied\n"
          "based on the scope of what was found.\n"
          "\n"
          "EXAMPLES:\n"
          "- query: \"Find the main article container and sidebar. Probe whether the sidebar is sticky.\"\n"
          "  variableWords: [\"article\", \"sidebar\"]\n"
          "- query: \"Locate the video player and playback controls. Probe the player's dimensions.\"\n"
          "  variableWords: [\"video\", \"player\", \"playback\", \"controls\"]\n"
          "- query: \"Find the site's primary brand color and background CSS variables\"\n"
          "  variableWords: [\"brand\", \"color\", \"background\"]\n"
          "- query: \"Get the cookie consent banner. Probe whether it uses fixed or sticky positioning.\"\n"
          "  variableWords: [\"cookie\", \"consent\", \"banner\"]\n"
          "- query: \"Find the news feed container and probe its layout model so I know whether to use grid or flex when resizing it.\"\n"
          "  variableWords: [\"news\", \"feed\", \"container\"]"),
      variableStore_(std::move(variableStore)),
      state_(std::make_shared<State>()),
      trackedAdded_(std::make_shared<TrackedAdded>()) {
    // No lock is needed yet: the state was just made and nothing else holds it.
    state_->contextProvider = std::move(contextProvider);
}

// Makes the controller on the first success and keeps it. Without a provider or a context it
// returns null and stores nothing, so a later call tries again. The provider runs with the state's
// lock held and must not come back for that lock. `self` has to be the pointer that owns this
// state.
std::shared_ptr<PageAccess> ProbeUnsafeVariables::State::pageAccessController(const std::shared_ptr<Store>& store,
                                                                              const std::shared_ptr<State>& self) {
    if (controller) return controller;
    auto context = contextProvider ? contextProvider() : nullptr;
    if (!context) return nullptr;
    // A strong capture would close a loop from state to controller to callback and back to state,
    // and none of them would be freed.
    std::weak_ptr<State> weak = self;
    controller = PageAccess::make(
        std::move(context), store,
        [weak] {
            // Locking the weak pointer first keeps the state, and with it the mutex, alive until
            // the guard is gone. The set is returned as a copy, so the caller reads it without the
            // lock, and sees the words of the invocation under way rather than those of the one
            // that made the controller.
            auto state = weak.lock();
            if (!state) return std::set<std::string>{};
            std::lock_guard held(state->lock);
            return state->allowedWords;
        },
        [weak]() -> std::optional<std::string> {
            auto state = weak.lock();
            if (!state) return std::nullopt;
            std::lock_guard held(state->lock);
            return state->fileSuffix;
        },
        [weak](const std::string& name) {
            auto state = weak.lock();
            if (!state) return;
            std::function<void(const std::string&)> onAdded;
            {
                // The function is copied under the lock and called after it is released, so a
                // callback that takes other locks, or this one, cannot deadlock against it.
                std::lock_guard held(state->lock);
                onAdded = state->onAdded;
            }
            if (onAdded) onAdded(name);
        });
    return controller;
}

void ProbeUnsafeVariables::invoke(Arguments arguments, ToolCompletion completion) {
    KRTAgentTools::logToolInvoked(kName, {{"reason", Priv(arguments.reason)},
                                          {"query", Priv(arguments.query)},
                                          {"variableWords", Priv(joined(arguments.variableWords, ", "))},
                                          {"fileSuffix", Pub(arguments.fileSuffix)}});
    // A refused suffix is answered before a turn is taken, so such a call neither waits nor
    // disturbs the state an earlier call is using.
    if (auto invalid = invalidFileSuffixAnswer(arguments.fileSuffix)) return answer(completion, std::move(*invalid));
    // Calls take turns, a wrong result mended: the creation and refinement agents run the tool
    // calls of one model turn at once, and every call of this tool value shares the words, the
    // suffix, the list of names added and the one page access agent (which runs one query at a
    // time). Left to run together, the later call would replace the earlier one's words and
    // suffix while its agent still checks names against them, and empty the list the earlier
    // one answers from, so the earlier call would report the later one's captures, or none.
    turns_->take(std::move(completion), [self = *this, arguments = std::move(arguments)](ToolCompletion answered) mutable {
        // `self` is a copy made at invocation; through its shared pointers it works on the same
        // state as the original, even if that is gone when the turn comes.
        self.start(std::move(arguments), std::move(answered));
    });
}

// Words, suffix and collector must be in place before the controller runs, as its callbacks read
// them while it works. It is run with no lock held, because those callbacks take the same
// non-recursive mutex.
void ProbeUnsafeVariables::start(Arguments arguments, ToolCompletion completion) const {
    std::shared_ptr<PageAccess> controller;
    {
        std::lock_guard held(state_->lock);
        state_->allowedWords.clear();
        // Stored in lower case, so "Cookie" and "cookie" become one entry; the prompt below keeps
        // the words as they were given.
        for (const auto& word : arguments.variableWords) state_->allowedWords.insert(lowercased(word));
        // An empty suffix becomes nullopt, so the controller's callback hands out either a
        // non-empty suffix or none.
        state_->fileSuffix = arguments.fileSuffix.empty() ? std::nullopt : std::optional(arguments.fileSuffix);
    }
    {
        std::lock_guard held(trackedAdded_->lock);
        // The list still holds the previous invocation's names, which would otherwise be answered
        // again.
        trackedAdded_->names.clear();
    }
    {
        std::lock_guard held(state_->lock);
        // Replaces the previous invocation's collector. It shares ownership of the list, so a
        // report that arrives after the tool is gone still has somewhere to go.
        state_->onAdded = [tracked = trackedAdded_](const std::string& name) {
            std::lock_guard inner(tracked->lock);
            tracked->names.push_back(name);
        };
    }
    {
        std::lock_guard held(state_->lock);
        controller = state_->pageAccessController(variableStore_, state_);
    }
    if (!controller) return answer(completion, "Error: No page available for inspection.");

    std::string prompt = arguments.query;
    if (!arguments.variableWords.empty())
        prompt += "\n\nName variables using only these words (combined with common structural terms): " + joined(arguments.variableWords, ", ") + ".";
    // The tool value may be copied or dropped while the agent runs; what the answer needs is
    // held by the continuation.
    auto self = std::make_shared<ProbeUnsafeVariables>(*this);
    controller->run(std::move(prompt), [self, arguments = std::move(arguments), completion](Result<PageAccess::RunResult> outcome) {
        if (!outcome) {
            Velloway::intelligenceLog().error("Page variable capture failed: {}", {Priv(outcome.error().debugDescription())});
            // The agent gets the localized text, while the debug description goes to the log,
            // marked private.
            return answer(completion, "Error: Page inspection failed: " + outcome.error().localizedDescription());
        }
        if (!outcome->summary.empty()) Velloway::intelligenceLog().debug("Page access summary: {}", {Priv(outcome->summary)});
        answer(completion, self->answerText(arguments, *outcome));
    });
}

namespace {

// The leading comma lets the result be appended as it is. One value with count 3 gives ", 3
// matches"; two values with counts 1 and 1 give ", 1 match each"; counts 1 and 4 give ", match
// counts: 1, 4". Without counts the text is empty.
std::string probeMatchText(const Store::UnsafeVariable& variable) {
    if (!variable.matchCounts || variable.matchCounts->empty()) return "";
    const auto& counts = *variable.matchCounts;
    auto matches = [](std::int64_t count) { return std::to_string(count) + (count == 1 ? " match" : " matches"); };
    if (variable.values.size() == 1) return ", " + matches(counts.front());
    if (std::all_of(counts.begin(), counts.end(), [&](std::int64_t c) { return c == counts.front(); }))
        return ", " + matches(counts.front()) + " each";
    std::vector<std::string> each;
    for (auto count : counts) each.push_back(std::to_string(count));
    return ", match counts: " + joined(each, ", ");
}

// A single value is described without a number, several with one: "CSS selector string, 3 matches"
// against "2 CSS selector strings, 1 match each". The plural forms begin with a space because the
// number is put straight in front of them.
std::string probeDescription(const Store::UnsafeVariable& variable) {
    auto counted = [&](std::string_view one, std::string_view many) {
        return (variable.values.size() == 1 ? std::string(one) : std::to_string(variable.values.size()) + std::string(many)) +
               probeMatchText(variable);
    };
    switch (variable.type) {
        case Store::VariableType::cssSelector: return counted("CSS selector string", " CSS selector strings");
        case Store::VariableType::xpathExpression: return counted("XPath expression string", " XPath expression strings");
        case Store::VariableType::cssCustomProperty:
            return variable.resolvedValueType ? "CSS custom property, " + *variable.resolvedValueType : "CSS custom property";
        case Store::VariableType::cssValue: return variable.resolvedValueType ? "CSS value, " + *variable.resolvedValueType : "CSS value";
    }
    return "";
}

}  // namespace

// Works from the names reported during this invocation, since the store may also hold earlier
// captures. They are copied out first, so the list's lock is not held while the store's is taken.
std::string ProbeUnsafeVariables::answerText(const Arguments& arguments, const PageAccess::RunResult& outcome) const {
    std::vector<std::string> names;
    {
        std::lock_guard held(trackedAdded_->lock);
        names = trackedAdded_->names;
    }
    // A general finding is not tied to this site, so its suffix and the facts seen on this page
    // are removed from the store. This has to come before the snapshot below, or the answer would
    // still list the facts. An absent scope compares unequal to general and leaves the variables
    // untouched.
    if (outcome.scope == PageAccess::Scope::general) {
        for (const auto& name : names) {
            std::lock_guard held(variableStore_->lock);
            auto found = variableStore_->variables.find(name);
            if (found == variableStore_->variables.end()) continue;
            found->second.fileSuffix.reset();
            found->second.facts.reset();
        }
    }
    if (names.empty()) return "No variables were captured.";
    // The set folds a name reported twice into one. The lines follow the snapshot's order, and a
    // name no longer in the store drops out, so the count in the heading is that of the entries
    // found.
    std::set<std::string> wanted(names.begin(), names.end());
    std::vector<Store::UnsafeVariable> listed;
    for (auto& variable : variableStore_->variablesSnapshot())
        if (wanted.count(variable.name)) listed.push_back(std::move(variable));

    std::vector<std::string> lines{"Captured " + std::to_string(listed.size()) + (listed.size() == 1 ? " variable:" : " variables:")};
    std::random_device random;
    std::mt19937_64 shuffler(random());
    bool anyScript = false, anyStyle = false;
    for (const auto& variable : listed) {
        // The kind decides the spelling, with "--" in front of style variables as CSS writes
        // custom properties, and also which file names are given at the end.
        bool script = Store::isScriptKind(variable.type);
        (script ? anyScript : anyStyle) = true;
        std::string line = (script ? "" : "--") + variable.name + " (" + probeDescription(variable) + ")";
        if (variable.ancestorNames) line += ", contained by " + joined(*variable.ancestorNames, ", ");
        lines.push_back(std::move(line));
        if (variable.facts) {
            std::vector<std::pair<std::string, std::string>> facts(variable.facts->begin(), variable.facts->end());
            // The shuffle is seeded anew for each answer, so nothing may rely on the order of the
            // facts.
            std::shuffle(facts.begin(), facts.end(), shuffler);
            for (const auto& [key, value] : facts) lines.push_back("\t" + Store::humanizedKey(key) + ": " + value);
        }
    }
    if (outcome.scope) {
        bool site = *outcome.scope == PageAccess::Scope::siteSpecific;
        // With the suffix "reddit", a site-specific scope and both kinds captured, the files are
        // unsafe-variables-reddit.js and unsafe-variables-reddit.css. A general scope leaves the
        // suffix out even if the call gave one, in step with the reset above.
        std::string suffixPart = site && !arguments.fileSuffix.empty() ? "-" + arguments.fileSuffix : "";
        std::vector<std::string> files;
        if (anyScript) files.push_back("unsafe-variables" + suffixPart + ".js");
        if (anyStyle) files.push_back("unsafe-variables" + suffixPart + ".css");
        lines.push_back(std::string(site ? "\nScope: site-specific (tied to this site)\n" : "\nScope: general (likely to work across sites)\n") +
                        (files.size() == 1 ? "File" : "Files") + ": " + joined(files, ", "));
    }
    return joined(lines, "\n");
}

}  // namespace KRTVimbleExtensionsTools
