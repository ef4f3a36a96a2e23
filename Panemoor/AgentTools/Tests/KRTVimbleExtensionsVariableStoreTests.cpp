#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <unistd.h>

#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableNaming.h"
#include "Panemoor/AgentTools/KRTVimbleExtensionsVariableStore.h"

namespace {

namespace fs = std::filesystem;
using Store = KRTVimbleExtensionsVariableStore;
using Type = Store::VariableType;
using namespace KRTVimbleExtensionsTools;

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
void writeText(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

Store::UnsafeVariable variable(std::string name, Type type, std::vector<std::string> values, std::optional<std::string> suffix = {}) {
    return {std::move(name), type, std::move(values), std::nullopt, std::move(suffix), std::nullopt, std::nullopt, std::nullopt};
}

TEST(VariableNamingTest, NormalizesRequestedNamesToTheKindsStyle) {
    struct Case {
        const char* requested;
        Type type;
        const char* stored;
    } cases[] = {
        {"sidebarContainer", Type::cssSelector, "unsafeSidebarContainer"},
        {"unsafeSidebarContainer", Type::xpathExpression, "unsafeSidebarContainer"},
        {"sidebar-container", Type::cssSelector, "unsafeSidebarContainer"},
        {"unsafe-sidebar", Type::cssSelector, "unsafeSidebar"},
        {"SIDEBAR", Type::cssSelector, "unsafeSIDEBAR"},
        {"", Type::cssSelector, "unsafe"},
        {"--", Type::cssSelector, "unsafe"},
        {"MAIN-nav", Type::cssSelector, "unsafeMainNav"},
        {"brandColor", Type::cssCustomProperty, "unsafe-brand-color"},
        {"BrandColor", Type::cssValue, "unsafe-brand-color"},
        {"unsafeBrandColor", Type::cssValue, "unsafe-brand-color"},
        {"unsafe-brand-color", Type::cssCustomProperty, "unsafe-brand-color"},
        {"URL", Type::cssValue, "unsafe-u-r-l"},
        {"brand color", Type::cssValue, "unsafe-brand color"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalizedVariableName(c.requested, c.type), c.stored) << c.requested;
    EXPECT_FALSE(Store::scriptNamePattern().matches("unsafe"));
    EXPECT_FALSE(Store::styleNamePattern().matches("unsafe-brand color"));
    EXPECT_FALSE(Store::scriptNamePattern().matches("unsafeFoo\n"));
}

TEST(VariableNamingTest, SplitsNamesAndFactsIntoWords) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(variableNameSegments("unsafeSidebarContainer", true), (Words{"sidebar", "container"}));
    EXPECT_EQ(variableNameSegments("unsafeItem2Title", true), (Words{"item2", "title"}));
    EXPECT_EQ(variableNameSegments("unsafeSIDEBAR", true).size(), 7u);
    EXPECT_EQ(variableNameSegments("unsafe-brand--color", false), (Words{"brand", "", "color"}));
    EXPECT_EQ(variableNameSegments("unsafe-brand-", false), (Words{"brand", ""}));
    EXPECT_EQ(camelCaseWords("URLBar"), (Words{"u", "r", "l", "bar"}));
    EXPECT_EQ(camelCaseWords("column-count"), (Words{"column-count"}));
    EXPECT_EQ(factSubjectWords("hasHasBorder"), (Words{"has", "border"}));
    EXPECT_EQ(factSubjectWords("is"), Words{});
    EXPECT_FALSE(factAddsWords("isSidebar", {"sidebar"}));
    EXPECT_TRUE(factAddsWords("usesGrid", {"sidebar"}));
    EXPECT_FALSE(factAddsWords("is", {"sidebar"}));
    EXPECT_TRUE(factAddsWords("isSidebar", {}));
    EXPECT_EQ(structuralTerms().size(), 198u);
    EXPECT_EQ(*structuralTerms().begin(), "absolute");
    EXPECT_EQ(Store::humanizedKey("usesGrid"), "Uses Grid");
    EXPECT_EQ(Store::humanizedKey("URL"), "U R L");
    EXPECT_EQ(Store::humanizedKey("x"), "X");
    EXPECT_EQ(Store::humanizedKey(""), "");
    EXPECT_EQ(Store::humanizedKey("\xC3\xA9t\xC3\x89"), "\xC3\x89t \xC3\x89");
}

class VariableStoreTest : public ::testing::Test {
protected:
    fs::path ext() const { return dir.path(); }
    outside::testing::TemporaryDirectory dir;
};

TEST_F(VariableStoreTest, LoadsLenientlyAndNeverFails) {
    EXPECT_TRUE(Store(ext()).variables.empty());
    for (const char* text : {"[]", "not json", "{\"variables\": 3}"}) {
        writeText(ext() / "unsafe-data.json", text);
        Store store(ext());
        EXPECT_TRUE(store.variables.empty() && store.cssRules.empty()) << text;
    }
    writeText(ext() / "unsafe-data.json", R"({"variables": [{"type": "cssSelector", "values": []}],
        "cssRules": [{"selectorVariableName": "unsafeA", "declarations": "x: y", "fileSuffix": null}]})");
    Store noName(ext());
    EXPECT_TRUE(noName.variables.empty());
    ASSERT_EQ(noName.cssRules.size(), 1u);
    EXPECT_FALSE(noName.cssRules[0].fileSuffix);

    writeText(ext() / "unsafe-data.json", R"({"variables": [
          {"name": "unsafeA", "type": "cssSelector", "values": ["a"], "fileSuffix": 3},
          {"name": "unsafeA", "type": "xpathExpression", "values": ["//b"], "facts": {"isOpen": "true"}}],
        "cssRules": [{"selectorVariableName": "unsafeA", "declarations": "x: y", "sentinel": 3}]})");
    Store mixed(ext());
    ASSERT_EQ(mixed.variables.size(), 1u);
    EXPECT_EQ(mixed.variables["unsafeA"].type, Type::xpathExpression) << "the later one wins";
    EXPECT_EQ(mixed.variables["unsafeA"].facts->at("isOpen"), "true");
    EXPECT_TRUE(mixed.cssRules.empty()) << "a mistyped sentinel drops the rule list";
}

