// The change-password tool's arguments: both decodings, the purpose fallback, node
// normalization, the engine record, descriptions and the diagnostic summary.
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Panemoor/ChangePasswordInteractions/KRTAgentToolsChangePasswordInteractions.h"

using namespace KRTAgentTools;
using outside::lm::GeneratedContent;
using Interaction = ChangePasswordInteractions::Interaction;
using Type = ChangePasswordInteractions::InteractionType;
using Phase = ChangePasswordInteractions::Phase;

namespace {

GeneratedContent content(std::string_view json) {
    auto parsed = GeneratedContent::fromJSON(json);
    EXPECT_TRUE(parsed) << json;
    return parsed ? *parsed : GeneratedContent();
}

struct FallbackCase {
    const char* json;
    std::optional<std::string> text;
    bool didFallback;
    bool requiresSupervision;
};

TEST(ChangePasswordInteractionsArguments, ClicksWithoutTargetTakeTheQuotedTextOfTheirPurposeInBothDecodings) {
    const FallbackCase cases[] = {
        {R"({"purpose":"Click the 'Sign in' link","type":"click"})", "Sign in", true, true},
        {R"({"purpose":"Click the '' link","type":"click"})", "", true, true},
        {R"({"purpose":"Click the 'Sign in link","type":"click"})", std::nullopt, false, false},
        {R"({"purpose":"Click the \u2018Sign in\u2019 link","type":"click"})", std::nullopt, false, false},
        {R"({"purpose":"Click the 'Sign in' link","type":"click","node":"12"})", std::nullopt, false, true},
        {R"({"purpose":"Click 'a' 'b'","type":"click","text":"Go"})", "Go", false, true},
        {R"({"purpose":"Scroll to 'Password'","type":"scroll"})", std::nullopt, false, false},
        {R"({"purpose":"Fill 'login credentials'","type":"autofill"})", std::nullopt, false, false},
        {R"({"purpose":"Fill 'login credentials'","type":"autofill","node":"4"})", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        auto generated = Interaction::fromGeneratedContent(content(c.json));
        auto keyed = Interaction::fromJSON(content(c.json).value());
        ASSERT_TRUE(generated && keyed) << c.json;
        EXPECT_EQ(*generated, *keyed) << c.json;
        EXPECT_EQ(generated->text, c.text) << c.json;
        EXPECT_EQ(generated->didFallbackToTextFromPurpose, c.didFallback) << c.json;
        EXPECT_EQ(generated->requiresSupervision(), c.requiresSupervision) << c.json;
    }
}

TEST(ChangePasswordInteractionsArguments, ANodeThatIsNoTextIsDroppedFromGeneratedContentButFailsTheKeyedDecoding) {
    auto odd = content(R"({"purpose":"Click 'Save'","type":"click","node":12,"text":true})");
    auto generated = Interaction::fromGeneratedContent(odd);
    ASSERT_TRUE(generated);
    EXPECT_FALSE(generated->node);
    EXPECT_EQ(generated->text, "Save");
    EXPECT_TRUE(generated->didFallbackToTextFromPurpose);
    EXPECT_FALSE(Interaction::fromJSON(odd.value()));
    auto nulls = Interaction::fromJSON(content(R"({"purpose":"p","type":"scroll","node":null})").value());
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->node);
}

TEST(ChangePasswordInteractionsArguments, MissingOrUnknownRequiredValuesFailBothDecodings) {
    const char* bad[] = {
        R"({"interactions":[]})",
        R"({"phase":"signingIn"})",
        R"({"phase":"SigningIn","interactions":[]})",
        R"({"phase":"signingIn","interactions":[{"purpose":"p","type":"Click"}]})",
        R"({"phase":"signingIn","interactions":[{"purpose":"p"}]})",
        R"({"phase":"signingIn","interactions":[{"type":"click"}]})",
        R"({"phase":"signingIn","interactions":{}})",
    };
    for (const char* json : bad) {
        EXPECT_FALSE(ChangePasswordInteractionsArguments::fromGeneratedContent(content(json))) << json;
        EXPECT_FALSE(ChangePasswordInteractionsArguments::fromJSONText(json)) << json;
    }
    auto good = ChangePasswordInteractionsArguments::fromGeneratedContent(
        content(R"({"phase":"changingPassword","interactions":[{"purpose":"Fill","type":"autofill","node":"7"}]})"));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->phase, Phase::changingPassword);
    EXPECT_EQ(good->interactions, (std::vector<Interaction>{{"Fill", Type::autofill, "7", std::nullopt, false}}));
}

TEST(ChangePasswordInteractionsArguments, TheSchemaListsTheRawValuesInCaseOrderAndNeverTheFallbackFlag) {
    auto schema = outside::lm::GenerationSchema(ChangePasswordInteractionsArguments::generationSchema());
    auto valid = schema.validate(content(R"({"phase":"navigating","interactions":[{"purpose":"p","type":"scroll"}]})"));
    EXPECT_TRUE(valid);
    EXPECT_FALSE(schema.validate(content(R"({"phase":"nowhere","interactions":[]})")));
    EXPECT_EQ(outside::lm::GenerableTraits<Phase>::schemaType(),
              outside::lm::SchemaType::choice({"signingIn", "waitingForOneTimeCode", "navigating", "changingPassword"}));
    EXPECT_EQ(outside::lm::GenerableTraits<Type>::schemaType(), outside::lm::SchemaType::choice({"click", "scroll", "autofill"}));
    std::vector<std::string> names;
    const auto interactionSchema = Interaction::generationSchema();
    for (const auto& field : interactionSchema.fields()) names.push_back(field.name);
    EXPECT_EQ(names, (std::vector<std::string>{"purpose", "type", "node", "text"}));
}

TEST(ChangePasswordInteractionsArguments, NodePrefixesAreRemovedWhereverTheyStand) {
    const std::pair<const char*, const char*> cases[] = {{"12", "12"},     {"uid=12", "12"}, {"uid:12", "12"}, {"id:12", "12"},
                                                         {"node-12", "12"}, {"node:12", "12"}, {"xid:3", "x3"},   {"uid=", ""}};
    for (const auto& [written, normalized] : cases) EXPECT_EQ(normalizedNodeIdentifier(written), normalized) << written;

    auto click = Interaction{"Click", Type::click, "uid=12", "Save", false}.interaction();
    EXPECT_EQ(click.action, KRTWebViewInteraction::Click);
    EXPECT_EQ(click.nodeIdentifier, "12");
    EXPECT_EQ(click.text, "Save");
    EXPECT_EQ(Interaction({"Scroll", Type::scroll, std::nullopt, "pass", false}).interaction().action, KRTWebViewInteraction::Scroll);
    EXPECT_EQ(Interaction({"Fill", Type::autofill, "node-3", std::nullopt, false}).interaction().action, KRTWebViewInteraction().action);
}

TEST(ChangePasswordInteractionsArguments, DiagnosticSummariesNameThePhaseAndTheSortedDistinctTypes) {
    auto tool = ChangePasswordInteractions({}, KRTTextExtractionURLRepresentation::shortenedURLs, {}, nullptr, false, false, false, std::nullopt, nullptr, std::nullopt, false, false);
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"phase":"navigating","interactions":[]})", "phase: navigating"},
        {R"({"phase":"signingIn","interactions":[{"purpose":"a","type":"scroll"},{"purpose":"b","type":"click"},{"purpose":"c","type":"click"}]})",
         "phase: signingIn, interactions: click+scroll"},
        {R"({"phase":"changingPassword","interactions":[{"purpose":"a","type":"click"},{"purpose":"b","type":"autofill"}]})",
         "phase: changingPassword, interactions: autofill+click"},
        {"not json", std::nullopt},
        {R"({"phase":"signingIn","interactions":[{"purpose":"a"}]})", std::nullopt},
    };
    // Read as the agent's diagnostics read any tool that can sum up its calls.
    const KRTDiagnosableToolCall& diagnosable = tool;
    for (const auto& [json, summary] : cases) EXPECT_EQ(diagnosable.diagnosticSummary(json), summary) << json;
}

