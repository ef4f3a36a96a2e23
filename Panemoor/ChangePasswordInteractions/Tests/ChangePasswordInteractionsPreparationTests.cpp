// Cleaning a call's interactions, click targets and element signatures of page text.
#include <gtest/gtest.h>

#include <mutex>

#include "Outside/Log/Log.h"
#include "Panemoor/ChangePasswordInteractions/ChangePasswordInteractionsPreparation.h"

using namespace KRTAgentTools;
using namespace KRTAgentTools::changePasswordInteractions;
using Type = ChangePasswordInteractionType;

namespace {

Interaction click(std::string purpose, std::optional<std::string> node = std::nullopt, std::optional<std::string> text = std::nullopt,
                  bool fallback = false) {
    return {std::move(purpose), Type::click, std::move(node), std::move(text), fallback};
}
Interaction scroll(std::string purpose, std::optional<std::string> node = std::nullopt) {
    return {std::move(purpose), Type::scroll, std::move(node), std::nullopt, false};
}
Interaction autofill(std::string purpose, std::optional<std::string> node = std::nullopt, std::optional<std::string> text = std::nullopt) {
    return {std::move(purpose), Type::autofill, std::move(node), std::move(text), false};
}

TEST(ChangePasswordInteractionsPreparation, CoalescingDropsTargetlessRepeatsMergesAutoFillRunsAndTrailingScrolls) {
    struct Case {
        const char* name;
        std::vector<Interaction> in;
        std::vector<Interaction> out;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"a click repeated without target goes, the one with a node stays",
         {click("Save", "4"), click("Save")},
         {click("Save", "4")}},
        {"two targetless equal clicks both go", {click("Save"), click("Save")}, {}},
        {"a fallback text counts as no target", {click("Go 'x'", std::nullopt, "x", true), click("Go 'x'", "9")}, {click("Go 'x'", "9")}},
        {"a run of AutoFills takes the first purpose and text and the first node",
         {autofill("A", std::nullopt, "t"), autofill("B", "5"), autofill("C", "7")},
         {autofill("A", "5", "t")}},
        {"two AutoFills without nodes", {autofill("A"), autofill("B")}, {autofill("A")}},
        {"a repeated scroll goes whatever its purpose", {scroll("down", "3"), scroll("again", "3"), click("Go", "1")},
         {scroll("down", "3"), click("Go", "1")}},
        {"a trailing scroll goes", {click("Go", "1"), scroll("down")}, {click("Go", "1")}},
        {"a lone scroll stays", {scroll("down")}, {scroll("down")}},
        {"AutoFills apart stay apart", {autofill("A", "1"), click("Go", "2"), autofill("B", "3")},
         {autofill("A", "1"), click("Go", "2"), autofill("B", "3")}},
    };
    for (const auto& c : cases) EXPECT_EQ(coalescedInteractions(c.in), c.out) << c.name;
}

// What coalescing says it dropped goes to the core library's intelligence channel, at debug level.
TEST(ChangePasswordInteractionsPreparation, CoalescingLinesGoToTheCoreIntelligenceChannel) {
    std::mutex lock;
    std::vector<outside::log::Record> records;
    outside::log::setDebugLoggingEnabled(true);
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        std::lock_guard held(lock);
        if (record.message.starts_with("Coalescing") || record.message.starts_with("Skipping")) records.push_back(record);
    });
    coalescedInteractions({autofill("A"), autofill("B"), scroll("down", "3"), scroll("again", "3"), click("Go", "1"), scroll("down")});
    outside::log::setSinkForTesting(nullptr);
    outside::log::setDebugLoggingEnabled(false);

    std::vector<std::string> messages;
    for (const auto& record : records) {
        SCOPED_TRACE(record.message);
        EXPECT_EQ(record.subsystem, "com.zantic.Marrowin");
        EXPECT_EQ(record.category, "intelligence");
        EXPECT_EQ(record.level, outside::log::Level::Debug);
        messages.push_back(record.message);
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"Coalescing 2 consecutive AutoFill interactions into one", "Coalescing consecutive scroll interactions",
                                                  "Skipping trailing scroll interaction"}));
}

TEST(ChangePasswordInteractionsPreparation, EquivalenceIgnoresPurposeAndRedundancyNeedsTheReceiverWithoutTarget) {
    EXPECT_TRUE(click("a", "1").isEquivalentTo(click("b", "1")));
    EXPECT_FALSE(click("a", "1").isEquivalentTo(click("a", "1", "x")));
    EXPECT_FALSE(click("a", "1").isEquivalentTo(scroll("a", "1")));
    EXPECT_TRUE(click("a").isRedundant(click("a", "1")));
    EXPECT_FALSE(click("a", "1").isRedundant(click("a")));
    EXPECT_FALSE(click("a", std::nullopt, "own").isRedundant(click("a")));
    EXPECT_FALSE(scroll("a").isRedundant(scroll("a")));
    EXPECT_FALSE(click("a").isRedundant(click("b")));
}

TEST(ChangePasswordInteractionsPreparation, ClickTargetsAndTheLastClick) {
    std::vector<Interaction> list{click("a", "1"), autofill("f", "2"), click("b", std::nullopt, "Save"), click("c"), scroll("s", "9")};
    EXPECT_EQ(clickTargets(list), (std::vector<std::string>{"1", "Save"}));
    EXPECT_EQ(lastClick(list), click("c"));
    EXPECT_FALSE(lastClick({autofill("f"), scroll("s")}));
}

TEST(ChangePasswordInteractionsPreparation, SignaturesNameWhatAnElementShowsOrWhatIsNestedUnderIt) {
    const std::string page =
        "Account\n"
        "  button uid=12 Save profile\n"
        "  button uid=1\n"
        "    Save\n"
        "\n"
        "      changes\n"
        "  link uid=7 uid=8\n"
        "  text after\n";
    EXPECT_EQ(elementSignature("12", page), "button  Save profile");
    // Plain containment: node 1 first matches the line of node 12.
    EXPECT_EQ(elementSignature("1", page), "button  Save profile");
    auto lines = pageTextLines(page);
    EXPECT_EQ(elementSignature(2, lines), "button");
    EXPECT_EQ(elementSignature(std::size_t{6}, lines), "link");
    EXPECT_FALSE(elementSignature("99", page));

    const std::string bare = "  uid=1\n    Save\n\n      changes\n  uid=2\n    Other\n";
    EXPECT_EQ(elementSignature("1", bare), "Save | changes");
    EXPECT_FALSE(elementSignature(std::size_t{0}, pageTextLines("uid=5\nafter")));

    EXPECT_EQ(recentlyClickedNodeIdentifiers({"Save | changes"}, bare), (std::set<std::string>{"1"}));
    EXPECT_EQ(ChangePasswordInteractions::nodeIDs({"Other"}, bare), (std::set<std::string>{"2"}));
    EXPECT_TRUE(recentlyClickedNodeIdentifiers({}, bare).empty());
    EXPECT_EQ(nodeMarkers("a uid=7 b uid=x-9 c xuid=3"), (std::vector<std::string>{"7", "x-9"}));
    // The markers are the classifier's: identifiers are runs of any letters, as it reads them.
    EXPECT_EQ(nodeMarkers("field uid=näme_2 b"), (std::vector<std::string>{"näme_2"}));
    EXPECT_EQ(elementSignature("näme_2", "  field uid=näme_2 Straße\n"), "field  Straße");
}

}  // namespace