TEST_F(VariableStoreTest, RulesReplaceBySelectorAndSuffixAndShareOneSentinel) {
    Store store;
    std::lock_guard held(store.lock);
    auto sentinel = store.cssRuleSentinel();
    EXPECT_EQ(sentinel.rfind("data-s", 0), 0u);
    EXPECT_EQ(store.cssRuleSentinel(), sentinel);
    store.addCSSRule({"unsafeHeader", "a: b", std::nullopt, std::nullopt});
    store.addCSSRule({"unsafeHeader", "c: d", "data-first", "news"});
    ASSERT_EQ(store.cssRules.size(), 2u) << "another suffix is another rule";
    store.addCSSRule({"unsafeHeader", "e: f", std::nullopt, std::nullopt});
    ASSERT_EQ(store.cssRules.size(), 2u);
    EXPECT_EQ(store.cssRules[0].declarations, "e: f") << "replaced in place";
    EXPECT_EQ(store.cssRules[1].declarations, "c: d");
    EXPECT_EQ(store.cssRuleSentinel(), "data-first");
}

TEST_F(VariableStoreTest, NamesGeneratedFilesAndListsVariables) {
    Store store;
    EXPECT_TRUE(store.generatedFileNames().empty());
    EXPECT_EQ(store.variableListing(true), "No unsafe page variables have been captured yet.");
    store.variables["unsafeBanner"] = variable("unsafeBanner", Type::cssSelector, {"#a", ".b"}, "news");
    auto accent = variable("unsafe-accent", Type::cssCustomProperty, {"--brand"});
    accent.resolvedValueType = "color";
    accent.facts = std::map<std::string, std::string>{{"usesGrid", "true"}, {"columnCount", "3"}};
    store.variables["unsafe-accent"] = accent;
    store.variables["unsafeRow"] = variable("unsafeRow", Type::xpathExpression, {});
    EXPECT_EQ(store.generatedFileNames(), (std::vector<std::string>{"unsafe-variables-news.js", "unsafe-variables.css", "unsafe-variables.js"}));
    store.cssRules.push_back({"unsafeBanner", "display: none", "data-x", "news"});
    EXPECT_EQ(store.generatedFileNames().front(), "unsafe-styles-news.css");

    auto hidden = store.variableListing(false);
    EXPECT_EQ(hidden.find("#a"), std::string::npos);
    EXPECT_EQ(hidden.find("--brand"), std::string::npos);
    EXPECT_NE(hidden.find("3 unsafe page variables:\n--unsafe-accent (CSS custom property, color) [unsafe-variables.css]\n"), std::string::npos)
        << hidden;
    EXPECT_NE(hidden.find("\tUses Grid: true"), std::string::npos);
    EXPECT_NE(hidden.find("\tColumn Count: 3"), std::string::npos);
    EXPECT_NE(hidden.find("unsafeBanner (2 CSS selector strings) [unsafe-variables-news.js]\nunsafeRow (0 XPath expression strings)"),
              std::string::npos);
    EXPECT_NE(hidden.find("\n\n1 unsafe CSS rule:\nunsafeBanner: { display: none } [unsafe-styles-news.css] (toggleable via 'data-x')"),
              std::string::npos)
        << hidden;
    auto shown = store.variableListing(true);
    EXPECT_NE(shown.find("[unsafe-variables-news.js]: ['#a', '.b']\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[unsafe-variables.css]: --brand\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[unsafe-variables.js]: []"), std::string::npos);

    Store rulesOnly;
    rulesOnly.cssRules.push_back({"unsafeA", "b: c", std::nullopt, std::nullopt});
    EXPECT_EQ(rulesOnly.variableListing(false), "1 unsafe CSS rule:\nunsafeA: { b: c } [unsafe-styles.css] (always active)");
}

