#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "Outside/Base/Error.h"
#include "Outside/Log/Log.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsProbeUnsafeVariables.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableTools.h"

namespace {

using namespace KRTVimbleExtensionsTools;
using Store = KRTVimbleExtensionsVariableStore;
using Type = Store::VariableType;
using Args = AddUnsafeVariableArguments;
using Fact = Args::Fact;
using outside::Result;

template <typename Tool>
std::string run(Tool& tool, typename Tool::Arguments arguments) {
    std::optional<std::string> text;
    tool.invoke(std::move(arguments), [&](Result<outside::lm::ToolOutput> output) {
        text = output ? *output->textContent() : "thrown: " + output.error().localizedDescription();
    });
    EXPECT_TRUE(text) << "answered";
    return text.value_or("");
}

class AddUnsafeVariableTest : public ::testing::Test {
protected:
    AddUnsafeVariable tool(bool withFilter = false) {
        AddUnsafeVariable::Dependencies dependencies{
            store, [this] { return words; }, [] { return std::optional<std::string>("news"); },
            [this](std::string value, Type, std::function<void(Result<AddUnsafeVariable::ValidatedValue>)> done) {
                if (value == "bad") return done(outside::Error::withDescription("Test", 1, "Not a valid CSS selector."));
                auto count = counts.count(value) ? std::optional<std::int64_t>(counts[value]) : std::nullopt;
                done(AddUnsafeVariable::ValidatedValue{value, count, value.rfind("--", 0) == 0 ? std::optional<std::string>("color") : std::nullopt});
            },
            [](std::string outer, std::string inner, std::function<void(std::optional<bool>)> done) {
                done(outer == "#outer" && inner == "#inner");
            },
            nullptr, [this](const std::string& name) { added.push_back(name); }};
        if (withFilter)
            dependencies.contentFilter = [this](std::string text, std::function<void(std::optional<std::string>)> done) {
                filtered.push_back(text);
                if (text == "reject") return done(std::nullopt);
                done(text == "unsafeFilteredName" ? std::string("unsafeOtherName") : text);
            };
        return AddUnsafeVariable(std::move(dependencies));
    }
    static Args args(std::string name, Type type, std::vector<std::string> values, std::optional<std::vector<Fact>> facts = {}) {
        return {"why", std::move(name), type, std::move(values), std::move(facts)};
    }
    static Fact number(std::string name, double value) { return {std::move(name), value, std::nullopt, std::nullopt, std::nullopt}; }