TEST(ChangePasswordInteractionsArguments, DebugDescriptionShowsThePhaseAndEveryField) {
    ChangePasswordInteractionsArguments arguments{Phase::waitingForOneTimeCode, {{"Fill code", Type::autofill, "5", std::nullopt, false}}};
    EXPECT_EQ(arguments.debugDescription(),
              "ChangePasswordInteractions.Arguments(phase: waitingForOneTimeCode, interactions: [Interaction(purpose: \"Fill code\", "
              "type: autofill, node: \"5\", text: nil, didFallbackToTextFromPurpose: false)])");
}

TEST(ChangePasswordInteractionsTool, UsageDescriptionNamesTheToolTwiceAndEndsWithTheLastExample) {
    auto tool = ChangePasswordInteractions({}, KRTTextExtractionURLRepresentation::shortenedURLs, {}, nullptr, false, false, false, std::nullopt, nullptr, std::nullopt, false, false);
    auto text = tool.usageDescription();
    EXPECT_EQ(tool.name(), "change_password_interactions_tool");
    EXPECT_EQ(lumora_graphemeCount(text), 4640u);
    EXPECT_NE(text.find("Complete the request in as FEW calls to change_password_interactions_tool as possible.\n - BATCH up to 2 actions "
                        "into one change_password_interactions_tool invocation.\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("        { \"purpose\": \"Click the 'Save' button\", \"type\": \"click\", \"node\": \"81\" }\n    ]\n}"));
    EXPECT_TRUE(tool.elementTextState());
}

TEST(ChangePasswordInteractionsArguments, AutoFillDescribesItselfWithoutAskingThePageWhileOtherTypesAskIt) {
    outside::dispatch::TestScheduler scheduler;
    auto engine = std::make_shared<outside::webengine::FakeEngine>();
    engine->setEvaluator([](const outside::webengine::Evaluation&, const std::string&) -> outside::Result<outside::Value> {
        return outside::Value(outside::Value::Dictionary{{"ok", true}, {"message", "Click button \"Save\""}});
    });
    outside::webengine::WebsiteDataStore::setEngineFactory([engine](const auto&) { return engine; });
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    auto view = outside::webengine::WebView::make({0, 0, 800, 600}, configuration);
    std::vector<std::string> described;
    for (auto type : {Type::autofill, Type::click}) {
        Interaction{"p", type, "3", std::nullopt, false}.description(*view, [&](outside::Result<std::string> d) {
            described.push_back(d ? *d : "error");
        });
    }
    scheduler.runUntilIdle();
    EXPECT_EQ(described, (std::vector<std::string>{"AutoFill", "Click button \"Save\""}));
    engine->setEvaluator([](const auto&, const auto&) -> outside::Result<outside::Value> { return outside::Error("Engine", 1); });
    std::optional<bool> failed;
    Interaction{"p", Type::scroll, "3", std::nullopt, false}.description(*view, [&](outside::Result<std::string> d) { failed = !d; });
    scheduler.runUntilIdle();
    EXPECT_EQ(failed, true);
    view->close();
    outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
}

TEST(ChangePasswordInteractionsArguments, DomainOfAURLStringIsItsHostWithoutWWWAndEmptyForNoURL) {
    EXPECT_EQ(lumora_domainFromURLString(""), "");
    EXPECT_EQ(lumora_domainFromURLString("not a url"), "");
    EXPECT_EQ(lumora_domainFromURLString("https://www.example.com/account?x=1"), "example.com");
    EXPECT_EQ(lumora_domainFromURLString("https://login.example.co.uk/"), "login.example.co.uk");
}

}  // namespace