class GeneratedFilesTest : public VariableStoreTest {
protected:
    void SetUp() override {
        store.variables["unsafeBanner"] = variable("unsafeBanner", Type::cssSelector, {"#ad", "div[data-x=\"a\"]"});
        store.variables["unsafeOne"] = variable("unsafeOne", Type::cssSelector, {"</script>\"x"});
        store.variables["unsafeNone"] = variable("unsafeNone", Type::xpathExpression, {});
        store.variables["unsafeUnused"] = variable("unsafeUnused", Type::cssSelector, {"#u"});
        store.variables["unsafePath"] = variable("unsafePath", Type::xpathExpression, {"//p"});
        store.variables["unsafe-accent"] = variable("unsafe-accent", Type::cssCustomProperty, {"--brand"});
        store.variables["unsafe-gap"] = variable("unsafe-gap", Type::cssValue, {"4px"});
        store.variables["unsafe-evil"] = variable("unsafe-evil", Type::cssValue, {"red; } body { display: none"});
        store.variables["unsafe-news-pad"] = variable("unsafe-news-pad", Type::cssValue, {"2px"}, "news");
        store.variables["unsafeRuleOnly"] = variable("unsafeRuleOnly", Type::cssSelector, {".r"});
        store.cssRules = {{"unsafeBanner", "display: none", std::nullopt, std::nullopt},
                          {"unsafeRuleOnly", "color: var(--unsafe-gap)", "data-t", std::nullopt},
                          {"unsafePath", "color: red", "data-t", std::nullopt},
                          {"unsafeBanner", "margin: 0", "data-t", "news"}};
        writeText(ext() / "content.js", "use(unsafeBanner, unsafeOne, unsafeNone, unsafePath); unsafeMissing;");
        fs::create_directories(ext() / "css");
        writeText(ext() / "css" / "styles.css", "a { color: var(--unsafe-accent); width: var(--unsafe-evil); }");
        writeText(ext() / "unsafe-variables-old.js", "unsafeUnused");
        writeText(ext() / "unsafe-styles.css", "b { gap: var(--unsafe-news-pad) }");
        fs::create_directories(ext() / ".git");
        writeText(ext() / ".git" / "x.js", "unsafeUnused");
    }
    Store store;
};

TEST_F(GeneratedFilesTest, SaveWritesReferencedValuesAndKeepsThemInTheirPlace) {
    store.save(ext());
    EXPECT_EQ(readText(ext() / "unsafe-variables.js"),
              "var unsafeBanner = [\"#ad\", \"div[data-x=\\\"a\\\"]\"];\nvar unsafeNone = [];\nvar unsafeOne = \"</script>\\\"x\";\n"
              "var unsafePath = \"//p\";")
        << "unsafeUnused is referenced only by a generated file and a hidden one";
    EXPECT_EQ(readText(ext() / "unsafe-variables.css"), ":root {\n    --unsafe-accent: var(--brand);\n    --unsafe-gap: 4px;\n}")
        << "a value that would close its declaration is left out";
    EXPECT_EQ(readText(ext() / "unsafe-styles.css"),
              "#ad, div[data-x=\"a\"] {\n    display: none\n}\n\nhtml:not([data-t]) {\n    .r {\n        color: var(--unsafe-gap)\n    }\n}");
    EXPECT_EQ(readText(ext() / "unsafe-variables-news.css"), ":root {\n    --unsafe-news-pad: 2px;\n}");
    EXPECT_EQ(readText(ext() / "unsafe-styles-news.css"), "html:not([data-t]) {\n    #ad, div[data-x=\"a\"] {\n        margin: 0\n    }\n}");
    EXPECT_FALSE(fs::exists(ext() / "unsafe-variables-news.js"));

    Store reloaded(ext());
    EXPECT_EQ(reloaded.cssRules, store.cssRules);
    EXPECT_TRUE(reloaded.variables.count("unsafeRuleOnly")) << "kept as a rule's selector";
    EXPECT_FALSE(reloaded.variables.count("unsafeUnused"));
    auto banner = store.variables["unsafeBanner"];
    EXPECT_EQ(reloaded.variables["unsafeBanner"], banner);
}

