#include <gtest/gtest.h>

#include "Panemoor/GeneratedExtensionAgents/KRTVimbleExtensionsAgentBindings.h"

namespace AgentBindingsTest {

namespace bindings = KRTVimbleExtensionsAgentBindings;
using PageAccess = KRTVimbleExtensionsPageAccessAgentController;
using Store = KRTVimbleExtensionsVariableStore;

// The page access agent sees the run's own store: what it reads, what it writes back and the
// tools it is handed all act on that one store.
TEST(AgentBindings, ThePageAccessAgentWorksOnTheRunsStore) {
    auto store = std::make_shared<Store>();
    {
        std::lock_guard lock(store->lock);
        store->variables["articleContainer"] = {"articleContainer", Store::VariableType::xpathExpression, {"//article"}, {}, {}, {}, {}, {}};
    }
    auto access = bindings::variableStoreAccess(store);
    EXPECT_EQ(access.listingWithValues(), store->variableListing(true));
    auto variables = access.variables();
    ASSERT_EQ(variables.size(), 1u);
    EXPECT_EQ(variables[0].type, PageAccess::VariableType::xpathExpression);
    EXPECT_EQ(variables[0].values, std::vector<std::string>{"//article"});

    access.setAncestorNames("articleContainer", std::vector<std::string>{"pageWrapper"});
    access.setAncestorNames("missing", std::vector<std::string>{"x"});
    EXPECT_EQ(store->variablesSnapshot().size(), 1u) << "no variable is made by naming it";
    EXPECT_EQ(store->variablesSnapshot()[0].ancestorNames, std::vector<std::string>{"pageWrapper"});

    std::vector<std::string> names;
    for (const auto& tool : access.makeStoreTools({})) names.push_back(tool->name());
    EXPECT_EQ(names, (std::vector<std::string>{"list_unsafe_variables_tool", "add_unsafe_variable_tool"}));

    // Without a captured page there is no agent to make.
    auto maker = bindings::pageAccessAgentMaker([] { return KRTVimbleExtensionEvaluator::EvaluationContextPtr(); }, std::nullopt);
    EXPECT_FALSE(maker(store, {}));
}

TEST(AgentBindings, TheCaptureBecomesTheEvaluatorsPage) {
    KRTVimbleExtensionsPageComplete page{"/tmp/capture/", "https://news.example.test/a", "News", 400, 300};
    auto captured = bindings::capturedPage(page);
    EXPECT_EQ(captured.directoryURL, page.directoryURL);
    EXPECT_EQ(captured.pageURL.absoluteString(), "https://news.example.test/a");
    EXPECT_EQ(captured.pageTitle, "News");
    EXPECT_EQ(captured.viewportSize, (KRTVimbleExtensionEvaluatorSize{400, 300}));
    page.pageURL = "not an address";
    EXPECT_EQ(bindings::capturedPage(page).pageURL.absoluteString(), KRTVimbleExtensionsPageComplete::kPlaceholderPageURL);
}

}  // namespace AgentBindingsTest