    std::shared_ptr<Store> store = std::make_shared<Store>();
    std::set<std::string> words{"brand", "filtered", "name"};
    std::map<std::string, std::int64_t> counts{{"#a", 2}, {"#b", 2}, {"#c", 1}, {"#d", 3}, {"//x", 3}, {"//y", 2}};
    std::vector<std::string> added, filtered;
};

TEST_F(AddUnsafeVariableTest, RefusesInTheOrderOfItsChecks) {
    auto six = std::vector<Fact>(6, number("columnCount", 1));
    Fact both{"columnCount", 1.0, true, std::nullopt, std::nullopt};
    Fact none{"columnCount", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    Fact five{"columnCount", std::nullopt, std::nullopt, std::vector<double>(5, 1.0), std::nullopt};
    struct Case {
        Args arguments;
        std::string answer;
    } cases[] = {
        {args("bad name", Type::cssSelector, {}), "Error: At least one value is required."},
        {args("bad name", Type::cssValue, {"1px", "2px"}), "Error: `cssValue` must have exactly one value."},
        {args("navigation_menu", Type::cssSelector, {"#a"}),
         "Error: 'navigation_menu' could not be normalized to a valid name. Expected format: unsafeFoo (camelCase)."},
        {args("mainNavigationMenuItemLink", Type::cssSelector, {"#a"}),
         "Error: Variable name 'unsafeMainNavigationMenuItemLink' has 5 word segments; maximum is 4. Use a shorter name."},
        {args("unsafe-brand--color", Type::cssValue, {"1px"}),
         "Error: Variable name 'unsafe-brand--color' contains '', which is not in the allowed word list. Use words from the provided "
         "variable words or built-in structural terms."},
        {args("cookieBanner", Type::cssSelector, {"#a"}),
         "Error: Variable name 'unsafeCookieBanner' contains 'cookie', which is not in the allowed word list. Use words from the "
         "provided variable words or built-in structural terms."},
        {args("cardTitle", Type::cssSelector, {"#a", "bad"}), "Error: Not a valid CSS selector."},
        {args("cardTitle", Type::cssSelector, {"#inner", "#outer"}),
         "Error: '#outer' and '#inner' target elements with a containment relationship \xE2\x80\x94 they are not alternative selectors "
         "for the same element. Decide which element best matches the query and call again with just that one selector. If you need "
         "to capture both elements separately, make two calls."},
        {args("cardTitle", Type::cssSelector, {"#a"}, six), "Error: Too many facts \xE2\x80\x94 maximum is 5 per variable."},
        {args("cardTitle", Type::cssSelector, {"#a"}, std::vector{both}),
         "Error: Fact 'columnCount' must provide exactly one of `numberValue`, `booleanValue`, `numberValues`, or `booleanValues`."},
        {args("cardTitle", Type::cssSelector, {"#a"}, std::vector{none}),
         "Error: Fact 'columnCount' must provide exactly one of `numberValue`, `booleanValue`, `numberValues`, or `booleanValues`."},
        {args("cardTitle", Type::cssSelector, {"#a"}, std::vector{five}),
         "Error: Fact 'columnCount' `numberValues` exceeds maximum of 4 elements."},
        {args("cardTitle", Type::cssSelector, {"#a"}, std::vector{number("cookieCount", 1)}),
         "Error: Fact name 'cookieCount' contains 'cookie', which is not in the allowed word list."},
    };
    auto add = tool();
    for (auto& c : cases) EXPECT_EQ(run(add, c.arguments), c.answer);
    EXPECT_TRUE(store->variables.empty());
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(run(add, args("inner-outer", Type::xpathExpression, {"#inner", "#outer"})), "Added 'unsafeInnerOuter' (xpathExpression).")
        << "XPath values are never checked for containment";
}

TEST_F(AddUnsafeVariableTest, StoresTheNormalizedVariableWithCountsAndFacts) {
    words.insert("cookie");
    auto add = tool();
    EXPECT_EQ(run(add, args("sidebar-container", Type::cssSelector, {"#c"})), "Added 'unsafeSidebarContainer' (cssSelector). 1 match on page.");
    EXPECT_EQ(run(add, args("navigationLink", Type::cssSelector, {"#a", "#b"})), "Added 'unsafeNavigationLink' (cssSelector). 2 matches each.");
    EXPECT_EQ(run(add, args("navigationLink", Type::xpathExpression, {"//x", "//y"})),
              "Added 'unsafeNavigationLink' (xpathExpression). Match counts: 3, 2.");
    EXPECT_EQ(run(add, args("brandColor", Type::cssCustomProperty, {"--brand"})), "Added 'unsafe-brand-color' (cssCustomProperty).");
    EXPECT_EQ(added, (std::vector<std::string>{"unsafeSidebarContainer", "unsafeNavigationLink", "unsafeNavigationLink", "unsafe-brand-color"}));
    EXPECT_EQ(store->variables.size(), 3u);
    EXPECT_EQ(store->variables["unsafeNavigationLink"].type, Type::xpathExpression) << "replaced";
    auto color = store->variables["unsafe-brand-color"];
    EXPECT_EQ(color.resolvedValueType, "color");
    EXPECT_EQ(color.fileSuffix, "news");
    EXPECT_FALSE(color.matchCounts);

    std::vector<Fact> facts{number("isSidebar", 1), number("columnCount", 2.0), number("columnCount", 2.5),
                            {"usesGrid", std::nullopt, std::nullopt, std::nullopt, std::vector<bool>{true, false}},
                            {"is", std::nullopt, true, std::nullopt, std::nullopt}};
    EXPECT_EQ(run(add, args("cookieSidebar", Type::cssSelector, {"#c"}, facts)), "Added 'unsafeCookieSidebar' (cssSelector). 1 match on page.");
    auto withFacts = *store->variables["unsafeCookieSidebar"].facts;
    EXPECT_EQ(withFacts, (std::map<std::string, std::string>{{"columnCount", "2.5"}, {"usesGrid", "[true, false]"}}));
    run(add, args("gap", Type::cssValue, {"4px"},
                  std::vector{number("isGap", -0.0), Fact{"columnCount", std::nullopt, std::nullopt, std::vector<double>{1, 1.5}, std::nullopt}}));
    EXPECT_EQ(*store->variables["unsafe-gap"].facts, (std::map<std::string, std::string>{{"isGap", "0"}, {"columnCount", "[1, 1.5]"}}))
        << "no fact of a kebab-case variable is redundant";
}

TEST_F(AddUnsafeVariableTest, TheContentFilterGuardsNameValuesAndFacts) {
    auto add = tool(true);
    EXPECT_EQ(run(add, args("filteredName", Type::cssSelector, {"#c"})), "Added 'unsafeOtherName' (cssSelector). 1 match on page.");
    EXPECT_TRUE(store->variables.count("unsafeOtherName"));
    EXPECT_EQ(run(add, args("card", Type::cssSelector, {"reject"})), "Error: Value 'reject' was rejected by a content filter.");
    EXPECT_EQ(run(add, args("card", Type::cssSelector, {"#c"}, std::vector{Fact{"isOpen", std::nullopt, true, std::nullopt, std::nullopt}})),
              "Added 'unsafeCard' (cssSelector). 1 match on page.");
    EXPECT_EQ(filtered.back(), "true");
    EXPECT_EQ(store->variables.size(), 2u);
}

TEST(AddUnsafeCSSRuleTest, RefusesBadInputAndSharesTheSentinel) {
    auto store = std::make_shared<Store>();
    store->variables["unsafeLogoContainer"] = {"unsafeLogoContainer", Type::cssSelector, {"#logo"}, {}, {}, {}, {}, {}};
    store->variables["unsafe-brand-color"] = {"unsafe-brand-color", Type::cssCustomProperty, {"--b"}, {}, {}, {}, {}, {}};
    AddUnsafeCSSRule tool(store);
    auto rule = [](std::string variable, std::string declarations, bool toggleable, std::string suffix) {
        return AddUnsafeCSSRuleArguments{"why", std::move(variable), std::move(declarations), toggleable, std::move(suffix)};
    };
    EXPECT_EQ(run(tool, rule("unsafeLogoContainer", "a { color: red }", false, "Reddit")),
              "Error: Invalid fileSuffix 'Reddit'. Use lowercase letters, digits, and hyphens only (e.g. 'reddit').");
    EXPECT_EQ(run(tool, rule("unsafeLogoContainer", "content: '}'", false, "")), "Error: Declarations must not contain braces.");
    EXPECT_EQ(run(tool, rule("LogoContainer", "", false, "")),
              "Error: No variable named 'LogoContainer'. Call list_unsafe_variables_tool to see captured variables.");
    EXPECT_EQ(run(tool, rule("unsafe-brand-color", "", false, "")),
              "Error: 'unsafe-brand-color' is type 'cssCustomProperty'. Only cssSelector variables can be used in CSS rules.");
    EXPECT_TRUE(store->cssRules.empty());
    EXPECT_FALSE(store->pendingSentinel);

    EXPECT_EQ(run(tool, rule("unsafeLogoContainer", "display: none !important;", false, "")),
              "Added CSS rule: unsafeLogoContainer [unsafe-styles.css] (always active)");
    EXPECT_FALSE(store->pendingSentinel);
    auto decoded = AddUnsafeCSSRuleArguments::fromGeneratedContent(outside::lm::GeneratedContent(outside::Value(outside::Value::Dictionary{
        {"reason", "r"}, {"selectorVariable", "unsafeLogoContainer"}, {"declarations", "opacity: 0"}, {"toggleable", "yes"}})));
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->toggleable && decoded->fileSuffix.empty());
    auto replaced = run(tool, *decoded);
    ASSERT_TRUE(store->pendingSentinel);
    EXPECT_EQ(replaced, "Replaced CSS rule: unsafeLogoContainer [unsafe-styles.css] (toggleable via '" + *store->pendingSentinel + "')");
    EXPECT_EQ(run(tool, rule("unsafeLogoContainer", "x: y", true, "reddit")),
              "Added CSS rule: unsafeLogoContainer [unsafe-styles-reddit.css] (toggleable via '" + *store->pendingSentinel + "')");
    ASSERT_EQ(store->cssRules.size(), 2u);
    EXPECT_EQ(store->cssRules[0].declarations, "opacity: 0");
}

// Keeps the "Tool invoked" lines written while it lives, with debug records switched on.
class InvocationLines {
public:
    explicit InvocationLines(bool showPrivate) {
        outside::log::setDebugLoggingEnabled(true);
        outside::log::setPrivateLoggingEnabled(showPrivate);
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            std::lock_guard held(lock_);
            if (record.message.rfind("Tool invoked: ", 0) == 0) lines_.push_back(record.message);
        });
    }
    ~InvocationLines() {
        outside::log::setSinkForTesting(nullptr);
        outside::log::setPrivateLoggingEnabled(false);
        outside::log::setDebugLoggingEnabled(false);
    }
    std::vector<std::string> lines() {
        std::lock_guard held(lock_);
        return lines_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

TEST(VariableToolsLogTest, InvocationLinesCarryEveryArgumentInOrderAndHideThePrivateOnes) {
    auto store = std::make_shared<Store>();
    AddUnsafeVariable::Dependencies dependencies{store, [] { return std::set<std::string>{}; },
                                                 [] { return std::optional<std::string>("news"); }, nullptr, nullptr, nullptr, nullptr};
    AddUnsafeVariable addVariable(std::move(dependencies));
    AddUnsafeCSSRule addRule(store);
    ProbeUnsafeVariables probe(store, [] { return KRTVimbleExtensionEvaluator::EvaluationContextPtr(); });
    auto callAll = [&] {
        run(addVariable, {"to hide it", "Banner", Type::cssSelector, {}, std::vector<Fact>{{"columnCount", 2.0, std::nullopt, std::nullopt, std::vector<bool>{true, false}}}});
        run(addVariable, {"r", "unsafe-a", Type::cssValue, {"1px", "2px"}, std::nullopt});
        run(addRule, {"to dim it", "unsafeLogo", "opacity: 0", true, "BAD"});
        run(probe, {"to find it", "the banner", {"banner", "close"}, "BAD"});
    };
    struct Case {
        bool showPrivate;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {true,
         {"Tool invoked: add_unsafe_variable_tool; reason=to hide it; name=Banner; type=cssSelector; values=; fileSuffix=news; "
          "facts=[Fact(name: \"columnCount\", numberValue: 2, booleanValues: [true, false])]",
          "Tool invoked: add_unsafe_variable_tool; reason=r; name=unsafe-a; type=cssValue; values=1px, 2px; fileSuffix=news; facts=nil",
          "Tool invoked: add_unsafe_css_rule_tool; reason=to dim it; variable=unsafeLogo; declarations=opacity: 0; toggleable=true; fileSuffix=BAD",
          "Tool invoked: probe_unsafe_variables_tool; reason=to find it; query=the banner; variableWords=banner, close; fileSuffix=BAD"}},
        {false,
         {"Tool invoked: add_unsafe_variable_tool; reason=<private>; name=<private>; type=cssSelector; values=<private>; fileSuffix=news; "
          "facts=<private>",
          "Tool invoked: add_unsafe_variable_tool; reason=<private>; name=<private>; type=cssValue; values=<private>; fileSuffix=news; "
          "facts=<private>",
          "Tool invoked: add_unsafe_css_rule_tool; reason=<private>; variable=<private>; declarations=<private>; toggleable=true; fileSuffix=BAD",
          "Tool invoked: probe_unsafe_variables_tool; reason=<private>; query=<private>; variableWords=<private>; fileSuffix=BAD"}},
    };
    for (const auto& c : cases) {
        InvocationLines lines(c.showPrivate);
        callAll();
        EXPECT_EQ(lines.lines(), c.expected) << "private shown: " << c.showPrivate;
    }
}

TEST(VariableToolsDescriptionTest, DescriptionsAreTheModelsTextLineForLine) {
    auto store = std::make_shared<Store>();
    struct Case {
        std::string description;
        std::string firstLine, lastLine;
        std::size_t lines;
    };
    const Case cases[] = {
        {ProbeUnsafeVariables(store, [] { return KRTVimbleExtensionEvaluator::EvaluationContextPtr(); }).description(),
         "Runs a sub-agent that probes the page to discover and capture site-specific values \u2014",
         "  variableWords: [\"news\", \"feed\", \"container\"]", 32},
        {AddUnsafeCSSRule(store).description(), "Adds a CSS rule to unsafe-styles.css using a captured page selector. The selector",
         "`content_scripts` entry.", 17},
    };
    for (const auto& c : cases) {
        const auto& text = c.description;
        EXPECT_EQ(text.substr(0, text.find('\n')), c.firstLine);
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.lastLine);
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1, c.lines) << text;
    }
    EXPECT_NE(ProbeUnsafeVariables(store, [] { return KRTVimbleExtensionEvaluator::EvaluationContextPtr(); }).description().find("\n\nEXAMPLES:\n- query: \"Find the main"),
              std::string::npos);
}

TEST(ListUnsafeVariablesTest, ListsWithOrWithoutValues) {
    auto store = std::make_shared<Store>();
    store->variables["unsafeBanner"] = {"unsafeBanner", Type::cssSelector, {"#b"}, {}, {}, {}, {}, {}};
    ListUnsafeVariables hidden(std::string(ListUnsafeVariables::kDescriptionWithoutValues), false, store);
    ListUnsafeVariables shown(std::string(ListUnsafeVariables::kDescriptionWithValues), true, store);
    EXPECT_EQ(run(hidden, {"why"}), "1 unsafe page variable:\nunsafeBanner (CSS selector string) [unsafe-variables.js]");
    EXPECT_EQ(run(shown, {"why"}), "1 unsafe page variable:\nunsafeBanner (CSS selector string) [unsafe-variables.js]: #b");
    EXPECT_EQ(hidden.name(), "list_unsafe_variables_tool");
}

}  // namespace