TEST_F(GeneratedFilesTest, StubsHideValuesAndNothingReferencedRemovesTheFiles) {
    store.writeStubFiles(ext());
    auto script = readText(ext() / "unsafe-variables.js");
    EXPECT_EQ(script.rfind("// Stub file \xE2\x80\x94 actual values are loaded from the page at runtime.\nvar unsafeBanner = \"...\";", 0), 0u) << script;
    EXPECT_EQ(script.find("#ad"), std::string::npos);
    EXPECT_NE(readText(ext() / "unsafe-variables.css").find("    --unsafe-evil: var(...);"), std::string::npos);
    auto rules = readText(ext() / "unsafe-styles.css");
    EXPECT_NE(rules.find(".__unsafe_stub_unsafePath__ {"), std::string::npos) << "stubs keep rules the real file drops";
    EXPECT_FALSE(fs::exists(ext() / "unsafe-data.json"));

    store.cssRules.clear();
    fs::remove(ext() / "content.js");
    fs::remove(ext() / "css" / "styles.css");
    fs::remove(ext() / "unsafe-styles.css");
    store.save(ext());
    for (const char* gone : {"unsafe-variables.js", "unsafe-variables.css", "unsafe-styles.css", "unsafe-data.json"})
        EXPECT_FALSE(fs::exists(ext() / gone)) << gone;
    EXPECT_TRUE(fs::exists(ext() / "unsafe-variables-news.css")) << "a suffix no group has is left alone";
}

TEST_F(GeneratedFilesTest, AFileThatIsNotUTF8TextIsNotScanned) {
    writeText(ext() / "binary.js", "unsafeUnused \xFF\xFE");
    writeText(ext() / "text.js", "unsafeRuleOnly \xC3\xA9");
    store.save(ext());
    auto script = readText(ext() / "unsafe-variables.js");
    EXPECT_EQ(script.find("unsafeUnused"), std::string::npos) << script;
    EXPECT_NE(script.find("var unsafeRuleOnly = \".r\";"), std::string::npos) << script;
}

TEST_F(GeneratedFilesTest, AFolderThatCannotBeReadIsPassedOverAndTheScanGoesOn) {
    fs::create_directories(ext() / "locked");
    writeText(ext() / "locked" / "inner.js", "unsafeUnused");
    // Many folders around the locked one, so that some come after it in any listing order.
    for (int i = 0; i < 24; ++i) {
        auto name = "unsafeLater" + std::to_string(i);
        store.variables[name] = variable(name, Type::cssSelector, {"#l" + std::to_string(i)});
        fs::create_directories(ext() / ("part" + std::to_string(i)));
        writeText(ext() / ("part" + std::to_string(i)) / "x.js", name);
    }
    fs::permissions(ext() / "locked", fs::perms::none);
    store.save(ext());
    fs::permissions(ext() / "locked", fs::perms::owner_all);
    auto script = readText(ext() / "unsafe-variables.js");
    for (int i = 0; i < 24; ++i)
        EXPECT_NE(script.find("var unsafeLater" + std::to_string(i) + " = "), std::string::npos) << i << "\n" << script;
    EXPECT_EQ(script.find("unsafeUnused") != std::string::npos, ::geteuid() == 0) << "only the superuser reads the locked folder";
}

TEST_F(GeneratedFilesTest, AChangedDataFileCannotNameAPathOrBreakTheStyleSheet) {
    store.cssRules = {{"unsafeBanner", "color: red", std::nullopt, "../../escape"},
                      {"unsafeBanner", "x: y } body { display: none", std::nullopt, std::nullopt},
                      {"unsafeBanner", "x: y", "data-a]) , *:not([b", "ok"},
                      {"unsafeRuleOnly", "} * { color: red", std::nullopt, std::nullopt}};
    store.save(ext());
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "unsafe-styles-../../escape.css"));
    EXPECT_FALSE(fs::exists(ext() / "unsafe-styles.css"));
    EXPECT_FALSE(fs::exists(ext() / "unsafe-styles-ok.css"));
    Store reloaded(ext());
    EXPECT_EQ(reloaded.cssRules, store.cssRules) << "the stored form keeps what it was given";
    EXPECT_TRUE(reloaded.variables.count("unsafeRuleOnly")) << "with the selector variable of a rule left out of the style sheet";
}

}  // namespace
